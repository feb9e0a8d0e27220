/*
 * Builds an LALR(1) automaton from a grammar in three passes over one Automaton. The nullable
 * symbols come first, then the LR(0) states with their items and transitions, and last the
 * lookahead set of each reduction. The lookaheads are not found by splitting states: relations
 * between the nonterminal transitions are set up, and digraph() spreads terminal sets along them,
 * once for reads and once for includes. Each pass depends on the one before, and accepting states
 * must be marked before the lookaheads are computed.
 */
#include "Lalr.h"

#include <algorithm>
#include <climits>
#include <map>

namespace qvyacc {

// A binary search, so transitions must be sorted by symbol, as buildLr0() leaves them. INT_MIN
// places the key at or before any pair with this symbol. Returns -1 when there is no transition.
int LrState::gotoOn(int symbol) const {
  auto it =
      std::lower_bound(transitions.begin(), transitions.end(), std::make_pair(symbol, INT_MIN));
  return it != transitions.end() && it->first == symbol ? it->second : -1;
}

namespace {

// Repeats until a pass changes nothing. An empty body is nullable at once, as its inner loop does
// not run; terminals stay false because they are not left sides.
std::vector<bool> computeNullable(const Grammar& g) {
  std::vector<bool> nullable(g.symbols.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (const Rule& r : g.rules) {
      if (nullable[r.lhs]) continue;
      bool all = true;
      for (int s : r.rhs) all = all && nullable[s];
      if (all) nullable[r.lhs] = changed = true;
    }
  }
  return nullable;
}

/// For every nonterminal A, the rules whose start items join a state with an item "... . A ...".
std::vector<std::vector<int>> computeRuleClosure(const Grammar& g) {
  const int n = static_cast<int>(g.symbols.size());
  std::vector<std::vector<int>> rulesOf(n);
  // Starts at 1: the accepting rule enters only through the kernel of the first state.
  for (size_t r = 1; r < g.rules.size(); ++r)
    rulesOf[g.rules[r].lhs].push_back(static_cast<int>(r));
  std::vector<std::vector<int>> closure(n);
  for (int a = g.terminalCount; a < n; ++a) {
    std::vector<bool> seen(n, false);
    std::vector<int> work{a};
    seen[a] = true;
    std::vector<int> rules;
    while (!work.empty()) {
      int b = work.back();
      work.pop_back();
      for (int r : rulesOf[b]) {
        rules.push_back(r);
        const auto& rhs = g.rules[r].rhs;
        // Only the first symbol of a body counts, even if it is nullable, because the dot of a
        // start item stands right before it. The seen flags end left recursion.
        if (!rhs.empty() && !g.isTerminal(rhs[0]) && !seen[rhs[0]]) {
          seen[rhs[0]] = true;
          work.push_back(rhs[0]);
        }
      }
    }
    std::sort(rules.begin(), rules.end());
    closure[a] = std::move(rules);
  }
  return closure;
}

void buildLr0(const Grammar& g, Automaton& a) {
  const auto ruleClosure = computeRuleClosure(g);
  std::map<std::vector<Item>, int> index;
  auto addState = [&](std::vector<Item> kernel) {
    auto it = index.find(kernel);
    if (it != index.end()) return it->second;
    const int id = static_cast<int>(a.states.size());
    index.emplace(kernel, id);
    LrState s;
    s.kernel = std::move(kernel);
    a.states.push_back(std::move(s));
    return id;
  };
  // The first call, so the start state gets index 0. Its only kernel item is the accepting rule
  // with the dot in front.
  addState({Item{0, 0}});
  std::vector<bool> added(g.rules.size(), false);
  // addState() may grow a.states during the loop, which both feeds the loop and can move the
  // states in memory. Hence the index in place of an iterator, and the reference s below is taken
  // only after the last addState() call.
  for (size_t si = 0; si < a.states.size(); ++si) {
    std::vector<Item> items = a.states[si].kernel;
    std::vector<int> closureRules;
    for (const Item& it : a.states[si].kernel) {
      const auto& rhs = g.rules[it.rule].rhs;
      if (it.dot < static_cast<int>(rhs.size()) && !g.isTerminal(rhs[it.dot]))
        for (int r : ruleClosure[rhs[it.dot]])
          if (!added[r]) {
            added[r] = true;
            closureRules.push_back(r);
          }
    }
    std::sort(closureRules.begin(), closureRules.end());
    for (int r : closureRules) {
      // Resets just the flags set for this state, so one vector serves all states without a full
      // clear.
      added[r] = false;
      items.push_back(Item{r, 0});
    }
    // Successors in the order in which their symbols first appear after a dot.
    std::vector<int> order;
    std::map<int, std::vector<Item>> next;
    for (const Item& it : items) {
      const auto& rhs = g.rules[it.rule].rhs;
      if (it.dot >= static_cast<int>(rhs.size())) continue;
      auto [pos, fresh] = next.try_emplace(rhs[it.dot]);
      if (fresh) order.push_back(rhs[it.dot]);
      pos->second.push_back(Item{it.rule, it.dot + 1});
    }
    std::vector<std::pair<int, int>> trans;
    for (int sym : order) {
      std::vector<Item> k = next[sym];
      // The kernel is the key of the map, so it is sorted: the same items found in another order
      // must lead to the same state.
      std::sort(k.begin(), k.end());
      trans.emplace_back(sym, addState(std::move(k)));
    }
    // gotoOn() searches by symbol, while the states were numbered in order of first appearance.
    std::sort(trans.begin(), trans.end());
    LrState& s = a.states[si];
    s.items = std::move(items);
    s.transitions = std::move(trans);
  }
}

/// The digraph algorithm: F[x] := F[x] united with F[y] for every y reachable from x through R.
void digraph(const std::vector<std::vector<int>>& R, std::vector<TerminalSet>& F) {
  const int n = static_cast<int>(R.size());
  // N is 0 for a node not yet visited, its position on the stack while it is open, and INT_MAX
  // once its component is closed.
  std::vector<int> N(n, 0);
  std::vector<int> stack;
  // Iterative depth-first walk, so that long chains of relations cannot exhaust the call stack.
  struct Frame {
    int x;
    size_t next;
    int depth;
  };
  for (int start = 0; start < n; ++start) {
    if (N[start] != 0) continue;
    stack.push_back(start);
    N[start] = static_cast<int>(stack.size());
    std::vector<Frame> frames{{start, 0, N[start]}};
    while (!frames.empty()) {
      Frame& f = frames.back();
      const int x = f.x;
      if (f.next < R[x].size()) {
        const int y = R[x][f.next++];
        if (N[y] == 0) {
          stack.push_back(y);
          N[y] = static_cast<int>(stack.size());
          // The push can move the frames and leave f dangling, so f.next was advanced before it
          // and f is not used again in this round.
          frames.push_back({y, 0, N[y]});
        } else {
          N[x] = std::min(N[x], N[y]);
          F[x].unite(F[y]);
        }
        continue;
      }
      // x is finished: close its component, then report back to its parent.
      if (N[x] == f.depth) {
        for (;;) {
          const int top = stack.back();
          stack.pop_back();
          N[top] = INT_MAX;
          if (top == x) break;
          F[top] = F[x];
        }
      }
      frames.pop_back();
      if (!frames.empty()) {
        const int p = frames.back().x;
        // If x was closed, N[x] is INT_MAX and leaves the parent's value alone; only its set is
        // passed up.
        N[p] = std::min(N[p], N[x]);
        F[p].unite(F[x]);
      }
    }
  }
}

void computeLookaheads(const Grammar& g, Automaton& a) {
  const int nterm = g.terminalCount;
  // The nonterminal transitions (p, A) and a way to find them.
  std::vector<std::pair<int, int>> ntTrans;  // (state, symbol)
  std::vector<std::map<int, int>> ntIndex(a.states.size());
  for (size_t p = 0; p < a.states.size(); ++p)
    for (const auto& [sym, target] : a.states[p].transitions)
      if (!g.isTerminal(sym)) {
        ntIndex[p][sym] = static_cast<int>(ntTrans.size());
        ntTrans.emplace_back(static_cast<int>(p), sym);
      }
  const int n = static_cast<int>(ntTrans.size());

  // Direct reads and the reads relation.
  std::vector<TerminalSet> F(n, TerminalSet(nterm));
  std::vector<std::vector<int>> reads(n);
  for (int i = 0; i < n; ++i) {
    const auto [p, A] = ntTrans[i];
    // Exists by construction, as (p, A) was collected from the transitions of p. What can be read
    // in q directly follows A; a nullable symbol there lets what follows it be read as well.
    const int q = a.states[p].gotoOn(A);
    for (const auto& [sym, target] : a.states[q].transitions) {
      if (g.isTerminal(sym))
        F[i].add(sym);
      else if (a.nullable[sym])
        reads[i].push_back(ntIndex[q].at(sym));
    }
    // Relies on the accepts flags, which buildLalr() sets before this call.
    if (a.states[q].accepts) F[i].add(0);  // accept : start . (end of input)
  }
  digraph(reads, F);

  // includes and lookback.
  std::vector<std::vector<int>> includes(n);
  std::vector<std::map<int, std::vector<int>>> lookback(
      a.states.size());  // state -> rule -> transitions
  for (size_t r = 1; r < g.rules.size(); ++r) {
    const Rule& rule = g.rules[r];
    const int len = static_cast<int>(rule.rhs.size());
    // Nullable suffixes of the body.
    std::vector<bool> nullableFrom(len + 1, true);
    // nullableFrom[k] says that the symbols from k on can all vanish. For a body A B C of
    // nonterminals with only C nullable, the values are false, false, true, true, so B and C take
    // over what follows the left side and A does not.
    for (int k = len - 1; k >= 0; --k)
      nullableFrom[k] = nullableFrom[k + 1] && a.nullable[rule.rhs[k]];
    for (size_t p0 = 0; p0 < a.states.size(); ++p0) {
      auto j = ntIndex[p0].find(rule.lhs);
      // Where the left side has a transition, the closure has put this rule's start item into the
      // state too, so the walk along the body below finds a transition at each step.
      if (j == ntIndex[p0].end()) continue;
      int s = static_cast<int>(p0);
      for (int k = 0; k < len; ++k) {
        const int sym = rule.rhs[k];
        if (!g.isTerminal(sym) && nullableFrom[k + 1])
          includes[ntIndex[s].at(sym)].push_back(j->second);
        s = a.states[s].gotoOn(sym);
      }
      // s is now the state in which the body is complete, and p0 the one to which a reduction
      // returns. With an empty body both are the same.
      lookback[s][static_cast<int>(r)].push_back(j->second);
    }
  }
  // F enters with the terminals readable after each transition and leaves with those that can
  // follow it, which is what the unions below need.
  digraph(includes, F);

  for (size_t q = 0; q < a.states.size(); ++q) {
    LrState& st = a.states[q];
    for (const Item& it : st.items) {
      // Rule 0 is not a reduction; its completion is recorded as accepts.
      if (it.rule == 0 || it.dot != static_cast<int>(g.rules[it.rule].rhs.size())) continue;
      Reduction red;
      red.rule = it.rule;
      red.lookahead = TerminalSet(nterm);
      auto lb = lookback[q].find(it.rule);
      if (lb != lookback[q].end())
        for (int j : lb->second) red.lookahead.unite(F[j]);
      st.reductions.push_back(std::move(red));
    }
    std::sort(st.reductions.begin(), st.reductions.end(),
              [](const Reduction& x, const Reduction& y) { return x.rule < y.rule; });
  }
}

}  // namespace

Automaton buildLalr(const Grammar& g) {
  Automaton a;
  a.nullable = computeNullable(g);
  buildLr0(g, a);
  // The item with the dot behind the start symbol marks acceptance. It is searched in the items,
  // so this has to follow buildLr0().
  for (LrState& s : a.states)
    for (const Item& it : s.items)
      if (it.rule == 0 && it.dot == 1) s.accepts = true;
  computeLookaheads(g, a);
  return a;
}

}  // namespace qvyacc
