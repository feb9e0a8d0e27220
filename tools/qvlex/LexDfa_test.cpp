#include "LexDfa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../common/GenError.h"
#include "LexDef.h"
#include "LexOutput.h"

namespace qvlex {
namespace {

struct Tok {
  int rule;
  std::string text;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << t.rule << ":\"" << t.text << "\"";
}

/// Runs the automaton the way the engine's driver does (marks, matches, most recent marked
/// match wins, an unmatched character is skipped); returns rule numbers and token texts.
std::vector<Tok> scan(const Dfa& dfa, const std::string& input) {
  std::vector<Tok> out;
  std::vector<int> yypos(257, 0);
  size_t p = 0;
  bool lineStart = true;
  while (p < input.size()) {
    int state = lineStart ? 1 : 0;
    std::string text;
    std::vector<int> matches;
    for (;;) {
      const DfaState& s = dfa.states[state];
      for (int r : s.marks) yypos[r] = static_cast<int>(text.size());
      for (auto it = s.matches.rbegin(); it != s.matches.rend(); ++it) matches.push_back(*it);
      if (s.transitions.empty()) break;
      const size_t at = p + text.size();
      const unsigned char c = at < input.size() ? input[at] : 0;
      text += static_cast<char>(c);
      int next = -1;
      for (const DfaTransition& t : s.transitions)
        if (t.chars.has(c)) next = t.target;
      if (next < 0) break;
      state = next;
    }
    while (!matches.empty() && yypos[matches.back()] == 0) matches.pop_back();
    if (matches.empty()) {
      lineStart = input[p] == '\n';
      ++p;  // skipped
      continue;
    }
    const int rule = matches.back();
    const int len = yypos[rule];
    yypos[rule] = 0;
    out.push_back({rule, input.substr(p, len)});
    lineStart = input[p + len - 1] == '\n';
    p += len;
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kDfmRules = std::string(MORVANE_SOURCE_DIR) + "/packages/dfm/QVDelphi5DfmLexer.l";

TEST(LexDfa, DfmRulesAutomatonFigures) {
  const LexDef def = readLexSpec(readFile(kDfmRules), "QVDelphi5DfmLexer.l");
  ASSERT_EQ(29u, def.rules.size());
  const Dfa dfa = buildDfa(def);
  // One state per distinct set of positions, both start states, no minimisation.
  EXPECT_EQ("states: 57\nmarks: 79\nmatches: 80\ntransitions: 112\n", statsText(dfa));
  // Both start states are built and have the same transitions.
  ASSERT_GE(dfa.states.size(), 2u);
  EXPECT_EQ(dfa.states[0].positions, dfa.states[1].positions);
  EXPECT_EQ(dfa.states[0].transitions.size(), dfa.states[1].transitions.size());
}

TEST(LexDfa, DfmRulesScanAsDescribed) {
  const LexDef def = readLexSpec(readFile(kDfmRules), "QVDelphi5DfmLexer.l");
  const Dfa dfa = buildDfa(def);
  struct Case {
    std::string input;
    std::vector<Tok> tokens;
  };
  const std::vector<Case> cases = {
      {"OBJECT Object object", {{3, "OBJECT"}, {25, " "}, {3, "Object"}, {25, " "}, {3, "object"}}},
      {"InHeRiTeD inline END", {{5, "InHeRiTeD"}, {25, " "}, {4, "inline"}, {25, " "}, {6, "END"}}},
      {"ends objects _x1", {{8, "ends"}, {25, " "}, {8, "objects"}, {25, " "}, {8, "_x1"}}},
      {"1E5 12", {{7, "1E5"}, {25, " "}, {7, "12"}}},
      {"1.5E+3 1.25 1.5 1.5E",
       {{9, "1.5E+3"},
        {25, " "},
        {9, "1.25"},
        {25, " "},
        {9, "1.5"},
        {25, " "},
        {9, "1.5"},
        {8, "E"}}},
      {"1. ", {{10, "1."}, {25, " "}}},  // the space is context, not token
      {"1.]", {{10, "1."}, {14, "]"}}},
      {"1.\n", {{10, "1."}, {26, "\n"}}},
      {"1..", {{7, "1"}, {23, "."}, {23, "."}}},
      {"1.", {{7, "1"}, {23, "."}}},  // NUL (end of input) is not a context character
      {"1E", {{7, "1"}, {8, "E"}}},
      {"-", {{12, "-"}}},  // rule 17 has the same pattern and loses the tie
      {"#13#10#x", {{11, "#13"}, {11, "#10"}, {29, "#"}, {8, "x"}}},
      {"+\t\xe9", {{29, "+"}, {29, "\t"}, {29, "\xe9"}}},
      {"\f\r;", {{27, "\f"}, {28, "\r"}, {22, ";"}}},
      {"'{", {{1, "'"}, {2, "{"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tokens, scan(dfa, c.input)) << c.input;
}

TEST(LexDfa, DfmRuleTenContextNeedNotExcludeDigits) {
  // Written as the original tables have it, rule 10's context admits digits; after "1." a
  // digit always lets rule 9 match longer, so the scanner decides as if digits were excluded.
  const std::string text = readFile(kDfmRules);
  const std::string ours = "{digit}+\\./[^\\0.]";
  const size_t at = text.find(ours);
  ASSERT_NE(std::string::npos, at);
  std::string strict = text;
  strict.replace(at, ours.size(), "{digit}+\\./[^\\0.0-9]");
  const Dfa a = buildDfa(readLexSpec(text, "a.l"));
  const Dfa b = buildDfa(readLexSpec(strict, "b.l"));
  const std::string alphabet = "1.E+ x\n";
  std::vector<std::string> inputs{""};
  for (int len = 1; len <= 5; ++len)
    for (size_t i = inputs.size(); i-- > 0;)
      if (static_cast<int>(inputs[i].size()) == len - 1)
        for (char c : alphabet) inputs.push_back(inputs[i] + c);
  for (const std::string& in : inputs) ASSERT_EQ(scan(a, in), scan(b, in)) << in;
}

/// Builds the automaton of a small rules text; each rule's action is irrelevant here.
Dfa build(const std::string& rules, LexDef* specOut = nullptr) {
  LexDef def = readLexSpec("%%\n" + rules, "t.l");
  Dfa dfa = buildDfa(def);
  if (specOut) *specOut = def;
  return dfa;
}

TEST(LexDfa, LongestMatchTiesAndContext) {
  struct Case {
    const char* rules;
    const char* input;
    std::vector<Tok> tokens;
  };
  const std::vector<Case> cases = {
      // Longest match beats rule order; equal lengths go to the lower rule.
      {"a x;\nab x;\n[a-z]+ x;\n", "ab abc a", {{2, "ab"}, {3, "abc"}, {1, "a"}}},
      {"[a-z]+ x;\nif x;\n", "if", {{1, "if"}}},
      {"if x;\n[a-z]+ x;\n", "if", {{1, "if"}}},
      // A keyword in either letter case, and only as a whole word.
      {"(?i:begin) x;\n[A-Za-z]+ x;\n", "BeGiN begins", {{1, "BeGiN"}, {2, "begins"}}},
      // Trailing context: the context is matched but given back.
      {"ab/cd x;\n[a-z] x;\n",
       "abcd abce",
       {{1, "ab"}, {2, "c"}, {2, "d"}, {2, "a"}, {2, "b"}, {2, "c"}, {2, "e"}}},
      {"[0-9]+/\\.\\. x;\n\\.\\. x;\n[0-9]+\\.[0-9]* x;\n[0-9]+ x;\n",
       "1..2 1.5",
       {{1, "1"}, {2, ".."}, {4, "2"}, {3, "1.5"}}},
      // "$" is a context of LF; "^" only at the beginning of a line.
      {"x$ x;\nx y;\n\\n z;\n", "xx\n", {{2, "x"}, {1, "x"}, {3, "\n"}}},
      {"^# x;\n# y;\n\\n z;\n", "##\n#", {{1, "#"}, {2, "#"}, {3, "\n"}, {1, "#"}}},
      // Characters without a rule are skipped.
      {"a x;\n", "xa", {{1, "a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tokens, scan(build(c.rules), c.input)) << c.rules;
}

TEST(LexDfa, ContextRuleIsMarkedWhereItsContextBegins) {
  const Dfa dfa = build("ab/cd x;\n");
  // Start states, "a", "ab" (mark), "abc", "abcd" (match).
  ASSERT_EQ(6u, dfa.states.size());
  EXPECT_EQ(1, dfa.markCount());
  EXPECT_EQ(1, dfa.matchCount());
  for (const DfaState& s : dfa.states) EXPECT_FALSE(!s.marks.empty() && !s.matches.empty());
}

TEST(LexDfa, EscapesAndClasses) {
  struct Case {
    const char* pattern;
    std::vector<int> in;   // characters the one-character pattern accepts
    std::vector<int> out;  // and some it does not
  };
  const std::vector<Case> cases = {
      {"\\0", {0}, {'0'}},
      {"\\n", {10}, {'n'}},
      {"\\x41", {'A'}, {'x'}},
      {"\\xff", {255}, {0}},
      {"\\101", {'A'}, {'1'}},
      {"\\\\", {'\\'}, {}},
      {"\\.", {'.'}, {'a'}},
      {"\\f", {12}, {'f'}},
      {"\"\\\"\"", {'"'}, {}},
      {"[^\\0\\n]", {1, 9, 'a', 255}, {0, 10}},
      {"[^a]", {0, 10, 255, 'b'}, {'a'}},
      {"[]a]", {']', 'a'}, {'b'}},
      {"[a-]", {'a', '-'}, {'b'}},
      {"[\\x00-\\x1f]", {0, 31}, {32}},
      {".", {1, 'a', 255}, {0, 10}},
      {"(?i:[a-c])", {'A', 'b', 'C'}, {'d'}},
      {"(?i:\"q\")", {'q', 'Q'}, {'r'}},
  };
  for (const Case& c : cases) {
    const Dfa dfa = build(std::string(c.pattern) + " x;\n");
    ASSERT_FALSE(dfa.states[0].transitions.empty()) << c.pattern;
    const CharSet& cs = dfa.states[0].transitions[0].chars;
    EXPECT_EQ(1u, dfa.states[0].transitions.size()) << c.pattern;
    for (int ch : c.in) EXPECT_TRUE(cs.has(ch)) << c.pattern << " should accept " << ch;
    for (int ch : c.out) EXPECT_FALSE(cs.has(ch)) << c.pattern << " should reject " << ch;
  }
}

TEST(LexReader, SectionsDirectivesAndActions) {
  const std::string text =
      "%{\n#include \"x.h\"\n%}\n"
      "%class TMyLexer\n%base TOther\n%include \"Other.h\"\n"
      "%members{\n  void more();\n%}\n"
      "D [0-9]   /* digits */\n"
      "%%\n"
      "{D}+    { if (x) { yyreturn(1); } /* } */ }\n"
      "\"}\"     |\n"
      "a       yyreturn(2);   // two\n"
      "%%\n"
      "int tail;\n";
  const LexDef def = readLexSpec(text, "in.l");
  EXPECT_EQ("TMyLexer", def.className);
  EXPECT_EQ("TOther", def.baseClass);
  EXPECT_EQ("Other.h", def.baseHeader);
  EXPECT_EQ("#include \"x.h\"\n", def.topCode);
  EXPECT_EQ(2, def.topCodeLine);
  EXPECT_EQ("  void more();\n", def.members);
  ASSERT_EQ(3u, def.rules.size());
  EXPECT_EQ("{ if (x) { yyreturn(1); } /* } */ }", def.rules[0].action);
  EXPECT_EQ(12, def.rules[0].actionLine);
  EXPECT_EQ("yyreturn(2);   // two", def.rules[1].action);  // '|': the next rule's action
  EXPECT_EQ(14, def.rules[1].actionLine);
  EXPECT_EQ("int tail;\n", def.userCode);
  EXPECT_EQ(16, def.userCodeLine);
}

TEST(LexReader, ErrorsNameFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"%%\na {\n", "in.l:2: unterminated action (missing '}')"},
      {"%%\na\n", "in.l:2: rule without an action"},
      {"a [0-9\n%%\n", "in.l:1: bad pattern: unterminated character class"},
      {"%%\n(ab x;\n", "in.l:2: bad pattern: missing ')'"},
      {"%%\nab) x;\n", "in.l:2: bad pattern: unbalanced ')'"},
      {"%%\n\"ab x;\n", "in.l:2: bad pattern: unterminated string"},
      {"%%\n*a x;\n", "in.l:2: bad pattern: '*' without an operand"},
      {"%%\n[b-a] x;\n", "in.l:2: bad pattern: character range out of order"},
      {"%%\n{nope} x;\n", "in.l:2: bad pattern: undefined definition {nope}"},
      {"%%\na{2} x;\n", "in.l:2: bad pattern: repetition counts {n,m} are not supported"},
      {"%%\na* x;\n", "in.l:2: bad pattern: the pattern matches the empty string"},
      {"%%\na/b/c x;\n", "in.l:2: bad pattern: more than one trailing context '/'"},
      {"%%\n\\x x;\n", "in.l:2: bad pattern: '\\x' without hexadecimal digits"},
      {"%%\na x;\nb |\n", "in.l:3: the last rule's action is '|' (there is no next rule)"},
      {"%foo\n%%\na x;\n", "in.l:1: unknown directive %foo"},
      {"%{\nint x;\n", "in.l:1: unterminated %{ block (missing %})"},
      {"a\n%%\n", "in.l:1: expected white space after the definition name 'a'"},
      {"a b\n", "in.l:2: missing %% before the rules"},
      {"%%\n", "in.l:2: no rules"},
      {"%%\n  a x;\n", "in.l:2: expected a rule: a pattern at the start of the line"},
  };
  for (const Case& c : cases) {
    try {
      readLexSpec(c.text, "in.l");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const gen::GenError& e) {
      EXPECT_EQ(c.message, e.what()) << c.text;
    }
  }
}

TEST(LexOutput, GeneratedTextHasMarkerTablesAndLineDirectives) {
  LexDef def = readLexSpec("%%\nab/cd { yyreturn(1); }\n[a-z] yyreturn(2);\n", "dir/in.l");
  const Dfa dfa = buildDfa(def);
  const LexOutput out = writeScanner(def, dfa, "in");
  EXPECT_EQ(0u, out.header.find("// Generated by qvlex from dir/in.l - do not edit.\n"));
  EXPECT_EQ(0u, out.source.find("// Generated by qvlex from dir/in.l - do not edit.\n"));
  EXPECT_NE(std::string::npos, out.source.find("#line 2 \"dir/in.l\"\n{ yyreturn(1); }\n"));
  EXPECT_NE(std::string::npos, out.source.find("const int yyk[yynmarks + 1] = {\n  /* 0 */ 0, "));
  // A #line back into the generated file names the line that follows it.
  const std::string& s = out.source;
  const size_t back = s.find("#line ", s.find("#line 2 \"dir/in.l\""));
  const size_t back2 = s.find("#line ", back + 1);
  const int named = std::stoi(s.substr(back2 + 6));
  int line = 1;
  for (size_t i = 0; i < back2; ++i) line += s[i] == '\n';
  EXPECT_EQ(line + 1, named);
}

}  // namespace
}  // namespace qvlex
