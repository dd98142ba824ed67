// marovin: converts T3D levels from the command line through the same conversion as the window.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "conversion/Driver.h"
#include "core/Settings.h"
#include "core/TextRoutines.h"

namespace {

using namespace marovin;

class CliProgress : public ConversionProgress {
 public:
  explicit CliProgress(bool quiet) : quiet_(quiet), tty_(::isatty(STDERR_FILENO) == 1) {}
  ~CliProgress() override { EndLine(); }

  void PassStarted(int /*pass*/, int /*count*/, std::string_view caption) override {
    if (caption.empty()) return;
    pos_ = caption;
    if (quiet_) return;
    if (tty_) {
      Show(true);
    } else {
      std::fprintf(stderr, "%s\n", pos_.c_str());
    }
  }
  void Status(std::string_view pos, std::string_view progress) override {
    if (!pos.empty()) pos_ = pos;
    progress_ = progress;
    if (!quiet_ && tty_) Show(true);
  }
  void Item(std::int64_t /*item*/, std::int64_t /*count*/, std::string_view text) override {
    progress_ = text;
    if (!quiet_ && tty_) Show(false);
  }
  void Warn(const SourceLocation& where, std::string_view text) override {
    EndLine();
    const std::string place = where.Text();
    std::fprintf(stderr, "marovin: %s%s%.*s\n", place.c_str(), place.empty() ? "" : ": ",
                 static_cast<int>(text.size()), text.data());
  }
  void EndLine() {
    if (lineOpen_) {
      std::fputc('\n', stderr);
      lineOpen_ = false;
    }
  }

 private:
  void Show(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::string line = pos_ + (progress_.empty() ? "" : ": " + progress_);
    if (line.size() > 78) line.resize(78);
    std::fprintf(stderr, "\r%-78s", line.c_str());
    std::fflush(stderr);
    lineOpen_ = true;
  }

  bool quiet_;
  bool tty_;
  bool lineOpen_ = false;
  std::string pos_, progress_;
  std::chrono::steady_clock::time_point last_{};
};

bool SetAssetKey(AssetOptionsSet& assets, const std::string& key, const std::string& value, std::string& error) {
  struct Kind {
    const char* Name;
    AssetPlacementOptions* Record;
  } kinds[] = {{"Texture", &assets.Texture}, {"Sound", &assets.Sound}, {"Mesh", &assets.Mesh}};
  for (auto& k : kinds) {
    std::string prefix = k.Name;
    if (key.size() <= prefix.size() || !EqualsNoCase(key.substr(0, prefix.size()), prefix)) continue;
    std::string field = key.substr(prefix.size());
    AssetPlacementOptions& r = *k.Record;
    if (EqualsNoCase(field, "DestPrependPath")) {
      r.DestPrependPath = value;
      return true;
    }
    int32_t* target = nullptr;
    if (EqualsNoCase(field, "DestDoCopy")) target = &r.DestDoCopy;
    if (EqualsNoCase(field, "DestOverwrite")) target = &r.DestOverwrite;
    if (EqualsNoCase(field, "UEd3Behavior")) target = &r.UEd3Behavior;
    if (EqualsNoCase(field, "DestPathBehavior")) target = &r.DestPathBehavior;
    if (!target) return false;
    try {
      size_t used = 0;
      int v = std::stoi(value, &used);
      if (used != value.size()) throw std::invalid_argument(value);
      *target = v;
      return true;
    } catch (const std::exception&) {
      error = key + " takes a whole number";
      return false;
    }
  }
  return false;
}

void ListOptions(const ConversionOptions& o, const AssetOptionsSet& a) {
  for (const OptionEntry& entry : OptionTable())
    std::cout << (entry.Key ? entry.Key : entry.Control) << "=" << OptionStoredValue(o, entry) << "\n";
  const std::pair<const char*, const AssetPlacementOptions*> kinds[] = {
      {"Texture", &a.Texture}, {"Sound", &a.Sound}, {"Mesh", &a.Mesh}};
  for (const auto& [name, r] : kinds) {
    std::cout << name << "DestDoCopy=" << r->DestDoCopy << "\n"
              << name << "DestOverwrite=" << r->DestOverwrite << "\n"
              << name << "UEd3Behavior=" << r->UEd3Behavior << "\n"
              << name << "DestPathBehavior=" << r->DestPathBehavior << "\n"
              << name << "DestPrependPath=" << r->DestPrependPath << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (and the conversion reports it) instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App cli{"Marovin converts Unreal T3D levels into VRML97 / X3D scenes."};
  cli.set_version_flag("--version", std::string("marovin ") + MAROVIN_VERSION);
  std::string settingsPath;
  std::vector<std::string> sets;
  bool quiet = false;
  bool listOptions = false;
  std::string input, output;
  cli.add_option("--settings", settingsPath, "Load a Marovin.ini over the command-line defaults");
  cli.add_option("--set", sets, "Set one option by its settings key, in its stored form (KEY=VALUE)")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cli.add_flag("--quiet,-q", quiet, "No progress on stderr");
  cli.add_flag("--list-options", listOptions, "Print every option key with its value and exit");
  cli.add_option("INPUT", input, "A .t3d file, a wildcard pattern or a comma list (folder,a.t3d,b.t3d)");
  cli.add_option("OUTPUT", output, "The output scene file (default: INPUT with .wrl)");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = cli.exit(e);
    return rc == 0 ? 0 : 2;
  }

  struct {
    ConversionOptions Options;
    AssetOptionsSet Assets;
    std::vector<std::string> History;
  } app;
  app.Options = CommandLineDefaults();
  if (!settingsPath.empty()) {
    if (::access(settingsPath.c_str(), R_OK) != 0) {
      std::cerr << "marovin: cannot read settings file " << settingsPath << "\n";
      return 2;
    }
    SettingsFile file;
    file.SetSettingsFile("Marovin", settingsPath);
    WindowSettings window;
    LoadSettings(file, StoredState{&app.Options, &app.History, &app.Assets, &window});
  }
  for (const std::string& s : sets) {
    size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "marovin: --set needs KEY=VALUE, got " << s << "\n";
      return 2;
    }
    std::string key = s.substr(0, eq), value = s.substr(eq + 1), error;
    if (const OptionEntry* entry = FindOption(key)) {
      if (!SetOptionValue(app.Options, *entry, value, &error)) {
        std::cerr << "marovin: --set " << key << ": " << error << "\n";
        return 2;
      }
    } else if (!SetAssetKey(app.Assets, key, value, error)) {
      std::cerr << "marovin: --set " << key << ": " << (error.empty() ? "unknown option" : error) << "\n";
      return 2;
    }
  }
  if (listOptions) {
    ListOptions(app.Options, app.Assets);
    return 0;
  }
  if (input.empty()) {
    std::cerr << "marovin: no INPUT given (see --help)\n";
    return 2;
  }
  ConvertRequest request;
  request.InputName = input;
  request.OutputName = output.empty() ? StripExtension(input) + ".wrl" : output;
  request.Options = app.Options;
  request.Options.ComboInFileName = request.InputName;
  request.Options.TextOutFileName = request.OutputName;
  request.Assets = app.Assets;

  CliProgress progress(quiet);
  DocumentCache cache;
  ConvertCommandResult result = RunConvertCommand(request, cache, progress);
  progress.EndLine();
  for (const ConversionResult& c : result.Conversions)
    if (!c.Ok) std::fprintf(stderr, "Marovin: %s\n", c.Message.c_str());
  if (result.Conversions.empty()) std::cerr << "marovin: no file matches " << input << "\n";
  for (const ConversionResult& c : result.Conversions) {
    for (const std::string& w : c.Written) std::cout << w << "\n";
    if (!c.MissingText.empty()) std::cout << c.MissingText << (c.MissingText.back() == '\n' ? "" : "\n");
    if (!c.PreloadScript.empty()) std::cout << c.PreloadScript << (c.PreloadScript.back() == '\n' ? "" : "\n");
  }
  return result.AllOk() ? 0 : 1;
}
