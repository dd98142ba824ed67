#pragma once
// The eight option tabs, built from the control table, with the widget kind each option's table
// entry calls for. Reads the options from the widgets and writes them back.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <map>
#include <string>

#include "core/ConversionOptions.h"

namespace marovin::ui {

// A check box with the values 0, 1 and 2 (grayed); a click toggles between checked and unchecked.
class CheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit CheckBox(const QString& text, QWidget* parent = nullptr);
  int Value() const;
  void SetValue(int v);

 protected:
  void nextCheckState() override;
};

// An option button of a group that may have none selected; clicking selects, never deselects.
class OptionButton : public QRadioButton {
  Q_OBJECT
 public:
  explicit OptionButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void nextCheckState() override;
};

class OptionPages : public QTabWidget {
  Q_OBJECT
 public:
  explicit OptionPages(QWidget* parent = nullptr);

  QWidget* Control(const std::string& name) const;
  template <typename T>
  T* Get(const std::string& name) const {
    return qobject_cast<T*>(Control(name));
  }
  // The page holding a control.
  int TabOf(const std::string& name) const;

  // Copies the tab options from the widgets into o (other fields stay).
  void Read(ConversionOptions& o) const;
  // Sets every tab widget from o without running change rules.
  void Write(const ConversionOptions& o);

 signals:
  // The user (or the program, outside Write) changed an option control.
  void OptionChanged(const QString& control);

 private:
  QWidget* MakeControl(const struct ControlPlace& place, QWidget* parent);
  void SelectInGroup(const OptionEntry& entry);

  std::map<std::string, QWidget*> controls_;
  bool writing_ = false;
};

}  // namespace marovin::ui
