// Pattern syntax: literals, escapes, classes, ".", "(?i:...)", {name}, * + ?, |, grouping,
// "^" at the start, trailing context r/s and "$" at the end.
#include <cctype>

#include "../common/GenError.h"
#include "LexDef.h"

namespace qvlex {
namespace {

// Recursive descent parser with one method per precedence level: alternation, concatenation,
// postfix operators, atoms. Nodes and positions are appended directly to the LexDef, and the
// methods return node indexes. An operator is appended after its operands, an order
// computePositions relies on.
class PatternParser {
 public:
  PatternParser(LexDef& def, const std::string& text, int line, int rule, int depth)
      : spec_(def), text_(text), line_(line), rule_(rule), depth_(depth) {}

  /// Parses the whole text as an alternation (a definition or the parts of a rule).
  int parseAll(bool topLevel, int* contextStart) {
    int r = parseAlt(topLevel);
    if (topLevel && pos_ < text_.size() && text_[pos_] == '/') {
      ++pos_;
      *contextStart = parseAlt(true);
      // The context's own parseAlt stops at a second '/' too, so it shows up here.
      if (pos_ < text_.size() && text_[pos_] == '/') fail("more than one trailing context '/'");
    }
    if (pos_ < text_.size()) {
      if (text_[pos_] == ')') fail("unbalanced ')'");
      fail(std::string("unexpected '") + text_[pos_] + "'");
    }
    return r;
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  /// True when the text ends with an unescaped '$' (end of line); it is then removed.
  bool takeTrailingDollar() {
    // A lone "$" is left in place, and parseAtom then rejects it.
    if (text_.size() < 2 || text_.back() != '$') return false;
    size_t backslashes = 0;
    for (size_t i = text_.size() - 1; i > 0 && text_[i - 1] == '\\'; --i) ++backslashes;
    // An odd number of backslashes means the last one escapes the dollar: a\$ ends in a literal
    // '$', while a\\$ is an escaped backslash followed by the end of the line.
    if (backslashes % 2) return false;
    text_.pop_back();
    return true;
  }

  [[noreturn]] void fail(const std::string& msg) const {
    throw gen::GenError(spec_.fileName, line_, "bad pattern: " + msg);
  }

  // Every call makes a new position, even for a character set already used, since follow sets are
  // kept per position. The result is the node's index, not the position's.
  int leaf(const CharSet& cs) {
    Position p;
    p.kind = PosKind::Char;
    p.chars = cs;
    p.rule = rule_;
    spec_.positions.push_back(p);
    ReNode n;
    n.kind = ReNode::Leaf;
    n.pos = static_cast<int>(spec_.positions.size()) - 1;
    spec_.nodes.push_back(n);
    return static_cast<int>(spec_.nodes.size()) - 1;
  }
  int node(ReNode::Kind k, int a, int b = -1) {
    ReNode n;
    n.kind = k;
    n.left = a;
    n.right = b;
    spec_.nodes.push_back(n);
    return static_cast<int>(spec_.nodes.size()) - 1;
  }

 private:
  bool stopsCat(bool topLevel) const {
    if (atEnd()) return true;
    char c = text_[pos_];
    // Inside groups and definitions '/' does not stop the loop but reaches parseAtom, which
    // reports it.
    return c == '|' || c == ')' || (topLevel && c == '/');
  }

  int parseAlt(bool topLevel) {
    int r = parseCat(topLevel);
    while (eat('|')) r = node(ReNode::Alt, r, parseCat(topLevel));
    return r;
  }

  int parseCat(bool topLevel) {
    // Rejects empty operands such as those in "a||b", "()" or "a/".
    if (stopsCat(topLevel)) fail("empty expression");
    int r = parsePostfix();
    while (!stopsCat(topLevel)) r = node(ReNode::Cat, r, parsePostfix());
    return r;
  }

  int parsePostfix() {
    int r = parseAtom();
    // Operators stack from the inside out: a+? becomes Opt over Plus over a.
    for (;;) {
      if (eat('*'))
        r = node(ReNode::Star, r);
      else if (eat('+'))
        r = node(ReNode::Plus, r);
      else if (eat('?'))
        r = node(ReNode::Opt, r);
      else
        return r;
    }
  }

  CharSet single(int c) const {
    CharSet cs;
    cs.add(c);
    // Case is settled in the leaf's set, so the automaton needs no notion of it: under (?i: a 'b'
    // becomes the set of 'B' and 'b'.
    if (caseless_ && std::isalpha(c)) cs.foldCase();
    return cs;
  }

  /// Reads the escape after a backslash at pos_ (already consumed).
  int escape() {
    if (atEnd()) fail("'\\' at the end of the pattern");
    char c = text_[pos_++];
    auto isOct = [](char d) { return d >= '0' && d <= '7'; };
    switch (c) {
      case 'n':
        return '\n';
      case 't':
        return '\t';
      case 'r':
        return '\r';
      case 'f':
        return '\f';
      case 'v':
        return '\v';
      case 'a':
        return '\a';
      case 'b':
        return '\b';
      case 'e':
        return 27;
      case 'x': {
        int v = 0, n = 0;
        // Takes two digits at most: \x41 gives 4 * 16 + 1 = 65, and in \x414 the last '4' is an
        // ordinary character.
        while (n < 2 && pos_ < text_.size() &&
               std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
          char d = text_[pos_++];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                                                    : (std::tolower(d) - 'a' + 10));
          ++n;
        }
        if (n == 0) fail("'\\x' without hexadecimal digits");
        return v;
      }
      default:
        // One to three octal digits, so \0 is NUL and \101 is 64 + 0 + 1 = 65.
        if (isOct(c)) {
          int v = c - '0', n = 1;
          while (n < 3 && pos_ < text_.size() && isOct(text_[pos_])) {
            v = v * 8 + (text_[pos_++] - '0');
            ++n;
          }
          // Three digits can reach 511, but a CharSet has room for 0 to 255 only and does not
          // check its index.
          if (v > 255) fail("octal escape above \\377");
          return v;
        }
        return static_cast<unsigned char>(c);
    }
  }

  // Runs only after stopsCat returned false, so a character exists at pos_ and it is neither '|'
  // nor ')'.
  int parseAtom() {
    char c = text_[pos_];
    switch (c) {
      case '(': {
        ++pos_;
        // Restored after the group, so in (?i:a)b only the 'a' is folded. Groups nested inside
        // inherit the setting.
        bool saved = caseless_;
        if (text_.compare(pos_, 3, "?i:") == 0) {
          pos_ += 3;
          caseless_ = true;
        }
        int r = parseAlt(false);
        caseless_ = saved;
        if (!eat(')')) fail("missing ')'");
        return r;
      }
      case '"': {
        ++pos_;
        // -1 means no character yet. The string becomes a single operand, so "ab"* repeats both
        // letters while a bare ab* repeats just the 'b'.
        int r = -1;
        for (;;) {
          if (atEnd()) fail("unterminated string");
          char d = text_[pos_++];
          if (d == '"') break;
          int ch = d == '\\' ? escape() : static_cast<unsigned char>(d);
          int l = leaf(single(ch));
          r = r < 0 ? l : node(ReNode::Cat, r, l);
        }
        if (r < 0) fail("empty string \"\"");
        return r;
      }
      case '[':
        ++pos_;
        return leaf(parseClass());
      case '.': {
        // Not NUL either: the engine delivers NUL at the end of input.
        ++pos_;
        CharSet cs;
        cs.add('\n');
        cs.add(0);
        return leaf(cs.complement());
      }
      case '\\':
        ++pos_;
        return leaf(single(escape()));
      case '{': {
        size_t close = text_.find('}', pos_);
        if (close == std::string::npos) fail("missing '}'");
        std::string name = text_.substr(pos_ + 1, close - pos_ - 1);
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
          fail("repetition counts {n,m} are not supported");
        auto it = spec_.definitions.find(name);
        if (it == spec_.definitions.end()) fail("undefined definition {" + name + "}");
        // A definition that uses itself would otherwise recurse without end.
        if (depth_ > 50) fail("definitions nested too deeply (a definition that uses itself?)");
        pos_ = close + 1;
        // The definition is parsed afresh at each use, because its positions must carry the number
        // of the rule using it. The result acts like a group: with D defined as a|b, {D}+ repeats
        // the whole alternation.
        PatternParser sub(spec_, it->second, line_, rule_, depth_ + 1);
        sub.caseless_ = caseless_;
        int dummy = -1;
        return sub.parseAll(false, &dummy);
      }
      case '*':
      case '+':
      case '?':
        fail(std::string("'") + c + "' without an operand");
      case '^':
        fail("'^' inside a pattern (it is allowed only at the start)");
      case '$':
        fail("'$' inside a pattern (it is allowed only at the end)");
      case ']':
        fail("unbalanced ']'");
      case '}':
        fail("unbalanced '}'");
      case '/':
        fail("'/' inside a group or a definition");
      default:
        ++pos_;
        return leaf(single(static_cast<unsigned char>(c)));
    }
  }

  // Expects pos_ just behind the '[' and leaves it behind the closing ']'.
  CharSet parseClass() {
    CharSet cs;
    bool negate = eat('^');
    bool first = true;
    for (;;) {
      if (atEnd()) fail("unterminated character class");
      char c = text_[pos_];
      // A ']' in first place, also directly after '^', is a member: []a] holds ']' and 'a'.
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      ++pos_;
      int lo = c == '\\' ? escape() : static_cast<unsigned char>(c);
      // A '-' right before the closing ']' is no range: [a-] holds 'a' and '-'.
      if (pos_ + 1 < text_.size() && text_[pos_] == '-' && text_[pos_ + 1] != ']') {
        ++pos_;
        char d = text_[pos_++];
        int hi = d == '\\' ? escape() : static_cast<unsigned char>(d);
        if (hi < lo) fail("character range out of order");
        cs.addRange(lo, hi);
      } else {
        cs.add(lo);
      }
    }
    // Folding must come before the complement. (?i:[^a]) has to exclude both 'a' and 'A'; folded
    // afterwards, the 'A' still in the set would bring 'a' back.
    if (caseless_) cs.foldCase();
    return negate ? cs.complement() : cs;
  }

  LexDef& spec_;
  // A copy, since takeTrailingDollar shortens it.
  std::string text_;
  size_t pos_ = 0;
  int line_;
  int rule_;
  // Number of definitions entered so far; 0 for the rule's own text.
  int depth_;
  bool caseless_ = false;
};

// Tells whether the subtree can match without reading a character.
bool nullable(const LexDef& def, int n) {
  const ReNode& x = def.nodes[n];
  switch (x.kind) {
    case ReNode::Leaf:
      return def.positions[x.pos].kind != PosKind::Char;
    case ReNode::Cat:
      return nullable(def, x.left) && nullable(def, x.right);
    case ReNode::Alt:
      return nullable(def, x.left) || nullable(def, x.right);
    case ReNode::Star:
    case ReNode::Opt:
      return true;
    case ReNode::Plus:
      return nullable(def, x.left);
  }
  return false;
}

}  // namespace

int parsePattern(LexDef& def, const std::string& pattern, int line, int rule, bool* atLineStart,
                 bool* hasContext) {
  std::string text = pattern;
  *atLineStart = false;
  if (!text.empty() && text[0] == '^') {
    *atLineStart = true;
    text.erase(0, 1);
  }
  PatternParser p(def, text, line, rule, 0);
  if (text.empty()) p.fail("empty pattern");
  // Must come before parseAll, where a remaining '$' is an error.
  bool dollar = p.takeTrailingDollar();
  int context = -1;
  int r = p.parseAll(true, &context);
  // An empty token would not move the scanner forward.
  if (nullable(def, r)) p.fail("the pattern matches the empty string");
  if (dollar) {
    // A rule has room for one context, and '$' is itself one.
    if (context >= 0) p.fail("'$' after a trailing context");
    CharSet lf;
    lf.add('\n');
    // x$ is built exactly like x/\n, so the line feed is looked at but stays in the input.
    context = p.leaf(lf);
  }
  *hasContext = context >= 0;
  auto special = [&](PosKind k) {
    // leaf supplies the rule number that buildDfa reads from the position; only the kind is
    // changed afterwards. The empty set is never consulted for these kinds.
    int l = p.leaf(CharSet{});
    def.positions[def.nodes[l].pos].kind = k;
    return l;
  };
  // ab/cd becomes the sequence ab, Mark, cd, End, so the rule is marked after "ab" and matched
  // after "abcd".
  if (context >= 0)
    r = p.node(ReNode::Cat, p.node(ReNode::Cat, r, special(PosKind::Mark)), context);
  return p.node(ReNode::Cat, r, special(PosKind::End));
}

}  // namespace qvlex
