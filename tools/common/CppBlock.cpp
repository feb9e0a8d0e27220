/*
 * Makes one forward pass with a brace depth that the opening brace raises to 1 and its match
 * returns to 0. Literals and comments have their own inner loops, which keep their braces out of
 * the depth.
 */
#include "CppBlock.h"

namespace gen {

size_t skipCppBlock(const std::string& text, size_t pos, int* line) {
  int depth = 0;
  const size_t n = text.size();
  while (pos < n) {
    char c = text[pos];
    if (c == '\n') {
      ++*line;
      ++pos;
    } else if (c == '{') {
      ++depth;
      ++pos;
    } else if (c == '}') {
      ++pos;
      if (--depth == 0) return pos;
    } else if (c == '"' || c == '\'') {
      // A literal ends at its unescaped quote; a line end inside one is left for the compiler.
      ++pos;
      while (pos < n && text[pos] != c && text[pos] != '\n') {
        // Steps over the escaped character too, so an escaped quote does not end the literal.
        if (text[pos] == '\\' && pos + 1 < n) ++pos;
        ++pos;
      }
      if (pos < n && text[pos] == c) ++pos;
    } else if (c == '/' && pos + 1 < n && text[pos + 1] == '/') {
      while (pos < n && text[pos] != '\n') ++pos;
    } else if (c == '/' && pos + 1 < n && text[pos + 1] == '*') {
      pos += 2;
      while (pos < n && !(text[pos] == '*' && pos + 1 < n && text[pos + 1] == '/')) {
        if (text[pos] == '\n') ++*line;
        ++pos;
      }
      if (pos >= n) return std::string::npos;
      pos += 2;
    } else {
      ++pos;
    }
  }
  return std::string::npos;
}

}  // namespace gen
