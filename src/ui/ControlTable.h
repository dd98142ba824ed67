#pragma once
// Where every control of the option tabs sits, with its caption and tooltip. Options take their
// kind, settings key and design value from the option table; this table only places them.
#include <span>
#include <string>
#include <vector>

namespace marovin::ui {

enum class ControlRole {
  Option,  // a control of the option table
  Button,  // a push button without a settings key
  Label,   // a caption that shows run results
};

struct ControlPlace {
  const char* Control;
  int Tab;              // 0 General .. 7 Views
  int Column;           // 0 left, 1 right
  const char* Caption;  // check box / button text, or the label before a field ("" for none)
  const char* Tooltip;  // "" for none
  const char* Frame = nullptr;  // caption of the frame holding the control
  bool SameRow = false;         // continues the row of the control before it
  ControlRole Role = ControlRole::Option;
};

inline constexpr int kTabCount = 8;
extern const char* const kTabCaptions[kTabCount];

std::span<const ControlPlace> ControlPlaces();
const ControlPlace* FindControlPlace(const std::string& control);

// Differences between this table and the option table: an option without a place on a tab,
// a placed option the option table does not know, an option on another tab than the option table
// names, or a control placed twice. Empty when they agree.
std::vector<std::string> ControlTableMismatches();

}  // namespace marovin::ui
