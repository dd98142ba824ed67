/*
 * Lets the user pick a directory from a tree of the file system and hands back a path. The
 * constructor fills the tree and opens a starting position, Accept stores the selection in
 * result_, and ShowDirList wraps construction, exec() and reading the result in one blocking call.
 */
#include "ui/FolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace marovin::ui {

QString StartFolderOf(const QString& startFolder) {
  QString s = startFolder;
  if (s.endsWith('*')) s.chop(1);
  return s;
}

FolderDialog::FolderDialog(const QString& caption, const QString& startFolder, QWidget* parent)
    : QDialog(parent), result_(startFolder) {
  setObjectName("FormDirList");
  setWindowTitle(caption);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  tree_ = new QTreeView(this);
  tree_->setObjectName("DirList");
  tree_->setModel(model_);
  // Column 0 holds the name; the size, type and date columns are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->header()->hide();
  tree_->setRootIndex(model_->index(QDir::rootPath()));
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("CommandOK");
  auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("CommandCancel");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &FolderDialog::Accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addWidget(buttons);
  resize(360, 420);
  // Opened first as a fallback: OpenFolder ignores an empty or nonexistent path, so a bad start
  // folder leaves this selection standing.
  OpenFolder(QDir::currentPath());
  OpenFolder(StartFolderOf(startFolder));
}

void FolderDialog::OpenFolder(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  QModelIndex index = model_->index(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->expand(index);
  tree_->scrollTo(index);
}

QString FolderDialog::CurrentFolder() const {
  QModelIndex index = tree_->currentIndex();
  return index.isValid() ? model_->filePath(index) : QDir::currentPath();
}

// The result has to be stored before accept() closes the dialog. Cancel bypasses this method,
// leaving result_ as the constructor set it.
void FolderDialog::Accept() {
  result_ = CurrentFolder();
  accept();
}

QString ShowDirList(const QString& caption, const QString& startFolder, QWidget* parent) {
  FolderDialog dialog(caption, startFolder, parent);
  // The return code can be ignored because result_ already holds the right answer for both
  // buttons, including any trailing star after Cancel.
  dialog.exec();
  return dialog.Result();
}

}  // namespace marovin::ui
