// Temporary: the host's exception type until the shared error header lands in this folder.
#pragma once

#if __has_include("QVErrors.h")
#include "QVErrors.h"
#else
#include <stdexcept>
#include <string>

class EQVError : public std::runtime_error {
 public:
  explicit EQVError(const std::string& Message) : std::runtime_error(Message) {}
};
#endif
