// The query designer window: a source file (editable, re-parsed as the user types), its tree, and
// a query whose hits are marked in both while the user writes it; the query can be saved into the
// options and tried on every file of the project. Parsing and evaluating run on the designer's
// worker thread, never on the window's; only the outcome of the newest request is shown.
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
class QProgressBar;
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

  /// Opens FileName with IPackage, or with the options' package for its name when null, parsed
  /// with the processing options of the project (when there is one). A file that cannot be read,
  /// or has no package, raises EQVError and leaves the window as it was. The tree comes from
  /// the worker.
  void OpenFile(const std::string& FileName, TQVIntf<IQVMorvaneLanguagePackage> IPackage = {});
  /// Takes Where and the columns of AQuery; Save then writes them back into it.
  void EditQuery(TAOptions_AQueries_AQuery* AQuery);
  /// The Where as typed and the columns.
  void SetQuery(const std::string& Where, const TQVDesignerColumns& Columns);

  /// The pending work now instead of after the pause in typing, waiting for its outcome (tests,
  /// benchmark).
  void ReparseNow();
  void EvaluateNow();
  /// Waits until the worker has answered the newest request and shows its outcome.
  void WaitForWorker();
  /// True while the worker has a request of this window to answer.
  bool Busy() const;
  /// The worker (tests make its evaluations slow through it); null before a file is open.
  TQVDesignerWorker* Worker() const { return fWorker.get(); }
  /// How many outcomes of the worker were shown, and the Where of the last one.
  int OutcomesShown() const { return fOutcomesShown; }
  const std::string& ShownWhere() const { return fShownWhere; }
  /// Copies the query of the selected tree node into the clipboard and answers it.
  std::string CopyXPath();
  /// Adds the query as a new query of the options named Name; answers it (null without options).
  TAOptions_AQueries_AQuery* SaveAsNew(const std::string& Name);
  /// Writes the query back into the query that opened the designer; false when none did.
  bool SaveBack();
  /// Starts the query on every file of the project, on a thread of its own, through the tree
  /// cache; the hit count per file shows when it ends. False when there is no project or a run
  /// is under way.
  bool StartRunOnProject();
  /// Stops a run under way; the files done keep their counts.
  void CancelRunOnProject();
  bool ProjectRunBusy() const;
  /// Starts the run and waits for it; answers the hit count per file (-1: the file failed).
  std::vector<std::pair<std::string, int>> RunOnProject();
  /// What the last run over the project did (files compiled, tree files reused, ...).
  const TQVRunStatistics& ProjectRunStatistics() const { return fRunStatistics; }

  TSyntaxListBox* Source() const { return fSource; }
  QTreeView* Tree() const { return fTree; }
  QLineEdit* Where() const { return fWhere; }
  QTableWidget* Columns() const { return fColumns; }
  QTableWidget* HitList() const { return fHits; }
  QTableWidget* ScopeList() const { return fScope; }
  QLabel* Message() const { return fMessage; }
  QLabel* BusyLabel() const { return fBusyLabel; }
  /// What the last run over the project found, under its list.
  QLabel* RunSummary() const { return fRunSummary; }
  QCompleter* Completer() const { return fCompleter; }
  const TQVDesignerTree& DesignerTree() const { return *fDesignerTree; }
  const TQVProcessingOptions& ProcessingOptions() const { return fProcessing; }
  /// The nodes marked as hits, and whether they are of an earlier query (greyed).
  const std::vector<int>& Marked() const { return fMarked; }
  bool MarksStale() const { return fStale; }
  /// The lines (1-based) the source marks as hits.
  std::vector<int> MarkedLines() const;

 private:
  void sourceEdited();
  void queryEdited();
  /// Asks the worker for the query's hits, after parsing the edited text when WithSource.
  /// ShowFirst: the outcome scrolls the source and the tree to the first hit.
  void post(bool WithSource, bool ShowFirst);
  /// Shows an outcome of the worker made with worker Serial; older ones are dropped.
  void showOutcome(uint64_t Serial, const std::shared_ptr<const TQVDesignerOutcome>& Outcome);
  void showResult(const TQVDesignerResult& Result, bool ShowFirst);
  void projectRunEnded();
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
  TQVProcessingOptions fProcessing;  ///< the project's, for every parse
  std::shared_ptr<TQVDesignerTree> fDesignerTree;
  std::unique_ptr<QTemporaryDir> fTemp;
  std::string fFileName;  ///< the file opened
  std::string fParsed;    ///< the file the package reads: the edited text
  bool fBom = false;      ///< the file starts with the UTF-8 byte-order mark
  std::unique_ptr<TQVDesignerWorker> fWorker;
  uint64_t fWorkerSerial = 0;  ///< counts the workers made (one per file opened)
  uint64_t fPosted = 0;        ///< the generation of the newest request
  bool fPostedShowFirst = false;
  bool fSourcePosted = false;  ///< an edited text is with the worker and its tree not shown yet
  uint64_t fSourceShown = 0;   ///< the source version whose colours and errors show
  int fOutcomesShown = 0;
  std::string fShownWhere;
  std::unique_ptr<TQVDesignerProjectRun> fRun;
  TQVRunStatistics fRunStatistics;
  QPushButton* fRunButton = nullptr;
  QProgressBar* fRunProgress = nullptr;
  QTimer* fRunTimer = nullptr;
  QLabel* fBusyLabel = nullptr;
  QLabel* fRunSummary = nullptr;
  QTimer* fBusyTimer = nullptr;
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
