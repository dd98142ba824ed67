/*
 * Gives each window test a real main window over a settings file in its own folder, plus typed
 * access to its controls. A test calls Open first, because the other helpers use the window it
 * creates. Controls are found by object name, and ReadIni reads back what the window saved.
 */
#pragma once
// A main window over a settings file of its own in a fresh folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <string>

#include <QTimer>

#include "core/TextRoutines.h"
#include "support/SceneCheck.h"
#include "ui/MainWindow.h"
#include "ui/OptionPages.h"

namespace marovin::ui::testing {

using marovin::testing::TempDir;

class WindowTest : public ::testing::Test {
 protected:
  std::string IniPath() const { return dir_ / "Marovin.ini"; }
  // Creates the window; a settings text given is written first.
  MainWindow& Open(const std::string& settingsText = {}) {
    // Empty text leaves an existing file alone, so a second Open reads what the first window
    // saved.
    if (!settingsText.empty()) marovin::testing::WriteFile(IniPath(), settingsText);
    window_ = std::make_unique<MainWindow>(QString::fromStdString(IniPath()));
    return *window_;
  }
  MainWindow& W() { return *window_; }
  template <typename T>
  T* Find(const char* name) {
    T* w = window_->findChild<T*>(name);
    // A missing control is recorded as a failure but null is still returned, so a caller that uses
    // it at once will crash.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QComboBox* Input() { return Find<QComboBox>("ComboInFileName"); }
  QLineEdit* Output() { return Find<QLineEdit>("TextOutFileName"); }
  QPushButton* GoButton() { return Find<QPushButton>("CommandGo"); }
  CheckBox* Check(const char* name) { return Find<CheckBox>(name); }
  QAbstractButton* Button(const char* name) { return Find<QAbstractButton>(name); }
  QLineEdit* Field(const char* name) { return Find<QLineEdit>(name); }
  QComboBox* List(const char* name) { return Find<QComboBox>(name); }

  // Presses Go and waits for the end of the conversion.
  bool Convert(int timeoutMs = 60000) {
    // The spy has to exist before the click, or an early finish would be missed.
    QSignalSpy done(window_.get(), &MainWindow::ConversionFinished);
    GoButton()->click();
    // The count is checked first because wait only sees signals still to come; false means the
    // time ran out.
    return done.count() > 0 || done.wait(timeoutMs);
  }

  // key=value lines of the section.
  static std::map<std::string, std::string> ReadIni(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string text = marovin::testing::ReadFile(path);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t eq = line.find('=');
      // The first = splits the line, so values may contain more of them.
      if (eq != std::string::npos && line[0] != '[') out[line.substr(0, eq)] = line.substr(eq + 1);
      at = end + 1;
    }
    return out;
  }

  // Declared before the window and so destroyed after it.
  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace marovin::ui::testing
