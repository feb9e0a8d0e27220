// TLexer: the engine every generated scanner runs on. It owns the input lines, delivers
// characters (each line followed by one LF, NUL after the end), keeps the longest-match
// bookkeeping, and records each token's frame.
#pragma once

#include <algorithm>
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
  std::string_view textViewByFrame(const TQVLexerFrame& Frame, std::string& Scratch) const {
    const long ll = static_cast<long>(Frame.leftLineIndex) - 1;
    if (ll >= 0 && ll < static_cast<long>(fInput.size()) &&
        Frame.rightLineIndex == Frame.leftLineIndex) {
      // The part of one line that appendTextByFrame would copy.
      const std::string& line = fInput[static_cast<size_t>(ll)];
      const long from = std::max<long>(Frame.leftColIndex, 1);
      const long to = std::min<long>(static_cast<long>(Frame.rightColIndex) - 1,
                                     static_cast<long>(line.size()));
      if (to < from) return std::string_view();
      return std::string_view(line).substr(static_cast<size_t>(from - 1),
                                           static_cast<size_t>(to - from + 1));
    }
    Scratch.clear();
    appendTextByFrame(Scratch, Frame);
    return Scratch;
  }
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
  /// The longest-match driver: returns the next token kind, or 0 at end of input, and leaves its
  /// frame in fFrame. Generated scanners run yylexDriveOf, which decides alike.
  int yylexDrive(const TYYLexTables& T);
  /// yylexDrive with the rule actions of the scanner class TScanner called directly rather
  /// than through the virtual yyaction, so that the compiler can take them into the driver: what
  /// the generated lex runs.
  template <class TScanner>
  int yylexDriveOf(const TYYLexTables& T) {
    return yylexRun(T,
                    [this](int Rule) { static_cast<TScanner*>(this)->TScanner::yyaction(Rule); });
  }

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
  void unget_char(char c) {
    if (bufptr == kBufSize) failBufferOverflow();
    ++bufptr;
    buf[bufptr] = c;
    --yycolno;
    fFrame.rightColIndex = static_cast<int16_t>(yycolno);
  }
  void yyless(int n) {
    for (int i = static_cast<int>(yytext.size()); i > n; --i)
      unget_char(yytext[static_cast<size_t>(i) - 1]);
    if (n < static_cast<int>(yytext.size())) yytext.resize(static_cast<size_t>(n < 0 ? 0 : n));
  }
  void yyreturn(int n) {
    yyretval = n;
    yydone = true;
  }
  bool yywrap() { return true; }
  void yynew() {
    if (yylastchar != '\0') yylstate = yylastchar == '\n' ? 1 : 0;
    yystate = yysstate + yylstate;
    if (yystext.empty()) {
      yytext.clear();
    } else {
      yytext = yystext;
      yystext.clear();
    }
    yymatches = 0;
    yydone = false;
  }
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
  bool yyfind(int& n) {
    yyrejected = false;
    while (yymatches > 0 && yypos[yystack[yymatches]] == 0) --yymatches;
    if (yymatches > 0) {
      n = yystack[yymatches];
      yyless(yypos[n]);
      yypos[n] = 0;
      yylastchar = yytext.empty() ? '\0' : yytext.back();
      return true;
    }
    yyless(0);
    yylastchar = '\0';
    return false;
  }
  bool yydefault() {
    yyrejected = false;
    yyactchar = get_char();
    yylastchar = yyactchar;
    if (yyactchar == '\0') {
      yylstate = 1;
      return false;
    }
    return true;
  }
  void yyclear();
  void yyshiftFrame() {
    if (fFrame.rightColIndex == -1 || fFrame.rightLineIndex == -1) {
      fFrame.leftLineIndex = fFrame.rightLineIndex = 1;
      fFrame.leftColIndex = fFrame.rightColIndex = 1;
      return;
    }
    fFrame.leftLineIndex = fFrame.rightLineIndex;
    fFrame.leftColIndex = fFrame.rightColIndex;
    if (bufptr == 0) {
      ++fFrame.leftLineIndex;
      fFrame.leftColIndex = 1;
    }
  }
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
  [[noreturn]] static void failBufferOverflow();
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
  // Per state of fTargetsOf, what the driver reads on every visit, side by side: the entries of
  // its marks and matches (1-based, first > last for none), whether it has transitions and
  // whether any of them leads back to it.
  struct TStateEntries {
    int kl, kh, ml, mh;
    bool transitions, selfLoop;
  };
  std::vector<TStateEntries> fStates;

  /// What a driver does at the end of a scan: runs the action of the best match (the next best
  /// after a rejection) or takes the default step; true when a token (or the end) came of it.
  template <class TAction>
  bool yyactOnMatch(TAction&& Action) {
    for (;;) {
      if (yyfind(yyrule)) {
        Action(yyrule);
        if (yyrejected) continue;
      } else if (!yydefault() && yywrap()) {
        yyclear();
        yyreturn(0);
      }
      if (yydone) fFrame.id = static_cast<uint16_t>(yyretval);
      return yydone;
    }
  }
  /// The longest-match driver, with Action running a rule's action.
  template <class TAction>
  int yylexRun(const TYYLexTables& T, TAction&& Action);
};

inline bool TLexer::skipSelfLoop(const TYYLexTables& T) {
  // The characters ahead in the buffer that lead the state to itself are taken in one go, with
  // the bookkeeping the driver's loop would have done for each: every visit but the last pushes
  // the state's matches (the marks of the last visit overwrite those before it, and the driver
  // does that visit itself). The run stops early where a limit would fail, so that the driver
  // fails at the same character.
  const uint64_t* self = fSelf[static_cast<size_t>(yystate)].chars;
  int n = 0;
  for (;;) {
    const auto c = static_cast<unsigned char>(buf[bufptr - n]);
    if (!((self[c >> 6] >> (c & 63)) & 1)) break;
    if (++n == bufptr) break;
  }
  if (n == 0) return false;
  const int first = T.yyml[yystate], last = T.yymh[yystate];
  const int perVisit = last - first + 1;
  // The scan of the i-th character (1-based) sees yytext one shorter than i characters longer.
  const int len = static_cast<int>(yytext.size());
  n = std::min(n, kMaxText - len + 1);
  if (perVisit > 0) n = std::min(n, (kMaxMatches - yymatches) / perVisit + 1);
  if (n <= 0) return false;
  yytext.resize(static_cast<size_t>(len + n));
  for (int i = 0; i < n; ++i) yytext[static_cast<size_t>(len + i)] = buf[bufptr - i];
  for (int v = 1; v < n; ++v)
    for (int k = last; k >= first; --k) yystack[++yymatches] = T.yym[k - 1];
  bufptr -= n;
  yycolno += n;
  fFrame.rightColIndex = static_cast<int16_t>(yycolno);
  yyactchar = yytext.back();
  return true;
}

// Flattened: the engine's small steps (yynew, yyfind, yyless, the frame shift) run once or more
// per token and are taken into the driver rather than called.
template <class TAction>
[[gnu::flatten]] int TLexer::yylexRun(const TYYLexTables& T, TAction&& Action) {
  // Tables without a target table or a state count take the reference driver.
  if (!T.yytargets || T.yynstates <= 0) return yylexDrive(T);
  if (fTargetsOf != &T) bindTables(T);
  const int* const marks = T.yyk;
  const int* const matches = T.yym;
  const int16_t* const targets = T.yytargets;
  const TStateEntries* const states = fStates.data();
  yyshiftFrame();
start:
  yynew();
scan:
  // The state is kept in a local while the loops write the scanner's arrays, which the
  // compiler cannot tell apart from the tables; yystate is brought up to date before anything
  // that reads it runs.
  {
    const int state = yystate;
    const TStateEntries& S = states[state];
    const int len = static_cast<int>(yytext.size());
    for (int k = S.kl; k <= S.kh; ++k) {
      const int n = marks[k - 1];
      if (n > kMaxRules) failTooManyRules();
      yypos[n] = len;
    }
    // Matches are pushed last to first, so that the lowest-numbered rule ends on top.
    if (S.ml <= S.mh) {
      int m = yymatches;
      if (m + (S.mh - S.ml + 1) > kMaxMatches) failMatchOverflow();
      for (int k = S.mh; k >= S.ml; --k) yystack[++m] = matches[k - 1];
      yymatches = m;
    }
    if (!S.transitions) goto action;
    if (bufptr > 0 && len <= kMaxText) {
      if (S.selfLoop && skipSelfLoop(T)) goto scan;
      // The next character in the buffer decides: one that leads nowhere ends the token and is
      // left where it is (scanning it would only put it back, as yyfind gives back everything
      // after the match); any other is taken as yyscan takes it.
      const char c = buf[bufptr];
      const int target = targets[static_cast<size_t>(state) * 256 + static_cast<unsigned char>(c)];
      if (target < 0) goto action;
      --bufptr;
      ++yycolno;
      fFrame.rightColIndex = static_cast<int16_t>(yycolno);
      yyactchar = c;
      yytext += c;
      yystate = target;
      goto scan;
    }
    if (bufptr > 0 && S.selfLoop && skipSelfLoop(T)) goto scan;
    yyscan();
    const int target =
        targets[static_cast<size_t>(state) * 256 + static_cast<unsigned char>(yyactchar)];
    if (target >= 0) {
      yystate = target;
      goto scan;
    }
  }
action:
  // A skipped character or an action without a token: go on within the same frame.
  if (!yyactOnMatch(Action)) goto start;
  return yyretval;
}
