#include "QVQueryDesigner.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "QVObjectSchema.h"
#include "QVPackageResolution.h"
#include "QVProcessingOptions.h"
#include "QVProjectRun.h"
#include "QVSetup.h"
#include "QVSyntaxView.h"
#include "QVUtility.h"
#include "QVViewsTest.h"
#include "QVWideString.h"
#include "QVWorkspaceBuild.h"

namespace {

const std::string kStockItems = std::string(QV_SOURCE_DIR) + "/examples/inventory/StockItems.pas";

/// The selected text of the source with its line breaks as "\n".
QString selected(TSyntaxListBox* View) {
  // Qt separates the blocks of a selection with U+2029, not with a newline, so a selection over
  // two lines would otherwise never equal a plain literal.
  return View->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
}

/// The colour and weight each character of row Row is painted in.
std::vector<std::pair<QRgb, int>> paint(TSyntaxListBox* View, int Row) {
  // Reads the formats laid over the block's layout, which are not part of the document's own
  // character formats. A block's length counts its closing separator, hence the minus one; a row
  // that does not exist has length 0 and gives an empty vector.
  const QTextBlock b = View->document()->findBlockByNumber(Row);
  std::vector<std::pair<QRgb, int>> out(size_t(std::max(0, b.length() - 1)), {0, 0});
  // Characters outside the format ranges keep {0, 0}; where ranges overlap, the later one wins.
  // The second bound cuts off a range that reaches past the end of the text.
  for (const auto& r : b.layout()->formats())
    for (int i = r.start; i < r.start + r.length && i < int(out.size()); ++i)
      out[size_t(i)] = {r.format.foreground().color().rgb(), r.format.fontWeight()};
  return out;
}

}  // namespace

// The members are declared so that their destruction in reverse order takes the designer first,
// then the workspace, then the options, the same order cleanup() uses.
class TQVQueryDesignerTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TAOptions> fOptions;
  std::unique_ptr<TAWorkspace> fWorkspace;
  // Not deleted here. The designer gets it through a lambda that reads this field when called, so
  // a project set after the window was made still counts, as in aSavedQueryIsTheOneARunUses.
  TAWorkspace_AProjects_AProject* fProject = nullptr;
  std::unique_ptr<TQVQueryDesigner> fDesigner;

  /// The designer over StockItems.pas with `//r[<%with_stmt%>]` typed into the Where.
  TQVQueryDesigner& openWithQuery() {
    // Returns before the query has been evaluated: the typed keys only start the pause timer.
    // Callers therefore wait for the first hit with QTRY_COMPARE before they look at marks or
    // lists.
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get(), [this] { return fProject; });
    fDesigner->OpenFile(kStockItems);
    fDesigner->show();
    fDesigner->Where()->setFocus();
    QTest::keyClicks(fDesigner->Where(), "//r[<%with_stmt%>]");
    // Typing inside the blank can leave the completion list open; hidden, it stays out of the
    // pictures, because shot() paints it only when visible.
    fDesigner->Completer()->popup()->hide();
    return *fDesigner;
  }
  // The index of the first with_stmt in node order, or -1 when the tree has none. Check for -1
  // before passing it to indexOf(), which needs a real node.
  int withNode() const {
    const auto& nodes = fDesigner->DesignerTree().Nodes();
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].Name == "with_stmt") return int(i);
    return -1;
  }
  /// The tree pane's index of a node, found through its ancestors' children.
  static QModelIndex indexOf(TQVQueryDesigner& D, int Node) {
    // Node must be 0 or more, since chain[0] is read below. The chain runs from the root down to
    // Node: with Node 7 under 3 under 0 it becomes {0, 3, 7}.
    const auto& nodes = D.DesignerTree().Nodes();
    std::vector<int> chain;
    for (int n = Node; n >= 0; n = nodes[size_t(n)].Parent) chain.insert(chain.begin(), n);
    QModelIndex index;
    // The row of a root is the number of parentless nodes before it, so this relies on the pane
    // listing the roots in node order.
    int roots = 0;
    for (size_t i = 0; i < size_t(chain[0]); ++i)
      if (nodes[i].Parent < 0) ++roots;
    index = D.Tree()->model()->index(roots, 0);
    // Walks down one level at a time: the row is the node's place among its parent's children, and
    // the index found so far is the parent of the next.
    for (size_t k = 1; k < chain.size(); ++k) {
      const auto& siblings = nodes[size_t(chain[k - 1])].Children;
      const int row = int(std::find(siblings.begin(), siblings.end(), chain[k]) - siblings.begin());
      index = D.Tree()->model()->index(row, 0, index);
    }
    return index;
  }
  /// A project of Files, linked to the options (whose tree folder is Trees), processed with
  /// Processing; the designer's project from now on.
  TAWorkspace_AProjects_AProject* makeProject(const std::vector<std::string>& Files,
                                              const TQVProcessingOptions& Processing,
                                              const QString& Trees) {
    // The run over a project keeps its tree files in this folder. Tests pass a temporary
    // directory, so no trees of an earlier test are found there.
    fOptions->GetAGeneral()->SetTempFolder(Trees.toStdString());
    // Links once only, so a second call within one test does not add another link.
    if (fWorkspace->Links().empty()) fWorkspace->ActivateLinkTo(fOptions.get());
    auto* queries = fOptions->GetAQueries();
    queries->First();
    fProject =
        QVAddProject(fWorkspace.get(), "Designed",
                     QVPackageForFile(*fOptions, kStockItems, nullptr), queries->GetAQuery());
    // The same path may be given several times; the tests for cancelling and closing do so to give
    // the run more work.
    QVAddFiles(fProject, Files);
    // Must happen before a designer opens its file, because OpenFile takes the processing options
    // from the project.
    Processing.StoreInProject(*fProject->GetAOptions());
    return fProject;
  }
  /// Makes the worker's evaluation of Where slow: it waits until the request is stopped (at
  /// most 10 s), then goes on a while as a step that cannot be stopped would.
  static void makeSlow(TQVQueryDesigner& D, const std::string& Where, std::atomic<int>& Started) {
    // The hook is called on the worker's thread, so it is set only while the worker is idle. A
    // file must be open already, as Worker() is null before that.
    D.WaitForWorker();
    D.Worker()->BeforeEvaluate = [Where, &Started](const std::string& W,
                                                   const std::function<bool()>& Stopped) {
      // Compared with the Where as typed, blanks included; evaluations of other queries pass at
      // full speed.
      if (W != Where) return;
      // Counted on the worker's thread and read on the window's, hence the atomic. It is held by
      // reference and must live as long as an evaluation of Where can still start.
      ++Started;
      // 1000 rounds of 10 ms make the limit of 10 s, so a request that is never stopped cannot
      // hang the test.
      for (int i = 0; i < 1000 && !Stopped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // These 100 ms pass after the stop was seen, so the overtaken evaluation ends late, when a
      // newer request may already be waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
  }
  // A failing QVERIFY in here leaves only this helper: the test is marked as failed, but its next
  // statements still run.
  void shot(const char* Name) {
    QDir().mkpath(QV_SHOTS_DIR);
    QPixmap picture = fDesigner->grab();
    // The completion list is a window of its own: painted where it opens, under the Where.
    QWidget* popup = fDesigner->Completer()->popup();
    if (popup->isVisible()) {
      // The painter lives in this block only, so it has finished with the picture before it is
      // saved.
      QPainter painter(&picture);
      const QWidget* where = fDesigner->Where();
      painter.drawPixmap(where->mapTo(fDesigner.get(), QPoint(0, where->height())), popup->grab());
    }
    QVERIFY(picture.save(QString(QV_SHOTS_DIR) + "/" + Name));
  }

 private slots:
  // Qt Test calls this before each test function. The designer is left to the tests, since some
  // need a project, or its processing options, in place before the file opens.
  void init() {
    fOptions = std::make_unique<TAOptions>(nullptr);
    QVSetupOptions(*fOptions, QVGetProgramFolder());
    fWorkspace = std::make_unique<TAWorkspace>(nullptr);
    fProject = nullptr;
  }
  // Called after each test, failed ones too. The designer goes first because it holds a plain
  // pointer to the options and may still have its worker or a project run at work.
  void cleanup() {
    fDesigner.reset();
    fWorkspace.reset();
    fOptions.reset();
  }

  void typingAQueryMarksTheWithStatementsLines() {
    auto& d = openWithQuery();
    // The hits come after the pause in typing, through the timer.
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    QCOMPARE(d.MarkedLines(), (std::vector<int>{94, 95}));
    QVERIFY(!d.MarksStale());
    QCOMPARE(d.Message()->text(), QString("1 hit"));
    QCOMPARE(d.HitList()->rowCount(), 1);
    QCOMPARE(d.HitList()->item(0, 0)->text(), QString("94"));
    QCOMPARE(d.Tree()->model()->index(0, 0).isValid(), true);
    shot("designer-hits.png");
  }

  // Follows one selection in three directions: from the hit list to tree and source, from a tree
  // click to the source, and from the caret back to the tree.
  void aNodeClickSelectsItsTextAndTheCaretSelectsTheDeepestNode() {
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    // The hit's row in the list selects the node in the tree and its text in the source.
    d.HitList()->setCurrentCell(0, 0);
    QCOMPARE(selected(d.Source()),
             QString("with Items[I] do\n      Result := Result + Quantity * Price"));
    QCOMPARE(d.Tree()->currentIndex().data().toString(), QString("with_stmt   508   line 94"));
    // The deep node's name is in sight as it is: the tree does not scroll sideways.
    QCOMPARE(d.Tree()->horizontalScrollBar()->value(), 0);
    QVERIFY(d.Tree()->visualRect(d.Tree()->currentIndex()).left() >= 0);
    // In a narrow pane it scrolls just so far that the name shows, its parents' branches too.
    auto* split = static_cast<QSplitter*>(d.Tree()->parentWidget());
    // Squeezes the tree to about a sixth of the width, so that the deep node cannot show without
    // scrolling sideways.
    split->setSizes({1000, 200});
    QApplication::processEvents();
    // Clearing the current cell first makes the next call a real change; setting the cell that is
    // already current would signal nothing and the tree would not scroll again.
    d.HitList()->setCurrentCell(-1, -1);
    d.HitList()->setCurrentCell(0, 0);
    const QRect narrow = d.Tree()->visualRect(d.Tree()->currentIndex());
    QVERIFY2(d.Tree()->horizontalScrollBar()->value() > 0, "scrolled");
    // The left bound leaves room for at least one level of branches before the name; the right one
    // demands that 60 pixels of the row are in view.
    QVERIFY2(narrow.left() >= d.Tree()->indentation() &&
                 narrow.left() + 60 <= d.Tree()->viewport()->width(),
             qPrintable(QString("%1 in %2").arg(narrow.left()).arg(d.Tree()->viewport()->width())));
    shot("designer-narrow-tree.png");
    split->setSizes({650, 550});
    QApplication::processEvents();
    // A click on another node in the tree: "Price" of line 95.
    const auto& nodes = d.DesignerTree().Nodes();
    int price = -1;
    for (size_t i = 0; i < nodes.size() && price < 0; ++i)
      if (nodes[i].Token && nodes[i].Text == "Price" && nodes[i].Line == 95) price = int(i);
    QVERIFY(price >= 0);
    const QModelIndex index = indexOf(d, price);
    // scrollTo also expands collapsed parents; without it a row deep in the tree could have an
    // empty rectangle and the click would miss.
    d.Tree()->scrollTo(index);
    QApplication::processEvents();  // the view lays out the expanded rows
    const QRect r = d.Tree()->visualRect(index);
    // When the row starts left of the viewport its left edge is negative; taking 0 instead keeps
    // the click, 20 pixels further in, inside the pane.
    QTest::mouseClick(d.Tree()->viewport(), Qt::LeftButton, {},
                      QPoint(std::max(r.left(), 0) + 20, r.center().y()));
    QCOMPARE(d.Tree()->currentIndex(), index);
    QCOMPARE(selected(d.Source()), QString("Price"));
    QCOMPARE(d.Source()->textCursor().blockNumber(), 94);
    // The caret in "Quantity" selects that token in the tree.
    QTextCursor c(d.Source()->document()->findBlockByNumber(94));
    // \"Quantity\" starts at offset 25, after six blanks and \"Result := Result + \", so 26 puts
    // the caret behind its first letter.
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 26);
    d.Source()->setTextCursor(c);
    QVERIFY(d.Tree()->currentIndex().data().toString().contains("\"Quantity\""));
  }

  // A round trip: the query copied for the node under the caret is set as the Where and must mark
  // that node and no other.
  void copyXPathFindsExactlyThatNode() {
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    const auto& nodes = d.DesignerTree().Nodes();
    // The second "I" of TotalValue's loop (the one in Items[I]).
    int node = -1;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].Token && nodes[i].Text == "I" && nodes[i].Line == 94) node = int(i);
    QVERIFY(node >= 0);
    QTextCursor c(d.Source()->document()->findBlockByNumber(93));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 15);
    d.Source()->setTextCursor(c);
    const std::string xpath = d.CopyXPath();
    QCOMPARE(QApplication::clipboard()->text().toStdString(), xpath);
    // The copied query names the token type in a blank, so it reads like one the user would type.
    QVERIFY(xpath.find("<%tkIdentifier%>") != std::string::npos);
    d.SetQuery(xpath, {{"Line", "@ln"}});
    // Waits for the outcome itself, so the marks can be compared right away without polling.
    d.EvaluateNow();
    QCOMPARE(d.Marked(), std::vector<int>{node});
  }

  void aSyntaxErrorShowsAndGreysThePreviousHits() {
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    // The Where now ends in an open bracket. The failed query leaves the old marks in place and
    // only turns them stale, which is why the count and the lines below are unchanged.
    QTest::keyClicks(d.Where(), "[");
    QTRY_VERIFY(d.MarksStale());
    QVERIFY2(d.Message()->text().contains("Error: Syntax error in the expression"),
             qPrintable(d.Message()->text()));
    QCOMPARE(d.Marked().size(), size_t(1));
    QCOMPARE(d.MarkedLines(), (std::vector<int>{94, 95}));
    shot("designer-error.png");
    // An error before any blank has its position.
    d.SetQuery("//r[@ln = ]", {{"Line", "@ln"}});
    d.EvaluateNow();
    // This query has no blank in it, so the error can be tied to a character of the typed text.
    QVERIFY2(d.Message()->text().contains("(at character"), qPrintable(d.Message()->text()));
    // An unknown name.
    d.SetQuery("//r[<%no_such_rule%>]", {{"Line", "@ln"}});
    d.EvaluateNow();
    QVERIFY2(d.Message()->text().contains("no_such_rule"), qPrintable(d.Message()->text()));
  }

  void completionOffersNamesInsideABlank() {
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get());
    auto& d = *fDesigner;
    d.OpenFile(kStockItems);
    d.show();
    d.WaitForWorker();  // the tree pane is filled in the picture
    d.Where()->setFocus();
    QTest::keyClicks(d.Where(), "//r[<%with_s");
    // The prefix is only what follows the opening of the blank, not the whole Where.
    QCOMPARE(d.Completer()->completionPrefix(), QString("with_s"));
    QCOMPARE(d.Completer()->currentCompletion(), QString("with_stmt"));
    shot("designer-completion.png");
    // Stands for picking the entry in the list. The name replaces the typed \"with_s\" and the
    // blank is closed with it, so only the bracket is left to type.
    emit d.Completer()->activated(QString("with_stmt"));
    QCOMPARE(d.Where()->text(), QString("//r[<%with_stmt%>"));
    QTest::keyClicks(d.Where(), "]");
    QTRY_COMPARE(d.Marked().size(), size_t(1));
  }

  void aSourceEditThatAddsAWithStatementAddsAHit() {
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    // After "Result := 0;" of TotalValue.
    QTextCursor c(d.Source()->document()->findBlockByNumber(91));
    c.movePosition(QTextCursor::EndOfBlock);
    d.Source()->setTextCursor(c);
    QTest::keyClick(d.Source(), Qt::Key_Return);
    QTest::keyClicks(d.Source(), "  with Items[0] do Result := 1;");
    QTRY_COMPARE(d.Marked().size(), size_t(2));
    // 93 is the new statement on its single line; 95 and 96 are the old 94 and 95.
    QCOMPARE(d.MarkedLines(), (std::vector<int>{93, 95, 96}));
    shot("designer-edited.png");
    // A source that does not parse keeps the last tree, its hits greyed.
    QTest::keyClicks(d.Source(), " begin");
    QTRY_VERIFY(d.MarksStale());
    QVERIFY2(d.Message()->text().contains("Source: line"), qPrintable(d.Message()->text()));
    QCOMPARE(d.Marked().size(), size_t(2));
  }

  // Compares the designer's colours after an edit with those of a separate viewer that loads the
  // same text from a file.
  void anEditedLineIsColouredAsTheViewerColoursTheEditedText() {
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    QTextCursor c(d.Source()->document()->findBlockByNumber(91));
    c.movePosition(QTextCursor::EndOfBlock);
    d.Source()->setTextCursor(c);
    QTest::keyClick(d.Source(), Qt::Key_Return);
    // Puts keywords inside both kinds of comment, so that colouring by word alone would give a
    // different result.
    QTest::keyClicks(d.Source(), "  Result := 2; { begin } if I > 0 then Exit; // end");
    // Noted before the new colours arrive, to show below that recolouring moves neither the view
    // nor the caret.
    const int scroll = d.Source()->verticalScrollBar()->value();
    const int caret = d.Source()->textCursor().position();
    // The viewer over the same text, as the package reads it.
    QTemporaryDir dir;
    const std::string edited = dir.filePath("StockItems.pas").toStdString();
    {
      std::ofstream out(edited, std::ios::binary);
      // The text pane gives bare newlines, so they are turned into CRLF here; the binary mode
      // keeps the stream from changing them again.
      out << d.Source()->toPlainText().replace("\n", "\r\n").toStdString();
    }
    TQVIntf<IQVMorvaneLanguagePackage> pkg =
        QVCreatePackage(*QVPackageForFile(*fOptions, kStockItems, nullptr));
    TQVIntf<IQVSyntaxHighlight> h;
    TQVIntf<IQVMorvaneProcessingInfo> info;
    TWideString url{std::string_view(edited)};
    QVERIFY(pkg->CreateSyntaxHighlighterForUrl(url.get(), nullptr, nullptr, h.out(), info.out()));
    TSyntaxListBox viewer(nullptr, h);
    viewer.LoadFromFile(edited);
    std::vector<int> groups;
    for (int i = 0; i < viewer.document()->findBlockByNumber(92).length() - 1; ++i)
      groups.push_back(viewer.SelectCustomStyle(92, i));
    // Keyword, comment and plain text all on the new line.
    QVERIFY(std::set<int>(groups.begin(), groups.end()).size() >= 3);
    const auto shown = [&d](int Row) {
      std::vector<int> g;
      for (int i = 0; i < d.Source()->document()->findBlockByNumber(Row).length() - 1; ++i)
        g.push_back(d.Source()->SelectCustomStyle(Row, i));
      return g;
    };
    // Polls because the colours come with the worker's outcome, after the pause in typing; the
    // paint is compared only once the groups agree.
    QTRY_COMPARE(shown(92), groups);
    QCOMPARE(paint(d.Source(), 92), paint(&viewer, 92));
    // The lines the edit moved down keep their colours too.
    QCOMPARE(paint(d.Source(), 94), paint(&viewer, 94));
    QCOMPARE(d.Source()->textCursor().position(), caret);
    QCOMPARE(d.Source()->verticalScrollBar()->value(), scroll);
    // The hits follow the edit.
    QCOMPARE(d.MarkedLines(), (std::vector<int>{95, 96}));
  }

  void utf8TextBeforeAHitKeepsMarksAndSelectionsOnTheirCharacters() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("Accents.pas").toStdString();
    {
      std::ofstream out(file, std::ios::binary);
      out << "\xEF\xBB\xBFunit Accents;\r\ninterface\r\nimplementation\r\n"
             "procedure P;\r\nvar S: string;\r\nbegin\r\n"
             "  S := '\xC3\xA4\xC3\xB6\xE2\x82\xAC'; with S do S := '\xC3\xA9';\r\n"
             "end;\r\nend.\r\n";
    }
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get());
    auto& d = *fDesigner;
    d.OpenFile(file);
    d.show();
    d.SetQuery("//r[<%with_stmt%>]", {{"Line", "@ln"}});
    d.EvaluateNow();
    QVERIFY2(d.Marked().size() == 1, qPrintable(d.Message()->text()));
    const QString with = QString::fromUtf8("with S do S := '\xC3\xA9'");
    const auto marks = d.Source()->extraSelections();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].cursor.selectedText(), with);
    // The node selects its text; the caret selects the node under it.
    d.Tree()->setCurrentIndex(indexOf(d, withNode()));
    QCOMPARE(selected(d.Source()), with);
    QTextCursor c(d.Source()->document()->findBlockByNumber(6));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 24);  // the second S
    d.Source()->setTextCursor(c);
    QVERIFY2(d.Tree()->currentIndex().data().toString().contains("\"S\"   ") &&
                 d.Tree()->currentIndex().data().toString().contains("line 7"),
             qPrintable(d.Tree()->currentIndex().data().toString()));
    // The model keeps the node's number as the internal id of its indexes, so it can be used to
    // look the node up.
    const int sNode = int(d.Tree()->currentIndex().internalId());
    // Columns are 1-based and count bytes. 24 characters come before this S, but the three
    // accented ones take 2 + 2 + 3 bytes instead of 3, which gives 28 bytes and column 29.
    QCOMPARE(d.DesignerTree().Nodes()[size_t(sNode)].Column, 29);
    // Line 1 counts the bytes of the mark before its text.
    c = QTextCursor(d.Source()->document()->findBlockByNumber(0));
    // Offset 6 is inside \"Accents\", which starts at offset 5. With the three bytes of the mark
    // its byte column is 9, so ignoring the mark would miss the token.
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 6);
    d.Source()->setTextCursor(c);
    QVERIFY2(d.Tree()->currentIndex().data().toString().contains("\"Accents\""),
             qPrintable(d.Tree()->currentIndex().data().toString()));
    // After an edit on that line, the marks still sit on the with statement.
    c = QTextCursor(d.Source()->document()->findBlockByNumber(6));
    c.movePosition(QTextCursor::EndOfBlock);
    d.Source()->setTextCursor(c);
    d.Source()->insertPlainText(QString::fromUtf8(" S := '\xC3\xBC';"));
    d.ReparseNow();
    QCOMPARE(d.Marked().size(), size_t(1));
    QCOMPARE(d.Source()->extraSelections()[0].cursor.selectedText(), with);
    shot("designer-utf8.png");
  }

  void aSlowEvaluationOvertakenByAKeyShowsOnlyTheNewestHits() {
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get());
    auto& d = *fDesigner;
    d.OpenFile(kStockItems);
    d.resize(1200, 760);
    d.show();
    std::atomic<int> started{0};
    makeSlow(d, "//r[<%with_stmt%>]", started);
    // Taken before typing, so that the check below counts exactly the outcomes this test causes.
    const int shown = d.OutcomesShown();
    d.Where()->setFocus();
    QTest::keyClicks(d.Where(), "//r[<%with_stmt%>]");
    d.Completer()->popup()->hide();
    // Goes on only when the slow evaluation is really running; typing earlier would merely restart
    // the pause timer and nothing would be overtaken.
    QTRY_COMPARE(started.load(), 1);
    QTRY_VERIFY(d.BusyLabel()->isVisible());
    QVERIFY(d.Busy());
    shot("designer-busy.png");
    // The next keys, while the slow one runs: the tokens "Price".
    QTest::keyClicks(d.Where(), " | //t[. = 'Price']");
    d.Completer()->popup()->hide();
    QTRY_VERIFY(!d.Busy());
    d.WaitForWorker();
    // Two evaluations were asked for, but one outcome is shown: that of the overtaken query is
    // dropped.
    QCOMPARE(d.OutcomesShown(), shown + 1);
    QCOMPARE(d.ShownWhere(), std::string("//r[<%with_stmt%>] | //t[. = 'Price']"));
    std::vector<int> expected;
    const auto& nodes = d.DesignerTree().Nodes();
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].Name == "with_stmt" || (nodes[i].Token && nodes[i].Text == "Price"))
        expected.push_back(int(i));
    // More than two means the with statement and at least two \"Price\" tokens, so both halves of
    // the query take part.
    QVERIFY(expected.size() > 2);
    // Compared as vectors, so the marks must also be in rising node order without duplicates.
    QCOMPARE(d.Marked(), expected);
    QVERIFY(!d.BusyLabel()->isVisible());
  }

  void closingWhileBusyIsSafe() {
    // An evaluation under way.
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get());
    fDesigner->OpenFile(kStockItems);
    std::atomic<int> started{0};
    makeSlow(*fDesigner, "//r", started);
    fDesigner->SetQuery("//r", {{"Line", "@ln"}});
    // Destroying the window before this point might find an idle worker and test nothing.
    QTRY_COMPARE(started.load(), 1);
    fDesigner.reset();
    // Delivers events still queued from the worker; none of them may reach the window that is
    // gone.
    QApplication::processEvents();
    // A source edit being parsed, and a run over the project.
    QTemporaryDir trees;
    makeProject({kStockItems, kStockItems}, {}, trees.path());
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get(), [this] { return fProject; });
    fDesigner->OpenFile(kStockItems);
    fDesigner->SetQuery("//r[<%with_stmt%>]", {{"Line", "@ln"}});
    fDesigner->Source()->insertPlainText("{ x }");
    // Long enough for the pause timer to fire, so the edited text is with the worker when the
    // window closes.
    QTest::qWait(350);  // the parse starts after the pause
    QVERIFY(fDesigner->StartRunOnProject());
    fDesigner.reset();
    QApplication::processEvents();
  }

  void theProjectsEncodingAndDefinesReachTheParse() {
    QTemporaryDir dir;
    // UTF-8 without a byte-order mark: the project says so.
    const std::string file = dir.filePath("Umlaute.pas").toStdString();
    {
      std::ofstream out(file, std::ios::binary);
      out << "unit Umlaute;\r\ninterface\r\nimplementation\r\n"
             "procedure P;\r\nvar S: string;\r\nbegin\r\n"
             "  S := '\xC3\xA4\xC3\xB6\xE2\x82\xAC'; { \xC3\x9F } with S do S := '\xC3\xA9';\r\n"
             "{$IFDEF DESIGNED}\r\n  with S do Exit;\r\n{$ENDIF}\r\n"
             "end;\r\nend.\r\n";
    }
    QTemporaryDir trees;
    TQVProcessingOptions processing;
    processing.Encoding = "UTF-8";
    processing.Defines = "DESIGNED";
    makeProject({file}, processing, trees.path());
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get(), [this] { return fProject; });
    auto& d = *fDesigner;
    d.OpenFile(file);
    d.show();
    QCOMPARE(d.ProcessingOptions().Encoding, std::string("UTF-8"));
    // Offset 8 is the first character after the opening quote. Read in a one-byte encoding, the
    // three characters would show as seven.
    QCOMPARE(d.Source()->document()->findBlockByNumber(6).text().mid(8, 3),
             QString::fromUtf8("\xC3\xA4\xC3\xB6\xE2\x82\xAC"));
    d.SetQuery("//r[<%with_stmt%>]", {{"Line", "@ln"}});
    d.EvaluateNow();
    // Both with statements: the one only the define compiles, too.
    QVERIFY2(d.Marked().size() == 2, qPrintable(d.Message()->text()));
    QCOMPARE(d.MarkedLines(), (std::vector<int>{7, 9}));
    const QString with = QString::fromUtf8("with S do S := '\xC3\xA9'");
    QCOMPARE(d.Source()->extraSelections()[0].cursor.selectedText(), with);
    // An edit is written back as UTF-8: the marks still sit on their characters.
    QTextCursor c(d.Source()->document()->findBlockByNumber(6));
    c.movePosition(QTextCursor::EndOfBlock);
    d.Source()->setTextCursor(c);
    d.Source()->insertPlainText(QString::fromUtf8(" S := '\xC3\xBC';"));
    // Inserts before the with statement as well: \"{€}\" moves it by three characters but five
    // bytes, so marks placed by bytes would slip.
    c.setPosition(d.Source()->document()->findBlockByNumber(6).position() + 2);
    d.Source()->setTextCursor(c);
    d.Source()->insertPlainText(QString::fromUtf8("{\xE2\x82\xAC}"));
    d.ReparseNow();
    QVERIFY2(d.Marked().size() == 2, qPrintable(d.Message()->text()));
    QCOMPARE(d.Source()->extraSelections()[0].cursor.selectedText(), with);
    QCOMPARE(d.Source()->extraSelections()[1].cursor.selectedText(), QString("with S do Exit"));
    shot("designer-utf8-project.png");
    // Without the project's define the second with statement is not compiled.
    fDesigner = std::make_unique<TQVQueryDesigner>(fOptions.get());
    // The assignment has destroyed the earlier window, so the reference d must not be used from
    // here on.
    fDesigner->OpenFile(file);
    fDesigner->SetQuery("//r[<%with_stmt%>]", {{"Line", "@ln"}});
    fDesigner->EvaluateNow();
    QCOMPARE(fDesigner->Marked().size(), size_t(1));
  }

  void aSecondRunOnProjectReusesTheTrees() {
    QTemporaryDir trees;
    const std::string reports = std::string(QV_SOURCE_DIR) + "/examples/inventory/StockReports.pas";
    // The project is set before the file is opened, so the window and both runs work with the same
    // processing options.
    makeProject({kStockItems, reports}, {}, trees.path());
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    const auto first = d.RunOnProject();
    QCOMPARE(first.size(), size_t(2));
    // The counts come in the order of the project's files, StockItems.pas first.
    QCOMPARE(first[0].second, 1);
    QCOMPARE(d.ProjectRunStatistics().FilesCompiled, 2);
    QCOMPARE(d.ProjectRunStatistics().FilesReused, 0);
    QVERIFY(!QDir(trees.path()).entryList({"*.cmv"}).isEmpty());
    const auto second = d.RunOnProject();
    // Trees taken from the cache must give the same counts as freshly compiled ones.
    QCOMPARE(second, first);
    QCOMPARE(d.ProjectRunStatistics().FilesCompiled, 0);
    QCOMPARE(d.ProjectRunStatistics().FilesReused, 2);
    QVERIFY2(d.RunSummary()->text().contains("(0 compiled, 2 reused)"),
             qPrintable(d.RunSummary()->text()));
    // A run reports under its own list and leaves the message of the typed query alone.
    QCOMPARE(d.Message()->text(), QString("1 hit"));
    QCOMPARE(d.ScopeList()->rowCount(), 2);
    QCOMPARE(d.ScopeList()->item(0, 1)->text(), QString("1"));
    QVERIFY(!d.ProjectRunBusy());
    shot("designer-run-reused.png");
  }

  void aRunOnProjectShowsItsProgressAndTheButtonCancelsIt() {
    QTemporaryDir trees;
    // 200 entries keep the run going long enough for the second click to find it under way.
    makeProject(std::vector<std::string>(200, kStockItems), {}, trees.path());
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    auto* button = d.findChild<QPushButton*>("designerRunButton");
    QVERIFY(button);
    button->click();
    QVERIFY(d.ProjectRunBusy());
    QCOMPARE(button->text(), QString("Cancel Run"));
    QVERIFY(d.findChild<QProgressBar*>("designerRunProgress")->isVisible());
    // The same button starts and cancels. The run ends on its own thread, so the state is polled
    // afterwards instead of being checked at once.
    button->click();
    QTRY_VERIFY(!d.ProjectRunBusy());
    QTRY_COMPARE(button->text(), QString("Run on Project"));
    QVERIFY2(d.RunSummary()->text().startsWith("Cancelled: "), qPrintable(d.RunSummary()->text()));
    QVERIFY(!d.findChild<QProgressBar*>("designerRunProgress")->isVisible());
    // The window went on working meanwhile: the hits are those of the query.
    QCOMPARE(d.Marked().size(), size_t(1));
  }

  void aSavedQueryIsTheOneARunUses() {
    auto& d = openWithQuery();
    QTRY_COMPARE(d.Marked().size(), size_t(1));
    d.SetQuery("//r[<%with_stmt%> and @ln < 100]", {{"Line", "@ln"}, {"Text", "."}});
    TAOptions_AQueries_AQuery* q = d.SaveAsNew("With statements");
    QVERIFY(q);
    // The less-than sign of the comparison is stored escaped, while those that open a blank stay
    // as typed.
    QCOMPARE(q->GetWhere(), std::string("//r[<%with_stmt%> and @ln &lt; 100]"));
    QCOMPARE(q->GetAColumns()->Count(), 2);
    TAOptions_APackages_APackage* pascal = QVPackageForFile(*fOptions, kStockItems, nullptr);
    fProject = QVAddProject(fWorkspace.get(), "Stock", pascal, q);
    QVAddFiles(fProject, {kStockItems});
    QTemporaryDir trees;
    fOptions->GetAGeneral()->SetTempFolder(trees.path().toStdString());
    TQVIntf<IQVMorvaneLanguagePackage> pkg = QVCreatePackage(*pascal);
    const TQVProjectRunResult run =
        QVRunProjectHits(nullptr, pkg.get(), fProject, q, [](const std::string&) {});
    QCOMPARE(run.Hits.Rows.size(), size_t(1));
    QCOMPARE(run.Hits.Rows[0][0], std::string("94"));
    // Run on Project counts the hits per file.
    const auto counts = d.RunOnProject();
    QCOMPARE(counts.size(), size_t(1));
    QCOMPARE(counts[0].second, 1);
    QCOMPARE(d.ScopeList()->item(0, 1)->text(), QString("1"));
    // Saving back changes the same query.
    d.SetQuery("//r[<%with_stmt%>][1]", {{"Line", "@ln"}});
    // No query was opened with EditQuery here: SaveAsNew has made the new query the one that is
    // written back to.
    QVERIFY(d.SaveBack());
    QCOMPARE(q->GetWhere(), std::string("//r[<%with_stmt%>][1]"));
    // The columns are replaced, not added to: the two saved before become one.
    QCOMPARE(q->GetAColumns()->Count(), 1);
    // A stored query opens with its Where as typed.
    q->SetWhere("//r[@ln &lt; 100]");
    // The way back: the escaped sign from the options shows in the Where as a plain one.
    d.EditQuery(q);
    QCOMPARE(d.Where()->text(), QString("//r[@ln < 100]"));
  }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included below,
// after the class.
QV_VIEWS_TEST(TQVQueryDesignerTest);

#include "QVQueryDesigner_test.moc"
