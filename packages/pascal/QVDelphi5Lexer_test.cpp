/*
 * Scans small Pascal sources written to a temporary folder and compares every token's kind, text
 * and frame with what is expected. The scanner is run until lex answers 0, and each token is
 * copied into a plain record, so that whole scans can be compared as lists and outlive the
 * scanner. On top of exact cases, the tests check that token texts add up to the source, that two
 * drivers over the same tables agree, and that overflow and cancelling arrive as exceptions. The
 * last part checks the token numbers and the lookup of reserved words without scanning any file.
 */
#include "QVDelphi5Lexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "QVDelphi5LexerTestFiles.h"

using namespace QVDelphi5Tokens;

namespace {

// One scanned token, detached from its scanner. The expected lists fill it by position, so the
// order of the fields is part of every table below.
struct TToken {
  int Kind;
  // A copy of the source text, needed because the scanner that could look the text up again is
  // gone once ScanFile returns.
  std::string Text;
  // Lines and columns count from 1, and the right column is one past the last character: "Begin"
  // at the start of a file is (1,1)-(1,6). A token over several lines has its right column counted
  // on its last line.
  int LeftLine, LeftCol, RightLine, RightCol;

  // Compares all six fields, so a token with the right kind and text still differs when its frame
  // is off by one column.
  bool operator==(const TToken&) const = default;
};

// Used by GoogleTest to print tokens when a comparison fails. It has to stay in the namespace of
// TToken, where argument-dependent lookup finds it; otherwise failures would show raw bytes.
std::ostream& operator<<(std::ostream& Out, const TToken& T) {
  return Out << TokenName(T.Kind) << " \"" << T.Text << "\" (" << T.LeftLine << "," << T.LeftCol
             << ")-(" << T.RightLine << "," << T.RightCol << ")";
}

// Reads a file to its end and answers its tokens. The failures it reports do not stop it, so the
// caller still gets the list and can compare it. An exception from lex passes through to the
// caller.
std::vector<TToken> ScanFile(const std::string& Path) {
  TTemplatedLexer Lexer(Path);
  std::vector<TToken> Tokens;
  // 0 is the end of input and no token, so it ends the loop. An unfinished token ends the scan in
  // the same way, leaving just the tokens before it.
  while (int Kind = Lexer.lex()) {
    const TQVLexerFrame F = Lexer.frame();
    // The braces make a temporary int for the macro's reference parameter, and would refuse to
    // compile if the type of id could lose values on the way to int.
    EXPECT_EQ(int{F.id}, Kind);
    Tokens.push_back({Kind, Lexer.textByFrame(F), F.leftLineIndex, F.leftColIndex, F.rightLineIndex,
                      F.rightColIndex});
    // Leaves after 10001 tokens. The lex call after the loop then reports the runaway scan, since
    // it gets another token instead of 0.
    if (Tokens.size() > 10000) break;  // a scanner that never ends
  }
  EXPECT_EQ(Lexer.lex(), 0) << "end of input is reported again";
  return Tokens;
}

struct TScanCase {
  const char* Name;
  // Becomes the file byte for byte. Being built from a C string literal, it would be cut at an
  // embedded NUL.
  std::string Input;
  std::vector<TToken> Expected;
};

// GoogleTest builds a new fixture for each test, so each test has a folder of its own, removed
// with its files when the fixture is destroyed.
class ScannerTest : public ::testing::Test {
 protected:
  TQVTempFolder fFolder;

  // Overwrites the same input.pas on every call. That works because ScanFile has destroyed its
  // scanner before the next input is written.
  std::vector<TToken> Scan(const std::string& Input) {
    return ScanFile(fFolder.Write("input.pas", Input));
  }
};

// Kinds, texts and frames of the scanner's edge cases. Every input line reaches the scanner
// followed by one LF, whose token has an empty text.
TEST_F(ScannerTest, EdgeCases) {
  // Line breaks inside a token come back as CR LF even where the input has a bare LF, and take no
  // column: "'a\nb'" ends at (2,3), after b and the apostrophe. A last line without a line break
  // still gets its tkCRLF, as "x:=12." shows. Where a token is dropped as unfinished, the list
  // simply stops, without a closing tkCRLF. When adding a case, count the right column as one past
  // the end: "asm (* end" has 10 characters and ends at column 11.
  const std::vector<TScanCase> Cases = {
      {"keyword letter case",
       "Begin BEGIN begin Beginning\n",
       {{tkBegin, "Begin", 1, 1, 1, 6},
        {tkSpace, " ", 1, 6, 1, 7},
        {tkBegin, "BEGIN", 1, 7, 1, 12},
        {tkSpace, " ", 1, 12, 1, 13},
        {tkBegin, "begin", 1, 13, 1, 18},
        {tkSpace, " ", 1, 18, 1, 19},
        {tkIdentifier, "Beginning", 1, 19, 1, 28},
        {tkCRLF, "", 1, 28, 1, 29}}},
      {"Integer is tkOrdInteger",
       "Integer INTEGER Integer1\n",
       {{tkOrdInteger, "Integer", 1, 1, 1, 8},
        {tkSpace, " ", 1, 8, 1, 9},
        {tkOrdInteger, "INTEGER", 1, 9, 1, 16},
        {tkSpace, " ", 1, 16, 1, 17},
        {tkIdentifier, "Integer1", 1, 17, 1, 25},
        {tkCRLF, "", 1, 25, 1, 26}}},
      {"doubled apostrophe inside a literal",
       "'it''s'\n",
       {{tkStringLiteral, "'it''s'", 1, 1, 1, 8}, {tkCRLF, "", 1, 8, 1, 9}}},
      {"two apostrophes", "''\n", {{tkStringLiteral, "''", 1, 1, 1, 3}, {tkCRLF, "", 1, 3, 1, 4}}},
      {"four apostrophes",
       "''''\n",
       {{tkStringLiteral, "''", 1, 1, 1, 3},
        {tkStringLiteral, "''", 1, 3, 1, 5},
        {tkCRLF, "", 1, 5, 1, 6}}},
      {"literal with character codes",
       "'abc'#13#10'def'\n",
       {{tkStringLiteral, "'abc'", 1, 1, 1, 6},
        {tkAsciiChar, "#13", 1, 6, 1, 9},
        {tkAsciiChar, "#10", 1, 9, 1, 12},
        {tkStringLiteral, "'def'", 1, 12, 1, 17},
        {tkCRLF, "", 1, 17, 1, 18}}},
      {"literal over two lines",
       "'a\nb'x\n",
       {{tkStringLiteral, "'a\r\nb'", 1, 1, 2, 3},
        {tkIdentifier, "x", 2, 3, 2, 4},
        {tkCRLF, "", 2, 4, 2, 5}}},
      {"hexadecimal character codes",
       "#$0D #$ff #x\n",
       {{tkAsciiChar, "#$0D", 1, 1, 1, 5},
        {tkSpace, " ", 1, 5, 1, 6},
        {tkAsciiChar, "#$ff", 1, 6, 1, 10},
        {tkSpace, " ", 1, 10, 1, 11},
        {tkUnknown, "#", 1, 11, 1, 12},
        {tkIdentifier, "x", 1, 12, 1, 13},
        {tkCRLF, "", 1, 13, 1, 14}}},
      {"hexadecimal number", "$FF\n", {{tkHex, "$FF", 1, 1, 1, 4}, {tkCRLF, "", 1, 4, 1, 5}}},
      {"dollar sign before a space",
       "$ \n",
       {{tkUnknown, "$", 1, 1, 1, 2}, {tkSpace, " ", 1, 2, 1, 3}, {tkCRLF, "", 1, 3, 1, 4}}},
      {"qualified name",
       "x.y\n",
       {{tkIdentifier, "x", 1, 1, 1, 2},
        {tkPoint, ".", 1, 2, 1, 3},
        {tkIdentifier, "y", 1, 3, 1, 4},
        {tkCRLF, "", 1, 4, 1, 5}}},
      {"identifier range",
       "a..b\n",
       {{tkIdentifier, "a", 1, 1, 1, 2},
        {tkDotDot, "..", 1, 2, 1, 4},
        {tkIdentifier, "b", 1, 4, 1, 5},
        {tkCRLF, "", 1, 5, 1, 6}}},
      {"number range",
       "1..2\n",
       {{tkInteger, "1", 1, 1, 1, 2},
        {tkDotDot, "..", 1, 2, 1, 4},
        {tkInteger, "2", 1, 4, 1, 5},
        {tkCRLF, "", 1, 5, 1, 6}}},
      {"float before a letter",
       "1.5x\n",
       {{tkFloat, "1.5", 1, 1, 1, 4}, {tkIdentifier, "x", 1, 4, 1, 5}, {tkCRLF, "", 1, 5, 1, 6}}},
      {"digits and a point at the line end",
       "12.\n",
       {{tkFloat, "12.", 1, 1, 1, 4}, {tkCRLF, "", 1, 4, 1, 5}}},
      {"digits and a point at the end of a file without line break",
       "x:=12.",
       {{tkIdentifier, "x", 1, 1, 1, 2},
        {tkAssign, ":=", 1, 2, 1, 4},
        {tkFloat, "12.", 1, 4, 1, 7},
        {tkCRLF, "", 1, 7, 1, 8}}},
      {"exponents",
       "1E+-5 1e5 2.5E-3\n",
       {{tkInteger, "1E+-5", 1, 1, 1, 6},
        {tkSpace, " ", 1, 6, 1, 7},
        {tkInteger, "1e5", 1, 7, 1, 10},
        {tkSpace, " ", 1, 10, 1, 11},
        {tkFloat, "2.5E-3", 1, 11, 1, 17},
        {tkCRLF, "", 1, 17, 1, 18}}},
      {"exponent without digits",
       "1E+\n",
       {{tkInteger, "1", 1, 1, 1, 2},
        {tkIdentifier, "E", 1, 2, 1, 3},
        {tkPlus, "+", 1, 3, 1, 4},
        {tkCRLF, "", 1, 4, 1, 5}}},
      {"directive",
       "{$IFDEF X}\n",
       {{tkCompiler, "{$IFDEF X}", 1, 1, 1, 11}, {tkCRLF, "", 1, 11, 1, 12}}},
      {"directive ends before an inner brace",
       "{$X {c}\n",
       {{tkCompiler, "{$X ", 1, 1, 1, 5},
        {tkBorComment, "{c}", 1, 5, 1, 8},
        {tkCRLF, "", 1, 8, 1, 9}}},
      {"brace comments do not nest",
       "{ a { b }\n",
       {{tkBorComment, "{ a { b }", 1, 1, 1, 10}, {tkCRLF, "", 1, 10, 1, 11}}},
      {"brace comment over two lines",
       "{ a\nb }\n",
       {{tkBorComment, "{ a\r\nb }", 1, 1, 2, 4}, {tkCRLF, "", 2, 4, 2, 5}}},
      {"parenthesis comment over two lines",
       "(* a\n*)\n",
       {{tkAnsiComment, "(* a\r\n*)", 1, 1, 2, 3}, {tkCRLF, "", 2, 3, 2, 4}}},
      {"directive over two lines",
       "{$R\nx}\n",
       {{tkCompiler, "{$R\r\nx}", 1, 1, 2, 3}, {tkCRLF, "", 2, 3, 2, 4}}},
      {"parenthesis comment with a dollar sign is no directive",
       "(*$X*)\n",
       {{tkAnsiComment, "(*$X*)", 1, 1, 1, 7}, {tkCRLF, "", 1, 7, 1, 8}}},
      {"parenthesis, asterisk, parenthesis opens a comment",
       "(*)x*)\n",
       {{tkAnsiComment, "(*)x*)", 1, 1, 1, 7}, {tkCRLF, "", 1, 7, 1, 8}}},
      {"slashes comment keeps its line feed",
       "// c\nx\n",
       {{tkSlashesComment, "// c", 1, 1, 1, 6},
        {tkIdentifier, "x", 2, 1, 2, 2},
        {tkCRLF, "", 2, 2, 2, 3}}},
      {"asm block",
       "asm mov eax, 1 end;\n",
       {{tkAsmBody, "asm mov eax, 1 end", 1, 1, 1, 19},
        {tkSemiColon, ";", 1, 19, 1, 20},
        {tkCRLF, "", 1, 20, 1, 21}}},
      {"asm block with end; inside a brace comment",
       "asm { end; } nop end;\n",
       {{tkAsmBody, "asm { end; } nop end", 1, 1, 1, 21},
        {tkSemiColon, ";", 1, 21, 1, 22},
        {tkCRLF, "", 1, 22, 1, 23}}},
      {"asm block closed without semicolon runs on to the next end;",
       "ASM nop End.\nappend;\n",
       {{tkAsmBody, "ASM nop End.\r\nappend", 1, 1, 2, 7},
        {tkSemiColon, ";", 2, 7, 2, 8},
        {tkCRLF, "", 2, 8, 2, 9}}},
      {"asm as part of a longer word",
       "asmx\n",
       {{tkIdentifier, "asmx", 1, 1, 1, 5}, {tkCRLF, "", 1, 5, 1, 6}}},
      {"asm and end; in mixed letter case",
       "AsM nop eNd;\n",
       {{tkAsmBody, "AsM nop eNd", 1, 1, 1, 12},
        {tkSemiColon, ";", 1, 12, 1, 13},
        {tkCRLF, "", 1, 13, 1, 14}}},
      {"asm block over two lines",
       "asm\nend;\n",
       {{tkAsmBody, "asm\r\nend", 1, 1, 2, 4},
        {tkSemiColon, ";", 2, 4, 2, 5},
        {tkCRLF, "", 2, 5, 2, 6}}},
      {"only a brace comment shields end; inside asm",
       "asm (* end; *)\n",
       {{tkAsmBody, "asm (* end", 1, 1, 1, 11},
        {tkSemiColon, ";", 1, 11, 1, 12},
        {tkSpace, " ", 1, 12, 1, 13},
        {tkStar, "*", 1, 13, 1, 14},
        {tkRoundClose, ")", 1, 14, 1, 15},
        {tkCRLF, "", 1, 15, 1, 16}}},
      {"asm with an unterminated brace comment is dropped", "asm { end;\n", {}},
      {"parenthesis, asterisk, parenthesis alone never closes",
       "x(*)\n",
       {{tkIdentifier, "x", 1, 1, 1, 2}}},
      {"digits and a point before a letter",
       "1.e5\n",
       {{tkFloat, "1.", 1, 1, 1, 3}, {tkIdentifier, "e5", 1, 3, 1, 5}, {tkCRLF, "", 1, 5, 1, 6}}},
      {"number sign and dollar sign without a hexadecimal digit",
       "#$G\n",
       {{tkUnknown, "#", 1, 1, 1, 2},
        {tkUnknown, "$", 1, 2, 1, 3},
        {tkIdentifier, "G", 1, 3, 1, 4},
        {tkCRLF, "", 1, 4, 1, 5}}},
      {"spaces",
       "   \n",
       {{tkSpace, " ", 1, 1, 1, 2},
        {tkSpace, " ", 1, 2, 1, 3},
        {tkSpace, " ", 1, 3, 1, 4},
        {tkCRLF, "", 1, 4, 1, 5}}},
      {"tab",
       "\tx\n",
       {{tkUnknown, "\t", 1, 1, 1, 2}, {tkIdentifier, "x", 1, 2, 1, 3}, {tkCRLF, "", 1, 3, 1, 4}}},
      {"empty lines and windows line ends",
       "\r\n\r\nx\r\n",
       {{tkCRLF, "", 1, 1, 1, 2},
        {tkCRLF, "", 2, 1, 2, 2},
        {tkIdentifier, "x", 3, 1, 3, 2},
        {tkCRLF, "", 3, 2, 3, 3}}},
      {"form feed", "\f\n", {{tkCRLF, "\f", 1, 1, 1, 2}, {tkCRLF, "", 1, 2, 1, 3}}},
      {"empty file", "", {}},
      {"unterminated literal is dropped",
       "x 'abc\n\n",
       {{tkIdentifier, "x", 1, 1, 1, 2}, {tkSpace, " ", 1, 2, 1, 3}}},
      {"unterminated asm block is dropped", "asm nop\n", {}},
      {"unterminated directive is dropped",
       "; {$IFDEF X\n",
       {{tkSemiColon, ";", 1, 1, 1, 2}, {tkSpace, " ", 1, 2, 1, 3}}},
  };
  for (const TScanCase& Case : Cases) {
    // Adds the case's name to any failure in this round. EXPECT_EQ lets the loop go on, so one run
    // shows all the cases that fail.
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Scan(Case.Input), Case.Expected);
  }
}

// The single-character and two-character symbols, and the characters no other rule takes.
TEST_F(ScannerTest, SymbolKinds) {
  // Each text must be a whole token by itself. An apostrophe or an opening brace cannot be listed:
  // it would start a token that is never closed, and the scan would give no tokens at all instead
  // of two.
  const std::vector<std::pair<std::string, int>> Cases = {
      {":=", tkAssign},   {":", tkColon},       {",", tkComma},        {".", tkPoint},
      {"..", tkDotDot},   {"<=", tkLowerEqual}, {"<>", tkNotEqual},    {">=", tkGreaterEqual},
      {">", tkGreater},   {"[", tkSquareOpen},  {"<", tkLower},        {"-", tkMinus},
      {"+", tkPlus},      {"]", tkSquareClose}, {";", tkSemiColon},    {"@", tkAddressOf},
      {"(", tkRoundOpen}, {")", tkRoundClose},  {"/", tkSlash},        {"*", tkStar},
      {"^", tkDeref},     {"=", tkEqual},       {"_a1", tkIdentifier}, {"!", tkUnknown},
      {"\"", tkUnknown},  {"%", tkUnknown},     {"&", tkUnknown},      {"?", tkUnknown},
      {"\\", tkUnknown},  {"`", tkUnknown},     {"|", tkUnknown},      {"}", tkUnknown},
      {"~", tkUnknown},   {"\x7f", tkUnknown},  {"\xe9", tkUnknown},   {"\x1b", tkUnknown},
  };
  for (const auto& [Text, Kind] : Cases) {
    SCOPED_TRACE(Text);
    const std::vector<TToken> Tokens = Scan(Text + "\n");
    // ASSERT leaves the test here, because the lines below index both elements and would read past
    // the end of a shorter list.
    ASSERT_EQ(Tokens.size(), 2u);
    EXPECT_EQ(Tokens[0].Kind, Kind);
    EXPECT_EQ(Tokens[0].Text, Text);
    EXPECT_EQ(Tokens[1].Kind, tkCRLF);
  }
  // The bracket substitutes of standard Pascal are two tokens each.
  std::vector<int> Kinds;
  // Six kinds come out of five characters, the last being the tkCRLF of the line.
  for (const TToken& T : Scan("(.x.)\n")) Kinds.push_back(T.Kind);
  EXPECT_EQ(Kinds,
            (std::vector<int>{tkRoundOpen, tkPoint, tkIdentifier, tkPoint, tkRoundClose, tkCRLF}));
}

// Nothing is skipped: the token texts, one after another, give back the whole file (line ends
// as LF), and each token starts where the previous one ended.
TEST_F(ScannerTest, TokensCoverTheFile) {
  // The sources mix CR LF, bare LF, stray CR and a missing final line break. Every token in them
  // has to be closed: the text of a dropped token would be absent from the joined result.
  const std::vector<std::string> Sources = {
      "unit U;\r\ninterface\r\nconst S = 'a''b'#9'c'; X = $1F + 1.5e3 * 2.;\r\nimplementation\r\n"
      "procedure P; assembler;\r\nasm\r\n  mov eax, 1 { end; }\r\n  // c\r\nend;\r\n"
      "{ multi\r\nline } (* ansi\r\n*) {$IFDEF X} {$I+ {x}\r\nend.\r\n",
      "a\tb\x01\x7f\xff~!?|\\\"%&`}\n\n\n  x  \r\r\n\f//last",
      "'literal\r\nover lines' asm\r\n\r\nend; x.y^[1..2]:=@z<>(a<=b)>=c",
  };
  for (const std::string& Source : Sources) {
    SCOPED_TRACE(Source);
    const std::string Path = fFolder.Write("cover.pas", Source);
    std::string Expected;
    // Lines are split by TLexer's own function, so the test judges how tokens cover the lines and
    // not where the lines are cut. The last line gets its LF even when the source has none.
    for (const std::string& Line : TLexer::SplitLines(Source)) Expected += Line + "\n";
    std::string Joined;
    // The place where the next token has to start. It moves on from the right edge of each token,
    // so a gap or an overlap shows at the first token after it.
    int Line = 1, Col = 1;
    for (const TToken& T : ScanFile(Path)) {
      EXPECT_TRUE(T.LeftLine == Line && T.LeftCol == Col) << T;
      // Drops the CR of each CR LF inside a token, to match the LF-only expectation; a CR standing
      // alone is kept. "'literal\r\nover lines'" thus adds a single LF between its two lines.
      for (std::size_t I = 0; I < T.Text.size(); ++I)
        if (!(T.Text[I] == '\r' && I + 1 < T.Text.size() && T.Text[I + 1] == '\n'))
          Joined += T.Text[I];
      // The line feed that ends a line has no text; a slashes comment ends with it.
      const bool EndsLine = (T.Kind == tkCRLF && T.Text.empty()) || T.Kind == tkSlashesComment;
      if (EndsLine) Joined += '\n';
      // The LF counts as a column of the line it ends, so the frame stays on that line and the
      // step to the next one is made here. In "// c\nx" the comment is (1,1)-(1,6), and x is
      // expected at (2,1). A form feed is also tkCRLF but has a text, so it stays on its line.
      Line = EndsLine ? T.RightLine + 1 : T.RightLine;
      Col = EndsLine ? 1 : T.RightCol;
    }
    EXPECT_EQ(Joined, Expected);
  }
}

// Characters that keep the scanner in the same state (the rest of a word, digits) are taken in
// runs: frames and texts stay those of one character at a time, a run ends at the line's end and
// at the first other character, and the match stack still overflows at the same length (a word
// pushes one match per character and one more for its first).
TEST_F(ScannerTest, RunsOfOneStateKeepFramesAndLimits) {
  // The longest word that fits: 1023 characters push 1023 + 1 = 1024 matches. One more character
  // makes 1025 and overflows, which the loop below checks.
  const std::string Word1023(1023, 'w');
  EXPECT_EQ(Scan(Word1023 + "\n"), (std::vector<TToken>{{tkIdentifier, Word1023, 1, 1, 1, 1024},
                                                        {tkCRLF, "", 1, 1024, 1, 1025}}));
  // The run of digits in 12345 has to stop at the space, and the 1 before ".." has to stay an
  // integer instead of taking the point as a float.
  EXPECT_EQ(Scan("x_9z+12345 1..2\n"), (std::vector<TToken>{{tkIdentifier, "x_9z", 1, 1, 1, 5},
                                                            {tkPlus, "+", 1, 5, 1, 6},
                                                            {tkInteger, "12345", 1, 6, 1, 11},
                                                            {tkSpace, " ", 1, 11, 1, 12},
                                                            {tkInteger, "1", 1, 12, 1, 13},
                                                            {tkDotDot, "..", 1, 13, 1, 15},
                                                            {tkInteger, "2", 1, 15, 1, 16},
                                                            {tkCRLF, "", 1, 16, 1, 17}}));
  // The first line is exactly one character too long, the second far beyond the limit and made of
  // digits after its first letter, so both kinds of word character are run into the limit.
  for (const std::string& Line : {std::string(1024, 'w'), "x" + std::string(2000, '1')}) {
    TTemplatedLexer Lexer(fFolder.Write("overflow.pas", "begin " + Line + " end\n"));
    try {
      // The tokens are thrown away. "begin" and the space are scanned normally first, so the
      // exception comes from a later call.
      while (Lexer.lex() != 0) {
      }
      // Reached only when the scan ends normally. FAIL records the failure and returns from the
      // test, so the remaining input is not tried.
      FAIL() << "no error";
    } catch (const std::exception& E) {
      EXPECT_STREQ(E.what(), "Match stack overflow.");
    }
  }
}

// The generated lex runs the engine's driver with the scanner's actions taken into it; the
// engine's reference driver over the same tables gives the same tokens, frames and failures.
TEST_F(ScannerTest, GeneratedLexDecidesAsTheReferenceDriver) {
  // Scans Input with one of the two drivers, on a new scanner each time so that no state passes
  // between them. An exception becomes the last element of the list, so the tokens before a
  // failure and its message are compared as well.
  const auto ScanWith = [this](const std::string& Input, bool Reference) {
    TTemplatedLexer Lexer(fFolder.Write("both.pas", Input));
    std::vector<TToken> Tokens;
    try {
      while (int Kind = Reference ? Lexer.yylexDrive(TTemplatedLexer::yyTables()) : Lexer.lex()) {
        const TQVLexerFrame F = Lexer.frame();
        Tokens.push_back({Kind, Lexer.textByFrame(F), F.leftLineIndex, F.leftColIndex,
                          F.rightLineIndex, F.rightColIndex});
      }
    } catch (const std::exception& E) {
      // -1 cannot be mistaken for a token, whose kinds start at 257. The message takes the place
      // of the text, so two different failures compare unequal.
      Tokens.push_back({-1, E.what(), 0, 0, 0, 0});
    }
    return Tokens;
  };
  // Unlike the sources of the coverage test, these may leave tokens unfinished or overflow the
  // match stack, since agreement between the drivers is what counts.
  const std::vector<std::string> Inputs = {
      "unit U;\r\ninterface\r\nconst S = 'a''b'#9'c'; X = $1F + 1.5e3 * 2.;\r\nimplementation\r\n"
      "procedure P; assembler;\r\nasm\r\n  mov eax, 1 { end; }\r\n  // c\r\nend;\r\n"
      "{ multi\r\nline } (* ansi\r\n*) {$IFDEF X} {$I+ {x}\r\nend.\r\n",
      "a\tb\x01\x7f\xff~!?|\\\"%&`}\n\n\n  x  \r\r\n\f//last",
      "1. 1.5 1.e 1.E+5 1..2 1.x 12e 3e-2 $ $fg #$ #$1F #12# '' ''' :=:><>=<=..(*)*) {$",
      "'literal\r\nover lines' asm\r\n\r\nend; x.y^[1..2]:=@z<>(a<=b)>=c\r\nAsM end END;",
      "begin " + std::string(1024, 'w') + " end\n",
      "x" + std::string(2000, '1') + "\n",
  };
  for (const std::string& Input : Inputs) {
    // Cut to 60 characters because the overflow inputs run to more than a thousand.
    SCOPED_TRACE(Input.substr(0, 60));
    const std::vector<TToken> Generated = ScanWith(Input, false);
    // Two empty lists would be equal, so without this check the comparison could pass with nothing
    // scanned.
    EXPECT_FALSE(Generated.empty());
    EXPECT_EQ(Generated, ScanWith(Input, true));
  }
}

// The engine asks whether to go on at every 100th line; the scanner lets its answer through.
TEST_F(ScannerTest, CancelAtTheHundredthLine) {
  std::string Input;
  // 150 lines pass the 100th but not the 200th, so there is just one point at which the question
  // is due.
  for (int I = 0; I < 150; ++I) Input += "x\n";
  TTemplatedLexer Lexer(fFolder.Write("long.pas", Input));
  int Asked = 0;
  Lexer.OnCanContinue = [&] {
    ++Asked;
    return false;
  };
  try {
    while (Lexer.lex() != 0) {
    }
    FAIL() << "no error";
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "Processing aborted.");
  }
  // One question is enough: the refusal turns into an exception that ends the scan, and a second
  // call would mean that the answer had been ignored.
  EXPECT_EQ(Asked, 1);
}

// Pins the numbers of the token kinds. They run from 257 to 427, and 427 - 257 + 1 gives the 171.
// The listed kinds are spread over the range, so a kind inserted in the middle shows up as a shift
// in those after it: one added between tkArray and tkWith would move tkWith from 347 to 348.
TEST(TokenTable, NamesAndTellingNumbers) {
  EXPECT_EQ(kTokenKindCount, 171);
  const std::vector<std::pair<int, const char*>> Telling = {
      {257, "tkAsciiChar"},      {258, "tkAsmBody"},
      {259, "tkCompiler"},       {260, "tkCRLF"},
      {261, "tkFloat"},          {262, "tkIdentifier"},
      {263, "tkInline"},         {264, "tkInteger"},
      {265, "tkJunk"},           {266, "tkHex"},
      {268, "tkSpace"},          {269, "tkStringLiteral"},
      {270, "tkIgnore"},         {271, "tkUnknown"},
      {272, "tkAnsiComment"},    {273, "tkBorComment"},
      {274, "tkSlashesComment"}, {275, "tkAddressOf"},
      {288, "tkSymbol"},         {289, "tkAt"},
      {291, "tkArray"},          {347, "tkWith"},
      {348, "tkMinus"},          {349, "tkPlus"},
      {360, "tkEqual"},          {367, "tkNotEqual"},
      {392, "tkRegister"},       {398, "tkStdcall"},
      {406, "tkExport"},         {423, "tkResident"},
      {427, "tkWriteOnly"},
  };
  // Compares the characters and not the pointers; the number is added to the message because the
  // loop has no trace of its own.
  for (const auto& [Kind, Name] : Telling) EXPECT_STREQ(TokenName(Kind), Name) << Kind;
  EXPECT_EQ(tkOrdInteger, 370);
  // 256 and 428 lie just outside the range on either side and have to give an empty name, not a
  // null pointer or a neighbour's name.
  EXPECT_STREQ(TokenName(256), "");
  EXPECT_STREQ(TokenName(428), "");
}

// The reserved words, as listed; each gives the kind named after it, in any letter case.
const char* const kReservedWords[] = {
    "ABSOLUTE",
    "ABSTRACT",
    "AND",
    "ANSISTRING",
    "ARRAY",
    "AS",
    "ASSEMBLER",
    "AT",
    "AUTOMATED",
    "BEGIN",
    "BOOLEAN",
    "BYTE",
    "CARDINAL",
    "CASE",
    "CDECL",
    "CHAR",
    "CLASS",
    "COMP",
    "CONST",
    "CONSTRUCTOR",
    "CONTAINS",
    "CURRENCY",
    "DEFAULT",
    "DESTRUCTOR",
    "DISPID",
    "DISPINTERFACE",
    "DIV",
    "DO",
    "DOUBLE",
    "DOWNTO",
    "DYNAMIC",
    "ELSE",
    "END",
    "EXCEPT",
    "EXPORT",
    "EXPORTS",
    "EXTENDED",
    "EXTERNAL",
    "FAR",
    "FILE",
    "FINALIZATION",
    "FINALLY",
    "FOR",
    "FORWARD",
    "FUNCTION",
    "GOTO",
    "IF",
    "IMPLEMENTATION",
    "IMPLEMENTS",
    "IN",
    "INDEX",
    "INHERITED",
    "INITIALIZATION",
    "INLINE",
    "INT64",
    "INTEGER",
    "INTERFACE",
    "IS",
    "LABEL",
    "LIBRARY",
    "LONGINT",
    "LONGWORD",
    "MESSAGE",
    "MOD",
    "NAME",
    "NEAR",
    "NIL",
    "NODEFAULT",
    "NOT",
    "OBJECT",
    "OF",
    "OLEVARIANT",
    "ON",
    "OR",
    "OUT",
    "OVERLOAD",
    "OVERRIDE",
    "PACKAGE",
    "PACKED",
    "PASCAL",
    "PCHAR",
    "PRIVATE",
    "PROCEDURE",
    "PROGRAM",
    "PROPERTY",
    "PROTECTED",
    "PUBLIC",
    "PUBLISHED",
    "RAISE",
    "READ",
    "READONLY",
    "REAL",
    "REAL48",
    "RECORD",
    "REGISTER",
    "REINTRODUCE",
    "REPEAT",
    "REQUIRES",
    "RESIDENT",
    "RESOURCESTRING",
    "SAFECALL",
    "SET",
    "SHL",
    "SHORTINT",
    "SHR",
    "SINGLE",
    "SMALLINT",
    "STDCALL",
    "STORED",
    "STRING",
    "STRINGRESOURCE",
    "THEN",
    "THREADVAR",
    "TO",
    "TRY",
    "TYPE",
    "UNIT",
    "UNTIL",
    "USES",
    "VAR",
    "VARIANT",
    "VIRTUAL",
    "WHILE",
    "WIDECHAR",
    "WIDESTRING",
    "WITH",
    "WORD",
    "WRITE",
    "WRITEONLY",
    "XOR",
};

std::string Lower(std::string S) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// Finds a kind by walking the whole range and comparing names without their "tk" prefix, in lower
// case: "BEGIN" matches "tkBegin". The lowest number wins when several would match. 0 means no
// match, as it is not the number of a kind. Each name in the range must have at least two
// characters, or substr would throw.
int KindNamed(const std::string& Word) {
  for (int Kind = kFirstTokenKind; Kind <= kLastTokenKind; ++Kind)
    if (Lower(std::string(TokenName(Kind)).substr(2)) == Lower(Word)) return Kind;
  return 0;
}

// Derives the expected kind from the token names instead of a second table, so a new reserved word
// needs a kind named after it. RESOURCESTRING and STRINGRESOURCE are made of the same letters, so
// the lookup has to go by their order to tell them apart.
TEST(TokenKindTest, ReservedWords) {
  // Catches a word lost from or added to the list, which the loop alone would not notice.
  EXPECT_EQ(std::size(kReservedWords), 130u);
  for (const char* Word : kReservedWords) {
    SCOPED_TRACE(Word);
    // INTEGER is the exception to the naming rule: KindNamed would find tkInteger (264), the kind
    // of number literals, while the word itself gives tkOrdInteger (370).
    const int Expected = std::string(Word) == "INTEGER" ? tkOrdInteger : KindNamed(Word);
    // Stops at a word that has no kind of its name, since comparing TokenKind with 0 would only
    // blame the lookup for a gap in the names.
    ASSERT_NE(Expected, 0);
    EXPECT_EQ(TokenKind(Word), Expected);
    EXPECT_EQ(TokenKind(Lower(Word)), Expected);
    std::string Mixed = Lower(Word);
    // Only the first letter is raised, giving "Begin" from "begin". Indexing it relies on the list
    // holding no empty word.
    Mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Mixed[0])));
    EXPECT_EQ(TokenKind(Mixed), Expected);
  }
}

// The equal sums are real collisions: D, N and E are 68 + 78 + 69 = 215 in either order.
// "Initializations" and "StringResources" have 15 characters, one more than the longest reserved
// words. As asm gives an identifier here, asm blocks depend wholly on the scanner's own rule.
TEST(TokenKindTest, OtherWordsAreIdentifiers) {
  // Words that share a character sum with a reserved word (DNE with END, OD with DO), near
  // misses, asm (caught by its own rule), and words longer than any reserved word.
  for (const char* Word : {"DNE", "OD", "NAD", "Beginning", "Integer1", "asm", "x", "_", "ENDS",
                           "Initializations", "StringResources", "TObject", "ABSOLUTEX"})
    EXPECT_EQ(TokenKind(Word), tkIdentifier) << Word;
}

}  // namespace
