/*
 * Writes out the grammar rules and tokens of a language package in two forms: an HTML page for
 * reading and a plain listing that can be compared line by line. For the page, the rules are first
 * read into memory and their names sorted, so that words in a rule body can be linked to the rules
 * they name. The page lines are then collected in order and saved in one step at the end. The
 * listing needs no such preparation and is built straight from the two schemas.
 */
#include "QVSchemaReport.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <vector>

#include "QVClock.h"
#include "QVErrors.h"
#include "QVHostContext.h"
#include "QVInterfacePtr.h"
#include "QVUtility.h"

namespace {

std::string take(QVBStr s) { return TWideString::adopt(s).ansi(); }

// Compares byte by byte. The casts are needed because tolower is undefined for negative char
// values.
bool lessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

/// The rule names, sorted without regard to letter case.
class TRuleNames {
 public:
  void Add(std::string Name) { fNames.push_back(std::move(Name)); }
  // Must run after the last Add and before the first Has, which does a binary search.
  void Sort() { std::stable_sort(fNames.begin(), fNames.end(), lessNoCase); }
  bool Has(const std::string& Word) const {
    auto it = std::lower_bound(fNames.begin(), fNames.end(), Word, lessNoCase);
    // lower_bound finds the first name not less than Word; if Word is not less than that name
    // either, the two are equal apart from case.
    return it != fNames.end() && !lessNoCase(Word, *it);
  }

 private:
  // A rule with several alternatives is added once for each of them; the duplicates do not disturb
  // the search.
  std::vector<std::string> fNames;
};

// T goes in as markup, which callers use for links and line breaks.
std::string head(const std::string& T) {
  return "<tr><td colspan=\"2\" bgcolor=\"#444488\"><font size=\"2\" face=\"Arial\" "
         "color=\"#FFFFFF\"><b>" +
         T + "</b></font></td></tr>";
}

const char* const cFoot =
    "<tr><td colspan=\"2\"><hr></td></tr><tr><td colspan=\"2\">&nbsp;</td></tr>";

// A serves as both the anchor and the visible text, so links of the form "#name" land on this row.
// An empty A gets no anchor.
std::string row(const std::string& A, const std::string& B) {
  std::string a = A.empty() ? "" : "<a name=\"" + A + "\"></a>" + A;
  return "<tr><td><font size=\"1\" face=\"Courier\">" + a + "</font></td>" +
         "<td><font size=\"1\" face=\"Courier\">" + B + "</font></td>" + "</tr>";
}

/// A rule body with every word that names a rule linked to it; always starts with a space.
std::string formatSemantics(std::string S, const TRuleNames& Rules) {
  std::string result;
  std::string word;
  // The body runs at least once, so an empty alternative still yields one space, and the report
  // shows a colon and two spaces for it.
  do {
    if (S.find(' ') == std::string::npos) {
      // No space is left, so this is the last word; emptying S ends the loop.
      word = S;
      S.clear();
    } else {
      word = QVGetUpToNextToken(" ", S);
    }
    result += ' ';
    result += Rules.Has(word) ? "<a href=\"#" + word + "\">" + word + "</a>" : word;
  } while (!word.empty() && !S.empty());
  return result;
}

// Both schemas are required for the report, so a null one is an error that names the kind.
// QVSchemaListing instead treats null as having no entries.
TQVIntf<IQVMorvaneSchema> schema(IQVMorvaneSchema* s, const char* which) {
  if (!s) throw EQVError(std::string("The package has no ") + which + " schema.");
  return TQVIntf<IQVMorvaneSchema>::adopt(s);
}

}  // namespace

void QVYaccSchemaToHtml(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName,
                        IQVMorvaneIdentity* IIdentity) {
  if (!IIdentity) IIdentity = gIIdentity;
  if (!IPackage || !IIdentity) throw EQVError("Unable to write the schema report.");
  TQVIntf<IQVMorvaneSchema> yacc = schema(IPackage->IYaccSchema(), "grammar");
  TQVIntf<IQVMorvaneSchema> lex = schema(IPackage->ILexSchema(), "token");

  TRuleNames rules;
  const int32_t count = yacc->GetCount();
  // Parallel lists: names[i] and bodies[i] belong to schema entry i, one entry for each
  // alternative.
  std::vector<std::string> names, bodies;
  for (int32_t i = 0; i < count; ++i) {
    names.push_back(take(yacc->GetName(i)));
    bodies.push_back(take(yacc->GetSemantics(i)));
    rules.Add(names.back());
  }
  rules.Sort();

  std::vector<std::string> lines;
  lines.push_back("<html><head><title>" + take(IPackage->BaseLanguage()) + "</title></head><body>");
  lines.push_back("<table cellspacing=\"0\" cellpadding=\"4\" border=\"0\">");
  lines.push_back(head("&nbsp;<br><a href=\"" + take(IIdentity->ProductUrl()) +
                       "\"><font color=\"#FFFFFF\">" + take(IIdentity->ProductName()) +
                       "</font></a> " + take(IIdentity->ProductEdition()) + "<br>&nbsp;"));
  lines.push_back(cFoot);

  // Read once, so that date and time below come from the same moment.
  std::time_t now = std::time(nullptr);
  lines.push_back(head("Package schema information."));
  lines.push_back(row("Product Id", take(IIdentity->ProductGuid())));
  lines.push_back(row("Package Id", take(IPackage->PackageGuid())));
  lines.push_back(row("Base language", take(IPackage->BaseLanguage())));
  lines.push_back(row("Base language description", take(IPackage->BaseLanguageDescription())));
  lines.push_back(row("Schema timestamp", QVShortDateText(now) + " " + QVLongTimeText(now)));
  lines.push_back(cFoot);

  lines.push_back(head("Lexical analyzer tokens."));
  for (int32_t i = 0, n = lex->GetCount(); i < n; ++i)
    lines.push_back(row(take(lex->GetName(i)), ""));
  lines.push_back(cFoot);

  lines.push_back(head("Grammatical analyzer rules."));
  // Neighbouring entries with the same name form one rule. For the names a, a, b the rows are a
  // with ":", then "|", ";" and an empty row, then b with ":". Alternatives of one rule must
  // therefore be adjacent in the schema.
  for (int32_t i = 0; i < count;) {
    const std::string& name = names[static_cast<size_t>(i)];
    lines.push_back(row(name, ": " + formatSemantics(bodies[static_cast<size_t>(i)], rules)));
    ++i;
    for (; i < count && names[static_cast<size_t>(i)] == name; ++i)
      lines.push_back(row("&nbsp;", "| " + formatSemantics(bodies[static_cast<size_t>(i)], rules)));
    lines.push_back(row("&nbsp;", ";"));
    lines.push_back(row("", ""));
  }
  lines.push_back(cFoot);
  lines.push_back(head("&nbsp;<br>" + take(IPackage->PackageCopyright()) + "<br>&nbsp;"));
  lines.push_back("</table></body></html>");

  // The file is touched only now, so an exception thrown earlier leaves an existing report as it
  // was.
  std::string page;
  for (const std::string& line : lines) page += line + "\r\n";
  QVSaveFileAtomically(FileName, page);
}

// The golden file test compares this text line by line, so a change to headings, tabs or order
// makes its stored listings differ.
std::string QVSchemaListing(IQVMorvaneLanguagePackage* IPackage) {
  std::string out = "# rules: number, name, body\n";
  auto rules = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->IYaccSchema());
  for (int32_t i = 0; rules && i < rules->GetCount(); ++i)
    out += std::to_string(rules->GetId(i)) + "\t" + TWideString::adopt(rules->GetName(i)).ansi() +
           "\t" + TWideString::adopt(rules->GetSemantics(i)).ansi() + "\n";
  // Token entries are numbered from 1; the kinds that trees carry as the id of "t" elements
  // follow the parser generator's numbering, 256 + the entry number.
  out += "# tokens: number, kind (the id of t elements), name\n";
  auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->ILexSchema());
  for (int32_t i = 0; tokens && i < tokens->GetCount(); ++i)
    out += std::to_string(tokens->GetId(i)) + "\t" + std::to_string(256 + tokens->GetId(i)) + "\t" +
           TWideString::adopt(tokens->GetName(i)).ansi() + "\n";
  return out;
}
