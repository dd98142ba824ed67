// Times one conversion beside its I/O floor, each as its own process, in the same run.
//
//   marovin_bench BIN_DIR RUNS LABEL INPUT OUTPUT [ARG]...
//
// Runs `BIN_DIR/marovin -q INPUT OUTPUT ARG...` once to learn which files it writes (new or
// changed files in OUTPUT's folder) and their sizes, then RUNS times each, alternating, the
// converter and `BIN_DIR/marovin_floor` (which reads INPUT and writes files of those sizes into
// a folder beside OUTPUT's; a wildcard INPUT gives the floor its first match). Prints one line: the medians, their ratio, the converter's peak
// resident memory and the bytes written. With BENCH_RECORD set, also appends
// "LABEL INPUT_BYTES CONVERTER_MEDIAN FLOOR_MEDIAN PEAK_BYTES" to that file.
#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
  double Seconds = 0;
  long PeakKb = 0;
  int Status = -1;
};

Outcome RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Warnings are not timed on a terminal: both outputs go nowhere (a failure shows as its exit status).
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Outcome out;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return out;
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  out.Seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  out.PeakKb = usage.ru_maxrss;
  out.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  posix_spawn_file_actions_destroy(&actions);
  return out;
}

struct Stamp {
  std::uintmax_t Size = 0;
  fs::file_time_type Time;
};

std::map<std::string, Stamp> FilesOf(const fs::path& folder) {
  std::map<std::string, Stamp> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    files[e.path().filename().string()] = Stamp{e.file_size(ec), e.last_write_time(ec)};
  }
  return files;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: marovin_bench BIN_DIR RUNS LABEL INPUT OUTPUT [ARG]...\n");
    return 2;
  }
  const std::string bin = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  const std::string label = argv[3], input = argv[4], output = argv[5];
  std::vector<std::string> convert{bin + "/marovin", "-q", input, output};
  for (int i = 6; i < argc; ++i) convert.emplace_back(argv[i]);

  fs::path outFolder = fs::absolute(fs::path(output)).parent_path();
  const auto before = FilesOf(outFolder);
  const Outcome first = RunProcess(convert);
  if (first.Status < 0) {
    std::fprintf(stderr, "marovin_bench: cannot run %s\n", convert[0].c_str());
    return 1;
  }
  // A wildcard input: the floor reads the first file it names.
  std::string floorInput = input;
  glob_t matches{};
  if (::glob(input.c_str(), 0, nullptr, &matches) == 0 && matches.gl_pathc > 0) floorInput = matches.gl_pathv[0];
  globfree(&matches);
  std::vector<std::string> floor{bin + "/marovin_floor", floorInput};
  const fs::path floorFolder = outFolder.string() + ".floor";
  fs::create_directories(floorFolder);
  std::uintmax_t written = 0;
  int index = 0;
  for (const auto& [name, stamp] : FilesOf(outFolder)) {
    auto old = before.find(name);
    if (old != before.end() && old->second.Size == stamp.Size && old->second.Time == stamp.Time) continue;
    floor.push_back((floorFolder / ("out" + std::to_string(index++))).string());
    floor.push_back(std::to_string(stamp.Size));
    written += stamp.Size;
  }

  std::vector<double> conv, flo;
  long peakKb = first.PeakKb;
  for (int i = 0; i < runs; ++i) {
    const Outcome c = RunProcess(convert);
    const Outcome f = RunProcess(floor);
    conv.push_back(c.Seconds);
    flo.push_back(f.Seconds);
    peakKb = std::max(peakKb, c.PeakKb);
  }
  fs::remove_all(floorFolder);

  std::error_code ec;
  const double inBytes = static_cast<double>(fs::file_size(floorInput, ec));
  const double mc = Median(conv), mf = Median(flo);
  const double peak = static_cast<double>(peakKb) * 1024;
  std::printf("%-26s in %8.2f MB  converter %8.3f s  floor %7.3f s  ratio %6.1f  peak %8.1f MB (%4.2fx in)  out %8.1f MB%s\n",
              label.c_str(), inBytes / 1e6, mc, mf, mf > 0 ? mc / mf : 0.0, peak / 1e6,
              inBytes > 0 ? peak / inBytes : 0.0, static_cast<double>(written) / 1e6,
              first.Status != 0 ? ("  exit " + std::to_string(first.Status)).c_str() : "");
  if (const char* record = std::getenv("BENCH_RECORD")) {
    if (std::FILE* f = std::fopen(record, "a")) {
      std::fprintf(f, "%s %.0f %.6f %.6f %.0f\n", label.c_str(), inBytes, mc, mf, peak);
      std::fclose(f);
    }
  }
  return 0;
}
