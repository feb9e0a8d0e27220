// The "Query Properties" dialog: the package and template a query is for, its name, description
// and selection, and its columns (added, edited, removed and reordered in place on the copy).
#pragma once

#include <QPointer>
#include <functional>

#include "QVEditDialog.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QLabel;
class TAOptions_AQueries_AQuery;
class TQVQueryDesigner;
class TAWorkspace_AProjects_AProject;

class TQVEditQueryForm : public TQVEditDialog {
  Q_OBJECT
 public:
  explicit TQVEditQueryForm(TQVObjectEditor& Editor);

  void ObjectToForm() override;
  void FormToObject() override;

  QComboBox* PackageBox() const { return fPackage; }
  QComboBox* TemplateBox() const { return fTemplate; }
  QLineEdit* NameEdit() const { return fName; }
  QPlainTextEdit* DescriptionEdit() const { return fDescription; }
  QLineEdit* WhereEdit() const { return fWhere; }
  QTableWidget* ColumnList() const { return fColumns; }
  QAction* action(const char* Name) const;

  void addColumn();
  void editColumn();
  void removeColumn();
  void moveUp();
  void moveDown();
  /// Runs the query as it stands over the trees of the current project and shows the number of
  /// hits and the first hits; the project itself keeps its hits and errors.
  void tryQuery();
  /// Opens the Query Designer on the query; Save there writes back into it, and the dialog
  /// shows it when the designer closes.
  void design();
  /// The designer window "Design..." opened, while it is open.
  TQVQueryDesigner* Designer() const;

  QLabel* TryResult() const { return fTryResult; }
  QTableWidget* TryHits() const { return fTryHits; }
  /// The project a tried query runs over (the workbench's selected project; tests replace it).
  static std::function<TAWorkspace_AProjects_AProject*()> CurrentProject;

 private:
  TAOptions_AQueries_AQuery* query() const;
  void fillColumns(int SelectRow);
  void updateActions();

  QComboBox* fPackage;
  QComboBox* fTemplate;
  QLineEdit* fName;
  QPlainTextEdit* fDescription;
  QLineEdit* fWhere;
  QTableWidget* fColumns;
  QMenu* fMenu;
  QLabel* fTryResult;
  QTableWidget* fTryHits;
  QAction* acAdd;
  QAction* acEdit;
  QAction* acRemove;
  QAction* acMoveUp;
  QAction* acMoveDown;
  QPointer<TQVQueryDesigner> fDesigner;
};
