/*
 * Checks that hits keep their content on the way from the XML results document to the csv, json
 * and text outputs, and that tables can be joined and a run split into shards. The read tests give
 * QVReadHitTable small documents, or ones over a megabyte built on the spot, and compare whole
 * cells. The writer tests mostly fill a TQVHitTable by hand and compare the output exactly, so a
 * changed space, line end or escape fails here. Errors are checked by their message text. The
 * tests share nothing but the constant kResults, so their order does not matter.
 */
#include "QVHits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "QVWideString.h"

namespace {

// A results document as the run writes it: values encoded as character references.
const char* kResults =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
    "<query><generator><id>x</id></generator><results><head><name>Calls</name>\r\n"
    "<title>All&#32;calls</title>\r\n<col>File</col>\r\n<col>Text</col>\r\n<count>2</count>\r\n"
    "</head>\r\n<body><data><row><col>/src/a.dfm</col><col>a&#44;b</col></row>"
    "<row><col>/src/a.dfm</col><col>say&#32;&#34;hi&#34;&#13;&#10;twice</col></row></data>"
    "<data>stray text<row><col>/src/b&#233;.dfm</col><col>&#9243;</col><col>extra</col></row>"
    "<row><col>/src/c.dfm</col></row></data>\r\n</body>\r\n</results>\r\n</query>\r\n";

// kResults has two data elements and a count of 2, yet four rows are expected: the rows of both
// are gathered in order and the count does not limit them. The third row's extra col is dropped
// and the fourth row's missing one becomes an empty cell, so every row is as wide as Columns.
TEST(QVHits, ReadsHeadAndRowsOfEveryData) {
  TQVHitTable t = QVReadHitTable(kResults);
  EXPECT_EQ("Calls", t.Name);
  EXPECT_EQ((std::vector<std::string>{"File", "Text"}), t.Columns);
  ASSERT_EQ(4u, t.Rows.size());
  EXPECT_EQ("a,b", t.Rows[0][1]);
  // This CR LF comes from the character references 13 and 10, which XML does not normalise; a raw
  // CR LF would arrive as one line feed.
  EXPECT_EQ("say \"hi\"\r\ntwice", t.Rows[1][1]);
  EXPECT_EQ("/src/b\xC3\xA9.dfm", t.Rows[2][0]);                       // UTF-8 of U+00E9
  EXPECT_EQ("\xE2\x90\x9B", t.Rows[2][1]);                             // U+241B, the picture of ESC
  EXPECT_EQ((std::vector<std::string>{"/src/c.dfm", ""}), t.Rows[3]);  // padded
}

// Three ways to fail: markup cut short, no text at all, and a well-formed document with another
// root. Just the start of the message is compared, since the reason differs.
TEST(QVHits, RejectsDocumentsThatAreNotResults) {
  for (const char* bad : {"<query><results>", "", "<other/>"}) {
    try {
      QVReadHitTable(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(0u, std::string(e.what()).find("Unable to read the results document (")) << bad;
    }
  }
}

// A results document made by a template of the user's may hold anything: each cell is the
// whole text of its col (markup, comments and processing instructions left out), and only the
// first results, head, name and body count.
TEST(QVHits, ReadsTheCellsOfAnyResultsDocumentAsTheirText) {
  const auto doc = [](const std::string& Results) {
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><query>" + Results + "</query>";
  };
  // One case puts this head after a body whose row has three cells, so the cut to two columns can
  // only be made once the head has been read.
  const std::string head = "<head><name>Q</name><col>A</col><col>B</col></head>";
  // Each case is a document and the whole table expected from it. In the first, the nested
  // elements b and i vanish but their text stays, which makes the cell axyc, and the CDATA text
  // keeps its angle brackets and ampersand.
  const struct {
    std::string xml;
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {doc("<results>" + head +
           "<body><data><row><col>a<b>x<i>y</i></b>c</col><col><![CDATA[<x>&]]></col></row>"
           "</data></body></results>"),
       "Q",
       {"A", "B"},
       {{"axyc", "<x>&"}}},
      {doc("<results>" + head +
           "<body><data><row><col>a<!-- c -->b<?pi x?></col><col> \r\n\t</col></row></data>"
           "</body></results>"),
       "Q",
       {"A", "B"},
       {{"ab", " \n\t"}}},
      // The body before the head, and raw UTF-8 whatever the declaration says.
      {doc("<results><body><data><row><col>\xC3\xA9</col><col>2</col><col>3</col></row>"
           "</data></body>" +
           head + "</results>"),
       "Q",
       {"A", "B"},
       {{"\xC3\xA9", "2"}}},
      // Second results, head, name and body; a col outside a row, a row outside a data.
      {doc("<results><head><name>Q</name><name>R</name><col>A</col></head><head><col>X</col>"
           "</head><body><data><col>stray</col><row><col>1</col></row></data><row><col>2</col>"
           "</row></body><body><data><row><col>3</col></row></data></body></results>"
           "<results><head><col>Y</col></head></results>"),
       "Q",
       {"A"},
       {{"1"}}},
      // Rows nested deeper than a data are not rows.
      {doc("<results>" + head +
           "<body><data><x><row><col>1</col></row></x></data></body>"
           "</results>"),
       "Q",
       {"A", "B"},
       {}},
      // Elements are known by their local names.
      {"<q:query xmlns:q=\"urn:q\"><q:results><q:head><q:col>A</q:col></q:head><q:body>"
       "<q:data><q:row><q:col>1</q:col></q:row></q:data></q:body></q:results></q:query>",
       "",
       {"A"},
       {{"1"}}},
      {doc("<results/>"), "", {}, {}},
      // Line ends are line feeds, in CDATA too.
      {doc("<results>" + head +
           "<body><data><row><col><![CDATA[a\r\nb\rc]]></col><col>d\r\ne\rf</col></row>"
           "</data></body></results>"),
       "Q",
       {"A", "B"},
       {{"a\nb\nc", "d\ne\nf"}}},
  };
  for (const auto& c : cases) {
    // Puts the document into the failure message, as the cases have no names.
    SCOPED_TRACE(c.xml);
    const TQVHitTable t = QVReadHitTable(c.xml);
    EXPECT_EQ(c.name, t.Name);
    EXPECT_EQ(c.columns, t.Columns);
    EXPECT_EQ(c.rows, t.Rows);
  }
}

// A large results document is read in pieces: a cell across the boundary of two pieces, and
// references there, come out whole.
TEST(QVHits, ReadsLargeResultsWhole) {
  std::string xml = "<query><results><head><col>File</col><col>Text</col></head><body><data>";
  const std::string text(5000, 'x');
  constexpr size_t cRows = 1000;
  for (size_t i = 0; i < cRows; ++i)
    xml += "<row><col>/f" + std::to_string(i) + "&#46;pas</col><col>&lt;" + text +
           "&#233;</col></row>";
  xml += "</data></body></results></query>";
  // 1000 rows of more than 5000 bytes pass 5,000,000, above the 4,194,304 asked for here. Without
  // this check a shorter text could let the test pass with no cell on a boundary.
  ASSERT_GT(xml.size(), size_t{4} << 20);
  const TQVHitTable t = QVReadHitTable(xml);
  ASSERT_EQ(cRows, t.Rows.size());
  // ASSERT stops at the first wrong row instead of printing up to a thousand cells of 5000
  // characters.
  for (size_t i = 0; i < cRows; ++i) {
    ASSERT_EQ("/f" + std::to_string(i) + ".pas", t.Rows[i][0]);
    ASSERT_EQ("<" + text + "\xC3\xA9", t.Rows[i][1]);
  }
}

// The pieces are a megabyte: a CR LF across two of them is one line end.
TEST(QVHits, ALineEndAcrossPiecesOfTheResultsIsOne) {
  const std::string start = "<query><results><head><col>A</col></head><body><data><row><col>";
  const std::string end = "</col></row></data></body></results></query>";
  for (const char* cdata : {"", "<![CDATA["}) {
    std::string xml = start + cdata;
    // The padding brings the text to 1,048,575 bytes whatever the length of the opening part, so
    // the CR is the last byte of the first megabyte and its LF the first of the next. An LF
    // counted on its own there would give three line feeds instead of two.
    xml += std::string((size_t{1} << 20) - 1 - xml.size(), 'x') + "\r\n\r\ny";
    // For the empty string *cdata is the terminating zero, so the closing marker is added just
    // when CDATA was opened.
    xml += std::string(*cdata ? "]]>" : "") + end;
    const TQVHitTable t = QVReadHitTable(xml);
    ASSERT_EQ(1u, t.Rows.size()) << cdata;
    const std::string& cell = t.Rows[0][0];
    EXPECT_EQ("\n\ny", cell.substr(cell.find_first_not_of('x'))) << cdata;
  }
}

// The whole message is compared, so these cases also depend on the parser's own wording. The last
// two belong together: a document type that declares an entity is refused, and a reference to an
// undeclared one is an error, not an empty cell.
TEST(QVHits, ResultsThatAreNotWellFormedSayWhy) {
  const struct {
    const char* xml;
    const char* reason;
  } cases[] = {
      {"<query><results></query>", "Opening and ending tag mismatch: results line 1 and query"},
      {"<query><results><head><col>A</col></head></results></query>junk",
       "Extra content at the end of the document"},
      {"<!DOCTYPE query [<!ENTITY e \"x\">]><query><results/></query>",
       "A tree may not have a document type declaration."},
      {"<query><results><head><col>&e;</col></head></results></query>", "Entity 'e' not defined"},
  };
  for (const auto& c : cases) {
    try {
      QVReadHitTable(c.xml);
      ADD_FAILURE() << c.xml;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string("Unable to read the results document (") + c.reason + ").", e.what())
          << c.xml;
    }
  }
}

// Rows are written on several threads: the text is the one a single thread writes.
TEST(QVHits, RowsWrittenOnThreadsGiveTheTextOfOne) {
  TQVHitTable t;
  t.Columns = {"File", "Text"};
  // Two texts in three hold a comma, quotes and a line break, and the third starts with an equals
  // sign, so both quoting and the formula guard are at work. The row number in each text exposes
  // rows joined in the wrong order.
  for (size_t i = 0; i < 5000; ++i)
    t.Rows.push_back({"/src/u" + std::to_string(i % 97) + ".pas",
                      i % 3 ? "a,\"b\"\r\n" + std::to_string(i) : "=" + std::to_string(i)});
  const std::string csv = QVFormatHitsCsv(t, true, 1);
  // Position 0 means the text starts with this. The literal is split after the mark because the F
  // of File is a hex digit and would be read as part of the escape.
  ASSERT_EQ(0u, csv.find("\xEF\xBB\xBF"
                         "File,Text\r\n/src/u0.pas,\"'=0\"\r\n/src/u1.pas,\"a,"));
  EXPECT_EQ(csv, QVFormatHitsCsv(t, true, 4));
  // With 0 the number of threads depends on the machine; the text must not.
  EXPECT_EQ(csv, QVFormatHitsCsv(t, true, 0));
  const std::string json = QVFormatHitsJson(t, 1);
  EXPECT_EQ(json, QVFormatHitsJson(t, 4));
  EXPECT_EQ(json, QVFormatHitsJson(t, 0));
  EXPECT_EQ(t.Rows, QVReadHitsJson(json).Rows);
}

// The padded last row ends in a bare comma: an empty cell is not quoted.
TEST(QVHits, CsvQuotesCommasQuotesAndLineBreaks) {
  TQVHitTable t = QVReadHitTable(kResults);
  const std::string csv =
      "File,Text\r\n"
      "/src/a.dfm,\"a,b\"\r\n"
      "/src/a.dfm,\"say \"\"hi\"\"\r\ntwice\"\r\n"
      "/src/b\xC3\xA9.dfm,\xE2\x90\x9B\r\n"  // UTF-8, like every output
      "/src/c.dfm,\r\n";
  EXPECT_EQ(csv, QVFormatHitsCsv(t));
  EXPECT_EQ("\xEF\xBB\xBF" + csv, QVFormatHitsCsv(t, true));
}

// By these cases a cell is guarded when it starts with a risky character and is not a number as a
// whole. -2+3 and a lone - start like numbers but are none, so they get the single quote; a=b has
// its sign inside and is left alone.
TEST(QVHits, CsvCellsThatWouldBeFormulasAreNeutralisedAndNumbersStayNumbers) {
  const struct {
    std::string cell, field;
  } cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1+cmd|' /C calc'!A0", "\"'+1+cmd|' /C calc'!A0\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\"'\tx\""},
      {"\r=1", "\"'\r=1\""},
      {"-", "\"'-\""},
      {"-1", "-1"},
      {"+2.5", "+2.5"},
      {"-3e-4", "-3e-4"},
      {"-.5", "-.5"},
      {"42", "42"},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TQVHitTable t;
    t.Columns = {"C"};
    t.Rows = {{c.cell}};
    EXPECT_EQ("C\r\n" + c.field + "\r\n", QVFormatHitsCsv(t)) << c.cell;
  }
  // Column names go through the same guard as cells.
  TQVHitTable header;
  header.Columns = {"=Name"};
  EXPECT_EQ("\"'=Name\"\r\n", QVFormatHitsCsv(header));
}

TEST(QVHits, ControlCharactersBecomeEscapesForATerminal) {
  // The bytes C2 9B are one character, U+009B, and give one escape; a lone 9B gives the same,
  // while a lone E9 is no control and stays. The length 8 is passed because the text holds a zero
  // byte, at which it would otherwise end.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"a\x1B[2Jb", "a\\x1B[2Jb"},
      {"csi\xC2\x9B"
       "31m",
       "csi\\x9B31m"},          // U+009B in UTF-8
      {"raw\x9B", "raw\\x9B"},  // the byte itself, not UTF-8
      {std::string("nul\0del\x7F", 8), "nul\\x00del\\x7F"},
      {"caf\xC3\xA9 \xE9 \xE2\x90\x9B", "caf\xC3\xA9 \xE9 \xE2\x90\x9B"},  // kept byte for byte
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, QVEscapeControls(c.text)) << c.shown;
  EXPECT_EQ("a\\x1B\tb\r\n", QVEscapeControls("a\x1B\tb\r\n", true));
  EXPECT_EQ("a\\x1B\\x09b\\x0D\\x0A", QVEscapeControls("a\x1B\tb\r\n"));

  TQVHitTable t;
  t.Columns = {"File", "Text"};
  t.Rows = {
      {"/src/\xC2\x9B"
       "2J.pas",
       "x\x1B]0;title\x07y"}};
  // Widths are measured after escaping: the control character grows to four characters, which
  // makes the file name 15 wide. The last column is not padded.
  EXPECT_EQ(
      "File             Text\n"
      "---------------  ------------------\n"
      "/src/\\x9B2J.pas  x\\x1B]0;title\\x07y\n",
      QVFormatHitsText(t, 0, 0, true));
  // Off a terminal the text is the cell's own.
  EXPECT_NE(std::string::npos, QVFormatHitsText(t, 0).find("x\x1B]0;title\x07y"));
}

// Every writer answers valid UTF-8, also for a cell holding a byte of no UTF-8 sequence or an
// encoded surrogate (which would otherwise become a lone \uD800 in json).
TEST(QVHits, OutputsAreValidUtf8WhateverTheCells) {
  TQVHitTable t;
  t.Columns = {"K"};
  t.Rows = {{"caf\xE9 \xED\xA0\x80 \xE2\x82\xAC"}};
  // Each bad byte gets a replacement character of its own: one for the lone E9, three for the
  // encoded surrogate. The euro sign after them is valid and passes unchanged.
  const std::string cell = "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xE2\x82\xAC";
  EXPECT_EQ("K\r\n" + cell + "\r\n", QVFormatHitsCsv(t));
  EXPECT_EQ("[\n  {\"K\": \"" + cell + "\"}\n]\n", QVFormatHitsJson(t));
  for (const std::string& out : {QVFormatHitsCsv(t), QVFormatHitsJson(t), QVFormatHitsText(t, 0)})
    EXPECT_TRUE(QVIsValidUtf8(out)) << out;
}

TEST(QVHits, JsonIsUtf8WithEscapes) {
  TQVHitTable t = QVReadHitTable(kResults);
  EXPECT_EQ(
      "[\n"
      "  {\"File\": \"/src/a.dfm\", \"Text\": \"a,b\"},\n"
      "  {\"File\": \"/src/a.dfm\", \"Text\": \"say \\\"hi\\\"\\r\\ntwice\"},\n"
      "  {\"File\": \"/src/b\xC3\xA9.dfm\", \"Text\": \"\xE2\x90\x9B\"},\n"
      "  {\"File\": \"/src/c.dfm\", \"Text\": \"\"}\n"
      "]\n",
      QVFormatHitsJson(t));
  TQVHitTable empty;
  empty.Columns = {"A"};
  // Without rows there are no objects to carry the keys, so the column name is lost.
  EXPECT_EQ("[]\n", QVFormatHitsJson(empty));
  // Keys are escaped as values are. U+0001 gets an escape because JSON requires it; U+007F may
  // stand raw, and the four-byte character stays UTF-8 instead of becoming a surrogate pair.
  TQVHitTable odd;
  odd.Columns = {"K\\"};
  odd.Rows = {{std::string("\x01\x7F\xF0\x9F\x98\x80", 6)}};
  EXPECT_EQ("[\n  {\"K\\\\\": \"\\u0001\x7F\xF0\x9F\x98\x80\"}\n]\n", QVFormatHitsJson(odd));
}

TEST(QVHits, TextAlignsAndKeepsEachRowOnOneLine) {
  TQVHitTable t;
  t.Columns = {"File", "Line", "Text"};
  // The CR LF becomes a single space, so "one two" is 7 wide, as its rule shows. The longer file
  // name sets the first column to 13, and two spaces separate columns.
  t.Rows = {{"/a.dfm", "7", "one\r\ntwo"}, {"/longer/b.dfm", "12", "x"}};
  EXPECT_EQ(
      "File           Line  Text\n"
      "-------------  ----  -------\n"
      "/a.dfm         7     one two\n"
      "/longer/b.dfm  12    x\n",
      QVFormatHitsText(t, 0));
}

TEST(QVHits, TextShortensTheWidestColumnsToFit) {
  TQVHitTable t;
  t.Columns = {"File", "Text"};
  t.Rows = {{"/very/long/folder/name/Unit1.dfm", std::string(40, 'x')}};
  std::string s = QVFormatHitsText(t, 40);
  // Checks the header and rule lines too; the text is ASCII, so bytes count as characters.
  for (size_t start = 0, end; (end = s.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 40u) << s;
  EXPECT_NE(std::string::npos, s.find("/very/lo...nit1.dfm  xxxxxxxx...xxxxxxxx\n")) << s;
  EXPECT_EQ("abc...xyz", QVShortenMiddle("abcdefghuvwxyz", 9));
  EXPECT_EQ("short", QVShortenMiddle("short", 9));
  // MaxCell bounds cells even without a terminal width.
  EXPECT_NE(std::string::npos, QVFormatHitsText(t, 0, 10).find("/ver...dfm")) << s;
}

TEST(QVHits, AppendPutsEveryCellUnderItsColumnsName) {
  using TRows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    TQVHitTable first, second;
    std::vector<std::string> columns;
    TRows rows;
  } cases[] = {
      {"same columns",
       {"", {"A", "B"}, {{"1", "2"}}},
       {"", {"A", "B"}, {{"3", "4"}}},
       {"A", "B"},
       {{"1", "2"}, {"3", "4"}}},
      {"fewer columns",
       {"", {"A", "B"}, {{"1", "2"}}},
       {"", {"A"}, {{"3"}}},
       {"A", "B"},
       {{"1", "2"}, {"3", ""}}},
      {"other columns",
       {"", {"File", "Form", "Class"}, {{"a.dfm", "F", "TF"}}},
       {"", {"File", "Object", "Event"}, {{"a.dfm", "Button1", "OnClick"}}},
       {"File", "Form", "Class", "Object", "Event"},
       {{"a.dfm", "F", "TF", "", ""}, {"a.dfm", "", "", "Button1", "OnClick"}}},
      {"other order",
       {"", {"A", "B"}, {{"1", "2"}}},
       {"", {"B", "A"}, {{"4", "3"}}},
       {"A", "B"},
       {{"1", "2"}, {"3", "4"}}},
      {"a name twice",
       {"", {"A", "A"}, {{"1", "2"}}},
       {"", {"A", "A", "A"}, {{"3", "4", "5"}}},
       {"A", "A", "A"},
       {{"1", "2", ""}, {"3", "4", "5"}}},
  };
  for (const auto& c : cases) {
    // Starting from an empty table, the first append takes over columns and rows as they are.
    // Repeated names, as in the last case, are matched by occurrence: the third A has no partner,
    // so a column is added and the earlier row gets an empty cell there.
    TQVHitTable all;
    QVAppendHits(all, c.first);
    QVAppendHits(all, c.second);
    EXPECT_EQ(c.columns, all.Columns) << c.name;
    EXPECT_EQ(c.rows, all.Rows) << c.name;
  }
}

}  // namespace

namespace {

TEST(QVHits, JsonReportsReadBackAsTheTableTheyWereWrittenFrom) {
  TQVHitTable t;
  // These names are not in alphabetical order, so a reader that sorted the keys would fail on
  // Columns.
  t.Columns = {"File", "Text", "Line"};
  t.Rows = {{"/a.pas", "x \"y\"\n\tz \xC3\xA9", "1"}, {"/b.pas", "", "20"}};
  TQVHitTable back = QVReadHitsJson(QVFormatHitsJson(t));
  EXPECT_EQ(t.Columns, back.Columns);
  EXPECT_EQ(t.Rows, back.Rows);
  EXPECT_TRUE(QVReadHitsJson(QVFormatHitsJson(TQVHitTable{})).Rows.empty());
  // Each text is well-formed JSON and is refused for its shape, at the level of the array, the hit
  // or the value.
  struct TCase {
    const char* Json;
    const char* Reason;
  } bad[] = {
      {"{\"a\": \"1\"}", "not an array of hits"},
      {"[\"a\"]", "a hit that is not an object"},
      {"[{\"a\": 1}]", "the value of \"a\" is not a string"},
  };
  for (const auto& c : bad) {
    try {
      QVReadHitsJson(c.Json);
      ADD_FAILURE() << c.Json;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string("Unable to read the report (") + c.Reason + ").", e.what());
    }
  }
  EXPECT_THROW(QVReadHitsJson("[{\"a\": \"1\"}"), std::exception);  // cut short
}

// The shards of a run split its files into consecutive parts of (nearly) equal size that cover
// every file once.
TEST(QVHits, ShardsAreConsecutiveEqualPartsCoveringEveryFile) {
  for (size_t count : {0, 1, 2, 7, 100, 1001}) {
    for (size_t shards : {1, 2, 3, 8, 150}) {
      // next holds the end of the shard before, so the checks allow no gap and no overlap. With 2
      // files and 150 shards at least 148 ranges are empty, and the sizes still differ by no more
      // than 1.
      size_t next = 0, smallest = SIZE_MAX, largest = 0;
      for (size_t k = 1; k <= shards; ++k) {
        const TQVShardRange r = QVShardRange(count, k, shards);
        EXPECT_EQ(next, r.First) << count << " " << k << "/" << shards;
        next = r.Last;
        smallest = std::min(smallest, r.Last - r.First);
        largest = std::max(largest, r.Last - r.First);
      }
      EXPECT_EQ(count, next) << count << " files, " << shards << " shards";
      EXPECT_LE(largest - smallest, 1u) << count << " files, " << shards << " shards";
    }
  }
  EXPECT_EQ(0u, QVShardRange(10, 3, 2).Last);  // no such shard: nothing
}

}  // namespace
