// The hot text and the about box: the rich text read, placeholders replaced keeping their format,
// the pointing hand and the click only over the product address.
#include "QVAboutForm.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "QVEditDialog.h"
#include "QVHotText.h"
#include "QVUtility.h"
#include "QVVerInfo.h"
#include "QVViewsTest.h"

namespace {

QString plain(TQVHotText& Text) { return Text.View()->document()->toPlainText(); }

// A cursor's charFormat describes the character before it, so the cursor is set one past Position
// to read the character at Position itself.
QTextCharFormat formatAt(TQVHotText& Text, int Position) {
  QTextCursor c(Text.View()->document());
  c.setPosition(Position + 1);
  return c.charFormat();
}

/// The middle of the character at Position, in the view's viewport.
QPoint pointOf(TQVHotText& Text, int Position) {
  QTextCursor c(Text.View()->document());
  c.setPosition(Position);
  QRect r = Text.View()->cursorRect(c);
  return QPoint(r.x() + 3, r.center().y());
}

// Delivers a hover move, with no button held, straight to the viewport without moving the real
// pointer. sendEvent returns after the event is handled, so the cursor shape can be checked at
// once.
void moveTo(QWidget* Viewport, QPoint At) {
  QMouseEvent move(QEvent::MouseMove, At, Viewport->mapToGlobal(At), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(Viewport, &move);
}

}  // namespace

// Qt Test runs the private slots as test cases. The class is declared in a .cpp file, so the moc
// output has to be included at the end of it.
class TQVAboutFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this slot with placeholdersAreReplaced by the _data suffix and runs that test
  // once for each row.
  void placeholdersAreReplaced_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::newRow("no placeholders")
        << QByteArray("{\\rtf1 Plain text.\\par Second}") << "Plain text.\nSecond";
    QTest::newRow("two on a line")
        << QByteArray("{\\rtf1 <%Long%> and <%B%>.}") << "a longer caption and b.";
    // The embed is registered as "<%Long%>", so this row shows that the lookup ignores letter
    // case.
    QTest::newRow("letter case") << QByteArray("{\\rtf1 [<%long%>]}") << "[a longer caption]";
    // An opening "<%" without its "%>" is ordinary text and must not raise the unknown embed
    // error.
    QTest::newRow("unclosed") << QByteArray("{\\rtf1 <%B%> <%B and more}") << "b <%B and more";
    QTest::newRow("escapes") << QByteArray("{\\rtf1 \\{x\\} caf\\'e9\\tab y}")
                             << "{x} caf\u00e9\ty";
    // The font table, colour table and generator group hold data about the document, so none of
    // their words may reach the visible text.
    QTest::newRow("tables skipped")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f0 Sans;}}{\\colortbl;\\red1\\green2\\blue3;}"
               "{\\*\\generator x;}\\f0\\cf1 Hi}")
        << "Hi";
  }
  void placeholdersAreReplaced() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    TQVHotText hot;
    TQVHotTextEmbed::Create(hot, "<%Long%>", "a longer caption");
    TQVHotTextEmbed::Create(hot, "<%B%>", "b");
    hot.LoadFromRtf(rtf);
    QCOMPARE(plain(hot), text);
  }

  // Checks that replacing one placeholder with a longer caption moves the start of the next one,
  // and that each caption takes the format its placeholder had.
  void theSecondPlaceholderShiftsAndCaptionsKeepTheirFormat() {
    TQVHotText hot;
    auto& first = TQVHotTextEmbed::Create(hot, "<%Long%>", "a longer caption");
    auto& second = TQVHotTextEmbed::Create(hot, "<%B%>", "b");
    hot.LoadFromRtf(
        "{\\rtf1{\\colortbl;\\red0\\green0\\blue204;}x {\\b <%Long%>} "
        "{\\i\\cf1\\fs40 <%B%>} y}");
    // "x " takes positions 0 and 1, so the first caption starts at 2. It is 16 characters long and
    // a space follows, which puts the second at 19 in the finished text.
    QCOMPARE(first.SelStart(), 2);
    QCOMPARE(second.SelStart(), 2 + 16 + 1);
    QCOMPARE(formatAt(hot, first.SelStart()).fontWeight(), int(QFont::Bold));
    // Offset 15 is the last of the 16 characters: the bold must cover the whole caption, not just
    // its start.
    QCOMPARE(formatAt(hot, first.SelStart() + 15).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(hot, 0).fontWeight() != int(QFont::Bold));
    QTextCharFormat b = formatAt(hot, second.SelStart());
    QVERIFY(b.fontItalic());
    // The colour table opens with an empty entry 0, so \cf1 picks the blue. \fs counts half
    // points, which makes \fs40 a size of 20.
    QCOMPARE(b.foreground().color(), QColor(0, 0, 204));
    QCOMPARE(b.fontPointSize(), 20.0);
  }

  void errorsOfTheHotText() {
    TQVHotText hot;
    TQVHotTextEmbed::Create(hot, "<%Known%>", "k");
    // A name that differs only in letter case counts as a duplicate.
    QVERIFY_THROWS_EXCEPTION(std::exception, TQVHotTextEmbed::Create(hot, "<%KNOWN%>", "again"));
    try {
      TQVHotTextEmbed::Create(hot, "<%Known%>", "again");
    } catch (const std::exception& e) {
      QCOMPARE(QString(e.what()), QString("Embed already exists (<%Known%>)."));
    }
    // The known placeholder comes first, so the error has to name the one that failed and not
    // simply the first one found.
    try {
      hot.LoadFromRtf("{\\rtf1 <%Known%> <%Nope%>}");
      QFAIL("an unknown placeholder loaded");
    } catch (const std::exception& e) {
      QCOMPARE(QString(e.what()), QString("Unknown embed (<%Nope%>)."));
    }
    try {
      hot.LoadFromFile("/nonexistent/about.rtf");
      QFAIL("a missing file loaded");
    } catch (const std::exception& e) {
      QVERIFY(QString(e.what()).contains("/nonexistent/about.rtf"));
    }
    try {
      hot.LoadFromRtf("plain text");
      QFAIL("text that is not rich text loaded");
    } catch (const std::exception& e) {
      QVERIFY(QString(e.what()).startsWith("Unable to read rich text ("));
    }
  }

  void memoryFacts() {
    QCOMPARE(QVFormatPhysicalMem(512ull * 1024 * 1024), std::string("524,288 KB"));
    QCOMPARE(QVFormatPhysicalMem(1024ull * 999), std::string("999 KB"));
    QCOMPARE(QVFormatPhysicalMem(16ull * 1024 * 1024 * 1024), std::string("16,777,216 KB"));
    QCOMPARE(QVFormatMemoryLoad(37), std::string("37 %"));
    // These figures come from the machine running the test, so only their ranges can be checked.
    TQVMemoryStatus real = QVReadMemoryStatus();
    QVERIFY(real.TotalPhys > 0);
    QVERIFY(real.MemoryLoad >= 0 && real.MemoryLoad <= 100);
  }

  void theAboutBoxShowsTheFactsAndOnlyTheAddressIsHot() {
    QList<QUrl> opened;
    // Records addresses in place of opening a browser. The hook is global and refers to the local
    // list, so it must not outlive this test.
    QVDialogHooks::OpenUrl = [&](const QUrl& Url) { opened << Url; };
    // Fixed memory figures make the expected texts "524,288 KB" and "37 %" independent of the
    // machine.
    TQVAboutForm about(nullptr, QVGetProgramFolder() + "about.rtf", {512ull * 1024 * 1024, 37});
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.windowTitle(), QString("About codeMorvane"));
    TQVHotText& hot = *about.HotText();
    const QString text = plain(hot);
    for (const std::string& fact :
         {QVVerInfo::ProductName(), std::string(QVVerInfo::cProductEdition),
          QVVerInfo::ProductVersionInfo(), QVVerInfo::ProductUrl(), std::string("524,288 KB"),
          std::string("37 %")})
      QVERIFY2(text.contains(QString::fromStdString(fact)), fact.c_str());
    QVERIFY(!text.contains("<%"));
    // hasFocus needs an active window, which some platforms do not grant; focusWidget still names
    // the child that would get the focus.
    QVERIFY(about.OkButton()->hasFocus() || about.focusWidget() == about.OkButton());

    TQVHotTextEmbed *url = nullptr, *name = nullptr;
    QVERIFY(hot.FindEmbed("<%ProductUrl%>", url));
    QVERIFY(hot.FindEmbed("<%ProductName%>", name));
    QWidget* viewport = hot.View()->viewport();
    // Two characters in from the start, the point lies inside the caption and clear of its edge.
    moveTo(viewport, pointOf(hot, url->SelStart() + 2));
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    moveTo(viewport, pointOf(hot, name->SelStart() + 2));
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
    // The blank right of the address line is not the address.
    const QPoint past = pointOf(hot, url->SelStart());
    // Same height as the address but 4 pixels from the right edge, where a hit test that took the
    // nearest character would still find the address.
    moveTo(viewport, QPoint(viewport->width() - 4, past.y()));
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
    // The name is clicked first, while the list is still empty, so an entry added by the wrong
    // embed cannot be mistaken for the address click.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, pointOf(hot, name->SelStart() + 2));
    QVERIFY(opened.isEmpty());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, pointOf(hot, url->SelStart() + 2));
    QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromStdString(QVVerInfo::ProductUrl()))});
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(QV_SHOTS_DIR);
    QVERIFY(about.grab().save(QString(QV_SHOTS_DIR) + "/about.png"));
    QVDialogHooks::Reset();
  }
};

QV_VIEWS_TEST(TQVAboutFormTest);
#include "QVAboutForm_test.moc"
