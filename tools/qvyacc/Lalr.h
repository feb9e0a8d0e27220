// The LR(0) automaton of a grammar and its LALR(1) lookaheads (DeRemer and Pennello).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Grammar.h"

namespace qvyacc {

/// A set of terminals (internal indexes) as a bit vector.
class TerminalSet {
 public:
  TerminalSet() = default;
  explicit TerminalSet(int size) : w_((size + 63) / 64, 0) {}
  void add(int t) { w_[t >> 6] |= uint64_t{1} << (t & 63); }
  bool has(int t) const { return (w_[t >> 6] >> (t & 63)) & 1; }
  void unite(const TerminalSet& o) {
    for (size_t i = 0; i < w_.size(); ++i) w_[i] |= o.w_[i];
  }

 private:
  std::vector<uint64_t> w_;
};

struct Item {
  int rule = 0;
  int dot = 0;
  auto operator<=>(const Item&) const = default;
};

struct Reduction {
  int rule = 0;
  TerminalSet lookahead;
};

struct LrState {
  std::vector<Item> kernel;                      // sorted
  std::vector<Item> items;                       // kernel, then the closure items by rule
  std::vector<std::pair<int, int>> transitions;  // (symbol, target), sorted by symbol
  std::vector<Reduction> reductions;             // complete items other than the accepting one
  bool accepts = false;                          // holds "accept : start ."

  /// The target of the transition on `symbol`, or -1.
  int gotoOn(int symbol) const;
};

struct Automaton {
  std::vector<LrState> states;
  std::vector<bool> nullable;  // per symbol
};

/// Builds the LR(0) collection, then computes the lookahead set of every reduction.
Automaton buildLalr(const Grammar& g);

}  // namespace qvyacc
