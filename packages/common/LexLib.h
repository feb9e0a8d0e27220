// TLexer: the engine every generated scanner runs on. It owns the input lines, delivers
// characters (each line followed by one LF, NUL after the end), keeps the longest-match
// bookkeeping, and records each token's frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QVParserToken.h"

/// One transition of a scanner automaton: the characters cc (bit c of the 256 = character
/// code c, 64 per word) lead to state s.
struct YYTRec {
  uint64_t cc[4];
  int s;
};
/// The automaton of one scanner, for the shared driver TLexer::yylexDrive. The per-state
/// arrays are indexed by state from 0 and hold 1-based entry numbers (entry k of yyk is
/// yyk[k - 1]; first > last means none).
struct TYYLexTables {
  const int* yyk;
  const int* yym;
  const YYTRec* yyt;
  const int* yykl;
  const int* yykh;
  const int* yyml;
  const int* yymh;
  const int* yytl;
  const int* yyth;
  int yynstates;  // the number of states: the size of the per-state arrays
  /// The target of state s on character c at s * 256 + c (-1: none), as the first transition
  /// holding c gives it; null when the tables have none (the driver then finds and keeps them).
  const int16_t* yytargets = nullptr;
};

class TLexer {
 public:
  static constexpr int kBufSize = 65536;  // push-back buffer
  static constexpr int kMaxMatches = 1024;
  static constexpr int kMaxRules = 256;
  static constexpr int kMaxText = 65536;

  /// Reads the whole file; fails with the file system's error when it cannot be opened.
  explicit TLexer(const std::string& Url);
  /// Scans Content as the text of Url without reading the file (text made in memory, such as
  /// the text form of a binary form file).
  TLexer(const std::string& Url, std::string_view Content);
  virtual ~TLexer();
  TLexer(const TLexer&) = delete;
  TLexer& operator=(const TLexer&) = delete;

  /// The next token kind (> 0), or 0 at end of input; the token's frame is left in fFrame.
  virtual int lex() = 0;

  TQVLexerFrame frame() const { return fFrame; }
  const std::string& url() const { return fUrl; }
  /// The whole input line of the frame's left line, without its line end; empty past the end.
  std::string lineByFrame(const TQVLexerFrame& Frame) const;
  /// The source text under the frame; line parts are joined by CR LF.
  std::string textByFrame(const TQVLexerFrame& Frame) const;
  /// Appends textByFrame(Frame) to Text without a temporary string.
  void appendTextByFrame(std::string& Text, const TQVLexerFrame& Frame) const;
  /// textByFrame(Frame) as a view: into the input line when the frame lies on one line, else
  /// into Scratch, which holds the joined text. Valid while both live unchanged.
  std::string_view textViewByFrame(const TQVLexerFrame& Frame, std::string& Scratch) const;
  const std::vector<std::string>& input() const { return fInput; }
  /// True when the file starts with the UTF-8 byte-order mark EF BB BF: its text is UTF-8, and
  /// the mark's three bytes (columns 1-3 of line 1) are not source text.
  bool hasUtf8Bom() const { return fUtf8Bom; }
  /// Splits file content into lines: CR LF, lone CR and lone LF end a line; the first NUL ends
  /// the content; a non-empty rest after the last line end is the last line.
  static std::vector<std::string> SplitLines(std::string_view Data);

  TQVParseEvent OnWarning;
  TQVParseEvent OnHint;
  TQVParserCanContinue OnCanContinue;

  /// The rule action of the scanner (generated); used by yylexDrive.
  virtual void yyaction(int yyruleno);
  /// The longest-match driver that every generated lex runs: returns the next token kind, or
  /// 0 at end of input, and leaves its frame in fFrame.
  int yylexDrive(const TYYLexTables& T);

  // Primitives for generated code and hand-written continuation readers.
  char get_char() {
    if (bufptr > 0) {
      --bufptr;
      ++yycolno;
      fFrame.rightColIndex = static_cast<int16_t>(yycolno);
      return buf[bufptr + 1];
    }
    return get_line_char();
  }
  void unget_char(char c);
  void yyless(int n);
  void yyreturn(int n) {
    yyretval = n;
    yydone = true;
  }
  bool yywrap() { return true; }
  void yynew();
  void yyscan() {
    if (yytext.size() > static_cast<size_t>(kMaxText)) failTooLong();
    yyactchar = get_char();
    yytext += yyactchar;
  }
  void yymark(int n) {
    if (n > kMaxRules) failTooManyRules();
    yypos[n] = static_cast<int>(yytext.size());
  }
  void yymatch(int n) {
    ++yymatches;
    if (yymatches > kMaxMatches) failMatchOverflow();
    yystack[yymatches] = n;
  }
  bool yyfind(int& n);
  bool yydefault();
  void yyclear();
  void yyshiftFrame();
  bool yycancontinue();

  // Scanner state, in the engine's declaration order. Arrays have one spare element so that
  // their 1-based indexes can be used directly.
  int yystate = 0;
  char yyactchar = 0;
  char yylastchar = 0;
  int yyrule = 0;
  bool yyrejected = false;
  bool yydone = false;
  int yyretval = 0;
  int bufptr = 0;
  char buf[kBufSize + 1];
  std::string yystext;
  int yysstate = 0;
  int yylstate = 0;
  int yymatches = 0;
  int yystack[kMaxMatches + 1];
  int yypos[kMaxRules + 1];
  int yylineno = 0;
  int yycolno = 0;
  std::string yytext;
  std::string fUrl;
  std::vector<std::string> fInput;
  TQVLexerFrame fFrame{};
  bool fUtf8Bom = false;

 private:
  /// get_char when the buffer is empty: the next line, or NUL at the end.
  char get_line_char();
  [[noreturn]] static void failTooLong();
  [[noreturn]] static void failTooManyRules();
  [[noreturn]] static void failMatchOverflow();
  /// The state that state State goes to on character C, or -1: the first of its transitions
  /// whose characters hold C.
  static int yytarget(const TYYLexTables& T, int State, unsigned char C);
  // Each state's target for each character as yytarget answers it, found on first use (kUnknown
  // until then), for the tables fTargetsOf; a scanner's own, so nothing is shared.
  static constexpr int16_t kUnknown = -2;
  std::vector<int16_t> fTargets;
  const TYYLexTables* fTargetsOf = nullptr;
  /// Takes the characters ahead in the buffer that keep the current state where it is, with the
  /// driver's bookkeeping, all but the last visit's; true when it took any.
  bool skipSelfLoop(const TYYLexTables& T);
  /// Sets fTargets and fSelf up for the tables T.
  void bindTables(const TYYLexTables& T);
  // Per state of fTargetsOf: the characters that lead it to itself (bit c = character c).
  struct TSelfLoop {
    uint64_t chars[4] = {0, 0, 0, 0};
    bool any = false;
  };
  std::vector<TSelfLoop> fSelf;
};
