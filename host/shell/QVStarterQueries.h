// The starter library of queries that setup adds for each installed language. They ship as a
// rules file beside the program ("starter-rules.json", the format 'morvane-cli check --rules'
// reads). Identifiers are fixed, so setup adds a query only when no query of the same QueryGuid
// exists.
#pragma once

#include <string>
#include <vector>

struct TQVStarterColumn {
  std::string Name;
  std::string What;  ///< attribute text, as the options store it
};

struct TQVStarterQuery {
  std::string QueryGuid;
  std::string BaseLanguage;  ///< the language whose package the query is linked to
  std::string Name;
  std::string Description;
  std::string Where;  ///< attribute text, as the options store it
  std::vector<TQVStarterColumn> Columns;
};

inline constexpr const char* kQVDfmLanguage = "Borland Delphi 5 Text DFM";
inline constexpr const char* kQVPascalLanguage = "Borland Delphi 5 Object Pascal";
inline constexpr const char* kQVStarterRulesFile = "starter-rules.json";

/// The starter queries of the rules file in Folder; none when the file
/// does not exist. Raises EQVError (Setup) for a malformed file or a rule without a guid.
std::vector<TQVStarterQuery> QVReadStarterQueries(const std::string& Folder);
/// The starter queries beside the program, read once.
const std::vector<TQVStarterQuery>& QVStarterQueries();
