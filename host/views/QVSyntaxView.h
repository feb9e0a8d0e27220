// The source viewer: a read-only text view of one source file with a line-number gutter, coloured
// by the highlight groups of the file's language package, and the window that shows it.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVSourceText.h"

class QAction;
class QMenu;
class TQVFindBar;
class TSyntaxListBox;

/// The lines of a source file as the scanner reads them: a line ends at CR LF, a lone CR or a
/// lone LF, text after the last break is a line only when it is not empty, and the file ends at
/// its first NUL byte. Row numbers of the view thus equal the scanner's line numbers.
std::vector<std::string_view> QVSplitSourceLines(std::string_view Bytes);

/// One line decoded for display, and for each of its characters (UTF-16 units) the 1-based byte
/// column just after it, which is the position the package's highlighter is asked about. Empty
/// when every character is one byte.
struct TQVDecodedLine {
  QString Text;
  std::vector<int32_t> ByteEnds;
};

/// Decodes a line with the project's decoder: UTF-8 when Utf8 (a file with a byte-order mark),
/// else the decoder's code page (Windows-1252 by default, the code page of Delphi 5 sources).
/// Bytes the code page does not map show as U+FFFD, one per byte.
TQVDecodedLine QVDecodeSourceLine(std::string_view Line, bool Utf8,
                                  const TQVSourceDecoder& Decoder = QVDefaultSourceDecoder());

/// Colours the view's document: asks the view for each character's group once per line, keeps
/// the runs with the line, and lays them out with the group formats of the view.
class TQVSyntaxHighlighter : public QSyntaxHighlighter {
 public:
  explicit TQVSyntaxHighlighter(TSyntaxListBox* View);
  /// Colours the view's whole document at once.
  void ColourNow();

 protected:
  void highlightBlock(const QString& Text) override;

 private:
  TSyntaxListBox* fView;
};

/// The read-only text view of one source file.
class TSyntaxListBox : public QPlainTextEdit {
  Q_OBJECT
 public:
  /// IHighlighter may be null: the view then shows the file in the default text colour.
  TSyntaxListBox(QWidget* AOwner, TQVIntf<IQVSyntaxHighlight> IHighlighter);
  ~TSyntaxListBox() override;

  /// Reads the file (EQVError with the system's message if it cannot) in the project's
  /// Encoding (empty: Windows-1252; a byte-order mark selects UTF-8), shows line 1 at the top.
  void LoadFromFile(const std::string& FileName, const std::string& Encoding = std::string());
  /// Colours the text shown now with IHighlighter, made for FileName, which holds that text as
  /// the package reads it (an edit written out); the text, caret and scroll position stay.
  void Recolour(TQVIntf<IQVSyntaxHighlight> IHighlighter, const std::string& FileName,
                const std::string& Encoding = std::string());
  /// The character index (0-based) on row Row (0-based) where the 1-based byte column Column of
  /// the package's tokens starts; a column past the line's end gives the line's length.
  int IndexOfByteColumn(int Row, int32_t Column) const;
  /// The 1-based byte column of the character at Index (0-based) of row Row.
  int32_t ByteColumnOfIndex(int Row, int Index) const;
  /// Makes line LineNo the top line and selects it alone; lines below 1 mean line 1, lines past
  /// the end the last line (the file may have changed since the run that named the line).
  void SetTopLine(int LineNo);
  /// Selects the lines First to Last (1-based, both included).
  void SelectRows(int First, int Last);
  /// The 1-based line at the top of the view.
  int TopLine() const;
  /// The number of lines of the file (0 for an empty file).
  int LineCount() const { return static_cast<int>(fLines); }

  /// The selected lines, whole, each followed by CR LF, onto the clipboard.
  void Copy();
  void IncreaseFont();
  void DecreaseFont();
  /// Shows or hides the text of a highlight group; the layout stays as it is.
  void SetGroupShown(int Group, bool Shown);
  bool IsGroupShown(int Group) const;

  /// The group of the character at Index (0-based) of line Row (0-based); -1 without highlighter.
  int SelectCustomStyle(int Row, int Index) const;
  /// The format of a run of Group as it is painted now.
  const QTextCharFormat& FormatOfGroup(int Group) const;

  int GutterWidth() const { return fGutWidth; }
  int CharWidth() const { return fCharWidth; }
  /// The popup menu: "Copy", the "Show ..." items of the groups, the font items.
  QMenu* Popup() const { return fPopup; }
  /// The "Show ..." item of each group, in group order.
  const std::vector<QAction*>& Styles() const { return fStyles; }
  bool HasHighlighter() const { return bool(fIHighlighter); }

  /// Paints the gutter; called by the gutter widget.
  void PaintGutter(QPaintEvent* Event);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  void BuildMenu();
  void RecalculateView();
  void UpdateFormats();
  void SetFontSize(int Size);
  int FontSize() const;

  TQVIntf<IQVSyntaxHighlight> fIHighlighter;
  int fCharWidth = 0;
  int fGutWidth = 0;
  size_t fLines = 0;
  QWidget* fGutter = nullptr;
  QMenu* fPopup = nullptr;
  std::vector<QAction*> fStyles;
  std::vector<bool> fShown;
  /// Per line, the byte ends of its characters when they are not one byte each.
  std::vector<std::vector<int32_t>> fByteEnds;
  int32_t fFirstColumn = 1;  ///< byte column of line 1's first character (4 behind a UTF-8 mark)
  std::vector<QTextCharFormat> fFormats;
  QTextCharFormat fDefaultFormat;
  std::vector<QTextCharFormat> fHiddenFormats;
  TQVSyntaxHighlighter* fColouring = nullptr;
};

/// The viewer window: "codeMorvane Text Viewer [path]", non-modal, with a find bar (Ctrl+F) and
/// go to line (Ctrl+G). Opening another file in it replaces the view, so one window follows
/// the hits the user clicks.
class TQVTextViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TQVTextViewer(QWidget* Parent = nullptr);

  /// Shows FileName with line LineNo at the top, coloured by IHighlighter when there is one.
  /// A file that cannot be read raises EQVError and leaves the window as it was.
  /// Encoding is the project's (empty: Windows-1252).
  void OpenFile(const std::string& FileName, int LineNo, TQVIntf<IQVSyntaxHighlight> IHighlighter,
                const std::string& Encoding = std::string());
  /// Asks for a line number and goes there.
  void GoToLine();
  TSyntaxListBox* View() const { return fView; }
  TQVFindBar* FindBar() const { return fFind; }
  const std::string& FileName() const { return fFileName; }

 private:
  TSyntaxListBox* fView = nullptr;
  TQVFindBar* fFind;
  std::string fFileName;
};
