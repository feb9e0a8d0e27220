// TParser: the engine every generated LALR(1) parser runs on: the parse stacks, the lookahead,
// the notification handlers, the frames of the reductions. The generated TTemplatedParser
// supplies yyparse, yyaction and the class operations; the language parser supplies yylex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QVLexLib.h"
#include "QVParserToken.h"

/// The class operations of a generated parser, answered without an object (a class reference).
struct TParserClassInfo {
  int (*yyruleLen)(uint16_t Index);  // len of rule Index; outside 1..count: std::out_of_range
  int (*yyruleId)(uint16_t Index);   // Index itself
  std::string (*yyruleName)(uint16_t Index);
  std::string (*yyruleBody)(uint16_t Index);
  uint16_t (*yyruleCount)();
  int (*yytokenId)(uint16_t Index);  // Id of token entry Index (1-based)
  std::string (*yytokenName)(uint16_t Index);
  std::string (*yytokenBody)(uint16_t Index);
  uint16_t (*yytokenCount)();
};
using TQVParserClass = const TParserClassInfo*;

/// One action (on terminal sym) or goto (on nonterminal sym) entry: act > 0 shift to state act,
/// act < 0 reduce by rule -act, act = 0 accept; for gotos act is the target state.
struct YYARec {
  int sym;
  int act;
};
/// One grammar rule: body length, left-hand nonterminal (negative), name and body as text.
struct YYRRec {
  int len;
  int sym;
  const char* name;
  const char* body;
};
/// One entry of the token table.
struct TYYToken {
  int Id;
  const char* Name;
  const char* Body;
};
/// One slot of a packed table: the state whose entry it is (-1: none) and the entry's act.
struct YYPackedRec {
  int16_t state;
  int16_t act;
};
/// The entries of yya or yyg placed so that each is found in one step: the entry of state s for
/// key x is slots[base[s] + x] when that slot's state is s; x is the terminal of an action and
/// minus the nonterminal of a goto. Each key has the act of its first entry in the state's list.
struct TYYPackedTable {
  const int* base = nullptr;  // null: no packed form, the entries are walked
  const YYPackedRec* slots = nullptr;
  int size = 0;
};
/// The entry for Key of State in a packed table: true and its act, or false.
inline bool yypackedLookup(const TYYPackedTable& P, int State, int Key, int& Act) {
  if (Key < 0) return false;
  const long slot = static_cast<long>(P.base[State]) + Key;
  if (slot >= P.size || P.slots[slot].state != State) return false;
  Act = P.slots[slot].act;
  return true;
}
/// The entry of Entries[First[State]..Last[State]] (1-based) for Sym, as a walk from the first
/// finds it: true and its act, or false.
inline bool yywalkLookup(const YYARec* Entries, const int* First, const int* Last, int State,
                         int Sym, int& Act) {
  for (int k = First[State], last = Last[State]; k <= last; ++k)
    if (Entries[k - 1].sym == Sym) {
      Act = Entries[k - 1].act;
      return true;
    }
  return false;
}

/// The parse tables of one grammar, for the shared driver TParser::yydrive. The per-state
/// arrays (yyd, yyal, yyah, yygl, yygh) are indexed by state from 0; they hold 1-based entry
/// numbers of yya / yyg (entry k is yya[k - 1]; first > last means none); rule r is yyr[r - 1].
struct TYYParseTables {
  const YYARec* yya;
  const YYARec* yyg;
  const int* yyd;
  const int* yyal;
  const int* yyah;
  const int* yygl;
  const int* yygh;
  const YYRRec* yyr;
  int yyrcount;
  TYYPackedTable yypa{};  // yya packed, when the generator made it
  TYYPackedTable yypg{};  // yyg packed
  int yynstates = 0;      // the number of states, when the generator gave it
  /// Per rule (1-based): 1 when the rule has no action of its own, so that the driver gives it
  /// the value yyfirstvalue gives without calling yyaction; null: every rule goes to yyaction.
  const uint8_t* yyplain = nullptr;
};

/// Requests a rule action can make of the driver.
enum TYYFlag : uint8_t { yyfnone = 0, yyfaccept = 1, yyfabort = 2, yyferror = 3 };

class TParser {
 public:
  static constexpr int kStackSize = 4096;

  explicit TParser(const std::string& Url);
  virtual ~TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  /// The next token; a token without a scanner is the end of input.
  virtual TQVParserToken yylex() = 0;
  /// Records the frame of a reduction by rule, from the values after and before the rule's
  /// action; a rule with an empty body makes none.
  void yyframe(const TQVParserToken& left, const TQVParserToken& right, int rule);
  /// The rule's semantic action (generated).
  virtual void yyaction(int yyruleno) = 0;
  /// Runs the parse; true when the input was accepted (generated).
  virtual bool yyparse() = 0;
  /// This object's class reference (generated).
  virtual TQVParserClass ClassType() const = 0;

  virtual std::string lineByToken(const TQVParserToken& Token) const;
  virtual std::string textByToken(const TQVParserToken& Token) const;
  virtual std::string urlByToken(const TQVParserToken& Token) const;
  /// textByToken(Token) as a view into its scanner's input, or into Scratch when the token spans
  /// lines (TLexer::textViewByFrame): for the writers, which read every token's text once. A
  /// parser that takes token text from elsewhere overrides both.
  virtual std::string_view textViewByToken(const TQVParserToken& Token,
                                           std::string& Scratch) const {
    return Token.Lexer ? Token.Lexer->textViewByFrame(Token.Frame, Scratch) : std::string_view();
  }

  /// The table-driven LALR(1) driver that every generated yyparse runs: returns true when the
  /// input was accepted, false on an unrecoverable syntax error or an abort request.
  bool yydrive(const TYYParseTables& T);

  /// The value a rule without an action takes: that of its first body symbol which came from a
  /// token. A symbol that derived nothing (an empty rule) carries no token, so a rule whose first
  /// symbols are empty starts at its first real token rather than at a stale earlier value.
  TQVParserToken yyfirstvalue(int len) const {
    for (int i = len - 1; i >= 0; --i)
      if (yyv[yysp - i].Lexer) return yyv[yysp - i];
    return yyv[yysp - len + 1];
  }
  void yyerrok() { yyerrflag = 0; }
  // Requests for rule actions: drop the lookahead, accept, abort, or enter error recovery.
  void yyclearin() { yychar = -1; }
  void yyaccept() { yyflag = yyfaccept; }
  void yyabort() { yyflag = yyfabort; }
  void yyerrlab() { yyflag = yyferror; }
  void yywarning(const std::string& msg);
  void yyhint(const std::string& msg);
  bool yycancontinue();

  const std::string& Url() const { return FUrl; }

  TQVParseEvent OnWarning;
  TQVParseEvent OnHint;
  TQVParserCanContinue OnCanContinue;

  // Parser state, in the engine's declaration order. Stacks have one spare element so that
  // their 1-based indexes can be used directly.
  int yyerrflag = 0;
  TQVParserToken yylval{};
  TYYFlag yyflag = yyfnone;
  int yychar = -1;
  int yynerrs = 0;
  bool yydebug = false;
  std::string FUrl;
  int yystate = 0;
  int yysp = 0;
  int yyn = 0;
  int yys[kStackSize + 1];
  TQVParserToken yyv[kStackSize + 1];
  TQVParserToken yyval{};
  /// The frames in the order of their reductions, numbered by Index from 0.
  int fFrameIndex = 0;
  std::vector<PQVParserFrame> fFramesByLeft;

 private:
  /// The frame of a reduction whose rule has a body of len > 0 symbols. The driver calls it
  /// directly, without a virtual call per reduction.
  void yyaddframe(const TQVParserToken& left, const TQVParserToken& right, int rule) {
    if (fFrameFree == 0) yynewframeblock();
    TQVParserFrame& f = fFrameStore.back()[kFrameBlock - fFrameFree--];
    f.Left = left.Lexer ? left.Index : -1;
    f.Right = right.Lexer ? right.Index : -1;
    f.Rule = static_cast<uint16_t>(rule);
    f.Index = fFrameIndex++;
    fFramesByLeft.push_back(&f);
  }
  void yynewframeblock();

  // Owns the frames in blocks of kFrameBlock, so that their addresses stay as they are while
  // more are made; fFrameFree frames of the last block are still unused.
  static constexpr size_t kFrameBlock = 4096;
  std::vector<std::unique_ptr<TQVParserFrame[]>> fFrameStore;
  size_t fFrameFree = 0;
};
