// The one exception type raised inside a package; its message is the exact text reported in the
// processing record at the package boundary.
#pragma once

#include <stdexcept>
#include <string>

class EQVPackageError : public std::runtime_error {
 public:
  explicit EQVPackageError(const std::string& Message) : std::runtime_error(Message) {}
};
