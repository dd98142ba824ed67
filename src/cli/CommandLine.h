#pragma once
// The command line's arguments, options and texts, apart from the conversion itself.
#include <string>
#include <vector>

#include "core/ConversionOptions.h"
#include "core/Settings.h"

namespace marovin::cli {

// Exit status of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Arguments {
  std::vector<std::string> Inputs;  // files, wildcard patterns, comma lists or "-"
  std::string Output;               // -o, or OUTPUT of the short form
  std::string OutputDir;            // -d, or an OUTPUT that ends in "/"
  std::string SettingsPath;
  std::vector<std::string> Sets;    // KEY=VALUE
  bool Quiet = false;
  bool Verbose = false;
  bool Json = false;
  bool Progress = false;
  bool ListOptions = false;
  bool Help = false;
  bool Version = false;
};

// Parses the arguments. False with a usage message (without the program prefix) for a usage
// error; true when the arguments are complete (Help and Version need no input).
bool ParseArguments(int argc, const char* const* argv, Arguments& out, std::string& error);

// The output scene's name ends in one of .wrl, .x3dv, .x3d (letter case ignored).
bool IsSceneName(const std::string& name);

// The options and asset placement of one command.
struct OptionState {
  ConversionOptions Options = CommandLineDefaults();
  AssetOptionsSet Assets;
};

// Loads a settings file over state as the window loads its own, plus the options kept under
// their control name (as --list-options prints them). Warnings name a missing section and the
// keys the program does not know. False with a message when the file cannot be read.
bool LoadSettingsFile(const std::string& path, OptionState& state, std::vector<std::string>& warnings,
                      std::string& error);

// --set KEY=VALUE: KEY a settings key, a control name or an asset placement key; the value in
// its stored form. A number option takes only a number. False with the reason.
bool ApplySet(const std::string& assignment, OptionState& state, std::string& error);

// A settings file of every option that --settings reads back unchanged.
std::string ListOptionsText(const OptionState& state);

// The --help text: usage, program options, every conversion option with caption and default by
// tab, examples and exit codes.
std::string HelpText();

}  // namespace marovin::cli
