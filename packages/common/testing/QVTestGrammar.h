// A tiny hand-tabled language for the engine tests.
//
// Scanner rules: 1 [a-z]+ -> kIdent, 2 "(" -> kOpen, 3 ")" -> kClose, 4 " " -> kSpace,
// 5 LF -> kLF; any other character is skipped into the next token's frame.
//
// Grammar (LALR(1) tables below, worked out by hand):
//   1 goal : list          2 list : item         3 list : list item
//   4 item : kIdent        5 item : kOpen opt kClose
//   6 opt  : (empty)       7 opt  : list         8 item : error kClose
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QVPackageError.h"
#include "QVYaccLib.h"

namespace qvtest {

// Parser symbols share one number space: 0 is end of input and 256 the error token, so the kinds
// start above them.
constexpr int kIdent = 257, kOpen = 258, kClose = 259, kSpace = 260, kLF = 261;

constexpr YYTRec chars(const char* set) {
  YYTRec t{{0, 0, 0, 0}, 0};
  for (const char* p = set; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    // The set is 256 bits in four words: 'a' is 97, so it is bit 33 of word 1.
    t.cc[c >> 6] |= uint64_t{1} << (c & 63);
  }
  return t;
}
constexpr YYTRec to(YYTRec t, int s) {
  t.s = s;
  return t;
}

inline const YYTRec kLexT[] = {
    to(chars("abcdefghijklmnopqrstuvwxyz"), 2),
    to(chars("("), 3),
    to(chars(")"), 4),
    to(chars(" "), 5),
    to(chars("\n"), 6),
    to(chars("abcdefghijklmnopqrstuvwxyz"), 2),
};
inline const int kLexK[] = {1, 2, 3, 4, 5};
// States 2 to 6 match one rule each, state 3 for instance rule 2; the range 1 to 0 gives states 0
// and 1 none.
inline const int kLexKL[] = {1, 1, 1, 2, 3, 4, 5};
inline const int kLexKH[] = {0, 0, 1, 2, 3, 4, 5};
// States 0 and 1 share entries 1 to 5 of kLexT. State 2 has only entry 6, which loops on letters,
// so "ab" runs 0, 2, 2. The range 7 to 6 means no way on.
inline const int kLexTL[] = {1, 1, 6, 7, 7, 7, 7};
inline const int kLexTH[] = {5, 5, 6, 6, 6, 6, 6};
inline const TYYLexTables kLexTables = {kLexK,  kLexK,  kLexT,  kLexKL, kLexKH,
                                        kLexKL, kLexKH, kLexTL, kLexTH, 7};

class TTestLexer final : public TQVLexer {
 public:
  using TQVLexer::TQVLexer;
  int lex() override { return yylexDrive(kLexTables); }
  void yyaction(int yyruleno) override {
    // Rules count from 1, so slot 0 only fills the gap.
    static const int kinds[] = {0, kIdent, kOpen, kClose, kSpace, kLF};
    yyreturn(kinds[yyruleno]);
  }
  static std::unique_ptr<TQVLexer> Create(const std::string& Url) {
    return std::make_unique<TTestLexer>(Url);
  }
};

// Split into runs by kYyal and kYyah: state 0 has entries 1 to 3, state 1 only entry 4, which
// accepts at end of input. State 10, entered on the error token, can only shift kClose.
inline const YYARec kYya[] = {
    {kIdent, 4}, {kOpen, 5},   {256, 10},   {0, 0},     {0, -1},      {kIdent, 4},
    {kOpen, 5},  {256, 10},    {kIdent, 4}, {kOpen, 5}, {kClose, -6}, {256, 10},
    {kClose, 9}, {kClose, -7}, {kIdent, 4}, {kOpen, 5}, {256, 10},    {kClose, 11},
};
inline const int kYyal[] = {1, 4, 5, 9, 9, 9, 13, 13, 14, 18, 18, 19};
inline const int kYyah[] = {3, 4, 8, 8, 8, 12, 12, 13, 17, 17, 18, 18};
// A nonzero entry reduces without reading a token. For "()", state 5 reduces rule 6 on kClose and
// goes to 7, which shifts to 9; there rule 5 leads to 3, and rule 2 to 2. End of input then
// reduces rule 1 and accepts in state 1.
inline const int kYyd[] = {0, 0, 0, -2, -4, 0, -3, 0, 0, -5, 0, -8};
// An item goes to state 3 when it starts a list, but from states 2 and 8 to state 6, where rule 3
// appends it.
inline const YYARec kYyg[] = {{-2, 1}, {-3, 2}, {-4, 3}, {-4, 6},
                              {-5, 7}, {-3, 8}, {-4, 3}, {-4, 6}};
inline const int kYygl[] = {1, 4, 4, 5, 5, 5, 8, 8, 8, 9, 9, 9};
inline const int kYygh[] = {3, 3, 4, 4, 4, 7, 7, 7, 8, 8, 8, 8};
inline const YYRRec kYyr[] = {
    {1, -2, "goal", "list"},
    {1, -3, "list", "item"},
    {2, -3, "list", "list item"},
    {1, -4, "item", "kIdent"},
    {3, -4, "item", "kOpen opt kClose"},
    {0, -5, "opt", ""},
    {1, -5, "opt", "list"},
    {2, -4, "item", "error kClose"},
};
inline const TYYToken kTokens[] = {
    {kIdent, "kIdent", ""}, {kOpen, "kOpen", ""}, {kClose, "kClose", ""},
    {kSpace, "kSpace", ""}, {kLF, "kLF", ""},
};
// The members left out keep their defaults: without packed tables yydrive walks the entries, and
// with a null yyplain each reduction calls yyaction.
inline const TYYParseTables kParseTables = {kYya, kYyg, kYyd, kYyal, kYyah, kYygl, kYygh, kYyr, 8};

inline int ruleLen(uint16_t i) {
  if (i < 1 || i > 8) throw std::out_of_range("Range check error.");
  return kYyr[i - 1].len;
}
inline int ruleId(uint16_t i) { return i; }
// ruleLen is called for its range check alone; the comma operator drops its result.
inline std::string ruleName(uint16_t i) { return (ruleLen(i), kYyr[i - 1].name); }
inline std::string ruleBody(uint16_t i) { return (ruleLen(i), kYyr[i - 1].body); }
inline uint16_t ruleCount() { return 8; }
inline int tokenId(uint16_t i) { return kTokens[i - 1].Id; }
inline std::string tokenName(uint16_t i) { return kTokens[i - 1].Name; }
inline std::string tokenBody(uint16_t i) { return kTokens[i - 1].Body; }
inline uint16_t tokenCount() { return 5; }
inline const TParserClassInfo kClassInfo = {ruleLen, ruleId,    ruleName,  ruleBody,  ruleCount,
                                            tokenId, tokenName, tokenBody, tokenCount};

/// The test language's parser. Its token source works like the packages' ones: all tokens are
/// read first; spaces and line ends are skipped and, in output mode, written as one whitespace
/// element (kind kJunk) before the next significant token.
class TTestParser final : public TQVParser {
 public:
  static constexpr int kJunk = 99;

  explicit TTestParser(const std::string& Url) : TQVParser(Url), fLexer(Url) {}

  TQVParserClass ClassType() const override { return &kClassInfo; }
  void yyaction(int r) override {
    const int n = kYyr[r - 1].len;
    // Rule 5 thus takes the "(" token, and its frame runs from there to the ")". Rule 6 has no
    // body, and the driver replaces its value afterwards.
    if (n >= 1) yyval = yyv[yysp - n + 1];
  }
  bool yyparse() override {
    fTokenIndex = 0;
    return yydrive(kParseTables);
  }
  TQVParserToken yylex() override {
    ++lexCalls;
    // Scanning happens once, and a second pass reads the same fTokens. Each token points at the
    // fLexer member, so it must not outlive this parser.
    if (!fReady) {
      while (fLexer.lex() != 0) fTokens.push_back(TQVParserToken{0, fLexer.frame(), &fLexer});
      fReady = true;
    }
    std::string junk;
    while (fCurrent < fTokens.size() &&
           (fTokens[fCurrent].Frame.id == kSpace || fTokens[fCurrent].Frame.id == kLF))
      junk += fLexer.textByFrame(fTokens[fCurrent++].Frame);
    if (fConsumer && !junk.empty()) {
      TWideString t("t"), id("id"), kind(std::to_string(kJunk)), value(junk);
      fConsumer->BeginElementWithAttr(t.get(), id.get(), kind.get());
      fConsumer->AddValue(value.get());
      fConsumer->EndElement(t.get());
    }
    // Tested after the whitespace is written, so that trailing spaces still reach the consumer.
    if (fCurrent >= fTokens.size()) return TQVParserToken{};
    TQVParserToken t = fTokens[fCurrent++];
    // Only significant tokens are numbered: in "a (" the parenthesis is at position 2 of fTokens
    // but gets Index 1.
    t.Index = fTokenIndex++;
    return t;
  }
  /// Transforms, sorts and writes the tree of an accepted parse.
  void produce(IQVMorvaneConsumer* consumer) {
    TransformFrames();
    SortFrames();
    // Rewinding both counters gives each token the Index it had in the parse, which the frames
    // refer to.
    fCurrent = 0;
    fTokenIndex = 0;
    fConsumer = consumer;
    WriteToConsumer(consumer);
  }

  TTestLexer fLexer;
  std::vector<TQVParserToken> fTokens;
  size_t fCurrent = 0;
  int fTokenIndex = 0;
  bool fReady = false;
  // Null while parsing, so that yylex drops whitespace silently. Held without AddRef, so the
  // caller must keep it alive during produce.
  IQVMorvaneConsumer* fConsumer = nullptr;
  int lexCalls = 0;
};

}  // namespace qvtest
