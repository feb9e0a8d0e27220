#include "QVXmlDom.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QVErrors.h"
#include "QVTestSupport.h"
#include "QVXmlConsumer.h"

namespace {

const std::string cHead =
    "<?xml version=\"1.0\"?><xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
    "version=\"1.0\"><xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>";

std::string stylesheet(const std::string& body) { return cHead + body + "</xsl:stylesheet>"; }

/// Transforms Xml text with stylesheet text; raises what the processor raises.
std::string transform(const std::string& xml, const std::string& xsl) {
  TQVXmlDocument doc, style;
  doc.LoadXml(xml);
  EXPECT_EQ(doc.ParseError().ErrorCode, 0) << doc.ParseError().Reason;
  style.LoadXml(xsl, true);
  EXPECT_EQ(style.ParseError().ErrorCode, 0) << style.ParseError().Reason;
  return doc.TransformNode(style);
}

std::string transformError(const std::string& xml, const std::string& xsl) {
  try {
    transform(xml, xsl);
  } catch (const EQVError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(XmlDomTest, ParseErrorCarriesReasonPositionAndLine) {
  TQVXmlDocument doc;
  doc.LoadXml("<a>\r\n  <b></c>\r\n</a>");
  const TQVXmlParseError& e = doc.ParseError();
  EXPECT_NE(e.ErrorCode, 0);
  EXPECT_EQ(e.Line, 2);
  EXPECT_GT(e.LinePos, 0);
  EXPECT_EQ(e.SrcText, "  <b></c>");
  EXPECT_NE(e.Reason.find("mismatch"), std::string::npos) << e.Reason;

  qvtest::TTempDir dir;
  qvtest::WriteFile(dir.path("bad.xml"), "<a>\n<b>\n<c x=1/></b></a>\n");
  doc.Load(dir.path("bad.xml"));
  EXPECT_EQ(doc.ParseError().Line, 3);
  EXPECT_EQ(doc.ParseError().SrcText, "<c x=1/></b></a>");

  doc.Load(dir.path("missing.xml"));
  EXPECT_NE(doc.ParseError().ErrorCode, 0);
  doc.LoadXml("<ok/>");
  EXPECT_EQ(doc.ParseError().ErrorCode, 0);
}

TEST(XmlDomTest, TextIsUtf8AndOutputKeepsEveryCharacter) {
  std::string xml = "<?xml version=\"1.0\"?><a>caf\xC3\xA9 &#1046; &#9243; &#128512;</a>";
  std::string out = transform(xml, stylesheet("<xsl:template match=\"/\"><r><xsl:value-of "
                                              "select=\"a\"/></r></xsl:template>"));
  EXPECT_EQ(out, "<r>caf\xC3\xA9 \xD0\x96 \xE2\x90\x9B \xF0\x9F\x98\x80</r>\n");
  // Text that is not UTF-8 does not load, whatever its declaration says.
  TQVXmlDocument doc;
  doc.LoadXml("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>caf\xE9</a>");
  EXPECT_NE(doc.ParseError().ErrorCode, 0);
}

TEST(XmlDomTest, TreeWithAPathThatIsNotUtf8StillLoads) {
  // A tree file written before paths were references: its bytes are read as Latin-1.
  qvtest::TTempDir dir;
  std::string path = dir.path("tree.cmv");
  qvtest::WriteFile(path,
                    "<?xml version=\"1.0\"?><url id=\"/src/caf\xE9.pas\"><t>x</t>\r\n</url>\r\n");
  TQVXmlDocument doc, style;
  doc.Load(path);
  ASSERT_EQ(doc.ParseError().ErrorCode, 0) << doc.ParseError().Reason;
  style.LoadXml(stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"/url/@id\"/>"
                           "</r></xsl:template>"),
                true);
  EXPECT_EQ(doc.TransformNode(style), "<r>/src/caf\xC3\xA9.pas</r>\n");
  // A UTF-8 path reads as its characters.
  qvtest::WriteFile(path, "<?xml version=\"1.0\"?><url id=\"/src/caf\xC3\xA9.pas\"/>");
  doc.Load(path);
  TQVXmlDocument style2;
  style2.LoadXml(stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"/url/@id\"/>"
                            "</r></xsl:template>"),
                 true);
  EXPECT_EQ(doc.TransformNode(style2), "<r>/src/caf\xC3\xA9.pas</r>\n");
}

TEST(XmlDomTest, PathWrittenByTheTreeConsumerComesBackAsItsCharacters) {
  // A UTF-8 path comes back byte for byte; a byte of no UTF-8 sequence cannot be an XML
  // character, so the tree holds a replacement for it and stays well-formed.
  struct Case {
    std::string path, back;
  } cases[] = {
      {"/j\xC3\xB6rg/caf\xC3\xA9 \xE2\x82\xAC.pas", "/j\xC3\xB6rg/caf\xC3\xA9 \xE2\x82\xAC.pas"},
      {"/j\xC3\xB6rg/caf\xE9.pas", "/j\xC3\xB6rg/caf\xEF\xBF\xBD.pas"}};
  for (const Case& c : cases) {
    std::string id;
    QVXmlEncodeTreeAttr(QVAnsiToWide(c.path), id);
    std::string out =
        transform("<?xml version=\"1.0\"?><url id=\"" + id + "\"/>",
                  stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"/url/@id\"/>"
                             "</xsl:template>"));
    EXPECT_EQ(out, c.back + "\n");
  }
}

TEST(XmlDomTest, DeepTreesLoadAndTransform) {
  const int depth = 5000;
  std::string xml = "<?xml version=\"1.0\"?><url id=\"f\">";
  for (int i = 0; i < depth; ++i) xml += "<r id=\"" + std::to_string(i % 7) + "\" ln=\"1\">";
  xml += "<t id=\"1\" ln=\"1\">x</t>";
  for (int i = 0; i < depth; ++i) xml += "</r>\r\n";
  xml += "</url>\r\n";
  std::string out = transform(
      xml,
      stylesheet(
          "<xsl:template match=\"/\"><n><xsl:value-of select=\"count(//r[@id=3])\"/>"
          "<xsl:text> </xsl:text><xsl:value-of select=\"normalize-space((//r[@id=6])[last()])\"/>"
          "</n></xsl:template>"));
  EXPECT_EQ(out, "<n>714 x</n>\n");
}

/// Ten entities, each referring to the one before ten times: 10^10 copies of "lol".
std::string entityBomb(const std::string& root) {
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [<!ENTITY e0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    xml += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) xml += "&e" + std::to_string(i - 1) + ";";
    xml += "\">";
  }
  return xml + "]><" + root + " v=\"&e9;\">&e9;</" + root + ">";
}

TEST(XmlDomTest, TreesWithADocumentTypeDeclarationAreRefused) {
  // A tree never has one; a planted tree with entities would expand without limit, since trees
  // are parsed with libxml2's size guard off (deep trees need that).
  qvtest::TTempDir dir;
  qvtest::WriteFile(dir.path("secret.txt"), "SECRET");
  const struct {
    const char* label;
    std::string xml;
  } cases[] = {
      {"entity bomb", entityBomb("url")},
      {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" +
                              dir.path("secret.txt") + "\">]><a>[&e;]</a>"},
      {"empty declaration", "<?xml version=\"1.0\"?>\n<!DOCTYPE url>\n<url/>"},
  };
  for (const auto& c : cases) {
    for (bool fromFile : {false, true}) {
      TQVXmlDocument doc;
      if (fromFile) {
        qvtest::WriteFile(dir.path("tree.cmv"), c.xml);
        doc.Load(dir.path("tree.cmv"));
      } else {
        doc.LoadXml(c.xml);
      }
      EXPECT_NE(doc.ParseError().ErrorCode, 0) << c.label;
      EXPECT_EQ(doc.ParseError().Reason, "A tree may not have a document type declaration.")
          << c.label;
      EXPECT_GT(doc.ParseError().Line, 0) << c.label;
    }
  }
}

TEST(XmlDomTest, DocumentTargetsKeepTheEntityGuardAndTheirDepth) {
  qvtest::TTempDir dir;
  qvtest::WriteFile(dir.path("secret.txt"), "SECRET");
  qvtest::WriteFile(dir.path("bomb.xml"), entityBomb("side"));
  qvtest::WriteFile(dir.path("external.xml"),
                    "<?xml version=\"1.0\"?><!DOCTYPE side [<!ENTITY e SYSTEM \"file://" +
                        dir.path("secret.txt") + "\">]><side>[&e;]</side>");
  qvtest::WriteFile(dir.path("small.xml"),
                    "<?xml version=\"1.0\"?><!DOCTYPE side [<!ENTITY e \"ok\">]><side>&e;</side>");
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<r>";
  deep += "x";
  for (int i = 0; i < 5000; ++i) deep += "</r>";
  qvtest::WriteFile(dir.path("deep.xml"), deep);
  auto length = [&](const std::string& file) {
    return stylesheet(
        "<xsl:template match=\"/\"><r><xsl:value-of select=\"string-length("
        "document('" +
        dir.path(file) + "'))\"/></r></xsl:template>");
  };
  // The bomb stops at the guard (an error or nothing), never 3*10^10 characters.
  const std::string bomb = transformError("<a/>", length("bomb.xml"));
  EXPECT_EQ(bomb.find("30000000000"), std::string::npos) << bomb;
  EXPECT_EQ(transform("<a/>", length("small.xml")), "<r>2</r>\n");
  EXPECT_EQ(transform("<a/>", length("deep.xml")), "<r>1</r>\n");
  const std::string external = transformError(
      "<a/>", stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"document('" +
                         dir.path("external.xml") + "')\"/></r></xsl:template>"));
  EXPECT_EQ(external.find("SECRET"), std::string::npos) << external;
}

TEST(XmlDomTest, StylesheetsReadLocalFilesButNeverWriteOrUseTheNetwork) {
  qvtest::TTempDir dir;
  qvtest::WriteFile(dir.path("side.xml"), "<side>local</side>");
  EXPECT_EQ(transform("<a/>", stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select="
                                         "\"document('" +
                                         dir.path("side.xml") + "')/side\"/></r></xsl:template>")),
            "<r>local</r>\n");

  std::string target = dir.path("written.txt");
  std::string writeFile =
      transformError("<a/>", stylesheet("<xsl:template match=\"/\"><xsl:document href=\"" + target +
                                        "\" method=\"text\">x</xsl:document></xsl:template>"));
  EXPECT_NE(writeFile.find("denied"), std::string::npos) << writeFile;
  EXPECT_FALSE(std::filesystem::exists(target));

  std::string exslWrite = transformError(
      "<a/>",
      "<?xml version=\"1.0\"?><xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/"
      "Transform\" xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes="
      "\"exsl\" version=\"1.0\"><xsl:template match=\"/\"><exsl:document href=\"" +
          dir.path("sub/x.txt") + "\">x</exsl:document></xsl:template></xsl:stylesheet>");
  EXPECT_FALSE(std::filesystem::exists(dir.path("sub")));

  std::string network = transformError(
      "<a/>", stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"document('http://"
                         "127.0.0.1:9/x.xml')\"/></r></xsl:template>"));
  EXPECT_NE(network.find("denied"), std::string::npos) << network;

  std::string include =
      transformError("<a/>", stylesheet("<xsl:include href=\"http://127.0.0.1:9/x.xsl\"/>"));
  EXPECT_NE(include, "(no error)");
}

TEST(XmlDomTest, BadStylesheetRaisesTheProcessorsMessage) {
  std::string e = transformError(
      "<a/>", stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"a[\"/></xsl:template>"));
  EXPECT_NE(e.find("a["), std::string::npos) << e;
}

}  // namespace

namespace {

/// The rows of a query over the tree file Path loaded for querying: one per Select node, its
/// string value between brackets.
std::string queryTree(const std::string& Path, const std::string& Select) {
  TQVXmlDocument doc, style;
  doc.LoadTree(Path);
  EXPECT_EQ(doc.ParseError().ErrorCode, 0) << doc.ParseError().Reason;
  style.LoadXml(stylesheet("<xsl:template match=\"/\"><xsl:for-each select=\"" + Select +
                           "\">[<xsl:value-of select=\".\"/>]</xsl:for-each></xsl:template>"),
                true);
  return doc.TransformNode(style);
}

}  // namespace

// The line break the tree writer puts after every end tag is layout: a node's string value is
// the source text, significant white space (written as references) stays, the file is untouched.
TEST(XmlDomTest, TreesAreQueriedWithoutTheirLayoutWhitespace) {
  qvtest::TTempDir dir;
  const std::string tree =
      "<?xml version=\"1.0\"?><url id=\"/s/U.dfm\"><r id=\"6\" ln=\"1\">"
      "<t id=\"268\" ln=\"1\">object</t>\r\n<t id=\"281\">&#32;</t>\r\n"
      "<r id=\"9\" ln=\"1\"><t id=\"262\" ln=\"1\">OnClick</t>\r\n</r>\r\n"
      "<t id=\"281\">&#13;&#10;&#9;</t>\r\n  <t id=\"262\" ln=\"2\">end</t>\r\n</r>\r\n</url>\r\n";
  const std::string path = dir.path("U.dfm.cmv");
  qvtest::WriteFile(path, tree);
  // (The output is XML: a CR is written as a reference, and a line break ends it.)
  EXPECT_EQ(queryTree(path, "//r[@id=9][. = 'OnClick']"), "[OnClick]\n");
  EXPECT_EQ(queryTree(path, "/url/r"), "[object OnClick&#13;\n\tend]\n");
  EXPECT_EQ(queryTree(path, "//text()"), "[object][ ][OnClick][&#13;\n\t][end]\n");
  EXPECT_EQ(qvtest::ReadFile(path), tree);

  // A tree whose document would not fit into the memory available is not loaded.
  TQVXmlDocument tooBig;
  tooBig.LoadTree(path, 20 * tree.size());
  EXPECT_NE(tooBig.ParseError().ErrorCode, 0);
  EXPECT_EQ(tooBig.ParseError().Reason,
            "The tree needs about 0 MB of memory to be queried; 0 MB are available.");
  tooBig.LoadTree(path, 22 * tree.size());
  EXPECT_EQ(tooBig.ParseError().ErrorCode, 0) << tooBig.ParseError().Reason;

  // A plain load keeps the layout, as it does for every other document.
  TQVXmlDocument doc, style;
  doc.Load(path);
  style.LoadXml(stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"count(//text())\"/>"
                           "</xsl:template>"),
                true);
  EXPECT_EQ(doc.TransformNode(style), "12\n");
}

TEST(XmlDomTest, LayoutOfADeepTreeIsStripped) {
  qvtest::TTempDir dir;
  std::string tree = "<?xml version=\"1.0\"?><url id=\"d\">";
  for (int i = 0; i < 5000; ++i) tree += "<r id=\"1\">\r\n";
  tree += "<t id=\"2\">x</t>\r\n";
  for (int i = 0; i < 5000; ++i) tree += "</r>\r\n";
  tree += "</url>\r\n";
  qvtest::WriteFile(dir.path("deep.cmv"), tree);
  EXPECT_EQ(queryTree(dir.path("deep.cmv"), "/url"), "[x]\n");
}

// A document of hundreds of megabytes is read in pieces: into the document the whole text
// gives, with its line ends, CDATA, comments, references and errors.
TEST(XmlDomTest, ADocumentReadInPiecesIsTheDocumentOfTheWholeText) {
  const std::string copy = stylesheet(
      "<xsl:template match=\"/\"><xsl:copy-of select=\"/\"/>"
      "</xsl:template>");
  std::string large = "<a>";
  while (large.size() < (size_t{1} << 20) - 12) large += "<b>x&#32;y</b>";
  large += "<![CDATA[\r\n\r\n]]>text\r\n\r\n<c>" + std::string(3 << 20, 'z') + "</c></a>";
  const std::string cases[] = {
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a "
      "x=\"1\r\n2\">caf\xC3\xA9\r\n<![CDATA[p\r\nq"
      "\rr]]><!-- c --><?pi v?>&#13;&amp;&lt;</a>",
      "<q:a xmlns:q=\"urn:q\"><q:b/>\r</q:a>",
      large,
      // Errors: not UTF-8, a document type declaration, an element left open, no element.
      "<a>caf\xE9</a>",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<a><b></a>",
      "",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml.substr(0, 80));
    TQVXmlDocument whole, pieces, style;
    whole.LoadXml(xml);
    pieces.LoadXmlInPieces(xml);
    EXPECT_EQ(whole.ParseError().ErrorCode != 0, pieces.ParseError().ErrorCode != 0)
        << pieces.ParseError().Reason;
    if (whole.ParseError().ErrorCode != 0 || pieces.ParseError().ErrorCode != 0) continue;
    TQVXmlDocument style2;
    style.LoadXml(copy, true);
    style2.LoadXml(copy, true);
    EXPECT_EQ(whole.TransformNode(style), pieces.TransformNode(style2));
  }
  TQVXmlDocument refused;
  refused.LoadXmlInPieces(cases[4]);
  EXPECT_EQ("A tree may not have a document type declaration.", refused.ParseError().Reason);
}
