// The one exception type of the host: carries the exact message that the user sees.
#pragma once

#include <stdexcept>
#include <string>

/// A failure with a fixed English message ("Unable to compile file (" path ").").
class EQVError : public std::runtime_error {
 public:
  explicit EQVError(const std::string& Message) : std::runtime_error(Message) {}
};
