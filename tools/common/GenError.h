// Errors of the generators: every message about an input names its file and line.
#pragma once

#include <stdexcept>
#include <string>

namespace gen {

/// A fault in an input file; what() is the full "file:line: message" text.
class GenError : public std::runtime_error {
 public:
  GenError(const std::string& file, int line, const std::string& message)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + message) {}
};

}  // namespace gen
