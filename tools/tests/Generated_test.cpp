// The generated scanner and parser of the test fixtures, run on the engine: through their
// generated entry points (lex, yyparse) and through the engine's drivers called directly with
// the generated tables (yyTables), which must decide alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CalcLexer.gen.h"
#include "CalcParser.gen.h"

namespace {

struct Tok {
  int id;
  int ll, lc, rl, rc;
  std::string text;
  bool operator==(const Tok&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.id << " " << t.ll << ":" << t.lc << "-" << t.rl << ":" << t.rc << " \""
            << t.text << "\"}";
}

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    static int n = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("qvgen_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".txt"))
                .string();
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Scans with the generated lex, or with the engine's shared driver over the same tables.
std::vector<Tok> scanAll(const std::string& content, bool shared) {
  TempFile f(content);
  TCalcLexer lx(f.path());
  std::vector<Tok> out;
  for (;;) {
    const int k = shared ? lx.yylexDrive(TCalcLexer::yyTables()) : lx.lex();
    if (k == 0) break;
    const TQVLexerFrame fr = lx.frame();
    EXPECT_EQ(fr.id, k);
    out.push_back({k, fr.leftLineIndex, fr.leftColIndex, fr.rightLineIndex, fr.rightColIndex,
                   lx.textByFrame(fr)});
  }
  return out;
}

TEST(GeneratedScanner, TokensAndFrames) {
  const std::vector<Tok> expected = {
      {NUM, 1, 1, 1, 3, "12"},
      {PLUS, 1, 3, 1, 5, " +"},     // the space has no token and joins the next frame
      {PERCENT, 1, 5, 1, 7, " 5"},  // 5 followed by %: the context is given back
      {PCT, 1, 7, 1, 8, "%"},
      {MOD, 1, 8, 1, 12, " MoD"},
      {NAME, 1, 12, 1, 17, " mods"},         // a longer word wins over the keyword
      {NAME, 1, 17, 1, 21, " rej"},          // the rule "rej" rejects: the next best match
      {TIMES, 1, 21, 2, 5, "/* a\r\n*/ *"},  // the comment joins the next frame
      {NUM, 2, 5, 2, 7, " 7"},
  };
  const std::string input = "12 + 5% MoD mods rej/* a\n*/ * 7\n";
  EXPECT_EQ(expected, scanAll(input, false));
  EXPECT_EQ(expected, scanAll(input, true));
}

// The generated table of targets says for every state and character what the first transition
// holding the character says (-1 without one): the driver's lookup and the walk agree.
TEST(GeneratedScanner, TargetTableAgreesWithTheTransitions) {
  const TYYLexTables& t = TCalcLexer::yyTables();
  ASSERT_NE(t.yytargets, nullptr);
  for (int state = 0; state < t.yynstates; ++state)
    for (int ch = 0; ch < 256; ++ch) {
      int walked = -1;
      for (int k = t.yytl[state]; k <= t.yyth[state]; ++k)
        if ((t.yyt[k - 1].cc[ch >> 6] >> (ch & 63)) & 1) {
          walked = t.yyt[k - 1].s;
          break;
        }
      EXPECT_EQ(t.yytargets[state * 256 + ch], walked) << state << " " << ch;
    }
}

// The packed actions and gotos answer for every state and symbol what a walk of the state's
// entries from the first answers, the error token's entries included.
TEST(GeneratedParser, PackedTablesAgreeWithTheWalk) {
  const TYYParseTables& t = TCalcParser::yyTables();
  ASSERT_NE(t.yypa.base, nullptr);
  ASSERT_NE(t.yypg.base, nullptr);
  const int states = t.yynstates;
  ASSERT_GT(states, 0);
  int highest = 0, lowest = 0;
  for (int state = 0; state < states; ++state) {
    for (int k = t.yyal[state]; k <= t.yyah[state]; ++k)
      highest = std::max(highest, t.yya[k - 1].sym);
    for (int k = t.yygl[state]; k <= t.yygh[state]; ++k)
      lowest = std::min(lowest, t.yyg[k - 1].sym);
  }
  ASSERT_GE(highest, 256);
  for (int state = 0; state < states; ++state)
    for (int sym = lowest - 1; sym <= highest + 1; ++sym) {
      int walked = 0, packed = 0;
      bool inWalk = yywalkLookup(t.yya, t.yyal, t.yyah, state, sym, walked);
      EXPECT_EQ(inWalk, yypackedLookup(t.yypa, state, sym, packed)) << state << " " << sym;
      if (inWalk) {
        EXPECT_EQ(walked, packed) << state << " " << sym;
      }
      inWalk = yywalkLookup(t.yyg, t.yygl, t.yygh, state, sym, walked);
      EXPECT_EQ(inWalk, yypackedLookup(t.yypg, state, -sym, packed)) << state << " " << sym;
      if (inWalk) {
        EXPECT_EQ(walked, packed) << state << " " << sym;
      }
    }
}

TEST(GeneratedScanner, ClassReference) {
  TempFile f("42");
  const TQVLexerClass cls = &TCalcLexer::Create;
  std::unique_ptr<TQVLexer> lx = cls(f.path());
  EXPECT_EQ(NUM, lx->lex());
  EXPECT_EQ(0, lx->lex());
  EXPECT_EQ(0, lx->lex());
}

TEST(GeneratedScanner, EndOfInputInsideAReaderAndEmptyFile) {
  EXPECT_EQ(std::vector<Tok>{}, scanAll("", false));
  const std::vector<Tok> expected = {{NUM, 1, 1, 1, 2, "1"}};
  EXPECT_EQ(expected, scanAll("1 /* open", false));
  EXPECT_EQ(expected, scanAll("1 /* open", true));
}

/// Feeds the parser from the generated scanner; a NUM's value is put into Index.
class TCalc : public TCalcParser {
 public:
  TCalc(const std::string& path, bool shared) : TCalcParser(path), lexer_(path), shared_(shared) {}
  TQVParserToken yylex() override {
    TQVParserToken t{};
    const int k = lexer_.lex();
    t.Frame = lexer_.frame();
    t.Lexer = k ? &lexer_ : nullptr;
    t.Index = k == NUM || k == PERCENT ? std::stoi(lexer_.textByFrame(t.Frame)) : k;
    return t;
  }
  bool run() { return shared_ ? yydrive(yyTables()) : yyparse(); }
  std::vector<int> rules() const {
    std::vector<int> r;
    for (const auto* f : fFramesByLeft) r.push_back(f->Rule);
    return r;
  }

 private:
  TCalcLexer lexer_;
  bool shared_;
};

TEST(GeneratedParser, ValuesActionsAndRecovery) {
  struct Case {
    std::string input;
    bool accepted;
    int result;
    int recovered;
  };
  const std::vector<Case> cases = {
      {"1 + 2 * 3", true, 7, 0},    {"x (1 + 2) * 3", true, 9, 0},
      {"7 mod 4 + 5%", true, 8, 0}, {"(1 + ) + 4", true, 4, 1},  // recovered through the error rule
      {"1 +", false, 0, 0},         {"", false, 0, 0},
  };
  for (const Case& c : cases)
    for (bool shared : {false, true}) {
      TempFile f(c.input);
      TCalc p(f.path(), shared);
      EXPECT_EQ(c.accepted, p.run()) << c.input;
      EXPECT_EQ(c.result, p.result) << c.input;
      EXPECT_EQ(c.recovered, p.recovered) << c.input;
    }
}

TEST(GeneratedParser, FramesFollowTheReductions) {
  // Both drivers record the same frames; the empty rule 2 records none.
  std::vector<int> rules[2];
  for (bool shared : {false, true}) {
    TempFile f("1 + 2");
    TCalc p(f.path(), shared);
    ASSERT_TRUE(p.run());
    rules[shared] = p.rules();
  }
  EXPECT_EQ((std::vector<int>{9, 8, 5, 9, 8, 4, 1}), rules[0]);
  EXPECT_EQ(rules[0], rules[1]);
}

TEST(GeneratedParser, ClassOperations) {
  const TQVParserClass c = TCalcParser::ClassRef();
  EXPECT_EQ(12, c->yyruleCount());
  EXPECT_EQ(2, c->yyruleLen(1));
  EXPECT_EQ(0, c->yyruleLen(2));
  EXPECT_EQ("goal", c->yyruleName(1));
  EXPECT_EQ("opt_name expr", c->yyruleBody(1));
  EXPECT_EQ("", c->yyruleBody(2));
  EXPECT_EQ("LPAREN error RPAREN", c->yyruleBody(12));
  EXPECT_EQ(12, c->yyruleId(12));
  EXPECT_THROW(c->yyruleLen(0), std::out_of_range);
  EXPECT_THROW(c->yyruleName(13), std::out_of_range);
  EXPECT_EQ(9, c->yytokenCount());
  EXPECT_EQ(257, c->yytokenId(1));
  EXPECT_EQ("PCT", c->yytokenName(9));
  EXPECT_EQ("", c->yytokenBody(1));
  EXPECT_THROW(c->yytokenId(10), std::out_of_range);
  TempFile f("1");
  TCalc p(f.path(), false);
  EXPECT_EQ(c, p.ClassType());
}

TEST(GeneratedParser, CancellationIsAskedBeforeTheFirstToken) {
  TempFile f("1 + 2");
  TCalc p(f.path(), false);
  int asked = 0;
  p.OnCanContinue = [&] { return ++asked > 1; };
  try {
    p.run();
    ADD_FAILURE() << "not aborted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string("Processing aborted."), e.what());
  }
  EXPECT_EQ(1, asked);
}

}  // namespace
