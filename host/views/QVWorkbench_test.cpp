// The workbench through its real main window on the offscreen platform: private options and temp
// folders, scripted prompts, and the modal boxes handled by a check that finds the active one.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <functional>

#include "QVGuiApp.h"
#include "QVGuiHub.h"
#include "QVObjectEditor.h"
#include "QVObjects.h"
#include "QVQueryDesigner.h"
#include "QVSetup.h"
#include "QVShellFakes.h"
#include "QVStandardForms.h"
#include "QVUtility.h"
#include "QVViewsTest.h"
#include "QVWaitWindow.h"
#include "QVWorkspaceBuild.h"
#include "QVWorkspaceEditForm.h"
#include "QVWorkspaceForm.h"

namespace {

using TScriptedPrompts = qvtest::TFakePrompts;

// Raised when a poll is scheduled and lowered when its timer fires. A retry goes 1, 0, 1 inside
// one timer call, so fGuard's timeout can't slip in between and see zero.
int gPendingModal = 0;  // handlers waiting for a modal window

/// Runs Act on the next modal window once it is up (message boxes, dialogs).
void whenModal(std::function<void(QWidget*)> Act, int Tries = 200) {
  // Call whenModal before the step that opens the dialog. A modal exec() blocks its caller but
  // still runs timers, so Act is called from inside the dialog's own event loop.
  ++gPendingModal;
  // One check every 10 ms: the default of 200 tries looks for about two seconds, and 20 tries for
  // about 200 ms.
  QTimer::singleShot(10, [Act = std::move(Act), Tries]() mutable {
    --gPendingModal;
    if (QWidget* modal = QApplication::activeModalWidget()) {
      Act(modal);
    } else if (Tries > 0) {
      // When the tries run out, Act is dropped without a failure, so a test must check for itself
      // that the handler ran, as the box counter does.
      whenModal(std::move(Act), Tries - 1);
    }
  });
}

// QVERIFY returns from this helper only: a picture that can't be saved marks the test as failed,
// but the calling test goes on.
void shot(QWidget* Widget, const QString& Name) {
  QDir().mkpath(QV_SHOTS_DIR);
  QVERIFY(Widget->grab().save(QString(QV_SHOTS_DIR) + "/" + Name));
}

}  // namespace

// Each test gets its own temp folder from init(), writes what it needs there, calls start() to
// build toolkit, hub and window, and scripts answers in fPrompts before the step that asks for
// them. cleanup() tears everything down again, also after a failed check. Options must be written
// before start(), because the hub is initialized on that folder.
class TQVWorkbenchTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> fDir;
  // Declared before fHub, which is built on it: members are destroyed in reverse order, so the hub
  // goes first, as it does in finish().
  std::unique_ptr<TQVQtToolkit> fToolkit;
  std::unique_ptr<TQVGuiHub> fHub;
  // The toolkit is given the address of this member, so init() resets it by assignment and the
  // address stays the same.
  TScriptedPrompts fPrompts;
  QTimer fGuard;  // closes a box nobody expected, so a failing test cannot hang
  QStringList fUnexpected;

  QString path(const QString& Name) const { return fDir->filePath(Name); }
  std::string spath(const QString& Name) const { return path(Name).toStdString(); }
  // Usable only between start() and finish(), since the toolkit behind it exists only then.
  TQVWorkspaceForm* form() const { return fToolkit->MainWindow(); }
  // An unknown name ends the whole test program through qFatal, so callers need no null check.
  QAction* act(const char* Name) const {
    QAction* a = form()->action(Name);
    if (!a) qFatal("no action %s", Name);
    return a;
  }
  /// Triggers an action the way a click does: only when it is enabled.
  void trigger(const char* Name) {
    // The window's own refresh runs every 250 ms, so without this call the enabled state could
    // still be that of the previous step.
    form()->updateActions();
    // A disabled action fails the test here and is not triggered, but only this helper returns;
    // the test body continues.
    QVERIFY2(act(Name)->isEnabled(), Name);
    act(Name)->trigger();
  }
  QAbstractItemModel* treeModel() const { return form()->tree()->model(); }
  // With Child left at -1 the text is that of the top-level row. node(0, 1) is the second child of
  // the first project, its "Hits" line; child 0 is "Files" and child 2 "Errors".
  QString node(int Row, int Child = -1) const {
    QModelIndex top = treeModel()->index(Row, 0);
    return (Child < 0 ? top : treeModel()->index(Child, 0, top)).data().toString();
  }
  int eventRows() const { return form()->eventList()->model()->rowCount(); }

  /// Options with the packages beside the program and their starter queries, trees in a
  /// private folder.
  void writeOptions(const std::function<void(TAOptions&)>& Change = nullptr) {
    TAOptions options(nullptr);
    QVSetupOptions(options, QVGetProgramFolder());
    QDir().mkpath(path("trees"));
    options.GetAGeneral()->SetTempFolder(spath("trees"));
    // Change runs after the defaults are set and before the file is written, so a test can
    // override any of them.
    if (Change) Change(options);
    TQVObjectStreamer().SaveObjectToFile(spath("morvane.bin"), "Options", options);
  }
  void start() {
    fToolkit = std::make_unique<TQVQtToolkit>();
    fToolkit->SetPrompts(&fPrompts);
    fHub = std::make_unique<TQVGuiHub>(*fToolkit);
    // The prompts and the options folder are set before Initialize(), so that start-up already
    // works with the private folder and the scripted answers.
    fHub->SetOptionsFolder(fDir->path().toStdString() + "/");
    fHub->Initialize();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
  }
  void finish() {
    // Makes a second call harmless: a test may shut down by itself and cleanup() will call this
    // again.
    if (!fHub) return;
    fHub->Finalize();
    fHub.reset();
    fToolkit.reset();
  }
  /// A workspace over examples/inventory: "Code" (the five Pascal files) with the routines query.
  QString writeInventoryWorkspace() {
    TQVObjectStreamer streamer;
    // The package and the query are taken from the options file, so writeOptions() must have run
    // first in the same test.
    auto options = streamer.LoadObjectFromFile<TAOptions>(spath("morvane.bin"), "Options", nullptr);
    TAOptions_APackages_APackage* pascal = nullptr;
    auto* packages = options->GetAPackages();
    // These collections are walked with a cursor: GetAPackage() returns the item at the current
    // position, which Next() moves on until Eol().
    for (packages->First(); !packages->Eol(); packages->Next())
      if (packages->GetAPackage()->GetBaseLanguage() == "Borland Delphi 5 Object Pascal")
        pascal = packages->GetAPackage();
    TAOptions_AQueries_AQuery* routines = nullptr;
    auto* queries = options->GetAQueries();
    for (queries->First(); !queries->Eol(); queries->Next())
      if (queries->GetAQuery()->GetName() == "Pascal routines") routines = queries->GetAQuery();
    // qFatal ends the program: without the package and its query the tests built on this workspace
    // can't run at all.
    if (!pascal || !routines) qFatal("the Object Pascal package is not beside the test");
    TAWorkspace workspace(nullptr);
    workspace.GetAWorkspace()->SetName("Inventory");
    workspace.GetAWorkspace()->SetWorkspaceGuid(QVCreateGuid());
    auto* project = QVAddProject(&workspace, "Code", pascal, routines);
    const std::string folder = std::string(QV_SOURCE_DIR) + "/examples/inventory/";
    // The order counts. MainForm.pas is the third file and the two "Stock" files come last, so a
    // run stopped at the second or third file must leave no tree with "Stock" in its name.
    QVAddFiles(project,
               {folder + "AboutForm.pas", folder + "Inventory.dpr", folder + "MainForm.pas",
                folder + "StockItems.pas", folder + "StockReports.pas"});
    TQVObjectStreamer().SaveObjectToFile(spath("inventory.mws"), "Workspace", workspace);
    return path("inventory.mws");
  }
  int treeFiles() const { return QDir(path("trees")).entryList({"*.cmv"}, QDir::Files).size(); }

 private slots:
  void initTestCase() {
    connect(&fGuard, &QTimer::timeout, this, [this] {
      // While a whenModal handler is waiting, the box is expected and left to it.
      if (gPendingModal > 0) return;
      // Only message boxes are closed; any other modal dialog stays open. The text is kept so that
      // cleanup() can fail the test with it.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        fUnexpected << box->text();
        box->reject();
      }
    });
    fGuard.start(500);
  }
  void init() {
    fDir = std::make_unique<QTemporaryDir>();
    fPrompts = TScriptedPrompts();
    fUnexpected.clear();
    QVRegisterStandardForms();
  }
  void cleanup() {
    // Shut down before the folder is deleted, and before the check below, which returns on failure
    // and would otherwise skip the teardown.
    finish();
    fDir.reset();
    QVERIFY2(fUnexpected.isEmpty(), qPrintable(fUnexpected.join("; ")));
  }

  void startsWithoutOptionsOnANewWorkspaceWithEveryAction() {
    start();
    QCOMPARE(form()->windowTitle(), QString("codeMorvane - [New Workspace]"));
    QCOMPARE(form()->treeCaption()->text(), QString("Untitled (0 items)"));
    QCOMPARE(eventRows(), 1);  // morvane.bin is missing
    QCOMPARE(form()->listCaption()->text(), QString("Application Event Log (1 items)"));
    QCOMPARE(form()->eventList()->model()->index(0, 0).data().toString(), QString("Error"));
    // Column 3 is Source and column 0 is Category, in the order of the log's header: Category,
    // Date, Time, Source, Event.
    QCOMPARE(form()->eventList()->model()->index(0, 3).data().toString(), QString("Application"));
    for (const char* name :
         {"acProjectNew",      "acProjectOpen",     "acProjectSave",     "acProjectSaveAs",
          "acProjectClose",    "acProjectRun",      "acProjectCancel",   "acWorkspaceProperties",
          "acProjectAdd",      "acProjectRemove",   "acOptionsView",     "acAboutView",
          "acApplicationExit", "acToolbar",         "acStatusBar",       "acToggleList",
          "acToggleTree",      "acListElementOpen", "acTreeElementOpen", "acEditCut",
          "acEditCopy",        "acEditPaste",       "acEditDelete",      "acEditSelectAll",
          "acEditUndo"})
      QVERIFY2(form()->action(name), name);
    // Brings the enabled states up to date at once. With no project in the workspace, one can be
    // added but nothing can be removed or run.
    form()->updateActions();
    QVERIFY(act("acProjectAdd")->isEnabled());
    QVERIFY(!act("acProjectRemove")->isEnabled());
    QVERIFY(!act("acProjectRun")->isEnabled());
    QCOMPARE(act("acProjectRun")->shortcut(), QKeySequence(Qt::Key_F5));
    shot(form(), "main-window-new-workspace.png");
  }

  void aFirstHistoryEntryWhoseFileIsGoneStartsANewWorkspace() {
    writeOptions([&](TAOptions& o) {
      auto* links = o.GetAGeneral()->GetAWorkspaceLinks();
      // The list is empty in fresh options, so this link becomes its first entry. Its file is
      // never created.
      links->InsertEmptyBefore();
      links->GetAWorkspaceLink()->SetUrl(spath("gone.mws"));
    });
    start();
    QCOMPARE(form()->windowTitle(), QString("codeMorvane - [New Workspace]"));
    QCOMPARE(eventRows(), 1);
    // The failure shows up as a log row whose Event column, 4, names the file. A message box would
    // be closed by fGuard and fail the test in cleanup().
    QVERIFY(form()->eventList()->model()->index(0, 4).data().toString().contains("gone.mws"));
  }

  void addTwoProjectsSaveAndReopen() {
    writeOptions();
    start();
    trigger("acProjectAdd");
    trigger("acProjectAdd");
    QCOMPARE(treeModel()->rowCount(), 2);
    QCOMPARE(node(0, 0), QString("Files (0)"));
    QCOMPARE(node(1, 2), QString("Errors (0)"));
    QVERIFY(form()->treeCaption()->text().endsWith(" (2 projects)"));
    // The name is given without an extension; the title checked below shows that ".mws" was added.
    fPrompts.SaveNames.push_back(spath("two"));
    trigger("acProjectSave");
    QCOMPARE(form()->windowTitle(), "codeMorvane - [" + path("two.mws") + "]");
    trigger("acProjectNew");  // saved: nothing to ask
    QVERIFY(fPrompts.Questions.empty());
    // The workspace made by acProjectNew counts as unsaved, so opening another asks first. No
    // discards it.
    fPrompts.Answers.push_back(TQVAnswer::No);
    fPrompts.OpenNames.push_back(spath("two.mws"));
    trigger("acProjectOpen");
    QCOMPARE(treeModel()->rowCount(), 2);
    // Opening a workspace selects its first project, and the view pane then shows a page with an
    // object name, not the unnamed blank one.
    QCOMPARE(form()->tree()->currentIndex(), treeModel()->index(0, 0));
    QVERIFY(form()->viewPane()->currentWidget()->objectName() != "");
    form()->updateActions();
    QVERIFY(!act("acProjectSave")->isEnabled());
    QVERIFY(act("acProjectRemove")->isEnabled());
    shot(form(), "main-window-workspace.png");
  }

  void cancelledQuestionsCloseNothing() {
    writeOptions();
    start();  // a new workspace has unsaved changes
    {
      TAWorkspace other(nullptr);
      // The file really exists, so it is the Cancel answer that stops acProjectOpen, not a failed
      // load.
      TQVObjectStreamer().SaveObjectToFile(spath("any.mws"), "Workspace", other);
    }
    fPrompts.OpenNames.push_back(spath("any.mws"));
    for (const char* name : {"acProjectNew", "acProjectOpen", "acApplicationExit"}) {
      fPrompts.Answers.push_back(TQVAnswer::Cancel);
      trigger(name);
      QCOMPARE(form()->windowTitle(), QString("codeMorvane - [New Workspace]"));
    }
    fPrompts.Answers.push_back(TQVAnswer::Cancel);
    // closeEvent ignores the request and sends the exit command instead, so a cancelled question
    // leaves the window visible.
    form()->close();
    QVERIFY(form()->isVisible());
    // Yes, then a cancelled save dialog: the close stops there.
    fPrompts.Answers.push_back(TQVAnswer::Yes);
    // An empty name stands for a save dialog that was cancelled.
    fPrompts.SaveNames.push_back("");
    form()->close();
    QVERIFY(form()->isVisible());
    QVERIFY(!fToolkit->QuitAsked());
    // Three commands and two close requests asked one question each: 3 + 2 = 5.
    QCOMPARE(fPrompts.Questions.size(), size_t(5));
    fPrompts.Answers.push_back(TQVAnswer::No);
    form()->close();
    QVERIFY(fToolkit->QuitAsked());
    QCOMPARE(form()->windowTitle(), QString("codeMorvane - [none]"));
  }

  void removeProjectLeavesNothingSelected() {
    writeOptions();
    start();
    trigger("acProjectAdd");
    trigger("acProjectAdd");
    form()->tree()->setCurrentIndex(treeModel()->index(1, 0));
    QCOMPARE(form()->tree()->currentIndex(), treeModel()->index(1, 0));
    trigger("acProjectRemove");
    QCOMPARE(treeModel()->rowCount(), 1);
    // The view would by itself move to the neighbouring row. cmdDeleteTree clears the selection
    // before it removes the row, so nothing is current afterwards.
    QVERIFY(!form()->tree()->currentIndex().isValid());
    QVERIFY(form()->tree()->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(fPrompts.Questions.size(), size_t(1));  // the confirmation
  }

  void runOverTheExampleFillsTheCountsAndCancelStopsAfterFileThree() {
    writeOptions();
    const QString workspace = writeInventoryWorkspace();
    start();
    fPrompts.Answers.push_back(TQVAnswer::No);
    form()->openWorkspaceFile(workspace);
    // Forget the question asked while opening, so that the later counts cover only the run and
    // what follows it.
    fPrompts.Questions.clear();
    QCOMPARE(node(0), QString("Code"));
    QCOMPARE(node(0, 0), QString("Files (5)"));

    // First run, cancelled at the third file; keys and clicks meanwhile do nothing.
    auto* wait = form()->findChild<TQVWaitWindow*>();
    QVERIFY(wait);
    bool sawBusy = false;
    auto connection = connect(wait, &TQVWaitWindow::barChanged, this, [&](int percent) {
      // Two of five files done is 40 percent. sawBusy makes the input go out once, even if the
      // signal reports 40 again while these events are handled.
      if (percent != 40 || sawBusy) return;  // the third of five files
      sawBusy = true;
      QVERIFY(wait->isVisible());
      shot(form(), "main-window-busy.png");
      QTest::keyClick(form(), Qt::Key_N, Qt::ControlModifier);
      QTest::mouseClick(
          form()->tree()->viewport(), Qt::LeftButton, {},
          form()->tree()->visualRect(treeModel()->index(1, 0, treeModel()->index(0, 0))).center());
      form()->close();
      QTest::mouseClick(wait->CancelButton(), Qt::LeftButton);
    });
    trigger("acProjectRun");
    // The handler refers to local variables of this test, and the second run below passes 40
    // percent too.
    disconnect(connection);
    QVERIFY(sawBusy);
    QVERIFY(!wait->isVisible());
    QVERIFY(fPrompts.Questions.empty());  // Ctrl+N and the close request were dropped
    // The click on the "Files" row was refused by requestSelection because the program was busy,
    // so the project row is still current.
    QCOMPARE(form()->tree()->currentIndex(), treeModel()->index(0, 0));
    QVERIFY(!fToolkit->QuitAsked());
    // The first two files have trees; the third was stopped inside the package or finished; the
    // last two were not started.
    const QStringList trees = QDir(path("trees")).entryList({"*.cmv"}, QDir::Files);
    QVERIFY2(trees.size() == 2 || trees.size() == 3, qPrintable(trees.join(' ')));
    QVERIFY(trees.filter("Stock").isEmpty());

    // The whole run.
    trigger("acProjectRun");
    // The second run completes, leaving one tree file for each of the five sources.
    QCOMPARE(treeFiles(), 5);
    QCOMPARE(node(0, 2), QString("Errors (0)"));
    QVERIFY2(node(0, 1).startsWith("Hits (") && node(0, 1) != "Hits (0)", qPrintable(node(0, 1)));
    auto* projects = fHub->Workspace()->Space()->GetAProjects();
    projects->First();
    QVERIFY(!projects->GetAProject()->GetAHits()->GetXML().empty());
    QVSendMessageText(fHub->Workspace(), QVM_EXE_LOGEVENT, "An event after the run.");
    shot(form(), "main-window-after-run.png");

    // Input works again afterwards.
    QTest::mouseClick(
        form()->tree()->viewport(), Qt::LeftButton, {},
        form()->tree()->visualRect(treeModel()->index(1, 0, treeModel()->index(0, 0))).center());
    QCOMPARE(form()->tree()->currentIndex(), treeModel()->index(1, 0, treeModel()->index(0, 0)));
    QTest::keyClick(form(), Qt::Key_N, Qt::ControlModifier);
    // Questions was emptied after opening, so this one comes from the Ctrl+N just sent, which
    // shows that keys work again.
    QCOMPARE(fPrompts.Questions.size(), size_t(1));  // the run changed the workspace
  }

  void toolsQueryDesignerOpensOnTheSelectedProjectsFirstFile() {
    writeOptions();
    const QString workspace = writeInventoryWorkspace();
    start();
    fPrompts.Answers.push_back(TQVAnswer::No);
    form()->openWorkspaceFile(workspace);
    form()->findChild<QAction*>("acQueryDesigner")->trigger();
    TQVQueryDesigner* designer = form()->queryDesigner();
    QVERIFY(designer && designer->isVisible());
    // The tree may not be there when the window appears, so this keeps processing events until it
    // has nodes or the check times out.
    QTRY_VERIFY(!designer->DesignerTree().Nodes().empty());  // AboutForm.pas, parsed
    designer->SetQuery("//r[<%with_stmt%>]", {{"Line", "@ln"}});
    QCOMPARE(designer->RunOnProject().size(), size_t(5));
    QCOMPARE(designer->ScopeList()->rowCount(), 5);
    form()->findChild<QAction*>("acQueryDesigner")->trigger();  // the same window again
    QCOMPARE(form()->queryDesigner(), designer);
    shot(designer, "designer-run-on-project.png");
  }

  void escCancelsARun() {
    writeOptions();
    const QString workspace = writeInventoryWorkspace();
    start();
    fPrompts.Answers.push_back(TQVAnswer::No);
    form()->openWorkspaceFile(workspace);
    auto* wait = form()->findChild<TQVWaitWindow*>();
    auto connection = connect(wait, &TQVWaitWindow::barChanged, this, [&](int percent) {
      // At 20 percent one of five files is done, so Esc arrives during the second: at most two
      // trees can exist.
      if (percent == 20) QTest::keyClick(form(), Qt::Key_Escape);
    });
    trigger("acProjectRun");
    disconnect(connection);
    const QStringList trees = QDir(path("trees")).entryList({"*.cmv"}, QDir::Files);
    QVERIFY2(trees.size() <= 2 && trees.filter("Stock").isEmpty(), qPrintable(trees.join(' ')));
  }

  void recentWorkspacesAndWindowGeometryComeFromTheOptions() {
    writeOptions([](TAOptions& o) {
      auto* w = o.GetAInterface()->GetMainWindow();
      w->SetWidth(640);
      w->SetHeight(420);
      o.GetAInterface()->SetShowToolBar(false);
      o.GetAInterface()->SetShowStatusBar(true);
    });
    {
      TAWorkspace other(nullptr);
      other.GetAWorkspace()->SetName("Other");
      TQVObjectStreamer().SaveObjectToFile(spath("other.mws"), "Workspace", other);
    }
    start();
    // Applies the stored 640 by 420 and the hidden tool bar to the window directly.
    form()->restoreLayout(*fHub->Options()->GetAInterface());
    QCOMPARE(form()->size(), QSize(640, 420));
    QVERIFY(!form()->findChild<QToolBar*>("ToolBar")->isVisible());
    fPrompts.Answers.push_back(TQVAnswer::No);
    form()->openWorkspaceFile(path("other.mws"));
    fPrompts.Answers.push_back(TQVAnswer::No);
    trigger("acProjectNew");
    auto* recent = form()->findChild<QMenu*>("RecentMenu");
    QVERIFY(recent);
    // Emits the signal that refills the menu without popping it up, as a real popup would take
    // over the input.
    QMetaObject::invokeMethod(recent, "aboutToShow");
    // Only the workspace opened from a file is listed; the new ones have no file to return to.
    QCOMPARE(recent->actions().size(), 1);
    QVERIFY(recent->actions()[0]->text().contains(path("other.mws")));
    fPrompts.Answers.push_back(TQVAnswer::No);
    recent->actions()[0]->trigger();
    QCOMPARE(form()->windowTitle(), "codeMorvane - [" + path("other.mws") + "]");
    form()->resize(600, 450);
    form()->storeLayout(*fHub->Options()->GetAInterface());
    QCOMPARE(fHub->Options()->GetAInterface()->GetMainWindow()->GetWidth(), 600);
    // Still false because restoreLayout unchecked the tool bar action, and storeLayout reads that
    // check mark.
    QCOMPARE(fHub->Options()->GetAInterface()->GetShowToolBar(), false);
  }

  void aMalformedWorkspaceGivesOneErrorBox() {
    writeOptions();
    start();
    QFile bad(path("bad.mws"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a workspace");
    bad.close();
    int boxes = 0;
    QString text;
    std::function<void(QWidget*)> closeBox = [&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        ++boxes;
        text = box->text();
        shot(box, "error-box-malformed-workspace.png");
        box->accept();
      }
    };
    // Set up beforehand, because openWorkspaceFile doesn't return until the box is closed.
    whenModal(closeBox);
    fPrompts.Answers.push_back(TQVAnswer::No);
    form()->openWorkspaceFile(path("bad.mws"));
    QTest::qWait(50);
    // A second box would find no handler waiting; fGuard would close it and cleanup() would report
    // its text.
    QCOMPARE(boxes, 1);
    QVERIFY(!text.isEmpty());
    QCOMPARE(form()->windowTitle(), QString("codeMorvane - [New Workspace]"));
    // The user's own cancel shows no box.
    whenModal(closeBox, 20);
    fPrompts.OpenNames.push_back("");
    trigger("acProjectOpen");
    QTest::qWait(300);
    QCOMPARE(boxes, 1);
  }

  void workspacePropertiesRenameOnOkOnly() {
    writeOptions();
    start();
    whenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TQVWorkspaceEditForm*>(modal);
      QVERIFY(dialog);
      dialog->NameEdit()->setText("Renamed");
      shot(dialog, "workspace-properties.png");
      dialog->reject();
    });
    // The dialog runs inside this call, so the handler above has already rejected it when the
    // caption is checked. The edited name must not reach the workspace.
    trigger("acWorkspaceProperties");
    QCOMPARE(form()->treeCaption()->text(), QString("Untitled (0 items)"));
    whenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TQVWorkspaceEditForm*>(modal);
      QVERIFY(dialog);
      dialog->NameEdit()->setText("Renamed");
      dialog->accept();
    });
    trigger("acWorkspaceProperties");
    QCOMPARE(form()->treeCaption()->text(), QString("Renamed (0 items)"));
  }

  void closedWorkspaceAndCollapsedPanes() {
    start();
    fPrompts.Answers.push_back(TQVAnswer::No);
    trigger("acProjectClose");
    QCOMPARE(form()->windowTitle(), QString("codeMorvane - [none]"));
    QCOMPARE(form()->treeCaption()->text(), QString());
    shot(form(), "main-window-empty.png");
    // Taken before collapsing, to compare with the height after the pane is opened again.
    const int height = form()->findChild<QWidget*>("LogPane")->height();
    act("acToggleList")->trigger();
    QVERIFY(form()->listCollapsed());
    form()->resize(700, 600);
    QTest::qWait(20);
    act("acToggleList")->trigger();
    // The window was resized while the pane was collapsed, yet it returns to its old height in
    // pixels: toggleList stores the height, not the share.
    QCOMPARE(form()->findChild<QWidget*>("LogPane")->height(), height);
    act("acToggleTree")->trigger();
    QVERIFY(form()->treeCollapsed());
    shot(form(), "main-window-tree-collapsed.png");
    act("acToggleTree")->trigger();
    QVERIFY(!form()->treeCollapsed());
  }

  void aFirstStartRegistersThePackagesAndOpensTheCommandLine() {
    writeOptions();
    const QString workspace = writeInventoryWorkspace();
    // The options were needed only to build the workspace file. Deleting them gives the hub the
    // state of a first start, with no packages registered.
    QFile::remove(path("morvane.bin"));
    start();
    QCOMPARE(fHub->Options()->GetAPackages()->Count(), 0);
    fPrompts.Answers.push_back(TQVAnswer::No);
    // The workspace path follows an argument that is not a file; the title checked below shows it
    // is opened all the same.
    QVStartWorkbench(*fHub, *fToolkit, {"-x", workspace}, QVGetProgramFolder());
    QVERIFY(fHub->Options()->GetAPackages()->Count() >= 1);
    QVERIFY(fHub->Options()->GetAQueries()->Count() >= 1);
    QCOMPARE(form()->windowTitle(), "codeMorvane - [" + workspace + "]");
    form()->updateActions();
    QVERIFY(act("acProjectRun")->isEnabled());
  }

  void panesKeepTheirProportionsWhenTheWindowIsResized() {
    start();
    auto* area = form()->findChild<QSplitter*>("MainArea");
    auto* leftRight = qobject_cast<QSplitter*>(area->widget(0));
    auto* treePane = form()->findChild<QWidget*>("TreePane");
    // The tree starts with a quarter of the splitter's width; one pixel is allowed for rounding.
    QVERIFY(qAbs(treePane->width() - qRound(leftRight->width() * 0.25)) <= 1);
    const int half = leftRight->width() / 2;
    leftRight->setSizes({half, leftRight->width() - half});
    // setSizes does not emit splitterMoved, so the signal is raised by hand to make the window
    // compute its new share, as a drag would.
    QMetaObject::invokeMethod(leftRight, "splitterMoved", Q_ARG(int, half), Q_ARG(int, 1));
    // The handle takes some pixels from the two halves, so the share is only close to 0.5.
    QVERIFY(qAbs(form()->splitLeftRight() - 0.5f) < 0.02f);
    form()->resize(900, 600);
    QTest::qWait(20);
    QVERIFY2(qAbs(treePane->width() - qRound(leftRight->width() * form()->splitLeftRight())) <= 1,
             qPrintable(QString("%1 of %2").arg(treePane->width()).arg(leftRight->width())));
  }

  void shutDownAfterTheMessageLoopEndedFreesTheWaitWindowOnce() {
    writeOptions();
    start();
    QVERIFY(form()->findChild<TQVWaitWindow*>());
    gQVApplicationTerminating = true;  // as after the program's message loop
    finish();
    // The flag is global, so it is put back before anything else starts in this process.
    gQVApplicationTerminating = false;
    // The progress object forgot the window: a new one attaches.
    start();
    QVERIFY(fHub->ProgressWindow());
  }

  void fileFiltersMatchEitherLetterCase() {
    // The part before "|" gives the label, and its patterns are joined with the same ones in the
    // other letter case, separated by blanks as Qt expects.
    QCOMPARE(QVQtFileFilters("Morvane Workspace (*.mws)|*.MWS"),
             QStringList{"Morvane Workspace (*.mws *.MWS)"});
    // Two label and pattern pairs give two filters. "*.pas" gains "*.PAS", while "*.*" has no
    // letters and is listed once.
    QCOMPARE(QVQtFileFilters("Delphi (*.pas;*.dpr)|*.PAS;*.DPR|All files (*.*)|*.*"),
             (QStringList{"Delphi (*.pas *.PAS *.dpr *.DPR)", "All files (*.*)"}));
  }
};
QV_VIEWS_TEST(TQVWorkbenchTest);

#include "QVWorkbench_test.moc"
