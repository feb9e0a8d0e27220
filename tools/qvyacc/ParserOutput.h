// Writes the generated parser: token kinds, tables, the action routine, yyparse and the class
// operations.
#pragma once

#include <string>

#include "Grammar.h"
#include "ParseTables.h"

namespace qvyacc {

struct ParserOutput {
  std::string header;  // <base>.gen.h
  std::string source;  // <base>.gen.cpp
};

/// `outName` is the file name of the outputs without ".gen.h" / ".gen.cpp".
ParserOutput writeParser(const Grammar& g, const ParseTables& t, const std::string& outName);

/// An action with $$ and $N replaced by the value stack; throws gen::GenError on a bad $N.
std::string translateAction(const std::string& code, int len, const std::string& file, int line);

}  // namespace qvyacc
