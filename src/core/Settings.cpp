/*
 * Carries the program's options, input history, window state and asset placement values between
 * memory and one section of an INI file. SettingsFile holds the parsed file: reads answer from
 * that copy, writes change it and mark it dirty, and Flush replaces the file on disk. LoadSettings
 * and SaveSettings walk the option table and move values between that copy and the caller's
 * structures. Call SetSettingsFile before reading or writing, since section and path start out
 * empty. While a batch is open nothing is flushed, so many writes cost one file replacement.
 */
#include "core/Settings.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Values are held as the file's bytes; no wide-character conversion is needed.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "core/TextRoutines.h"

namespace marovin {

struct SettingsFile::Impl {
  // The switches are SimpleIni's UTF-8, multi-key and multi-line modes, all off: a key holds one
  // value, and a value stays on one line.
  CSimpleIniA ini{false, false, false};
};

SettingsFile::SettingsFile() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can destroy Impl only where its full type is known.
SettingsFile::~SettingsFile() = default;

void SettingsFile::SetSettingsFile(const std::string& section, const std::string& path) {
  section_ = section;
  path_ = path;
  Reload();
}

// Reset comes first because LoadFile merges into what is held; without it, keys deleted from the
// file would live on. Changes not yet flushed are dropped.
void SettingsFile::Reload() {
  impl_->ini.Reset();
  if (!path_.empty()) impl_->ini.LoadFile(path_.c_str());
}

// The default serves only an absent key; a key stored with nothing after "=" gives "". Stored text
// and default alike are cut to kSettingValueLimit bytes.
std::string SettingsFile::ReadSettingText(const std::string& key, const std::string& dflt) const {
  const char* v = impl_->ini.GetValue(section_.c_str(), key.c_str(), nullptr);
  std::string s = v ? std::string(v) : dflt;
  if (s.size() > kSettingValueLimit) s.resize(kSettingValueLimit);
  return s;
}

// An absent key gives dflt, by way of its text form; an empty value gives 0. Fractions round down,
// so "-1.5" gives -2.
int32_t SettingsFile::ReadSettingNumber(const std::string& key, int32_t dflt) const {
  std::string s = ReadSettingText(key, std::to_string(dflt));
  if (s.empty()) return 0;
  double v = std::floor(LeadingNumber(s));
  // The cast is undefined outside the int32 range, so clamp first: "99999999999" gives 2147483647.
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  return static_cast<int32_t>(v);
}

void SettingsFile::WriteSettingText(const std::string& key, const std::string& text) {
  impl_->ini.SetValue(section_.c_str(), key.c_str(), text.c_str());
  dirty_ = true;
  if (batch_ == 0) Flush();
}

void SettingsFile::WriteSettingNumber(const std::string& key, int32_t value) {
  WriteSettingText(key, std::to_string(value));
}

bool SettingsFile::HasSection() const { return impl_->ini.GetSection(section_.c_str()) != nullptr; }

std::vector<std::string> SettingsFile::KeyNames() const {
  CSimpleIniA::TNamesDepend keys;
  impl_->ini.GetAllKeys(section_.c_str(), keys);
  // GetAllKeys does not promise file order, so the names are sorted by their load position.
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> names;
  for (const auto& k : keys) names.emplace_back(k.pItem);
  return names;
}

// Batches nest: only the call that brings the count to 0 writes, and an inner call returns true
// without touching the disk.
bool SettingsFile::EndBatch() {
  if (batch_ > 0) --batch_;
  return batch_ == 0 ? Flush() : true;
}

bool SettingsFile::Flush() {
  if (!dirty_ || path_.empty()) return true;
  std::string text;
  impl_->ini.SetSpaces(false);
  if (impl_->ini.Save(text) < 0) return false;
  // Folding CR LF to LF first keeps the second replacement from doubling a CR, whichever line end
  // Save used.
  text = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\n", "\r\n");
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path_);
  // The error is ignored here because a missing folder shows up as a failed open below.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // The temporary file sits in the target's folder so that the rename stays within one file
  // system; the process id keeps two running programs apart.
  fs::path temp = target;
  temp += ".tmp" + std::to_string(::getpid());
  {
    // The inner scope closes the stream, and so writes out its buffer, before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  // Cleared only after the rename, so that a failed write is tried again by the next Flush.
  dirty_ = false;
  return true;
}

namespace {

// For entries marked MissingGivesZero an absent key means 0; for the others it keeps the current
// value.
int32_t ReadCheck(const SettingsFile& file, const OptionEntry& entry, int current) {
  return file.ReadSettingNumber(entry.Key, entry.MissingGivesZero ? 0 : current);
}

}  // namespace

// Options must be set; the other pointers may be null and are then skipped. Current values serve
// as defaults for absent keys.
void LoadSettings(SettingsFile& file, const StoredState& st) {
  file.Reload();
  ConversionOptions& o = *st.Options;
  for (const OptionEntry& entry : OptionTable()) {
    if (!entry.Key) continue;
    std::string key = entry.Key;
    switch (entry.Kind) {
      case OptionKind::Check: {
        // Kind settles the member type taken from Field: int for Check, bool for OptionButton,
        // string for the rest. New entries have to keep this pairing.
        int current = o.*std::get<int ConversionOptions::*>(entry.Field);
        int v = ReadCheck(file, entry, current);
        // Valid states are 0 to 2: -4 becomes 0 and 7 becomes 1.
        if (v < 0 || v > 2) v = v < 0 ? 0 : 1;
        SetOptionValue(o, entry, std::to_string(v));
        break;
      }
      case OptionKind::OptionButton: {
        bool current = o.*std::get<bool ConversionOptions::*>(entry.Field);
        int v = file.ReadSettingNumber(key, current ? -1 : 0);
        SetOptionValue(o, entry, v != 0 ? "-1" : "0");
        break;
      }
      case OptionKind::List: {
        std::string current = o.*std::get<std::string ConversionOptions::*>(entry.Field);
        std::string v = file.ReadSettingText(key, current);
        // A stored text that names no item leaves the selection as it was.
        if (!SetOptionValue(o, entry, v)) SetOptionValue(o, entry, current);
        break;
      }
      case OptionKind::Number:
      case OptionKind::Text: {
        std::string current = o.*std::get<std::string ConversionOptions::*>(entry.Field);
        SetOptionValue(o, entry, file.ReadSettingText(key, current));
        break;
      }
    }
    if (key == "InFile" && st.History) {
      st.History->clear();
      for (int i = 1; i <= kHistoryItems; ++i) {
        std::string s = file.ReadSettingText("InFile" + std::to_string(i), "");
        // Empty slots are skipped and the rest close up: InFile1 and InFile3 alone become items 0
        // and 1.
        if (!s.empty()) st.History->push_back(s);
      }
    }
    // The window keys are read when the walk reaches this entry, so the option table has to
    // contain it.
    if (key == "TextTerrainScale" && st.Window) {
      st.Window->Tab = file.ReadSettingNumber("Tab", 0);
      if (st.Window->Tab < 0 || st.Window->Tab > 7) st.Window->Tab = 0;
      st.Window->FormWidth = file.ReadSettingNumber("FormWidth", st.Window->FormWidth);
      st.Window->FormHeight = file.ReadSettingNumber("FormHeight", st.Window->FormHeight);
    }
  }
  if (st.Assets) {
    LoadAssetOptions(file, "Texture", st.Assets->Texture);
    LoadAssetOptions(file, "Sound", st.Assets->Sound);
    LoadAssetOptions(file, "Mesh", st.Assets->Mesh);
  }
}

void SaveSettings(SettingsFile& file, const StoredState& st) {
  file.BeginBatch();
  const ConversionOptions& o = *st.Options;
  file.WriteSettingText("InFile", o.ComboInFileName);
  if (st.History) {
    for (int i = 1; i <= kHistoryItems && i <= static_cast<int>(st.History->size()); ++i) {
      const std::string& item = (*st.History)[static_cast<size_t>(i - 1)];
      if (!item.empty()) file.WriteSettingText("InFile" + std::to_string(i), item);
    }
  }
  for (const OptionEntry& entry : OptionTable()) {
    // InFile was written above, ahead of its history keys.
    if (!entry.Key || std::string(entry.Key) == "InFile") continue;
    file.WriteSettingText(entry.Key, OptionStoredValue(o, entry));
  }
  if (st.Window) {
    file.WriteSettingNumber("Tab", st.Window->Tab);
    file.WriteSettingNumber("FormWidth", st.Window->FormWidth);
    file.WriteSettingNumber("FormHeight", st.Window->FormHeight);
  }
  if (st.Assets) {
    SaveAssetOptions(file, "Texture", st.Assets->Texture);
    SaveAssetOptions(file, "Sound", st.Assets->Sound);
    SaveAssetOptions(file, "Mesh", st.Assets->Mesh);
  }
  file.EndBatch();
}

// The kind is the key's prefix: "Texture" reads "TextureDestDoCopy" and so on.
void LoadAssetOptions(const SettingsFile& file, const std::string& kind, AssetPlacementOptions& r) {
  r.DestDoCopy = file.ReadSettingNumber(kind + "DestDoCopy", r.DestDoCopy);
  r.DestOverwrite = file.ReadSettingNumber(kind + "DestOverwrite", r.DestOverwrite);
  r.UEd3Behavior = file.ReadSettingNumber(kind + "UEd3Behavior", r.UEd3Behavior);
  r.DestPathBehavior = file.ReadSettingNumber(kind + "DestPathBehavior", r.DestPathBehavior);
  r.DestPrependPath = file.ReadSettingText(kind + "DestPrependPath", r.DestPrependPath);
}

void SaveAssetOptions(SettingsFile& file, const std::string& kind, const AssetPlacementOptions& r) {
  // A batch of its own lets a direct call write the file once; within SaveSettings it merely
  // nests.
  file.BeginBatch();
  file.WriteSettingNumber(kind + "DestDoCopy", r.DestDoCopy);
  file.WriteSettingNumber(kind + "DestOverwrite", r.DestOverwrite);
  file.WriteSettingNumber(kind + "UEd3Behavior", r.UEd3Behavior);
  file.WriteSettingNumber(kind + "DestPathBehavior", r.DestPathBehavior);
  file.WriteSettingText(kind + "DestPrependPath", r.DestPrependPath);
  file.EndBatch();
}

// Repeats the key names used by the load and save functions, so a key added there has to be added
// here too.
bool IsStoredKey(const std::string& key) {
  for (const OptionEntry& entry : OptionTable())
    if (entry.Key && EqualsNoCase(entry.Key, key)) return true;
  for (int i = 1; i <= kHistoryItems; ++i)
    if (EqualsNoCase(key, "InFile" + std::to_string(i))) return true;
  for (const char* window : {"Tab", "FormWidth", "FormHeight"})
    if (EqualsNoCase(key, window)) return true;
  for (const char* kind : {"Texture", "Sound", "Mesh"})
    for (const char* field : {"DestDoCopy", "DestOverwrite", "UEd3Behavior", "DestPathBehavior", "DestPrependPath"})
      if (EqualsNoCase(key, std::string(kind) + field)) return true;
  return false;
}

std::string DefaultSettingsPath(const std::string& programFolder) {
  namespace fs = std::filesystem;
  if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0)
    return (fs::path(programFolder) / "Marovin.ini").string();
  std::string base;
  // A variable that is set but empty counts as unset.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.config";
  else
    base = ".";
  return (fs::path(base) / "marovin" / "Marovin.ini").string();
}

}  // namespace marovin
