/*
 * Turns the rules' syntax trees straight into a deterministic automaton. computePositions makes
 * one pass over the nodes and finds which positions can come first and last in each subtree and
 * which can follow each position. buildDfa then uses sets of positions as states: it seeds the two
 * start states and follows every character from each state, adding unseen target sets until no
 * unprocessed state is left. The position lists stay sorted throughout, because both the merging
 * and the lookup of known states depend on it.
 */
#include "LexDfa.h"

#include <algorithm>
#include <map>

namespace qvlex {
namespace {

struct PosSets {
  std::vector<bool> nullable;
  std::vector<std::vector<int>> first, last;  // per node
  std::vector<std::vector<int>> follow;       // per position
};

// Both inputs must be sorted. The result is sorted and free of duplicates, so equal sets compare
// equal as map keys in buildDfa.
std::vector<int> unite(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> r;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
  return r;
}

void addFollow(PosSets& ps, const std::vector<int>& from, const std::vector<int>& to) {
  for (int p : from) ps.follow[p] = unite(ps.follow[p], to);
}

// Nodes are created children first, so one pass in index order sees operands before operators.
PosSets computePositions(const LexDef& def) {
  PosSets ps;
  const size_t n = def.nodes.size();
  ps.nullable.assign(n, false);
  ps.first.assign(n, {});
  ps.last.assign(n, {});
  ps.follow.assign(def.positions.size(), {});
  for (size_t i = 0; i < n; ++i) {
    const ReNode& x = def.nodes[i];
    switch (x.kind) {
      case ReNode::Leaf:
        // Mark and End read nothing, so they count as nullable and what stands behind them shows
        // through. In ab/cd the follow set of b holds both the Mark and c: the state after "ab"
        // marks the rule and can still read on.
        ps.nullable[i] = def.positions[x.pos].kind != PosKind::Char;
        ps.first[i] = ps.last[i] = {x.pos};
        break;
      case ReNode::Cat: {
        const int a = x.left, b = x.right;
        ps.nullable[i] = ps.nullable[a] && ps.nullable[b];
        ps.first[i] = ps.nullable[a] ? unite(ps.first[a], ps.first[b]) : ps.first[a];
        ps.last[i] = ps.nullable[b] ? unite(ps.last[a], ps.last[b]) : ps.last[b];
        addFollow(ps, ps.last[a], ps.first[b]);
        break;
      }
      case ReNode::Alt:
        ps.nullable[i] = ps.nullable[x.left] || ps.nullable[x.right];
        ps.first[i] = unite(ps.first[x.left], ps.first[x.right]);
        ps.last[i] = unite(ps.last[x.left], ps.last[x.right]);
        break;
      case ReNode::Star:
      case ReNode::Plus:
      case ReNode::Opt:
        ps.nullable[i] = x.kind != ReNode::Plus || ps.nullable[x.left];
        ps.first[i] = ps.first[x.left];
        ps.last[i] = ps.last[x.left];
        // The end of one round may be followed by the start of the next. Opt allows a single
        // round, so it adds no such link.
        if (x.kind != ReNode::Opt) addFollow(ps, ps.last[x.left], ps.first[x.left]);
        break;
    }
  }
  return ps;
}

}  // namespace

int Dfa::markCount() const {
  int n = 0;
  for (const auto& s : states) n += static_cast<int>(s.marks.size());
  return n;
}
int Dfa::matchCount() const {
  int n = 0;
  for (const auto& s : states) n += static_cast<int>(s.matches.size());
  return n;
}
int Dfa::transitionCount() const {
  int n = 0;
  for (const auto& s : states) n += static_cast<int>(s.transitions.size());
  return n;
}

Dfa buildDfa(const LexDef& def) {
  const PosSets ps = computePositions(def);
  Dfa dfa;
  std::map<std::vector<int>, int> index;
  // Returns the number of the state for a set, creating it if needed. With force the lookup is
  // skipped, so state 1 exists even when its set equals that of state 0.
  auto addState = [&](const std::vector<int>& set, bool force) {
    if (!force) {
      auto it = index.find(set);
      if (it != index.end()) return it->second;
    }
    const int id = static_cast<int>(dfa.states.size());
    DfaState s;
    s.positions = set;
    for (int p : set) {
      const Position& pos = def.positions[p];
      const LexRule& rule = def.rules[pos.rule - 1];
      if (pos.kind == PosKind::End) {
        s.matches.push_back(pos.rule);
        // Without a trailing context the token ends where the pattern ends, so the match is also
        // the mark. With one, the mark was set earlier, where the context began.
        if (!rule.hasContext) s.marks.push_back(pos.rule);
      } else if (pos.kind == PosKind::Mark) {
        s.marks.push_back(pos.rule);
      }
    }
    std::sort(s.marks.begin(), s.marks.end());
    s.marks.erase(std::unique(s.marks.begin(), s.marks.end()), s.marks.end());
    std::sort(s.matches.begin(), s.matches.end());
    s.matches.erase(std::unique(s.matches.begin(), s.matches.end()), s.matches.end());
    dfa.states.push_back(std::move(s));
    index.emplace(set, id);  // a forced duplicate start state keeps the first one in the index
    return id;
  };

  std::vector<int> mid, bol;
  for (const LexRule& r : def.rules) {
    // State 1 gets every rule, state 0 only those without '^'.
    bol = unite(bol, ps.first[r.root]);
    if (!r.atLineStart) mid = unite(mid, ps.first[r.root]);
  }
  addState(mid, true);
  addState(bol, true);

  // The list grows while it is walked, hence the index and the repeated size check. It ends
  // because there are finitely many sets of positions.
  for (size_t si = 0; si < dfa.states.size(); ++si) {
    // The target of every character, then one transition per distinct non-empty target.
    std::vector<std::vector<int>> target(256);
    const std::vector<int> positions = dfa.states[si].positions;
    for (int c = 0; c < 256; ++c) {
      std::vector<int> t;
      for (int p : positions) {
        const Position& pos = def.positions[p];
        if (pos.kind == PosKind::Char && pos.chars.has(c)) t = unite(t, ps.follow[p]);
      }
      target[c] = std::move(t);
    }
    std::vector<DfaTransition> trans;
    std::map<std::vector<int>, size_t> byTarget;
    for (int c = 0; c < 256; ++c) {
      if (target[c].empty()) continue;
      auto it = byTarget.find(target[c]);
      // Characters are tried in ascending order, which orders the transitions by lowest character.
      // With the rules if and [a-z]+, the start state gets two transitions: 'a' opens the one
      // shared by 25 letters, 'i' opens its own.
      if (it == byTarget.end()) {
        DfaTransition t;
        t.target = addState(target[c], false);
        it = byTarget.emplace(target[c], trans.size()).first;
        trans.push_back(t);
      }
      trans[it->second].chars.add(c);
    }
    // Stored only now and through the index, because addState may reallocate the states and would
    // invalidate a reference held across it.
    dfa.states[si].transitions = std::move(trans);
  }
  return dfa;
}

}  // namespace qvlex
