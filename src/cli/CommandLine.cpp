/*
 * Parses the command line with CLI11 and then applies the rules that tie arguments together. The
 * order of the checks matters: the short form first moves its second argument into Output, the
 * remaining inputs are checked, and an Output that names a folder then moves to OutputDir. After a
 * successful parse for a conversion, at most one of Output and OutputDir is set. The first broken
 * rule ends the parse with its message in error.
 */
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include "core/TextRoutines.h"

namespace marovin::cli {

namespace {

// The length test comes first because the subtraction would wrap around for a name shorter than
// the ending.
bool EndsWithNoCase(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && EqualsNoCase(std::string_view(s).substr(s.size() - end.size()), end);
}

// Judged by the last character alone; the disk is not consulted, so maps without a slash is no
// folder here.
bool IsFolderName(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

}  // namespace

bool IsSceneName(const std::string& name) {
  return EndsWithNoCase(name, ".wrl") || EndsWithNoCase(name, ".x3dv") || EndsWithNoCase(name, ".x3d");
}

bool ParseArguments(int argc, const char* const* argv, Arguments& out, std::string& error) {
  CLI::App app{"marovin"};
  app.set_help_flag();  // our own help text
  // CLI11 rejects a name that is added twice, so its built-in help flag had to go before this one.
  app.add_flag("-h,--help", out.Help);
  app.add_flag("--version", out.Version);
  app.add_option("-o,--output", out.Output)->type_name("FILE");
  app.add_option("-d,--output-dir", out.OutputDir)->type_name("DIR");
  app.add_option("--settings", out.SettingsPath)->type_name("FILE");
  // Each --set takes exactly one value and may be repeated. Without these limits the list would
  // swallow what follows: in --set A=1 level.t3d, the level must remain an INPUT.
  app.add_option("--set", out.Sets)
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("-q,--quiet", out.Quiet);
  app.add_flag("-v,--verbose", out.Verbose);
  app.add_flag("--json", out.Json);
  app.add_flag("--progress", out.Progress);
  app.add_flag("--list-options", out.ListOptions);
  app.add_option("INPUT", out.Inputs);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  if (out.Help || out.Version || out.ListOptions) return true;

  if (!out.Output.empty() && !out.OutputDir.empty()) {
    error = "-o and -d exclude each other";
    return false;
  }
  // The short form INPUT OUTPUT: a scene, or a name ending in "/", is never an input.
  if (out.Output.empty() && out.OutputDir.empty() && out.Inputs.size() == 2 &&
      (IsSceneName(out.Inputs[1]) || IsFolderName(out.Inputs[1]))) {
    // For level.t3d out/ this puts out/ in Output, and the folder rule further down moves it on to
    // OutputDir.
    out.Output = out.Inputs[1];
    out.Inputs.pop_back();
  }
  if (out.Inputs.empty()) {
    error = "no INPUT given (see --help)";
    return false;
  }
  for (const std::string& input : out.Inputs) {
    if (input.empty()) {
      error = "an empty INPUT";
      return false;
    }
    if (IsFolderName(input)) {
      error = input + ": a folder is not an input (a pattern such as '" + input + "*.t3d' converts its levels)";
      return false;
    }
    if (IsSceneName(input)) {
      error = input + ": a scene is not an input (the short form is INPUT OUTPUT, exactly two arguments)";
      return false;
    }
  }
  // An output that ends in "/" names the folder of the scenes.
  if (IsFolderName(out.Output)) {
    out.OutputDir = out.Output;
    out.Output.clear();
  }
  // Tested after the folder rule, so -o scenes/ still works with several inputs.
  if (!out.Output.empty() && out.Inputs.size() > 1) {
    error = "-o names the scene of a single input; use -d DIR for " + std::to_string(out.Inputs.size()) + " inputs";
    return false;
  }
  int stdinInputs = 0;
  for (const std::string& input : out.Inputs) stdinInputs += input == "-" ? 1 : 0;
  if (stdinInputs > 1) {
    error = "standard input (-) can be read once";
    return false;
  }
  if (stdinInputs == 1 && out.Output.empty() && out.OutputDir.empty()) {
    error = "reading standard input (-) needs -o FILE or -d DIR";
    return false;
  }
  return true;
}

}  // namespace marovin::cli
