// The scanner automaton, built directly from the rules' positions: one state per distinct set
// of positions, no minimisation. States 0 (inside a line) and 1 (at the beginning of a line) are
// both built, even when their position sets are equal.
#pragma once

#include <vector>

#include "LexDef.h"

namespace qvlex {

struct DfaTransition {
  CharSet chars;
  int target = 0;
};

struct DfaState {
  std::vector<int> positions;              // sorted
  std::vector<int> marks;                  // rule numbers, ascending
  std::vector<int> matches;                // rule numbers, ascending
  std::vector<DfaTransition> transitions;  // disjoint sets, ordered by their lowest character
};

struct Dfa {
  std::vector<DfaState> states;
  int markCount() const;
  int matchCount() const;
  int transitionCount() const;
};

Dfa buildDfa(const LexDef& def);

}  // namespace qvlex
