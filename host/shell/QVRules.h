// Rules files: queries as a text file that lives in a repository and is reviewed like code.
// The format is JSON (one object with a "rules" array), read and written with nlohmann-json, which
// the host uses already for its json reports: no second parser, and its errors carry a position.
// Expressions are XPath as a person types it ('<', '&' and '"' as themselves); the options store
// them as attribute text, so reading and writing convert.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QVObjectSchema.h"

struct TQVRuleColumn {
  std::string Name;
  std::string XPath;  ///< as typed
};

struct TQVRule {
  std::string Id;    ///< stable, short: what reports, suppressions and baselines name
  std::string Guid;  ///< the QueryGuid of the options query it comes from or becomes (may be empty)
  std::string Name;
  std::string Description;
  std::string Severity = "warning";  ///< error, warning or note
  std::string Package;               ///< a BaseLanguage or a PackageGuid, never a library path
  std::string Where;                 ///< as typed
  std::vector<TQVRuleColumn> Columns;
  std::string Message;  ///< template: {Column} is the hit's value of that column
};

/// The rules of a rules file's text. Raises EQVError (Setup) "FILE:LINE:COL: reason" for text
/// that is not JSON, and "FILE: rule N (ID): reason" for a rule without an id, a name, a where
/// or a package, a severity other than error/warning/note, or an id given twice.
std::vector<TQVRule> QVReadRules(std::string_view Text, const std::string& FileName);
/// QVReadRules of a file; raises EQVError (Setup) when it cannot be read.
std::vector<TQVRule> QVReadRulesFile(const std::string& FileName);
/// The rules file of Rules (stable key order, two-space indent, a line break at the end).
std::string QVWriteRules(const std::vector<TQVRule>& Rules);

/// XPath as typed from attribute text: the predefined entities and character references are
/// replaced by their characters (the reverse of QVXPathToAttributeText).
std::string QVAttributeTextToXPath(std::string_view Text);
/// A rule id made from a name: lower case letters and digits, runs of others made one '-'.
std::string QVRuleIdOfName(const std::string& Name);

/// The rule an options query is: id from its name, its QueryGuid, package by BaseLanguage.
TQVRule QVRuleOfQuery(TAOptions_AQueries_AQuery& AQuery);
/// Stores Rule into AQuery (name, description, where, columns; the package link is the caller's).
void QVStoreRuleInQuery(const TQVRule& Rule, TAOptions_AQueries_AQuery& AQuery);

/// Rule's message for one hit: each {Name} of a column replaced by the hit's value of it (an
/// unknown name stays as written); the rule's name when it has no message.
std::string QVRuleMessage(const TQVRule& Rule, const std::vector<std::string>& Columns,
                          const std::vector<std::string>& Row);
