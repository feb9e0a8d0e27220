/*
 * Formats a GUID as the 38-character text QVParseGuid reads back; buf adds the terminator.
 */
#include "QVGuid.h"

#include <cstdio>

std::string QVGuidToString(const TGUID& g) {
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2,
                g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}
