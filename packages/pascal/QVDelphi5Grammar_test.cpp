// The Object Pascal grammar: the figures of its LALR(1) tables and the rule and token vocabulary
// that trees, schemas and users' queries are built on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QVDelphi5Parser.gen.h"
#include "QVLexLib.h"
#include "QVTestSupport.h"

namespace {

// Runs the parser generator's statistics on the grammar and returns its output lines.
std::vector<std::string> GrammarStats() {
  const std::string command =
      std::string("'") + QV_QVYACC_PATH + "' --stats '" + QV_PASCAL_GRAMMAR + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> lines;
  if (!pipe) return lines;
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    text.append(buffer.data(), n);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int WordCount(const std::string& text) {
  std::istringstream in(text);
  int count = 0;
  for (std::string word; in >> word;) ++count;
  return count;
}

// The packed actions and gotos answer for every state and symbol what a walk of the state's
// entries from the first answers: the same act, or none.
TEST(QVDelphi5GrammarTest, PackedTablesAgreeWithTheWalk) {
  const TYYParseTables& t = TTemplatedParser::yyTables();
  ASSERT_NE(t.yypa.base, nullptr);
  ASSERT_NE(t.yypg.base, nullptr);
  const int states = t.yynstates;
  ASSERT_EQ(states, 1058);
  int lowest = 0, highest = 0;
  for (int k = 0; k < t.yyah[states - 1]; ++k) highest = std::max(highest, t.yya[k].sym);
  for (int k = 0; k < t.yygh[states - 1]; ++k) lowest = std::min(lowest, t.yyg[k].sym);
  for (int state = 0; state < states; ++state) {
    for (int sym = -1; sym <= highest + 1; ++sym) {
      int walked = 0, packed = 0;
      const bool inWalk = yywalkLookup(t.yya, t.yyal, t.yyah, state, sym, walked);
      ASSERT_EQ(inWalk, yypackedLookup(t.yypa, state, sym, packed)) << state << " " << sym;
      if (inWalk) {
        ASSERT_EQ(walked, packed) << state << " " << sym;
      }
    }
    for (int sym = lowest - 1; sym <= 1; ++sym) {
      int walked = 0, packed = 0;
      const bool inWalk = yywalkLookup(t.yyg, t.yygl, t.yygh, state, sym, walked);
      ASSERT_EQ(inWalk, yypackedLookup(t.yypg, state, -sym, packed)) << state << " " << sym;
      if (inWalk) {
        ASSERT_EQ(walked, packed) << state << " " << sym;
      }
    }
  }
}

TEST(QVDelphi5GrammarTest, TableFigures) {
  const std::vector<std::string> lines = GrammarStats();
  std::map<std::string, std::string> figures;
  std::vector<std::string> conflicts;
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos && line.find(' ') == colon + 1)
      figures[line.substr(0, colon)] = line.substr(colon + 2);
    if (line.find("tkElse") != std::string::npos) conflicts.push_back(line);
  }
  EXPECT_EQ("1058", figures["states"]);
  EXPECT_EQ("18247", figures["actions"]);
  EXPECT_EQ("3969", figures["gotos"]);
  EXPECT_EQ("570", figures["default-reductions"]);
  EXPECT_EQ("1", figures["shift/reduce"]);
  EXPECT_EQ("0", figures["reduce/reduce"]);
  // The dangling else: reported once (stderr and the stats list may both carry it).
  ASSERT_FALSE(conflicts.empty()) << "no conflict on tkElse reported";
  for (const std::string& line : conflicts) EXPECT_NE(std::string::npos, line.find("488")) << line;
}

TEST(QVDelphi5GrammarTest, Counts) {
  EXPECT_EQ(687, TTemplatedParser::yyruleCount());
  EXPECT_EQ(171, TTemplatedParser::yytokenCount());
}

// Rule numbers, names and bodies are what users' queries refer to.
TEST(QVDelphi5GrammarTest, RuleVocabulary) {
  struct Case {
    int rule;
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {1, "parse_goal", "program_file"},
      {4, "parse_goal", "package_file"},
      {5, "error_recovery", "tkInterface"},
      {16, "error_recovery", "tkSemiColon"},
      {17, "program_file", "program_heading main_uses_clause program_block tkPoint"},
      {18, "program_heading", ""},
      {38, "main_used_unit_name", "tkIdentifier tkIn tkStringLiteral"},
      {65, "unit_file",
       "unit_heading interface_part implementation_part initialization_part tkPoint"},
      {195, "type_decl", "error error_recovery"},
      {220, "simple_type_identifier", "tkIdentifier"},
      {381, "var_decl", "var_name_list error error_recovery"},
      {402, "proc_heading", "tkProcedure proc_name error error_recovery"},
      {410, "func_heading", "tkFunction func_name error error_recovery"},
      {439, "asm_block", "impl_decl_sect_list tkAsmBody tkSemiColon"},
      {488, "if_then_else_branch", "tkThen then_branch"},
      {489, "if_then_else_branch", "tkThen then_branch tkElse else_branch"},
      {532, "expr", "simple_expr relop expr"},
      {534, "expr", "simple_expr tkColon simple_expr tkColon simple_expr"},
      {601, "literal", "tkAsciiChar literal"},
      {672, "visibility_specifier", "tkPrivate"},
      {677, "other", "tkExternal"},
      {678, "identifier", "tkIdentifier"},
      {687, "identifier", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(c.rule, TTemplatedParser::yyruleId(c.rule));
    EXPECT_EQ(c.name, TTemplatedParser::yyruleName(c.rule));
    EXPECT_EQ(c.body, TTemplatedParser::yyruleBody(c.rule));
  }
}

// Every rule's length is the number of words of its body; the empty rules are exactly these.
TEST(QVDelphi5GrammarTest, RuleLengthsAndEmptyRules) {
  const std::vector<int> expectedEmpty = {18,  28,  33,  42,  58,  60,  63,  76,  79,  82,  84,
                                          170, 185, 259, 277, 279, 326, 352, 354, 356, 358, 369,
                                          386, 433, 441, 443, 465, 495, 501, 518, 582};
  std::vector<int> empty;
  int longest = 0;
  for (int rule = 1; rule <= 687; ++rule) {
    const int len = TTemplatedParser::yyruleLen(rule);
    EXPECT_EQ(WordCount(TTemplatedParser::yyruleBody(rule)), len) << "rule " << rule;
    if (len == 0) empty.push_back(rule);
    longest = std::max(longest, len);
  }
  EXPECT_EQ(expectedEmpty, empty);
  EXPECT_EQ(7, longest);
}

// All rules of one left side are numbered consecutively, and there are 255 left sides.
TEST(QVDelphi5GrammarTest, RulesGroupedByLeftSide) {
  std::vector<std::string> names;
  for (int rule = 1; rule <= 687; ++rule) {
    const std::string name = TTemplatedParser::yyruleName(rule);
    if (names.empty() || names.back() != name) {
      EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), name))
          << name << " is split at rule " << rule;
      names.push_back(name);
    }
  }
  EXPECT_EQ(255u, names.size());
}

// Nonterminals are numbered -2, -3, ... by their first appearance in the rules, left side or
// body; the rule table of the generated parser (read back from its source, one row per rule)
// carries each rule's left-side number.
TEST(QVDelphi5GrammarTest, NonterminalNumbersByFirstAppearance) {
  std::map<int, int> symOfRule;
  std::ifstream in(QV_PASCAL_PARSER_GEN);
  ASSERT_TRUE(in) << QV_PASCAL_PARSER_GEN;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("const YYRRec yyr[", 0) == 0) inTable = true;
    if (!inTable) continue;
    if (line == "};") break;
    // A row: /* 17 */ {4, -3, "program_file", "program_heading main_uses_clause ..."},
    int rule = 0, len = 0, sym = 0, used = 0;
    if (sscanf(line.c_str(), " /* %d */ {%d, %d, %n", &rule, &len, &sym, &used) != 3 || used == 0 ||
        rule < 1)
      continue;
    const std::string rest = line.substr(static_cast<size_t>(used));
    const size_t nameEnd = rest.find('"', 1);
    const size_t bodyStart = rest.find('"', nameEnd + 1) + 1;
    const size_t bodyEnd = rest.find('"', bodyStart);
    ASSERT_TRUE(rest[0] == '"' && bodyEnd != std::string::npos) << line;
    symOfRule[rule] = sym;
    EXPECT_EQ(TTemplatedParser::yyruleLen(rule), len) << rule;
    EXPECT_EQ(TTemplatedParser::yyruleName(rule), rest.substr(1, nameEnd - 1)) << rule;
    EXPECT_EQ(TTemplatedParser::yyruleBody(rule), rest.substr(bodyStart, bodyEnd - bodyStart))
        << rule;
  }
  ASSERT_EQ(687u, symOfRule.size());

  std::set<std::string> nonterminals;
  for (int rule = 1; rule <= 687; ++rule) nonterminals.insert(TTemplatedParser::yyruleName(rule));
  std::map<std::string, int> number;
  auto see = [&](const std::string& symbol) {
    if (nonterminals.count(symbol) && !number.count(symbol))
      number[symbol] = -2 - static_cast<int>(number.size());
  };
  for (int rule = 1; rule <= 687; ++rule) {
    see(TTemplatedParser::yyruleName(rule));
    std::istringstream body(TTemplatedParser::yyruleBody(rule));
    for (std::string symbol; body >> symbol;) see(symbol);
  }
  for (int rule = 1; rule <= 687; ++rule)
    EXPECT_EQ(number[TTemplatedParser::yyruleName(rule)], symOfRule[rule]) << "rule " << rule;

  const std::map<std::string, int> fixed = {
      {"parse_goal", -2},   {"program_file", -3},   {"unit_file", -4},       {"library_file", -5},
      {"package_file", -6}, {"error_recovery", -7}, {"program_heading", -8},
  };
  for (const auto& [name, sym] : fixed) EXPECT_EQ(sym, number[name]) << name;
  EXPECT_EQ(-256, number["other"]);
}

TEST(QVDelphi5GrammarTest, TokenTable) {
  for (int index = 1; index <= 171; ++index) {
    EXPECT_EQ(256 + index, TTemplatedParser::yytokenId(index)) << "entry " << index;
    EXPECT_EQ("", TTemplatedParser::yytokenBody(index)) << "entry " << index;
  }
  const std::map<int, const char*> named = {
      {257, "tkAsciiChar"}, {258, "tkAsmBody"},   {262, "tkIdentifier"}, {264, "tkInteger"},
      {268, "tkSpace"},     {275, "tkAddressOf"}, {288, "tkSymbol"},     {289, "tkAt"},
      {291, "tkArray"},     {302, "tkElse"},      {347, "tkWith"},       {348, "tkMinus"},
      {360, "tkEqual"},     {367, "tkNotEqual"},  {370, "tkOrdInteger"}, {392, "tkRegister"},
      {398, "tkStdcall"},   {406, "tkExport"},    {423, "tkResident"},   {427, "tkWriteOnly"},
  };
  for (const auto& [kind, name] : named) {
    EXPECT_EQ(name, TTemplatedParser::yytokenName(kind - 256)) << kind;
    EXPECT_EQ(kind, TTemplatedParser::yytokenId(kind - 256)) << name;
  }
  // The generated kind constants agree with the table.
  EXPECT_EQ(257, tkAsciiChar);
  EXPECT_EQ(302, tkElse);
  EXPECT_EQ(427, tkWriteOnly);
}

TEST(QVDelphi5GrammarTest, IndexOutOfRangeIsAnError) {
  EXPECT_THROW(TTemplatedParser::yyruleLen(0), std::out_of_range);
  EXPECT_THROW(TTemplatedParser::yyruleLen(688), std::out_of_range);
  EXPECT_THROW(TTemplatedParser::yytokenId(0), std::out_of_range);
  EXPECT_THROW(TTemplatedParser::yytokenId(172), std::out_of_range);
}

// Source text whose tokens are separated by spaces, each word turned into its token kind:
// punctuation by its spelling, numbers, literals and #-characters by their first character,
// keywords by the name of their kind (Integer is tkOrdInteger), anything else an identifier.
// The scanner object only reads the file back for warnings; it never scans.
class TWordLexer final : public TQVLexer {
 public:
  using TQVLexer::TQVLexer;
  int lex() override { return 0; }
};

int WordKind(const std::string& word) {
  static const std::map<std::string, int> punctuation = {
      {";", tkSemiColon},     {":", tkColon},     {",", tkComma},      {".", tkPoint},
      {"..", tkDotDot},       {"(", tkRoundOpen}, {")", tkRoundClose}, {"[", tkSquareOpen},
      {"]", tkSquareClose},   {"=", tkEqual},     {":=", tkAssign},    {"^", tkDeref},
      {"@", tkAddressOf},     {"+", tkPlus},      {"-", tkMinus},      {"*", tkStar},
      {"/", tkSlash},         {"<", tkLower},     {">", tkGreater},    {"<=", tkLowerEqual},
      {">=", tkGreaterEqual}, {"<>", tkNotEqual},
  };
  if (auto it = punctuation.find(word); it != punctuation.end()) return it->second;
  if (isdigit(static_cast<unsigned char>(word[0]))) return tkInteger;
  if (word[0] == '\'') return tkStringLiteral;
  if (word[0] == '#') return tkAsciiChar;
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
  };
  if (upper(word) == "INTEGER") return tkOrdInteger;
  for (int index = 1; index <= TTemplatedParser::yytokenCount(); ++index)
    if (upper(TTemplatedParser::yytokenName(index).substr(2)) == upper(word))
      return TTemplatedParser::yytokenId(index);
  return tkIdentifier;
}

class TWordParser final : public TTemplatedParser {
 public:
  explicit TWordParser(const std::string& Url) : TTemplatedParser(Url), fLexer(Url) {
    int line = 0;
    for (const std::string& text : fLexer.input()) {
      ++line;
      std::istringstream words(text);
      size_t from = 0;
      for (std::string word; words >> word;) {
        const size_t col = text.find(word, from);
        from = col + word.size();
        TQVLexerFrame frame{static_cast<uint16_t>(WordKind(word)), line,
                            static_cast<int16_t>(col + 1), line,
                            static_cast<int16_t>(col + 1 + word.size())};
        fTokens.push_back({static_cast<int32_t>(fTokens.size()), frame, &fLexer});
      }
    }
  }
  TQVParserToken yylex() override {
    if (fNext < fTokens.size()) return fTokens[fNext++];
    return {static_cast<int32_t>(fTokens.size()), {}, nullptr};
  }

 private:
  TWordLexer fLexer;
  std::vector<TQVParserToken> fTokens;
  size_t fNext = 0;
};

struct Span {
  int rule, left, right;
  bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "r" << s.rule << " " << s.left << ".." << s.right;
}

// Whole files through the generated parser: the shapes the grammar must accept, the dangling
// else, the four resynchronising rules and their warnings, and errors no rule covers.
TEST(QVDelphi5GrammarTest, ParsesTokenStreams) {
  struct Case {
    const char* source;
    bool accepted;
    int errors;
    std::vector<std::string> warnings;  // message|token text|line|column
    // Frames that must be present, with their token spans. A resynchronising rule keeps the
    // value of its synchronising token, so its frame starts there.
    std::vector<Span> spans;
  };
  const Case cases[] = {
      {"unit U ; interface implementation end .",
       true,
       0,
       {},
       {{65, 0, 6}, {66, 0, 2}, {68, 3, 3}, {69, 4, 4}, {70, 5, 5}}},
      {"unit U ; interface implementation end", false, 1, {}, {}},
      // Empty symbols carry no token: a rule starts at its first real token, so the heading
      // stays outside the block and an empty statement list wraps nothing.
      {"begin end .", true, 0, {}, {{26, 0, 1}, {484, 0, 1}, {17, 0, 2}, {1, 0, 2}}},
      {"program P ; begin end .", true, 0, {}, {{19, 0, 2}, {26, 3, 4}, {484, 3, 4}, {17, 0, 5}}},
      {"program P ; uses A in 'a.pas' , B ; begin end .", true, 0, {}, {{19, 0, 2}, {38, 4, 6}}},
      // The else belongs to the inner if.
      {"begin if a then if b then x else y end .", true, 0, {}, {{488, 3, 9}, {489, 6, 9}}},
      {"begin x := 'a' #13 'b' end .", true, 0, {}, {{600, 3, 5}, {601, 4, 5}, {598, 5, 5}}},
      {"unit U ; interface type T = class property Read : Integer read FRead ; end ; var Name : "
       "Integer ; implementation end .",
       true,
       0,
       {},
       {{685, 9, 9}, {686, 18, 18}}},
      {"unit U ; interface type X = ; Y = Integer ; implementation end .",
       true,
       1,
       {"Ambigious syntax in type declaration.|;|1|29"},
       {{195, 7, 7}}},
      // The action's yyerrok makes an error right after a recovery count again.
      {"unit U ; interface type X = ; = ; Y = Integer ; implementation end .",
       true,
       2,
       {"Ambigious syntax in type declaration.|;|1|29",
        "Ambigious syntax in type declaration.|;|1|33"},
       {{195, 7, 7}, {195, 9, 9}}},
      {"unit U ; interface var a , : Integer ; implementation end .",
       true,
       1,
       {"Ambigious syntax in variable declaration.|;|1|38"},
       {{381, 9, 9}}},
      {"unit U ; interface implementation procedure P ( x : ) ; begin end ; end .",
       true,
       1,
       {"Ambigious syntax in procedure heading.|;|1|55"},
       {{402, 11, 11}}},
      {"unit U ; interface implementation function G ( : Integer ; begin end ; end .",
       true,
       1,
       {"Ambigious syntax in function heading.|;|1|58"},
       {{410, 10, 10}}},
      {"unit U ; interface implementation begin x := ; end .", false, 1, {}, {}},
      {"begin StringResource end .", false, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TWordParser p(QVTestFile("in.pas", std::string(c.source) + "\n"));
    std::vector<std::string> warnings;
    p.OnWarning = [&](const std::string&, const std::string& reason, const std::string&,
                      const std::string& token, int32_t line, int32_t col) {
      warnings.push_back(reason + "|" + token + "|" + std::to_string(line) + "|" +
                         std::to_string(col));
    };
    EXPECT_EQ(c.accepted, p.yyparse());
    EXPECT_EQ(c.errors, p.yynerrs);
    EXPECT_EQ(c.warnings, warnings);
    if (!c.accepted) continue;
    p.TransformFrames();
    std::vector<Span> spans;
    for (PQVParserFrame f : p.fFramesByLeft) spans.push_back({f->Rule, f->Left, f->Right});
    for (const Span& s : c.spans)
      EXPECT_NE(spans.end(), std::find(spans.begin(), spans.end(), s)) << s;
  }
}

}  // namespace
