/*
 * Checks how a stored query becomes a result frame and an XSL stylesheet, using a fake language
 * package, a test identity and an XML consumer that keeps its text in memory. The query tests
 * build an options document through TQueryFixture and hand it to start(), which runs the query's
 * Start and Commit and returns the written data, the stylesheet and the error it caught, if there
 * was one. The tests then compare these texts, in places byte for byte. Two stylesheets are also
 * loaded as XML, and one of them is run on a small tree. The last test calls the XPath conversion
 * directly.
 */
#include "QVQuery.h"

#include <gtest/gtest.h>

#include <regex>

#include "QVErrors.h"
#include "QVFakePackage.h"
#include "QVTestIdentity.h"
#include "QVTestSupport.h"
#include "QVUtility.h"
#include "QVXmlConsumer.h"
#include "QVXmlDom.h"

namespace {

/// An options document with one query.
struct TQueryFixture {
  TAOptions options{nullptr};
  // Points at the entry inside options, so it is usable only while this fixture lives.
  TAOptions_AQueries_AQuery* query;
  TQueryFixture(const std::string& name, const std::string& description, const std::string& where,
                const std::vector<std::pair<std::string, std::string>>& columns) {
    auto* queries = options.GetAQueries();
    // The list starts empty. The new entry goes in behind the current position, and Next has to
    // step onto it before GetAQuery can return it.
    queries->InsertEmptyAfter();
    queries->Next();
    query = queries->GetAQuery();
    query->SetName(name);
    query->SetDescription(description);
    query->SetWhere(where);
    auto* cols = query->GetAColumns();
    for (auto& [n, w] : columns) {
      // AppendEmpty makes the new column the current one, so no Next is needed and the columns
      // keep the order of the vector.
      cols->AppendEmpty();
      cols->GetAColumn()->SetName(n);
      cols->GetAColumn()->SetWhat(w);
    }
  }
};

struct TStarted {
  std::string data;
  std::string xsl;
  std::string error;
  TQVErrorKind kind = TQVErrorKind::General;
};

// Turns an EQVError into data, so a failing query can be checked for its message, its kind and
// what it had written by then. Any other exception escapes and fails the test.
TStarted start(TQueryFixture& f, bool commit = true) {
  auto* pkg = new qvtest::TFakePackage();
  // The smart pointers hold the references while the raw pointers are used for the call and for
  // fData, which must be read before keepTree goes out of scope.
  TQVIntf<IQVMorvaneLanguagePackage> keepPkg(pkg);
  auto* tree = new TQVXmlTransientTree();
  TQVIntf<IQVMorvaneConsumer> keepTree(tree);
  qvtest::TTestIdentity id;
  TQVFillInBlanksQuery q;
  TStarted r;
  try {
    q.Start(&id, pkg, *f.query, tree, r.xsl);
  } catch (const EQVError& e) {
    r.error = e.what();
    r.kind = e.Kind();
  }
  // Commit also follows a caught error, so the data then shows the frame as far as Start wrote it.
  if (commit) q.Commit();
  r.data = tree->fData;
  return r;
}

TEST(QueryTest, ResultsFrameInOrder) {
  TQueryFixture f("Calls", "All calls", "//t", {{"Where", "@ln"}, {"Text", "."}});
  TStarted r = start(f);
  const std::string& d = r.data;
  // With position 0, rfind can match only at the start, so a result of 0 means that d begins with
  // this text.
  EXPECT_EQ(d.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<query><generator><id>"
                    "{00000000&#45;1111&#45;2222&#45;3333&#45;444444444444}</id>\r\n"
                    "<version>1&#46;1&#46;0&#46;44</version>\r\n"
                    "<name>codeMorvane&#32;1&#46;1</name>\r\n"
                    "<company>Quorvix&#32;Inc&#46;</company>\r\n"
                    "<url>https&#58;&#47;&#47;x&#46;example&#47;</url>\r\n"
                    "</generator>\r\n<environment><date>",
                    0),
            0u)
      << d;
  size_t env = d.find("</environment>\r\n<user><name>");
  ASSERT_NE(env, std::string::npos);
  EXPECT_NE(d.find("<time>"), std::string::npos);
  EXPECT_NE(d.find("<machine>"), std::string::npos);
  // The count is the number of columns, not of rows. The body is still empty because start()
  // transforms no tree.
  EXPECT_NE(d.find("</name>\r\n</user>\r\n<results><head><name>Calls</name>\r\n"
                   "<title>All&#32;calls</title>\r\n<col>Where</col>\r\n<col>Text</col>\r\n"
                   "<count>2</count>\r\n</head>\r\n<body></body>\r\n</results>\r\n</query>\r\n"),
            std::string::npos)
      << d;
  // 37 is the length of the expected ending: 15 for the body line, 12 for the results line and 10
  // for the query line, each with its CR LF. Nothing may follow it.
  EXPECT_EQ(d.substr(d.size() - 37), "<body></body>\r\n</results>\r\n</query>\r\n");
}

// The whole frame, byte for byte; only the clock's date and time are masked.
TEST(QueryTest, ResultsFrameExactly) {
  TQueryFixture f("Calls", "All calls", "//t", {{"Where", "@ln"}, {"Text", "."}});
  std::string data = start(f).data;
  std::smatch m;
  // Stops here if the clock fields are absent or empty; otherwise the replacement below would
  // change nothing and the long comparison would hide the cause.
  ASSERT_TRUE(
      std::regex_search(data, m, std::regex("<date>([^<]+)</date>\r\n<time>([^<]+)</time>")))
      << data;
  const std::string masked =
      std::regex_replace(data, std::regex("<date>[^<]+</date>\r\n<time>[^<]+</time>"),
                         "<date>D</date>\r\n<time>T</time>");
  // Machine and user name differ from host to host, so the expected text gets them from the
  // utility functions and encodes them instead of spelling them out.
  const std::string unknown = "UNKNOWN_MACHINE_NAME";
  EXPECT_EQ(masked,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<query><generator><id>{00000000&#45;1111&#45;2222&#45;3333&#45;444444444444}</id>\r\n"
            "<version>1&#46;1&#46;0&#46;44</version>\r\n"
            "<name>codeMorvane&#32;1&#46;1</name>\r\n"
            "<company>Quorvix&#32;Inc&#46;</company>\r\n"
            "<url>https&#58;&#47;&#47;x&#46;example&#47;</url>\r\n"
            "</generator>\r\n"
            "<environment><date>D</date>\r\n<time>T</time>\r\n"
            "<machine>" +
                QVXmlEncodeValue(QVGetMachineName(unknown)) +
                "</machine>\r\n"
                "</environment>\r\n"
                "<user><name>" +
                QVXmlEncodeValue(QVGetUserName(unknown)) +
                "</name>\r\n"
                "</user>\r\n"
                "<results><head><name>Calls</name>\r\n"
                "<title>All&#32;calls</title>\r\n"
                "<col>Where</col>\r\n"
                "<col>Text</col>\r\n"
                "<count>2</count>\r\n"
                "</head>\r\n"
                "<body></body>\r\n</results>\r\n</query>\r\n");
}

TEST(QueryTest, StylesheetTextPieceByPiece) {
  TQueryFixture f("Q", "", "//r[<%compound_stmt%>]", {{"Line", "@ln"}, {"Text", "t[1]"}});
  TStarted r = start(f);
  EXPECT_EQ(r.error, "");
  // The fake package has compound_stmt under two ids, so one blank becomes two tests joined by
  // "or" inside the brackets that the query itself supplies. Each What becomes the select of its
  // own col, in column order.
  EXPECT_EQ(r.xsl,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\">"
            "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
            "<xsl:template match=\"/\"><data><xsl:apply-templates select=\"//r[@id=61 or "
            "@id=62]\"/></data>\r\n</xsl:template>"
            "<xsl:template match=\"*\"><row>"
            "<col><xsl:value-of select=\"@ln\"/></col>"
            "<col><xsl:value-of select=\"t[1]\"/></col>"
            "</row></xsl:template></xsl:stylesheet>");
}

TEST(QueryTest, ADoubleQuoteInAStoredExpressionStaysInsideItsAttribute) {
  // A stored Where that tries to end its attribute and forge a row of its own.
  const std::string where = "//t[.=\"x\"]\"/><row><col>forged</col></row><xsl:if test=\"0";
  TQueryFixture f("Q", "", where, {{"Text", "concat(\"a\", .)"}});
  TStarted r = start(f);
  EXPECT_EQ(r.error, "");
  // The quotes become references while < and > stay as typed, so the typed text cannot close the
  // attribute early.
  EXPECT_NE(r.xsl.find("select=\"//t[.=&quot;x&quot;]&quot;/><row>"), std::string::npos) << r.xsl;
  // The rest of the Where is attribute text now, where a < is not allowed: the stylesheet does
  // not load, and nothing is forged.
  TQVXmlDocument tree, sheet;
  tree.LoadXml("<url><t>x</t><t>y</t></url>");
  sheet.LoadXml(r.xsl, true);
  EXPECT_NE(sheet.ParseError().ErrorCode, 0);
  // A plain literal in double quotes works as typed.
  TQueryFixture plain("Q", "", "//t[.=\"y\"]", {{"Text", "concat(\"a\", .)"}});
  TQVXmlDocument tree2, sheet2;
  tree2.LoadXml("<url><t>x</t><t>y</t></url>");
  sheet2.LoadXml(start(plain).xsl, true);
  // Only the second t equals "y", and concat puts "a" before it, which gives the single row "ay".
  // The stylesheet has CR LF after the data element; XML parsing turns that into one LF, hence the
  // "\n".
  EXPECT_EQ(tree2.TransformNode(sheet2), "<data><row><col>ay</col></row></data>\n");
}

TEST(QueryTest, NoColumnsAndEncodedColumnNames) {
  TQueryFixture none("N", "", "//t", {});
  TStarted r = start(none);
  EXPECT_NE(r.data.find("<count>0</count>"), std::string::npos);
  EXPECT_NE(r.xsl.find("<xsl:template match=\"*\"><row></row></xsl:template>"), std::string::npos);
  // Column names are encoded for the frame, where a raw < would start a tag.
  TQueryFixture odd("N", "", "//t", {{"a<b", "."}});
  EXPECT_NE(start(odd).data.find("<col>a&#60;b</col>"), std::string::npos);
}

// Names must match exactly: a space inside the blank or a different letter case makes the name
// unknown. tkText is entry 1 and tkBegin entry 2, hence the ids 257 and 258.
TEST(QueryTest, BlanksAreFilledOrFailWithExactMessages) {
  struct TCase {
    const char* where;
    const char* what;
    const char* select;  // expected Where after filling, or null on error
    const char* error;
  } cases[] = {
      {"//r[<%compound_stmt%>]", ".", "//r[@id=61 or @id=62]", ""},
      {"//r[<%goal%> or <%line%>]", ".", "//r[@id=1 or @id=2]", ""},
      {"//t", ".", "//t", ""},
      // A token name gives the kind of its "t" elements: 256 + its entry in the token table.
      {"//t[<%tkBegin%>]", ".", "//t[@id=258]", ""},
      {"//r[<%goal%>]/t[<%tkText%>]", ".", "//r[@id=1]/t[@id=257]", ""},
      {"//r[<% compound_stmt %>]", ".", nullptr,
       "Syntax error (\" compound_stmt \" is neither a rule of the grammar schema nor a token of "
       "the token schema)."},
      {"//r[<%Compound_Stmt%>]", ".", nullptr,
       "Syntax error (\"Compound_Stmt\" is neither a rule of the grammar schema nor a token of "
       "the token schema)."},
      {"//t[<%tkbegin%>]", ".", nullptr,
       "Syntax error (\"tkbegin\" is neither a rule of the grammar schema nor a token of the "
       "token schema)."},
      {"//r[%><%goal%>]", ".", nullptr, "Syntax error (\"%>\" before \"<%\")."},
      {"//r[<%goal]", ".", nullptr, "Syntax error (\"%>\" before \"<%\")."},
      {"//r[<%>]", ".", nullptr,
       "Syntax error (\"\" is neither a rule of the grammar schema nor a token of the token "
       "schema)."},
      // Blanks are filled in the whole stylesheet, so a bad one in a column fails as well.
      {"//t", "ancestor::r[<%nope%>]", nullptr,
       "Syntax error (\"nope\" is neither a rule of the grammar schema nor a token of the token "
       "schema)."},
  };
  for (const TCase& c : cases) {
    TQueryFixture f("Q", "", c.where, {{"C", c.what}});
    TStarted r = start(f);
    EXPECT_EQ(r.error, c.error) << c.where;
    if (c.select) {
      // The quotes around the expected text make this a test of the whole select, so anything left
      // over before or after the filled expression fails.
      EXPECT_NE(r.xsl.find(std::string("select=\"") + c.select + "\""), std::string::npos) << r.xsl;
    } else {
      EXPECT_EQ(r.xsl, "") << c.where;
      // Callers tell a query that does not fit the grammar by its kind.
      EXPECT_EQ(TQVErrorKind::QuerySyntax, r.kind) << c.where;
      // The frame was written before the error.
      EXPECT_NE(r.data.find("<body>"), std::string::npos);
    }
  }
}

TEST(QueryTest, WhatBlanksAreFilledToo) {
  TQueryFixture f("Q", "", "//t", {{"C", "count(ancestor::r[<%compound_stmt%>])"}});
  EXPECT_NE(start(f).xsl.find("count(ancestor::r[@id=61 or @id=62])"), std::string::npos);
}

// XPath as typed becomes attribute text; blanks stay for the filling that follows.
TEST(QueryTest, TypedXPathBecomesAttributeText) {
  struct TCase {
    const char* typed;
    // With true, & and < are left alone: converting "&lt;" once more would give "&amp;lt;", which
    // reads back as the text "&lt;" and not as the operator.
    bool quotesOnly;
    const char* attribute;
  } cases[] = {
      {"//r[@ln < 10]", false, "//r[@ln &lt; 10]"},
      {"//t[. = \"a&b\"]", false, "//t[. = &quot;a&amp;b&quot;]"},
      {"//r[<%with_stmt%>][<%tkExcept%> or @ln<3]", false,
       "//r[<%with_stmt%>][<%tkExcept%> or @ln&lt;3]"},
      {"concat(., '\n\t', 'z')", false, "concat(., '&#10;&#9;', 'z')"},
      {"//t[. = 'caf\xC3\xA9']", false, "//t[. = 'caf\xC3\xA9']"},
      // A stored query's text is attribute text already: only its quotes are made references.
      {"//r[@ln &lt; 10][. = \"x\"]", true, "//r[@ln &lt; 10][. = &quot;x&quot;]"},
  };
  // Newline and tab have to become character references because an XML parser turns raw ones in an
  // attribute into spaces, which would change the string literal. The UTF-8 bytes pass unchanged.
  for (const TCase& c : cases)
    EXPECT_EQ(QVXPathToAttributeText(c.typed, c.quotesOnly), c.attribute) << c.typed;
}

}  // namespace
