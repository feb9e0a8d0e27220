// The environment options dialog and the definition dialogs on the offscreen platform: edits on
// copies written back only on OK, the rules on OK, the package picker, the schema page, and a
// picture of every dialog.
#include "QVOptionsForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "QVColumnForm.h"
#include "QVEditDialog.h"
#include "QVGuiApp.h"
#include "QVGuiHub.h"
#include "QVObjectEditor.h"
#include "QVObjects.h"
#include "QVQueryDesigner.h"
#include "QVQueryForm.h"
#include "QVSetup.h"
#include "QVShellFakes.h"
#include "QVStandardForms.h"
#include "QVTemplateForm.h"
#include "QVUtility.h"
#include "QVViewsTest.h"
#include "QVWorkspaceBuild.h"

namespace {

// Base language of the Pascal package, by which the tests pick out that package and its queries.
const std::string cPascal = "Borland Delphi 5 Object Pascal";

/// Runs Act on the next modal dialog of class T once it is up.
template <class T>
void onDialog(std::function<void(T*)> Act, int Tries = 300) {
  // A modal dialog blocks the code that opens it, so onDialog has to be called before that code;
  // the timer then fires inside the dialog's own event loop. The lambda is mutable because Act is
  // moved out of its capture when a retry is armed.
  QTimer::singleShot(10, [Act = std::move(Act), Tries]() mutable {
    // While another dialog is on top, or none is, the cast gives null and the look is repeated.
    // This lets a callback arm the next onDialog for a nested dialog of another class before it
    // opens that dialog.
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      Act(dialog);
    } else if (Tries > 0) {
      // One look every 10 ms: with the default of 300 that makes 301 looks, a little over three
      // seconds, before the warning. Act does not run in that case.
      onDialog<T>(std::move(Act), Tries - 1);
    } else {
      qWarning("no dialog came up");
    }
  });
}

// Void because QVERIFY leaves its function with a bare return. A picture that can't be saved fails
// the test, but the return only leaves this helper.
void picture(QWidget* Widget, const QString& Name) {
  QDir().mkpath(QV_SHOTS_DIR);
  QVERIFY(Widget->grab().save(QString(QV_SHOTS_DIR) + "/" + Name));
}

QString cell(QTableWidget* List, int Row, int Column = 0) {
  // A table has no item for a cell that was never filled; the empty text then makes a comparison
  // fail where a null pointer would crash.
  QTableWidgetItem* item = List->item(Row, Column);
  return item ? item->text() : QString();
}

}  // namespace

// Most tests follow one pattern: build fOptions, arm a callback with onDialog, open the editor,
// which blocks until the callback closes the dialog, then check the object. Errors, picked files
// and opened links go through hooks into the fields here, so no native dialog or browser is
// needed.
class TQVOptionsFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> fDir;
  // Stays null in tests that don't call makeOptions, which cleanup has to allow for.
  std::unique_ptr<TAOptions> fOptions;
  // Messages passed to the ShowError hook, in order. They pile up within a test, so a test that
  // checks several refusals clears the list in between.
  QStringList fErrors;
  QString fPicked;  // what the fake open-file dialog answers; empty: cancelled
  QList<QUrl> fOpened;

  std::string spath(const QString& Name) const { return fDir->filePath(Name).toStdString(); }

  /// Options as the hub holds them: the packages beside the program, their starter queries, a
  /// template, the queries linked to packages and templates.
  void makeOptions(bool WithPackages = true) {
    // Without packages there are no starter queries either, and the lists for both start empty;
    // the template "Plain" is there in both cases.
    fOptions = std::make_unique<TAOptions>(nullptr);
    if (WithPackages) QVSetupOptions(*fOptions, QVGetProgramFolder());
    // Has to be a folder that exists, since OK on the options dialog refuses any other.
    fOptions->GetAGeneral()->SetTempFolder(fDir->path().toStdString());
    auto* tmpl = fOptions->GetATmpls()->AppendEmpty();
    tmpl->SetTmplGuid(QVCreateGuid());
    tmpl->SetName("Plain");
    tmpl->SetTransformBody("<xsl:stylesheet/>");
    fOptions->GetAQueries()->ActivateLinkTo(fOptions->GetAPackages());
    fOptions->GetAQueries()->ActivateLinkTo(fOptions->GetATmpls());
  }
  // The whole options tree in its stored form. Comparing two of these strings shows a change in
  // any stored field without naming the fields.
  std::string bytes() { return TQVObjectStreamer().SaveObjectToBytes(*fOptions); }
  // Blocks until the dialog closes, so the callback must be armed first. True means OK was
  // accepted, false that the dialog was cancelled.
  bool editOptions() {
    std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*fOptions, nullptr);
    return editor->EditObject(*fOptions);
  }
  // The bag hands out the entry at its cursor, so this moves the cursor to the start. It needs at
  // least one query, hence makeOptions with packages.
  TAOptions_AQueries_AQuery* firstQuery() {
    fOptions->GetAQueries()->First();
    return fOptions->GetAQueries()->GetAQuery();
  }

 private slots:
  void init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVRegisterStandardForms();
    // Must come before the hooks are set below, or it would drop them again.
    QVDialogHooks::Reset();
    fErrors.clear();
    fOpened.clear();
    fPicked.clear();
    QVDialogHooks::ShowError = [this](QWidget*, const QString& Message) { fErrors << Message; };
    // False stands for a cancelled picker and leaves FileName alone; otherwise the file in fPicked
    // is answered, again on each call until a test changes it.
    QVDialogHooks::OpenFile = [this](QWidget*, const QString&, QString& FileName) {
      if (fPicked.isEmpty()) return false;
      FileName = fPicked;
      return true;
    };
    QVDialogHooks::OpenUrl = [this](const QUrl& Url) { fOpened << Url; };
    // Keeps schema pages inside the temporary folder, which goes away with fDir. The folder itself
    // is not created here.
    TQVOptionsForm::SetSchemaFolder(fDir->filePath("schemas").toStdString());
  }
  void cleanup() {
    // The hooks capture this test object and are global, so they are taken down after each test.
    QVDialogHooks::Reset();
    TQVOptionsForm::SetSchemaFolder("");
    if (fOptions) {
      // The queries point at the package and template bags of the same options, so the links are
      // cut while those bags still exist.
      fOptions->GetAQueries()->ClearLinks();
      fOptions.reset();
    }
  }

  void everyPageAndCancelAfterEditsLeavesTheOptionsByteForByte() {
    makeOptions();
    // Taken after makeOptions has finished, so that only the dialog can account for a difference.
    const std::string before = bytes();
    QVERIFY(fOptions->GetAQueries()->Count() > 1);
    onDialog<TQVOptionsForm>([this](TQVOptionsForm* f) {
      QCOMPARE(f->windowTitle(), QString("Environment Properties"));
      QCOMPARE(f->Pages()->currentIndex(), 0);
      QCOMPARE(f->TempFolderEdit()->text(), fDir->path());
      const QStringList names{"general", "packages", "templates", "queries"};
      // The names are matched to the tabs by position, so their order must follow that of the
      // tabs; each one also names the picture of its page.
      for (int page = 0; page < names.size(); ++page) {
        f->Pages()->setCurrentIndex(page);
        picture(f, "options-dialog-" + names[page] + ".png");
      }
      QCOMPARE(cell(f->PackageList(), 0), QString::fromStdString("Borland Delphi 5 Text DFM"));
      // Add a template, remove a query and a package, change the folder: then Cancel.
      onDialog<TQVTmplsEditForm>([](TQVTmplsEditForm* t) {
        t->NameEdit()->setText("Report");
        t->BodyEdit()->setPlainText("<xsl:stylesheet version=\"1.0\"/>");
        t->accept();
      });
      // Returns only when the template dialog armed above has closed, so the new row can be
      // checked right away.
      f->addTmpl();
      QCOMPARE(f->TemplateList()->rowCount(), 2);
      QCOMPARE(cell(f->TemplateList(), 1), QString("Report"));
      // The number of starter queries depends on the packages, so the removal is checked against a
      // count taken just before it.
      const int queries = f->QueryList()->rowCount();
      f->removeQuery();
      QCOMPARE(f->QueryList()->rowCount(), queries - 1);
      f->removePackage();
      QCOMPARE(f->PackageList()->rowCount(), 1);
      // This folder would be refused on OK. Cancel must not apply that rule, which the empty
      // fErrors at the end confirms.
      f->TempFolderEdit()->setText("/nowhere");
      f->reject();
    });
    QVERIFY(!editOptions());
    QCOMPARE(bytes(), before);
    QVERIFY(fErrors.isEmpty());
  }

  void okWritesTheListsBackAndTheQueriesStayLinkedToTheRealBags() {
    makeOptions();
    onDialog<TQVOptionsForm>([](TQVOptionsForm* f) {
      // Removes the only template, "Plain", so that the written-back list has a count of 0 to show
      // for it.
      f->removeTmpl();
      f->accept();
    });
    QVERIFY(editOptions());
    QCOMPARE(fOptions->GetATmpls()->Count(), 0);
    // These compare pointers, not contents: the dialog works on copies, and after OK the queries
    // must look things up in the bags of fOptions and not in those copies.
    QCOMPARE(firstQuery()->GetAPackages(), fOptions->GetAPackages());
    QCOMPARE(firstQuery()->GetATmpls(), fOptions->GetATmpls());
  }

  void showQueriesForFiltersByPackage() {
    makeOptions();
    int pascalQueries = 0;
    auto* queries = fOptions->GetAQueries();
    for (queries->First(); !queries->Eol(); queries->Next())
      if (queries->GetAQuery()->GetAPackageLink()->GetBaseLanguage() == cPascal) ++pascalQueries;
    // Both bounds are needed: with no Pascal query, or with nothing but Pascal queries, the
    // filtered list would prove nothing.
    QVERIFY(pascalQueries > 0 && pascalQueries < queries->Count());
    onDialog<TQVOptionsForm>([&](TQVOptionsForm* f) {
      QComboBox* box = f->ShowQueriesFor();
      QCOMPARE(box->itemText(0), QString("<all packages>"));
      QCOMPARE(f->QueryList()->rowCount(), queries->Count());
      box->setCurrentIndex(box->findText(QString::fromStdString(cPascal)));
      // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex, so
      // the test sends it to make the list filter.
      emit box->activated(box->currentIndex());
      QCOMPARE(f->QueryList()->rowCount(), pascalQueries);
      // Column 1 of the query list holds the base language. The matching row count alone would not
      // show that the right queries were left.
      for (int row = 0; row < pascalQueries; ++row)
        QCOMPARE(cell(f->QueryList(), row, 1), QString::fromStdString(cPascal));
      box->setCurrentIndex(0);
      emit box->activated(0);
      QCOMPARE(f->QueryList()->rowCount(), queries->Count());
      f->reject();
    });
    editOptions();
  }

  void aMissingOrEmptyTempFolderKeepsTheDialogOpen() {
    makeOptions(false);
    // An empty folder and one that doesn't exist give the same message. The options have no
    // packages here because only the General page matters.
    for (const QString& folder : {QString(), fDir->filePath("missing")}) {
      fErrors.clear();
      onDialog<TQVOptionsForm>([&](TQVOptionsForm* f) {
        f->TempFolderEdit()->setText(folder);
        f->accept();
        // A refused accept leaves the dialog open, so the callback has to reject it itself or
        // editOptions would never return.
        QVERIFY(f->isVisible());
        QCOMPARE(fErrors, QStringList{"Folder does not exist (\"Temp Folder\")."});
        f->reject();
      });
      QVERIFY(!editOptions());
      // The refused text must not have reached the real options, which still hold the folder from
      // makeOptions.
      QCOMPARE(fOptions->GetAGeneral()->GetTempFolder(), fDir->path().toStdString());
    }
  }

  void addingPackagesThroughTheFilePicker() {
    makeOptions(false);
    // The name is appended directly, so the program folder must end in a separator.
    const QString pascal = QString::fromStdString(QVGetProgramFolder()) + "pascalpkg.mlp";
    QFile junk(fDir->filePath("junk.mlp"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // The file exists but can't be loaded as a library, so the failure comes from the load and not
    // from a missing file.
    junk.write("not a library");
    junk.close();
    onDialog<TQVOptionsForm>([&](TQVOptionsForm* f) {
      fPicked.clear();  // cancelled picker: nothing added
      f->addPackage();
      QCOMPARE(f->PackageList()->rowCount(), 0);
      QVERIFY(fErrors.isEmpty());
      // The hook keeps answering this path, so the second addPackage below picks the same library
      // and runs into the rule on duplicate ids.
      fPicked = pascal;
      f->addPackage();
      QCOMPARE(f->PackageList()->rowCount(), 1);
      QCOMPARE(cell(f->PackageList(), 0), QString::fromStdString(cPascal));
      QCOMPARE(cell(f->PackageList(), 0, 1), pascal);
      f->addPackage();  // the same library again
      QCOMPARE(f->PackageList()->rowCount(), 1);
      QCOMPARE(fErrors.size(), 1);
      // The id between the two checked ends is not compared; only the start of the message and the
      // path at its end are.
      QVERIFY2(fErrors[0].startsWith("Can't have more than one package with the same id ({"),
               qPrintable(fErrors[0]));
      QVERIFY(fErrors[0].endsWith(", " + pascal + ")."));
      fErrors.clear();
      // After this failed load the list must still hold one row: a package that can't be loaded
      // leaves no entry behind.
      fPicked = junk.fileName();
      f->addPackage();
      QCOMPARE(f->PackageList()->rowCount(), 1);
      QCOMPARE(fErrors.size(), 1);
      QVERIFY2(fErrors[0].startsWith("Unable to load dynamic library (" + junk.fileName()),
               qPrintable(fErrors[0]));
      // The package added here is offered to a new query at once.
      onDialog<TQVEditQueryForm>([](TQVEditQueryForm* q) {
        // Two entries: the placeholder at index 0 and the package just added, which so far exists
        // only in the dialog's copy of the options.
        QCOMPARE(q->PackageBox()->count(), 2);
        QCOMPARE(q->PackageBox()->itemText(0), QString("<select package>"));
        QCOMPARE(q->PackageBox()->itemText(1), QString::fromStdString(cPascal));
        QCOMPARE(q->TemplateBox()->itemText(1), QString("Plain"));
        q->reject();
      });
      f->addQuery();
      // The query dialog was cancelled, so the entry started for it must not stay in the list.
      QCOMPARE(f->QueryList()->rowCount(), 0);
      f->accept();
    });
    QVERIFY(editOptions());
    QCOMPARE(fOptions->GetAPackages()->Count(), 1);
    fOptions->GetAPackages()->First();
    // The test never sets this language. It comes from the library that was picked, and it has to
    // survive the write-back on OK.
    QCOMPARE(fOptions->GetAPackages()->GetAPackage()->GetBaseLanguage(), cPascal);
  }

  void theQueryRulesKeepTheDialogOpen_data() {
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<bool>("withColumn");
    // An empty error marks a row whose query must be accepted; otherwise it is the one message
    // expected.
    QTest::addColumn<QString>("error");
    QTest::newRow("empty name") << 0 << true << "Empty field is not allowed (\"Name\").";
    // The limit from both sides: 255 characters are the longest name accepted, 256 the shortest
    // refused.
    QTest::newRow("255 characters") << 255 << true << "";
    QTest::newRow("256 characters") << 256 << true << "String is too long (255 symbols maximum).";
    // The name of 5 characters is valid, so the missing column is what gets this row refused.
    QTest::newRow("no columns")
        << 5 << false << "At least one element in the collection is required (\"Columns\").";
  }
  void theQueryRulesKeepTheDialogOpen() {
    QFETCH(int, nameLength);
    QFETCH(bool, withColumn);
    QFETCH(QString, error);
    makeOptions();
    // Where and the column are set on the object itself; only the name goes through the dialog.
    auto* query = fOptions->GetAQueries()->AppendEmpty();
    query->SetWhere("//r");
    if (withColumn) {
      auto* column = query->GetAColumns()->AppendEmpty();
      column->SetName("Line");
      column->SetWhat("@ln");
    }
    bool stayedOpen = false;
    onDialog<TQVEditQueryForm>([&](TQVEditQueryForm* q) {
      q->NameEdit()->setText(QString(nameLength, 'q'));
      q->accept();
      // Read straight after accept, since the reject below hides a refused dialog as well. That
      // reject is needed to let EditObject return.
      stayedOpen = q->isVisible();
      if (stayedOpen) q->reject();
    });
    std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*query, nullptr);
    const bool accepted = editor->EditObject(*query);
    QCOMPARE(accepted, error.isEmpty());
    QCOMPARE(stayedOpen, !error.isEmpty());
    // One refused OK must give exactly one message, and an accepted one none.
    QCOMPARE(fErrors, error.isEmpty() ? QStringList() : QStringList{error});
    if (accepted) {
      QCOMPARE(query->GetName(), std::string(static_cast<size_t>(nameLength), 'q'));
      // The test sets no guid, so an accepted query must have been given one on the way.
      QVERIFY(!query->GetQueryGuid().empty());
    } else {
      // The name typed into a refused dialog must not have reached the query, which was appended
      // without one.
      QVERIFY(query->GetName().empty());
    }
  }

  void columnsMoveInPlaceAndCancellingTheQueryDiscardsThem() {
    makeOptions();
    TAOptions_AQueries_AQuery* query = firstQuery();
    // At least three columns keep the first, second and last rows apart. A query with one column
    // gets two more here, one with three or more gets none.
    while (query->GetAColumns()->Count() < 3) {
      auto* c = query->GetAColumns()->AppendEmpty();
      c->SetName("Extra");
      c->SetWhat("@id");
    }
    // Taken after the extra columns are in, as they belong to the state that Cancel must leave
    // alone.
    const std::string before = bytes();
    const int count = query->GetAColumns()->Count();
    onDialog<TQVEditQueryForm>([&](TQVEditQueryForm* q) {
      QTableWidget* list = q->ColumnList();
      QCOMPARE(list->rowCount(), count);
      const QString first = cell(list, 0), second = cell(list, 1);
      QVERIFY(q->action("acMoveUp")->isEnabled());
      // Moving up from row 0 has nowhere to go; the action stays enabled and the call must change
      // nothing.
      q->moveUp();  // the first stays where it is, and selected
      QCOMPARE(list->currentRow(), 0);
      QCOMPARE(cell(list, 0), first);
      // Swaps rows 0 and 1, and the selection follows the moved column to row 1, so that a further
      // move would carry the same column on.
      q->moveDown();
      QCOMPARE(list->currentRow(), 1);
      QCOMPARE(cell(list, 1), first);
      QCOMPARE(cell(list, 0), second);
      QVERIFY(list->item(1, 0)->isSelected());
      QCOMPARE(list->selectedItems().size(), 2);  // the whole row
      // The last stays the last, and selected.
      QVSelectReportRow(list, count - 1);
      // Read before the move, to tell that the last column stays put when there is no row below
      // it.
      const QString last = cell(list, count - 1);
      q->moveDown();
      QCOMPARE(list->currentRow(), count - 1);
      QCOMPARE(cell(list, count - 1), last);
      // A column edited in its own dialog, then the query cancelled.
      onDialog<TQVEditSelectForm>([](TQVEditSelectForm* c) {
        picture(c, "column-dialog.png");
        c->NameEdit()->setText("Renamed");
        c->accept();
      });
      // Works on the selected row, which is the last one after the moves above, so the new name is
      // looked for there.
      q->editColumn();
      QCOMPARE(cell(list, count - 1), QString("Renamed"));
      onDialog<TQVEditSelectForm>([](TQVEditSelectForm* c) {
        c->WhatEdit()->clear();
        c->accept();  // refused: What is empty
        QVERIFY(c->isVisible());
        c->reject();
      });
      q->addColumn();
      // The dialog for the new column was cancelled after its refusal, so no row may be left.
      QCOMPARE(list->rowCount(), count);
      // A new column has no name yet. One accept gives one message, about Name, and not one for
      // each empty field.
      QCOMPARE(fErrors, QStringList{"Empty field is not allowed (\"Name\")."});
      picture(q, "query-dialog.png");
      q->reject();
    });
    std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*query, nullptr);
    QVERIFY(!editor->EditObject(*query));
    // Moves, the new name and the refused column all happened on a copy; byte equality covers the
    // order of the columns too.
    QCOMPARE(bytes(), before);
  }

  void aQueryWhosePackageIsGoneKeepsItsLinkOnOk() {
    makeOptions();
    TAOptions_AQueries_AQuery* query = firstQuery();
    query->GetAPackageLink()->SetPackageGuid("{00000000-0000-0000-0000-000000000000}");
    // The link now names a package that is not in the options, so the package box has nothing to
    // select for it.
    query->GetAPackageLink()->SetBaseLanguage("Gone");
    onDialog<TQVEditQueryForm>([](TQVEditQueryForm* q) {
      // Index 0 is the placeholder. OK with the placeholder still chosen must keep the stored link
      // and not write an empty one over it.
      QCOMPARE(q->PackageBox()->currentIndex(), 0);
      q->accept();
    });
    std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*query, nullptr);
    QVERIFY(editor->EditObject(*query));
    QCOMPARE(query->GetAPackageLink()->GetBaseLanguage(), std::string("Gone"));
  }

  void aTemplateGetsItsGuidBeforeItsDialog() {
    makeOptions();
    onDialog<TQVOptionsForm>([&](TQVOptionsForm* f) {
      onDialog<TQVTmplsEditForm>([](TQVTmplsEditForm* t) {
        auto* tmpl = static_cast<TAOptions_ATmpls_ATmpl*>(t->Object());
        // A guid in text form: 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
        QCOMPARE(tmpl->GetTmplGuid().size(), size_t(38));
        picture(t, "template-dialog.png");
        t->reject();
      });
      f->addTmpl();
      // Only "Plain" is left: having a guid already does not keep a cancelled template in the
      // list.
      QCOMPARE(f->TemplateList()->rowCount(), 1);
      f->reject();
    });
    editOptions();
  }

  void viewSchemaWritesItsPageAndHandsItOver() {
    makeOptions();
    onDialog<TQVOptionsForm>([&](TQVOptionsForm* f) {
      // The schema is made for the selected package, so the row is chosen first. The next line
      // makes sure that row 1 is the Pascal one.
      QVSelectReportRow(f->PackageList(), 1);
      QCOMPARE(cell(f->PackageList(), 1), QString::fromStdString(cPascal));
      f->viewPackageSchema();
      f->reject();
    });
    editOptions();
    QVERIFY2(fErrors.isEmpty(), qPrintable(fErrors.join("; ")));
    QCOMPARE(fOpened.size(), 1);
    const QString file = fOpened[0].toLocalFile();
    // The folder set in init, then the base language as file name; no character of this name needs
    // replacing.
    QCOMPARE(file, fDir->filePath("schemas/" + QString::fromStdString(cPascal) + ".html"));
    QFile page(file);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().startsWith("<html><head><title>Borland Delphi 5 Object Pascal"));
  }

  void tryRunsTheQueryOverTheSelectedProjectAndChangesNothing() {
    makeOptions();
    TAOptions_APackages_APackage* pascal = nullptr;
    auto* packages = fOptions->GetAPackages();
    // Walks the bag by its cursor and keeps a pointer to the entry; the pointer stays usable after
    // the cursor has moved on.
    for (packages->First(); !packages->Eol(); packages->Next())
      if (packages->GetAPackage()->GetBaseLanguage() == cPascal) pascal = packages->GetAPackage();
    TAOptions_AQueries_AQuery* routines = nullptr;
    auto* queries = fOptions->GetAQueries();
    for (queries->First(); !queries->Eol(); queries->Next())
      if (queries->GetAQuery()->GetName() == "Pascal routines") routines = queries->GetAQuery();
    QVERIFY(pascal && routines);
    TAWorkspace workspace(nullptr);
    // Lets the workspace find the package and query of its project in fOptions. The link is undone
    // at the end of the test, while both still exist.
    workspace.ActivateLinkTo(fOptions.get());
    auto* project = QVAddProject(&workspace, "Code", pascal, routines);
    const std::string folder = std::string(QV_SOURCE_DIR) + "/examples/inventory/";
    QVAddFiles(project, {folder + "StockItems.pas", folder + "StockReports.pas"});
    // Building the project has marked the workspace as changed. From here on, the dirty flag can
    // only come from trying the query.
    workspace.ClearDirty();
    const std::string before = TQVObjectStreamer().SaveObjectToBytes(workspace);
    // A static hook that gives the query dialog its project. It refers to a local variable of this
    // test, so it must not outlive the test.
    TQVEditQueryForm::CurrentProject = [&] { return project; };
    QString found, bad;
    int rows = 0;
    onDialog<TQVEditQueryForm>([&](TQVEditQueryForm* q) {
      q->tryQuery();
      found = q->TryResult()->text();
      rows = q->TryHits()->rowCount();
      picture(q, "query-dialog-try.png");
      q->WhereEdit()->setText("//r[");  // not an expression
      q->tryQuery();
      bad = q->TryResult()->text();
      q->reject();
    });
    std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*routines, nullptr);
    QVERIFY(!editor->EditObject(*routines));
    TQVEditQueryForm::CurrentProject = nullptr;
    QVERIFY2(found.contains(" hits in project \"Code\""), qPrintable(found));
    QVERIFY(rows > 0);
    // The quoted start is 26 characters long, so a size above 30 means that at least 5 more
    // follow: the reason for the failure, not just a count of zero.
    QVERIFY2(bad.startsWith("0 hits in project \"Code\". ") && bad.size() > 30, qPrintable(bad));
    // The flag and the bytes are both checked, as either could change without the other.
    QVERIFY(!workspace.Dirty());
    QCOMPARE(TQVObjectStreamer().SaveObjectToBytes(workspace), before);
    workspace.DiactivateLinkTo(fOptions.get());
  }

  void designOpensTheDesignerAndItsSaveComesBackIntoTheDialog() {
    makeOptions();
    TAOptions_APackages_APackage* pascal = nullptr;
    auto* packages = fOptions->GetAPackages();
    for (packages->First(); !packages->Eol(); packages->Next())
      if (packages->GetAPackage()->GetBaseLanguage() == cPascal) pascal = packages->GetAPackage();
    TAOptions_AQueries_AQuery* routines = nullptr;
    auto* queries = fOptions->GetAQueries();
    for (queries->First(); !queries->Eol(); queries->Next())
      if (queries->GetAQuery()->GetName() == "Pascal routines") routines = queries->GetAQuery();
    QVERIFY(pascal && routines);
    TAWorkspace workspace(nullptr);
    workspace.ActivateLinkTo(fOptions.get());
    auto* project = QVAddProject(&workspace, "Code", pascal, routines);
    QVAddFiles(project, {std::string(QV_SOURCE_DIR) + "/examples/inventory/StockItems.pas"});
    TQVEditQueryForm::CurrentProject = [&] { return project; };
    QString where;
    size_t marked = 0;
    onDialog<TQVEditQueryForm>([&](TQVEditQueryForm* q) {
      // The designer is not modal: click returns with it open, so the callback can go on working
      // with it directly.
      q->findChild<QPushButton*>("DesignButton")->click();
      TQVQueryDesigner* d = q->Designer();
      QVERIFY(d && d->isVisible());
      d->SetQuery("//r[<%with_stmt%> and @ln < 100]", {{"Line", "@ln"}});
      // Evaluates at once, so that Marked is filled before it is read on the next line.
      d->EvaluateNow();
      marked = d->Marked().size();
      QVERIFY(d->SaveBack());
      picture(d, "designer-from-query-dialog.png");
      // The designer is closed for good before the text is read, so the saved query must be held
      // by the dialog itself.
      delete d;
      where = q->WhereEdit()->text();
      q->reject();
    });
    std::unique_ptr<TQVObjectEditor> editor = FindObjectEditorForObject(*routines, nullptr);
    QVERIFY(!editor->EditObject(*routines));
    TQVEditQueryForm::CurrentProject = nullptr;
    QCOMPARE(marked, size_t(1));
    // The comparison sign comes back as an entity, while the marks around with_stmt stay as typed:
    // only the "<" in "@ln < 100" turns into "&lt;".
    QCOMPARE(where, QString("//r[<%with_stmt%> and @ln &lt; 100]"));
    workspace.DiactivateLinkTo(fOptions.get());
  }

  void fromTheHubAPackageAndAQueryWithAColumnAreInstalled() {
    qvtest::TFakePrompts prompts;
    TQVQtToolkit toolkit;
    toolkit.SetPrompts(&prompts);
    const QString pascal = QString::fromStdString(QVGetProgramFolder()) + "pascalpkg.mlp";
    {
      // The hub uses the toolkit, and the toolkit the prompts, so the hub gets a scope of its own
      // and is gone before either of them.
      TQVGuiHub hub(toolkit);
      hub.SetOptionsFolder(fDir->path().toStdString() + "/");
      hub.Initialize();
      fPicked = pascal;
      onDialog<TQVOptionsForm>([&](TQVOptionsForm* f) {
        // Without an existing folder here, the accept at the end would be refused.
        f->TempFolderEdit()->setText(fDir->path());
        f->addPackage();
        onDialog<TQVEditQueryForm>([](TQVEditQueryForm* q) {
          // Index 1 is the package added just above, after the placeholder; addPackage therefore
          // has to run before addQuery.
          q->PackageBox()->setCurrentIndex(1);
          q->NameEdit()->setText("Units");
          q->WhereEdit()->setText("//r[<%unit_decl%>]");
          onDialog<TQVEditSelectForm>([](TQVEditSelectForm* c) {
            c->NameEdit()->setText("Line");
            c->WhatEdit()->setText("@ln");
            c->accept();
          });
          q->addColumn();
          q->accept();
        });
        f->addQuery();
        f->accept();
      });
      // Sent and answered in one call: it returns when the options dialog has closed, and the
      // answer tells whether it ended with OK.
      QVERIFY(QVSendMessage(&hub, QVM_EXE_OPTIONS, 0).Answer());
      QVERIFY2(fErrors.isEmpty(), qPrintable(fErrors.join("; ")));
      TAOptions& options = *hub.Options();
      QCOMPARE(options.GetAPackages()->Count(), 1);
      QCOMPARE(options.GetAQueries()->Count(), 1);
      options.GetAQueries()->First();
      TAOptions_AQueries_AQuery* query = options.GetAQueries()->GetAQuery();
      QCOMPARE(query->GetAPackageLink()->GetBaseLanguage(), cPascal);
      QCOMPARE(query->GetAColumns()->Count(), 1);
      // The queries look up the hub's own bags again, not the dialog's freed copy.
      QCOMPARE(query->GetAPackages(), options.GetAPackages());
      QCOMPARE(query->GetATmpls(), options.GetATmpls());
      hub.Finalize();
    }
  }

  void schemaFileNamesAreSanitised_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Borland Delphi 5 Text DFM"
                           << "Borland Delphi 5 Text DFM.html";
    // Leading dots are dropped and every slash becomes an underscore, so the name can't lead out
    // of the schema folder. Dots further in stay: "../../etc/x" gives "_.._etc_x".
    QTest::newRow("slashes") << "../../etc/x"
                             << "_.._etc_x.html";
    QTest::newRow("leading dots") << "..hidden"
                                  << "hidden.html";
    // With nothing left to name the file after, a fixed name is used, so that the result is never
    // a bare ".html".
    QTest::newRow("empty") << ""
                           << "package.html";
  }
  void schemaFileNamesAreSanitised() {
    QFETCH(QString, language);
    QFETCH(QString, file);
    QCOMPARE(QString::fromStdString(TQVOptionsForm::SchemaFileName(language.toStdString())), file);
  }
};

QV_VIEWS_TEST(TQVOptionsFormTest);
#include "QVOptionsForm_test.moc"
