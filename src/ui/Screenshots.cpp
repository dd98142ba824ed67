/*
 * Drives a real main window and its dialogs through their visible states and saves each as a
 * picture. A level, if given, is converted first in a nested event loop, because the later steps
 * grab whatever the window holds by then. Each widget then goes through one helper that shows,
 * grabs and hides it, and its successes are added up as the result.
 */
#include "ui/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

#include "ui/ControlTable.h"
#include "ui/Dialogs.h"
#include "ui/FolderDialog.h"
#include "ui/MainWindow.h"
#include "ui/OptionPages.h"
#include "ui/ResultWindows.h"

namespace marovin::ui {

namespace {

// Pending events are handled between show and grab so that layout is done before the picture is
// taken. A failed save counts as 0 and does not stop the rest.
bool Save(QWidget* w, const QString& path) {
  w->show();
  QApplication::processEvents();
  bool ok = w->grab().save(path, "PNG");
  w->hide();
  return ok;
}

}  // namespace

int WriteScreenshots(const QString& folder, const QString& level) {
  if (!QDir().mkpath(folder)) return 0;
  QDir dir(folder);
  // A settings file of its own, so that taking pictures never changes the user's settings.
  QTemporaryDir temp;
  // The temporary folder is declared first, so it is deleted only after the window using its
  // settings file is gone.
  MainWindow window(temp.filePath("Marovin.ini"));
  window.resize(900, 560);
  if (!level.isEmpty()) {
    ConversionOptions o = window.Options();
    o.CheckDoGeometry = o.CheckMovers = 1;
    window.SetOptions(o);
    window.SetInputFile(level);
    window.findChild<QLineEdit*>("TextOutFileName")->setText(temp.filePath(QFileInfo(level).completeBaseName() + ".wrl"));
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::ConversionFinished, &loop, &QEventLoop::quit);
    window.show();
    window.Go();
    // A run that ended inside Go has already sent its signal, and the loop would then wait
    // forever.
    if (window.ConversionActive()) loop.exec();
  }
  int written = 0;
  for (int tab = 0; tab < kTabCount; ++tab) {
    window.Pages()->setCurrentIndex(tab);
    QString name = QString("tab-%1-%2.png").arg(tab).arg(QString(kTabCaptions[tab]).toLower());
    written += Save(&window, dir.filePath(name));
  }
  auto noFolder = [](const QString&, const QString& start) { return start; };
  for (const char* kind : {"Texture", "Sound", "Mesh"}) {
    AssetOptionsDialog dialog(kind, AssetPlacementOptions{}, noFolder, &window);
    written += Save(&dialog, dir.filePath(QString("dialog-%1-folder-options.png").arg(QString(kind).toLower())));
  }
  SkyZoneDialog sky([](const QString&) { return QString(); }, &window);
  written += Save(&sky, dir.filePath("dialog-skyzone-options.png"));
  FolderDialog folders("Choose Texture Base Folder", QDir::homePath(), &window);
  written += Save(&folders, dir.filePath("dialog-folder-chooser.png"));
  written += Save(window.MissingStuffWindow(), dir.filePath("window-missing-stuff.png"));
  written += Save(window.JavascriptWindow(), dir.filePath("window-preload-javascript.png"));
  window.close();
  return written;
}

}  // namespace marovin::ui
