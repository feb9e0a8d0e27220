// Writes the generated scanner: the tables, the action routine and the lex driver.
#pragma once

#include <string>

#include "LexDef.h"
#include "LexDfa.h"

namespace qvlex {

struct LexOutput {
  std::string header;  // <base>.gen.h
  std::string source;  // <base>.gen.cpp
};

/// `outName` is the file name of the outputs without ".gen.h" / ".gen.cpp".
LexOutput writeScanner(const LexDef& def, const Dfa& dfa, const std::string& outName);

/// The figures printed by --stats.
std::string statsText(const Dfa& dfa);

/// Every state with its marks, matches and transitions, for reading the automaton (--dump).
std::string dumpText(const Dfa& dfa);

}  // namespace qvlex
