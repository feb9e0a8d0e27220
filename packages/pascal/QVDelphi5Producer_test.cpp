/*
 * Tests the steps between an accepted parse and the written tree, plus the token colour groups.
 * Parser frames are token spans: QVCompleteFrameEnds fills in missing ends, then
 * QVKeepNestedFrames drops what would not nest, so that elements can be opened and closed like
 * brackets. The frame tests build spans by hand and compare what remains by span or by creation
 * index. The others pin exact message texts, the refusal to write without a successful parse, and
 * the mapping from token kinds to the eight highlight groups.
 */
#include "QVDelphi5Producer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "QVTestGrammar.h"
#include "QVTestSupport.h"

namespace {

struct Span {
  int32_t left, right;
  bool operator==(const Span&) const = default;
};

/// Frames in creation order with the given spans.
struct Frames {
  // The list points into this object's own store, so a copied Frames would still point at the
  // frames of the original. Each frame's Index is its creation position, which lets a test tell
  // which frames survived.
  explicit Frames(std::initializer_list<Span> spans) {
    int32_t i = 0;
    for (Span s : spans) {
      store.push_back({s.left, s.right, static_cast<uint16_t>(100 + i), i});
      ++i;
    }
    for (auto& f : store) list.push_back(&f);
  }
  std::vector<Span> spans() const {
    std::vector<Span> out;
    for (PQVParserFrame f : list) out.push_back({f->Left, f->Right});
    return out;
  }
  std::vector<int32_t> indexes() const {
    std::vector<int32_t> out;
    for (PQVParserFrame f : list) out.push_back(int32_t{f->Index});
    return out;
  }
  std::deque<TQVParserFrame> store;
  std::vector<PQVParserFrame> list;
};

TEST(FrameEnds, FramesWithoutTokenGoAndOneEndGivesTheOther) {
  // An end of -1 means no token is known there. {-1, 4} takes its other end and becomes {4, 4},
  // {2, -1} becomes {2, 2}, {-1, -1} has nothing to copy and is removed, and {1, 3} stays as it
  // is.
  Frames f{{-1, 4}, {-1, -1}, {2, -1}, {1, 3}};
  QVCompleteFrameEnds(f.list);
  EXPECT_EQ(f.spans(), (std::vector<Span>{{4, 4}, {2, 2}, {1, 3}}));
  EXPECT_EQ(f.indexes(), (std::vector<int32_t>{0, 2, 3}));
}

TEST(FrameEnds, OnlyFramesThatNestAreKept) {
  struct Case {
    const char* name;
    std::vector<Span> spans;
    std::vector<int32_t> kept;
  };
  for (const Case& c : {
           // A later frame must enclose an earlier one or lie wholly after it. In the crossing
           // case {1, 3} starts inside {0, 2} but ends beyond it, so it goes, while {0, 3}
           // encloses {0, 2} and stays. Equal spans count as enclosing. Inverted spans and
           // negative left ends are dropped without affecting later frames.
           Case{"siblings and parent", {{0, 0}, {1, 2}, {0, 2}, {3, 3}, {0, 3}}, {0, 1, 2, 3, 4}},
           Case{"equal spans", {{1, 1}, {1, 1}, {1, 1}}, {0, 1, 2}},
           Case{"crossing", {{0, 2}, {1, 3}, {0, 3}}, {0, 2}},
           Case{"later frame inside an earlier one", {{0, 5}, {2, 3}, {0, 6}}, {0, 2}},
           Case{"shared left end, later one inside", {{0, 3}, {0, 1}}, {0}},
           Case{"inverted span", {{3, 1}, {0, 4}}, {1}},
           Case{"spans ending before the first token", {{-1, 2}, {0, 2}}, {1}},
       }) {
    Frames f{};
    for (size_t i = 0; i < c.spans.size(); ++i)
      f.store.push_back({c.spans[i].left, c.spans[i].right, 1, static_cast<int32_t>(i)});
    for (auto& fr : f.store) f.list.push_back(&fr);
    QVKeepNestedFrames(f.list);
    EXPECT_EQ(f.indexes(), c.kept) << c.name;
  }
}

// The writer's order (opened newest first at a shared left end, closed oldest first at a
// shared right end) gives a balanced sequence for whatever QVKeepNestedFrames keeps.
TEST(FrameEnds, KeptFramesWriteBalancedElements) {
  // The mix covers frames completed from one end ({-1, 5} becomes {5, 5}, {8, -1} becomes {8, 8}),
  // one without tokens, a crossing pair ({2, 4} and {3, 6}) and the same span twice ({0, 9}).
  Frames f{{2, 4}, {0, 1},   {3, 6}, {-1, 5}, {0, 6}, {5, 5}, {0, 7},
           {7, 9}, {-1, -1}, {0, 9}, {8, -1}, {2, 8}, {0, 9}};
  QVCompleteFrameEnds(f.list);
  QVKeepNestedFrames(f.list);
  std::vector<int32_t> open;
  for (int32_t token = 0; token <= 9; ++token) {
    // Of two frames starting at the same token the later one is the outer, so walking backwards
    // opens {0, 7} before {0, 6}. Opening comes before closing within a token, because a frame
    // such as {5, 5} does both there.
    for (auto it = f.list.rbegin(); it != f.list.rend(); ++it)
      if ((*it)->Left == token) open.push_back(int32_t{(*it)->Index});
    for (PQVParserFrame p : f.list)
      if (p->Right == token) {
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(open.back(), int32_t{p->Index}) << "token " << token;
        open.pop_back();
      }
  }
  EXPECT_TRUE(open.empty());
}

// The producer leaves QVKeepNestedFrames out when the transformation says that every frame
// spans tokens: it would keep them all. Random spans, also of many equal ends; a frame with an
// inverted span or without tokens makes the transformation say no.
TEST(FrameEnds, FramesThatAllSpanTokensNestAfterTheTransformation) {
  // The fixed seed and plain remainders give the same spans on every run and with every standard
  // library; the distribution classes would not promise that.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + static_cast<int>(rng() % 60), tokens = 1 + static_cast<int>(rng() % 40);
    Frames f{};
    for (int i = 0; i < count; ++i) {
      const auto left = static_cast<int32_t>(rng() % static_cast<unsigned>(tokens));
      // The right end is never below the left. Every third round adds only 0 or 1, which produces
      // many equal ends; the others add 0 to 14.
      const auto right = left + static_cast<int32_t>(rng() % (round % 3 == 0 ? 2 : 15));
      f.store.push_back({left, right, 1, i});
    }
    // Rounds 3, 7, 11 and so on spoil one frame: inverted in 3, 11, 19, without tokens in 7, 15,
    // 23. It keeps its own position k as Index.
    const bool odd = round % 4 == 3;
    if (odd) {
      const auto k = static_cast<int32_t>(rng() % f.store.size());
      f.store[static_cast<size_t>(k)] =
          round % 8 == 3 ? TQVParserFrame{5, 2, 1, k} : TQVParserFrame{-1, -1, 1, k};
    }
    for (auto& fr : f.store) f.list.push_back(&fr);
    qvtest::TTestParser p(QVTestFile("in.txt", "a\n"));
    // The frames are handed over directly, with no parse. They still belong to f, which is
    // declared before p and so outlives it.
    p.fFramesByLeft = f.list;
    const bool nest = p.TransformFrames();
    EXPECT_EQ(nest, !odd) << round;
    if (!nest) continue;
    // Copied first because QVKeepNestedFrames edits the list in place. Comparing pointers checks
    // order and identity, not just equal spans.
    const std::vector<PQVParserFrame> transformed = p.fFramesByLeft;
    QVKeepNestedFrames(p.fFramesByLeft);
    EXPECT_EQ(p.fFramesByLeft, transformed) << round;
  }
}

TEST(UnknownTokens, HintReasonNamesTheCodeOrTheText) {
  struct Case {
    std::string text;
    const char* reason;
  };
  for (const Case& c : {
           // Exactly one byte is reported by its unsigned decimal code, so \xff gives 255; any
           // other length, zero included, is reported as text. The NUL case needs the counted
           // constructor, since a plain literal would yield an empty string.
           Case{"\t", "Unknown token (ASCII code 9, replaced with \"?\")."},
           Case{"\\", "Unknown token (ASCII code 92, replaced with \"?\")."},
           Case{std::string(1, '\0'), "Unknown token (ASCII code 0, replaced with \"?\")."},
           Case{"\xff", "Unknown token (ASCII code 255, replaced with \"?\")."},
           Case{"ab", "Unknown token (text \"ab, replaced with \"?\")."},
           Case{"", "Unknown token (text \", replaced with \"?\")."},
       }) {
    EXPECT_EQ(QVUnknownTokenReason(c.text), c.reason) << c.reason;
  }
}

// The tree is written only after an accepted parse: not before parsing, not after a failed one.
TEST(TemplatedParser, WritingWithoutASuccessfulParseFails) {
  struct Case {
    const char* name;
    const char* text;
    bool parse;
  };
  for (const Case& c : {
           Case{"not parsed", "begin end.\n", false},
           Case{"syntax error", "begin x := ; end.\n", true},
       }) {
    TQVDelphi5TemplatedParser parser(QVTestFile("unparsed.pas", c.text), nullptr);
    if (c.parse) {
      EXPECT_FALSE(parser.yyparse()) << c.name;
    }
    try {
      parser.yyproduce();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to produce output(parsing incomplete).") << c.name;
    }
  }
}

TEST(HighlightGroups, KindsMapToTheirGroups) {
  struct Case {
    int from, to, group;
  };
  // Indexed directly by token kind, so 428 entries make room for the highest kind, 427; -1 marks a
  // kind that no range has reached.
  std::vector<int> seen(428, -1);
  for (const Case& c : {
           Case{257, 257, 2}, Case{258, 258, 6}, Case{259, 259, 7}, Case{260, 260, 0},
           Case{261, 261, 3}, Case{262, 263, 0}, Case{264, 264, 3}, Case{265, 265, 0},
           Case{266, 266, 3}, Case{267, 268, 0}, Case{269, 269, 2}, Case{270, 271, 0},
           Case{272, 274, 4}, Case{275, 288, 5}, Case{289, 290, 0}, Case{291, 347, 1},
           Case{348, 349, 5}, Case{350, 359, 0}, Case{360, 367, 5}, Case{368, 391, 0},
           Case{392, 398, 7}, Case{399, 405, 0}, Case{406, 406, 7}, Case{407, 422, 0},
           Case{423, 423, 7}, Case{424, 427, 0},
       }) {
    for (int k = c.from; k <= c.to; ++k) {
      EXPECT_EQ(QVDelphi5TokenGroup(k), c.group) << "kind " << k;
      seen[k] = c.group;
    }
  }
  // Catches a gap between the ranges, which the loop above would pass over silently.
  for (int k = 257; k <= 427; ++k) EXPECT_NE(seen[k], -1) << "kind " << k << " not covered";
  EXPECT_EQ(QVDelphi5TokenGroup(0), 0);
}

TEST(HighlightGroups, EightGroupsInOrder) {
  TQVIntf<TQVDelphi5Schema> schema(TQVHighlightMorvaneSchema::Create<TQVDelphi5Schema>());
  // The position is the group number returned by QVDelphi5TokenGroup, so reordering entries would
  // recolour tokens.
  const TQVSchemaData expected[] = {
      {"Other", "All other language elements."},
      {"Reserved Words", "All reserved words."},
      {"String Literals", "All string literals."},
      {"Numbers", "All integer, float, and hexadecimal numbers."},
      {"Comments", "All types of commentaries //..., {...}, (*...*)."},
      {"Symbols", "All special symbols."},
      {"Assembler", "Blocks of code with inline assembler."},
      {"Directives", "Compiler directives and comditional defines."},
  };
  ASSERT_EQ(schema->Count(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(schema->Id(i), i);
    EXPECT_EQ(schema->Name(i), expected[i].Name) << i;
    EXPECT_EQ(schema->Semantics(i), expected[i].Desc) << i;
  }
  // The nearest invalid index on each side: one past the last group, and one below the first.
  for (int32_t bad : {8, -1}) {
    try {
      (void)schema->Name(bad);
      ADD_FAILURE() << bad << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid group index(" + std::to_string(bad) + ").");
    }
  }
}

}  // namespace
