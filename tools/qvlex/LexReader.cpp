// Reads the three sections of a lexical-rules file: definitions and directives, rules, user code.
#include <cctype>

#include "../common/CppBlock.h"
#include "../common/GenError.h"
#include "LexDef.h"

namespace qvlex {
namespace {

// A cursor over the whole text: pos_ is the offset and line_ the number of the line it stands on.
// The sections are read strictly in order, and the readers for definitions and rules each stop
// just past their %% line. A fault throws at once, so the LexDef may then be only partly filled.
class Reader {
 public:
  Reader(const std::string& text, LexDef& def) : text_(text), spec_(def) {}

  void run() {
    readDefinitions();
    readRules();
    if (!atEof()) {
      // After readRules() the cursor is either at the end or just past the second %%, so line_ is
      // already the number of the first line of user code.
      spec_.userCodeLine = line_;
      spec_.userCode = text_.substr(pos_);
    }
    if (spec_.rules.empty()) fail(line_, "no rules");
  }

 private:
  [[noreturn]] void fail(int line, const std::string& msg) const {
    throw gen::GenError(spec_.fileName, line, msg);
  }
  bool atEof() const { return pos_ >= text_.size(); }

  /// The current line without its LF; the cursor moves to the next line.
  std::string takeLine() {
    size_t e = text_.find('\n', pos_);
    if (e == std::string::npos) e = text_.size();
    std::string l = text_.substr(pos_, e - pos_);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // A last line without LF leaves the cursor at the end of the text and not one past it, which
    // keeps the later substr calls in range.
    pos_ = e < text_.size() ? e + 1 : e;
    ++line_;
    return l;
  }
  // Cuts the line as takeLine() does but leaves the cursor alone: readRules() needs pos_ at the
  // start of the line, because an action may run over several lines.
  std::string peekLine() const {
    size_t e = text_.find('\n', pos_);
    if (e == std::string::npos) e = text_.size();
    std::string l = text_.substr(pos_, e - pos_);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
  }

  static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
  }

  /// Lines up to a line that is "%}"; `what` names the block in the message.
  std::string takeBlock(int startLine, const char* what) {
    std::string code;
    for (;;) {
      if (atEof()) fail(startLine, std::string("unterminated ") + what + " (missing %})");
      std::string l = takeLine();
      if (trim(l) == "%}") return code;
      // Lines are put back with a plain LF, so the collected code has LF line ends even when the
      // input has CR LF.
      code += l + "\n";
    }
  }

  /// Skips a comment that starts at `rest` of the current line (already taken) and may go on.
  void skipComment(const std::string& rest, int startLine) {
    if (rest.rfind("//", 0) == 0) return;
    // The search starts behind the two opening characters, so that the opening star cannot also
    // count as the star of the close.
    size_t close = rest.find("*/", 2);
    if (close != std::string::npos) {
      if (!trim(rest.substr(close + 2)).empty()) fail(startLine, "text after a comment");
      return;
    }
    for (;;) {
      if (atEof()) fail(startLine, "unterminated comment");
      std::string l = takeLine();
      size_t c = l.find("*/");
      if (c != std::string::npos) return;
    }
  }
  static bool isComment(const std::string& t) {
    return t.rfind("/*", 0) == 0 || t.rfind("//", 0) == 0;
  }

  /// Length of the pattern at the start of `l`: up to white space outside quotes and brackets.
  size_t patternLength(const std::string& l, int line) const {
    size_t i = 0;
    bool quote = false;
    while (i < l.size()) {
      char c = l[i];
      if (c == '\\') {
        // The escaped character is passed over unseen, inside quotes too, so an escaped quote or
        // blank ends nothing. A backslash at the very end takes i one past the size, hence the
        // clamp in the return.
        i += 2;
        continue;
      }
      if (quote) {
        if (c == '"') quote = false;
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t') break;
      if (c == '"') {
        quote = true;
        ++i;
      } else if (c == '[') {
        ++i;
        if (i < l.size() && l[i] == '^') ++i;
        // A ']' straight after '[' or '[^' is a member of the class and not its end: []a] closes
        // at the second ']' and has length 4.
        if (i < l.size() && l[i] == ']') ++i;
        while (i < l.size() && l[i] != ']') i += l[i] == '\\' ? 2 : 1;
        if (i >= l.size()) fail(line, "bad pattern: unterminated character class");
        ++i;
      } else {
        ++i;
      }
    }
    if (quote) fail(line, "bad pattern: unterminated string");
    return i > l.size() ? l.size() : i;
  }

  void directive(const std::string& l, int line) {
    // A '{' ends the word just as white space does, so "%members{" and "%members {" both give the
    // word %members and the argument "{".
    size_t e = l.find_first_of(" \t{");
    std::string word = l.substr(0, e);
    std::string arg = e == std::string::npos ? "" : trim(l.substr(e));
    auto needName = [&](std::string* out) {
      if (arg.empty()) fail(line, word + " needs a name");
      *out = arg;
    };
    if (word == "%class") {
      needName(&spec_.className);
    } else if (word == "%namespace") {
      needName(&spec_.nameSpace);
    } else if (word == "%base") {
      needName(&spec_.baseClass);
    } else if (word == "%include") {
      if (arg.size() < 3 ||
          !((arg.front() == '"' && arg.back() == '"') || (arg.front() == '<' && arg.back() == '>')))
        fail(line, "%include needs a header name in quotes");
      spec_.baseHeader = arg.substr(1, arg.size() - 2);
    } else if (word == "%members" || word == "%header") {
      if (arg != "{") fail(line, "expected '{' after " + word);
      std::string& dest = word == "%members" ? spec_.members : spec_.headerCode;
      int& destLine = word == "%members" ? spec_.membersLine : spec_.headerCodeLine;
      // The code starts on the line after the directive. Further blocks of the same kind are
      // appended, and the line number kept is that of the first one with content.
      if (dest.empty()) destLine = line + 1;
      dest += takeBlock(line, word.c_str());
    } else {
      fail(line, "unknown directive " + word);
    }
  }

  void readDefinitions() {
    for (;;) {
      if (atEof()) fail(line_, "missing %% before the rules");
      // Saved before takeLine(), which moves line_ on to the next line.
      int line = line_;
      std::string l = takeLine();
      std::string t = trim(l);
      if (t.empty()) continue;
      if (t == "%%") return;
      // Has to come before the '%' test below: directive() would split "%{" into the word "%" and
      // reject it.
      if (t == "%{") {
        if (spec_.topCode.empty()) spec_.topCodeLine = line + 1;
        spec_.topCode += takeBlock(line, "%{ block");
        continue;
      }
      if (isComment(t)) {
        skipComment(t, line);
        continue;
      }
      // Looks at the untrimmed line, so an indented directive does not match and fails at the next
      // test. l[0] exists because t is not empty.
      if (l[0] == '%') {
        directive(t, line);
        continue;
      }
      if (!(std::isalpha(static_cast<unsigned char>(l[0])) || l[0] == '_'))
        fail(line, "expected a definition (name and pattern) or a directive");
      size_t n = 0;
      while (n < l.size() &&
             (std::isalnum(static_cast<unsigned char>(l[n])) || l[n] == '_' || l[n] == '-'))
        ++n;
      std::string name = l.substr(0, n);
      std::string rest = l.substr(n);
      if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t'))
        fail(line, "expected white space after the definition name '" + name + "'");
      rest = trim(rest);
      if (rest.empty()) fail(line, "definition '" + name + "' has no pattern");
      // For the name digit, two blanks, [0-9]+ and a trailing comment, n is 5 and plen is 6; just
      // those 6 characters are stored as the pattern.
      size_t plen = patternLength(rest, line);
      std::string after = trim(rest.substr(plen));
      if (!after.empty()) {
        if (!isComment(after)) fail(line, "text after the pattern of definition '" + name + "'");
        skipComment(after, line);
      }
      if (spec_.definitions.count(name)) fail(line, "definition '" + name + "' given twice");
      spec_.definitions[name] = rest.substr(0, plen);
    }
  }

  void readRules() {
    std::vector<bool> sameAsNext;
    while (!atEof()) {
      int line = line_;
      std::string l = peekLine();
      std::string t = trim(l);
      if (t == "%%") {
        takeLine();
        break;
      }
      if (t.empty()) {
        takeLine();
        continue;
      }
      if (l[0] == ' ' || l[0] == '\t' || isComment(t)) {
        takeLine();
        if (!isComment(t)) fail(line, "expected a rule: a pattern at the start of the line");
        skipComment(t, line);
        continue;
      }
      if (t == "%{" || t[0] == '%')
        fail(line, "directives and code blocks belong before the first %%");
      size_t plen = patternLength(l, line);
      LexRule rule;
      // Rules count from 1, so the 256th still passes the limit below and the 257th fails.
      rule.number = static_cast<int>(spec_.rules.size()) + 1;
      rule.line = line;
      rule.pattern = l.substr(0, plen);
      if (rule.number > 256) fail(line, "more than 256 rules");
      rule.root =
          parsePattern(spec_, rule.pattern, line, rule.number, &rule.atLineStart, &rule.hasContext);
      // The action starts after the pattern and its white space.
      size_t a = pos_ + plen;
      while (a < text_.size() && (text_[a] == ' ' || text_[a] == '\t')) ++a;
      if (a >= text_.size() || text_[a] == '\n' || text_[a] == '\r')
        fail(line, "rule without an action");
      rule.actionLine = line;
      bool same = false;
      if (text_[a] == '{') {
        int endLine = line;
        size_t e = gen::skipCppBlock(text_, a, &endLine);
        if (e == std::string::npos) fail(line, "unterminated action (missing '}')");
        rule.action = text_.substr(a, e - a);
        pos_ = e;
        line_ = endLine;
        std::string rest = trim(takeLine());
        if (!rest.empty()) {
          if (!isComment(rest)) fail(endLine, "text after the action");
          skipComment(rest, endLine);
        }
      } else {
        pos_ = a;
        std::string rest = trim(takeLine());
        // The '|' counts only when nothing else follows the pattern. The action stays empty until
        // the loop at the end fills it.
        if (rest == "|") {
          same = true;
        } else {
          rule.action = rest;
        }
      }
      spec_.rules.push_back(rule);
      sameAsNext.push_back(same);
    }
    if (!sameAsNext.empty() && sameAsNext.back())
      fail(spec_.rules.back().line, "the last rule's action is '|' (there is no next rule)");
    // Runs from the back so that chains resolve: with the actions '|', '|', X, the second rule
    // gets X first and the first rule then copies it from the second. The check above ensures that
    // rules[i + 1] exists.
    for (size_t i = sameAsNext.size(); i-- > 0;)
      if (sameAsNext[i]) {
        spec_.rules[i].action = spec_.rules[i + 1].action;
        spec_.rules[i].actionLine = spec_.rules[i + 1].actionLine;
      }
  }

  // Held by reference, as is the definition: both must outlive the Reader.
  const std::string& text_;
  LexDef& spec_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

LexDef readLexSpec(const std::string& text, const std::string& fileName) {
  LexDef def;
  // Set before run(), since fail() puts the name into its messages.
  def.fileName = fileName;
  Reader(text, def).run();
  return def;
}

}  // namespace qvlex
