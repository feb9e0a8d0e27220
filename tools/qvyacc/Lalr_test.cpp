#include "Lalr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "../common/GenError.h"
#include "Grammar.h"
#include "ParseTables.h"
#include "ParserOutput.h"

namespace qvyacc {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Built {
  Grammar g;
  Automaton a;
  ParseTables t;
  WarningSink warnings;
};

Built build(const std::string& text, const std::string& name = "g.y") {
  Built b;
  b.g = readGrammar(text, name, &b.warnings);
  b.a = buildLalr(b.g);
  b.t = buildTables(b.g, b.a);
  return b;
}

/// Runs the tables the way the generated driver does (default reductions, linear search,
/// gotos), without error recovery; returns the rules reduced, or "error" at the first
/// syntax error.
std::string parse(const Built& b, const std::vector<std::string>& input) {
  std::map<std::string, int> kind;
  for (int s = 0; s < b.g.terminalCount; ++s) kind[b.g.symbols[s].name] = b.g.symbols[s].number;
  std::vector<int> stack{0};
  size_t pos = 0;
  std::string out;
  for (int steps = 0; steps < 10000; ++steps) {
    const int state = stack.back();
    int act = b.t.defaults[state];
    if (act == 0) {
      const int sym = pos < input.size() ? kind.at(input[pos]) : 0;
      bool found = false;
      for (const Action& a : b.t.actions[state])
        if (a.sym == sym) {
          act = a.act;
          found = true;
        }
      if (!found) return out + "error";
      if (act == 0) return out + "accept";
      if (act > 0) {
        stack.push_back(act);
        ++pos;
        continue;
      }
    }
    const int rule = -act;
    out += std::to_string(rule) + " ";
    stack.resize(stack.size() - b.g.rules[rule].rhs.size());
    const int lhs = b.g.symbols[b.g.rules[rule].lhs].number;
    int target = -1;
    for (const Action& g : b.t.gotos[stack.back()])
      if (g.sym == lhs) target = g.act;
    if (target < 0) return out + "no goto";
    stack.push_back(target);
  }
  return out + "loop";
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

const std::string kDfmGrammar =
    std::string(MORVANE_SOURCE_DIR) + "/packages/dfm/QVDelphi5DfmParser.y";

TEST(Lalr, DfmGrammarTablesAndConflicts) {
  const Built b = build(readFile(kDfmGrammar), "QVDelphi5DfmParser.y");
  const std::string stats = statsText(b.g, b.a, b.t);
  EXPECT_EQ(0u, stats.find("states: 87\nactions: 317\ngotos: 79\n")) << stats;
  ASSERT_EQ(2, b.t.shiftReduceCount());
  EXPECT_EQ(0, b.t.reduceReduceCount());
  // Both in the state after string_literal inside a primitive value: rule 39 against the
  // shifts of rules 44 and 43, resolved by shifting.
  const Conflict& c1 = b.t.conflicts[0];
  const Conflict& c2 = b.t.conflicts[1];
  EXPECT_EQ(c1.state, c2.state);
  EXPECT_EQ("tkStringLiteral", b.g.symbols[c1.terminal].name);
  EXPECT_EQ("tkAsciiChar", b.g.symbols[c2.terminal].name);
  EXPECT_EQ(std::vector<int>{44}, c1.shiftRules);
  EXPECT_EQ(std::vector<int>{43}, c2.shiftRules);
  EXPECT_EQ(std::vector<int>{39}, c1.reduceRules);
  EXPECT_NE(std::string::npos,
            stats.find("shift/reduce conflict in state " + std::to_string(c1.state) +
                       " on tkStringLiteral: shift (rule 44) or reduce by rule 39; resolved as "
                       "shift\n"));
  // tkPlus is a nonterminal without rules, accepted with a warning.
  ASSERT_EQ(1u, b.warnings.messages.size());
  EXPECT_NE(std::string::npos, b.warnings.messages[0].find("'tkPlus' is neither a declared token"));
}

TEST(Lalr, DfmGrammarNumbering) {
  const Built b = build(readFile(kDfmGrammar));
  std::vector<std::pair<std::string, int>> nts;
  for (size_t s = b.g.terminalCount; s < b.g.symbols.size(); ++s)
    nts.emplace_back(b.g.symbols[s].name, b.g.symbols[s].number);
  const std::vector<std::pair<std::string, int>> expected = {
      {"$accept", -1},    {"parse_goal", -2},     {"object_decl", -3},      {"object_kind", -4},
      {"identifier", -5}, {"prop_decl", -6},      {"prop_value", -7},       {"primitive_value", -8},
      {"item_decl", -9},  {"set_elements", -10},  {"prop_value_list", -11}, {"primitive_list", -12},
      {"tkPlus", -13},    {"string_literal", -14}};
  EXPECT_EQ(expected, nts);
  EXPECT_EQ(28, b.g.terminalCount);  // end, error and 26 tokens
  EXPECT_EQ(257, b.g.symbols[2].number);
  EXPECT_EQ("tkObject", b.g.symbols[2].name);
  EXPECT_EQ(282, b.g.symbols[27].number);
  EXPECT_EQ("tkUnknown", b.g.symbols[27].name);
  ASSERT_EQ(51u, b.g.rules.size());  // 50 rules and the unnumbered accepting one
  EXPECT_EQ(
      "object_kind identifier tkColon identifier tkSquareOpen tkInteger tkSquareClose "
      "prop_decl tkEnd",
      b.g.bodyText(5));
  EXPECT_EQ("", b.g.bodyText(26));
  EXPECT_EQ("identifier tkPoint tkIdentifier", b.g.bodyText(50));
  EXPECT_EQ(-2, b.g.symbols[b.g.rules[1].lhs].number);
}

TEST(Lalr, DfmGrammarParsesTokenSentences) {
  const Built b = build(readFile(kDfmGrammar));
  struct Case {
    const char* tokens;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"tkObject tkIdentifier tkColon tkIdentifier tkEnd", "7 45 45 6 1 accept"},
      // Caption = 'a'#13#10'b': one string_literal of four pieces.
      {"tkObject tkIdentifier tkColon tkIdentifier tkIdentifier tkEqual tkStringLiteral "
       "tkAsciiChar tkAsciiChar tkStringLiteral tkEnd",
       "7 45 45 45 40 43 43 44 39 14 11 4 1 accept"},
      // Items = < >, an empty set and a dotted name.
      {"tkObject tkIdentifier tkEnd tkIdentifier", "7 45 3 1 error"},
      {"tkInline tkEnd tkIdentifier tkEqual tkSquareOpen tkSquareClose tkEnd",
       "8 49 45 26 17 11 2 1 accept"},
      {"tkObject tkIdentifier tkIdentifier tkPoint tkIdentifier tkEqual tkLower tkGreater tkEnd",
       "7 45 45 50 16 11 2 1 accept"},
      {"tkObject tkIdentifier tkSemiColon", "7 45 error"},
      {"tkObject tkIdentifier", "7 45 error"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, parse(b, words(c.tokens))) << c.tokens;
}

TEST(Lalr, ConflictsAreResolvedAndReported) {
  // The dangling else: shift wins, so else belongs to the nearest if.
  const Built ifs = build(
      "%token IF THEN ELSE E S\n%%\n"
      "stmt : IF E THEN stmt\n     | IF E THEN stmt ELSE stmt\n     | S\n     ;\n");
  ASSERT_EQ(1u, ifs.t.conflicts.size());
  EXPECT_EQ(
      "shift/reduce conflict in state 6 on ELSE: shift (rule 2) or reduce by rule 1; "
      "resolved as shift",
      conflictText(ifs.g, ifs.t.conflicts[0]));
  EXPECT_EQ("3 3 2 1 accept", parse(ifs, words("IF E THEN IF E THEN S ELSE S")));

  // Reduce/reduce: the lower rule wins.
  const Built rr = build("%token A B\n%%\ns : x B | y B ;\nx : A ;\ny : A ;\n");
  ASSERT_EQ(1u, rr.t.conflicts.size());
  EXPECT_EQ(0, rr.t.shiftReduceCount());
  EXPECT_EQ(
      "reduce/reduce conflict in state 4 on B: reduce by rules 3, 4; resolved as reduce "
      "by rule 3",
      conflictText(rr.g, rr.t.conflicts[0]));
  EXPECT_EQ("3 1 accept", parse(rr, words("A B")));
}

TEST(Lalr, DefaultReductionsOnlyWhereTheOnlyActionIsOneReduction) {
  // list : list item | (empty); item : A | B. The state after A reduces whatever follows;
  // state 0 reduces the empty list by default too, as its only action.
  const Built b = build("%token A B C\n%%\nlist : list item | ;\nitem : A | B ;\n");
  EXPECT_EQ("2 3 1 4 1 accept", parse(b, words("A B")));
  EXPECT_EQ("2 error", parse(b, words("C")));
  for (size_t s = 0; s < b.a.states.size(); ++s) {
    if (b.t.defaults[s] != 0) {
      EXPECT_TRUE(b.t.actions[s].empty());
      EXPECT_TRUE(b.a.states[s].transitions.empty() ||
                  b.a.states[s].transitions[0].first >= b.g.terminalCount);
    }
  }
  EXPECT_EQ(-2, b.t.defaults[0]);
  // A state with a reduction and a shift lists both, and has no default.
  const Built c = build("%token A B\n%%\ns : A | A B ;\n");
  int mixed = 0;
  for (size_t s = 0; s < c.a.states.size(); ++s)
    if (c.t.defaults[s] == 0 && c.t.actions[s].size() == 2) ++mixed;
  EXPECT_EQ(1, mixed);
}

TEST(Lalr, LookaheadsThroughNullableSymbols) {
  // Lookaheads must pass through the nullable opt: LALR(1) but not SLR-trivial.
  const Built b = build(
      "%token A B C D\n%%\n"
      "s : x opt C | y D ;\nx : A ;\ny : A ;\nopt : | B ;\n");
  EXPECT_TRUE(b.t.conflicts.empty());
  EXPECT_EQ("3 5 1 accept", parse(b, words("A C")));
  EXPECT_EQ("3 6 1 accept", parse(b, words("A B C")));
  EXPECT_EQ("4 2 accept", parse(b, words("A D")));
  EXPECT_EQ("4 2 error", parse(b, words("A D D")));
  // The classic grammar that is LALR(1) but not SLR(1).
  const Built l = build("%token ID STAR EQ\n%%\ns : l EQ r | r ;\nl : STAR r | ID ;\nr : l ;\n");
  EXPECT_TRUE(l.t.conflicts.empty());
  EXPECT_EQ("4 4 5 3 5 1 accept", parse(l, words("ID EQ STAR ID")));
  EXPECT_EQ("4 5 2 accept", parse(l, words("ID")));
}

TEST(GrammarReader, NotationDetails) {
  WarningSink w;
  const Grammar g = readGrammar(
      "%{\nint top;\n%}\n%token A B /* comment */ C\n%token D\n%start s\n"
      "%class TMyParser\n%members{\n  int x;\n%}\n%%\n"
      "t : A ;\n"
      "s : t B { $$ = $1; /* } */ }\n  | undefined_nt\n  | // nothing\n  ;\n"
      "u : C\n"  // no ';' before the next rule
      "v : D\n%%\nint tail;\n",
      "in.y", &w);
  EXPECT_EQ("TMyParser", g.className);
  EXPECT_EQ("int top;\n", g.topCode);
  EXPECT_EQ("  int x;\n", g.members);
  EXPECT_EQ("int tail;\n", g.userCode);
  ASSERT_EQ(7u, g.rules.size());
  EXPECT_EQ("s", g.symbols[g.startSymbol].name);
  EXPECT_EQ(-2, g.symbols[g.rules[1].lhs].number);  // t: the first left side
  EXPECT_EQ("{ $$ = $1; /* } */ }", g.rules[2].action);
  EXPECT_EQ(13, g.rules[2].actionLine);
  EXPECT_EQ("", g.bodyText(4));
  EXPECT_EQ(260, g.symbols[5].number);  // D
  ASSERT_EQ(1u, w.messages.size());
  EXPECT_EQ(
      "in.y:14: warning: 'undefined_nt' is neither a declared token nor defined by a "
      "rule; taken as a nonterminal without rules",
      w.messages[0]);
}

TEST(GrammarReader, ErrorsNameFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"foo\n%token A\n%%\ns : A ;\n",
       "in.y:1: unknown token 'foo' in the declarations (expected a directive or %%)"},
      {"%token A\n%%\ns : A { x;\n", "in.y:3: unterminated action (missing '}')"},
      {"%token A\n%%\ns A ;\n", "in.y:3: expected ':' after rule name 's'"},
      {"%token A\n%%\ns : A ;\n: A ;\n", "in.y:4: expected a rule name"},
      {"%left A\n%%\ns : ;\n", "in.y:1: %left is not supported"},
      {"%frob\n%%\ns : ;\n", "in.y:1: unknown directive %frob"},
      {"%token A\n%%\ns : A { $$ = $2; } ;\n",
       "in.y:3: $2 is outside the rule's body of 1 symbols"},
      {"%token A\n%%\ns : A { f(); } A ;\n",
       "in.y:3: actions inside a rule body are not supported"},
      {"%token A\n%%\ns : 'x' ;\n",
       "in.y:3: character literals are not supported; declare a "
       "token with %token"},
      {"%token A\n%%\nA : ;\n", "in.y:3: 'A' is a token and cannot be the left side of a rule"},
      {"%token A A\n%%\ns : ;\n", "in.y:1: token 'A' declared twice"},
      {"%token A\n%%\n", "in.y:3: no rules"},
      {"%token A\n", "in.y:2: missing %% before the rules"},
      {"%start nope\n%%\ns : ;\n", "in.y:1: the start symbol 'nope' is not defined by any rule"},
      {"%token A\n%%\ns : A # ;\n", "in.y:3: unexpected character '#'"},
      {"%token A\n/* open\n%%\n", "in.y:2: unterminated comment"},
  };
  for (const Case& c : cases) {
    try {
      Built b = build(c.text, "in.y");
      writeParser(b.g, b.t, "in");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const gen::GenError& e) {
      EXPECT_EQ(c.message, e.what()) << c.text;
    }
  }
}

TEST(ParserOutput, ActionsAndDefaultValues) {
  EXPECT_EQ("{ yyval = yyv[yysp - 2]; f(yyv[yysp - 0], \"$1\", '$'); }",
            translateAction("{ $$ = $1; f($3, \"$1\", '$'); }", 3, "g.y", 1));
  const Built b = build("%token A B\n%%\ns : x B { $$ = $2; }\n  | x\n  | ;\nx : A ;\n", "dir/g.y");
  const ParserOutput out = writeParser(b.g, b.t, "g");
  EXPECT_EQ(0u, out.header.find("// Generated by qvyacc from dir/g.y - do not edit.\n"));
  EXPECT_NE(std::string::npos, out.header.find("constexpr int A = 257;\nconstexpr int B = 258;\n"));
  const std::string& s = out.source;
  EXPECT_EQ(0u, s.find("// Generated by qvyacc from dir/g.y - do not edit.\n"));
  EXPECT_NE(std::string::npos, s.find("#line 3 \"dir/g.y\"\n{ yyval = yyv[yysp - 0]; }\n"));
  EXPECT_NE(std::string::npos,
            s.find("    case 2:  /* s : x */\n      yyval = yyfirstvalue(1);\n"));
  EXPECT_NE(std::string::npos, s.find("    case 3:  /* s :  */\n      break;\n"));
  EXPECT_NE(std::string::npos, s.find("  /* 3 */ {0, -2, \"s\", \"\"},\n"));
  EXPECT_NE(std::string::npos, s.find("  /* 1 */ {257, \"A\", \"\"},\n"));
}

}  // namespace
}  // namespace qvyacc
