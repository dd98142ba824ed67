/*
 * Builds two modal option dialogs in code and moves their state between Qt controls and plain
 * records. AssetOptionsDialog copies the record it is given, shows it in its controls, and
 * Record() lays the control state back over that copy, so fields without a control survive the
 * round trip. ShowIt is the step that writes the result to the caller, and it does so after OK
 * alone. The folder and file choosers are passed in as functions, and radio groups are kept
 * exclusive by MakeExclusive, whose vector order also gives the stored option numbers.
 */
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/OptionPages.h"

namespace marovin::ui {

// Each button gets a handler that unchecks the rest when it turns on. Unchecking fires
// toggled(false) on the others, which returns at once, so the handlers do not chase each other.
// The vector is captured by value, so a caller may pass a temporary list, as the sky-zone dialog
// does; the buttons themselves must outlive one another's signals. It also works for setChecked
// calls made from code, provided they come after this call.
void MakeExclusive(const std::vector<QRadioButton*>& buttons) {
  for (QRadioButton* b : buttons) {
    QObject::connect(b, &QAbstractButton::toggled, b, [b, buttons](bool on) {
      if (!on) return;
      for (QRadioButton* other : buttons)
        if (other != b) other->setChecked(false);
    });
  }
}

namespace {

struct KindNames {
  const char* Copy;
  const char* CopyCaption;
  const char* Overwrite;
  const char* OverwriteCaption;
  const char* Tooltip;
};

// Any kind other than "Sound" or "Mesh" gets the texture names, so a misspelled kind gives no
// error.
KindNames NamesOf(const QString& kind) {
  if (kind == "Sound")
    return {"CheckSearchCopySounds", "Copy Sounds", "CheckOverwriteSoundFiles", "Allow Overwrite",
            "When searching for textures, copy any found to output path"};
  if (kind == "Mesh")
    return {"CheckCopyMeshFile", "Copy mesh file", "CheckAlwaysReplaceMeshFile", "Allow overwrite",
            "Copy new mesh file even if old one exists"};
  return {"CheckSearchCopyTextures", "Copy Textures", "CheckOverwriteTextures", "Allow Overwrite",
          "When searching for textures, copy any found to output path"};
}

// The button is created without a parent; adding it to the layout hands it to the widget that owns
// the layout. That needs a layout already attached to a widget, or the button stays unowned until
// it is.
QRadioButton* AddButton(QLayout* layout, const QString& name, const QString& caption, const QString& tooltip = {}) {
  auto* b = new OptionButton(caption);
  b->setObjectName(name);
  if (!tooltip.isEmpty()) b->setToolTip(tooltip);
  layout->addWidget(b);
  return b;
}

// The row is returned without an owner, and the caller's addLayout takes it over. accept and
// reject end exec() with the code that ShowIt tests.
QHBoxLayout* OkCancel(QDialog* dialog) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton("OK", dialog);
  ok->setObjectName("CommandOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName("CommandCancel");
  row->addWidget(ok);
  row->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return row;
}

}  // namespace

AssetOptionsDialog::AssetOptionsDialog(const QString& kind, const AssetPlacementOptions& record,
                                       FolderChooser chooseFolder, QWidget* parent)
    : QDialog(parent), record_(record) {
  // Object names are composed from the kind, so "Mesh" gives "FormMeshFolderOptions" and
  // "OptionMeshDestFolder". Changing the spelling of a kind renames the controls too.
  setObjectName("Form" + kind + "FolderOptions");
  setWindowTitle(kind + " Folder Options");
  KindNames names = NamesOf(kind);
  auto* layout = new QVBoxLayout(this);
  copy_ = new QCheckBox(names.CopyCaption, this);
  copy_->setObjectName(names.Copy);
  copy_->setToolTip(names.Tooltip);
  overwrite_ = new QCheckBox(names.OverwriteCaption, this);
  overwrite_->setObjectName(names.Overwrite);
  overwrite_->setToolTip(names.Tooltip);
  layout->addWidget(copy_);
  layout->addWidget(overwrite_);

  auto* ued3 = new QGroupBox("UnrealEd 3", this);
  auto* ued3Layout = new QVBoxLayout(ued3);
  // A braced list is evaluated left to right, so the buttons enter the layout in the same order as
  // the vector. Position plus one is the stored UEd3Behavior, which means that reordering these
  // entries changes the meaning of saved records.
  ued3_ = {AddButton(ued3Layout, "Option" + kind + "UEd3Folder", "Use folder if indicated in name",
                     "If the asset name contains a folder, look in that folder"),
           AddButton(ued3Layout, "Option" + kind + "UEd3Name", "Remove folder if indicated in name",
                     "If asset name contains a folder, remove it from the name"),
           AddButton(ued3Layout, "Option" + kind + "UEd3None", "Leave name as-is")};
  layout->addWidget(ued3);

  auto* dest = new QGroupBox("Destination", this);
  auto* destLayout = new QVBoxLayout(dest);
  dest_ = {AddButton(destLayout, "Option" + kind + "DestTarget", "Place all assets in same folder as target"),
           AddButton(destLayout, "Option" + kind + "DestFolder", "Place assets in indicated folders under target (UEd 3)"),
           AddButton(destLayout, "Option" + kind + "DestRelative", "Leave assets where found, create relative link"),
           AddButton(destLayout, "Option" + kind + "DestAbsolute", "Leave assets where found, create absolute link")};
  auto* prependRow = new QHBoxLayout;
  destLayout->addLayout(prependRow);
  // Appended last because it sits in a row of its own beside the text field. It becomes dest_[4],
  // which stands for DestPathBehavior 5.
  dest_.push_back(AddButton(prependRow, "Option" + kind + "DestPrepend", "Prepend:",
                            "Prepend this in front of " + kind.toLower() + " name (can be url)"));
  prepend_ = new QLineEdit(dest);
  prepend_->setObjectName("Text" + kind + "DestBaseFolder");
  prepend_->setToolTip("Blank for target, can be relative or absolute");
  prependRow->addWidget(prepend_, 1);
  auto* browse = new QPushButton("...", dest);
  browse->setObjectName("CommandBrowse" + kind + "DestPath");
  browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance("....") + 16);
  prependRow->addWidget(browse);
  layout->addWidget(dest);
  layout->addLayout(OkCancel(this));
  MakeExclusive(ued3_);
  MakeExclusive(dest_);

  copy_->setChecked(record.DestDoCopy == 1);
  overwrite_->setChecked(record.DestOverwrite != 0);
  // The range check guards the index and lets a record hold no valid choice: with UEd3Behavior 0
  // no button is checked, while 2 checks ued3_[1].
  if (record.UEd3Behavior >= 1 && record.UEd3Behavior <= 3) ued3_[record.UEd3Behavior - 1]->setChecked(true);
  if (record.DestPathBehavior >= 1 && record.DestPathBehavior <= 5)
    dest_[record.DestPathBehavior - 1]->setChecked(true);
  prepend_->setText(QString::fromStdString(record.DestPrependPath));
  // The answer is stored without a check for cancelling, so the chooser has to return the start
  // text in that case, as ShowDirList does. An empty answer would blank the field.
  connect(browse, &QPushButton::clicked, this, [this, chooseFolder] {
    prepend_->setText(chooseFolder("Choose folder to prepend", prepend_->text()));
  });
}

// Starts from the record given to the constructor, so a group with no checked button keeps its old
// number. With dest_[3] checked, DestPathBehavior becomes 4; with none checked and 0 given, it
// stays 0. The two check boxes are reduced to 0 or 1.
AssetPlacementOptions AssetOptionsDialog::Record() const {
  AssetPlacementOptions r = record_;
  r.DestDoCopy = copy_->isChecked() ? 1 : 0;
  r.DestOverwrite = overwrite_->isChecked() ? 1 : 0;
  for (size_t i = 0; i < ued3_.size(); ++i)
    if (ued3_[i]->isChecked()) r.UEd3Behavior = static_cast<int32_t>(i + 1);
  for (size_t i = 0; i < dest_.size(); ++i)
    if (dest_[i]->isChecked()) r.DestPathBehavior = static_cast<int32_t>(i + 1);
  r.DestPrependPath = prepend_->text().toStdString();
  return r;
}

// exec() blocks until the dialog closes, and the dialog works on its own copy, so record is
// untouched while the user edits.
void ShowIt(const QString& kind, AssetPlacementOptions& record, FolderChooser chooseFolder, QWidget* parent) {
  AssetOptionsDialog dialog(kind, record, std::move(chooseFolder), parent);
  if (dialog.exec() == QDialog::Accepted) record = dialog.Record();
}

SkyZoneDialog::SkyZoneDialog(FileChooser chooseContainer, QWidget* parent) : QDialog(parent) {
  setObjectName("FormSkyZoneOpts");
  setWindowTitle("SkyZone Options");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  auto* inlined = AddButton(row, "OptionMapAndSkyInlined", "Map and SkyZone Inlined by:");
  auto* container = new QLineEdit("Map&Sky", this);
  container->setObjectName("TextMapAndSkyContainer");
  row->addWidget(container, 1);
  auto* browse = new QPushButton("...", this);
  browse->setObjectName("CommandBrowseMapAndSky");
  browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance("....") + 16);
  row->addWidget(browse);
  auto* mapInlines = AddButton(layout, "OptionMapInlinesSky", "Map Inlines SkyZone");
  auto* skyInlines = AddButton(layout, "OptionSkyInlinesMap", "SkyZone Inlines Map");
  auto* toOrigin = new QCheckBox("Move SkyZone to Origin", this);
  toOrigin->setObjectName("CheckMoveSkyZoneToOrigin");
  layout->addWidget(toOrigin);
  layout->addLayout(OkCancel(this));
  MakeExclusive({inlined, mapInlines, skyInlines});
  // No choice is preselected, so the container field starts disabled and follows the state of its
  // radio button from then on.
  container->setEnabled(false);
  connect(inlined, &QAbstractButton::toggled, container, [container, inlined] { container->setEnabled(inlined->isChecked()); });
  connect(browse, &QPushButton::clicked, this, [container, chooseContainer] {
    QString chosen = chooseContainer(container->text());
    // Unlike the folder chooser, this one reports cancelling with an empty string, which must not
    // wipe the name in the field.
    if (!chosen.isEmpty()) container->setText(chosen);
  });
}

}  // namespace marovin::ui
