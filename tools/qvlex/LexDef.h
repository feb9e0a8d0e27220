// The lexical rules of one input file: the rules' patterns as syntax trees over numbered
// positions, their actions, and the code sections copied into the generated scanner.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvlex {

/// A set of byte values 0..255.
struct CharSet {
  std::array<uint64_t, 4> w{};

  void add(int c) { w[c >> 6] |= uint64_t{1} << (c & 63); }
  void addRange(int lo, int hi) {
    for (int c = lo; c <= hi; ++c) add(c);
  }
  bool has(int c) const { return (w[c >> 6] >> (c & 63)) & 1; }
  bool empty() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
  void unite(const CharSet& o) {
    for (int i = 0; i < 4; ++i) w[i] |= o.w[i];
  }
  CharSet complement() const {
    CharSet r;
    for (int i = 0; i < 4; ++i) r.w[i] = ~w[i];
    return r;
  }
  /// Adds the other letter case of every ASCII letter in the set.
  void foldCase() {
    for (int c = 'A'; c <= 'Z'; ++c)
      if (has(c) || has(c + 32)) {
        add(c);
        add(c + 32);
      }
  }
  bool operator==(const CharSet&) const = default;
};

/// A leaf of a rule's pattern. Char positions read one character; a Mark position stands where
/// a trailing context begins and an End position where the rule's whole pattern ends. Neither
/// of the two reads anything: a state that holds them marks or matches the rule.
enum class PosKind { Char, Mark, End };

struct Position {
  PosKind kind = PosKind::Char;
  CharSet chars;  // the characters a Char position reads
  int rule = 0;   // rule number (1-based)
};

struct ReNode {
  enum Kind { Leaf, Cat, Alt, Star, Plus, Opt } kind = Leaf;
  int left = -1;   // operand (Cat, Alt: the first one)
  int right = -1;  // second operand of Cat and Alt
  int pos = -1;    // position of a Leaf
};

struct LexRule {
  int number = 0;            // 1-based, in the order written
  int line = 0;              // line of the pattern
  std::string pattern;       // pattern text as written
  int root = -1;             // the whole rule: pattern, optional mark and context, end position
  bool atLineStart = false;  // ^r: only in start state 1
  bool hasContext = false;   // r/s
  std::string action;        // C++ code of the action
  int actionLine = 0;        // line where the action's code starts
};

struct LexDef {
  std::string fileName;  // as written in messages and #line directives
  std::string className = "TTemplatedLexer";
  std::string nameSpace;  // %namespace: the class lives in it, named at global scope by a using
  std::string baseClass = "TQVLexer";
  std::string baseHeader = "QVLexLib.h";
  std::string topCode;  // %{ %} blocks, for the top of the generated source
  int topCodeLine = 0;
  std::string headerCode;  // %header{ %} blocks, for the generated header
  int headerCodeLine = 0;
  std::string members;  // %members{ %} blocks, inside the class declaration
  int membersLine = 0;
  std::string userCode;  // after the second %%
  int userCodeLine = 0;
  std::map<std::string, std::string> definitions;
  std::vector<LexRule> rules;
  std::vector<ReNode> nodes;
  std::vector<Position> positions;
};

/// Reads a lexical-rules file; throws gen::GenError on the first fault.
LexDef readLexSpec(const std::string& text, const std::string& fileName);

/// Parses one pattern (without its action) into def.nodes and def.positions and returns the
/// root of its tree; `line` is used for messages. Exposed for tests.
int parsePattern(LexDef& def, const std::string& pattern, int line, int rule, bool* atLineStart,
                 bool* hasContext);

}  // namespace qvlex
