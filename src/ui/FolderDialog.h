#pragma once
// The modal folder chooser: a folder tree of the file system with OK and Cancel.
#include <QDialog>
#include <QString>

class QFileSystemModel;
class QTreeView;

namespace marovin::ui {

class FolderDialog : public QDialog {
  Q_OBJECT
 public:
  FolderDialog(const QString& caption, const QString& startFolder, QWidget* parent = nullptr);

  // The start folder until OK is pressed, then the folder open in the tree.
  const QString& Result() const { return result_; }
  // The folder the tree has open.
  QString CurrentFolder() const;
  void OpenFolder(const QString& folder);

 private:
  void Accept();

  QFileSystemModel* model_;
  QTreeView* tree_;
  QString result_;
};

// A start folder ending with "*" opens without that character; one that does not exist leaves the
// tree at the current folder; Cancel returns the start folder unchanged.
QString StartFolderOf(const QString& startFolder);
QString ShowDirList(const QString& caption, const QString& startFolder, QWidget* parent = nullptr);

}  // namespace marovin::ui
