/*
 * Turns rules files into TQVRule values and back, and moves rules between that form and the
 * queries kept in the options. Reading parses the JSON, checks the rules in file order and throws
 * a Setup error at the first problem, so a caller gets the whole list or nothing. A rule holds its
 * expressions as typed XPath and a query holds them as attribute text, so the two functions that
 * cross that border convert them. Message templates are not checked on reading; they are filled in
 * per hit, by column name.
 */
#include "QVRules.h"

#include <nlohmann/json.hpp>
#include <set>

#include "QVErrors.h"
#include "QVQuery.h"
#include "QVUtility.h"
#include "QVWideString.h"

using json = nlohmann::ordered_json;

namespace {

/// Line and column (1-based) of byte Offset of Text.
std::pair<size_t, size_t> position(std::string_view Text, size_t Offset) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < Offset && i < Text.size(); ++i) {
    if (Text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return {line, col};
}

/// nlohmann's message without its "[json.exception...]" prefix and its own position.
std::string reasonOf(const std::string& What) {
  std::string r = What;
  if (auto p = r.find("] "); p != std::string::npos && r.rfind("[json.exception", 0) == 0)
    r = r.substr(p + 2);
  if (auto p = r.find(": "); p != std::string::npos && r.rfind("parse error", 0) == 0)
    r = r.substr(p + 2);
  return r;
}

// An absent key and a null both give "", so callers test for emptiness alone; a value of another
// type throws, with Where naming the rule.
std::string stringField(const json& Rule, const char* Key, const std::string& Where) {
  auto it = Rule.find(Key);
  if (it == Rule.end() || it->is_null()) return "";
  if (!it->is_string())
    throw EQVError(TQVErrorKind::Setup, Where + ": \"" + Key + "\" is not a string.");
  return it->get<std::string>();
}

}  // namespace

std::vector<TQVRule> QVReadRules(std::string_view Text, const std::string& FileName) {
  json doc;
  try {
    doc = json::parse(Text.begin(), Text.end());
  } catch (const json::parse_error& e) {
    // The byte is where parsing stopped (one past the offending character).
    auto [line, col] = position(Text, e.byte > 0 ? e.byte - 1 : 0);
    throw EQVError(TQVErrorKind::Setup, FileName + ":" + std::to_string(line) + ":" +
                                            std::to_string(col) + ": " + reasonOf(e.what()));
  }
  // The order of the tests matters: doc is not const, so indexing it before contains has confirmed
  // the key would insert a null "rules".
  if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array())
    throw EQVError(TQVErrorKind::Setup,
                   FileName + ": a rules file is an object with a \"rules\" array.");
  std::vector<TQVRule> rules;
  std::set<std::string> ids;
  size_t n = 0;
  for (const auto& r : doc["rules"]) {
    ++n;
    std::string where = FileName + ": rule " + std::to_string(n);
    if (!r.is_object()) throw EQVError(TQVErrorKind::Setup, where + ": a rule is an object.");
    TQVRule rule;
    rule.Id = stringField(r, "id", where);
    // From here on errors name the id as well as the number, as in "x.json: rule 3 (no-goto):
    // ...".
    if (!rule.Id.empty()) where += " (" + rule.Id + ")";
    rule.Guid = stringField(r, "guid", where);
    rule.Name = stringField(r, "name", where);
    rule.Description = stringField(r, "description", where);
    rule.Severity = stringField(r, "severity", where);
    rule.Package = stringField(r, "package", where);
    rule.Where = stringField(r, "where", where);
    rule.Message = stringField(r, "message", where);
    if (rule.Severity.empty()) rule.Severity = "warning";
    // One test covers keys that are absent, null or empty, since stringField returns "" for all
    // three. A guid is optional here; QVReadStarterQueries is stricter.
    for (const char* key : {"id", "where", "package"})
      if (stringField(r, key, where).empty())
        throw EQVError(TQVErrorKind::Setup, where + ": \"" + key + "\" is missing.");
    if (rule.Id.find_first_of(" \t\r\n{}") != std::string::npos)
      throw EQVError(TQVErrorKind::Setup,
                     where + ": an id has no spaces and no braces (say 'pascal-with-statements').");
    if (rule.Severity != "error" && rule.Severity != "warning" && rule.Severity != "note")
      throw EQVError(
          TQVErrorKind::Setup,
          where + ": the severity is error, warning or note, not '" + rule.Severity + "'.");
    if (!ids.insert(rule.Id).second)
      throw EQVError(TQVErrorKind::Setup, where + ": the id is given twice.");
    // A missing name is no error: the id stands in, so QVRuleMessage has a name to fall back on.
    if (rule.Name.empty()) rule.Name = rule.Id;
    if (auto c = r.find("columns"); c != r.end() && !c->is_null()) {
      if (!c->is_array()) throw EQVError(TQVErrorKind::Setup, where + ": \"columns\" is an array.");
      // Made anew for each rule, so different rules may use the same column names.
      std::set<std::string> names;
      for (const auto& col : *c) {
        if (!col.is_object())
          throw EQVError(TQVErrorKind::Setup,
                         where + ": a column is an object with \"name\" and \"xpath\".");
        TQVRuleColumn column{stringField(col, "name", where), stringField(col, "xpath", where)};
        if (column.Name.empty() || column.XPath.empty())
          throw EQVError(TQVErrorKind::Setup,
                         where + ": a column is an object with \"name\" and \"xpath\".");
        if (!names.insert(column.Name).second)
          throw EQVError(TQVErrorKind::Setup,
                         where + ": the column name '" + column.Name + "' is given twice.");
        rule.Columns.push_back(column);
      }
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<TQVRule> QVReadRulesFile(const std::string& FileName) {
  std::string text;
  try {
    text = QVReadWholeFile(FileName);
  } catch (const std::exception& e) {
    // Rethrown as Setup, so an unreadable file and a malformed one reach the caller as the same
    // kind of error.
    throw EQVError(TQVErrorKind::Setup, std::string(e.what()));
  }
  return QVReadRules(text, FileName);
}

std::string QVWriteRules(const std::vector<TQVRule>& Rules) {
  json rules = json::array();
  for (const auto& r : Rules) {
    json o;
    // The ordered_json type keeps keys in the order they are assigned, so this order is the order
    // in the file. Text goes through QVValidUtf8 first because dump throws on invalid UTF-8.
    o["id"] = QVValidUtf8(r.Id);
    if (!r.Guid.empty()) o["guid"] = QVValidUtf8(r.Guid);
    o["name"] = QVValidUtf8(r.Name);
    if (!r.Description.empty()) o["description"] = QVValidUtf8(r.Description);
    o["severity"] = r.Severity;
    o["package"] = QVValidUtf8(r.Package);
    o["where"] = QVValidUtf8(r.Where);
    json cols = json::array();
    for (const auto& c : r.Columns)
      cols.push_back({{"name", QVValidUtf8(c.Name)}, {"xpath", QVValidUtf8(c.XPath)}});
    o["columns"] = cols;
    if (!r.Message.empty()) o["message"] = QVValidUtf8(r.Message);
    rules.push_back(o);
  }
  json doc;
  doc["rules"] = rules;
  return doc.dump(2) + "\n";
}

std::string QVAttributeTextToXPath(std::string_view Text) {
  std::string out;
  // A single pass: replaced text is not looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '&') {
      out += Text[i];
      continue;
    }
    const size_t semi = Text.find(';', i);
    // A reference has to end within ten bytes of its '&'; otherwise the '&' is plain text. That
    // leaves at most eight decimal or seven hex digits, which stol can convert without overflow.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += Text[i];
      continue;
    }
    const std::string_view name = Text.substr(i + 1, semi - i - 1);
    long code = -1;
    if (name == "lt")
      code = '<';
    else if (name == "gt")
      code = '>';
    else if (name == "amp")
      code = '&';
    else if (name == "quot")
      code = '"';
    else if (name == "apos")
      code = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string digits(name.substr(hex ? 2 : 1));
      if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                          : "0123456789") == std::string::npos)
        code = std::stol(digits, nullptr, hex ? 16 : 10);
    }
    // Unknown names, bad digits and codes beyond Unicode's last one leave the '&' as it is, and
    // the text after it is copied by the following rounds.
    if (code < 0 || code > 0x10FFFF) {
      out += Text[i];
      continue;
    }
    QVAppendUtf8(out, static_cast<char32_t>(code));
    i = semi;
  }
  return out;
}

std::string QVRuleIdOfName(const std::string& Name) {
  std::string id;
  // "DFM objects by class" becomes "dfm-objects-by-class". Bytes outside ASCII count as
  // separators, and a name with no letter or digit gives "rule".
  for (unsigned char c : Name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      id += static_cast<char>(c);
    else if (c >= 'A' && c <= 'Z')
      id += static_cast<char>(c - 'A' + 'a');
    else if (!id.empty() && id.back() != '-')
      id += '-';
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  return id.empty() ? "rule" : id;
}

TQVRule QVRuleOfQuery(TAOptions_AQueries_AQuery& AQuery) {
  TQVRule r;
  r.Id = QVRuleIdOfName(AQuery.GetName());
  r.Guid = AQuery.GetQueryGuid();
  r.Name = AQuery.GetName();
  r.Description = AQuery.GetDescription();
  r.Package = AQuery.GetAPackageLink()->GetBaseLanguage();
  // A package without a language is named by its guid, so the rule still says which package it
  // needs. The query must have a package link, as it is dereferenced unchecked.
  if (r.Package.empty()) r.Package = AQuery.GetAPackageLink()->GetPackageGuid();
  r.Where = QVAttributeTextToXPath(AQuery.GetWhere());
  auto* columns = AQuery.GetAColumns();
  // Walks the list with its own cursor, which is left at the end. Severity and Message keep their
  // defaults, as nothing is read for them from the query.
  for (columns->First(); !columns->Eol(); columns->Next())
    r.Columns.push_back({columns->CurrentElement()->GetName(),
                         QVAttributeTextToXPath(columns->CurrentElement()->GetWhat())});
  return r;
}

void QVStoreRuleInQuery(const TQVRule& Rule, TAOptions_AQueries_AQuery& AQuery) {
  AQuery.SetName(Rule.Name);
  AQuery.SetDescription(Rule.Description);
  AQuery.SetWhere(QVXPathToAttributeText(Rule.Where));
  auto* columns = AQuery.GetAColumns();
  // The old columns go first, so the query ends up with exactly the rule's columns. The rule's id,
  // guid, severity, package and message are not stored here.
  columns->Clear();
  for (const auto& c : Rule.Columns) {
    auto* column = columns->AppendEmpty();
    column->SetName(c.Name);
    column->SetWhat(QVXPathToAttributeText(c.XPath));
  }
}

std::string QVRuleMessage(const TQVRule& Rule, const std::vector<std::string>& Columns,
                          const std::vector<std::string>& Row) {
  if (Rule.Message.empty()) return Rule.Name;
  std::string out;
  const std::string& m = Rule.Message;
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '{') {
      const size_t close = m.find('}', i);
      if (close != std::string::npos) {
        const std::string name = m.substr(i + 1, close - i - 1);
        bool done = false;
        // The first column of that name wins, and a row shorter than the header leaves the
        // remaining names unreplaced. Inserted values are not scanned for braces.
        for (size_t c = 0; c < Columns.size() && c < Row.size(); ++c)
          if (Columns[c] == name) {
            out += Row[c];
            done = true;
            break;
          }
        if (done) {
          i = close;
          continue;
        }
      }
    }
    // An unmatched '{' is copied alone and the scan goes on right behind it, so in "{a{Name}" the
    // inner {Name} is still replaced.
    out += m[i];
  }
  return out;
}
