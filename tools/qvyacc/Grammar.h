// A grammar as read from its file: symbols with their external numbers, rules with their
// actions, and the code sections copied into the generated parser.
#pragma once

#include <string>
#include <vector>

namespace qvyacc {

/// Symbols are numbered internally: terminals first (0 end of input, 1 error, then the declared
/// tokens), then nonterminals (the accepting start first). External numbers follow the tables:
/// terminals 0, 256, 257...; nonterminals -1 (accepting start), -2, -3, ...
struct Symbol {
  std::string name;
  bool terminal = false;
  int number = 0;  // external number
  int line = 0;    // where it was declared or first used
  bool hasRules = false;
};

struct Rule {
  int lhs = 0;           // symbol index of the left side
  std::vector<int> rhs;  // symbol indexes of the body
  std::string action;    // C++ code with $$ and $N still in it; empty: default value pass
  bool hasAction = false;
  int line = 0;        // line of the rule
  int actionLine = 0;  // line where the action starts
};

struct Grammar {
  std::string fileName;
  std::string className = "TTemplatedParser";
  std::string nameSpace;  // %namespace: the class lives in it, named at global scope by a using
  std::string baseClass = "TQVParser";
  std::string baseHeader = "QVYaccLib.h";
  std::string topCode;
  int topCodeLine = 0;
  std::string headerCode;
  int headerCodeLine = 0;
  std::string members;
  int membersLine = 0;
  std::string userCode;
  int userCodeLine = 0;

  std::vector<Symbol> symbols;
  int terminalCount = 0;  // symbols [0, terminalCount) are terminals
  int acceptSymbol = 0;   // index of the accepting start (-1)
  int startSymbol = 0;    // index of the start symbol
  /// rules[0] is the unnumbered accepting rule (accept : start); rules[r] is rule r.
  std::vector<Rule> rules;

  bool isTerminal(int s) const { return s < terminalCount; }
  int nonterminalCount() const { return static_cast<int>(symbols.size()) - terminalCount; }
  /// The body as stored in the rule table: names separated by one space.
  std::string bodyText(int rule) const;
};

/// Collects warnings (a name used but neither a token nor defined by a rule).
struct WarningSink {
  std::vector<std::string> messages;  // "file:line: warning: ..."
};

/// Reads a grammar file; throws gen::GenError on the first fault, warns through `warn`.
Grammar readGrammar(const std::string& text, const std::string& fileName, WarningSink* warn);

}  // namespace qvyacc
