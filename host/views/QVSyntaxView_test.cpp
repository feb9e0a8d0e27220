/*
 * Tests the source viewer from its helpers up to its window: splitting bytes into lines, decoding
 * them, then the text view, then the viewer window with find and go to line. Most slots write a
 * small file into the shared temporary directory, load it into a fresh view or window and compare
 * the text, selection, formats or clipboard with expected values. Highlighters come from real
 * language packages, loaded through PascalHighlighter; tests that pass null instead get an
 * uncoloured view. Rows passed to Qt's block functions count from 0, while SetTopLine, SelectRows
 * and OpenFile count lines from 1.
 */
#include "QVSyntaxView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <fstream>

#include "QVErrors.h"
#include "QVFindBar.h"
#include "QVPackageF.h"
#include "QVViewsTest.h"
#include "QVWideString.h"

namespace {

/// The pascal package's highlighter for FileName, through the host's loader.
TQVIntf<IQVSyntaxHighlight> PascalHighlighter(const std::string& FileName,
                                              const char* Package = QV_PASCAL_PACKAGE_PATH) {
  // Package picks the library to load, so the form test can pass another one. A null result means
  // the package made no highlighter. The view accepts that and stays plain, which is why callers
  // check HasHighlighter before they look at colours.
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  QVCreateInstance(Package, nullptr, pkg);
  TQVIntf<IQVSyntaxHighlight> h;
  TQVIntf<IQVMorvaneProcessingInfo> info;
  TWideString url(FileName);
  if (!pkg->CreateSyntaxHighlighterForUrl(url.get(), nullptr, nullptr, h.out(), info.out()))
    return nullptr;
  return h;
}

/// Numbered lines "line 1" .. "line N", each ended by LF.
std::string NumberedLines(int N) {
  std::string s;
  for (int i = 1; i <= N; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

/// The format painted at character Index of line Row.
QTextCharFormat FormatAt(TSyntaxListBox& View, int Row, int Index) {
  // Reads the runs the highlighter put on the block's layout, not the character formats stored in
  // the document. A run covers start up to, but not including, start + length: one with start 10
  // and length 3 covers indexes 10, 11 and 12.
  const QTextBlock block = View.document()->findBlockByNumber(Row);
  for (const auto& r : block.layout()->formats())
    if (Index >= r.start && Index < r.start + r.length) return r.format;
  // No run covers the character, so the caller gets a default format with neither weight nor
  // colour set.
  return {};
}

}  // namespace

// QTest runs each private slot as one test on the same object, so fDir is shared by them and is
// removed with the object. Reusing a file name in it overwrites the earlier file.
class TQVSyntaxViewTest : public QObject {
  Q_OBJECT
  QTemporaryDir fDir;

  std::string Write(const QString& Name, const std::string& Text) {
    const std::string path = QDir(fDir.path()).filePath(Name).toStdString();
    // Binary mode keeps CR, LF and NUL bytes exactly as the test gives them. The stream is a
    // temporary, so it is flushed and closed at the end of this statement, before a view opens the
    // path.
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }

 private slots:
  void linesSplitAsTheScannerDoes() {
    struct Case {
      const char* what;
      std::string bytes;
      std::vector<std::string> lines;
    };
    // In "cr cr lf" the first CR ends "a" and the following CR LF ends an empty line, giving three
    // lines. The NUL case passes its length, 8, because a string built from the bare literal would
    // stop at the NUL and never test the bytes behind it.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"lf", "a\nb\n", {"a", "b"}},
        {"cr lf", "a\r\nb\r\n", {"a", "b"}},
        {"lone cr", "a\rb", {"a", "b"}},
        {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
        {"last line without break", "a\nb", {"a", "b"}},
        {"empty lines kept", "\n\nx\n", {"", "", "x"}},
        {"ends at nul", std::string("a\nb\0c\nd\n", 8), {"a", "b"}},
    };
    for (const auto& c : cases) {
      std::vector<std::string> got;
      // The split returns views into c.bytes, so they are copied into strings to be comparable
      // with the expected lines.
      for (auto l : QVSplitSourceLines(c.bytes)) got.emplace_back(l);
      QVERIFY2(got == c.lines, c.what);
    }
  }

  void decodesCp1252AndUtf8WithByteColumns() {
    // In Windows-1252 byte 0x80 is the euro sign and 0xE9 is é. Each character takes one byte, so
    // ByteEnds stays empty.
    const TQVDecodedLine ansi = QVDecodeSourceLine("a\x80\xE9", false);
    QCOMPARE(ansi.Text, QString::fromUtf8("a\u20AC\u00E9"));
    QVERIFY(ansi.ByteEnds.empty());
    // "é" is two bytes: the characters end after bytes 1, 3, 4 (1-based positions 2, 4, 5).
    const TQVDecodedLine utf8 = QVDecodeSourceLine("a\xC3\xA9z", true);
    QCOMPARE(utf8.Text, QString::fromUtf8("a\u00E9z"));
    QCOMPARE(utf8.ByteEnds, (std::vector<int32_t>{2, 4, 5}));
    // 0xFF cannot occur in valid UTF-8. It becomes one replacement character, and decoding goes on
    // with the "z" behind it.
    const TQVDecodedLine bad = QVDecodeSourceLine("a\xFFz", true);
    QCOMPARE(bad.Text, QString::fromUtf8("a\uFFFDz"));
  }

  void decodesWithTheProjectsEncoding() {
    // Windows-1251: 0xC0 is the Cyrillic A; Shift_JIS: 0x82 0xA0 is one character of two bytes.
    const TQVDecodedLine cyrillic =
        QVDecodeSourceLine("a\xC0", false, TQVSourceDecoder("Windows-1251"));
    QCOMPARE(cyrillic.Text, QString::fromUtf8("a\u0410"));
    QVERIFY(cyrillic.ByteEnds.empty());
    const TQVDecodedLine wide =
        QVDecodeSourceLine("a\x82\xA0z", false, TQVSourceDecoder("SHIFT_JIS"));
    QCOMPARE(wide.Text, QString::fromUtf8("a\u3042z"));
    // "a" is byte 1, the wide character bytes 2 and 3, "z" byte 4, so the columns just after them
    // are 2, 4 and 5.
    QCOMPARE(wide.ByteEnds, (std::vector<int32_t>{2, 4, 5}));
    // A whole file: the encoding the project names, but a byte-order mark still means UTF-8.
    struct Case {
      const char* what;
      std::string bytes;
      const char* encoding;
      QString shown;
    };
    // The same byte 0xC0 shows as À by default and as the Cyrillic A under Windows-1251. In the
    // last case 0xD0 0x90 is that Cyrillic letter in UTF-8; read as Windows-1251 it would show as
    // two characters. The mark itself must not appear in the text.
    const Case cases[] = {
        {"default", "x := '\xC0';", "", QString::fromUtf8("x := '\u00C0';")},
        {"named", "x := '\xC0';", "Windows-1251", QString::fromUtf8("x := '\u0410';")},
        {"mark wins", "\xEF\xBB\xBFx := '\xD0\x90';", "Windows-1251",
         QString::fromUtf8("x := '\u0410';")},
    };
    for (const Case& c : cases) {
      TSyntaxListBox view(nullptr, nullptr);
      view.LoadFromFile(Write("e.pas", c.bytes), c.encoding);
      QVERIFY2(view.document()->toPlainText() == c.shown, c.what);
    }
  }

  void gutterIsAsWideAsTheLineCountPlusOne() {
    // The gutter has room for the line count plus one and a space. 9 and 99 are the counts where
    // the extra one adds a digit: 9 lines need the width of "10 ", 99 lines that of "100 ".
    for (const auto& [lines, widest] : {std::pair{9, "10 "}, std::pair{99, "100 "}}) {
      TSyntaxListBox view(nullptr, nullptr);
      view.LoadFromFile(Write("g.pas", NumberedLines(lines)));
      QCOMPARE(view.LineCount(), lines);
      QCOMPARE(view.GutterWidth(), QFontMetrics(view.font()).horizontalAdvance(widest));
      QCOMPARE(view.CharWidth(), QFontMetrics(view.font()).horizontalAdvance('W'));
    }
  }

  void topLineIsShownAndSelected() {
    struct Case {
      int asked, top, selected;
    };
    const std::string path = Write("t.pas", NumberedLines(200));
    for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{40, 40, 40}, Case{-5, 1, 1}}) {
      TSyntaxListBox view(nullptr, nullptr);
      view.resize(500, 300);
      view.show();
      view.LoadFromFile(path);
      view.SetTopLine(c.asked);
      QCOMPARE(view.TopLine(), c.top);
      QCOMPARE(view.textCursor().selectedText(), QString("line %1").arg(c.selected));
    }
    // A line past the end (the file changed since the run) selects the last line.
    TSyntaxListBox view(nullptr, nullptr);
    view.resize(500, 300);
    view.show();
    view.LoadFromFile(path);
    view.SetTopLine(5000);
    QCOMPARE(view.textCursor().selectedText(), QString("line 200"));
    // How far the view scrolls near the end depends on how many lines fit into 300 pixels, so only
    // a lower bound is checked here.
    QVERIFY(view.TopLine() > 150);
  }

  void copiesWholeRowsWithCrLf() {
    TSyntaxListBox view(nullptr, nullptr);
    view.LoadFromFile(Write("c.pas", NumberedLines(9)));
    view.SelectRows(3, 5);
    view.Copy();
    QCOMPARE(QApplication::clipboard()->text(), QString("line 3\r\nline 4\r\nline 5\r\n"));
    // A selection of a part of one line still copies that whole line.
    QTextCursor c = view.textCursor();
    c.setPosition(view.document()->findBlockByNumber(1).position() + 2);
    c.setPosition(c.position() + 1, QTextCursor::KeepAnchor);
    view.setTextCursor(c);
    // Sent as a key press, unlike the direct Copy call above, so this also covers the view's own
    // key handling.
    QTest::keySequence(&view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("line 2\r\n"));
  }

  void fontSizeStaysBetweenOneAnd72() {
    TSyntaxListBox view(nullptr, nullptr);
    QFont f = view.font();
    f.setPointSize(72);
    view.setFont(f);
    // At the upper limit the step has no effect, and the same holds for the step down from 1. The
    // last step, from 1 to 2, shows that a limit does not block the way back.
    view.IncreaseFont();
    QCOMPARE(view.font().pointSize(), 72);
    f.setPointSize(1);
    view.setFont(f);
    view.DecreaseFont();
    QCOMPARE(view.font().pointSize(), 1);
    view.IncreaseFont();
    QCOMPARE(view.font().pointSize(), 2);
  }

  void withoutHighlighterTextIsPlainAndMenuShort() {
    TSyntaxListBox view(nullptr, nullptr);
    view.LoadFromFile(Write("p.pas", "unit A;\nend.\n"));
    QVERIFY(!view.HasHighlighter());
    QCOMPARE(view.SelectCustomStyle(0, 0), -1);
    QVERIFY(view.document()->firstBlock().layout()->formats().isEmpty());
    QStringList items;
    for (QAction* a : view.Popup()->actions()) items << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(items, QStringList({"Copy", "-", "Increase Font Size", "Decrease Font Size"}));
  }

  void binaryFormShowsItsTextForm() {
    // object A: TA / Caption = 'Hi' / end, as a bare stream.
    const std::string path = Write("form.dfm", std::string("TPF0\x02TA\x01"
                                                           "A\x07"
                                                           "Caption\x06\x02Hi\0\0",
                                                           23));
    TSyntaxListBox view(nullptr, PascalHighlighter(path, QV_DFM_PACKAGE_PATH));
    QVERIFY(view.HasHighlighter());
    view.LoadFromFile(path);
    QCOMPARE(view.document()->toPlainText(), QString("object A: TA\n  Caption = 'Hi'\nend"));
    // Row 1 is "  Caption = 'Hi'", where index 12 is the opening quote. The file has no such row,
    // so the colours must follow the converted text and not the bytes on disk.
    QVERIFY(FormatAt(view, 1, 12).font().bold());  // the literal is coloured where it shows
  }

  void coloursByThePackagesGroups() {
    const std::string path = Write("colours.pas",
                                   "unit A;\n"
                                   "const S = 'x'; N = $FF; // note\n"
                                   "end.\n");
    TSyntaxListBox view(nullptr, PascalHighlighter(path));
    QVERIFY(view.HasHighlighter());
    view.LoadFromFile(path);
    QStringList items;
    for (QAction* a : view.Popup()->actions()) items << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(items,
             QStringList({"Copy", "-", "Show Other", "Show Reserved Words", "Show String Literals",
                          "Show Numbers", "Show Comments", "Show Symbols", "Show Assembler",
                          "Show Directives", "-", "Show All", "Hide All", "-", "Increase Font Size",
                          "Decrease Font Size"}));
    // Group numbers start at 0 and the shortcut digits at 1, so group 1, the reserved words,
    // answers to Ctrl+2.
    QCOMPARE(view.Styles()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_2));
    struct Case {
      const char* what;
      int row, index;
      bool bold;
      QColor colour;
    };
    const QColor text = view.palette().color(QPalette::ButtonText);
    // In row 1, "const S = 'x'; N = $FF; // note", index 6 is S, 10 the opening quote, 19 the
    // dollar sign and 25 the second slash. Changing the sample text moves these indexes.
    for (const Case& c :
         {Case{"unit", 0, 0, true, text}, Case{"'x'", 1, 10, true, Qt::darkGreen},
          Case{"$FF", 1, 19, true, Qt::red}, Case{"comment", 1, 25, false, Qt::blue},
          Case{"identifier", 1, 6, false, text}}) {
      const QTextCharFormat f = FormatAt(view, c.row, c.index);
      QVERIFY2((f.fontWeight() == QFont::Bold) == c.bold, c.what);
      QVERIFY2(f.foreground().color() == c.colour, c.what);
    }
    // Hiding a group paints its text in the background colour with the same font; the layout
    // stays; Show All brings it back.
    const auto width = [&view] {
      const QTextBlock first = view.document()->firstBlock();
      // The rectangle is not used. Asking for it makes the document lay the block out, so that
      // lineAt(0) below has a line to measure.
      view.document()->documentLayout()->blockBoundingRect(first);
      return first.layout()->lineAt(0).naturalTextWidth();
    };
    const qreal shownWidth = width();
    // Without this check, two widths of zero would make the later comparison pass.
    QVERIFY(shownWidth > 0);
    view.Styles()[1]->trigger();
    QVERIFY(!view.IsGroupShown(1));
    QCOMPARE(FormatAt(view, 0, 0).foreground().color(), view.palette().color(QPalette::Base));
    QCOMPARE(FormatAt(view, 0, 0).fontWeight(), int(QFont::Bold));
    QCOMPARE(width(), shownWidth);
    // Only group 1 was hidden, so the string literal in another group keeps its colour.
    QCOMPARE(FormatAt(view, 1, 10).foreground().color(), QColor(Qt::darkGreen));
    view.findChild<QAction*>("acHideAll")->trigger();
    QCOMPARE(FormatAt(view, 1, 10).foreground().color(), view.palette().color(QPalette::Base));
    view.findChild<QAction*>("acShowAll")->trigger();
    QCOMPARE(FormatAt(view, 0, 0).foreground().color(), text);
    QVERIFY(view.Styles()[1]->isChecked());
  }

  void viewerWindowFollowsTheFilesItIsGiven() {
    TQVTextViewer viewer;
    const std::string first = Write("first.pas", NumberedLines(300));
    viewer.OpenFile(first, 100, nullptr);
    // The test never calls show, so an exposed window means that OpenFile brought it up.
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(viewer.windowTitle(),
             QString::fromStdString("codeMorvane Text Viewer [" + first + "]"));
    QCOMPARE(viewer.View()->TopLine(), 100);
    QVERIFY(!viewer.isModal());
    const std::string second = Write("second.pas", NumberedLines(50));
    viewer.OpenFile(second, 7, nullptr);
    QCOMPARE(viewer.FileName(), second);
    QCOMPARE(viewer.View()->textCursor().selectedText(), QString("line 7"));
    // A file that cannot be read leaves the window as it was.
    QVERIFY_THROWS_EXCEPTION(EQVError, viewer.OpenFile(second + ".missing", 1, nullptr));
    // Name and line count are both checked, since a failed open must change neither the recorded
    // file nor the view.
    QCOMPARE(viewer.FileName(), second);
    QCOMPARE(viewer.View()->LineCount(), 50);
  }

  void findAndGoToLine() {
    TQVTextViewer viewer;
    viewer.OpenFile(Write("f.pas", NumberedLines(120)), 1, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTest::keySequence(&viewer, QKeySequence::Find);
    QVERIFY(viewer.FindBar()->isVisible());
    QTest::keyClicks(viewer.FindBar()->Field(), "line 110");
    QTest::keyClick(viewer.FindBar()->Field(), Qt::Key_Return);
    QCOMPARE(viewer.View()->textCursor().blockNumber(), 109);
    // The next search wraps around to the top.
    QVERIFY(viewer.FindBar()->FindText(false, "line 2"));
    QCOMPARE(viewer.View()->textCursor().blockNumber(), 1);
    QVERIFY(!viewer.FindBar()->FindText(false, "nothing like this"));
    QCOMPARE(viewer.FindBar()->Status(), QString("Not found"));
    QTest::keyClick(viewer.FindBar()->Field(), Qt::Key_Escape);
    QVERIFY(!viewer.FindBar()->isVisible());

    // Queued before the key press because the dialog is modal: the timer fires inside the dialog's
    // own event loop, while the keySequence call below is still running.
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->setIntValue(60);
      dialog->accept();
    });
    QTest::keySequence(&viewer, QKeySequence(Qt::CTRL | Qt::Key_G));
    QCOMPARE(viewer.View()->TopLine(), 60);
  }

  void zoomsWithControlWheel() {
    TSyntaxListBox view(nullptr, nullptr);
    view.show();
    const int size = view.font().pointSize();
    // An angle delta of 120 is one notch of a common wheel and must give one point. The event goes
    // to the viewport, where a real wheel event arrives; the scroll area passes it on to
    // wheelEvent.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &up);
    QCOMPARE(view.font().pointSize(), size + 1);
  }

  void tourShowsMainFormInTheViewer() {
    const std::string path = QV_SOURCE_DIR "/examples/inventory/MainForm.pas";
    TQVTextViewer viewer;
    viewer.resize(900, 560);
    viewer.OpenFile(path, 20, PascalHighlighter(path));
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QVERIFY(viewer.View()->HasHighlighter());
    // Saving an image does not create directories, so the path has to exist first.
    QDir().mkpath(QV_SHOTS_DIR);
    QVERIFY(viewer.grab().save(QV_SHOTS_DIR "/viewer.png"));
  }
};
// The macro defines a static whose initialiser registers the class before main runs. The moc file
// is included below because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same unit.
QV_VIEWS_TEST(TQVSyntaxViewTest);

#include "QVSyntaxView_test.moc"
