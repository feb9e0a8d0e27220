// The query designer window: a source file (editable, re-parsed as the user types), its tree, and
// a query whose hits are marked in both while the user writes it; the query can be saved into the
// options and tried on every file of the project.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVQueryDesignerCore.h"

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTemporaryDir;
class QTimer;
class QTreeView;
class TAOptions;
class TAOptions_AQueries_AQuery;
class TAWorkspace_AProjects_AProject;
class TQVDesignerTreeModel;
class TSyntaxListBox;

class TQVQueryDesigner : public QWidget {
  Q_OBJECT
 public:
  /// Options: where the packages are found and queries are saved (may be null: no saving).
  /// Project: the project whose files "Run on Project" queries (answers null when there is none).
  TQVQueryDesigner(TAOptions* Options,
                   std::function<TAWorkspace_AProjects_AProject*()> Project = nullptr,
                   QWidget* Parent = nullptr);
  ~TQVQueryDesigner() override;

  /// Opens FileName with IPackage, or with the options' package for its name when null. A file
  /// that cannot be read, or has no package, raises EQVError and leaves the window as it was.
  void OpenFile(const std::string& FileName, TQVIntf<IQVMorvaneLanguagePackage> IPackage = {});
  /// Takes Where and the columns of AQuery; Save then writes them back into it.
  void EditQuery(TAOptions_AQueries_AQuery* AQuery);
  /// The Where as typed and the columns.
  void SetQuery(const std::string& Where, const TQVDesignerColumns& Columns);

  /// The pending work now instead of after the pause in typing (tests, benchmark).
  void ReparseNow();
  void EvaluateNow();
  /// Copies the query of the selected tree node into the clipboard and answers it.
  std::string CopyXPath();
  /// Adds the query as a new query of the options named Name; answers it (null without options).
  TAOptions_AQueries_AQuery* SaveAsNew(const std::string& Name);
  /// Writes the query back into the query that opened the designer; false when none did.
  bool SaveBack();
  /// Queries every file of the project; answers the hit count per file (-1: the file failed).
  std::vector<std::pair<std::string, int>> RunOnProject();

  TSyntaxListBox* Source() const { return fSource; }
  QTreeView* Tree() const { return fTree; }
  QLineEdit* Where() const { return fWhere; }
  QTableWidget* Columns() const { return fColumns; }
  QTableWidget* HitList() const { return fHits; }
  QTableWidget* ScopeList() const { return fScope; }
  QLabel* Message() const { return fMessage; }
  QCompleter* Completer() const { return fCompleter; }
  const TQVDesignerTree& DesignerTree() const { return *fDesignerTree; }
  /// The nodes marked as hits, and whether they are of an earlier query (greyed).
  const std::vector<int>& Marked() const { return fMarked; }
  bool MarksStale() const { return fStale; }
  /// The lines (1-based) the source marks as hits.
  std::vector<int> MarkedLines() const;

 private:
  void sourceEdited();
  void queryEdited();
  void reparse(bool FromEditor);
  /// ShowFirst: scroll the source and the tree to the first hit.
  void evaluate(bool ShowFirst);
  void showMarks();
  void selectNodeText(int Node);
  void caretMoved();
  /// Scrolls the tree to a node, its name in sight.
  void showInTree(int Node);
  void updateCompletion();
  void insertCompletion(const QString& Name);
  TQVDesignerColumns columns() const;

  TAOptions* fOptions;
  std::function<TAWorkspace_AProjects_AProject*()> fProject;
  TAOptions_AQueries_AQuery* fQuery = nullptr;
  TQVIntf<IQVMorvaneLanguagePackage> fIPackage;
  std::unique_ptr<TQVDesignerTree> fDesignerTree;
  std::unique_ptr<QTemporaryDir> fTemp;
  std::string fFileName;  ///< the file opened
  std::string fParsed;    ///< the file the package reads: the edited text
  bool fUtf8 = false;
  TSyntaxListBox* fSource = nullptr;
  QTreeView* fTree = nullptr;
  TQVDesignerTreeModel* fModel = nullptr;
  QLineEdit* fWhere = nullptr;
  QCompleter* fCompleter = nullptr;
  QTableWidget* fColumns = nullptr;
  QTableWidget* fHits = nullptr;
  QTableWidget* fScope = nullptr;
  QLabel* fMessage = nullptr;
  QLabel* fFileLabel = nullptr;
  QPushButton* fSaveBack = nullptr;
  QTimer* fParseTimer = nullptr;
  QTimer* fQueryTimer = nullptr;
  std::vector<int> fMarked;
  bool fStale = false;
  bool fSyncing = false;  ///< a selection is being mirrored between source and tree
};
