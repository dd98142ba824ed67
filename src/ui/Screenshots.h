#pragma once
// Writes a PNG of the main window for each tab and of each dialog and result window.
#include <QString>

namespace marovin::ui {

// Returns the number of files written; 0 when the folder cannot be written.
int WriteScreenshots(const QString& folder);

}  // namespace marovin::ui
