// Settings file, --set and --list-options of the command line.
#include <unistd.h>

#include <array>

#include "cli/CommandLine.h"
#include "core/TextRoutines.h"

namespace marovin::cli {

namespace {

// One kind of asset: the prefix of its keys and the member of AssetOptionsSet that holds its
// placement record.
struct AssetKind {
  const char* Name;
  AssetPlacementOptions AssetOptionsSet::*Record;
};
// HelpText pairs these entries with its assetTab names by index, so both lists must keep the same
// order.
constexpr std::array<AssetKind, 3> kAssetKinds = {
    {{"Texture", &AssetOptionsSet::Texture}, {"Sound", &AssetOptionsSet::Sound}, {"Mesh", &AssetOptionsSet::Mesh}}};

// One field that every asset kind has. A key is the kind's name followed by the field's name, as
// in SoundDestOverwrite.
struct AssetField {
  const char* Name;
  int32_t AssetPlacementOptions::*Number;  // nullptr for the text field
  const char* Meaning;
};
// Key lookup, option listing and help text all walk this table, so a whole-number field added here
// reaches all three without further code.
constexpr std::array<AssetField, 5> kAssetFields = {{
    {"DestDoCopy", &AssetPlacementOptions::DestDoCopy, "1 = search the library and copy what is found"},
    {"DestOverwrite", &AssetPlacementOptions::DestOverwrite, "1 = copy even when the file is in place"},
    {"UEd3Behavior", &AssetPlacementOptions::UEd3Behavior, "package of Pkg.Name: 1 Folder, 2 Name, 3 None"},
    {"DestPathBehavior", &AssetPlacementOptions::DestPathBehavior,
     "destination: 1 Target, 2 Folder, 3 Relative, 4 Absolute, 5 Prepend"},
    {"DestPrependPath", nullptr, "the folder of destination 5"},
}};

// A whole number or decimal, with an optional sign and exponent: what a number field holds.
bool IsNumberText(std::string_view s) {
  // The index i moves over the sign, digits, fraction and exponent in turn; each part may be
  // absent, subject to the digit counts below.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so 5. and .5 pass while a lone point, a
  // lone sign or an empty text fails.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    // An exponent mark needs at least one digit after it: 1e-3 passes, 1e and 1e- do not.
    if (exponent == 0) return false;
  }
  // Whatever is left over, such as the px of 12px or a trailing blank, makes the text no number.
  return i == s.size();
}

// At most nine digits are accepted, leading zeros included. The largest value, 999999999, fits a
// 32-bit int, so the std::stoi in ApplySet cannot overflow on a text that passes here. A sign
// without digits is refused.
bool IsWholeNumber(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i == s.size() || s.size() - i > 9) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The asset placement field of a key such as TextureDestDoCopy, or false.
bool FindAssetKey(const std::string& key, const AssetKind*& kind, const AssetField*& field) {
  // Compares the key with every joined name, ignoring letter case: sounddestdocopy finds the kind
  // Sound and the field DestDoCopy. The pointers handed back refer to the constant tables and stay
  // valid; they are left as they were when nothing matches.
  for (const AssetKind& k : kAssetKinds)
    for (const AssetField& f : kAssetFields)
      if (EqualsNoCase(key, std::string(k.Name) + f.Name)) {
        kind = &k;
        field = &f;
        return true;
      }
  return false;
}

// Options without a settings key are read and listed under their control name.
bool IsUnstoredControl(const std::string& key) {
  // Entries with a settings key are passed over, so their control names do not count as known keys
  // of a settings file.
  for (const OptionEntry& entry : OptionTable())
    if (!entry.Key && EqualsNoCase(entry.Control, key)) return true;
  return false;
}

// The main window's fields are the command's arguments (input, output; every file is read).
bool IsCommandLineOption(const OptionEntry& entry) { return !entry.Tab || std::string_view(entry.Tab) != "Main"; }

// An option the table gives no tab is listed under "Other", with its control name as caption.
std::string_view TabOf(const OptionEntry& entry) { return entry.Tab ? entry.Tab : "Other"; }

// LoadSettingsFile looks for the same fallback name, which lets a listed option without a settings
// key be read back.
std::string ListedKey(const OptionEntry& entry) { return entry.Key ? entry.Key : entry.Control; }

}  // namespace

bool LoadSettingsFile(const std::string& path, OptionState& state, std::vector<std::string>& warnings,
                      std::string& error) {
  // The one condition that makes the load fail. Problems found later become warnings, and loading
  // goes on with what can be used.
  if (::access(path.c_str(), R_OK) != 0) {
    error = path + ": the settings file cannot be read";
    return false;
  }
  SettingsFile file;
  file.SetSettingsFile("Marovin", path);
  if (!file.HasSection()) {
    warnings.push_back(path + ": no [Marovin] section; every key is missing (check boxes that load a missing key as 0 "
                              "are unchecked)");
  }
  std::vector<std::string> unknown;
  // A key counts as known if it is a stored key or the control name of an option that has none.
  // The others are gathered first, so that one warning names them all, as in "unknown keys
  // ignored: A, B".
  for (const std::string& key : file.KeyNames())
    if (!IsStoredKey(key) && !IsUnstoredControl(key)) unknown.push_back(key);
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& k : unknown) names += (names.empty() ? "" : ", ") + k;
    warnings.push_back(path + ": unknown key" + (unknown.size() > 1 ? "s" : "") + " ignored: " + names);
  }
  // LoadSettings works on a StoredState that also covers the history and window settings. The
  // command keeps neither, so these locals stand in for them and are dropped on return.
  std::vector<std::string> history;
  WindowSettings window;
  LoadSettings(file, StoredState{&state.Options, &history, &state.Assets, &window});
  // A second round for the options without a settings key, which are looked up by control name.
  for (const OptionEntry& entry : OptionTable()) {
    if (entry.Key) continue;
    // The present value serves as the fallback for the read, so a key that the file lacks compares
    // equal below and changes nothing.
    const std::string current = OptionStoredValue(state.Options, entry);
    const std::string value = file.ReadSettingText(entry.Control, current);
    std::string why;
    // Only a value that differs is stored, and a refused one adds a warning with its reason
    // instead of ending the load.
    if (value != current && !SetOptionValue(state.Options, entry, value, &why))
      warnings.push_back(path + ": " + entry.Control + "=" + value + " ignored: " + why);
  }
  return true;
}

bool ApplySet(const std::string& assignment, OptionState& state, std::string& error) {
  // Splits at the first equals sign, so the value may contain more of them: Path=/a=b gives the
  // key Path and the value /a=b. An empty key is refused, but an empty value is allowed.
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "--set needs KEY=VALUE, got " + assignment;
    return false;
  }
  const std::string key = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  // Conversion options are tried first; a key reaches the asset tables only when FindOption does
  // not know it.
  if (const OptionEntry* entry = FindOption(key)) {
    // Checked before SetOptionValue is called, so a malformed number leaves the option as it was.
    if (entry->Kind == OptionKind::Number && !IsNumberText(value)) {
      error = "--set " + key + "=" + value + ": " + ListedKey(*entry) + " takes a number";
      return false;
    }
    std::string why;
    if (!SetOptionValue(state.Options, *entry, value, &why)) {
      error = "--set " + key + "=" + value + ": " + why;
      return false;
    }
    return true;
  }
  const AssetKind* kind = nullptr;
  const AssetField* field = nullptr;
  if (!FindAssetKey(key, kind, field)) {
    error = "--set " + key + ": unknown option (--list-options lists them)";
    return false;
  }
  // Combines the kind's member pointer with state.Assets to get a reference to the record, so the
  // assignments below change the caller's state directly.
  AssetPlacementOptions& record = state.Assets.*(kind->Record);
  // A null member pointer marks the text field. It must be handled before the numeric assignment
  // below, which would otherwise go through that null pointer.
  if (!field->Number) {
    record.DestPrependPath = value;
    return true;
  }
  if (!IsWholeNumber(value)) {
    error = "--set " + key + "=" + value + ": " + key + " takes a whole number";
    return false;
  }
  record.*(field->Number) = std::stoi(value);
  return true;
}

// The heading must match the section name that LoadSettingsFile asks for. Options on the Main tab
// are left out because the command's arguments take their place.
std::string ListOptionsText(const OptionState& state) {
  std::string out = "[Marovin]\n";
  for (const OptionEntry& entry : OptionTable())
    if (IsCommandLineOption(entry)) out += ListedKey(entry) + "=" + OptionStoredValue(state.Options, entry) + "\n";
  for (const AssetKind& kind : kAssetKinds) {
    // Asset fields follow the options, one line for each pair of kind and field, using the joined
    // names that FindAssetKey recognises.
    const AssetPlacementOptions& record = state.Assets.*(kind.Record);
    for (const AssetField& field : kAssetFields)
      out += std::string(kind.Name) + field.Name + "=" +
             (field.Number ? std::to_string(record.*(field.Number)) : record.DestPrependPath) + "\n";
  }
  return out;
}

std::string HelpText() {
  // A fresh state holds the command-line defaults, so the help shows those and not values changed
  // by --settings or --set.
  const OptionState defaults;
  std::string h =
      "Usage: marovin [OPTIONS] INPUT... [-o FILE | -d DIR]\n"
      "       marovin [OPTIONS] INPUT OUTPUT     (short form: OUTPUT ends in .wrl, .x3dv or .x3d)\n"
      "\n"
      "Converts Unreal T3D levels into VRML97 / X3D scenes: a text scene (.wrl, or .x3dv with\n"
      "OptionFlux=-1) and an X3D XML scene (.x3d) beside it, with the level's textures, sounds and\n"
      "meshes found in the library folders placed next to them.\n"
      "\n"
      "Every INPUT is a .t3d file, a quoted wildcard pattern ('maps/*.t3d': the folder and its\n"
      "immediate subfolders), a comma list (folder,a.t3d,b.t3d) or - for standard input.\n"
      "Without -o or -d each scene goes beside its input: INPUT without its extension + .wrl.\n"
      "\n"
      "Program options:\n"
      "  -o, --output FILE       the scene of a single input (a name ending in / is a folder)\n"
      "  -d, --output-dir DIR    the folder of every scene and report, named after its input\n"
      "                          (created when missing)\n"
      "  --settings FILE         load a Marovin.ini over the command-line defaults\n"
      "  --set KEY=VALUE         set one conversion option (below) in its stored form\n"
      "  --list-options          print every option as a settings file (--settings reads it back)\n"
      "  -q, --quiet             no progress, no report texts (messages still go to stderr)\n"
      "  -v, --verbose           add the time of every pass\n"
      "  --progress              show progress on stderr even when it is not a terminal\n"
      "  --json                  print one JSON object per converted file on stdout instead of texts\n"
      "  -h, --help              this text\n"
      "  --version               the program's version\n"
      "\n"
      "Conversion options, by tab of the window (KEY=DEFAULT  caption). Check boxes take 0 or 1,\n"
      "option buttons -1 (selected) or 0, lists one of their items; numbers and texts as they are.\n";
  // This is also the printing order. An option whose tab is not in the list does not appear in the
  // help, which is how the Main tab's fields stay out.
  const char* tabs[] = {"General", "Geometry", "Texture", "Mesh", "Sound", "Lights", "Terrain", "Views", "Other"};
  const char* assetTab[] = {"Texture", "Sound", "Mesh"};
  for (const char* tab : tabs) {
    // Rows are collected first, because the tab's heading is written only if there are any.
    std::string section;
    for (const OptionEntry& entry : OptionTable()) {
      if (TabOf(entry) != tab) continue;
      std::string left = "  " + ListedKey(entry) + "=" + OptionStoredValue(defaults.Options, entry);
      std::string caption = entry.Caption ? entry.Caption : entry.Control;
      // A list option shows its permitted items after the caption, separated by bars, as in
      // (a|b|c).
      if (entry.Kind == OptionKind::List) {
        std::string items;
        for (const char* item : entry.Items) {
          if (!items.empty()) items += '|';
          items += item;
        }
        caption += " (" + items + ")";
      }
      if (entry.Kind == OptionKind::OptionButton && entry.Group) caption += " [group " + std::string(entry.Group) + "]";
      // Captions start at column 34, counted from zero. A shorter left part is padded to that
      // width; one of 34 characters or more gets two blanks, so a part of 40 characters puts its
      // caption at column 42.
      if (left.size() < 34) left.resize(34, ' ');
      else left += "  ";
      section += left + caption + "\n";
    }
    // The asset rows of the Texture, Sound and Mesh tabs come after the conversion options of the
    // same tab.
    for (size_t k = 0; k < kAssetKinds.size(); ++k) {
      if (std::string_view(assetTab[k]) != tab) continue;
      const AssetPlacementOptions& record = defaults.Assets.*(kAssetKinds[k].Record);
      for (const AssetField& field : kAssetFields) {
        // Uses the same column as above: "  TextureDestDoCopy=" with a one-digit value is 21
        // characters long and gets 13 blanks.
        std::string left = "  " + std::string(kAssetKinds[k].Name) + field.Name + "=" +
                           (field.Number ? std::to_string(record.*(field.Number)) : record.DestPrependPath);
        if (left.size() < 34) left.resize(34, ' ');
        else left += "  ";
        section += left + "Folder Options: " + field.Meaning + "\n";
      }
    }
    if (!section.empty()) h += "\n " + std::string(tab) + ":\n" + section;
  }
  h +=
      "\n"
      "Examples:\n"
      "  marovin DM-Liandri.t3d\n"
      "      one level: writes DM-Liandri.wrl and DM-Liandri.x3d beside it\n"
      "  marovin -d scenes/ maps/*.t3d\n"
      "      a folder of levels: every scene and report goes to scenes/\n"
      "  marovin --set TextSearchPathTxt=/data/UT/Textures --set ListBMtypeOut=png DM-Liandri.t3d\n"
      "      textures from a library: found files are copied next to the scene\n"
      "\n"
      "Output: stdout lists the files written, then every kind of missing asset with its count and\n"
      "report, and the image pre-load script; messages go to stderr as \"marovin: FILE:LINE: text\".\n"
      "\n"
      "Exit status:\n"
      "  0  every input converted\n"
      "  1  an input failed or converted nothing (no file matched, not a T3D file, no actor converted)\n"
      "  2  usage error (unknown option, -o with several inputs, a number option given a non-number)\n";
  return h;
}

}  // namespace marovin::cli
