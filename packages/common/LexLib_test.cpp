// The scanner engine, driven by the hand-tabled test scanner of QVTestGrammar.h.
#include "LexLib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVLexLib.h"
#include "QVTestGrammar.h"
#include "QVTestSupport.h"

using qvtest::TTestLexer;

namespace {

// Exercises the lexer engine at three levels: line splitting on its own, single primitives such as
// get_char and yymark, and whole scans through lex. Inputs are mostly small files written by
// QVTestFile and opened by a TTestLexer. For whole scans, scanAll collects kind, frame and text
// into Tok values, so one comparison covers all three. Failure tests pass a lambda to messageOf
// and compare the exception's text.
struct Tok {
  int id;
  int ll, lc, rl, rc;
  std::string text;
  bool operator==(const Tok&) const = default;
};
// gtest finds this by argument-dependent lookup and uses it to print a Tok when a comparison
// fails.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.id << " " << t.ll << ":" << t.lc << "-" << t.rl << ":" << t.rc << " \""
            << t.text << "\"}";
}

std::vector<Tok> scanAll(TLexer& lx) {
  std::vector<Tok> out;
  // Kind 0 is the end of input and ends the loop without being stored. An exception from lex
  // passes through, which the limit tests rely on.
  while (int k = lx.lex()) {
    TQVLexerFrame f = lx.frame();
    // The driver writes the frame's id separately from the value it returns, so the two are
    // checked against each other.
    EXPECT_EQ(f.id, k);
    out.push_back(
        {k, f.leftLineIndex, f.leftColIndex, f.rightLineIndex, f.rightColIndex, lx.textByFrame(f)});
  }
  return out;
}

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Returned when nothing was thrown, so a missing error fails the caller's comparison instead of
  // passing silently.
  return "(no error)";
}

using namespace qvtest;

TEST(LexLibInput, SplitsLinesAtEveryKindOfLineEndAndStopsAtNul) {
  struct Case {
    std::string data;
    std::vector<std::string> lines;
  };
  // CR LF counts as one end, but LF CR as two: in "a\n\rb" the LF ends "a" and the CR ends an
  // empty line. Data with a NUL needs an explicit length, or the std::string would stop there.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n", {"a", "b"}},
      {"a\n\nb\r\n", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("x\ny\0z\nw", 7), {"x", "y"}},
      {std::string("\0abc", 4), {}},
      {"\xe9t\xe9\n", {"\xe9t\xe9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TLexer::SplitLines(c.data), c.lines) << c.data;
}

TEST(LexLibInput, FileIsReadUpToTheFirstNul) {
  TTestLexer lx(QVTestFile("nul.txt", std::string("ab\ncd\0ef\ngh", 11)));
  EXPECT_EQ(lx.input(), (std::vector<std::string>{"ab", "cd"}));
}

TEST(LexLibInput, MissingFileNamesThePathAndTheSystemError) {
  std::string path = ::testing::TempDir() + "does-not-exist.txt";
  EXPECT_EQ(messageOf([&] { TTestLexer lx(path); }),
            "Unable to open file (" + path + ": No such file or directory).");
}

TEST(LexLibScan, TokensAndFramesAcrossLines) {
  // '#' has no rule: it is skipped into the next token's frame.
  TTestLexer lx(QVTestFile("in.txt", "ab (c)\n#d\r\nx"));
  // Right columns are exclusive, so "ab" is 1-3. A line-end token has empty text because the
  // stored lines hold no line ends, and the last line gets its LF though the file has none. After
  // skipping '#' the driver restarts without shifting the frame, hence "#d" from column 1.
  std::vector<Tok> expected = {
      {kIdent, 1, 1, 1, 3, "ab"}, {kSpace, 1, 3, 1, 4, " "}, {kOpen, 1, 4, 1, 5, "("},
      {kIdent, 1, 5, 1, 6, "c"},  {kClose, 1, 6, 1, 7, ")"}, {kLF, 1, 7, 1, 8, ""},
      {kIdent, 2, 1, 2, 3, "#d"}, {kLF, 2, 3, 2, 4, ""},     {kIdent, 3, 1, 3, 2, "x"},
      {kLF, 3, 2, 3, 3, ""},
  };
  EXPECT_EQ(scanAll(lx), expected);
  EXPECT_EQ(lx.lex(), 0);
  EXPECT_EQ(lx.lex(), 0);
}

TEST(LexLibScan, EmptyFileGivesEndOfInputAtOnce) {
  TTestLexer lx(QVTestFile("empty.txt", ""));
  EXPECT_EQ(lx.lex(), 0);
  EXPECT_EQ(lx.lex(), 0);
}

TEST(LexLibScan, PushBackMovesTheColumnButNotTheLine) {
  TTestLexer lx(QVTestFile("in.txt", "ab\ncd\n"));
  EXPECT_EQ(lx.get_char(), 'a');
  EXPECT_EQ(lx.get_char(), 'b');
  EXPECT_EQ(lx.get_char(), '\n');
  EXPECT_EQ(lx.frame().rightColIndex, 4);
  EXPECT_EQ(lx.get_char(), 'c');
  EXPECT_EQ(lx.yylineno, 2);
  lx.unget_char('c');
  // Pushed-back characters need not be ones that were read, and come back last in, first out. The
  // column goes from 2 to 1 to 0.
  lx.unget_char('X');
  EXPECT_EQ(lx.yylineno, 2);
  EXPECT_EQ(lx.yycolno, 0);
  EXPECT_EQ(lx.get_char(), 'X');
  EXPECT_EQ(lx.get_char(), 'c');
  EXPECT_EQ(lx.get_char(), 'd');
  EXPECT_EQ(lx.get_char(), '\n');
  EXPECT_EQ(lx.get_char(), '\0');
  EXPECT_EQ(lx.get_char(), '\0');
}

TEST(LexLibText, FramesSpanningLinesJoinPartsWithCrLf) {
  TTestLexer lx(QVTestFile("in.txt", "l1\nl2\nl3\nabcdef\nghijk\nmno\n"));
  struct Case {
    int ll, lc, rl, rc;
    std::string text;
  };
  const Case cases[] = {
      {4, 3, 5, 3, "cdef\r\ngh"}, {4, 5, 6, 2, "ef\r\nghijk\r\nm"},
      {4, 7, 5, 1, "\r\n"},       {4, 2, 4, 2, ""},
      {4, 5, 4, 99, "ef"},        {6, 1, 7, 1, ""},
      {7, 1, 7, 2, ""},           {-1, 0, -1, 0, ""},
  };
  for (const Case& c : cases) {
    TQVLexerFrame f{1, c.ll, static_cast<int16_t>(c.lc), c.rl, static_cast<int16_t>(c.rc)};
    EXPECT_EQ(lx.textByFrame(f), c.text) << c.ll << ":" << c.lc << "-" << c.rl << ":" << c.rc;
  }
  EXPECT_EQ(lx.lineByFrame({1, 4, 3, 5, 3}), "abcdef");
  EXPECT_EQ(lx.lineByFrame({1, 7, 1, 7, 1}), "");
  // A left line after the right line is an error, also when the right line is unset.
  const TQVLexerFrame invalid[] = {{1, 5, 1, 4, 1}, {1, 2, 1, 1, 9}, {1, 3, 1, -1, 0}};
  for (const TQVLexerFrame& f : invalid)
    EXPECT_EQ(messageOf([&] { lx.textByFrame(f); }), "Invalid left/right index in token frame.")
        << f.leftLineIndex << "-" << f.rightLineIndex;
  // A frame beyond the last line is empty even when its ends are the wrong way round.
  EXPECT_EQ(lx.textByFrame({1, 9, 1, 2, 1}), "");
}

TEST(LexLibLimits, EachLimitRaisesItsMessage) {
  std::string path = QVTestFile("in.txt", "abc\n");
  struct Case {
    const char* message;
    std::function<void(TLexer&)> run;
  };
  const Case cases[] = {
      {"Input buffer overflow.",
       [](TLexer& lx) {
         // The buffer holds kBufSize characters, so the one extra round of <= is the call that
         // fails.
         for (int i = 0; i <= TLexer::kBufSize; ++i) lx.unget_char('x');
       }},
      {"Too many rules.", [](TLexer& lx) { lx.yymark(257); }},
      {"Match stack overflow.",
       [](TLexer& lx) {
         for (int i = 0; i <= TLexer::kMaxMatches; ++i) lx.yymatch(1);
       }},
      {"Line is too long.",
       [](TLexer& lx) {
         lx.yytext.assign(TLexer::kMaxText + 1, 'x');
         lx.yyscan();
       }},
  };
  for (const Case& c : cases) {
    // A new lexer for each case, since a limit test leaves its buffer or stack full.
    TTestLexer lx(path);
    EXPECT_EQ(messageOf([&] { c.run(lx); }), c.message);
  }
  TTestLexer lx(path);
  lx.yymark(256);
  // yyscan checks the length before it appends, so a text of kMaxText characters may still grow by
  // one.
  lx.yytext.assign(TLexer::kMaxText, 'x');
  lx.yyscan();  // exactly at the limit is still allowed
}

TEST(LexLibLimits, LineBeyondTheColumnLimitFailsInsteadOfWrapping) {
  TTestLexer fits(QVTestFile("fits.txt", std::string(32765, ' ') + "\n"));
  std::vector<Tok> tokens = scanAll(fits);
  ASSERT_EQ(tokens.size(), 32766u);
  // The LF is character 32766 and its exclusive right column is 32767, the largest int16_t; one
  // more space would not fit.
  EXPECT_EQ(tokens.back(), (Tok{kLF, 1, 32766, 1, 32767, ""}));
  TTestLexer tooLong(QVTestFile("long.txt", "a\n" + std::string(32766, ' ') + "\n"));
  EXPECT_EQ(messageOf([&] { scanAll(tooLong); }),
            "Line is too long (line 2 has more than 32765 characters).");
}

TEST(LexLibCancel, AskedAtEveryHundredthLine) {
  std::string content;
  for (int i = 0; i < 250; ++i) content += "a\n";
  std::string path = QVTestFile("lines.txt", content);

  TTestLexer free(path);
  EXPECT_EQ(scanAll(free).size(), 500u);

  std::vector<int> askedAt;
  TTestLexer counted(path);
  counted.OnCanContinue = [&] {
    askedAt.push_back(counted.yylineno);
    return true;
  };
  scanAll(counted);
  EXPECT_EQ(askedAt, (std::vector<int>{100, 200}));

  TTestLexer stopped(path);
  int tokens = 0;
  stopped.OnCanContinue = [] { return false; };
  EXPECT_EQ(messageOf([&] {
              while (stopped.lex()) ++tokens;
            }),
            "Processing aborted.");
  EXPECT_EQ(tokens, 198);
}

TEST(QVLexLib, TokenHashIsTheSumOfCharacterCodes) {
  EXPECT_EQ(QVGetTokenHash(""), 0);
  EXPECT_EQ(QVGetTokenHash("A"), 65);
  EXPECT_EQ(QVGetTokenHash("ab"), 195);
  // Bytes are summed as unsigned: 255 + 1 = 256, where a signed char would give -1 + 1 = 0.
  EXPECT_EQ(QVGetTokenHash("\xff\x01"), 256);
}

}  // namespace
