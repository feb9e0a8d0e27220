/*
 * Drives QVYaccSchemaToHtml with a fake package and a fixed identity, then compares the file it
 * writes with HTML spelled out here. Each test fills the fake's rules, and where needed its
 * tokens, before the call, writes into its own temporary folder and reads the result back from
 * disk. One test looks for fragments, one compares the whole page, and one makes the call fail and
 * checks what is left in the folder.
 */
#include "QVSchemaReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "QVErrors.h"
#include "QVFakePackage.h"
#include "QVTestIdentity.h"
#include "QVTestSupport.h"

namespace {

using TFixedIdentity = qvtest::TTestIdentity;

// Both cells go in as raw markup, so callers can pass anchors and links; the text must match the
// page byte for byte, down to the closing CR LF.
std::string row(const std::string& a, const std::string& b) {
  return "<tr><td><font size=\"1\" face=\"Courier\">" + a +
         "</font></td><td><font size=\"1\" face=\"Courier\">" + b + "</font></td></tr>\r\n";
}

TEST(SchemaReportTest, PageHasIdentityTokensAndLinkedRules) {
  qvtest::TTempDir dir;
  auto* pkg = new qvtest::TFakePackage();
  TQVIntf<IQVMorvaneLanguagePackage> keep(pkg);
  // The order matters: rules 4 and 5 are adjacent alternatives of object_decl, while rule 30
  // repeats that name after other rules. Rule 5 writes Prop_Decl where rule 11 defines prop_decl,
  // and rule 26 has an empty body.
  pkg->Rules = {{1, "parse_goal", "object_decl"},
                {4, "object_decl", "object_kind identifier tkEnd"},
                {5, "object_decl", "object_kind Prop_Decl tkEnd"},
                {11, "prop_decl", "identifier tkEqual"},
                {26, "empty_rule", ""},
                {30, "object_decl", "again"}};
  pkg->Tokens = {{257, "tkObject", ""}, {281, "tkUnknown", ""}};
  TFixedIdentity id;
  std::string file = dir.path("Fake Language.html");
  QVYaccSchemaToHtml(pkg, file, &id);
  std::string page = qvtest::ReadFile(file);

  // Uses EXPECT, so one run reports every missing piece. It proves presence only: order is checked
  // just within a piece, which is why rows that must be adjacent are joined into one string.
  auto has = [&](const std::string& piece) {
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  };
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(page.rfind("<html><head><title>Fake Language</title></head><body>\r\n"
                       "<table cellspacing=\"0\" cellpadding=\"4\" border=\"0\">\r\n"
                       "<tr><td colspan=\"2\" bgcolor=\"#444488\"><font size=\"2\" face=\"Arial\" "
                       "color=\"#FFFFFF\"><b>&nbsp;<br><a href=\"https://x.example/\"><font "
                       "color=\"#FFFFFF\">codeMorvane 1.1</font></a> Open Edition<br>&nbsp;"
                       "</b></font></td></tr>\r\n"
                       "<tr><td colspan=\"2\"><hr></td></tr><tr><td colspan=\"2\">&nbsp;</td></tr>"
                       "\r\n",
                       0),
            0u);
  has(row("<a name=\"Product Id\"></a>Product Id", "{00000000-1111-2222-3333-444444444444}"));
  has(row("<a name=\"Package Id\"></a>Package Id", "{6D6F7276-0000-4000-8000-0000000000FA}"));
  has(row("<a name=\"tkObject\"></a>tkObject", "") +
      row("<a name=\"tkUnknown\"></a>tkUnknown", ""));
  // A group ends with a row holding ";" and then an empty row. object_decl is linked because a
  // rule of that name exists.
  has(row("<a name=\"parse_goal\"></a>parse_goal", ":  <a href=\"#object_decl\">object_decl</a>") +
      row("<a name=\"&nbsp;\"></a>&nbsp;", ";") + row("", ""));
  // Consecutive alternatives are grouped; a name differing in case is linked; tokens are not.
  has(row("<a name=\"object_decl\"></a>object_decl", ":  object_kind identifier tkEnd") +
      row("<a name=\"&nbsp;\"></a>&nbsp;",
          "|  object_kind <a href=\"#Prop_Decl\">Prop_Decl</a> tkEnd") +
      row("<a name=\"&nbsp;\"></a>&nbsp;", ";"));
  has(row("<a name=\"empty_rule\"></a>empty_rule", ":  "));
  // A later rule of the same name after another rule starts a group of its own.
  has(row("<a name=\"object_decl\"></a>object_decl", ":  again"));
  // The closing text is 24 bytes: 8 for the table tag, 7 each for body and html, and 2 for CR LF.
  EXPECT_EQ(page.substr(page.size() - 24), "</table></body></html>\r\n");
  has("<b>&nbsp;<br>Copyright fake<br>&nbsp;</b>");
}

// The whole page, line by line; only the timestamp is masked.
TEST(SchemaReportTest, PageExactly) {
  qvtest::TTempDir dir;
  auto* pkg = new qvtest::TFakePackage();
  TQVIntf<IQVMorvaneLanguagePackage> keep(pkg);
  pkg->Rules = {{1, "goal", "item goal"}, {2, "goal", ""}, {3, "item", "tkText"}};
  pkg->Tokens = {{257, "tkText", ""}};
  TFixedIdentity id;
  // The file name differs from the title expected below, so the title cannot come from the file
  // name.
  std::string file = dir.path("page.html");
  QVYaccSchemaToHtml(pkg, file, &id);
  // Serves as both regex pattern and replacement text, so it must stay free of characters special
  // to either, such as a parenthesis or a dollar sign.
  const std::string stamp =
      "<a name=\"Schema timestamp\"></a>Schema timestamp</font></td>"
      "<td><font size=\"1\" face=\"Courier\">";
  // The pattern needs at least one character in the cell, so an empty timestamp stays unmasked and
  // fails the comparison.
  std::string page = std::regex_replace(qvtest::ReadFile(file), std::regex(stamp + "[^<]+</font>"),
                                        stamp + "S</font>");
  auto head = [](const std::string& t) {
    return "<tr><td colspan=\"2\" bgcolor=\"#444488\"><font size=\"2\" face=\"Arial\" "
           "color=\"#FFFFFF\"><b>" +
           t + "</b></font></td></tr>\r\n";
  };
  const std::string foot =
      "<tr><td colspan=\"2\"><hr></td></tr><tr><td colspan=\"2\">&nbsp;</td></tr>\r\n";
  // The anchor carries the same text as the cell, which is what a link such as #item jumps to.
  auto named = [](const std::string& a) { return "<a name=\"" + a + "\"></a>" + a; };
  EXPECT_EQ(page,
            "<html><head><title>Fake Language</title></head><body>\r\n"
            "<table cellspacing=\"0\" cellpadding=\"4\" border=\"0\">\r\n" +
                head("&nbsp;<br><a href=\"https://x.example/\"><font color=\"#FFFFFF\">"
                     "codeMorvane 1.1</font></a> Open Edition<br>&nbsp;") +
                foot + head("Package schema information.") +
                row(named("Product Id"), "{00000000-1111-2222-3333-444444444444}") +
                row(named("Package Id"), "{6D6F7276-0000-4000-8000-0000000000FA}") +
                row(named("Base language"), "Fake Language") +
                row(named("Base language description"), "Lines of text.") +
                row(named("Schema timestamp"), "S") + foot + head("Lexical analyzer tokens.") +
                row(named("tkText"), "") + foot + head("Grammatical analyzer rules.") +
                row(named("goal"), ":  <a href=\"#item\">item</a> <a href=\"#goal\">goal</a>") +
                row(named("&nbsp;"), "|  ") + row(named("&nbsp;"), ";") + row("", "") +
                row(named("item"), ":  tkText") + row(named("&nbsp;"), ";") + row("", "") + foot +
                head("&nbsp;<br>Copyright fake<br>&nbsp;") + "</table></body></html>\r\n");
}

TEST(SchemaReportTest, FailureLeavesTheOlderPage) {
  qvtest::TTempDir dir;
  std::string file = dir.path("r.html");
  // Gives the folder an older page, so that a truncated or overwritten file would show.
  qvtest::WriteFile(file, "old page");
  auto* pkg = new qvtest::TFakePackage();
  TQVIntf<IQVMorvaneLanguagePackage> keep(pkg);
  pkg->Rules = {{1, "a", "b"}};
  // No identity to report: nothing is written.
  EXPECT_THROW(QVYaccSchemaToHtml(pkg, file, nullptr), EQVError);
  EXPECT_EQ(qvtest::ReadFile(file), "old page");
  // Counts the folder's entries: the old page alone makes 1, so a leftover temporary file would
  // make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
