// The parser engine, the frame transformation, the tree writer, the schemas and the highlighter,
// over the hand-tabled test language of QVTestGrammar.h.
#include "QVYaccLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "QVPackageUtility.h"
#include "QVSyntaxHighlighter.h"
#include "QVTestGrammar.h"
#include "QVTestSupport.h"

namespace {

using namespace qvtest;

// Runs f and gives back the message it threw, so a test can compare the exact text. A run that
// threw nothing answers "(no error)", which no expected message equals. Anything not derived from
// std::exception passes through and fails the test.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A plain copy of one frame. The members stand in the order in which spans() fills them, and index
// is the frame's place in creation order, so a comparison covers the nesting and the order of
// creation alike.
struct Span {
  int left, right, rule, index;
  bool operator==(const Span&) const = default;
};
// Lets a failed comparison print readable frames: tokens 0 to 4 under rule 3, created ninth, come
// out as {0,4 r3 #8}.
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "{" << s.left << "," << s.right << " r" << s.rule << " #" << s.index << "}";
}
// Copies the frames in list order. The copies matter where TransformFrames follows, because it
// rewrites Left and Right in place and the list holds only pointers.
std::vector<Span> spans(const std::vector<PQVParserFrame>& frames) {
  std::vector<Span> out;
  for (PQVParserFrame f : frames) out.push_back({f->Left, f->Right, f->Rule, f->Index});
  return out;
}

// "a (b c) ()": tokens a0 (1 b2 c3 )4 (5 )6.
const char* const kNested = "a (b c) ()\n";

// Follows one parse through all three stages. Every reduction here derived a token, so the twelve
// frames cover tokens 0 to 6 without an end of -1.
TEST(QVParserFrames, OneFramePerNonEmptyReductionWithTrueSpansAfterTransform) {
  TTestParser p(QVTestFile("in.txt", kNested));
  ASSERT_TRUE(p.yyparse());
  // Before the transformation a frame spans the first tokens of its first and last symbols.
  EXPECT_EQ(spans(p.fFramesByLeft), (std::vector<Span>{{0, 0, 4, 0},
                                                       {0, 0, 2, 1},
                                                       {2, 2, 4, 2},
                                                       {2, 2, 2, 3},
                                                       {3, 3, 4, 4},
                                                       {2, 3, 3, 5},
                                                       {2, 2, 7, 6},
                                                       {1, 4, 5, 7},
                                                       {0, 1, 3, 8},
                                                       {5, 6, 5, 9},
                                                       {0, 5, 3, 10},
                                                       {0, 0, 1, 11}}));
  // A frame grows over each earlier frame it touches. #6 starts as 2..2, meets #5 at 2..3 and
  // becomes 2..3; #8 starts as 0..1, meets #7 at 1..4 and becomes 0..4; #10 starts as 0..5, meets
  // #8 and #9 and becomes 0..6. #11 touches only #10 by then and takes its whole span.
  p.TransformFrames();
  EXPECT_EQ(spans(p.fFramesByLeft), (std::vector<Span>{{0, 0, 4, 0},
                                                       {0, 0, 2, 1},
                                                       {2, 2, 4, 2},
                                                       {2, 2, 2, 3},
                                                       {3, 3, 4, 4},
                                                       {2, 3, 3, 5},
                                                       {2, 3, 7, 6},
                                                       {1, 4, 5, 7},
                                                       {0, 4, 3, 8},
                                                       {5, 6, 5, 9},
                                                       {0, 6, 3, 10},
                                                       {0, 6, 1, 11}}));
  // Must follow TransformFrames, as the order depends on the grown ends. Until this call
  // fFramesByRight is empty, since SortFrames fills it from fFramesByLeft.
  p.SortFrames();
  std::vector<int> byLeft, byRight;
  // Frames are packed records: copy a field before binding it to a reference.
  for (PQVParserFrame f : p.fFramesByLeft) byLeft.push_back(int{f->Index});
  for (PQVParserFrame f : p.fFramesByRight) byRight.push_back(int{f->Index});
  // Five frames start at token 0 and stand in creation order, inner before outer: 0, 1, 8, 10, 11.
  // The writer walks such a run backwards to open the outermost rule first.
  EXPECT_EQ(byLeft, (std::vector<int>{0, 1, 8, 10, 11, 7, 2, 3, 5, 6, 4, 9}));
  // A parse creates its frames by ascending right end, so this list equals the creation order and
  // the sort returns early.
  EXPECT_EQ(byRight, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// The transformation as a walk over every frame not yet inside a later one: what the ordered
// search of TransformFrames must give for any frames, random spans of random lengths included.
TEST(QVParserFrames, TransformationGivesWhatTheWalkOverAllFramesGives) {
  // The reference version: quadratic, but with no assumption about how the frames lie. It changes
  // its argument in place, as TransformFrames does, so each of the two needs its own copy of the
  // input.
  auto walk = [](std::vector<TQVParserFrame>& frames) {
    std::vector<TQVParserFrame*> closed;
    for (TQVParserFrame& p : frames) {
      if (p.Left < 0 && p.Right < 0) continue;
      std::vector<TQVParserFrame*> kept;
      for (TQVParserFrame* q : closed) {
        // Kept only if q lies wholly before or wholly after p. An inverted or half-placed q fails
        // both tests and is absorbed, which is also what the fallback loop of TransformFrames
        // does.
        if ((q->Left < p.Left && q->Right < p.Left) || (q->Left > p.Right && q->Right > p.Right)) {
          kept.push_back(q);
          continue;
        }
        // p grows while the loop runs, so the next q is compared with the grown span and not with
        // the original one.
        p.Left = std::min(int{p.Left}, int{q->Left});
        p.Right = std::max(int{p.Right}, int{q->Right});
      }
      kept.push_back(&p);
      closed = kept;
    }
  };
  // A constant seed makes the same 200 rounds come up on every run, so the round number printed
  // with a failure is enough to find it again.
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const int count = 1 + static_cast<int>(rng() % 60), tokens = 1 + static_cast<int>(rng() % 80);
    std::vector<TQVParserFrame> frames(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const int left = static_cast<int>(rng() % static_cast<unsigned>(tokens));
      // Every third round uses spans of one to three tokens, which mostly stay apart; the others
      // reach twenty tokens and overlap heavily. Right may pass the last token, which does no harm
      // because only the ends are compared.
      const int right = left + static_cast<int>(rng() % (round % 3 == 0 ? 3 : 20));
      frames[static_cast<size_t>(i)] = {left, right, 1, i};
      // Left is -1 while Right is not, so the frame is neither a span nor empty. A single one of
      // these sends TransformFrames from the binary search to its walk over all frames.
      if (round % 7 == 6 && i % 5 == 0) frames[static_cast<size_t>(i)].Left = -1;  // error recovery
      // With both ends at -1 the frame covers nothing and is skipped, and the ordered search stays
      // in use: round 4 checks just that. Round 34 mixes both kinds, and there this line
      // overwrites frame 0, which the line before had half placed.
      if (round % 5 == 4 && i % 9 == 0) frames[static_cast<size_t>(i)] = {-1, -1, 1, i};
    }
    // Taken before either transformation runs, as both write into the frames they are given.
    std::vector<TQVParserFrame> expected = frames;
    walk(expected);
    // Nothing is parsed here; the parser only carries the list. Its pointers lead into the local
    // vector, which therefore must not be resized from here on.
    TTestParser p(QVTestFile("in.txt", kNested));
    for (TQVParserFrame& f : frames) p.fFramesByLeft.push_back(&f);
    p.TransformFrames();
    std::vector<PQVParserFrame> e;
    for (TQVParserFrame& f : expected) e.push_back(&f);
    // Neither side reorders its list, so the frames are compared one to one, those covering
    // nothing included.
    EXPECT_EQ(spans(p.fFramesByLeft), spans(e)) << round;
  }
}

// The order of the sorted lists is by the end and then by creation, whether the frames come in
// creation order (as a parse leaves them) or not, with ends of -1 among them.
TEST(QVParserFrames, SortedByEachEndThenByCreationInAnyInputOrder) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const int count = 1 + static_cast<int>(rng() % 300);
    // Ends run from -1 to 3 or from -1 to 398. Even the wider range is below the 1024 that
    // SortFrames grants on top of four times the count, so an unsorted list in creation order
    // takes the counting sort in both cases.
    const int ends = round % 2 ? 5 : 400;  // many equal ends, or few
    std::vector<TQVParserFrame> store(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      store[static_cast<size_t>(i)] = {static_cast<int32_t>(rng() % ends) - 1,
                                       static_cast<int32_t>(rng() % ends) - 1, 1, i};
    TTestParser p(QVTestFile("in.txt", kNested));
    for (TQVParserFrame& f : store) p.fFramesByLeft.push_back(&f);
    // Rounds come in groups of four: 0 and 1 keep the creation order, with few and with many equal
    // ends, while 2 and 3 shuffle it and so lead to the comparison sort.
    if (round % 4 >= 2) std::shuffle(p.fFramesByLeft.begin(), p.fFramesByLeft.end(), rng);
    std::vector<PQVParserFrame> byLeft = p.fFramesByLeft, byRight = p.fFramesByLeft;
    // Builds a comparison for one end. Index differs between any two frames, so the order is total
    // and std::sort, which is not stable, can give only one result.
    auto order = [](auto end) {
      return [end](PQVParserFrame a, PQVParserFrame b) {
        return end(*a) != end(*b) ? end(*a) < end(*b) : int{a->Index} < int{b->Index};
      };
    };
    std::sort(byLeft.begin(), byLeft.end(),
              order([](const TQVParserFrame& f) { return int{f.Left}; }));
    std::sort(byRight.begin(), byRight.end(),
              order([](const TQVParserFrame& f) { return int{f.Right}; }));
    p.SortFrames();
    // The lists hold pointers, so this demands the very same frame at each place, not merely one
    // with equal ends.
    EXPECT_EQ(p.fFramesByLeft, byLeft) << round;
    EXPECT_EQ(p.fFramesByRight, byRight) << round;
  }
}

// Checks the complete sequence of calls for the nested input. The expected list is built token by
// token, each with the rules that open before it and close after it.
TEST(QVParserTree, RulesOpenOutermostFirstAndCloseInnermostFirst) {
  TTestParser p(QVTestFile("in.txt", kNested));
  ASSERT_TRUE(p.yyparse());
  TQVIntf<TQVRecordingConsumer> c(new TQVRecordingConsumer);
  p.produce(c.get());
  auto r = [](int rule) { return "BeginElementWithAttrs|r|id|" + std::to_string(rule) + "|ln|1"; };
  auto t = [](int kind, const std::string& text) {
    return std::vector<std::string>{"BeginElementWithAttrs|t|id|" + std::to_string(kind) + "|ln|1",
                                    "AddValue|" + text, "EndElement|t"};
  };
  // A space is no token of the parse: its element has no line attribute and uses a call that
  // WriteToConsumer makes only for the root. It appears while yylex runs, hence after the rules of
  // the previous token have closed and before those of the next one open.
  const std::vector<std::string> junk = {"BeginElementWithAttr|t|id|99", "AddValue| ",
                                         "EndElement|t"};
  const std::string endR = "EndElement|r";
  std::vector<std::string> expected = {"BeginElementWithAttr|url|id|" + p.Url()};
  auto add = [&](const std::vector<std::string>& v) {
    expected.insert(expected.end(), v.begin(), v.end());
  };
  // Frames 11, 10, 8, 1 and 0 all start at token 0. Walking them from the last created gives rules
  // 1, 3, 3, 2, 4.
  add({r(1), r(3), r(3), r(2), r(4)});
  add(t(kIdent, "a"));
  // Only frames 0 and 1 end at token 0; the other three stay open. Closing elements carry no rule
  // number, so just their count can be checked.
  add({endR, endR});
  add(junk);
  add({r(5)});
  add(t(kOpen, "("));
  add({r(7), r(3), r(2), r(4)});
  add(t(kIdent, "b"));
  add({endR, endR});
  add(junk);
  add({r(4)});
  add(t(kIdent, "c"));
  // Frames 4, 5 and 6 end at c: the item, the inner list and the rule around that list.
  add({endR, endR, endR});
  add(t(kClose, ")"));
  add({endR, endR});
  add(junk);
  add({r(5)});
  add(t(kOpen, "("));
  add(t(kClose, ")"));
  // Frames 9, 10 and 11 end at the last token, and the root closes after them. The line end of the
  // input leaves no element.
  add({endR, endR, endR, "EndElement|url"});
  EXPECT_EQ(c->calls, expected);
}

// All three frames span token 0 alone, so only the creation order decides the nesting: rule 4 was
// made first and becomes the innermost, rule 1 last and becomes the outermost.
TEST(QVParserTree, OneTokenInsideAllItsRules) {
  TTestParser p(QVTestFile("in.txt", "a"));
  ASSERT_TRUE(p.yyparse());
  TQVIntf<TQVRecordingConsumer> c(new TQVRecordingConsumer);
  p.produce(c.get());
  EXPECT_EQ(c->calls,
            (std::vector<std::string>{
                "BeginElementWithAttr|url|id|" + p.Url(), "BeginElementWithAttrs|r|id|1|ln|1",
                "BeginElementWithAttrs|r|id|2|ln|1", "BeginElementWithAttrs|r|id|4|ln|1",
                "BeginElementWithAttrs|t|id|257|ln|1", "AddValue|a", "EndElement|t", "EndElement|r",
                "EndElement|r", "EndElement|r", "EndElement|url"}));
}

TEST(QVParserTree, FramesWithoutAPlaceAreLeftOutAndTheTreeStaysBalanced) {
  // The error at the first token pushes a value that came from no token: the frames built on
  // it start at -1.
  TTestParser p(QVTestFile("in.txt", ") a"));
  // An error that was recovered from still gives a successful parse; yynerrs is what tells the two
  // apart.
  ASSERT_TRUE(p.yyparse());
  EXPECT_EQ(p.yynerrs, 1);
  TQVIntf<TQVRecordingConsumer> c(new TQVRecordingConsumer);
  p.produce(c.get());
  // The closing bracket is written although no rule surrounds it. Of the rules only 4, over the
  // identifier, has both ends; the frames starting at -1 are skipped on opening and on closing
  // alike, so no unmatched end appears.
  EXPECT_EQ(c->calls,
            (std::vector<std::string>{"BeginElementWithAttr|url|id|" + p.Url(),
                                      "BeginElementWithAttrs|t|id|259|ln|1", "AddValue|)",
                                      "EndElement|t", "BeginElementWithAttr|t|id|99", "AddValue| ",
                                      "EndElement|t", "BeginElementWithAttrs|r|id|4|ln|1",
                                      "BeginElementWithAttrs|t|id|257|ln|1", "AddValue|a",
                                      "EndElement|t", "EndElement|r", "EndElement|url"}));
}

TEST(QVParserTree, ConsumerFailureStillClosesTheTokenAndTheDocument) {
  TTestParser p(QVTestFile("in.txt", "a b\n"));
  ASSERT_TRUE(p.yyparse());
  TQVIntf<TQVRecordingConsumer> c(new TQVRecordingConsumer);
  // Throws at the first value, which belongs to the first token as the input has no leading space.
  // By then the root, four rules and the token are open.
  c->onCall = [](const std::string& op) {
    if (op == "AddValue") throw std::runtime_error("Disk full.");
  };
  EXPECT_EQ(messageOf([&] { p.produce(c.get()); }), "Disk full.");
  // The token is closed by the inner handler and the root by the outer one; the four open rules
  // get no end call. The original message survives because the handlers rethrow. The call that
  // failed is absent from the record.
  EXPECT_EQ(c->calls,
            (std::vector<std::string>{
                "BeginElementWithAttr|url|id|" + p.Url(), "BeginElementWithAttrs|r|id|1|ln|1",
                "BeginElementWithAttrs|r|id|3|ln|1", "BeginElementWithAttrs|r|id|2|ln|1",
                "BeginElementWithAttrs|r|id|4|ln|1", "BeginElementWithAttrs|t|id|257|ln|1",
                "EndElement|t", "EndElement|url"}));
}

TEST(QVParserTree, TokenLinesAndWhitespaceAtBothEnds) {
  TTestParser p(QVTestFile("in.txt", " a\n\n b \n"));
  ASSERT_TRUE(p.yyparse());
  TQVIntf<TQVRecordingConsumer> c(new TQVRecordingConsumer);
  p.produce(c.get());
  EXPECT_EQ(c->calls, (std::vector<std::string>{"BeginElementWithAttr|url|id|" + p.Url(),
                                                "BeginElementWithAttr|t|id|99",
                                                "AddValue| ",
                                                "EndElement|t",
                                                "BeginElementWithAttrs|r|id|1|ln|1",
                                                "BeginElementWithAttrs|r|id|3|ln|1",
                                                "BeginElementWithAttrs|r|id|2|ln|1",
                                                "BeginElementWithAttrs|r|id|4|ln|1",
                                                "BeginElementWithAttrs|t|id|257|ln|1",
                                                "AddValue|a",
                                                "EndElement|t",
                                                "EndElement|r",
                                                "EndElement|r",
                                                "BeginElementWithAttr|t|id|99",
                                                "AddValue| ",
                                                "EndElement|t",
                                                "BeginElementWithAttrs|r|id|4|ln|3",
                                                "BeginElementWithAttrs|t|id|257|ln|3",
                                                "AddValue|b",
                                                "EndElement|t",
                                                "EndElement|r",
                                                "EndElement|r",
                                                "EndElement|r",
                                                "BeginElementWithAttr|t|id|99",
                                                "AddValue| ",
                                                "EndElement|t",
                                                "EndElement|url"}));
}

/// Hands out a fixed list of tokens, then the given end-of-input token; after a few more calls
/// a clean end, so that a driver misreading the end token stops anyway.
class TScriptedParser final : public TQVParser {
 public:
  // Takes the tokens in reading order and, apart from them, the token that stands for the end, so
  // that a test can give the end any frame it likes.
  TScriptedParser(std::vector<TQVParserToken> tokens, TQVParserToken end)
      : TQVParser("scripted"), fTokens(std::move(tokens)), fEnd(end) {}
  TQVParserClass ClassType() const override { return &kClassInfo; }
  // The usual default action: the value of a rule is that of its first symbol. With three symbols
  // and yysp at 5 that is yyv[3]. An empty rule has no such entry and leaves yyval as it is. Rules
  // count from 1, the table from 0.
  void yyaction(int r) override {
    const int n = kYyr[r - 1].len;
    if (n >= 1) yyval = yyv[yysp - n + 1];
  }
  bool yyparse() override { return yydrive(kParseTables); }
  // The count is raised before the comparison, so with one scripted token call 1 gives the token,
  // calls 2 to 4 give fEnd and call 5 onwards gives an empty token.
  TQVParserToken yylex() override {
    ++lexCalls;
    if (fNext < fTokens.size()) return fTokens[fNext++];
    return lexCalls <= static_cast<int>(fTokens.size()) + 3 ? fEnd : TQVParserToken{};
  }
  // Shows whether the driver read past the end: a correct parse makes one call per token and one
  // for the end.
  int lexCalls = 0;

 private:
  std::vector<TQVParserToken> fTokens;
  TQVParserToken fEnd;
  size_t fNext = 0;
};

// The lexer is here only for its address: a token with a scanner counts as real input, and one
// without ends it.
TEST(QVParserDriver, EndOfInputIsTheTokenWithoutAScannerWhateverItsFrameSays) {
  TTestLexer lexer(QVTestFile("in.txt", "a\n"));
  const TQVLexerFrame a{static_cast<uint16_t>(kIdent), 1, 1, 1, 2};
  struct Case {
    const char* name;
    TQVLexerFrame endFrame;
  };
  // The last two ends carry kinds that the grammar knows. A driver that went by the kind would
  // treat them as input and ask for more tokens.
  const Case cases[] = {
      {"clean end", {0, -1, 0, -1, 0}},
      {"end carrying an identifier's kind", {static_cast<uint16_t>(kIdent), 1, 1, 1, 2}},
      {"end carrying a closing bracket's kind", {static_cast<uint16_t>(kClose), 1, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    TScriptedParser p({{0, a, &lexer}}, {1, c.endFrame, nullptr});
    EXPECT_TRUE(p.yyparse()) << c.name;
    // One call for the identifier and one for the end; a third would mean that the end had been
    // taken for a token.
    EXPECT_EQ(p.lexCalls, 2) << c.name;
    EXPECT_EQ(p.yynerrs, 0) << c.name;
    EXPECT_EQ(spans(p.fFramesByLeft), (std::vector<Span>{{0, 0, 4, 0}, {0, 0, 2, 1}, {0, 0, 1, 2}}))
        << c.name;
  }
}

TEST(QVParserDriver, RecoveryDiscardsTokensUntilOneFollowsTheErrorToken) {
  // The test language skips spaces in its token source; given to the parser, a space is a token
  // that no state accepts, so after the error token only ")" lets the parse go on.
  TTestLexer lexer(QVTestFile("in.txt", "a\n"));
  // kinds is the input, and lexCalls comes to its length plus one in every case: each token is
  // read once, discarded or not, and then the end.
  struct Case {
    std::vector<int> kinds;
    bool accepted;
    int errors;
    int lexCalls;
  };
  // An error is counted only after three tokens have been shifted since the last one. In the
  // fourth case just the bracket lies between the two bad spaces, so the count stays 1; in the
  // last the bracket and two identifiers do, and it becomes 2.
  const Case cases[] = {
      {{kIdent, kSpace, kSpace, kClose, kIdent}, true, 1, 6},  // two discarded, then ")"
      {{kSpace, kClose}, true, 1, 3},                          // an error before any token
      {{kIdent, kSpace, kSpace}, false, 1, 4},                 // the end comes while discarding
      {{kIdent, kSpace, kClose, kSpace, kClose}, true, 1, 6},  // again within three shifts
      {{kIdent, kSpace, kClose, kIdent, kIdent, kSpace, kClose}, true, 2, 8},
  };
  for (const Case& c : cases) {
    std::vector<TQVParserToken> tokens;
    // Index counts up from 0 as a real token source would number them. All tokens share one
    // position, since only their kinds steer the parse.
    for (int kind : c.kinds)
      tokens.push_back(
          {static_cast<int32_t>(tokens.size()), {static_cast<uint16_t>(kind), 1, 1, 1, 2}, &lexer});
    TScriptedParser p(tokens, {static_cast<int32_t>(tokens.size()), {0, -1, 0, -1, 0}, nullptr});
    EXPECT_EQ(p.yyparse(), c.accepted) << ::testing::PrintToString(c.kinds);
    EXPECT_EQ(p.yynerrs, c.errors) << ::testing::PrintToString(c.kinds);
    EXPECT_EQ(p.lexCalls, c.lexCalls) << ::testing::PrintToString(c.kinds);
  }
}

TEST(QVParserDriver, ErrorRecoveryAndItsCount) {
  struct Case {
    const char* input;
    bool accepted;
    int errors;
  };
  // The rows with brackets after an error mark the limit of three shifts: in "a ) b )" only two
  // tokens were shifted when the second error comes, so it is not counted, while "a ) b c )" has
  // three and counts 2. Empty input is an error as well, because the grammar wants at least one
  // item.
  const Case cases[] = {
      {"a b", true, 0},   {")", true, 1},       {"a ) b", true, 1},
      {"a ) )", true, 1}, {"a ) b )", true, 1}, {"a ) b c )", true, 2},
      {"a (", false, 1},  {"", false, 1},       {"(a", false, 1},
  };
  for (const Case& c : cases) {
    TTestParser p(QVTestFile("in.txt", c.input));
    bool accepted = false;
    // Rejected input has to come back as false and not as an exception. The result is assigned
    // inside the macro so that it can be checked afterwards.
    ASSERT_NO_THROW(accepted = p.yyparse()) << c.input;
    EXPECT_EQ(accepted, c.accepted) << c.input;
    EXPECT_EQ(p.yynerrs, c.errors) << c.input;
  }
}

TEST(QVParserDriver, CancellationIsAskedBeforeTheFirstTokenAndEveryHundredSteps) {
  std::string letters;
  for (int i = 0; i < 40; ++i) letters += "a ";
  std::string path = QVTestFile("in.txt", letters);
  TTestParser stopped(path);
  // The refusal comes out of yyparse as an exception, unlike a syntax error, and it comes before
  // any token is read, as the count of 0 shows.
  stopped.OnCanContinue = [] { return false; };
  EXPECT_EQ(messageOf([&] { stopped.yyparse(); }), "Processing aborted.");
  EXPECT_EQ(stopped.lexCalls, 0);

  TTestParser counted(path);
  int asked = 0;
  // Counts the questions and permits every one, since the raised count is above 0.
  counted.OnCanContinue = [&] { return ++asked > 0; };
  EXPECT_TRUE(counted.yyparse());
  EXPECT_EQ(asked, 2);  // a shift and two reductions per letter: about 120 steps
}

// Each opening bracket stays on the parse stack until its partner is reduced, so the depth of the
// brackets sets the height of the stack. Overflow raises an error instead of returning false.
TEST(QVParserDriver, DeepNestingWithinTheStackParsesBeyondItOverflows) {
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "a" +
           std::string(static_cast<size_t>(depth), ')') + "\n";
  };
  TTestParser deep(QVTestFile("deep.txt", nested(2000)));
  ASSERT_TRUE(deep.yyparse());
  TQVIntf<TQVRecordingConsumer> c(new TQVRecordingConsumer);
  deep.produce(c.get());
  // One closing call for each frame means that none was dropped for an end of -1 and none was left
  // open, even at this depth.
  EXPECT_EQ(std::count(c->calls.begin(), c->calls.end(), "EndElement|r"),
            static_cast<long>(deep.fFramesByLeft.size()));

  TTestParser tooDeep(QVTestFile("toodeep.txt", nested(4100)));
  EXPECT_EQ(messageOf([&] { tooDeep.yyparse(); }), "Parse stack overflow.");
}

TEST(QVParserDriver, WarningsAndHintsCarryTheCurrentTokenOrTheFile) {
  TTestParser p(QVTestFile("in.txt", "ab\n  cd\n"));
  std::vector<std::string> events;
  // Makes a callback that writes its arguments into one string. kind is captured by value, because
  // the parameter is gone by the time the callback runs; events outlives the parser's calls and is
  // captured by reference.
  auto record = [&](const std::string& kind) {
    return
        [&events, kind](const std::string& url, const std::string& reason, const std::string& line,
                        const std::string& token, int32_t ln, int32_t col) {
          events.push_back(kind + "|" + url + "|" + reason + "|" + line + "|" + token + "|" +
                           std::to_string(ln) + "|" + std::to_string(col));
        };
  };
  // No receiver is set yet, so this hint goes nowhere and must not appear among the events.
  p.yyhint("nothing attached");
  p.OnHint = record("hint");
  p.OnWarning = record("warning");
  p.yyhint("no token");
  // Reads ab and drops it; the next call reads cd. The warning then gives the whole second line,
  // the token's text, and its line and column counted from 1. The earlier hint had no token, hence
  // the empty texts and -1 for both numbers.
  p.yylex();
  p.yyval = p.yylex();
  p.yywarning("at cd");
  EXPECT_EQ(events, (std::vector<std::string>{"hint|" + p.Url() + "|no token|||-1|-1",
                                              "warning|" + p.Url() + "|at cd|  cd|cd|2|3"}));
}

// Compares with std::sort only by value, so the order of equal elements is not examined.
TEST(QVQuickSortTest, SortsLikeTheStandardSortForManyShapes) {
  std::mt19937 rng(7);
  auto cmp = [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); };
  std::vector<std::vector<int>> inputs;
  for (int n = 0; n < 60; ++n) {
    std::vector<int> v(static_cast<size_t>(n));
    // Seven possible values in up to 59 places force many duplicates; the first list is empty.
    for (int& x : v) x = static_cast<int>(rng() % 7);
    inputs.push_back(v);
  }
  // Long sorted, reversed and constant lists are the classic inputs on which a quicksort with a
  // poor choice of pivot becomes quadratic and recurses deeply.
  std::vector<int> ascending(10000), descending(10000);
  for (int i = 0; i < 10000; ++i) ascending[static_cast<size_t>(i)] = i;
  for (int i = 0; i < 10000; ++i) descending[static_cast<size_t>(i)] = 10000 - i;
  inputs.push_back(ascending);
  inputs.push_back(descending);
  inputs.push_back(std::vector<int>(5000, 3));
  for (auto v : inputs) {
    std::vector<int> expected = v;
    std::sort(expected.begin(), expected.end());
    // Both bounds are inclusive. For the empty list the upper one is -1, which is why the size is
    // converted to a signed type before the subtraction.
    QVQuickSort(v, 0, static_cast<ptrdiff_t>(v.size()) - 1, cmp);
    EXPECT_EQ(v, expected);
  }
}

// A table of two groups, shared by the schema tests and the highlighter below.
class TTestGroups final : public TQVHighlightMorvaneSchema {
 protected:
  // Called by Create once the object is complete, as a virtual call from the base constructor
  // would not get here. fGroups must match the length of fGroupNames: the range check uses the
  // first, and the access that follows indexes the second.
  void ConfigureGroups() override {
    fGroups = 2;
    fGroupNames = {{"Other", "Everything else."}, {"Names", "Identifiers."}};
  }
};

// An index counts from 0 and a rule or token entry from 1, so index 2 is rule 3, whose name is
// "list" and whose body is "list item". The returned strings are adopted so that the wrapper
// releases them.
TEST(QVSchemas, RuleAndTokenTablesNumberFromOne) {
  TQVIntf<IQVMorvaneSchema> rules(new TQVYaccMorvaneSchema(&kClassInfo));
  ASSERT_EQ(rules->GetCount(), 8);
  EXPECT_EQ(rules->GetId(0), 1);
  EXPECT_EQ(rules->GetId(7), 8);
  EXPECT_EQ(TWideString::adopt(rules->GetName(2)).ansi(), "list");
  EXPECT_EQ(TWideString::adopt(rules->GetSemantics(2)).ansi(), "list item");
  // Index 5 is rule 6, the one with an empty right side; its index is valid and its text simply
  // has no characters.
  EXPECT_EQ(TWideString::adopt(rules->GetSemantics(5)).ansi(), "");

  TQVIntf<IQVMorvaneSchema> tokens(new TQVLexMorvaneSchema(&kClassInfo));
  ASSERT_EQ(tokens->GetCount(), 5);
  EXPECT_EQ(tokens->GetId(0), 1);
  EXPECT_EQ(tokens->GetId(4), 5);
  EXPECT_EQ(TWideString::adopt(tokens->GetName(1)).ansi(), "kOpen");

  // Out of range: the table operations raise; the boundary answers -1 or empty instead.
  TQVYaccMorvaneSchema direct(&kClassInfo);
  // With eight rules the last valid index is 7, so 8 is the first one refused. The same index
  // asked through the interface below gives -1, because GetId catches the exception.
  EXPECT_EQ(messageOf([&] { direct.Name(8); }), "Range check error.");
  EXPECT_EQ(messageOf([&] { direct.Id(-1); }), "Range check error.");
  EXPECT_EQ(rules->GetId(8), -1);
  EXPECT_EQ(rules->GetName(-1), nullptr);
  EXPECT_EQ(tokens->GetSemantics(5), nullptr);
}

// Groups differ from rules and tokens in that their ids equal their indexes, starting at 0. The
// error message names the refused index.
TEST(QVSchemas, GroupTableRejectsIndexesOutsideItsGroups) {
  TQVIntf<TTestGroups> groups(TQVHighlightMorvaneSchema::Create<TTestGroups>());
  EXPECT_EQ(groups->GetCount(), 2);
  EXPECT_EQ(groups->GetId(1), 1);
  EXPECT_EQ(TWideString::adopt(groups->GetName(1)).ansi(), "Names");
  EXPECT_EQ(TWideString::adopt(groups->GetSemantics(0)).ansi(), "Everything else.");
  EXPECT_EQ(messageOf([&] { groups->Name(2); }), "Invalid group index(2).");
  EXPECT_EQ(messageOf([&] { groups->Semantics(-1); }), "Invalid group index(-1).");
  EXPECT_EQ(groups->GetName(2), nullptr);
}

/// Colours by token kind: identifiers 1, brackets 2, everything else 0.
class TTestHighlighter final : public TQVDelphi5SyntaxHighlighter {
 public:
  using TQVDelphi5SyntaxHighlighter::TQVDelphi5SyntaxHighlighter;

 protected:
  // Builds a new schema at each call and hands its reference to the caller.
  TQVIntf<IQVMorvaneSchema> HighlightSchema() override {
    return TQVIntf<IQVMorvaneSchema>(TQVHighlightMorvaneSchema::Create<TTestGroups>());
  }
  int32_t GetTokenIndexInSchemaForFrame(const TQVLexerFrame& Frame) override {
    if (Frame.id == kIdent) return 1;
    return Frame.id == kOpen || Frame.id == kClose ? 2 : 0;
  }
};

// Makes a highlighter without a package over the test scanner. The file is scanned during
// construction, so a missing file, an empty one or a cancellation is thrown from this call. ctx
// may be null.
TQVIntf<TTestHighlighter> highlight(const std::string& path, IQVMorvaneExecutionContext* ctx) {
  return TQVIntf<TTestHighlighter>(
      new TTestHighlighter(nullptr, QVAnsiToWide(path), ctx, nullptr, &TTestLexer::Create));
}

TEST(QVHighlighter, PositionQueriesForwardsBackwardsAndAtBoundaries) {
  // ab 1:1-1:3, space 1:3-1:4, ( 1:4-1:5, c 1:5-1:6, ) 1:6-1:7, LF 1:7-1:8, x 2:1-2:2, LF 2:2-2:3
  auto h = highlight(QVTestFile("in.txt", "ab (c)\nx"), nullptr);
  ASSERT_EQ(h->Frames().size(), 8u);
  struct Query {
    int line, col, group;
  };
  // The order of the rows is part of the test, since each search starts from where the last one
  // ended. Position 1:5 is both the right end of the bracket and the left end of c: coming
  // forwards it gives 2, coming back from x it gives 1.
  const Query queries[] = {
      {1, 2, 1},   // inside ab
      {1, 3, 1},   // just after b: the right end of ab, which is the current token
      {1, 4, 0},   // forwards from ab: the space claims its own right end first
      {1, 5, 2},   // (
      {2, 2, 1},   // x, the last character of the file's last line
      {1, 5, 1},   // backwards from x: the later frame (c) is met first
      {1, 7, 2},   // forwards again: )
      {3, 1, -1},  // beyond the last token
      {1, 7, 2},   // the cursor stayed on )
      {0, 5, -1},  // before the first token
  };
  for (const Query& q : queries)
    EXPECT_EQ(h->GetTokenIndexInSchema(q.line, q.col), q.group) << q.line << ":" << q.col;
  // The call returns a reference that belongs to the caller, so it is adopted and not counted
  // again.
  TQVIntf<IQVMorvaneSchema> groups = TQVIntf<IQVMorvaneSchema>::adopt(h->IHighlightSchema());
  EXPECT_EQ(groups->GetCount(), 2);
  EXPECT_EQ(h->IPackage(), nullptr);
}

TEST(QVHighlighter, FileOfOneTokenAnswersItsGroupInsideItsFrameOnly) {
  // "#" has no rule: it joins the line end's frame, 1:1-1:3, the only token of the file.
  auto h = highlight(QVTestFile("one.txt", "#"), nullptr);
  ASSERT_EQ(h->Frames().size(), 1u);
  struct Query {
    int line, col, group;
  };
  // Both ends of the frame count as inside, so columns 1 to 3 answer 0 and columns 0 and 4 answer
  // -1. The last row repeats the first to show that the misses in between left the search usable.
  const Query queries[] = {{1, 1, 0},  {1, 2, 0},  {1, 3, 0},  {1, 4, -1},
                           {2, 1, -1}, {1, 0, -1}, {0, 9, -1}, {1, 1, 0}};
  for (const Query& q : queries)
    EXPECT_EQ(h->GetTokenIndexInSchema(q.line, q.col), q.group) << q.line << ":" << q.col;
}

// Covers the ways in which construction fails, and then the contexts that let it go on.
TEST(QVHighlighter, FailsWithoutTokensOrWhenCancelled) {
  EXPECT_EQ(messageOf([&] { highlight(QVTestFile("empty.txt", ""), nullptr); }),
            "No tokens found.");
  EXPECT_EQ(
      messageOf([&] { highlight(::testing::TempDir() + "nope/x.txt", nullptr); }),
      "Unable to open file (" + ::testing::TempDir() + "nope/x.txt: No such file or directory).");

  std::string many;
  for (int i = 0; i < 75; ++i) many += "a ";
  std::string path = QVTestFile("many.txt", many);  // 151 tokens on one line
  TQVIntf<TQVScriptedProgress> progress(new TQVScriptedProgress);
  TQVIntf<TQVTestContext> ctx(new TQVTestContext(progress.get()));
  EXPECT_EQ(highlight(path, ctx.get())->Frames().size(), 151u);
  // The 75 letters, 75 spaces and the line end make 151 tokens, yet progress is asked only once:
  // the question comes at intervals and not for each token.
  EXPECT_EQ(progress->asked, 1);
  // The same file and context as before; only the answer changes, so the exception can come from
  // nothing else.
  progress->answer = [] { return false; };
  EXPECT_EQ(messageOf([&] { highlight(path, ctx.get()); }), "Processing aborted.");
  // A context without a progress object counts as permission to go on, just like no context at
  // all.
  TQVIntf<TQVTestContext> noProgress(new TQVTestContext(nullptr));
  EXPECT_EQ(highlight(path, noProgress.get())->Frames().size(), 151u);
}

}  // namespace
