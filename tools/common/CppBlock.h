// Finds the end of a C++ block in balanced braces, minding string and character literals and
// comments, so that a brace inside "..." or '...' does not count.
#pragma once

#include <string>

namespace gen {

/// `pos` is at '{'. Returns the index just after the matching '}', advancing `line` past every
/// LF in between; returns std::string::npos when the text ends first.
size_t skipCppBlock(const std::string& text, size_t pos, int* line);

}  // namespace gen
