// Times the conversion on one level, best of N runs.
//
//   marovin_bench prescan LEVEL.t3d [RUNS]                  load the file and run the pre-scan
//   marovin_bench convert LEVEL.t3d OUT.wrl [RUNS] [KEY=VALUE]...   a whole conversion, command-line options
//
// Prints one line: what, the level, the best and the median time in seconds.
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

namespace {

using namespace marovin;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Report(const char* what, const std::string& level, std::vector<double> times, const std::string& extra) {
  std::sort(times.begin(), times.end());
  std::printf("%-8s %-40s best %.3f s  median %.3f s  (%zu runs)%s\n", what, level.c_str(), times.front(),
              times[times.size() / 2], times.size(), extra.c_str());
}

int Prescan(const std::string& path, int runs) {
  std::vector<double> times;
  size_t actors = 0, bytes = 0;
  for (int i = 0; i < runs; ++i) {
    ConversionProgress host;
    auto t0 = Clock::now();
    std::string raw, error;
    if (!ReadWholeFile(path, raw, error, &host)) {
      std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    T3DDocument doc;
    doc.Text = DecodeLevelText(raw);
    bytes = doc.Text.size();
    ConversionOptions o = CommandLineDefaults();
    auto run = MakeRun(host, o, AssetOptionsSet{}, std::make_shared<const T3DDocument>(std::move(doc)), path, "");
    PassPreScan(*run);
    auto t1 = Clock::now();
    actors = run->ActorIndex.size();
    times.push_back(Seconds(t0, t1));
  }
  Report("prescan", path, times,
         "  " + std::to_string(bytes / 1000000) + " MB, " + std::to_string(actors) + " actors");
  return 0;
}

int Convert(const std::string& path, const std::string& out, int runs, const std::vector<std::string>& sets) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    ConvertRequest app;
    app.Options = CommandLineDefaults();
    for (const std::string& s : sets) {
      size_t eq = s.find('=');
      const OptionEntry* entry = eq == std::string::npos ? nullptr : FindOption(s.substr(0, eq));
      if (!entry || !SetOptionValue(app.Options, *entry, s.substr(eq + 1))) {
        std::fprintf(stderr, "bad option %s\n", s.c_str());
        return 2;
      }
    }
    app.Options.CheckBeep = 0;
    app.InputName = app.Options.ComboInFileName = path;
    app.OutputName = app.Options.TextOutFileName = out;
    ConversionProgress host;
    DocumentCache cache;
    auto t0 = Clock::now();
    ConvertCommandResult r = RunConvertCommand(app, cache, host);
    auto t1 = Clock::now();
    if (!r.AllOk()) {
      std::fprintf(stderr, "%s\n", r.Conversions.empty() ? "nothing converted" : r.Conversions[0].Message.c_str());
      return 1;
    }
    times.push_back(Seconds(t0, t1));
  }
  Report("convert", path, times, "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "prescan") return Prescan(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  if (argc >= 4 && std::string(argv[1]) == "convert") {
    int runs = 3;
    int next = 4;
    if (argc > 4 && std::string(argv[4]).find('=') == std::string::npos) {
      runs = std::atoi(argv[4]);
      next = 5;
    }
    std::vector<std::string> sets(argv + next, argv + argc);
    return Convert(argv[2], argv[3], runs, sets);
  }
  std::fprintf(stderr,
               "usage: marovin_bench prescan LEVEL.t3d [RUNS]\n"
               "       marovin_bench convert LEVEL.t3d OUT.wrl [RUNS] [KEY=VALUE]...\n");
  return 2;
}
