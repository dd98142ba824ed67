#pragma once
// The settings file Marovin.ini: one section, one key per stored option, the input history and
// the asset placement keys.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/AssetOptions.h"
#include "core/ConversionOptions.h"

namespace marovin {

constexpr int kHistoryItems = 16;
constexpr size_t kSettingValueLimit = 299;

// Window state kept in the same file.
struct WindowSettings {
  int Tab = 0;
  int FormWidth = 9600;   // twips
  int FormHeight = 7200;  // twips
};

class SettingsFile {
 public:
  SettingsFile();
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Remembers where settings are read and written, and reads the file once.
  void SetSettingsFile(const std::string& section, const std::string& path);
  const std::string& Path() const { return path_; }
  // Reads the file again (a missing or unreadable file gives an empty section).
  void Reload();

  std::string ReadSettingText(const std::string& key, const std::string& dflt) const;
  int32_t ReadSettingNumber(const std::string& key, int32_t dflt) const;
  // Writes go to the file at once, unless a batch is open.
  void WriteSettingText(const std::string& key, const std::string& text);
  void WriteSettingNumber(const std::string& key, int32_t value);

  // The section is in the file; the names of its keys, in file order.
  bool HasSection() const;
  std::vector<std::string> KeyNames() const;

  void BeginBatch() { ++batch_; }
  // Writing the file may fail; settings writes are not reported to the user.
  bool EndBatch();

 private:
  bool Flush();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string section_;
  std::string path_;
  int batch_ = 0;
  bool dirty_ = false;
};

// What the settings file fills besides the options.
struct StoredState {
  ConversionOptions* Options = nullptr;
  std::vector<std::string>* History = nullptr;
  AssetOptionsSet* Assets = nullptr;
  WindowSettings* Window = nullptr;
};

void LoadSettings(SettingsFile& file, const StoredState& state);
void SaveSettings(SettingsFile& file, const StoredState& state);
void LoadAssetOptions(const SettingsFile& file, const std::string& kind, AssetPlacementOptions& record);
void SaveAssetOptions(SettingsFile& file, const std::string& kind, const AssetPlacementOptions& record);

// A key that LoadSettings or SaveSettings uses (letter case ignored).
bool IsStoredKey(const std::string& key);

// Marovin.ini beside the program when that folder is writable, otherwise under the user's
// configuration folder ($XDG_CONFIG_HOME/marovin, default ~/.config/marovin).
std::string DefaultSettingsPath(const std::string& programFolder);

}  // namespace marovin
