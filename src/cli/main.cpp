// marovin: converts T3D levels from the command line through the same conversion as the window.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "actors/AssetLookup.h"
#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "cli/TerminalProgress.h"
#include "conversion/Driver.h"
#include "core/Errors.h"
#include "core/TextRoutines.h"

namespace {

using namespace marovin;
using namespace marovin::cli;

// The name messages and scenes use for standard input.
constexpr const char* kStdinName = "stdin";

// The flag, not the name, marks standard input, since a real file may also be called "stdin".
struct Planned {
  ConversionTarget Target;
  bool FromStdin = false;
};

void Error(const std::string& text) { std::cerr << "marovin: " << text << "\n"; }

bool IsDirectory(const std::string& path) {
  // With an error_code, a path that cannot be examined counts as no folder instead of throwing.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool HasWildcard(const std::string& name) { return name.find_first_of("?*") != std::string::npos; }

// The part of a batch item's input that its scene is named after, below the output folder:
// "sub/a.t3d" of a pattern's match, the file of a comma list, a single file's name.
std::string RelativeName(const std::string& inputName, const std::string& itemInput) {
  std::string base;
  if (HasWildcard(inputName))
    base = FolderOf(inputName);  // "" for a pattern in the current folder
  else if (inputName.find(',') != std::string::npos)
    base = inputName.substr(0, inputName.find(',')) + "/";
  else
    return FileNameOf(itemInput);
  // An empty base matches too and returns the input whole.
  if (itemInput.compare(0, base.size(), base) == 0) return itemInput.substr(base.size());
  return FileNameOf(itemInput);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Every target of the command with its scene; false with the exit status on an error that
// stops the command before any work.
bool PlanTargets(const Arguments& args, std::vector<Planned>& plan, std::vector<std::string>& unmatched, int& exit) {
  for (const std::string& input : args.Inputs) {
    if (input == "-") {
      // Without -d the scene path is left empty here, and -o fills it in below.
      plan.push_back({{kStdinName, args.OutputDir.empty() ? "" : JoinFolder(args.OutputDir, std::string(kStdinName) + ".wrl")}, true});
      continue;
    }
    std::vector<ConversionTarget> items = ExpandInputs(input, "");
    // A pattern without a match does not stop the command: main reports it after planning and
    // still converts the rest. A plain file name always yields one target, so a missing file shows
    // up only when ConvertMap loads it.
    if (items.empty()) {
      unmatched.push_back(input);
      continue;
    }
    for (ConversionTarget& t : items) {
      if (!args.OutputDir.empty())
        t.Output = JoinFolder(args.OutputDir, StripExtension(RelativeName(input, t.Input)) + ".wrl");
      else
        t.Output = StripExtension(t.Input) + ".wrl";
      plan.push_back({t, false});
    }
  }
  if (!args.Output.empty()) {
    // Counts the expanded targets, not the arguments, so a pattern that matches a single file can
    // still be used with -o.
    if (plan.size() > 1) {
      Error("-o names the scene of a single input, and " + std::to_string(plan.size()) +
            " files are to be converted; use -d DIR");
      exit = kExitUsage;
      return false;
    }
    if (IsDirectory(args.Output)) {
      Error(args.Output + ": is a folder; give a scene file name, or -d " + args.Output + " for the folder");
      exit = kExitUsage;
      return false;
    }
    if (!plan.empty()) plan[0].Target.Output = args.Output;
  }
  if (!args.OutputDir.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(args.OutputDir, ec) && !IsDirectory(args.OutputDir)) {
      Error(args.OutputDir + ": is a file, not a folder");
      exit = kExitUsage;
      return false;
    }
    // Matches in subfolders need their folders made beforehand, because ConvertMap refuses an
    // output folder that does not exist.
    for (const Planned& p : plan) MakeFolderPath(FolderOf(p.Target.Output));
  }
  std::set<std::string> outputs;
  for (const Planned& p : plan) {
    // With -d out, "a/x.t3d" and "b/x.t3d" both lead to "out/x.wrl", and the second conversion
    // would replace the first one's scene.
    if (!outputs.insert(p.Target.Output).second) {
      Error(p.Target.Output + ": two inputs would write this scene (" + p.Target.Input + " is one)");
      exit = kExitUsage;
      return false;
    }
  }
  return true;
}

ConversionResult ConvertStdin(const ConvertRequest& request, const ConversionTarget& target,
                              TerminalProgress& progress) {
  // Read in pieces, then handed over: the level text is not held twice while it converts.
  std::string bytes;
  char piece[1 << 16];
  while (std::cin.read(piece, sizeof piece) || std::cin.gcount() > 0)
    bytes.append(piece, static_cast<size_t>(std::cin.gcount()));
  DocumentCache cache;
  try {
    cache.Document = DecodeDocument(target.Input, std::move(bytes));
    cache.Path = target.Input;
  } catch (const ConversionError& e) {
    ConversionResult r;
    r.Input = target.Input;
    r.Output = target.Output;
    r.Ok = false;
    r.Message = e.Message();
    return r;
  }
  ConvertRequest fromCache = request;
  fromCache.Options.CheckRescanFile = 0;  // the text read above
  return ConvertMap(fromCache, target, cache, progress);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (and the conversion reports it) instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) {
    Error(error + " (see --help)");
    return kExitUsage;
  }
  if (args.Help) {
    std::cout << HelpText();
    return kExitOk;
  }
  if (args.Version) {
    std::cout << "marovin " << MAROVIN_VERSION << "\n";
    return kExitOk;
  }

  OptionState state;
  if (!args.SettingsPath.empty()) {
    std::vector<std::string> warnings;
    if (!LoadSettingsFile(args.SettingsPath, state, warnings, error)) {
      Error(error);
      return kExitUsage;
    }
    for (const std::string& w : warnings) Error(w);
  }
  for (const std::string& s : args.Sets) {
    if (!ApplySet(s, state, error)) {
      Error(error);
      return kExitUsage;
    }
  }
  if (args.ListOptions) {
    std::cout << ListOptionsText(state);
    return kExitOk;
  }

  std::vector<Planned> plan;
  std::vector<std::string> unmatched;
  int exit = kExitOk;
  if (!PlanTargets(args, plan, unmatched, exit)) return exit;
  for (const std::string& u : unmatched) {
    Error(u + ": no file matches");
    exit = kExitFailed;
  }

  TerminalProgress::Setup setup;
  setup.ShowLine = !args.Quiet && (args.Progress || ::isatty(STDERR_FILENO) == 1);
  setup.Timings = args.Verbose;
  setup.Width = TerminalWidth(STDERR_FILENO);
  setup.Write = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
  };
  TerminalProgress progress(setup);

  ConvertRequest request;
  request.Options = state.Options;
  // Every file is read: a level kept from the previous file would be converted under the next name.
  request.Options.CheckRescanFile = 1;
  request.Assets = state.Assets;
  DocumentCache cache;
  const ReportStyle style = args.Json ? ReportStyle::Json : args.Quiet ? ReportStyle::FilesOnly : ReportStyle::Texts;
  int index = 0;
  for (const Planned& p : plan) {
    progress.SetBatch(++index, static_cast<int>(plan.size()));
    progress.TargetStarted(p.Target.Input, p.Target.Output);
    const auto start = std::chrono::steady_clock::now();
    ConversionResult r = p.FromStdin ? ConvertStdin(request, p.Target, progress)
                                     : ConvertMap(request, p.Target, cache, progress);
    // Every file is read anew: this one's text is not held while the next one loads.
    cache = DocumentCache();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.TargetFinished();
    if (!r.Ok) {
      progress.Message(r.Message);
      exit = kExitFailed;
    }
    if (r.NothingConverted) exit = kExitFailed;
    if (args.Verbose && r.Ok) progress.Message(r.Input + ": converted in " + FormatSecondsText(seconds));
    std::cout << ResultText(r, seconds, style);
    std::cout.flush();
  }
  return exit;
}
