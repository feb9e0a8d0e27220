// A text sink for generated C++ that counts its lines, so that #line directives can point back
// into the generated file after an action copied from the input.
#pragma once

#include <string>
#include <vector>

namespace gen {

class CodeWriter {
 public:
  explicit CodeWriter(std::string fileName) : fileName_(std::move(fileName)) {}

  /// Appends text; lines are counted by their LF characters.
  CodeWriter& operator<<(const std::string& text);
  CodeWriter& operator<<(const char* text) { return *this << std::string(text); }
  CodeWriter& operator<<(int value) { return *this << std::to_string(value); }

  /// Writes a #line directive into the input, then the code, then one back into this file.
  void inputCode(int inputLine, const std::string& inputName, const std::string& code);
  /// Writes `values` ten per row, each row led by the index of its first value.
  void intRows(const std::vector<int>& values, int firstIndex);

  const std::string& text() const { return text_; }
  int line() const { return line_; }

 private:
  std::string fileName_;
  std::string text_;
  int line_ = 1;  // line the next character goes to
};

/// A C++ string literal holding `s` (printable ASCII as is, everything else escaped).
std::string cppString(const std::string& s);

/// Writes `text` to `path`; throws on failure.
void writeFile(const std::string& path, const std::string& text);

/// The last component of a path.
std::string baseName(const std::string& path);

}  // namespace gen
