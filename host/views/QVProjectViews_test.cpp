// The project views through the real models, the real packages and the real run: the hub with a
// recording main window, options set up from the program's folder, and one project.
#include "QVProjectViews.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "QVErrors.h"
#include "QVFilesEditForm.h"
#include "QVFindBar.h"
#include "QVGuiHub.h"
#include "QVProgressForm.h"
#include "QVSetup.h"
#include "QVShellFakes.h"
#include "QVSyntaxView.h"
#include "QVViewsTest.h"

namespace {

namespace fs = std::filesystem;
using TAProject = TAWorkspace_AProjects_AProject;

/// The one viewer window, once a file was viewed.
TQVTextViewer* Viewer() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* v = qobject_cast<TQVTextViewer*>(w)) return v;
  return nullptr;
}

}  // namespace

class TQVProjectViewsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> fDir;
  std::unique_ptr<qvtest::TFakeToolkit> fToolkit;
  std::unique_ptr<TQVGuiHub> fHub;

  qvtest::TFakeWorkspaceForm& Window() { return *fToolkit->Form; }
  TQVProjectModel& Projects() { return fHub->Workspace()->Project(); }
  TAWorkspace& Space() { return *fHub->Workspace()->Space(); }
  std::string Path(const std::string& Name) {
    return fDir->filePath(QString::fromStdString(Name)).toStdString();
  }

  /// Writes a file below the temp folder.
  std::string Write(const std::string& Name, const std::string& Text) {
    const std::string path = Path(Name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }
  /// The form shown for the n-th tree entry of the project (0 options, 1 files, 2 hits, 3 errors).
  template <class TForm>
  TForm& FormAt(int Entry) {
    auto* form = dynamic_cast<TForm*>(Projects().FormOf(*Window().Nodes.at(size_t(Entry))));
    if (!form) throw std::runtime_error("no such form");
    return *form;
  }
  TQVProjectOptionsEditForm& Options() { return FormAt<TQVProjectOptionsEditForm>(0); }
  TQVFilesEditForm& Files() { return FormAt<TQVFilesEditForm>(1); }
  TQVHitsEditForm& Hits() { return FormAt<TQVHitsEditForm>(2); }
  TQVErrorsEditForm& Errors() { return FormAt<TQVErrorsEditForm>(3); }
  TAProject& Project() { return *Projects().SelectedProject(); }

  /// Picks an entry of a pick list by its text, as the user does.
  static void Pick(QComboBox* List, const QString& Text) {
    const int i = List->findText(Text);
    QVERIFY2(i >= 0, qPrintable(Text));
    List->setCurrentIndex(i);
    emit List->activated(i);
  }
  /// A new project on the dfm package and a query, selected, with the given files.
  void MakeProject(const char* Query, const QStringList& Paths) {
    QVERIFY(QVSendMessage(&Window(), QVM_EXE_ADDPROJECT));
    QVERIFY(Window().select(Window().Nodes.at(0)));
    Pick(Options().PackageList(), "Borland Delphi 5 Text DFM");
    Pick(Options().QueryList(), Query);
    Files().AddPaths(Paths);
  }
  void Run() {
    Options().UpdateActions();
    QVERIFY(Options().RunButton()->isEnabled());
    QTest::mouseClick(Options().RunButton(), Qt::LeftButton);
  }
  /// The file links of the hits page.
  QStringList Links() {
    QStringList links;
    const QString html = QString::fromStdString(Project().GetAHits()->GetXML());
    QRegularExpression href("href=\"(file://[^\"]+)\"");
    for (auto it = href.globalMatch(html); it.hasNext();) links << it.next().captured(1);
    return links;
  }

 private slots:
  void init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVRegisterProjectViews();
    QVRegisterTextViewer();
    fToolkit = std::make_unique<qvtest::TFakeToolkit>();
    fHub = std::make_unique<TQVGuiHub>(*fToolkit);
    fHub->SetOptionsFolder(fDir->path().toStdString() + "/");
    fHub->Initialize();
    const auto report = QVSetupOptions(*fHub->Options(), QV_BIN_DIR);
    QVERIFY(report.Failures.empty());
    fHub->Options()->GetAGeneral()->SetTempFolder(fDir->path().toStdString());
  }
  void cleanup() {
    if (TQVTextViewer* v = Viewer()) delete v;
    fHub->Finalize();
    fHub.reset();
    fToolkit.reset();
    QVClearObjectEditorForms();
  }

  void runOverTheInventoryAndFollowAHit() {
    QStringList forms;
    for (const char* f : {"MainForm.dfm", "AboutForm.dfm"})
      forms << QString(QV_SOURCE_DIR "/examples/inventory/") + f;
    MakeProject("DFM event handlers", forms);
    QCOMPARE(Files().Caption()->text(), QString("Files (2 items)"));
    Run();
    QCOMPARE(Errors().Caption()->text(), QString("Errors (0 items)"));
    const QStringList links = Links();
    QVERIFY(links.size() >= 3);
    QCOMPARE(Window().Nodes[2]->Caption, "Hits (" + std::to_string(links.size()) + ")");
    QVERIFY(Hits().Browser()->toPlainText().contains("FormCreate"));
    QVERIFY(Hits().Problem()->isHidden());
    QVERIFY(fs::exists(Hits().PagePath()));

    // A hit's link opens the viewer at its line, and the next one moves the same window.
    const QUrl first(links[0]);
    const int line = first.fragment().mid(1).toInt();
    Hits().OpenLink(first);
    TQVTextViewer* viewer = Viewer();
    QVERIFY(viewer);
    QCOMPARE(viewer->FileName(), first.toLocalFile().toStdString());
    QVERIFY(viewer->View()->HasHighlighter());
    QCOMPARE(viewer->View()->textCursor().blockNumber() + 1, line);
    const QUrl last(links.last());
    Hits().OpenLink(last);
    QCOMPARE(Viewer(), viewer);
    QCOMPARE(viewer->View()->textCursor().blockNumber() + 1, last.fragment().mid(1).toInt());

    // Find in the page.
    QVERIFY(Hits().FindBar()->FindText(false, "FormCreate"));
    QVERIFY(Hits().Browser()->textCursor().hasSelection());
    // "Open in browser" hands the page file to the desktop.
    QUrl opened;
    Hits().SetUrlOpener([&](const QUrl& U) { opened = U; });
    Hits().OpenInBrowser();
    QCOMPARE(opened, QUrl::fromLocalFile(QString::fromStdString(Hits().PagePath())));
  }

  void anEditedSourceGivesTheNewCountOnTheNextRun() {
    std::ifstream in(QV_SOURCE_DIR "/examples/inventory/AboutForm.dfm", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string copy = Write("src/AboutForm.dfm", text);
    MakeProject("DFM event handlers", {QString::fromStdString(copy)});
    Run();
    const int before = int(Links().size());
    // One more handler: a button with an OnClick event before the form's last "end".
    const size_t end = text.rfind("end");
    text.insert(end, "  object Extra: TButton\r\n    OnClick = ExtraClick\r\n  end\r\n");
    Write("src/AboutForm.dfm", text);
    fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
    Run();
    QCOMPARE(int(Links().size()), before + 1);
    QCOMPARE(Window().Nodes[2]->Caption, "Hits (" + std::to_string(before + 1) + ")");
  }

  void errorsFollowTheRunAndStopAtTheLimit() {
    // Three broken forms: three rows, not two (the bag tells before it inserts).
    QStringList broken;
    for (int i = 0; i < 3; ++i)
      broken << QString::fromStdString(
          Write("bad" + std::to_string(i) + ".dfm", "object F: TF\n  Top = 1 2\nend\n"));
    MakeProject("DFM forms", broken);
    Run();
    QCOMPARE(Errors().Model()->rowCount(), 3);
    QCOMPARE(Errors().Caption()->text(), QString("Errors (3 items)"));
    QCOMPARE(Errors().Model()->item(0, 0)->text(), QString("Error"));
    QCOMPARE(Errors().Model()->item(0, 4)->data(Qt::DisplayRole).toInt(), 2);
    // View opens the focused row's file at its line.
    Errors().Table()->setCurrentIndex(Errors().Table()->model()->index(1, 0));
    Errors().ViewFocused();
    QVERIFY(Viewer());
    QCOMPARE(Viewer()->FileName(), broken[1].toStdString());
    QCOMPARE(Viewer()->View()->TopLine(), 1);  // a short file cannot scroll line 2 to the top
    QCOMPARE(Viewer()->View()->textCursor().blockNumber(), 1);
    Errors().ClearAll();
    QCOMPARE(Errors().Caption()->text(), QString("Errors (0 items)"));
    Errors().ClearAll();
    QCOMPARE(Errors().Caption()->text(), QString("Errors (0 items)"));

    // 150 broken files with the limit at 100: 101 rows and one event.
    QStringList many;
    for (int i = 0; i < 147; ++i)
      many << QString::fromStdString(
          Write("many/b" + std::to_string(i) + ".dfm", "object F: TF\n  Top = 1 2\nend\n"));
    Files().AddPaths(many);
    QCOMPARE(Files().Caption()->text(), QString("Files (150 items)"));
    Project().GetAOptions()->SetMaxErrors(100);
    const size_t events = Window().Rows.size();
    Run();
    QCOMPARE(Errors().Model()->rowCount(), 101);
    int limitEvents = 0;
    for (size_t i = events; i < Window().Rows.size(); ++i)
      limitEvents += Window().Rows[i]->Event.find("maximum number of errors") != std::string::npos;
    QCOMPARE(limitEvents, 1);
  }

  void filesAddSortSelectAndRefresh() {
    const std::string a = Write("b/Alpha.dfm", std::string(1024, 'a'));
    const std::string b = Write("a/beta.dfm", std::string(1536, 'b'));
    const std::string c = Write("c/Gamma.DFM", std::string(2048, 'c'));
    MakeProject("DFM forms", {QString::fromStdString(b), QString::fromStdString(c),
                              QString::fromStdString(a), QString::fromStdString(b)});
    TQVFilesEditForm& files = Files();
    QCOMPARE(files.Model()->rowCount(), 4);
    QCOMPARE(files.Model()->item(0, 2)->text(), QString("2"));
    QCOMPARE(files.Model()->item(0, 3)->text(), QString("DFM"));
    QCOMPARE(files.Model()->item(0, 1)->text(),
             QString::fromStdString(fs::path(b).parent_path().string() + "/"));

    // Duplicates: exact paths, every copy but the first; a name differing in case is no copy.
    const std::string upper = Write("a/BETA.dfm", "x");
    files.AddPaths({QString::fromStdString(upper)});
    files.SelectDuplicates();
    QCOMPARE(files.SelectedRows(), (std::vector<int>{3}));
    files.RemoveSelected();
    QCOMPARE(files.RowPaths(), (std::vector<std::string>{b, c, a, upper}));
    QCOMPARE(Project().GetAFiles()->Count(), 4);

    // Sorting changes the rows, never the bag.
    struct Case {
      int order;
      std::vector<std::string> rows;
    };
    for (const Case& k : {Case{soByName, {a, b, upper, c}}, Case{soInvert, {c, upper, b, a}},
                          Case{soBySize, {upper, a, b, c}}, Case{soByFolder, {upper, b, a, c}}}) {
      files.SortRows(k.order);
      QCOMPARE(files.RowPaths(), k.rows);
    }
    // Equal names keep their order: the header click after By Folder puts BETA before beta.
    files.SortByColumn(0);
    QCOMPARE(files.RowPaths(), (std::vector<std::string>{a, upper, b, c}));
    auto* bag = Project().GetAFiles();
    bag->First();
    QCOMPARE(bag->GetAFile()->GetQualifiedName(), b);
    QVERIFY_THROWS_EXCEPTION(EQVError, files.SortRows(6));
    QVERIFY_THROWS_EXCEPTION(EQVError, files.SortByColumn(5));

    // Touch one file, delete another: Select Outdated finds both; Refresh fixes the first only.
    fs::last_write_time(a, fs::last_write_time(a) + std::chrono::hours(48));
    fs::remove(upper);
    const size_t events = Window().Rows.size();
    files.SelectOutdated();
    QCOMPARE(files.SelectedRows(), (std::vector<int>{0, 1}));
    files.RefreshProperties();
    QCOMPARE(files.SelectedRows(), (std::vector<int>{1}));
    files.SelectOutdated();
    QCOMPARE(files.SelectedRows(), (std::vector<int>{1}));
    QCOMPARE(Window().Rows.size(), events + 3);
  }

  void dropAndScan() {
    MakeProject("DFM forms", {});
    TQVFilesEditForm& files = Files();
    QList<QUrl> urls;
    for (const char* n : {"d/one.dfm", "d/two.dfm", "d/three.dfm"})
      urls << QUrl::fromLocalFile(QString::fromStdString(Write(n, "object A: TA\nend\n")));
    urls << QUrl::fromLocalFile(fDir->filePath("d"));
    QMimeData mime;
    mime.setUrls(urls);
    const size_t events = Window().Rows.size();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&files, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&files, &drop);
    QCOMPARE(files.Model()->rowCount(), 3);
    QCOMPARE(Window().Rows.size(), events + 1);
    QVERIFY(Window().Rows.back()->Event.find("Not a regular file") != std::string::npos);

    // The folder scan adds what the package's filter passes, depth-first.
    Write("s/x.dfm", "object A: TA\nend\n");
    Write("s/sub/y.dfm", "object A: TA\nend\n");
    Write("s/notes.txt", "x");
    QString shownFilter;
    files.SetPrompts({nullptr, [&](const QString& Filter) {
                        shownFilter = Filter;
                        return fDir->filePath("s");
                      }});
    files.ScanFolders();
    QVERIFY(shownFilter.contains("dfm", Qt::CaseInsensitive));
    QCOMPARE(files.Model()->rowCount(), 5);
    QCOMPARE(Files().Caption()->text(), QString("Files (5 items)"));
    files.SetPrompts({nullptr, [&](const QString&) { return fDir->filePath("s/sub/none"); }});
    fs::create_directories(Path("s/sub/none"));
    QVERIFY_THROWS_EXCEPTION(EQVError, files.ScanFolders());
    QCOMPARE(files.Model()->rowCount(), 5);
  }

  void optionsShowAndStoreWhatRunsUse() {
    MakeProject("DFM forms", {});
    TQVProjectOptionsEditForm& options = Options();
    auto* stored = Project().GetAOptions();
    QCOMPARE(options.MaxErrorsList()->currentText(), QString("100"));
    for (int value : {0, 75}) {
      stored->SetMaxErrors(value);
      options.ObjectToForm();
      QCOMPARE(options.MaxErrorsList()->currentText(), QString::number(value));
      options.FormToObject();
      QCOMPARE(stored->GetMaxErrors(), value);
    }
    Pick(options.MaxErrorsList(), "250");
    QCOMPARE(stored->GetMaxErrors(), 250);
    // Every keystroke is stored; a rename follows in the tree.
    options.NameEdit()->clear();
    QTest::keyClicks(options.NameEdit(), "Forms");
    QCOMPARE(Project().GetName(), std::string("Forms"));
    QCOMPARE(Window().Nodes[0]->Caption, std::string("Forms"));
    QTest::keyClicks(options.DefinesEdit(), "DEBUG;X");
    QCOMPARE(stored->GetDefines(), std::string("DEBUG;X"));
    QTest::keyClicks(options.SearchPathEdit(), "/inc");
    QCOMPARE(stored->GetSearchPaths(), std::string("/inc"));
    options.IncludesBox()->click();
    QVERIFY(stored->GetIgnoreMissingIncludes());
    options.WhitespaceBox()->click();
    QVERIFY(stored->GetIgnoreWhitespace());
    // The first entry of a pick list changes nothing; a link to a removed package keeps its guid.
    const std::string guid = stored->GetAPackageLink()->GetPackageGuid();
    Pick(options.PackageList(), "<select package>");
    QCOMPARE(stored->GetAPackageLink()->GetPackageGuid(), guid);
    stored->GetAPackageLink()->SetPackageGuid("{00000000-0000-0000-0000-000000000000}");
    options.ObjectToForm();
    QCOMPARE(options.PackageList()->currentText(), QString("<select package>"));
    QCOMPARE(stored->GetAPackageLink()->GetPackageGuid(),
             std::string("{00000000-0000-0000-0000-000000000000}"));
    // Run is off without files.
    options.UpdateActions();
    QVERIFY(!options.RunButton()->isEnabled());
  }

  void optionsEncodingIsStoredAsTypedOnceIconvKnowsIt() {
    MakeProject("DFM forms", {});
    TQVProjectOptionsEditForm& options = Options();
    auto* stored = Project().GetAOptions();
    QComboBox* list = options.EncodingList();
    QCOMPARE(list->currentText(), QString());
    // A stored name outside the offered ones is what the field shows.
    stored->SetEncoding("ISO-8859-15");
    options.ObjectToForm();
    QCOMPARE(list->currentText(), QString("ISO-8859-15"));
    Pick(list, "CP850");
    QCOMPARE(stored->GetEncoding(), std::string("CP850"));
    // Typed names are stored as typed when the edit finishes; an unknown one is shown in a box
    // and the stored name comes back.
    struct TCase {
      const char* Typed;
      const char* Stored;
      const char* Shown;  // the box's text, or empty
    };
    const TCase cases[] = {
        {"utf8", "utf8", ""},
        {"NO-SUCH-PAGE", "utf8",
         "unknown encoding 'NO-SUCH-PAGE': use a name iconv knows ('iconv -l' lists them)."},
        {"Windows-1250", "Windows-1250", ""},
        {"", "", ""},
    };
    for (const TCase& c : cases) {
      QString shown;
      QTimer::singleShot(0, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          shown = box->text();
          box->accept();
        }
      });
      list->lineEdit()->selectAll();
      list->lineEdit()->del();
      QTest::keyClicks(list->lineEdit(), c.Typed);
      QTest::keyClick(list->lineEdit(), Qt::Key_Return);
      QCOMPARE(shown, QString(c.Shown));
      QCOMPARE(stored->GetEncoding(), std::string(c.Stored));
      QCOMPARE(list->currentText(), QString(c.Stored));
      QCOMPARE(list->count(), 7);  // nothing typed joins the offered names
    }
    // Accepting the form keeps the stored name over an unknown one left in the field.
    stored->SetEncoding("UTF-8");
    options.ObjectToForm();
    list->setEditText("NO-SUCH-PAGE");
    options.FormToObject();
    QCOMPARE(stored->GetEncoding(), std::string("UTF-8"));
  }

  void aFileThePackageCannotColourIsShownPlainWithOneEvent() {
    MakeProject("DFM forms", {});
    const std::string empty = Write("Empty.dfm", "");
    const size_t events = Window().Rows.size();
    TQVString request;
    request.Value = empty;
    request.Tag = 1;
    QVSendMessageObject(&Files(), QVM_EXE_VIEWFILE, &request);
    QVERIFY(Viewer());
    QVERIFY(!Viewer()->View()->HasHighlighter());
    QCOMPARE(Viewer()->View()->LineCount(), 0);
    QCOMPARE(Window().Rows.size(), events + 1);
  }

  void removingAProjectWhoseViewsWereShownIsClean() {
    MakeProject("DFM event handlers", {QV_SOURCE_DIR "/examples/inventory/MainForm.dfm"});
    Run();
    for (int entry = 0; entry < 4; ++entry)
      QVERIFY(Window().select(Window().Nodes.at(size_t(entry))));
    QVERIFY(Window().select(Window().Nodes.at(0)));
    QVERIFY(QVSendMessage(&Window(), QVM_EXE_REMOVEPROJECT));
    QVERIFY(Window().Nodes.empty());
    // Changes after the views are gone reach no freed view.
    QCoreApplication::processEvents();
  }
};
QV_VIEWS_TEST(TQVProjectViewsTest);

#include "QVProjectViews_test.moc"
