#pragma once
// The folder-options dialogs of the three asset kinds and the sky-zone options dialog.
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "core/AssetOptions.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace marovin::ui {

using FolderChooser = std::function<QString(const QString& caption, const QString& start)>;
using FileChooser = std::function<QString(const QString& initial)>;

// Selecting one button deselects the others; none need be selected.
void MakeExclusive(const std::vector<QRadioButton*>& buttons);

class AssetOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  // kind is "Texture", "Sound" or "Mesh".
  AssetOptionsDialog(const QString& kind, const AssetPlacementOptions& record, FolderChooser chooseFolder,
                     QWidget* parent = nullptr);
  // The record the controls describe (the one given, changed by the controls).
  AssetPlacementOptions Record() const;

 private:
  AssetPlacementOptions record_;
  QCheckBox* copy_;
  QCheckBox* overwrite_;
  std::vector<QRadioButton*> ued3_;
  std::vector<QRadioButton*> dest_;
  QLineEdit* prepend_;
};

// Shows the kind's dialog modally; OK copies its controls into record, Cancel leaves it.
void ShowIt(const QString& kind, AssetPlacementOptions& record, FolderChooser chooseFolder, QWidget* parent);

// Its choices are offered but change nothing: the sky-zone scene always inlines the map.
class SkyZoneDialog : public QDialog {
  Q_OBJECT
 public:
  SkyZoneDialog(FileChooser chooseContainer, QWidget* parent = nullptr);
};

}  // namespace marovin::ui
