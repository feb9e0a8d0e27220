/*
 * Turns the automaton's states and lookahead sets into the cells a parser looks up, settling
 * clashes on the way. buildTables takes states in order and, within each, terminals by internal
 * index, so cells and conflicts come out in that order. Cells carry external symbol numbers, while
 * a Conflict keeps the internal index that conflictText needs to find the name. The counts are
 * recomputed from the vectors on each call, and statsText joins them with one line per conflict.
 */
#include "ParseTables.h"

namespace qvyacc {

int ParseTables::actionCount() const {
  int n = 0;
  for (const auto& v : actions) n += static_cast<int>(v.size());
  return n;
}
int ParseTables::gotoCount() const {
  int n = 0;
  for (const auto& v : gotos) n += static_cast<int>(v.size());
  return n;
}
int ParseTables::defaultCount() const {
  int n = 0;
  for (int d : defaults) n += d != 0;
  return n;
}
int ParseTables::shiftReduceCount() const {
  int n = 0;
  for (const auto& c : conflicts) n += c.shiftReduce;
  return n;
}
int ParseTables::reduceReduceCount() const {
  // Each conflict is of one kind or the other, so the remainder is reduce/reduce.
  return static_cast<int>(conflicts.size()) - shiftReduceCount();
}

ParseTables buildTables(const Grammar& g, const Automaton& a) {
  ParseTables t;
  const size_t nstates = a.states.size();
  t.actions.resize(nstates);
  t.gotos.resize(nstates);
  t.defaults.assign(nstates, 0);
  for (size_t si = 0; si < nstates; ++si) {
    const LrState& s = a.states[si];
    std::vector<Action> acts;
    bool onlyReductions = true;
    // 0 means no reduction seen yet; it cannot clash with a real one, because rule 0 is the
    // accepting rule and is kept out of the reductions.
    int reductionRule = 0;
    bool oneRule = true;
    for (int term = 0; term < g.terminalCount; ++term) {
      const int shift = s.gotoOn(term);
      std::vector<int> reducers;
      for (const Reduction& r : s.reductions)
        if (r.lookahead.has(term)) reducers.push_back(r.rule);
      // Terminal 0 is the end of input, the one symbol on which a state can accept.
      const bool accept = term == 0 && s.accepts;
      if (shift < 0 && !accept && reducers.empty()) continue;
      Action act;
      act.sym = g.symbols[term].number;
      if (shift >= 0 || accept) {
        act.act = accept ? 0 : shift;
        onlyReductions = false;
        if (!reducers.empty()) {
          Conflict c;
          c.state = static_cast<int>(si);
          c.terminal = term;
          // Finds the rules behind the shift: with a dangling else, the item stopped before ELSE
          // gives shiftRules {2} against reduceRules {1}.
          for (const Item& it : s.items) {
            const auto& rhs = g.rules[it.rule].rhs;
            if (it.dot < static_cast<int>(rhs.size()) && rhs[it.dot] == term)
              c.shiftRules.push_back(it.rule);
          }
          c.reduceRules = reducers;
          t.conflicts.push_back(c);
        }
      } else {
        // Reductions come in rule order: the lowest rule wins.
        act.act = -reducers[0];
        if (reductionRule == 0) reductionRule = reducers[0];
        if (reducers[0] != reductionRule) oneRule = false;
        if (reducers.size() > 1) {
          Conflict c;
          c.shiftReduce = false;
          c.state = static_cast<int>(si);
          c.terminal = term;
          c.reduceRules = reducers;
          t.conflicts.push_back(c);
        }
      }
      acts.push_back(act);
    }
    // When one rule is the only outcome, the cells are dropped and the state reduces without
    // looking at the terminal. For "list : list item | ;" state 0 thus reduces rule 2 even on a
    // wrong token, and the error surfaces in a later state, before that token is shifted.
    if (!acts.empty() && onlyReductions && oneRule) {
      t.defaults[si] = -reductionRule;
    } else {
      t.actions[si] = std::move(acts);
    }
    // A state with a default needs its gotos too: state 0 above is returned to once the empty list
    // is reduced.
    for (const auto& [sym, target] : s.transitions)
      if (!g.isTerminal(sym)) t.gotos[si].push_back(Action{g.symbols[sym].number, target});
  }
  return t;
}

std::string conflictText(const Grammar& g, const Conflict& c) {
  auto rules = [](const std::vector<int>& v) {
    std::string r;
    for (int x : v) r += (r.empty() ? "" : ", ") + std::to_string(x);
    return r;
  };
  const std::string& la = g.symbols[c.terminal].name;
  if (c.shiftReduce)
    return "shift/reduce conflict in state " + std::to_string(c.state) + " on " + la +
           ": shift (rule" + (c.shiftRules.size() > 1 ? "s " : " ") + rules(c.shiftRules) +
           ") or reduce by rule" + (c.reduceRules.size() > 1 ? "s " : " ") + rules(c.reduceRules) +
           "; resolved as shift";
  return "reduce/reduce conflict in state " + std::to_string(c.state) + " on " + la +
         ": reduce by rules " + rules(c.reduceRules) + "; resolved as reduce by rule " +
         std::to_string(c.reduceRules[0]);
}

std::string statsText(const Grammar& g, const Automaton& a, const ParseTables& t) {
  std::string s = "states: " + std::to_string(a.states.size()) + "\n" +
                  "actions: " + std::to_string(t.actionCount()) + "\n" +
                  "gotos: " + std::to_string(t.gotoCount()) + "\n" +
                  "default-reductions: " + std::to_string(t.defaultCount()) + "\n" +
                  "shift/reduce: " + std::to_string(t.shiftReduceCount()) + "\n" +
                  "reduce/reduce: " + std::to_string(t.reduceReduceCount()) + "\n";
  for (const Conflict& c : t.conflicts) s += conflictText(g, c) + "\n";
  return s;
}

}  // namespace qvyacc
