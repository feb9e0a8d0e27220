// The parse tables: per state its actions on terminals (shift, reduce, accept), its gotos and
// its default reduction, with conflicts resolved and recorded.
#pragma once

#include <string>
#include <vector>

#include "Grammar.h"
#include "Lalr.h"

namespace qvyacc {

struct Action {
  int sym = 0;  // external terminal number
  int act = 0;  // > 0 shift to state act, < 0 reduce by rule -act, 0 accept
};

struct Conflict {
  bool shiftReduce = true;  // else reduce/reduce
  int state = 0;
  int terminal = 0;              // internal index
  std::vector<int> shiftRules;   // rules whose item shifts the terminal (shift/reduce)
  std::vector<int> reduceRules;  // the rules that reduce on it, the winner first for r/r
};

struct ParseTables {
  std::vector<std::vector<Action>> actions;  // per state (empty for a default-reduction state)
  std::vector<std::vector<Action>> gotos;    // per state: sym = nonterminal number, act = state
  std::vector<int> defaults;                 // per state: 0 or -rule
  std::vector<Conflict> conflicts;

  int actionCount() const;
  int gotoCount() const;
  int defaultCount() const;
  int shiftReduceCount() const;
  int reduceReduceCount() const;
};

ParseTables buildTables(const Grammar& g, const Automaton& a);

/// One line per conflict, for --stats and for the warnings of a normal run.
std::string conflictText(const Grammar& g, const Conflict& c);

/// The figures printed by --stats, then one line per conflict.
std::string statsText(const Grammar& g, const Automaton& a, const ParseTables& t);

}  // namespace qvyacc
