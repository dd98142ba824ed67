// marovin-gui: the main window. `--screenshots DIR [--level FILE]` writes a picture of every tab
// and dialog, after converting FILE when one is given.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstring>

#include "core/Settings.h"
#include "ui/MainWindow.h"
#include "ui/Screenshots.h"

int main(int argc, char** argv) {
  const char* screenshots = nullptr;
  const char* level = "";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshots") == 0) screenshots = argv[i + 1];
    if (std::strcmp(argv[i], "--level") == 0) level = argv[i + 1];
  }
  // Pictures are rendered without a display.
  if (screenshots && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setApplicationName("Marovin");
  if (screenshots) {
    int written = marovin::ui::WriteScreenshots(QString::fromLocal8Bit(screenshots), QString::fromLocal8Bit(level));
    std::printf("%d pictures written to %s\n", written, screenshots);
    return written > 0 ? 0 : 1;
  }
  QString settings = QString::fromStdString(marovin::DefaultSettingsPath(QCoreApplication::applicationDirPath().toStdString()));
  marovin::ui::MainWindow window(settings);
  window.show();
  return app.exec();
}
