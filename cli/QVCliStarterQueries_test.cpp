/*
 * Turns each starter query into an XSLT stylesheet, applies it to a syntax tree with libxslt and
 * compares the rows read back with expected ones. The blanks of a query are filled from a fixed
 * table of rule numbers, so the main test runs over a handwritten tree and needs no language
 * package. Another test has the form package parse the same form and asks for the same rows, which
 * ties the handwritten tree to what the package writes. The last test runs nothing and checks the
 * queries' own fields.
 */
#include "QVCliStarterQueries.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "QVCliHits.h"
#include "QVCliRun.h"
#include "QVPackageF.h"

namespace {

// The rule numbers of the text-DFM grammar, by name, for filling the blanks of the queries.
const std::map<std::string, std::vector<int>> kDfmRules = {
    {"parse_goal", {1}},
    {"object_decl", {2, 3, 4, 5, 6}},
    {"object_kind", {7, 8, 9}},
    {"prop_decl", {10, 11, 12, 13}},
    {"prop_value", {14, 15, 16, 17, 18}},
    {"prop_value_list", {19, 20, 21}},
    {"item_decl", {22, 23, 24, 25}},
    {"set_elements", {26, 27, 28}},
    {"primitive_list", {29, 30}},
    {"primitive_value", {31, 32, 33, 34, 35, 36, 37, 38, 39}},
    {"string_literal", {40, 41, 42, 43, 44}},
    {"identifier", {45, 46, 47, 48, 49, 50}},
};

// Replaces each blank by a test on the id attribute, so the blank primitive_list becomes "@id=29
// or @id=30". The search starts again from the front after every replacement; that ends because
// the inserted text holds no blank. A name missing from the table throws, which fails the test
// instead of leaving a query that selects nothing.
std::string fillBlanks(std::string s) {
  for (size_t p; (p = s.find("<%")) != std::string::npos;) {
    size_t q = s.find("%>", p);
    std::string name = s.substr(p + 2, q - p - 2);
    auto it = kDfmRules.find(name);
    if (it == kDfmRules.end()) throw std::runtime_error("no rule " + name);
    std::string sel;
    // Only the first number goes without " or ", so a blank inside square brackets matches an
    // element of whichever alternative of the rule.
    for (int id : it->second) sel += (sel.empty() ? "@id=" : " or @id=") + std::to_string(id);
    // The length covers the name and both two-character marks: for identifier, 10 letters, with
    // the blank at 4, q is 16 and 14 characters are replaced.
    s.replace(p, q + 2 - p, sel);
  }
  return s;
}

/// The query's stylesheet, as the run builds it, with the blanks filled.
std::string stylesheet(const TQVStarterQuery& q) {
  // The root template sends the nodes chosen by Where to the second template, which makes one row
  // of each. Where and What are pasted between double quotes as they stand, so an expression with
  // a double quote of its own would end the attribute early; the last test checks for that.
  std::string x =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
      "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
      "version=\"1.0\"><xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
      "<xsl:template match=\"/\"><data><xsl:apply-templates select=\"" +
      q.Where + "\"/></data>\r\n</xsl:template><xsl:template match=\"*\"><row>";
  for (const auto& c : q.Columns) x += "<col><xsl:value-of select=\"" + c.What + "\"/></col>";
  // Filling comes last so that blanks in Where and in the columns are handled together, and before
  // parsing, since a blank's opening mark is not allowed in an XML attribute.
  return fillBlanks(x + "</row></xsl:template></xsl:stylesheet>");
}

// The tree of this form, written as the text-DFM package writes it (whitespace elements between
// tokens; a line end adds no text):
//   object frmOrder: TfrmOrder
//     Caption = 'Order, "new"'
//     OnCreate = FormCreate
//     object btnOk: TButton
//       Font.Style = [fsBold]
//       OnClick = btnOkClick
//     end
//   end
const char* kTree =
    "<?xml version=\"1.0\"?><url id=\"/src/Order.dfm\"><r id=\"1\" ln=\"1\"><r id=\"4\" ln=\"1\">"
    "<r id=\"7\" ln=\"1\"><t id=\"257\" ln=\"1\">object</t></r><t id=\"281\"> </t>"
    "<r id=\"45\" ln=\"1\"><t id=\"258\" ln=\"1\">frmOrder</t></r><t id=\"271\" ln=\"1\">:</t>"
    "<t id=\"281\"> </t><r id=\"45\" ln=\"1\"><t id=\"258\" ln=\"1\">TfrmOrder</t></r>"
    "<t id=\"281\">  </t>"
    "<r id=\"13\" ln=\"2\"><r id=\"12\" ln=\"2\"><r id=\"11\" ln=\"2\">"
    "<r id=\"45\" ln=\"2\"><t id=\"258\" ln=\"2\">Caption</t></r><t id=\"281\"> </t>"
    "<t id=\"273\" ln=\"2\">=</t><t id=\"281\"> </t><r id=\"14\" ln=\"2\"><r id=\"39\" ln=\"2\">"
    "<r id=\"40\" ln=\"2\"><t id=\"262\" ln=\"2\">'Order, \"new\"'</t></r></r></r></r>"
    "<t id=\"281\">  </t><r id=\"45\" ln=\"3\"><t id=\"258\" ln=\"3\">OnCreate</t></r>"
    "<t id=\"281\"> </t><t id=\"273\" ln=\"3\">=</t><t id=\"281\"> </t>"
    "<r id=\"14\" ln=\"3\"><r id=\"38\" ln=\"3\"><r id=\"45\" ln=\"3\">"
    "<t id=\"258\" ln=\"3\">FormCreate</t></r></r></r></r><t id=\"281\">  </t>"
    "<r id=\"4\" ln=\"4\"><r id=\"7\" ln=\"4\"><t id=\"257\" ln=\"4\">object</t></r>"
    "<t id=\"281\"> </t><r id=\"45\" ln=\"4\"><t id=\"258\" ln=\"4\">btnOk</t></r>"
    "<t id=\"271\" ln=\"4\">:</t><t id=\"281\"> </t>"
    "<r id=\"45\" ln=\"4\"><t id=\"258\" ln=\"4\">TButton</t></r><t id=\"281\">    </t>"
    "<r id=\"12\" ln=\"5\"><r id=\"11\" ln=\"5\"><r id=\"50\" ln=\"5\"><r id=\"45\" ln=\"5\">"
    "<t id=\"258\" ln=\"5\">Font</t></r><t id=\"277\" ln=\"5\">.</t>"
    "<t id=\"258\" ln=\"5\">Style</t></r><t id=\"281\"> </t><t id=\"273\" ln=\"5\">=</t>"
    "<t id=\"281\"> </t><r id=\"14\" ln=\"5\"><r id=\"17\" ln=\"5\">"
    "<t id=\"264\" ln=\"5\">[</t><r id=\"27\" ln=\"5\"><r id=\"45\" ln=\"5\">"
    "<t id=\"258\" ln=\"5\">fsBold</t></r></r><t id=\"265\" ln=\"5\">]</t></r></r></r>"
    "<t id=\"281\">    </t><r id=\"45\" ln=\"6\"><t id=\"258\" ln=\"6\">OnClick</t></r>"
    "<t id=\"281\"> </t><t id=\"273\" ln=\"6\">=</t><t id=\"281\"> </t>"
    "<r id=\"14\" ln=\"6\"><r id=\"38\" ln=\"6\"><r id=\"45\" ln=\"6\">"
    "<t id=\"258\" ln=\"6\">btnOkClick</t></r></r></r></r><t id=\"281\">  </t>"
    "<t id=\"261\" ln=\"7\">end</t></r></r><t id=\"261\" ln=\"8\">end</t></r></r></url>";

/// Runs the query over kTree and reads the rows back as the runner does.
std::vector<std::vector<std::string>> hits(const TQVStarterQuery& q,
                                           const std::string& Tree = kTree) {
  std::string xsl = stylesheet(q);
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> tree(
      xmlReadMemory(Tree.data(), static_cast<int>(Tree.size()), "tree", nullptr, XML_PARSE_HUGE),
      &xmlFreeDoc);
  // Held as a plain pointer because a successfully parsed stylesheet takes the document over and
  // frees it in xsltFreeStylesheet; a second owner would free it twice.
  xmlDocPtr xslDoc = xmlReadMemory(xsl.data(), static_cast<int>(xsl.size()), "xsl", nullptr, 0);
  EXPECT_TRUE(tree && xslDoc) << xsl;
  // The ASSERT macros can't be used in a function that returns a value, so a failure is recorded
  // with EXPECT and an empty table returned.
  if (!tree || !xslDoc) return {};
  std::unique_ptr<xsltStylesheet, decltype(&xsltFreeStylesheet)> sheet(
      xsltParseStylesheetDoc(xslDoc), &xsltFreeStylesheet);
  EXPECT_TRUE(sheet) << xsl;
  if (!sheet) return {};
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> out(
      xsltApplyStylesheet(sheet.get(), tree.get(), nullptr), &xmlFreeDoc);
  xmlChar* text = nullptr;
  int len = 0;
  // This call follows the stylesheet's output settings, so no XML declaration is written; one in
  // the middle of the document put together below would make it malformed. The buffer is allocated
  // by the library and freed with xmlFree.
  xsltSaveResultToString(&text, &len, out.get(), sheet.get());
  std::string data(reinterpret_cast<char*>(text), len);
  xmlFree(text);
  std::string results = "<query><results><head><name>" + q.Name + "</name>";
  for (const auto& c : q.Columns) results += "<col>" + c.Name + "</col>";
  results += "</head><body>" + data + "</body></results></query>";
  return QVReadHitTable(results).Rows;
}

const TQVStarterQuery& query(const std::string& name) {
  for (const auto& q : QVStarterQueries())
    if (q.Name == name) return q;
  throw std::runtime_error("no query " + name);
}

using Rows = std::vector<std::vector<std::string>>;

TEST(QVStarterQueries, DfmQueriesFindWhatTheirNamesSay) {
  EXPECT_EQ((Rows{{"/src/Order.dfm", "1", "frmOrder", "TfrmOrder"},
                  {"/src/Order.dfm", "4", "btnOk", "TButton"}}),
            hits(query("DFM objects by class")));
  EXPECT_EQ((Rows{{"/src/Order.dfm", "3", "frmOrder", "OnCreate", "FormCreate"},
                  {"/src/Order.dfm", "6", "btnOk", "OnClick", "btnOkClick"}}),
            hits(query("DFM event handlers")));
  EXPECT_EQ((Rows{{"/src/Order.dfm", "2", "frmOrder", "Caption", "'Order, \"new\"'"}}),
            hits(query("DFM strings")));
  EXPECT_EQ((Rows{{"/src/Order.dfm", "1", "frmOrder", "TfrmOrder"}}), hits(query("DFM forms")));
  // Property lists nest to the left: Caption has a rule 11 element to itself, while OnCreate
  // stands directly in the rule 12 element around it, and both must be found. Font.Style is the
  // joined text of three tokens.
  EXPECT_EQ((Rows{{"/src/Order.dfm", "2", "frmOrder", "Caption", "'Order, \"new\"'"},
                  {"/src/Order.dfm", "3", "frmOrder", "OnCreate", "FormCreate"},
                  {"/src/Order.dfm", "5", "btnOk", "Font.Style", "[fsBold]"},
                  {"/src/Order.dfm", "6", "btnOk", "OnClick", "btnOkClick"}}),
            hits(query("DFM properties")));
}

// The form of kTree, for the package itself to parse.
const char* kForm =
    "object frmOrder: TfrmOrder\n"
    "  Caption = 'Order, \"new\"'\n"
    "  OnCreate = FormCreate\n"
    "  object btnOk: TButton\n"
    "    Font.Style = [fsBold]\n"
    "    OnClick = btnOkClick\n"
    "  end\n"
    "end\n";

TEST(QVStarterQueries, TheFormPackageTreeGivesTheSameHits) {
  const std::string library = QV_CLI_BIN_DIR "/dfmpkg.mlp";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "no " << library;
  char dir[] = "/tmp/qvstarter.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string form = std::string(dir) + "/Order.dfm";
  // The unnamed stream is closed at the end of the statement, so the form is completely on disk
  // before the package opens it.
  std::ofstream(form, std::ios::binary) << kForm;
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  QVCreateInstance(library, nullptr, pkg);
  std::string tree;
  bool ok = QVCliProduceTree(pkg.get(), nullptr, form, tree,
                             [](TQVMorvaneProcessingInfoCategory, const std::string&, int32_t,
                                int32_t, const std::string& Reason) { ADD_FAILURE() << Reason; });
  // Removed before the assertion, which would otherwise return early and leave the folder behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(ok);
  for (const auto& q : QVStarterQueries()) {
    if (q.BaseLanguage != kQVDfmLanguage) continue;
    Rows expected = hits(q);
    // The handwritten tree carries a fixed path, the package's tree the real one. Overwriting the
    // first cell relies on each form query having the file as its first column.
    for (auto& row : expected) row[0] = form;
    EXPECT_EQ(expected, hits(q, tree)) << q.Name;
  }
}

TEST(QVStarterQueries, IdentifiersAreFixedUniqueAndEveryQueryIsComplete) {
  std::set<std::string> guids;
  for (const auto& q : QVStarterQueries()) {
    // The insertion reports false when the identifier is already in the set, so a GUID used twice
    // fails here.
    EXPECT_TRUE(guids.insert(q.QueryGuid).second) << q.QueryGuid;
    // A GUID in text form has 32 hexadecimal digits and 4 hyphens, and the two braces make 38.
    EXPECT_EQ(38u, q.QueryGuid.size()) << q.Name;
    EXPECT_TRUE(q.BaseLanguage == kQVDfmLanguage || q.BaseLanguage == kQVPascalLanguage);
    EXPECT_FALSE(q.Columns.empty()) << q.Name;
    EXPECT_EQ(std::string::npos, q.Where.find('"')) << q.Name;  // inserted into an attribute
    EXPECT_LE(q.Where.size(), 512u);
    for (const auto& c : q.Columns) EXPECT_EQ(std::string::npos, c.What.find('"')) << q.Name;
  }
}

}  // namespace
