/*
 * Shows a source file read-only with line numbers and colours its tokens by the groups a
 * highlighter interface reports. Loading splits the bytes into lines, decodes each one and keeps
 * in fByteEnds how its characters map to byte columns, since the highlighter counts bytes and the
 * view counts characters. The colouring class asks for the group of each character once, keeps the
 * runs with the text block and afterwards only applies formats, so hiding a group or changing the
 * palette asks nothing again. fByteEnds and fLines must describe the text in the document. The
 * viewer window puts such a view above a find bar and builds a new view for each file it opens.
 */
#include "QVSyntaxView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "QVErrors.h"
#include "QVFindBar.h"
#include "QVSourceText.h"
#include "QVUtility.h"
#include "QVWideString.h"

// Cuts the bytes at the first NUL and splits them at CR, LF or CR LF. A line end closes a line and
// opens none: "a\n" is one line, while "a\r\n\nb" is "a", "" and "b". The results point into
// Bytes, which must outlive them.
std::vector<std::string_view> QVSplitSourceLines(std::string_view Bytes) {
  Bytes = Bytes.substr(0, Bytes.find('\0'));
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const char c = Bytes[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(Bytes.substr(start, i - start));
    // CR LF is one line end; without this step each such pair would add an empty line.
    if (c == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Bytes.size()) lines.push_back(Bytes.substr(start));
  return lines;
}

namespace {

// Styles of the highlight groups by index; groups from 8 on are plain.
struct TGroupStyle {
  bool Bold;
  QColor Colour;  // invalid: the default text colour
};
// The index is the group number: group 4 is blue in normal weight, group 1 is bold in the default
// colour.
const TGroupStyle kGroupStyles[] = {
    {false, QColor()},           {true, QColor()},           {true, QColor(0, 128, 0)},
    {true, QColor(255, 0, 0)},   {false, QColor(0, 0, 255)}, {true, QColor()},
    {true, QColor(255, 0, 255)}, {true, QColor(0, 255, 0)},
};

/// The group runs of one line, kept with its block so that a repaint asks the package once.
struct TQVLineRuns : QTextBlockUserData {
  struct Run {
    // Start and Length count UTF-16 units of the block's text; Group is -1 when the view has no
    // highlighter.
    int Start, Length, Group;
  };
  std::vector<Run> Runs;
};

}  // namespace

// Decodes one line and, where characters and bytes differ in number, keeps for each character the
// column just after it. In UTF-8 "éa" the ends 2 and 3 become 3 and 4. With equal counts ByteEnds
// stays empty, which readers take as one byte per character.
TQVDecodedLine QVDecodeSourceLine(std::string_view Line, bool Utf8,
                                  const TQVSourceDecoder& Decoder) {
  std::u16string text;
  std::vector<int32_t> ends;
  Decoder.AppendDecoded(Line, Utf8, text, ends);
  TQVDecodedLine d;
  d.Text = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  // The decoder's ends are offsets; the highlighter counts columns from 1.
  if (ends.size() != Line.size()) {
    for (auto& e : ends) ++e;
    d.ByteEnds = std::move(ends);
  }
  return d;
}

// Passes the view as parent only; no document is attached until ColourNow, when the text is in
// place.
TQVSyntaxHighlighter::TQVSyntaxHighlighter(TSyntaxListBox* View)
    : QSyntaxHighlighter(static_cast<QObject*>(View)), fView(View) {}

void TQVSyntaxHighlighter::ColourNow() {
  // Attaching to a document schedules one colouring pass for the next turn of the event loop
  // and skips edits until then; run that pass now, so the view is coloured when it is loaded,
  // and the scheduled turn finds nothing left to do.
  if (document() != fView->document()) setDocument(fView->document());
  // This is a private slot of QSyntaxHighlighter, found by name at run time. If the Qt in use has
  // no such slot, invokeMethod returns false and a full pass runs instead.
  if (!QMetaObject::invokeMethod(this, "_q_delayedRehighlight", Qt::DirectConnection))
    rehighlight();
}

// Groups neighbouring characters of equal group into runs on the first visit and reuses them
// afterwards. The runs hold group numbers, not formats, so a later pass picks up changed formats
// by itself. A new highlighter needs them cleared first, as Recolour does.
void TQVSyntaxHighlighter::highlightBlock(const QString& Text) {
  auto* runs = static_cast<TQVLineRuns*>(currentBlockUserData());
  if (!runs) {
    runs = new TQVLineRuns;
    const int row = currentBlock().blockNumber();
    for (int i = 0; i < Text.size(); ++i) {
      const int group = fView->SelectCustomStyle(row, i);
      if (runs->Runs.empty() || runs->Runs.back().Group != group)
        runs->Runs.push_back({i, 0, group});
      ++runs->Runs.back().Length;
    }
    // The block takes ownership of the runs and deletes them with itself or when they are
    // replaced.
    setCurrentBlockUserData(runs);
  }
  for (const auto& r : runs->Runs) setFormat(r.Start, r.Length, fView->FormatOfGroup(r.Group));
}

namespace {
/// The strip left of the text that shows the line numbers.
class TQVGutter : public QWidget {
 public:
  explicit TQVGutter(TSyntaxListBox* View) : QWidget(View), fView(View) {}

 protected:
  // The view does the painting because the block geometry it needs is protected in QPlainTextEdit.
  void paintEvent(QPaintEvent* Event) override { fView->PaintGutter(Event); }

 private:
  TSyntaxListBox* fView;
};
}  // namespace

TSyntaxListBox::TSyntaxListBox(QWidget* AOwner, TQVIntf<IQVSyntaxHighlight> IHighlighter)
    : QPlainTextEdit(AOwner), fIHighlighter(std::move(IHighlighter)) {
  setObjectName("syntaxView");
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setWordWrapMode(QTextOption::NoWrap);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The gutter and the menu must exist before setFont: a font change ends in RecalculateView,
  // which places the gutter and sizes the formats by the group actions.
  fGutter = new TQVGutter(this);
  BuildMenu();
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // A scroll moves the gutter's pixels by the same distance; any other update repaints just the
  // matching band.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& Rect, int Dy) {
    if (Dy)
      fGutter->scroll(0, Dy);
    else
      fGutter->update(0, Rect.y(), fGutter->width(), Rect.height());
  });
  connect(this, &QPlainTextEdit::selectionChanged, fGutter, qOverload<>(&QWidget::update));
  RecalculateView();
}

TSyntaxListBox::~TSyntaxListBox() {
  // The colouring asks the highlighter while the document goes; let it go first.
  delete fColouring;
  fColouring = nullptr;
}

// Builds the context menu with one checkable item for each group of the schema. The groups are
// read once: a highlighter set later by Recolour keeps these items, and a group number beyond them
// is shown in the default format.
void TSyntaxListBox::BuildMenu() {
  fPopup = new QMenu(this);
  auto add = [this](const QString& Text, const QKeySequence& Keys, auto Slot) {
    auto* a = new QAction(Text, this);
    a->setShortcut(Keys);
    // Limits the keys to the view that has the focus, so several open views do not compete for
    // them.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, Slot);
    // Added to the widget as well as the menu, so that the shortcut works while the menu is
    // closed.
    addAction(a);
    fPopup->addAction(a);
    return a;
  };
  add(tr("Copy"), QKeySequence::Copy, [this] { Copy(); })->setObjectName("acCopy");
  fPopup->addSeparator();
  if (fIHighlighter) {
    auto schema = TQVIntf<IQVMorvaneSchema>::adopt(fIHighlighter->IHighlightSchema());
    const int groups = schema ? schema->GetCount() : 0;
    for (int g = 0; g < groups; ++g) {
      TWideString name = TWideString::adopt(schema->GetName(g));
      const QString caption = tr("Show ") + QString::fromStdString(QVSysStringToAnsi(name.get()));
      // Groups 0 to 8 get Ctrl+1 to Ctrl+9; later groups have no key.
      QKeySequence keys = g < 9 ? QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + g)) : QKeySequence();
      QAction* a = add(caption, keys, [this, g](bool On) { SetGroupShown(g, On); });
      a->setCheckable(true);
      a->setChecked(true);
      fStyles.push_back(a);
    }
    // fShown runs parallel to fStyles, both indexed by group number.
    fShown.assign(fStyles.size(), true);
    if (groups > 0) {
      fPopup->addSeparator();
      add(tr("Show All"), QKeySequence(), [this] {
        for (size_t g = 0; g < fStyles.size(); ++g) SetGroupShown(static_cast<int>(g), true);
      })->setObjectName("acShowAll");
      add(tr("Hide All"), QKeySequence(), [this] {
        for (size_t g = 0; g < fStyles.size(); ++g) SetGroupShown(static_cast<int>(g), false);
      })->setObjectName("acHideAll");
      fPopup->addSeparator();
    }
  }
  add(tr("Increase Font Size"), QKeySequence(Qt::CTRL | Qt::Key_I), [this] {
    IncreaseFont();
  })->setObjectName("acIncreaseFont");
  add(tr("Decrease Font Size"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] {
    DecreaseFont();
  })->setObjectName("acDecreaseFont");
}

namespace {

/// The text the highlighter coloured, when it can give it (a form stored in binary is coloured
/// as its text form), so that the rows are the lines it read; else the file's bytes.
std::string viewedText(IQVSyntaxHighlight* IHighlighter, const std::string& FileName) {
  TQVIntf<IQVSyntaxHighlight2> lines;
  // A missing highlighter or one without the second interface leads to the file itself.
  if (!IHighlighter ||
      IHighlighter->QueryInterface(IID_IQVSyntaxHighlight2,
                                   reinterpret_cast<void**>(lines.out())) != QV_S_OK ||
      !lines)
    return QVReadWholeFile(FileName);
  std::string text;
  const int32_t count = lines->GetLineCount();
  for (int32_t i = 1; i <= count; ++i) {
    text += TWideString::adopt(lines->GetLine(i)).ansi();
    // Ending each line, the last one too, lets QVSplitSourceLines return exactly these rows,
    // including an empty last one.
    text += "\r\n";
  }
  return text;
}

}  // namespace

namespace {

/// The lines of a file decoded for the view, and per line the byte ends of its characters.
struct TQVViewedLines {
  QString Text;
  // An empty entry means that the character at index i ends before byte column i + 2.
  std::vector<std::vector<int32_t>> ByteEnds;
  int32_t FirstColumn = 1;  ///< the byte column of the first character of line 1
};

// Decodes all lines into one text and collects their column tables. A UTF-8 byte order mark also
// selects UTF-8 decoding for every line, whatever Encoding says.
TQVViewedLines decodeLines(std::string_view Text, const std::string& Encoding) {
  const TQVSourceDecoder decoder(Encoding);
  const bool utf8 = Text.substr(0, 3) == "\xEF\xBB\xBF";
  const auto lines = QVSplitSourceLines(Text);
  TQVViewedLines v;
  v.Text.reserve(static_cast<qsizetype>(Text.size()));
  v.ByteEnds.resize(lines.size());
  // The mark fills columns 1 to 3, so the first visible character stands in column 4.
  v.FirstColumn = utf8 ? 4 : 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // The mark is shown as nothing; the columns of the first line still count its bytes.
    const int32_t skipped = (i == 0 && utf8) ? 3 : 0;
    if (skipped) line.remove_prefix(3);
    TQVDecodedLine d = QVDecodeSourceLine(line, utf8, decoder);
    if (skipped) {
      // The mark breaks the one-byte-per-character rule for this line, so its table is written
      // out: the first character gets 0 + 2, then 3 more, and ends before column 5.
      if (d.ByteEnds.empty())
        for (qsizetype k = 0; k < d.Text.size(); ++k)
          d.ByteEnds.push_back(static_cast<int32_t>(k) + 2);
      for (auto& e : d.ByteEnds) e += skipped;
    }
    // Separators go between lines only, so the document gets one block per line and no extra one
    // at the end.
    if (i) v.Text += QChar('\n');
    v.Text += d.Text;
    v.ByteEnds[i] = std::move(d.ByteEnds);
  }
  return v;
}

}  // namespace

// Reads and decodes before touching any member, so an exception while reading leaves the view as
// it was.
void TSyntaxListBox::LoadFromFile(const std::string& FileName, const std::string& Encoding) {
  TQVViewedLines v = decodeLines(viewedText(fIHighlighter.get(), FileName), Encoding);
  // Set before setPlainText, because a highlighter already attached can colour during that call
  // and looks up columns here.
  fByteEnds = std::move(v.ByteEnds);
  fFirstColumn = v.FirstColumn;
  // An empty file has 0 lines although the document still holds one block; the navigation, copying
  // and gutter code test fLines for this.
  fLines = fByteEnds.size();
  setPlainText(v.Text);
  RecalculateView();
  if (fIHighlighter) {
    if (!fColouring) fColouring = new TQVSyntaxHighlighter(this);
    fColouring->ColourNow();
  }
  SetTopLine(1);
}

// Puts another highlighter on the text already shown, without reloading it, and keeps the scroll
// position. The text is read again only for its column tables. A null highlighter changes nothing.
void TSyntaxListBox::Recolour(TQVIntf<IQVSyntaxHighlight> IHighlighter, const std::string& FileName,
                              const std::string& Encoding) {
  if (!IHighlighter) return;
  TQVViewedLines v = decodeLines(viewedText(IHighlighter.get(), FileName), Encoding);
  fIHighlighter = std::move(IHighlighter);
  fByteEnds = std::move(v.ByteEnds);
  fFirstColumn = v.FirstColumn;
  // If the new reading has fewer lines than the view shows, the remaining rows keep their numbers
  // and count columns as one byte per character.
  fLines = std::max<size_t>(fByteEnds.size(), static_cast<size_t>(blockCount()));
  const int h = horizontalScrollBar()->value();
  const int top = verticalScrollBar()->value();
  // The runs kept with each line were asked of the last highlighter: all are asked again.
  const bool blocked = blockSignals(true);
  // Setting null deletes the old runs, so highlightBlock builds new ones.
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) b.setUserData(nullptr);
  if (fColouring) {
    fColouring->rehighlight();
  } else {
    fColouring = new TQVSyntaxHighlighter(this);
    fColouring->ColourNow();
  }
  blockSignals(blocked);
  RecalculateView();
  verticalScrollBar()->setValue(top);
  horizontalScrollBar()->setValue(h);
}

// Turns a byte column counted from 1 into a character index counted from 0. With the ends 3 and 4
// of "éa", columns 1 and 2 both give index 0 and column 3 gives 1. A column past the table gives
// the line's length; without a table the result is not capped.
int TSyntaxListBox::IndexOfByteColumn(int Row, int32_t Column) const {
  if (Row >= 0 && static_cast<size_t>(Row) < fByteEnds.size()) {
    const auto& ends = fByteEnds[static_cast<size_t>(Row)];
    if (!ends.empty())  // the characters that end at or before the column lie before it
      return static_cast<int>(std::upper_bound(ends.begin(), ends.end(), Column) - ends.begin());
  }
  return std::max(0, Column - 1);
}

// The reverse of IndexOfByteColumn: a character starts where the one before it ends, so in "éa"
// index 1 gives column 3. Indexes past the end give the column after the last character. Index 0
// of the first row allows for a byte order mark.
int32_t TSyntaxListBox::ByteColumnOfIndex(int Row, int Index) const {
  if (Row >= 0 && static_cast<size_t>(Row) < fByteEnds.size()) {
    const auto& ends = fByteEnds[static_cast<size_t>(Row)];
    if (!ends.empty()) {
      if (Index <= 0) return Row == 0 ? fFirstColumn : 1;
      return ends[std::min(static_cast<size_t>(Index), ends.size()) - 1];
    }
  }
  return Index + 1;
}

// Asks for the group of one character, naming it by the column just after it: index 0 of a plain
// line is asked as column 2. An index beyond the table is passed as -1.
int TSyntaxListBox::SelectCustomStyle(int Row, int Index) const {
  if (!fIHighlighter) return -1;
  int32_t pos = Index + 2;
  if (Row >= 0 && static_cast<size_t>(Row) < fByteEnds.size()) {
    const auto& ends = fByteEnds[static_cast<size_t>(Row)];
    if (!ends.empty()) pos = Index < static_cast<int>(ends.size()) ? ends[size_t(Index)] : -1;
  }
  return fIHighlighter->GetTokenIndexInSchema(Row + 1, pos);
}

// Numbers without a format, -1 among them, give the default one. The reference points into members
// that UpdateFormats rebuilds, so use it at once.
const QTextCharFormat& TSyntaxListBox::FormatOfGroup(int Group) const {
  if (Group < 0 || static_cast<size_t>(Group) >= fFormats.size()) return fDefaultFormat;
  if (static_cast<size_t>(Group) < fShown.size() && !fShown[size_t(Group)])
    return fHiddenFormats[static_cast<size_t>(Group)];
  return fFormats[static_cast<size_t>(Group)];
}

// Rebuilds the formats from the palette and the group styles. Text already coloured keeps its old
// formats until the next rehighlight.
void TSyntaxListBox::UpdateFormats() {
  const QPalette& p = palette();
  fDefaultFormat = QTextCharFormat();
  fDefaultFormat.setForeground(p.color(QPalette::ButtonText));
  fFormats.assign(fStyles.size(), QTextCharFormat());
  fHiddenFormats.assign(fStyles.size(), QTextCharFormat());
  for (size_t g = 0; g < fFormats.size(); ++g) {
    QTextCharFormat& f = fFormats[g];
    f.setForeground(p.color(QPalette::ButtonText));
    if (g < std::size(kGroupStyles)) {
      if (kGroupStyles[g].Bold) f.setFontWeight(QFont::Bold);
      if (kGroupStyles[g].Colour.isValid()) f.setForeground(kGroupStyles[g].Colour);
    }
    // A hidden group keeps its font, so hiding it moves nothing; its text takes the background.
    fHiddenFormats[g] = f;
    fHiddenFormats[g].setForeground(p.color(QPalette::Base));
  }
}

// Has to run after each change of the font or of fLines, as both decide the gutter's width.
void TSyntaxListBox::RecalculateView() {
  const QFontMetrics fm(font());
  fCharWidth = fm.horizontalAdvance(QLatin1Char('W'));
  // Leaves room for the number after the last and a blank: 99 lines reserve the width of "100 ".
  fGutWidth = fm.horizontalAdvance(QString::number(fLines + 1) + QLatin1Char(' '));
  setTabStopDistance(8 * fm.horizontalAdvance(QLatin1Char(' ')));
  setViewportMargins(fGutWidth, 0, 0, 0);
  const QRect cr = contentsRect();
  fGutter->setGeometry(cr.left(), cr.top(), fGutWidth, cr.height());
  UpdateFormats();
  fGutter->update();
}

void TSyntaxListBox::resizeEvent(QResizeEvent* Event) {
  QPlainTextEdit::resizeEvent(Event);
  const QRect cr = contentsRect();
  // The gutter is in no layout, so it must be placed by hand on every resize.
  fGutter->setGeometry(cr.left(), cr.top(), fGutWidth, cr.height());
}

void TSyntaxListBox::changeEvent(QEvent* Event) {
  QPlainTextEdit::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    // The formats set no font size or family, so a new font needs no new colouring, unlike a new
    // palette.
    RecalculateView();
  } else if (Event->type() == QEvent::PaletteChange) {
    UpdateFormats();
    if (fColouring) fColouring->rehighlight();
  }
}

// Walks the visible blocks from the top and draws each number at its block's height, with the
// selected rows highlighted.
void TSyntaxListBox::PaintGutter(QPaintEvent* Event) {
  QPainter painter(fGutter);
  const QPalette& p = palette();
  painter.fillRect(Event->rect(), p.color(QPalette::Button));
  const QTextCursor cursor = textCursor();
  const int selFirst = document()->findBlock(cursor.selectionStart()).blockNumber();
  const int selLast = document()->findBlock(cursor.selectionEnd()).blockNumber();
  // Leaves half a character between the numbers and the dividing line.
  const int numberRight = fGutWidth - fCharWidth / 2;
  const int lineX = numberRight + 1;
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= Event->rect().bottom() &&
         static_cast<size_t>(block.blockNumber()) < fLines) {
    const int height = qRound(blockBoundingRect(block).height());
    const int row = block.blockNumber();
    const bool selected = cursor.hasSelection() && row >= selFirst && row <= selLast;
    if (selected) painter.fillRect(0, top, fGutWidth, height, p.color(QPalette::Highlight));
    painter.setPen(p.color(selected ? QPalette::HighlightedText : QPalette::ButtonText));
    painter.drawText(0, top, numberRight, height, Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(row + 1));
    top += height;
    block = block.next();
  }
  painter.setPen(p.color(QPalette::Light).darker(110));
  painter.drawLine(lineX, Event->rect().top(), lineX, Event->rect().bottom());
}

// Selects the whole line LineNo, counted from 1 and clamped to the file, and scrolls it to the top
// as far as the scroll range allows.
void TSyntaxListBox::SetTopLine(int LineNo) {
  if (fLines == 0) return;
  const int row = std::clamp(LineNo - 1, 0, static_cast<int>(fLines) - 1);
  const QTextBlock block = document()->findBlockByNumber(row);
  QTextCursor c(block);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  setTextCursor(c);
  // Without wrapping the scroll bar counts lines, so the row is its value. It is set last because
  // setTextCursor may scroll by itself.
  verticalScrollBar()->setValue(row);
}

void TSyntaxListBox::SelectRows(int First, int Last) {
  if (fLines == 0) return;
  const int last = static_cast<int>(fLines) - 1;
  QTextCursor c(document()->findBlockByNumber(std::clamp(First - 1, 0, last)));
  const QTextBlock end = document()->findBlockByNumber(std::clamp(Last - 1, 0, last));
  // A block's length includes its separator; one less stops at the end of the last line's text.
  c.setPosition(end.position() + end.length() - 1, QTextCursor::KeepAnchor);
  setTextCursor(c);
}

int TSyntaxListBox::TopLine() const { return firstVisibleBlock().blockNumber() + 1; }

// Copies every line the selection touches in full, each with CR LF. Without a selection this is
// the cursor's line; for an empty file the clipboard gets an empty text.
void TSyntaxListBox::Copy() {
  const QTextCursor c = textCursor();
  QTextBlock block = document()->findBlock(c.selectionStart());
  const QTextBlock last = document()->findBlock(c.selectionEnd());
  QString text;
  for (; block.isValid() && fLines > 0; block = block.next()) {
    text += block.text() + QStringLiteral("\r\n");
    if (block == last) break;
  }
  QApplication::clipboard()->setText(text);
}

// A font set in pixels reports a point size of -1, so its pixel size is used; SetFontSize writes
// back in the same unit.
int TSyntaxListBox::FontSize() const {
  const QFont f = font();
  return f.pointSize() > 0 ? f.pointSize() : f.pixelSize();
}

void TSyntaxListBox::SetFontSize(int Size) {
  QFont f = font();
  if (f.pointSize() > 0)
    f.setPointSize(Size);
  else
    f.setPixelSize(Size);
  setFont(f);
}

void TSyntaxListBox::IncreaseFont() {
  if (FontSize() < 72) SetFontSize(FontSize() + 1);
}

void TSyntaxListBox::DecreaseFont() {
  if (FontSize() > 1) SetFontSize(FontSize() - 1);
}

void TSyntaxListBox::SetGroupShown(int Group, bool Shown) {
  if (Group < 0 || static_cast<size_t>(Group) >= fShown.size()) return;
  // The actions listen to triggered, which setChecked does not emit, so this cannot call back into
  // itself. It comes before the early return so that the check mark always matches.
  fStyles[size_t(Group)]->setChecked(Shown);
  if (fShown[size_t(Group)] == Shown) return;
  fShown[size_t(Group)] = Shown;
  if (fColouring) fColouring->rehighlight();
}

bool TSyntaxListBox::IsGroupShown(int Group) const {
  return Group >= 0 && static_cast<size_t>(Group) < fShown.size() && fShown[size_t(Group)];
}

void TSyntaxListBox::contextMenuEvent(QContextMenuEvent* Event) {
  fPopup->exec(Event->globalPos());
}

void TSyntaxListBox::keyPressEvent(QKeyEvent* Event) {
  // The text view would copy the selected characters; the viewer copies whole lines.
  if (Event == QKeySequence::Copy) {
    Copy();
    return;
  }
  QPlainTextEdit::keyPressEvent(Event);
}

void TSyntaxListBox::wheelEvent(QWheelEvent* Event) {
  // With Ctrl each wheel event changes the size by one step, however far the wheel turned, and the
  // text does not scroll.
  if (Event->modifiers() & Qt::ControlModifier) {
    const int dy = Event->angleDelta().y();
    if (dy > 0) IncreaseFont();
    if (dy < 0) DecreaseFont();
    Event->accept();
    return;
  }
  QPlainTextEdit::wheelEvent(Event);
}

TQVTextViewer::TQVTextViewer(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName("textViewer");
  // Closing only hides the window, so OpenFile can show it again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // An empty view without a highlighter stands in until the first file, so fView is never null.
  fView = new TSyntaxListBox(this, nullptr);
  layout->addWidget(fView, 1);
  // The callbacks reach the view through fView at call time, because OpenFile replaces it.
  fFind = new TQVFindBar(
      this,
      [this](const QString& Text, bool Backward) {
        return fView->find(Text,
                           Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
      },
      [this](bool Backward) {
        // Puts the cursor where a search in that direction begins: the end for backward, the start
        // for forward.
        fView->moveCursor(Backward ? QTextCursor::End : QTextCursor::Start);
      });
  layout->addWidget(fFind);
  auto* find = new QAction(tr("Find"), this);
  find->setShortcut(QKeySequence::Find);
  find->setShortcutContext(Qt::WindowShortcut);
  connect(find, &QAction::triggered, fFind, &TQVFindBar::Activate);
  addAction(find);
  auto* go = new QAction(tr("Go to Line"), this);
  go->setObjectName("acGoToLine");
  go->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  go->setShortcutContext(Qt::WindowShortcut);
  connect(go, &QAction::triggered, this, &TQVTextViewer::GoToLine);
  addAction(go);
  resize(800, 600);
}

// Loads the file into a new view and swaps it in only on success; if loading throws, the new view
// is deleted and the window keeps the old file.
void TQVTextViewer::OpenFile(const std::string& FileName, int LineNo,
                             TQVIntf<IQVSyntaxHighlight> IHighlighter,
                             const std::string& Encoding) {
  auto* view = new TSyntaxListBox(this, std::move(IHighlighter));
  try {
    view->LoadFromFile(FileName, Encoding);
  } catch (...) {
    delete view;
    throw;
  }
  auto* box = static_cast<QVBoxLayout*>(layout());
  // The layout hands back the item that held the old view: it is ours to delete.
  delete box->replaceWidget(fView, view);
  delete fView;
  fView = view;
  fFileName = FileName;
  setWindowTitle(QStringLiteral("codeMorvane Text Viewer [") + QString::fromStdString(FileName) +
                 QStringLiteral("]"));
  show();
  raise();
  activateWindow();
  fView->setFocus();
  // The scroll range is known once the view has its size.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  fView->SetTopLine(LineNo);
}

void TQVTextViewer::GoToLine() {
  bool ok = false;
  const int line =
      QInputDialog::getInt(this, tr("Go to Line"), tr("Line number:"), fView->TopLine(), 1,
                           std::max(1, fView->LineCount()), 1, &ok);
  if (ok) fView->SetTopLine(line);
}
