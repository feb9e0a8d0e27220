/*
 * Builds generated C++ text in memory, where every append goes through the string operator so that
 * the line count matches the text. Copied input code is bracketed by directives that depend on
 * that count, and writeFile puts a finished string on disk.
 */
#include "CodeWriter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace gen {

CodeWriter& CodeWriter::operator<<(const std::string& text) {
  for (char c : text)
    if (c == '\n') ++line_;
  text_ += text;
  return *this;
}

void CodeWriter::inputCode(int inputLine, const std::string& inputName, const std::string& code) {
  // A directive must start its own line, so an unfinished line is ended first.
  if (!text_.empty() && text_.back() != '\n') *this << "\n";
  *this << "#line " << inputLine << " " << cppString(inputName) << "\n";
  *this << code;
  if (code.empty() || code.back() != '\n') *this << "\n";
  // The directive names the line that follows it.
  *this << "#line " << (line_ + 1) << " " << cppString(fileName_) << "\n";
}

void CodeWriter::intRows(const std::vector<int>& values, int firstIndex) {
  for (size_t i = 0; i < values.size(); i += 10) {
    // With firstIndex 20 and 12 values, the rows are labelled 20 and 30.
    std::string row = "  /* " + std::to_string(firstIndex + static_cast<int>(i)) + " */";
    for (size_t j = i; j < values.size() && j < i + 10; ++j)
      row += " " + std::to_string(values[j]) + ",";
    *this << row << "\n";
  }
}

std::string cppString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      // Three digits are always written, so a digit that follows cannot join the escape: LF then 1
      // gives \0121. Escaping the question mark prevents trigraphs.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so the check below also sees late write errors.
  out.close();
  if (!out) throw std::runtime_error(path + ": cannot write file");
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace gen
