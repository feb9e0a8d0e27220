/*
 * Sums bytes as unsigned, so "ab" and "ba" both give 195.
 */
#include "QVLexLib.h"

int QVGetTokenHash(const std::string& Token) {
  int hash = 0;
  for (char c : Token) hash += static_cast<unsigned char>(c);
  return hash;
}
