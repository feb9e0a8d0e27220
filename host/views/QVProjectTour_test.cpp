// The project views in the real main window over examples/inventory: options, files, a run, the
// hits with a link into the viewer, and the errors; a shot of each into build/gui-shots.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <fstream>

#include "QVFilesEditForm.h"
#include "QVGuiApp.h"
#include "QVGuiHub.h"
#include "QVObjects.h"
#include "QVProjectViews.h"
#include "QVSetup.h"
#include "QVShellFakes.h"
#include "QVStandardForms.h"
#include "QVSyntaxView.h"
#include "QVUtility.h"
#include "QVViewsTest.h"
#include "QVWorkspaceBuild.h"
#include "QVWorkspaceForm.h"

// One long tour: the later steps need the views, the hits and the errors that the earlier ones
// produced, so their order matters.
class TQVProjectTourTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> fDir;
  std::unique_ptr<TQVQtToolkit> fToolkit;
  // Works on fToolkit, so it is created after it and destroyed before it.
  std::unique_ptr<TQVGuiHub> fHub;
  qvtest::TFakePrompts fPrompts;

  std::string Path(const char* Name) const { return fDir->filePath(Name).toStdString(); }
  // Usable only after the test has created the toolkit and initialised the hub.
  TQVWorkspaceForm* Window() const { return fToolkit->MainWindow(); }
  QAbstractItemModel* Tree() const { return Window()->tree()->model(); }
  /// Selects a tree entry of the first project (-1 the project itself) and answers its view.
  template <class TForm>
  TForm* Show(int Child) {
    // Children of a project are 0 for files, 1 for hits and 2 for errors. The pane follows the
    // selection once events have run; if it shows another kind of view, the cast gives null, which
    // callers check.
    const QModelIndex top = Tree()->index(0, 0);
    Window()->tree()->setCurrentIndex(Child < 0 ? top : Tree()->index(Child, 0, top));
    QCoreApplication::processEvents();
    return qobject_cast<TForm*>(Window()->viewPane()->currentWidget());
  }
  static void Shot(QWidget* Widget, const char* Name) {
    QDir().mkpath(QV_SHOTS_DIR);
    QVERIFY(Widget->grab().save(QString(QV_SHOTS_DIR "/") + Name));
  }

  /// Options with the packages beside the program, and a workspace "Inventory" with the project
  /// "Forms": the example's form files and one broken form, on the event handlers query.
  QString WriteWorkspace() {
    TAOptions options(nullptr);
    QVSetupOptions(options, QVGetProgramFolder());
    QDir().mkpath(fDir->filePath("trees"));
    options.GetAGeneral()->SetTempFolder(Path("trees"));
    // The test later hands this folder to the hub as its options folder, so the file must be
    // written before the hub is initialised.
    TQVObjectStreamer().SaveObjectToFile(Path("morvane.bin"), "Options", options);
    TAOptions_APackages_APackage* dfm = nullptr;
    auto* packages = options.GetAPackages();
    for (packages->First(); !packages->Eol(); packages->Next())
      if (packages->GetAPackage()->GetBaseLanguage() == "Borland Delphi 5 Text DFM")
        dfm = packages->GetAPackage();
    TAOptions_AQueries_AQuery* handlers = nullptr;
    auto* queries = options.GetAQueries();
    for (queries->First(); !queries->Eol(); queries->Next())
      if (queries->GetAQuery()->GetName() == "DFM event handlers") handlers = queries->GetAQuery();
    // This function returns a value, so QVERIFY can't be used in it; without the package or the
    // query the tour has nothing to run on.
    if (!dfm || !handlers) qFatal("the text-DFM package is not beside the test");
    {
      // "Top" gets two values, which is what breaks the form and gives the single entry expected
      // in the errors view. Binary mode keeps the line ends as written, and the temporary stream
      // closes with the statement, before the file is added.
      std::ofstream(Path("Broken.dfm"), std::ios::binary)
          << "object F: TF\r\n  Top = 1 2\r\nend\r\n";
    }
    TAWorkspace workspace(nullptr);
    workspace.GetAWorkspace()->SetName("Inventory");
    workspace.GetAWorkspace()->SetWorkspaceGuid(QVCreateGuid());
    auto* project = QVAddProject(&workspace, "Forms", dfm, handlers);
    project->SetDescription("Event handlers of the example's forms.");
    const std::string folder = QV_SOURCE_DIR "/examples/inventory/";
    QVAddFiles(project, {folder + "MainForm.dfm", folder + "AboutForm.dfm", Path("Broken.dfm")});
    TQVObjectStreamer().SaveObjectToFile(Path("inventory.mws"), "Workspace", workspace);
    return fDir->filePath("inventory.mws");
  }

 private slots:
  void init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVRegisterStandardForms();
  }
  void cleanup() {
    // Deleting a viewer deletes its menus, which are top-level widgets too: collect first.
    QList<QPointer<TQVTextViewer>> viewers;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<TQVTextViewer*>(w)) viewers << v;
    // A QPointer turns null when its viewer has been deleted along with another, and deleting null
    // does nothing.
    for (auto& v : viewers) delete v.data();
    // Finalize runs while the toolkit and its window still exist; the check covers a test that
    // failed before the hub was made.
    if (fHub) fHub->Finalize();
    fHub.reset();
    fToolkit.reset();
  }

  void tourOfTheProjectViews() {
    const QString workspace = WriteWorkspace();
    fToolkit = std::make_unique<TQVQtToolkit>();
    fToolkit->SetPrompts(&fPrompts);
    fHub = std::make_unique<TQVGuiHub>(*fToolkit);
    fHub->SetOptionsFolder(fDir->path().toStdString() + "/");
    fHub->Initialize();
    QVERIFY(QTest::qWaitForWindowExposed(Window()));
    Window()->resize(1100, 720);
    fPrompts.Answers.push_back(TQVAnswer::No);
    Window()->openWorkspaceFile(workspace);

    auto* options = Show<TQVProjectOptionsEditForm>(-1);
    QVERIFY(options);
    QCOMPARE(options->NameEdit()->text(), QString("Forms"));
    QCOMPARE(options->QueryList()->currentText(), QString("DFM event handlers"));
    Shot(Window(), "project-options-view.png");

    auto* files = Show<TQVFilesEditForm>(0);
    QVERIFY(files);
    QCOMPARE(files->Caption()->text(), QString("Files (3 items)"));
    // Row 1 is selected only so that the picture shows a selected file.
    files->Table()->selectRow(1);
    Shot(Window(), "files-view.png");

    Show<TQVProjectOptionsEditForm>(-1);
    // The options view kept from the first step is used again, so it has to survive the switch to
    // the files view and back.
    QTest::mouseClick(options->RunButton(), Qt::LeftButton);
    auto* hits = Show<TQVHitsEditForm>(1);
    QVERIFY(hits);
    QVERIFY(hits->Browser()->toPlainText().contains("FormCreate"));
    QVERIFY(Tree()->index(1, 0, Tree()->index(0, 0)).data().toString().startsWith("Hits ("));
    Shot(Window(), "hits-view.png");

    // A click on a hit's link opens the viewer at that line.
    const QString html = hits->Browser()->toHtml();
    const int at = html.indexOf("file://");
    QVERIFY(at > 0);
    const QUrl link(html.mid(at, html.indexOf('"', at) - at));
    // Sends the browser's own signal, which avoids having to find the link's place on the screen.
    emit hits->Browser()->anchorClicked(link);
    TQVTextViewer* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<TQVTextViewer*>(w)) viewer = v;
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    // The fragment is one character followed by the line number, so one ending in 12 gives 12.
    // Blocks count from 0, and the cursor must then be in block 11.
    QCOMPARE(viewer->View()->textCursor().blockNumber() + 1, link.fragment().mid(1).toInt());
    QVERIFY(viewer->windowTitle().startsWith("codeMorvane Text Viewer ["));
    viewer->resize(820, 520);
    Shot(viewer, "viewer-from-hit.png");

    auto* errors = Show<TQVErrorsEditForm>(2);
    QVERIFY(errors);
    QCOMPARE(errors->Caption()->text(), QString("Errors (1 items)"));
    Shot(Window(), "errors-view.png");

    // Removing the project whose four views were shown.
    Show<TQVProjectOptionsEditForm>(-1);
    // Put in place before the action runs, as the fake prompts answer for the user when the
    // removal asks for confirmation.
    fPrompts.Confirms.push_back(true);
    // trigger does nothing on a disabled action, so the states are first brought up to date with
    // the selected project.
    Window()->updateActions();
    Window()->action("acProjectRemove")->trigger();
    QCOMPARE(Tree()->rowCount(), 0);
    // Lets events still pending after the removal run inside the test, with the project already
    // gone.
    QCoreApplication::processEvents();
  }
};
QV_VIEWS_TEST(TQVProjectTourTest);

#include "QVProjectTour_test.moc"
