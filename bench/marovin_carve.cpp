// Times the carving of a level's world alone (reading its brushes is not timed), best and median of N runs.
//
//   marovin_carve LEVEL.t3d [RUNS]
//
// Prints one line: the level, the best and the median time, the brushes, fragments and open edges.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "conversion/RunSetup.h"
#include "core/TextDecode.h"
#include "core/Unreal.h"
#include "geometry/BrushRecords.h"
#include "geometry/CsgLevel.h"

namespace {

using namespace marovin;
using Clock = std::chrono::steady_clock;

int Carve(const std::string& path, int runs) {
  std::string raw, error;
  ConversionProgress host;
  if (!ReadWholeFile(path, raw, error, &host)) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  T3DDocument doc;
  doc.Text = DecodeLevelText(raw);
  doc.HasActors = doc.Text.find("Begin Actor") != std::string::npos;
  IndexDocument(doc);
  auto run = MakeRun(host, CommandLineDefaults(), AssetOptionsSet{}, std::make_shared<const T3DDocument>(std::move(doc)),
                     path, "");
  const std::vector<BrushActor> brushes = ReadBrushRecords(run->Document, "Class=Brush ", run->BadNumbers);
  std::vector<double> times;
  std::size_t carved = 0, fragments = 0, open = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    const CarvedLevel level = CarveLevel(*run, brushes);
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    carved = level.Members.size();
    fragments = level.Fragments.size();
    open = CsgOpenEdges(level.Fragments, LevelCsgTolerances(*run));
  }
  std::sort(times.begin(), times.end());
  std::printf("carve    %-40s best %.3f s  median %.3f s  (%zu runs)  %zu brushes, %zu carved, %zu fragments, %zu open edges\n",
              path.c_str(), times.front(), times[times.size() / 2], times.size(), brushes.size(), carved, fragments,
              open);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) return Carve(argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  std::fprintf(stderr, "usage: marovin_carve LEVEL.t3d [RUNS]\n");
  return 2;
}
