/*
 * Checks the starter queries by running them as XSLT stylesheets over syntax trees and comparing
 * the rows with expected ones. A query's blanks are filled with rule numbers, from the table here
 * or from a package's schema, then libxslt applies the stylesheet and QVReadHitTable reads the
 * result. The DFM queries run on a handwritten tree and again on the tree the package produces;
 * the Pascal queries need the package and compare against sample sources whose line numbers
 * matter. Tests that need a package library are skipped when it is not built. The last test checks
 * the rules file's own data without running anything.
 */
#include "QVStarterQueries.h"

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

#include "QVHits.h"
#include "QVPackageF.h"
#include "QVProjectRun.h"
#include "QVQuery.h"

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

/// Blanks filled from kDfmRules, or from ISchema when given.
std::string fillBlanks(std::string s, IQVMorvaneSchema* ISchema = nullptr) {
  // With a schema the program's own translation is used, so the Pascal queries need no table of
  // rule numbers here.
  if (ISchema) return TQVFillInBlanksQuery::TranslateQueryFromSemanticToSchema(s, ISchema);
  // Searches from the start each time. A replacement never contains "<%", so every round removes
  // one blank and the loop ends.
  for (size_t p; (p = s.find("<%")) != std::string::npos;) {
    size_t q = s.find("%>", p);
    std::string name = s.substr(p + 2, q - p - 2);
    auto it = kDfmRules.find(name);
    // An unknown name throws, so a misspelt rule is reported by name and not as a stylesheet that
    // fails to parse.
    if (it == kDfmRules.end()) throw std::runtime_error("no rule " + name);
    std::string sel;
    // The blank for primitive_list becomes "@id=29 or @id=30", a condition that fits inside an
    // XPath predicate.
    for (int id : it->second) sel += (sel.empty() ? "@id=" : " or @id=") + std::to_string(id);
    // The length q + 2 - p takes in both the opening and the closing mark.
    s.replace(p, q + 2 - p, sel);
  }
  return s;
}

/// The query's stylesheet, as the run builds it, with the blanks filled.
std::string stylesheet(const TQVStarterQuery& q, IQVMorvaneSchema* ISchema = nullptr) {
  // The query's Where picks the nodes in apply-templates, and the template for "*" turns each
  // picked element into one row. Both Where and the columns land inside double-quoted attributes,
  // which is why they must hold no plain '"'.
  std::string x =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
      "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
      "version=\"1.0\"><xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
      "<xsl:template match=\"/\"><data><xsl:apply-templates select=\"" +
      q.Where + "\"/></data>\r\n</xsl:template><xsl:template match=\"*\"><row>";
  // Column expressions are evaluated with the hit as context node. When one selects several nodes,
  // value-of takes the text of the first in document order.
  for (const auto& c : q.Columns) x += "<col><xsl:value-of select=\"" + c.What + "\"/></col>";
  // Filled once the whole stylesheet is put together, so blanks in Where and in the columns are
  // both covered.
  return fillBlanks(x + "</row></xsl:template></xsl:stylesheet>", ISchema);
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
                                           const std::string& Tree = kTree,
                                           IQVMorvaneSchema* ISchema = nullptr) {
  std::string xsl = stylesheet(q, ISchema);
  // XML_PARSE_HUGE lifts libxml2's limits on nesting depth and text size, since a syntax tree can
  // nest deeply.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> tree(
      xmlReadMemory(Tree.data(), static_cast<int>(Tree.size()), "tree", nullptr, XML_PARSE_HUGE),
      &xmlFreeDoc);
  // Kept as a raw pointer because a successful xsltParseStylesheetDoc takes the document over;
  // freeing the sheet then frees it too. A second owner would free it twice.
  xmlDocPtr xslDoc = xmlReadMemory(xsl.data(), static_cast<int>(xsl.size()), "xsl", nullptr, 0);
  EXPECT_TRUE(tree && xslDoc) << xsl;
  // EXPECT_TRUE records a failure but carries on, so this return keeps null documents away from
  // libxslt.
  if (!tree || !xslDoc) return {};
  std::unique_ptr<xsltStylesheet, decltype(&xsltFreeStylesheet)> sheet(
      xsltParseStylesheetDoc(xslDoc), &xsltFreeStylesheet);
  EXPECT_TRUE(sheet) << xsl;
  if (!sheet) return {};
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> out(
      xsltApplyStylesheet(sheet.get(), tree.get(), nullptr), &xmlFreeDoc);
  xmlChar* text = nullptr;
  int len = 0;
  // Allocates the text, which is copied by its length below and must then be released with
  // xmlFree. The stylesheet omits the XML declaration, so the result can be placed inside another
  // document.
  xsltSaveResultToString(&text, &len, out.get(), sheet.get());
  std::string data(reinterpret_cast<char*>(text), len);
  xmlFree(text);
  // Wraps the rows in the layout QVReadHitTable reads: query name and column names in the head,
  // the transformed data in the body. The names go in unescaped, so they must be free of markup
  // characters.
  std::string results = "<query><results><head><name>" + q.Name + "</name>";
  for (const auto& c : q.Columns) results += "<col>" + c.Name + "</col>";
  results += "</head><body>" + data + "</body></results></query>";
  return QVReadHitTable(results).Rows;
}

// The reference points into the static list of QVStarterQueries, so it stays valid for the whole
// run. An unknown name throws, which fails the test and names the query.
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
  // Caption and Font.Style are properties too but must not appear: only OnCreate and OnClick have
  // a routine name as their value. Each handler is paired with its nearest object, not with the
  // form.
  EXPECT_EQ((Rows{{"/src/Order.dfm", "3", "frmOrder", "OnCreate", "FormCreate"},
                  {"/src/Order.dfm", "6", "btnOk", "OnClick", "btnOkClick"}}),
            hits(query("DFM event handlers")));
  // The value keeps its source quotes, and the comma and double quotes inside it must come through
  // the stylesheet unchanged.
  EXPECT_EQ((Rows{{"/src/Order.dfm", "2", "frmOrder", "Caption", "'Order, \"new\"'"}}),
            hits(query("DFM strings")));
  // Only the outermost object counts as a form, so btnOk is left out.
  EXPECT_EQ((Rows{{"/src/Order.dfm", "1", "frmOrder", "TfrmOrder"}}), hits(query("DFM forms")));
  // "Font.Style" and "[fsBold]" are spread over several tokens in the tree; the text of the
  // enclosing element joins them without spaces.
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

// Compares the handwritten tree with the real one: the rows from kTree, which the test above
// spells out, must also come from the tree the package makes of kForm. No schema is passed, so
// this also ties the numbers in kDfmRules to the package's grammar.
TEST(QVStarterQueries, TheFormPackageTreeGivesTheSameHits) {
  const std::string library = QV_BIN_DIR "/dfmpkg.mlp";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "no " << library;
  // An array and not a pointer to a literal, because mkdtemp writes the generated name over the
  // X's.
  char dir[] = "/tmp/qvstarter.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string form = std::string(dir) + "/Order.dfm";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // package reads it.
  std::ofstream(form, std::ios::binary) << kForm;
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  QVCreateInstance(library, nullptr, pkg);
  std::string tree;
  // Every message reported while parsing fails the test, whatever its category, since the samples
  // are meant to parse without remarks.
  bool ok = QVProduceTree(pkg.get(), nullptr, form, tree,
                          [](TQVMorvaneProcessingInfoCategory, const std::string&, int32_t, int32_t,
                             const std::string& Reason) { ADD_FAILURE() << Reason; });
  // Removed before the assertion, so a failed parse leaves no folder behind. The tree is in memory
  // by now.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(ok);
  for (const auto& q : QVStarterQueries()) {
    if (q.BaseLanguage != kQVDfmLanguage) continue;
    Rows expected = hits(q);
    // kTree names its file /src/Order.dfm while the parsed tree carries the temporary path, so the
    // first column is replaced before comparing.
    for (auto& row : expected) row[0] = form;
    EXPECT_EQ(expected, hits(q, tree)) << q.Name;
  }
}

// A unit and a program of our own with one or more cases of what each Pascal query looks for,
// and cases it must pass over (a forward class, an interface, a protected property, a handler
// that re-raises, a routine of fewer than 100 lines).
const char* kUnit =
    "unit Shapes;\n"                                          // 1
    "\n"                                                      // 2
    "interface\n"                                             // 3
    "\n"                                                      // 4
    "uses\n"                                                  // 5
    "  SysUtils, Classes;\n"                                  // 6
    "\n"                                                      // 7
    "type\n"                                                  // 8
    "  TShape = class;\n"                                     // 9
    "  TBase = class\n"                                       // 10
    "  end;\n"                                                // 11
    "  TShape = class(TBase, IUnknown)\n"                     // 12
    "  private\n"                                             // 13
    "    FName: string;\n"                                    // 14
    "  protected\n"                                           // 15
    "    property Tag: Integer read FTag;\n"                  // 16
    "  published\n"                                           // 17
    "    property Name: string read FName write FName;\n"     // 18
    "    property Count: Integer read GetCount default 0;\n"  // 19
    "  end;\n"                                                // 20
    "  IShape = interface(IUnknown)\n"                        // 21
    "  end;\n"                                                // 22
    "\n"                                                      // 23
    "procedure Draw(S: TShape);\n"                            // 24
    "\n"                                                      // 25
    "implementation\n"                                        // 26
    "\n"                                                      // 27
    "uses Forms, sysutils;\n"                                 // 28
    "\n"                                                      // 29
    "procedure Draw(S: TShape);\n"                            // 30
    "var\n"                                                   // 31
    "  I: Integer;\n"                                         // 32
    "\n"                                                      // 33
    "  function Twice(N: Integer): Integer;\n"                // 34
    "  begin\n"                                               // 35
    "    Result := N * 2;\n"                                  // 36
    "  end;\n"                                                // 37
    "\n"                                                      // 38
    "label 1;\n"                                              // 39
    "begin\n"                                                 // 40
    "  with S, Canvas do\n"                                   // 41
    "    Name := 'Circle';\n"                                 // 42
    "  try\n"                                                 // 43
    "    Application.ProcessMessages;\n"                      // 44
    "  except\n"                                              // 45
    "    { ignored }\n"                                       // 46
    "  end;\n"                                                // 47
    "  try\n"                                                 // 48
    "    I := Twice(1);\n"                                    // 49
    "  except\n"                                              // 50
    "    on E: EConvertError do\n"                            // 51
    "      raise;\n"                                          // 52
    "    on E: Exception do\n"                                // 53
    "      ShowMessage('Failed: ' + E.Message);\n"            // 54
    "  end;\n"                                                // 55
    "  try\n"                                                 // 56
    "    processmessages();\n"                                // 57
    "  except\n"                                              // 58
    "    I := 0;\n"                                           // 59
    "  end;\n"                                                // 60
    "  goto 1;\n"                                             // 61
    "1:\n"                                                    // 62
    "  asm\n"                                                 // 63
    "    mov eax, 1\n"                                        // 64
    "    nop\n"                                               // 65
    "  end;\n"                                                // 66
    "end;\n"                                                  // 67
    "\n"                                                      // 68
    "procedure Fill; assembler;\n"                            // 69
    "asm\n"                                                   // 70
    "  xor eax, eax\n"                                        // 71
    "end;\n"                                                  // 72
    "\n"                                                      // 73
    "procedure Long;\n"                                       // 74
    "var\n"                                                   // 75
    "  I: Integer;\n"                                         // 76
    "begin\n";                                                // 77: 96 statements follow

std::string unitText() {
  std::string s = kUnit;
  for (int i = 0; i < 96; ++i) s += "  Inc(I);\n";
  return s + "end;\n\nend.\n";  // the end of Long is line 174
}

// Covers what a unit cannot: a used unit with an "in" path, and a uses clause that belongs to
// neither interface nor implementation.
const char* kProgram =
    "program Demo;\n"
    "\n"
    "uses\n"
    "  SysUtils, Shapes in 'Shapes.pas';\n"
    "\n"
    "begin\n"
    "end.\n";

// Runs the Pascal queries over a unit and a program parsed by the real package. Each case lists
// all rows expected from both files, so an extra hit fails as much as a missing one.
TEST(QVStarterQueries, PascalQueriesFindWhatTheirNamesSayInThePackageTree) {
  const std::string library = QV_BIN_DIR "/pascalpkg.mlp";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "no " << library;
  char dir[] = "/tmp/qvstarter.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string unit = std::string(dir) + "/Shapes.pas";
  const std::string program = std::string(dir) + "/Demo.dpr";
  std::ofstream(unit, std::ios::binary) << unitText();
  std::ofstream(program, std::ios::binary) << kProgram;
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  QVCreateInstance(library, nullptr, pkg);
  // The blanks are resolved against the schema of the same package that builds the trees, so the
  // rule numbers match by construction.
  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(pkg->IYaccSchema());
  std::string unitTree, programTree;
  auto report = [](TQVMorvaneProcessingInfoCategory, const std::string&, int32_t, int32_t,
                   const std::string& Reason) { ADD_FAILURE() << Reason; };
  // If the unit does not parse, the program is not tried; ok is then false and the test stops at
  // the assertion below.
  bool ok = QVProduceTree(pkg.get(), nullptr, unit, unitTree, report) &&
            QVProduceTree(pkg.get(), nullptr, program, programTree, report);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(ok);

  // Every Pascal query against both files; the file column is left out.
  auto run = [&](const std::string& Name) {
    Rows rows;
    // The unit comes before the program, which fixes the order of the expected rows: Shapes.pas
    // first, then Demo.dpr.
    for (const std::string* tree : {&unitTree, &programTree})
      for (auto row : hits(query(Name), *tree, schema.get())) {
        const std::string file = row[0];
        // The column stays but is cut to the bare file name, since the folder's name differs from
        // run to run: "/tmp/qvstarter.ab12CD/Shapes.pas" becomes "Shapes.pas".
        row[0] = file.substr(file.rfind('/') + 1);
        rows.push_back(row);
      }
    return rows;
  };
  struct TCase {
    const char* Query;
    // Rows in the order the query yields them; the comparison depends on order. Numbers are text,
    // as in the hit table.
    Rows Expected;
  };
  const TCase cases[] = {
      {"Pascal used units",
       {{"Shapes.pas", "6", "SysUtils", ""},
        {"Shapes.pas", "6", "Classes", ""},
        {"Shapes.pas", "28", "Forms", ""},
        {"Shapes.pas", "28", "sysutils", ""},
        {"Demo.dpr", "4", "SysUtils", ""},
        {"Demo.dpr", "4", "Shapes", "'Shapes.pas'"}}},
      {"Pascal routines",
       {{"Shapes.pas", "30", "Draw", "procedure Draw(S: TShape);"},
        {"Shapes.pas", "34", "Twice", "function Twice(N: Integer): Integer;"},
        {"Shapes.pas", "69", "Fill", "procedure Fill; assembler;"},
        {"Shapes.pas", "74", "Long", "procedure Long;"}}},
      {"Pascal string literals",
       {{"Shapes.pas", "42", "'Circle'"},
        {"Shapes.pas", "54", "'Failed: '"},
        {"Demo.dpr", "4", "'Shapes.pas'"}}},
      {"Pascal with statements", {{"Shapes.pas", "41", "Draw", "S, Canvas"}}},
      {"Pascal empty except blocks", {{"Shapes.pas", "45", "Draw", "{ ignored }"}}},
      {"Pascal swallowed exceptions",
       {{"Shapes.pas", "53", "Draw", "on E: Exception do ShowMessage('Failed: ' + E.Message)"},
        {"Shapes.pas", "59", "Draw", "I := 0;"}}},
      {"Pascal goto statements", {{"Shapes.pas", "61", "Draw", "1"}}},
      {"Pascal long routines", {{"Shapes.pas", "74", "Long", "101"}}},
      {"Pascal units using a unit",
       {{"Shapes.pas", "6", "Shapes", "interface", "SysUtils"},
        {"Shapes.pas", "28", "Shapes", "implementation", "sysutils"},
        {"Demo.dpr", "4", "Demo", "", "SysUtils"}}},
      {"Pascal classes and ancestors",
       {{"Shapes.pas", "10", "TBase", "TObject", ""},
        {"Shapes.pas", "12", "TShape", "TBase", "TBase, IUnknown"}}},
      {"Pascal published properties",
       {{"Shapes.pas", "18", "TShape", "Name", "string", "read FName write FName"},
        {"Shapes.pas", "19", "TShape", "Count", "Integer", "read GetCount default 0"}}},
      {"Pascal calls of a routine",
       {{"Shapes.pas", "44", "Draw", "Application.ProcessMessages"},
        {"Shapes.pas", "57", "Draw", "processmessages()"}}},
      {"Pascal asm blocks",
       {{"Shapes.pas", "63", "Draw", "4", "asm mov eax, 1 nop end"},
        {"Shapes.pas", "70", "Fill", "3", "asm xor eax, eax end"}}},
      {"Pascal nested routines", {{"Shapes.pas", "34", "Twice", "Draw"}}},
  };
  // Collects the names of the queries that have a case, for the completeness check below.
  std::set<std::string> tested;
  for (const auto& c : cases) {
    EXPECT_EQ(c.Expected, run(c.Query)) << c.Query;
    tested.insert(c.Query);
  }
  // Every Pascal query in the rules file must have a case above, so adding a query without one
  // fails here.
  for (const auto& q : QVStarterQueries()) {
    if (q.BaseLanguage != kQVPascalLanguage) continue;
    EXPECT_TRUE(tested.count(q.Name)) << q.Name;
  }
}

// Checks the data in the rules file and needs no package library, so it also runs where the tests
// above are skipped.
TEST(QVStarterQueries, IdentifiersAreFixedUniqueAndEveryQueryIsComplete) {
  std::set<std::string> guids;
  for (const auto& q : QVStarterQueries()) {
    // Setup skips a starter whose QueryGuid is already there, so of two starters sharing one the
    // second would never be added.
    EXPECT_TRUE(guids.insert(q.QueryGuid).second) << q.QueryGuid;
    // Checks the length only, not the form of the identifier.
    EXPECT_EQ(38u, q.QueryGuid.size()) << q.Name;
    // The tests above choose queries by these two constants; a query for another language would go
    // untested.
    EXPECT_TRUE(q.BaseLanguage == kQVDfmLanguage || q.BaseLanguage == kQVPascalLanguage);
    EXPECT_FALSE(q.Columns.empty()) << q.Name;
    EXPECT_EQ(std::string::npos, q.Where.find('"')) << q.Name;  // inserted into an attribute
    EXPECT_LE(q.Where.size(), 512u);
    // Column expressions are put into a quoted select attribute just as Where is, so the same rule
    // holds for them.
    for (const auto& c : q.Columns) EXPECT_EQ(std::string::npos, c.What.find('"')) << q.Name;
  }
}

}  // namespace
