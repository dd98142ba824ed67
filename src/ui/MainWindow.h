#pragma once
// The main window: the input and output names, Go, the option tabs, the preview picture and the
// result windows, over the same conversion the command line runs. The conversion runs on a worker
// thread; the window stays usable and closing it cancels the conversion.
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/Driver.h"
#include "core/Settings.h"
#include "ui/Dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace marovin::ui {

class CheckBox;
class OptionPages;
class PreviewBox;
class ProgressRelay;
class ResultWindow;

// The system dialogs the window opens; tests replace them.
struct Choosers {
  std::function<QStringList(const QString& initial)> OpenInput;  // empty when cancelled
  std::function<QString(const QString& initial)> SaveOutput;     // empty when cancelled
  FolderChooser Folder;                                          // returns start when cancelled
  FileChooser SkyContainer;                                      // empty when cancelled
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(const QString& settingsPath, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The options as the controls show them.
  ConversionOptions Options() const;
  // Sets every control from o (no change rules run), then the enabling rules.
  void SetOptions(const ConversionOptions& o);
  void SetInputFile(const QString& name);
  // The input text for a dialog's selection: one file, or the folder followed by the names.
  static QString SelectionText(const QStringList& files);

  void LoadSettings();
  void SaveSettings();
  const std::vector<std::string>& History() const { return history_; }
  void SetHistory(const std::vector<std::string>& items);
  AssetOptionsSet& Assets() { return assets_; }
  const QString& SettingsPath() const { return settingsPath_; }
  Choosers& Dialogs() { return choosers_; }

  bool ConversionActive() const { return conversionActive_; }
  const std::string& LoadedInputPath() const { return loadedInputPath_; }
  // The scene of the last successful conversion ("" before one).
  const QString& LastScene() const { return lastScene_; }
  const ConvertCommandResult& LastResult() const { return lastResult_; }

  ResultWindow* MissingStuffWindow() const { return missing_; }
  ResultWindow* JavascriptWindow() const { return javascript_; }
  OptionPages* Pages() const { return pages_; }

  void ApplyEnablingRules();

 public slots:
  // The convert command.
  void Go();

 signals:
  void ConversionFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void InputTextChanged(const QString& text);
  void ApplyGoRule();
  void ApplyRescanRule(bool checkWhenDifferent);
  void OptionChanged(const QString& control);
  bool DropRule(const QList<QUrl>& urls);
  void BrowseInput();
  void BrowseOutput();
  void BrowseSearchPath(const char* field, const char* caption);
  void ShowAssetOptions(const QString& kind);
  void ShowSkyZoneOptions();
  void CollectProgress();
  void ConversionDone(const ConvertCommandResult& result);
  void ShowMessage(const QString& text);
  void StopConversion();
  void RefreshHistoryItems();

  QString settingsPath_;
  SettingsFile settings_;
  AssetOptionsSet assets_;
  WindowSettings window_;
  std::vector<std::string> history_;
  DocumentCache cache_;  // touched by the worker only while a conversion runs
  std::string loadedInputPath_;
  Choosers choosers_;
  bool conversionActive_ = false;
  bool quitRequested_ = false;
  bool settingsSavedOnClose_ = false;
  bool batch_ = false;
  QString lastScene_;
  ConvertCommandResult lastResult_;
  std::thread worker_;
  ProgressRelay* relay_;
  QTimer* progressTimer_;
  std::uint64_t shownVersion_ = 0;

  QComboBox* input_;
  QLineEdit* output_;
  QPushButton* go_;
  CheckBox* rescan_;
  QLabel* labelPos_;
  QLabel* labelProgress_;
  QLabel* labelTexture_;
  QLabel* labelCoordinates_;
  QProgressBar* passes_;
  QPushButton* openFolder_;
  QPushButton* viewScene_;
  OptionPages* pages_;
  PreviewBox* preview_;
  ResultWindow* missing_;
  ResultWindow* javascript_;
};

// "Marovin - Orvanteq Ver " and the version.
QString WindowCaption();

}  // namespace marovin::ui
