// Reads a grammar in yacc notation: declarations, %%, rules, optional %% and user code.
#include <cctype>
#include <map>

#include "../common/CppBlock.h"
#include "../common/GenError.h"
#include "Grammar.h"

namespace qvyacc {

// An empty body gives an empty string. The rule index is not checked and must be valid.
std::string Grammar::bodyText(int rule) const {
  std::string body;
  for (int s : rules[rule].rhs) {
    if (!body.empty()) body += ' ';
    body += symbols[s].name;
  }
  return body;
}

namespace {

// Mark is "%%" and CodeOpen is "%{"; any other '%' word is a Directive, whose meaning is settled
// later in directive().
enum class Tok { End, Name, Colon, Bar, Semi, Action, Mark, Directive, CodeOpen };

// The text is filled for Name, for Action (braces included) and for Directive (with its '%'); for
// the other kinds the kind says it all.
struct Token {
  Tok kind = Tok::End;
  std::string text;
  int line = 0;
};

// One alternative with its symbols still as names. They cannot be resolved while reading, since a
// body may use a nonterminal whose rules come further down.
struct RawRule {
  std::string lhs;
  std::vector<std::pair<std::string, int>> rhs;  // name, line
  std::string action;
  bool hasAction = false;
  int line = 0, actionLine = 0;
};

// Works as a tokenizer with one token of lookahead, plus places that read raw text straight from
// pos_. Raw reading is right only while no token is peeked, because a peeked token has already
// moved pos_ and line_ past itself. Symbols get their numbers at the very end, when the names of
// all rules are known.
class Reader {
 public:
  Reader(const std::string& text, Grammar& g, WarningSink* warn)
      : text_(text), g_(g), warn_(warn) {}

  void run() {
    readDeclarations();
    readRules();
    buildSymbols();
  }

 private:
  [[noreturn]] void fail(int line, const std::string& msg) const {
    throw gen::GenError(g_.fileName, line, msg);
  }

  // Loops because white space and comments can alternate. A line comment stops in front of its LF,
  // so that the white space loop counts that line.
  void skipSpace() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (text_.compare(pos_, 2, "//") == 0) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        int start = line_;
        size_t e = text_.find("*/", pos_ + 2);
        if (e == std::string::npos) fail(start, "unterminated comment");
        for (size_t i = pos_; i < e; ++i)
          if (text_[i] == '\n') ++line_;
        pos_ = e + 2;
      } else {
        return;
      }
    }
  }

  // '$' is not a name character, so no name in a grammar can collide with the built-in $end and
  // $accept.
  static bool nameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  }
  static bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  }

  Token next() {
    if (peeked_) {
      peeked_ = false;
      return peek_;
    }
    skipSpace();
    Token t;
    // Read after skipSpace(), so it is the line of the token itself and not that of the white
    // space before it.
    t.line = line_;
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    if (nameStart(c)) {
      size_t b = pos_;
      while (pos_ < text_.size() && nameChar(text_[pos_])) ++pos_;
      t.kind = Tok::Name;
      t.text = text_.substr(b, pos_ - b);
    } else if (c == ':' || c == '|' || c == ';') {
      ++pos_;
      t.kind = c == ':' ? Tok::Colon : c == '|' ? Tok::Bar : Tok::Semi;
    } else if (c == '{') {
      // line_ itself is advanced over the block, which is why the message uses t.line, the line of
      // the opening brace.
      size_t e = gen::skipCppBlock(text_, pos_, &line_);
      if (e == std::string::npos) fail(t.line, "unterminated action (missing '}')");
      t.kind = Tok::Action;
      t.text = text_.substr(pos_, e - pos_);
      pos_ = e;
    } else if (c == '%') {
      if (text_.compare(pos_, 2, "%%") == 0) {
        pos_ += 2;
        t.kind = Tok::Mark;
      } else if (text_.compare(pos_, 2, "%{") == 0) {
        pos_ += 2;
        t.kind = Tok::CodeOpen;
      } else {
        // b is taken before the step, so the text keeps its '%' and can be compared with names
        // such as "%token".
        size_t b = pos_++;
        while (pos_ < text_.size() && nameChar(text_[pos_])) ++pos_;
        t.kind = Tok::Directive;
        t.text = text_.substr(b, pos_ - b);
      }
    } else if (c == '\'') {
      fail(line_, "character literals are not supported; declare a token with %token");
    } else {
      fail(line_, std::string("unexpected character '") + c + "'");
    }
    return t;
  }
  // The reference points into peek_ and its content changes with the next token peeked; copy the
  // token through next() to keep it.
  const Token& peek() {
    if (!peeked_) {
      peek_ = next();
      peeked_ = true;
    }
    return peek_;
  }

  /// Raw text up to a line holding "%}" (the cursor is just after the opening).
  std::string rawBlock(int startLine, const std::string& what, int* codeLine) {
    // The block's code starts on the line after the opening.
    size_t nl = text_.find('\n', pos_);
    // The rest of the opening line is not part of the code, and an opening on the last line of a
    // text without LF has no room for a block.
    if (nl == std::string::npos) fail(startLine, "unterminated " + what + " (missing %})");
    pos_ = nl + 1;
    ++line_;
    *codeLine = line_;
    std::string code;
    for (;;) {
      if (pos_ >= text_.size()) fail(startLine, "unterminated " + what + " (missing %})");
      size_t e = text_.find('\n', pos_);
      if (e == std::string::npos) e = text_.size();
      std::string l = text_.substr(pos_, e - pos_);
      pos_ = e < text_.size() ? e + 1 : e;
      ++line_;
      size_t b = l.find_first_not_of(" \t\r");
      // White space before the closing mark is allowed. Since b is the first nonblank position, a
      // "%}" further along in a line of code does not end the block.
      if (b != std::string::npos && l.compare(b, 2, "%}") == 0) return code;
      code += l + "\n";
    }
  }

  // Reports the line of the directive, because the token found in place of a name may stand many
  // lines below.
  std::string nameArg(const Token& d) {
    Token n = next();
    if (n.kind != Tok::Name) fail(d.line, d.text + " needs a name");
    return n.text;
  }

  void readDeclarations() {
    for (;;) {
      Token t = next();
      switch (t.kind) {
        case Tok::End:
          fail(t.line, "missing %% before the rules");
        case Tok::Mark:
          return;
        case Tok::CodeOpen: {
          int codeLine = 0;
          std::string code = rawBlock(t.line, "%{ block", &codeLine);
          // Tested before the append: with several blocks the line number stays that of the first
          // one with content.
          if (g_.topCode.empty()) g_.topCodeLine = codeLine;
          g_.topCode += code;
          break;
        }
        case Tok::Directive:
          directive(t);
          break;
        case Tok::Name:
          fail(t.line, "unknown token '" + t.text +
                           "' in the declarations (expected a directive "
                           "or %%)");
        default:
          fail(t.line, "unexpected symbol in the declarations (expected a directive or %%)");
      }
    }
  }

  void directive(const Token& d) {
    if (d.text == "%token") {
      // Names are taken until a token of another kind turns up, so a list may go on over several
      // lines. That other token stays peeked for readDeclarations(). The order of declaration
      // matters: buildSymbols() derives the external numbers from it.
      if (peek().kind != Tok::Name) fail(d.line, "%token needs at least one name");
      while (peek().kind == Tok::Name) {
        Token n = next();
        if (n.text == "error") fail(n.line, "'error' is predefined");
        if (tokenIndex_.count(n.text)) fail(n.line, "token '" + n.text + "' declared twice");
        tokenIndex_[n.text] = static_cast<int>(tokens_.size());
        tokens_.push_back({n.text, n.line});
      }
    } else if (d.text == "%start") {
      Token n = next();
      if (n.kind != Tok::Name) fail(d.line, "%start needs a name");
      // Only noted here, since no rule has been read yet; buildSymbols() checks that the name is
      // defined.
      start_ = n.text;
      startLine_ = n.line;
    } else if (d.text == "%class") {
      g_.className = nameArg(d);
    } else if (d.text == "%namespace") {
      g_.nameSpace = nameArg(d);
    } else if (d.text == "%base") {
      g_.baseClass = nameArg(d);
    } else if (d.text == "%include") {
      // The argument is cut from the raw text, as next() would fail on a quote or '<'. The
      // directive was the last token read and nothing is peeked, so pos_ is right behind it.
      skipSpace();
      size_t e = text_.find('\n', pos_);
      std::string arg = text_.substr(pos_, (e == std::string::npos ? text_.size() : e) - pos_);
      while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back()))) arg.pop_back();
      if (arg.size() < 3 ||
          !((arg.front() == '"' && arg.back() == '"') || (arg.front() == '<' && arg.back() == '>')))
        fail(d.line, "%include needs a header name in quotes");
      // The size test above ensures at least one character between the delimiters: "a.h" with its
      // quotes has size 5, and the 3 characters from offset 1 are kept.
      g_.baseHeader = arg.substr(1, arg.size() - 2);
      // Stops behind the closing delimiter and leaves the LF to skipSpace(), which counts the
      // line.
      pos_ += arg.size();
    } else if (d.text == "%members" || d.text == "%header") {
      skipSpace();
      // The brace is checked by hand because next() would take it for a C++ action and skip to the
      // matching '}', whereas these blocks end at a "%}" line.
      if (pos_ >= text_.size() || text_[pos_] != '{') fail(d.line, "expected '{' after " + d.text);
      ++pos_;
      int codeLine = 0;
      std::string code = rawBlock(d.line, d.text + "{ block", &codeLine);
      std::string& dest = d.text == "%members" ? g_.members : g_.headerCode;
      int& destLine = d.text == "%members" ? g_.membersLine : g_.headerCodeLine;
      if (dest.empty()) destLine = codeLine;
      dest += code;
    } else if (d.text == "%left" || d.text == "%right" || d.text == "%nonassoc" ||
               d.text == "%type" || d.text == "%union" || d.text == "%prec") {
      fail(d.line, d.text + " is not supported");
    } else {
      fail(d.line, "unknown directive " + d.text);
    }
  }

  void readRules() {
    for (;;) {
      Token t = next();
      if (t.kind == Tok::End) break;
      // The mark may have been peeked by readAlternatives(), but no token was read after it, so
      // pos_ is directly behind the %% in both cases.
      if (t.kind == Tok::Mark) {
        // Everything after the second %% is user code, from the next line on.
        size_t nl = text_.find('\n', pos_);
        if (nl != std::string::npos) {
          g_.userCodeLine = line_ + 1;
          g_.userCode = text_.substr(nl + 1);
        }
        break;
      }
      if (t.kind != Tok::Name) fail(t.line, "expected a rule name");
      if (peek().kind != Tok::Colon) fail(t.line, "expected ':' after rule name '" + t.text + "'");
      next();
      readAlternatives(t);
    }
    if (raw_.empty()) fail(line_, "no rules");
  }

  // Starts just behind the colon and adds one RawRule per alternative, an empty one included: "a :
  // | b ;" gives a rule with an empty body and one with b.
  void readAlternatives(const Token& lhs) {
    RawRule r;
    r.lhs = lhs.text;
    r.line = lhs.line;
    for (;;) {
      const Token& p = peek();
      if (p.kind == Tok::Name) {
        Token n = next();
        // A name alone does not tell whether the body goes on, so the token after it decides. In
        // "a : b c : d ;" b belongs to a, while c is followed by a colon and opens a new rule.
        // This peek also overwrites what p refers to; n is a copy and stays good.
        if (peek().kind == Tok::Colon) {
          // A new rule without a closing ';' before it.
          raw_.push_back(r);
          next();
          readAlternatives(n);
          return;
        }
        // Comes after the colon test on purpose: a name behind an action is fine when it starts
        // the next rule.
        if (r.hasAction) fail(n.line, "actions inside a rule body are not supported");
        r.rhs.emplace_back(n.text, n.line);
      } else if (p.kind == Tok::Action) {
        Token a = next();
        if (r.hasAction) fail(a.line, "a rule with two actions");
        r.hasAction = true;
        r.action = a.text;
        r.actionLine = a.line;
      } else if (p.kind == Tok::Bar) {
        // An alternative after a bar carries the line of the bar, not that of the rule name.
        int l = next().line;
        raw_.push_back(r);
        r = RawRule();
        r.lhs = lhs.text;
        r.line = l;
      } else if (p.kind == Tok::Semi) {
        next();
        raw_.push_back(r);
        return;
      } else if (p.kind == Tok::End || p.kind == Tok::Mark) {
        // The token is left peeked, so that readRules() sees the end or the %% itself.
        raw_.push_back(r);
        return;
      } else if (p.kind == Tok::Directive) {
        fail(p.line, p.text + " is not supported in rules");
      } else {
        fail(p.line, "unexpected symbol in rule '" + lhs.text + "'");
      }
    }
  }

  // The order of the steps fixes the numbering. With tokens A and B, the symbols are 0 $end, 1
  // error, 2 A (257) and 3 B (258); terminalCount is then 4, $accept takes index 4, and the first
  // nonterminal of the rules gets index 5 and number -2.
  void buildSymbols() {
    g_.symbols.push_back({"$end", true, 0, 0, false});
    g_.symbols.push_back({"error", true, 256, 0, false});
    std::map<std::string, int> index{{"error", 1}};
    for (size_t i = 0; i < tokens_.size(); ++i) {
      index[tokens_[i].first] = static_cast<int>(g_.symbols.size());
      g_.symbols.push_back(
          {tokens_[i].first, true, 257 + static_cast<int>(i), tokens_[i].second, false});
    }
    g_.terminalCount = static_cast<int>(g_.symbols.size());
    g_.acceptSymbol = g_.terminalCount;
    g_.symbols.push_back({"$accept", false, -1, 0, true});

    // Collected over all rules before any body is resolved, so that a use ahead of the definition
    // is not reported as undefined.
    std::map<std::string, bool> defined;
    for (const RawRule& r : raw_) {
      auto it = index.find(r.lhs);
      if (it != index.end() && it->second < g_.terminalCount)
        fail(r.line, "'" + r.lhs + "' is a token and cannot be the left side of a rule");
      defined[r.lhs] = true;
    }
    // Gives a nonterminal its index and number at first sight. The number is computed before the
    // push: with only $accept present the count is 1, which gives -2. As the name enters the
    // index, an undefined one is warned about once; a null warn_ drops the warning.
    auto symbolOf = [&](const std::string& name, int line) {
      auto it = index.find(name);
      if (it != index.end()) return it->second;
      const int s = static_cast<int>(g_.symbols.size());
      g_.symbols.push_back(
          {name, false, -(g_.nonterminalCount() + 1), line, defined.count(name) > 0});
      index[name] = s;
      if (!defined.count(name) && warn_)
        warn_->messages.push_back(g_.fileName + ":" + std::to_string(line) + ": warning: '" + name +
                                  "' is neither a declared token nor defined by a rule; " +
                                  "taken as a nonterminal without rules");
      return s;
    };
    // Takes slot 0 so that raw rule i becomes rule i + 1. Its body has to wait until the start
    // symbol is known.
    g_.rules.push_back(Rule());  // the accepting rule, completed below
    for (const RawRule& r : raw_) {
      Rule rule;
      rule.lhs = symbolOf(r.lhs, r.line);
      for (const auto& [name, line] : r.rhs) rule.rhs.push_back(symbolOf(name, line));
      rule.action = r.action;
      rule.hasAction = r.hasAction;
      rule.line = r.line;
      rule.actionLine = r.actionLine;
      g_.rules.push_back(rule);
    }
    if (start_.empty()) {
      // Rule 1 exists because readRules() fails when there are no rules; its left side is the
      // default start.
      g_.startSymbol = g_.rules[1].lhs;
    } else {
      auto it = index.find(start_);
      // A token as start symbol is in the index but fails the second test, since tokens were
      // refused as left sides above.
      if (it == index.end() || !defined.count(start_))
        fail(startLine_, "the start symbol '" + start_ + "' is not defined by any rule");
      g_.startSymbol = it->second;
    }
    g_.rules[0].lhs = g_.acceptSymbol;
    g_.rules[0].rhs = {g_.startSymbol};
    g_.rules[0].line = g_.rules[1].line;
  }

  const std::string& text_;
  Grammar& g_;
  WarningSink* warn_;
  size_t pos_ = 0;
  int line_ = 1;
  bool peeked_ = false;
  Token peek_;
  std::vector<std::pair<std::string, int>> tokens_;
  std::map<std::string, int> tokenIndex_;
  std::vector<RawRule> raw_;
  std::string start_;
  int startLine_ = 0;
};

}  // namespace

Grammar readGrammar(const std::string& text, const std::string& fileName, WarningSink* warn) {
  Grammar g;
  g.fileName = fileName;
  Reader(text, g, warn).run();
  return g;
}

}  // namespace qvyacc
