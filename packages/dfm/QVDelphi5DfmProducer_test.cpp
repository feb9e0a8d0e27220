// The text-DFM scanner, grammar and colouring classes, reached directly.
#include "QVDelphi5DfmProducer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVTestSupport.h"

namespace {

// The defaulted comparison lets whole token lists be compared at once, by kind and by exact text.
struct Tok {
  int kind;
  std::string text;
  bool operator==(const Tok&) const = default;
};
// Lets a failed comparison print readable tokens instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.kind << " \"" << t.text << "\"}";
}

// Collects tokens until lex() returns 0. The text is taken right after each call, while frame()
// still describes that token. Input that ends inside a literal or binary block simply yields a
// shorter list.
std::vector<Tok> scan(const std::string& text) {
  TTemplatedLexer lx(QVTestFile("scan.dfm", text));
  std::vector<Tok> out;
  while (int k = lx.lex()) out.push_back({k, lx.textByFrame(lx.frame())});
  return out;
}

TEST(DfmScanner, TokenKindsAreNumberedInTableOrder) {
  // The order of this list is what is tested: entry 1, tkObject, must be 257 and entry 26,
  // tkUnknown, 282. The producer writes 281 and 282 as fixed text, so a shifted table would
  // mislabel its junk elements.
  const int kinds[] = {tkObject,        tkIdentifier, tkInherited,  tkInline,      tkEnd,
                       tkStringLiteral, tkAsciiChar,  tkSquareOpen, tkSquareClose, tkRoundOpen,
                       tkRoundClose,    tkBinary,     tkInteger,    tkFloat,       tkColon,
                       tkSemiColon,     tkEqual,      tkMinus,      tkGreater,     tkLower,
                       tkPoint,         tkComma,      tkCRLF,       tkSpace,       tkJunk,
                       tkUnknown};
  // An assertion rather than an expectation, so a changed count stops the test before the loop
  // asks for table entries that may not exist.
  ASSERT_EQ(TTemplatedParser::yytokenCount(), 26);
  for (int entry = 1; entry <= 26; ++entry) {
    EXPECT_EQ(kinds[entry - 1], 256 + entry) << entry;
    EXPECT_EQ(TTemplatedParser::yytokenId(static_cast<uint16_t>(entry)), 256 + entry) << entry;
  }
}

TEST(DfmScanner, TokenKindsOfTheLexicalRules) {
  struct Case {
    std::string text;
    std::vector<Tok> tokens;
  };
  // A final line end is reported even where the text has none, so the rows close with an empty
  // tkCRLF; "1.\n" gets one, not two. The two rows with an unclosed quote or brace are the
  // exception, as scanning stops there. Line ends inside a literal or a binary block read back as
  // "\r\n". Words match in any case but only whole, so "objects" is an identifier, and "1E5"
  // without a point stays an integer.
  const Case cases[] = {
      {"OBJECT Inline inherited eNd",
       {{tkObject, "OBJECT"},
        {tkSpace, " "},
        {tkInline, "Inline"},
        {tkSpace, " "},
        {tkInherited, "inherited"},
        {tkSpace, " "},
        {tkEnd, "eNd"},
        {tkCRLF, ""}}},
      {"objects _a1",
       {{tkIdentifier, "objects"}, {tkSpace, " "}, {tkIdentifier, "_a1"}, {tkCRLF, ""}}},
      {"1E5 12", {{tkInteger, "1E5"}, {tkSpace, " "}, {tkInteger, "12"}, {tkCRLF, ""}}},
      {"1.5E+-3 2.25", {{tkFloat, "1.5E+-3"}, {tkSpace, " "}, {tkFloat, "2.25"}, {tkCRLF, ""}}},
      {"1. 2.]",
       {{tkFloat, "1."}, {tkSpace, " "}, {tkFloat, "2."}, {tkSquareClose, "]"}, {tkCRLF, ""}}},
      {"1.\n", {{tkFloat, "1."}, {tkCRLF, ""}}},
      {"1..", {{tkInteger, "1"}, {tkPoint, "."}, {tkPoint, "."}, {tkCRLF, ""}}},
      // After "1." a digit continues the float of rule 9; any other character but a point ends
      // a float of rule 10 and starts the next token.
      {"1.5E 1.x 2.-",
       {{tkFloat, "1.5"},
        {tkIdentifier, "E"},
        {tkSpace, " "},
        {tkFloat, "1."},
        {tkIdentifier, "x"},
        {tkSpace, " "},
        {tkFloat, "2."},
        {tkMinus, "-"},
        {tkCRLF, ""}}},
      {"10.25e7 3.0E-+1",
       {{tkFloat, "10.25e7"}, {tkSpace, " "}, {tkFloat, "3.0E-+1"}, {tkCRLF, ""}}},
      {"#13# x",
       {{tkAsciiChar, "#13"}, {tkUnknown, "#"}, {tkSpace, " "}, {tkIdentifier, "x"}, {tkCRLF, ""}}},
      {"'It''s' 'a'",
       {{tkStringLiteral, "'It''s'"}, {tkSpace, " "}, {tkStringLiteral, "'a'"}, {tkCRLF, ""}}},
      {"'a\nb'", {{tkStringLiteral, "'a\r\nb'"}, {tkCRLF, ""}}},
      {"{0A\n0B}x", {{tkBinary, "{0A\r\n0B}"}, {tkIdentifier, "x"}, {tkCRLF, ""}}},
      {"-[]()<>=:;.,",
       {{tkMinus, "-"},
        {tkSquareOpen, "["},
        {tkSquareClose, "]"},
        {tkRoundOpen, "("},
        {tkRoundClose, ")"},
        {tkLower, "<"},
        {tkGreater, ">"},
        {tkEqual, "="},
        {tkColon, ":"},
        {tkSemiColon, ";"},
        {tkPoint, "."},
        {tkComma, ","},
        {tkCRLF, ""}}},
      {"+\t\\\xe9\f",
       {{tkUnknown, "+"},
        {tkUnknown, "\t"},
        {tkUnknown, "\\"},
        {tkUnknown, "\xe9"},
        {tkCRLF, "\f"},
        {tkCRLF, ""}}},
      {"a 'open", {{tkIdentifier, "a"}, {tkSpace, " "}}},
      {"a {open", {{tkIdentifier, "a"}, {tkSpace, " "}}},
  };
  // The source text is added to the message because it is the only thing that tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.tokens) << c.text;
}

TEST(DfmHighlightGroups, KindToGroupTable) {
  const std::vector<int> reserved = {tkObject,    tkEnd,        tkSquareOpen, tkSquareClose,
                                     tkRoundOpen, tkRoundClose, tkColon,      tkSemiColon,
                                     tkEqual,     tkMinus,      tkGreater,    tkLower};
  // Runs through the 26 kinds, 257 to 282. A kind named in none of the conditions is expected in
  // group 0, so one that is moved to another group by mistake shows up too.
  for (int kind = 257; kind <= 282; ++kind) {
    int expected = 0;
    if (std::find(reserved.begin(), reserved.end(), kind) != reserved.end()) expected = 1;
    if (kind == tkStringLiteral || kind == tkAsciiChar) expected = 2;
    if (kind == tkInteger || kind == tkFloat) expected = 3;
    if (kind == tkBinary) expected = 4;
    EXPECT_EQ(TQVDelphi5DfmHighlighter::GroupOfKind(kind), expected) << kind;
  }
}

TEST(DfmHighlightGroups, GroupIndexOutsideTheFiveGroupsRaises) {
  TQVIntf<TQVDelphi5DfmSchema> groups(TQVHighlightMorvaneSchema::Create<TQVDelphi5DfmSchema>());
  EXPECT_EQ(groups->Count(), 5);
  EXPECT_EQ(groups->Name(4), "Binary Data");
  EXPECT_EQ(groups->Semantics(0), "All other language elements.");
  // 5 is the first index past the end, -1 lies below the range and 100 far above it.
  for (int bad : {5, -1, 100}) {
    try {
      groups->Name(bad);
      // Reached only if Name() did not raise. By default ADD_FAILURE records the failure without
      // throwing, so the handler below does not swallow it.
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid group index(" + std::to_string(bad) + ").");
    }
    EXPECT_THROW(groups->Semantics(bad), std::exception);
  }
}

TEST(DfmParser, ProduceWithoutAnAcceptedParseRaises) {
  TQVDelphi5DfmTemplatedParser parser(QVTestFile("a.dfm", "object A: TA\nend\n"), nullptr);
  try {
    // The consumer is null as well, yet the message must be about the parse: this pins the order
    // of the two checks in yyproduce.
    parser.yyproduce(nullptr);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to produce output(parsing incomplete).");
  }
}

/// Counts the elements it receives and keeps nothing.
class TCountingConsumer final : public TQVInterfacedObject<IQVMorvaneConsumer> {
 public:
  // Only the Begin and End calls are counted. ElementAtOnce has no matching EndElement, so
  // counting it would upset the balance.
  long opened = 0, closed = 0;
  void AddRaw(const char16_t*) override {}
  void ElementAtOnce(const char16_t*, const char16_t*) override {}
  void BeginElement(const char16_t*) override { ++opened; }
  void BeginElementWithAttr(const char16_t*, const char16_t*, const char16_t*) override {
    ++opened;
  }
  void BeginElementWithAttrs(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                             const char16_t*) override {
    ++opened;
  }
  void AddValue(const char16_t*) override {}
  void EndElement(const char16_t*) override { ++closed; }
};

TEST(DfmProducer, MillionLineFileIsWrittenCompletely) {
  std::string text = "object Form1: TForm1\n";
  int lines = 1;
  // A block adds 10 lines: its object line, 8 properties and its end. Starting from 1, the loop
  // stops after 100000 blocks at 1000001, and the closing "end" brings the file to 1000002 lines.
  for (int block = 0; lines < 1000000 - 1; ++block) {
    text += "  object Panel" + std::to_string(block) + ": TPanel\n";
    for (int i = 0; i < 8; ++i)
      text += "    Left" + std::to_string(i) + " = " + std::to_string(block) + "\n";
    text += "  end\n";
    lines += 10;
  }
  text += "end\n";
  TQVIntf<TCountingConsumer> consumer(new TCountingConsumer);
  // There is no execution context here, so the cancellation checks made during the scan must let
  // the run go on without one.
  TQVDelphi5DfmProducer producer(nullptr, consumer.get());
  EXPECT_TRUE(producer.Execute(QVTestFile("million.dfm", text)));
  // adopt() takes over the reference that GetProcessingInfo returns, so it is released here. Null
  // means that not even a hint was recorded.
  EXPECT_EQ(TQVIntf<IQVMorvaneProcessingInfo>::adopt(producer.GetProcessingInfo()), nullptr);
  EXPECT_GT(consumer->opened, 1000000);
  // Equal counts show that the tree was closed down to its root and not cut off on the way.
  EXPECT_EQ(consumer->opened, consumer->closed);
}

}  // namespace
