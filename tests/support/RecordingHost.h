/*
 * Keeps what a conversion sends to its host in public fields that a test reads afterwards. Most
 * calls append to a vector, which preserves order within that vector but not between vectors; the
 * plain strings hold just the latest value. Quit works the other way: the test sets it and the
 * conversion reads it through QuitRequested.
 */
#pragma once
// A host that records what a conversion shows, for tests.
#include <string>
#include <vector>

#include "core/ConversionHost.h"

namespace marovin::testing {

class RecordingHost : public ConversionHost {
 public:
  void SetLabelPos(const std::string& t) override { Pos.push_back(t); }
  void SetLabelProgress(const std::string& t) override { Progress.push_back(t); }
  void SetLabelUniqueMaterials(const std::string& t) override { UniqueMaterials = t; }
  void SetOutputFileName(const std::string& t) override { OutputNames.push_back(t); }
  void MessageBox(const std::string& title, const std::string& text) override {
    Messages.push_back(title + ": " + text);
  }
  void ShowMissingStuff(const std::string& t) override { Missing = t; }
  void ShowPreloadScript(const std::string& t) override { Preload = t; }
  void Beep() override { ++Beeps; }
  void SaveSettings() override { ++SettingsSaves; }
  bool QuitRequested() const override { return Quit; }
  // Repeated states are kept too, so on, on, off gives {true, true, false}.
  void SetConversionActive(bool a) override { Active.push_back(a); }

  bool SawProgress(const std::string& t) const {
    for (const auto& p : Progress)
      if (p == t) return true;
    return false;
  }

  std::vector<std::string> Pos, Progress, OutputNames, Messages;
  std::vector<bool> Active;
  std::string UniqueMaterials, Missing, Preload;
  int Beeps = 0;
  int SettingsSaves = 0;
  bool Quit = false;
};

}  // namespace marovin::testing
