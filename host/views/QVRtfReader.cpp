/*
 * Turns RTF bytes into formatted text in a QTextDocument. Read walks the input byte by byte:
 * braces push and pop a formatting state, a backslash goes to control, which hands words to apply,
 * and other characters go to text, which routes them by the destination of the current group. Body
 * text gathers in fPending and is written by flush in the format then on top of the stack, so
 * flush has to run before that format changes. The font and colour tables fill fFonts and fColors,
 * which later words look up by number.
 */
#include "QVRtfReader.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cctype>
#include <map>
#include <vector>

#include "QVErrors.h"

namespace {

// Where the characters of a group go; Skip drops them while the braces inside are still counted.
enum class TDestination { Text, FontTable, ColorTable, Skip };

// What a group inherits on '{' and gives back on '}', so formatting set inside a group ends with
// it.
struct TState {
  QTextCharFormat Char;
  Qt::Alignment Align = Qt::AlignLeft;
  TDestination Dest = TDestination::Text;
};

class TRtfReader {
 public:
  TRtfReader(const QByteArray& Rtf, QTextDocument& Document)
      : fRtf(Rtf), fDoc(Document), fCursor(&Document), fCp1252("Windows-1252") {}

  // Raises before the document is cleared, so a text that is not RTF leaves the old content in
  // place.
  void Read() {
    if (!fRtf.startsWith("{\\rtf"))
      throw EQVError("Unable to read rich text (the text does not start with {\\rtf).");
    fDoc.clear();
    fCursor = QTextCursor(&fDoc);
    // The bottom state is never popped, so state() stays valid even when the input has more '}'
    // than '{'.
    fStack.push_back(TState{});
    while (fAt < fRtf.size()) {
      const char c = fRtf[fAt++];
      if (c == '{') {
        flush();
        fStack.push_back(fStack.back());
      } else if (c == '}') {
        // Pending text belongs to the closing group and must be written before its state is
        // popped.
        flush();
        // Colour text left without its ';' still closes an entry here.
        if (fStack.back().Dest == TDestination::ColorTable && !fColorText.isEmpty()) colorEnd();
        if (fStack.size() > 1) fStack.pop_back();
      } else if (c == '\\') {
        control();
      } else if (c != '\r' && c != '\n') {
        text(QByteArray(1, c));
      }
    }
    flush();
  }

 private:
  TState& state() { return fStack.back(); }

  void text(const QByteArray& Bytes) {
    switch (state().Dest) {
      case TDestination::Text:
        fPending += Bytes;
        break;
      case TDestination::FontTable:
        fontText(Bytes);
        break;
      case TDestination::ColorTable:
        fColorText += Bytes;
        // Works because callers pass one byte at a time, so a ';' arrives alone.
        if (Bytes == ";") colorEnd();
        break;
      case TDestination::Skip:
        break;
    }
  }

  // Writes the gathered bytes with the current character format. Alignment is set on the paragraph
  // only when there is text to write, so the last run written to a paragraph decides it.
  void flush() {
    if (fPending.isEmpty()) return;
    QTextBlockFormat block = fCursor.blockFormat();
    if (block.alignment() != state().Align) {
      block.setAlignment(state().Align);
      fCursor.setBlockFormat(block);
    }
    fCursor.insertText(fCp1252.decode(fPending), state().Char);
    fPending.clear();
  }

  // Collects a name up to ';' and files it under the last \f number: "\f1 Arial;" stores "Arial"
  // as font 1.
  void fontText(const QByteArray& Bytes) {
    for (char c : Bytes) {
      if (c == ';') {
        fFonts[fFontNumber] = fFontName.trimmed();
        fFontName.clear();
      } else {
        fFontName += QChar::fromLatin1(c);
      }
    }
  }

  // Closes one colour entry. An entry with no components is stored as an invalid colour to keep
  // the numbering: ";\red255\green0\blue0;" gives an invalid entry 0 and red as entry 1.
  void colorEnd() {
    fColors.push_back(fColorSet ? fColor : QColor());
    fColorSet = false;
    fColor = QColor(0, 0, 0);
    fColorText.clear();
  }

  // Reads one control after the backslash: either a single symbol, or a word of letters with an
  // optional signed number and one blank, which is swallowed.
  void control() {
    if (fAt >= fRtf.size()) return;
    const char c = fRtf[fAt];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++fAt;
      if (c == '\'' && fAt + 2 <= fRtf.size()) {
        bool ok = false;
        // Two hex digits give one Windows-1252 byte: \'e9 becomes 0xE9, decoded later by flush as
        // é. Digits that do not parse are dropped.
        const int byte = fRtf.mid(fAt, 2).toInt(&ok, 16);
        fAt += 2;
        if (ok) text(QByteArray(1, static_cast<char>(byte)));
      } else if (c == '*') {
        // Holds until the group's '}' brings back the outer state.
        state().Dest = TDestination::Skip;
      } else if (c == '\\' || c == '{' || c == '}') {
        text(QByteArray(1, c));
      } else if (c == '~') {
        // 0xA0 is the non-breaking space in Windows-1252.
        text("\xA0");
      }
      return;
    }
    QByteArray word;
    while (fAt < fRtf.size() && std::isalpha(static_cast<unsigned char>(fRtf[fAt])))
      word += fRtf[fAt++];
    bool hasValue = false;
    int value = 0;
    int sign = 1;
    if (fAt < fRtf.size() && fRtf[fAt] == '-') {
      sign = -1;
      ++fAt;
    }
    while (fAt < fRtf.size() && std::isdigit(static_cast<unsigned char>(fRtf[fAt]))) {
      value = value * 10 + (fRtf[fAt++] - '0');
      hasValue = true;
    }
    value *= sign;
    if (fAt < fRtf.size() && fRtf[fAt] == ' ') ++fAt;  // the delimiting blank
    apply(word, hasValue, value);
  }

  void apply(const QByteArray& Word, bool HasValue, int Value) {
    // A switch without a number or with a nonzero one is on: \b and \b1 start bold, \b0 ends it.
    const bool on = !HasValue || Value != 0;
    TState& s = state();
    if (Word == "fonttbl") {
      s.Dest = TDestination::FontTable;
    } else if (Word == "colortbl") {
      s.Dest = TDestination::ColorTable;
    } else if (Word == "stylesheet" || Word == "info" || Word == "pict" || Word == "header" ||
               Word == "footer") {
      s.Dest = TDestination::Skip;
    } else if (s.Dest == TDestination::FontTable) {
      if (Word == "f") fFontNumber = Value;
    } else if (s.Dest == TDestination::ColorTable) {
      if (Word == "red") fColor.setRed(Value);
      if (Word == "green") fColor.setGreen(Value);
      if (Word == "blue") fColor.setBlue(Value);
      fColorSet = true;
    } else if (s.Dest == TDestination::Skip) {
      return;
    } else {
      // Text read so far must be written in the old format and paragraph before the word changes
      // either.
      flush();
      if (Word == "par") {
        fCursor.insertBlock();
      } else if (Word == "line") {
        fCursor.insertText(QString(QChar::LineSeparator), s.Char);
      } else if (Word == "tab") {
        text("\t");
      } else if (Word == "b") {
        s.Char.setFontWeight(on ? QFont::Bold : QFont::Normal);
      } else if (Word == "i") {
        s.Char.setFontItalic(on);
      } else if (Word == "ul") {
        s.Char.setFontUnderline(on);
      } else if (Word == "ulnone") {
        s.Char.setFontUnderline(false);
      } else if (Word == "fs" && HasValue && Value > 0) {
        // The size is in half points: \fs25 is 12.5 points.
        s.Char.setFontPointSize(Value / 2.0);
      } else if (Word == "f" && fFonts.count(Value)) {
        s.Char.setFontFamilies({fFonts[Value]});
      } else if (Word == "cf") {
        // Entry 0, a number outside the table and an invalid entry all fall back to the default
        // text colour.
        if (Value > 0 && Value < static_cast<int>(fColors.size()) &&
            fColors[static_cast<size_t>(Value)].isValid())
          s.Char.setForeground(fColors[static_cast<size_t>(Value)]);
        else
          s.Char.clearForeground();
      } else if (Word == "plain") {
        s.Char = QTextCharFormat();
      } else if (Word == "pard" || Word == "ql") {
        s.Align = Qt::AlignLeft;
      } else if (Word == "qc") {
        s.Align = Qt::AlignHCenter;
      } else if (Word == "qr") {
        s.Align = Qt::AlignRight;
      }
    }
  }

  // Held by reference, so the bytes must outlive the reader.
  const QByteArray& fRtf;
  QTextDocument& fDoc;
  QTextCursor fCursor;
  QStringDecoder fCp1252;
  qsizetype fAt = 0;
  std::vector<TState> fStack;
  // Undecoded bytes of body text waiting for flush.
  QByteArray fPending;
  std::map<int, QString> fFonts;
  int fFontNumber = 0;
  QString fFontName;
  std::vector<QColor> fColors;
  QColor fColor{0, 0, 0};
  bool fColorSet = false;
  QByteArray fColorText;
};

}  // namespace

void QVReadRtf(const QByteArray& Rtf, QTextDocument& Document) { TRtfReader(Rtf, Document).Read(); }
