#pragma once
// Writes a PNG of the main window for each tab and of each dialog and result window.
#include <QString>

namespace marovin::ui {

// With a level, the window converts it first (scenes go to a temporary folder), so the pictures
// show its captions, preview and result windows. Returns the number of files written.
int WriteScreenshots(const QString& folder, const QString& level = {});

}  // namespace marovin::ui
