// The starter library of queries that setup adds for each installed language. Identifiers are
// fixed, so setup adds a query only when no query of the same QueryGuid exists.
#pragma once

#include <string>
#include <vector>

struct TQVStarterColumn {
  std::string Name;
  std::string What;
};

struct TQVStarterQuery {
  std::string QueryGuid;
  std::string BaseLanguage;  ///< the language whose package the query is linked to
  std::string Name;
  std::string Description;
  std::string Where;
  std::vector<TQVStarterColumn> Columns;
};

inline constexpr const char* kQVDfmLanguage = "Borland Delphi 5 Text DFM";
inline constexpr const char* kQVPascalLanguage = "Borland Delphi 5 Object Pascal";

/// Every starter query, grouped by language.
const std::vector<TQVStarterQuery>& QVStarterQueries();
