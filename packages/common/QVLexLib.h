// TQVLexer: the base class of every generated scanner (TTemplatedLexer).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "LexLib.h"

class TQVLexer : public TLexer {
 public:
  using TLexer::TLexer;
};

/// The class reference of a scanner: makes a scanner of that class over a file.
using TQVLexerClass = std::unique_ptr<TQVLexer> (*)(const std::string& Url);

/// Sum of the character codes (0..255) of Token; 0 for the empty string.
int QVGetTokenHash(const std::string& Token);
