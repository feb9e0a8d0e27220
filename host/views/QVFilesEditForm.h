// The files view of a project: the project's source files as a table, with adding (file dialog,
// folder scan, drops from the desktop), removing, selecting by several criteria, refreshing the
// recorded size and time, sorting and viewing. It edits the live bag of files; the bag keeps the
// order in which files were added whatever order the table shows.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "QVObjectEditor.h"
#include "QVObjectSchema.h"

class QAction;
class QLabel;
class QMenu;
class QStandardItemModel;
class QTableView;

/// Sort orders of the files table.
enum TQVSortOrder {
  soInvert = 0,
  soByName = 1,
  soByFolder = 2,
  soBySize = 3,
  soByType = 4,
  soByDate = 5
};

/// The caption bar at the top of a project view (button-shadow background, light text).
QLabel* QVMakeCaptionBar(QWidget* Parent, const QString& Text);

class TQVFilesEditForm : public QWidget, public TQVObjectEditorForm {
  Q_OBJECT
 public:
  using TAFiles = TAWorkspace_AProjects_AProject_AFiles;

  /// The dialogs the view asks through; tests replace them.
  struct TPrompts {
    /// The files to add (empty: cancelled). Filter: "label|patterns".
    std::function<QStringList(const QString& Filter)> ChooseFiles;
    /// The folder to scan (empty: cancelled); Filter is shown to the user.
    std::function<QString(const QString& Filter)> ChooseFolder;
  };

  explicit TQVFilesEditForm(TQVObjectEditor& Editor);
  ~TQVFilesEditForm() override;

  void ObjectToForm() override;
  void FormToObject() override {}

  void SetPrompts(TPrompts Prompts) { fPrompts = std::move(Prompts); }

  /// Adds the regular files among Paths in their order; anything else is logged and passed over.
  void AddPaths(const QStringList& Paths);
  void ScanFolders();
  void AddFiles();
  void RemoveSelected();
  void ViewFocused();
  void SelectDuplicates();
  void SelectOutdated();
  void RefreshProperties();
  /// Sorts the rows (the bag keeps its order). Raises "Invalid sorting order (n).".
  void SortRows(int Order);
  /// A click on a column header. Raises "Invalid column index (n).".
  void SortByColumn(int Column);

  QTableView* Table() const { return fTable; }
  QStandardItemModel* Model() const { return fModel; }
  QLabel* Caption() const { return fCaption; }
  QMenu* Popup() const { return fPopup; }
  QAction* Action(const char* Name) const;
  /// The path of each row, top to bottom.
  std::vector<std::string> RowPaths() const;
  /// The numbers of the selected rows, ascending.
  std::vector<int> SelectedRows() const;
  /// The filter of the project's package (QVM_EXE_EXEFILTER).
  std::string CurrentFilter();

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  TAFiles* Bag() const;
  TAWorkspace_AProjects_AProject_AFiles_AFile* FindRow(int Row);
  void SetRowTexts(int Row, const TAWorkspace_AProjects_AProject_AFiles_AFile& AFile);
  void AppendRow(const TAWorkspace_AProjects_AProject_AFiles_AFile& AFile, int64_t Key);
  void FillRows();
  void UpdateCaption();
  void UpdateActions();
  void ScheduleRefresh();
  void SelectRow(int Row, bool Selected);
  void LogEvent(const std::string& Text);
  /// Runs a command of the view; its error goes to the one place that shows errors.
  void Guard(const std::function<void()>& Command);

  QLabel* fCaption;
  QTableView* fTable;
  QStandardItemModel* fModel;
  QMenu* fPopup;
  TPrompts fPrompts;
  bool fRefreshPending = false;
  bool fFilled = false;
  bool fDropping = false;
};
