/*
 * Builds the two texts a query run starts from: the opening of an XML results document, sent to a
 * consumer, and an XSLT stylesheet made from the query's stored XPath. Start writes the document
 * down to an open body element, then passes the output of ProcessingTemplate through the blank
 * translation. The caller adds its rows to the same consumer, and Commit closes what Start left
 * open, so Start must come first. Blanks are looked up by name in the grammar schema and then in
 * the token schema; an unknown name raises a syntax error.
 */
#include "QVQuery.h"

#include <ctime>
#include <functional>

#include "QVClock.h"
#include "QVErrors.h"
#include "QVUtility.h"

namespace {

const char* const cDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const char* const cUnknownName = "UNKNOWN_MACHINE_NAME";

std::string take(QVBStr s) { return TWideString::adopt(s).ansi(); }

// Converts each narrow string to a temporary wide one for the consumer. The temporary lives until
// the call ends, so the pointer from get() is valid only during that call. The writer merely
// refers to the consumer, which must outlive it.
class TFrameWriter {
 public:
  explicit TFrameWriter(IQVMorvaneConsumer& C) : c(C) {}
  void Raw(const std::string& s) { c.AddRaw(TWideString(std::string_view(s)).get()); }
  void Begin(const char* name) { c.BeginElement(TWideString(std::string_view(name)).get()); }
  void End(const char* name) { c.EndElement(TWideString(std::string_view(name)).get()); }
  void Value(const char* name, const std::string& value) {
    c.ElementAtOnce(TWideString(std::string_view(name)).get(),
                    TWideString(std::string_view(value)).get());
  }
  /// Begin, the body, End - the closing tag also when the body fails.
  void Group(const char* name, const std::function<void()>& body) {
    Begin(name);
    try {
      body();
    } catch (...) {
      End(name);
      throw;
    }
    End(name);
  }

 private:
  IQVMorvaneConsumer& c;
};

}  // namespace

std::string QVXPathToAttributeText(std::string_view XPath, bool QuotesOnly) {
  std::string out;
  out.reserve(XPath.size());
  for (size_t i = 0; i < XPath.size(); ++i) {
    const char c = XPath[i];
    const bool typed = !QuotesOnly;
    if (c == '"') {
      out += "&quot;";
    } else if (typed && c == '&') {
      out += "&amp;";
    } else if (typed && c == '<' && XPath.compare(i, 2, "<%") != 0) {
      // At the last character compare sees just "<", which differs from "<%", so a trailing '<' is
      // replaced too. "a < b" becomes "a &lt; b", while "<%x%>" passes unchanged.
      out += "&lt;";
    } else if (typed && (c == '\n' || c == '\r' || c == '\t')) {
      // An attribute value's line breaks and tabs would be read as spaces.
      out += "&#" + std::to_string(static_cast<int>(c)) + ";";
    } else {
      out += c;
    }
  }
  return out;
}

void TQVFillInBlanksQuery::Start(IQVMorvaneIdentity* IIdentity, IQVMorvaneLanguagePackage* IPackage,
                                 TAOptions_AQueries_AQuery& AQuery, IQVMorvaneConsumer* IConsumer,
                                 std::string& XSL) {
  // Cleared first, so that a failure further down leaves the caller an empty stylesheet and not an
  // old one.
  XSL.clear();
  fIConsumer = TQVIntf<IQVMorvaneConsumer>(IConsumer);
  TFrameWriter w(*IConsumer);
  // Read once, so that date and time describe the same moment even around midnight.
  std::time_t now = std::time(nullptr);

  w.Raw(cDeclaration);
  // Opened with Begin and not Group, like results and body below, because these elements must stay
  // open after Start returns.
  w.Begin("query");
  w.Group("generator", [&] {
    w.Value("id", take(IIdentity->ProductGuid()));
    w.Value("version", take(IIdentity->ProductVersionInfo()));
    w.Value("name", take(IIdentity->ProductName()));
    w.Value("company", take(IIdentity->CompanyName()));
    w.Value("url", take(IIdentity->ProductUrl()));
  });
  w.Group("environment", [&] {
    w.Value("date", QVShortDateText(now));
    w.Value("time", QVLongTimeText(now));
    w.Value("machine", QVGetMachineName(cUnknownName));
  });
  w.Group("user", [&] { w.Value("name", QVGetUserName(cUnknownName)); });
  w.Begin("results");
  w.Group("head", [&] {
    w.Value("name", AQuery.GetName());
    w.Value("title", AQuery.GetDescription());
    auto* columns = AQuery.GetAColumns();
    // The loop moves the column list's own cursor, so every walk has to begin with First.
    for (columns->First(); !columns->Eol(); columns->Next())
      w.Value("col", columns->GetAColumn()->GetName());
    w.Value("count", std::to_string(columns->Count()));
  });
  w.Begin("body");

  TQVIntf<IQVMorvaneSchema> schema = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->IYaccSchema());
  TQVIntf<IQVMorvaneSchema> tokens = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->ILexSchema());
  XSL = TranslateQueryFromSemanticToSchema(ProcessingTemplate(AQuery), schema.get(), tokens.get());
}

void TQVFillInBlanksQuery::Commit() {
  TFrameWriter w(*fIConsumer);
  // The reverse order of the Begin calls in Start, which keeps the elements properly nested.
  w.End("body");
  w.End("results");
  w.End("query");
}

std::string TQVFillInBlanksQuery::ProcessingTemplate(TAOptions_AQueries_AQuery& AQuery) {
  std::string xsl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  xsl += "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\">";
  xsl += "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>";
  // The root template hands the nodes chosen by the query's condition to the "*" template, which
  // writes one row per element with one col per column, in list order.
  xsl += "<xsl:template match=\"/\"><data><xsl:apply-templates select=\"" +
         QVXPathToAttributeText(AQuery.GetWhere(), true) + "\"/></data>\r\n</xsl:template>";
  xsl += "<xsl:template match=\"*\"><row>";
  auto* columns = AQuery.GetAColumns();
  for (columns->First(); !columns->Eol(); columns->Next())
    xsl += "<col><xsl:value-of select=\"" +
           QVXPathToAttributeText(columns->GetAColumn()->GetWhat(), true) + "\"/></col>";
  xsl += "</row></xsl:template></xsl:stylesheet>";
  return xsl;
}

std::string TQVFillInBlanksQuery::TranslateQueryFromSemanticToSchema(const std::string& Text,
                                                                     IQVMorvaneSchema* ISchema,
                                                                     IQVMorvaneSchema* ILexSchema) {
  std::string s = Text;
  // In "//r[<%expr%>]" p is 4 and q is 10, so the name is the 4 characters from 6, and 8
  // characters are replaced, giving "//r[@id=12]" for a rule with id 12. The inserted text holds
  // no "<%", so each pass removes one blank and the loop ends.
  for (;;) {
    size_t p = s.find("<%");
    if (p == std::string::npos) return s;
    size_t q = s.find("%>");
    if (q == std::string::npos || q <= p)
      throw EQVError(TQVErrorKind::QuerySyntax, "Syntax error (\"%>\" before \"<%\").");
    // "<%>" leaves nothing between the markers.
    std::string name = q >= p + 2 ? s.substr(p + 2, q - p - 2) : std::string();
    s.replace(p, q + 2 - p, TranslateRuleNameIntoXslSelect(name, ISchema, ILexSchema));
  }
}

namespace {

// Declared tokens are numbered from 257 in the order of the token table, whose entries are
// numbered from 1: the kind a tree's "t" element carries is 256 + the entry's number.
constexpr int32_t cFirstTokenKind = 257;

void appendSelect(std::string& Select, IQVMorvaneSchema* ISchema, std::u16string_view Name,
                  int32_t Offset) {
  // A null schema counts as empty, which lets callers omit the token schema.
  const int32_t count = ISchema ? ISchema->GetCount() : 0;
  // There is no stop at the first match: entries sharing a name all join the condition, as in
  // "@id=4 or @id=9".
  for (int32_t i = 0; i < count; ++i) {
    TWideString name = TWideString::adopt(ISchema->GetName(i));
    if (name.view() != Name) continue;
    Select += Select.empty() ? "@id=" : " or @id=";
    Select += std::to_string(ISchema->GetId(i) + Offset);
  }
}

}  // namespace

std::string TQVFillInBlanksQuery::TranslateRuleNameIntoXslSelect(const std::string& RuleName,
                                                                 IQVMorvaneSchema* ISchema,
                                                                 IQVMorvaneSchema* ILexSchema) {
  std::u16string wide = QVAnsiToWide(RuleName);
  std::string select;
  appendSelect(select, ISchema, wide, 0);
  // Tokens are tried only when no grammar rule matched, so a rule hides a token of the same name.
  // The offset is 256: token entry 3 gives "@id=259".
  if (select.empty()) appendSelect(select, ILexSchema, wide, cFirstTokenKind - 1);
  if (select.empty())
    throw EQVError(
        TQVErrorKind::QuerySyntax,
        "Syntax error (\"" + RuleName +
            "\" is neither a rule of the grammar schema nor a token of the token schema).");
  return select;
}
