/*
 * Runs the main window: it gathers options from the controls, converts on a worker thread and
 * shows progress and results. Go copies the control state into a request, so the worker reads no
 * widgets; it works with cache_ and relay_, which a timer polls through CollectProgress. When the
 * worker ends it queues ConversionDone on the window's thread, which joins it, takes over the
 * results and allows the next run. conversionActive_ keeps a second run from starting, and
 * quitRequested_ silences whatever arrives after closing. Settings are loaded once the controls
 * exist and saved before each run and on leaving.
 */
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/TextRoutines.h"
#include "ui/FolderDialog.h"
#include "ui/OptionPages.h"
#include "ui/ProgressRelay.h"
#include "ui/ResultWindows.h"

namespace marovin::ui {

namespace {

std::string S(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Captions are pulled from the worker this often while a conversion runs.
constexpr int kProgressIntervalMs = 50;

// File names on this system are case-sensitive: the filters list both spellings of the extension.
QStringList DefaultOpenInput(QWidget* parent, const QString& initial) {
  // Several files may be selected. Cancelling gives an empty list, which BrowseInput takes as no
  // change.
  QFileDialog dialog(parent, "Open", QFileInfo(initial).path(), "Unreal Brush (*.t3d *.T3D)");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDefaultSuffix("t3d");
  if (!initial.isEmpty()) dialog.selectFile(initial);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList{};
}

// Returns an empty string on cancel, which BrowseOutput checks before touching the field. A name
// typed without an extension gets .wrl.
QString DefaultSaveOutput(QWidget* parent, const QString& initial) {
  QFileDialog dialog(parent, "Save As", QFileInfo(initial).path(), "VRML (*.wrl *.WRL)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("wrl");
  if (!initial.isEmpty()) dialog.selectFile(initial);
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                 : QString{};
}

QString DefaultSkyContainer(QWidget* parent, const QString& initial) {
  QFileDialog dialog(parent, "Open", QFileInfo(initial).path(), "VRML (*.wrl *.wrz);;X3D (*.x3d *.x3dv)");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("wrl");
  if (!initial.isEmpty()) dialog.selectFile(initial);
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                 : QString{};
}

}  // namespace

QString WindowCaption() { return QString("Marovin - Orvanteq Ver ") + MAROVIN_VERSION; }

// The order matters: BuildWindow creates the controls that SetOptions fills, and LoadSettings
// begins by reading those controls back, so the design values must be in place before the settings
// file is applied.
MainWindow::MainWindow(const QString& settingsPath, QWidget* parent)
    : QWidget(parent), settingsPath_(settingsPath) {
  setObjectName("FormMain");
  setWindowTitle(WindowCaption());
  setAcceptDrops(true);
  choosers_.OpenInput = [this](const QString& initial) { return DefaultOpenInput(this, initial); };
  choosers_.SaveOutput = [this](const QString& initial) { return DefaultSaveOutput(this, initial); };
  choosers_.Folder = [this](const QString& caption, const QString& start) { return ShowDirList(caption, start, this); };
  choosers_.SkyContainer = [this](const QString& initial) { return DefaultSkyContainer(this, initial); };
  relay_ = new ProgressRelay;
  relay_->setParent(this);
  // Queued, so ShowMessage runs from this window's event loop and may create widgets even if the
  // signal comes from the worker thread.
  connect(relay_, &ProgressRelay::Warning, this, &MainWindow::ShowMessage, Qt::QueuedConnection);
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressIntervalMs);
  connect(progressTimer_, &QTimer::timeout, this, &MainWindow::CollectProgress);
  BuildWindow();
  // Start-up: design values, then the settings file.
  SetOptions(ConversionOptions{});
  labelPos_->setText("Progress");
  settings_.SetSettingsFile("Marovin", S(settingsPath_));
  LoadSettings();
}

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the program, so the conversion is stopped before anything is torn down. Settings are saved here
// just when closeEvent has not done it.
MainWindow::~MainWindow() {
  StopConversion();
  if (!settingsSavedOnClose_) SaveSettings();
}

void MainWindow::BuildWindow() {
  auto* grid = new QGridLayout(this);
  auto* inputLabel = new QLabel("&Input T3D Ascii File", this);
  input_ = new QComboBox(this);
  input_->setObjectName("ComboInFileName");
  input_->setEditable(true);
  // Pressing Enter must not add entries; the list is filled from history_ by RefreshHistoryItems.
  input_->setInsertPolicy(QComboBox::NoInsert);
  input_->setToolTip("Input file name");
  input_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  inputLabel->setBuddy(input_);
  auto* browseInput = new QPushButton("...", this);
  browseInput->setObjectName("CommandBrowseInput");
  browseInput->setToolTip("Browse for input file");
  auto* outputLabel = new QLabel("&Output VRML/X3D File", this);
  output_ = new QLineEdit(this);
  output_->setObjectName("TextOutFileName");
  output_->setToolTip("Output file name");
  outputLabel->setBuddy(output_);
  auto* browseOutput = new QPushButton("...", this);
  browseOutput->setObjectName("CommandBrowseOutput");
  browseOutput->setToolTip("Browse for output file name");
  for (auto* b : {browseInput, browseOutput}) b->setMaximumWidth(b->fontMetrics().horizontalAdvance("....") + 16);

  go_ = new QPushButton("&Go", this);
  go_->setObjectName("CommandGo");
  go_->setToolTip("Proceed with conversion");
  rescan_ = new CheckBox("&Reload File", this);
  rescan_->setObjectName("CheckRescanFile");
  rescan_->setToolTip(
      "If you've just converted a file and want to use different options, you don't have to reload it");
  labelPos_ = new QLabel("Progress", this);
  labelPos_->setObjectName("LabelPos");
  labelProgress_ = new QLabel("Status", this);
  labelProgress_->setObjectName("LabelProgress");
  for (auto* l : {labelPos_, labelProgress_}) {
    l->setMinimumWidth(120);
    // Ignoring the width hint keeps a long progress text from widening the window.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  passes_ = new QProgressBar(this);
  passes_->setObjectName("ProgressPasses");
  // A starting range that Go replaces with the size of PassTable().
  passes_->setRange(0, 17);
  passes_->setValue(0);
  passes_->setFormat("%v / %m");
  openFolder_ = new QPushButton("Open output &folder", this);
  openFolder_->setObjectName("CommandOpenOutputFolder");
  openFolder_->setEnabled(false);
  viewScene_ = new QPushButton("&View scene", this);
  viewScene_->setObjectName("CommandViewScene");
  viewScene_->setEnabled(false);

  pages_ = new OptionPages(this);
  preview_ = new PreviewBox(this);
  labelTexture_ = new QLabel("Texture:", this);
  labelTexture_->setObjectName("LabelTextureName");
  labelCoordinates_ = new QLabel("Coordinates:", this);
  labelCoordinates_->setObjectName("LabelCoordinates");
  for (auto* l : {labelTexture_, labelCoordinates_}) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  preview_->setFixedSize(160, 160);

  grid->addWidget(inputLabel, 0, 0, 1, 2);
  grid->addWidget(input_, 1, 0);
  grid->addWidget(browseInput, 1, 1);
  grid->addWidget(outputLabel, 2, 0, 1, 2);
  grid->addWidget(output_, 3, 0);
  grid->addWidget(browseOutput, 3, 1);
  auto* status = new QHBoxLayout;
  status->addWidget(go_);
  status->addWidget(rescan_);
  status->addWidget(labelPos_, 1);
  status->addWidget(labelProgress_, 2);
  grid->addLayout(status, 4, 0, 1, 2);
  auto* bar = new QHBoxLayout;
  bar->addWidget(passes_, 1);
  bar->addWidget(openFolder_);
  bar->addWidget(viewScene_);
  grid->addLayout(bar, 5, 0, 1, 2);
  auto* body = new QHBoxLayout;
  body->addWidget(pages_, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(labelTexture_);
  side->addWidget(preview_);
  side->addWidget(labelCoordinates_);
  side->addStretch(1);
  body->addLayout(side);
  grid->addLayout(body, 6, 0, 1, 2);
  grid->setRowStretch(6, 1);
  grid->setColumnStretch(0, 1);

  missing_ = new ResultWindow("DialogMissingStuff", "Missing Stuff", "TextReport", 105, this);
  javascript_ = new ResultWindow("FormJavascript", "Image Pre-Load Javascript", "TextJavascript", 120, this);

  // Connected after all controls exist, since the handlers reach across several of them. A change
  // of the input text also rewrites the output name, so code that sets both fields independently
  // has to block these signals.
  connect(input_, &QComboBox::editTextChanged, this, &MainWindow::InputTextChanged);
  connect(output_, &QLineEdit::textChanged, this, &MainWindow::ApplyGoRule);
  connect(go_, &QPushButton::clicked, this, &MainWindow::Go);
  connect(browseInput, &QPushButton::clicked, this, &MainWindow::BrowseInput);
  connect(browseOutput, &QPushButton::clicked, this, &MainWindow::BrowseOutput);
  connect(pages_, &OptionPages::OptionChanged, this, &MainWindow::OptionChanged);
  connect(pages_, &QTabWidget::currentChanged, this, &MainWindow::ApplyEnablingRules);
  connect(preview_, &PreviewBox::CoordinatesChanged, labelCoordinates_, &QLabel::setText);
  connect(pages_->Get<QPushButton>("CommandBrowseSearchPathTxt"), &QPushButton::clicked, this,
          [this] { BrowseSearchPath("TextSearchPathTxt", "Choose Texture Base Folder"); });
  connect(pages_->Get<QPushButton>("CommandBrowseSearchPathSnd"), &QPushButton::clicked, this,
          [this] { BrowseSearchPath("TextSearchPathSnd", "Choose Sound Base Folder"); });
  connect(pages_->Get<QPushButton>("CommandBrowseSearchPathMesh"), &QPushButton::clicked, this,
          [this] { BrowseSearchPath("TextSearchPathMesh", "Choose Mesh Base Folder"); });
  connect(pages_->Get<QPushButton>("CommandTextureDestPathOptions"), &QPushButton::clicked, this,
          [this] { ShowAssetOptions("Texture"); });
  connect(pages_->Get<QPushButton>("CommandSoundDestPathOptions"), &QPushButton::clicked, this,
          [this] { ShowAssetOptions("Sound"); });
  connect(pages_->Get<QPushButton>("CommandMeshDestPathOptions"), &QPushButton::clicked, this,
          [this] { ShowAssetOptions("Mesh"); });
  connect(pages_->Get<QPushButton>("CommandSkyZoneOptions"), &QPushButton::clicked, this,
          &MainWindow::ShowSkyZoneOptions);
  auto* bezier = pages_->Get<QLineEdit>("TextBezierSubD");
  // Clamped when editing ends, by Enter or by loss of focus, so that half-typed numbers are left
  // alone. The text is replaced only if clamping changed it.
  connect(bezier, &QLineEdit::editingFinished, this, [bezier] {
    QString clamped = Q(ClampBezierSubD(S(bezier->text())));
    if (clamped != bezier->text()) bezier->setText(clamped);
  });
  connect(openFolder_, &QPushButton::clicked, this, [this] {
    if (!lastScene_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(lastScene_).absolutePath()));
  });
  connect(viewScene_, &QPushButton::clicked, this, [this] {
    if (!lastScene_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(lastScene_).absoluteFilePath()));
  });
  // The combo box and its inner line edit receive drag events separately, so both are filtered.
  input_->installEventFilter(this);
  input_->lineEdit()->installEventFilter(this);
  input_->lineEdit()->setAcceptDrops(true);
  pages_->Control("ListBMtypeOut")->installEventFilter(this);
  resize(640, 480);
}

// Builds a fresh snapshot on each call. The pages fill in their own options; the two file names
// and the reload box live outside the pages and are added here.
ConversionOptions MainWindow::Options() const {
  ConversionOptions o;
  pages_->Read(o);
  o.ComboInFileName = S(input_->currentText());
  o.TextOutFileName = S(output_->text());
  o.CheckRescanFile = rescan_->Value();
  return o;
}

// The counterpart of Options(). The enabling rules run last because they read the values just
// written.
void MainWindow::SetOptions(const ConversionOptions& o) {
  pages_->Write(o);
  {
    // Without the blockers, setting the input would run InputTextChanged and derive a new output
    // name. A stored pair such as "a.t3d" and "b.x3d" has to come through unchanged. The Go rule,
    // which the blocked signals would have triggered, is called explicitly below.
    QSignalBlocker b1(input_), b2(output_);
    input_->setEditText(Q(o.ComboInFileName));
    output_->setText(Q(o.TextOutFileName));
  }
  rescan_->SetValue(o.CheckRescanFile);
  // Has to follow SetValue: it may turn the box back on when the input is not the one already
  // loaded.
  ApplyRescanRule(true);
  ApplyGoRule();
  ApplyEnablingRules();
}

// One file is returned as it is. For "/m/a.t3d" and "/m/b.t3d" the text is "/m,a.t3d,b.t3d", whose
// commas make Go treat the run as a batch. The folder is taken from the first file, so all files
// must share it.
QString MainWindow::SelectionText(const QStringList& files) {
  if (files.size() <= 1) return files.isEmpty() ? QString{} : files.first();
  // The folder, then every name: the comma list the convert command expands.
  QString text = QFileInfo(files.first()).path();
  for (const QString& f : files) text += "," + QFileInfo(f).fileName();
  return text;
}

void MainWindow::SetInputFile(const QString& name) {
  input_->setEditText(name);
  // Needed although InputTextChanged does the same: setting an identical input text emits no
  // signal, and the output name would then keep an earlier edit.
  output_->setText(Q(StripExtension(S(name)) + ".wrl"));
  ApplyGoRule();
}

// Runs on every edit of the input text, so an output name chosen by hand lasts only until the
// input changes again.
void MainWindow::InputTextChanged(const QString& text) {
  ApplyGoRule();
  ApplyRescanRule(true);
  output_->setText(Q(StripExtension(S(text)) + ".wrl"));
}

// Call this after changing either name or conversionActive_; Go refuses to start while the button
// is disabled.
void MainWindow::ApplyGoRule() {
  go_->setEnabled(!input_->currentText().isEmpty() && !output_->text().isEmpty() && !conversionActive_);
}

// Before the first conversion loadedInputPath_ is empty, so the box is disabled. If the input
// differs from the loaded one, true forces a reload, while false, passed after a conversion,
// leaves the value as it is. The paths are compared without regard to case.
void MainWindow::ApplyRescanRule(bool checkWhenDifferent) {
  // Reusing the loaded text is offered only for the input it came from.
  bool same = !loadedInputPath_.empty() && EqualsNoCase(S(input_->currentText()), loadedInputPath_);
  rescan_->setEnabled(same);
  if (!same && checkWhenDifferent) rescan_->SetValue(1);
}

// Three options have handlers that may adjust other options in the snapshot. The whole snapshot is
// then written back, so the controls show the adjusted set before the enabling rules read it.
void MainWindow::OptionChanged(const QString& control) {
  ConversionOptions o = Options();
  if (control == "CheckOutputFlyThru") OnCheckOutputFlyThruChanged(o);
  if (control == "CheckSkyZone") OnCheckSkyZoneChanged(o);
  if (control == "CheckIsMesh") OnCheckIsMeshChanged(o);
  pages_->Write(o);
  ApplyEnablingRules();
}

// Derives each enabled state from the current values and changes no value, so it can be called at
// any time. A disabled control still contributes its value to Options(). Names the pages do not
// know are skipped.
void MainWindow::ApplyEnablingRules() {
  ConversionOptions o = Options();
  auto enable = [this](const char* name, bool on) {
    if (QWidget* w = pages_->Control(name)) w->setEnabled(on);
  };
  enable("CheckBreakUpBB", On(o.CheckBuildBrush) && o.OptionMeshes);
  enable("CheckAppendDash", !On(o.CheckCCW));
  enable("TextFlyThruDelay", On(o.CheckFlyThruDelay));
  enable("TextJavascriptURL", On(o.CheckMakePreloadScript));
  bool defaultView = On(o.CheckMakeDefaultViewpoint);
  enable("OptionDefViewAsScript", defaultView);
  enable("OptionDefViewAsProxSensor", defaultView);
  if (auto* frame = pages_->findChild<QWidget*>("FrameProxSensorSizing")) frame->setEnabled(defaultView);
  // These need two conditions: with the default viewpoint on but the script variant chosen, the
  // two variant buttons stay enabled and these five are disabled.
  for (const char* name : {"OptionDefViewPSAuto", "OptionDefViewPSSize", "TextVProxSizeX", "TextVProxSizeY",
                           "TextVProxSizeZ"})
    enable(name, defaultView && o.OptionDefViewAsProxSensor);
  enable("TextLightIntensity", o.OptionIntensityOverride);
}

void MainWindow::SetHistory(const std::vector<std::string>& items) {
  history_ = items;
  RefreshHistoryItems();
}

// Clearing the combo box also clears its edit text, and adding the first item can select it, so
// the text is saved, the selection dropped and the text put back. Signals are blocked meanwhile,
// or InputTextChanged would overwrite the output name.
void MainWindow::RefreshHistoryItems() {
  QString text = input_->currentText();
  QSignalBlocker block(input_);
  input_->clear();
  for (const std::string& h : history_) input_->addItem(Q(h));
  input_->setCurrentIndex(-1);
  input_->setEditText(text);
}

// The stored state is prefilled with the present controls, tab and size before the settings are
// read into it, so the loader works on valid values from the start.
void MainWindow::LoadSettings() {
  ConversionOptions o = Options();
  std::vector<std::string> history;
  window_.Tab = pages_->currentIndex();
  double tpp = TwipsPerPixel(this);
  // The size is kept in twips, independent of the pixel density. At 15 twips per pixel a width of
  // 640 is held as 9600, and dividing by 15 on the way back gives 640 again.
  window_.FormWidth = static_cast<int>(std::lround(width() * tpp));
  window_.FormHeight = static_cast<int>(std::lround(height() * tpp));
  marovin::LoadSettings(settings_, StoredState{&o, &history, &assets_, &window_});
  SetHistory(history);
  // Loading a different input text forces a reload of that input.
  if (!EqualsNoCase(o.ComboInFileName, loadedInputPath_)) o.CheckRescanFile = 1;
  SetOptions(o);
  pages_->setCurrentIndex(window_.Tab);
  // A stored size below what the layout needs is raised to that minimum, in width and height
  // separately.
  QSize least = minimumSizeHint();
  resize(std::max(static_cast<int>(std::lround(window_.FormWidth / tpp)), least.width()),
         std::max(static_cast<int>(std::lround(window_.FormHeight / tpp)), least.height()));
}

// Refreshes window_ from the live window before writing; assets_ and history_ are passed as they
// stand.
void MainWindow::SaveSettings() {
  ConversionOptions o = Options();
  window_.Tab = pages_->currentIndex();
  double tpp = TwipsPerPixel(this);
  window_.FormWidth = static_cast<int>(std::lround(width() * tpp));
  window_.FormHeight = static_cast<int>(std::lround(height() * tpp));
  marovin::SaveSettings(settings_, StoredState{&o, &history_, &assets_, &window_});
}

// Only the first dropped item counts. It must be a local file with the extension .t3d in any case,
// so "Cube.T3D" is taken; otherwise nothing changes and the result is false.
bool MainWindow::DropRule(const QList<QUrl>& urls) {
  if (urls.isEmpty() || !urls.first().isLocalFile()) return false;
  QString file = urls.first().toLocalFile();
  if (!EqualsNoCase(ExtensionOf(S(file)), ".t3d")) return false;
  SetInputFile(file);
  return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Anything with URLs is accepted at this point; the file type is checked at the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  DropRule(event->mimeData()->urls());
  event->acceptProposedAction();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ || watched == input_->lineEdit()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The name is
        // taken as soon as a file is dragged over the field, before it is dropped.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (!e->mimeData()->hasUrls()) break;
        DropRule(e->mimeData()->urls());
        e->acceptProposedAction();
        // Returning true keeps the event from the line edit, which would otherwise insert the URL
        // as text. Drags without URLs break out above and get the normal text handling.
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!e->mimeData()->hasUrls()) break;
        DropRule(e->mimeData()->urls());
        e->acceptProposedAction();
        return true;
      }
      default:
        break;
    }
  }
  if (watched == pages_->Control("ListBMtypeOut") && event->type() == QEvent::Wheel) {
    // Scrolling the texture type moves the masked type to the same position.
    QTimer::singleShot(0, this, [this] {
      auto* masked = pages_->Get<QComboBox>("ListMaskedBMtypeOut");
      masked->setCurrentIndex(pages_->Get<QComboBox>("ListBMtypeOut")->currentIndex());
    });
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::BrowseInput() {
  QStringList files = choosers_.OpenInput(input_->currentText());
  if (files.isEmpty()) return;
  SetInputFile(SelectionText(files));
}

void MainWindow::BrowseOutput() {
  QString file = choosers_.SaveOutput(output_->text());
  if (file.isEmpty()) return;
  output_->setText(file);
  ApplyGoRule();
}

void MainWindow::BrowseSearchPath(const char* field, const char* caption) {
  auto* edit = pages_->Get<QLineEdit>(field);
  // No check for cancelling is needed with ShowDirList, which then returns the text it was given.
  edit->setText(choosers_.Folder(caption, edit->text()));
}

void MainWindow::ShowAssetOptions(const QString& kind) {
  // A reference into assets_, so OK in the dialog changes the stored record directly. It takes
  // effect with the next Go, which copies assets_ into its request. Kinds other than "Sound" and
  // "Mesh" select the texture record.
  AssetPlacementOptions& record = kind == "Sound" ? assets_.Sound : kind == "Mesh" ? assets_.Mesh : assets_.Texture;
  ShowIt(kind, record, choosers_.Folder, this);
}

void MainWindow::ShowSkyZoneOptions() {
  SkyZoneDialog dialog(choosers_.SkyContainer, this);
  dialog.exec();
}

void MainWindow::ShowMessage(const QString& text) {
  if (quitRequested_) return;  // a notice that arrives after closing has no window to show in
  // Shown without blocking, so a batch carries on while messages are open and several can be open
  // together. Each box deletes itself when closed.
  auto* box = new QMessageBox(QMessageBox::Warning, "Marovin", text, QMessageBox::Ok, this);
  box->setObjectName("ConversionMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

// Claims the run first, then takes the request from the controls. Everything the worker reports
// through is reset before the thread starts, since progress may arrive immediately.
void MainWindow::Go() {
  if (conversionActive_ || !go_->isEnabled()) return;
  conversionActive_ = true;
  ApplyGoRule();
  RememberInput(history_, S(input_->currentText()));
  RefreshHistoryItems();
  ConvertRequest request;
  request.InputName = S(input_->currentText());
  request.OutputName = S(output_->text());
  request.Options = Options();
  request.Assets = assets_;
  // Wildcards or a comma mean that the input can name several files. CollectProgress then shows
  // each target in the output field; for a single file the user's text is left alone.
  batch_ = request.InputName.find_first_of("?*,") != std::string::npos;
  missing_->SetText({});
  javascript_->SetText({});
  passes_->setRange(0, static_cast<int>(PassTable().size()));
  passes_->setValue(0);
  openFolder_->setEnabled(false);
  viewScene_->setEnabled(false);
  SaveSettings();
  relay_->Reset();
  shownVersion_ = 0;
  progressTimer_->start();
  // Assigning to a std::thread that is still joinable ends the program. ConversionDone joins the
  // previous worker before it clears conversionActive_, so worker_ is free here. The request is
  // moved into the thread, while cache_ is shared by reference and keeps the loaded input for the
  // next run.
  worker_ = std::thread([this, request = std::move(request)] {
    ConvertCommandResult result;
    try {
      result = RunConvertCommand(request, cache_, *relay_);
    } catch (const std::exception& e) {
      // An exception leaving the thread function would end the program. It is turned into a failed
      // conversion instead, so ConversionDone still runs, shows the message and enables Go again.
      ConversionResult failed;
      failed.Input = request.InputName;
      failed.Ok = false;
      failed.Message = e.what();
      result.Conversions.push_back(failed);
    }
    // The result is copied into the queued call because the worker's own copy is gone once the
    // thread ends.
    QMetaObject::invokeMethod(this, [this, result] { ConversionDone(result); }, Qt::QueuedConnection);
  });
}

// Called by the timer during a run and once more at its end. Drawing is applied even when the
// version is unchanged; the labels and the bar are updated only for a new version.
void MainWindow::CollectProgress() {
  ProgressSnapshot s = relay_->Collect();
  // Clearing comes first, since it would otherwise wipe out the lines and rows collected in the
  // same snapshot.
  if (s.Cleared) preview_->Clear(s.ClearedWidth, s.ClearedHeight);
  if (!s.Lines.empty()) preview_->DrawLines(s.Lines);
  for (const auto& rows : s.PictureRows) preview_->SetRows(rows.FirstRow, rows.Width, rows.Pixels);
  if (s.Version == shownVersion_) return;
  shownVersion_ = s.Version;
  labelPos_->setText(Q(s.Pos));
  labelProgress_->setText(Q(s.Progress));
  if (!s.TextureName.empty()) labelTexture_->setText("Texture: " + Q(s.TextureName));
  if (s.UniqueMaterials >= 0)
    pages_->Get<QLabel>("LabelUniqueMaterials")->setText(QString("Unique Materials: %1").arg(s.UniqueMaterials));
  // The range is set before the value because a progress bar ignores values outside its range. A
  // count of zero keeps the present range.
  if (s.PassCount > 0) passes_->setRange(0, s.PassCount);
  passes_->setValue(s.Pass);
  if (batch_ && !s.TargetOutput.empty() && output_->text() != Q(s.TargetOutput)) output_->setText(Q(s.TargetOutput));
}

// Runs on the window's thread as the last step of a run. Joining is brief, because queueing this
// call was the worker's final action, and afterwards cache_ can be read without a race.
void MainWindow::ConversionDone(const ConvertCommandResult& result) {
  if (worker_.joinable()) worker_.join();
  progressTimer_->stop();
  // After a stop the window is going away, so the results are dropped and no control is touched.
  if (quitRequested_) return;
  // Picks up what the worker reported after the last timer tick.
  CollectProgress();
  lastResult_ = result;
  loadedInputPath_ = cache_.Path;
  conversionActive_ = false;
  ApplyGoRule();
  ApplyRescanRule(false);
  bool showMissing = false, showScript = false;
  // In a batch of three where the second file fails, its message is shown, the texts end up as
  // those of the third, and lastScene_ names the first file written for the third. Cancelled
  // conversions are skipped without a message.
  for (const ConversionResult& c : result.Conversions) {
    if (!c.Ok) {
      if (!c.Cancelled) ShowMessage(Q(c.Message));
      continue;
    }
    // Each conversion replaces both texts; a window once shown stays open.
    missing_->SetText(Q(c.MissingText));
    javascript_->SetText(Q(c.PreloadScript));
    showMissing = showMissing || !c.MissingText.empty();
    showScript = showScript || !c.PreloadScript.empty();
    if (!c.Written.empty()) lastScene_ = Q(c.Written.front());
  }
  if (showMissing) missing_->show();
  if (showScript) javascript_->show();
  // lastScene_ may still hold a scene from an earlier run, so the buttons also require a success
  // in this one.
  bool anyOk = std::any_of(result.Conversions.begin(), result.Conversions.end(), [](const auto& c) { return c.Ok; });
  openFolder_->setEnabled(anyOk && !lastScene_.isEmpty());
  viewScene_->setEnabled(anyOk && !lastScene_.isEmpty());
  if (On(Options().CheckBeep)) QApplication::beep();
  emit ConversionFinished();
}

// Blocks until the worker has ended. The cancel request must come before the join, or the window
// would wait for the whole conversion. quitRequested_ makes a ConversionDone that is already
// queued return early. A second call, from the destructor after closeEvent, finds nothing left to
// join.
void MainWindow::StopConversion() {
  quitRequested_ = true;
  relay_->RequestCancel();
  if (worker_.joinable()) worker_.join();
  progressTimer_->stop();
  conversionActive_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing is never refused: a running conversion stops at its next check and leaves no scene.
  missing_->close();
  javascript_->close();
  StopConversion();
  // Saved after the worker has stopped; the flag below keeps the destructor from saving a second
  // time.
  SaveSettings();
  settingsSavedOnClose_ = true;
  event->accept();
}

}  // namespace marovin::ui
