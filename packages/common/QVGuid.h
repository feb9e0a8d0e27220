// The 16-byte GUID record of the package boundary, and its registry form "{XXXXXXXX-XXXX-...}".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];

  friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
};
static_assert(sizeof(TGUID) == 16);

namespace qv_guid_detail {
constexpr int hexValue(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                  : -1;
}
constexpr uint32_t hexField(std::string_view s, size_t pos, size_t digits, bool& ok) {
  uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    int h = pos + i < s.size() ? hexValue(s[pos + i]) : -1;
    if (h < 0) ok = false;
    v = v * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
  }
  return v;
}
}  // namespace qv_guid_detail

/// Parses the registry form; `ok` is false when the text is not one.
constexpr TGUID QVParseGuid(std::string_view s, bool& ok) {
  using namespace qv_guid_detail;
  ok = s.size() == 38 && s[0] == '{' && s[9] == '-' && s[14] == '-' && s[19] == '-' &&
       s[24] == '-' && s[37] == '}';
  TGUID g{};
  g.D1 = hexField(s, 1, 8, ok);
  g.D2 = static_cast<uint16_t>(hexField(s, 10, 4, ok));
  g.D3 = static_cast<uint16_t>(hexField(s, 15, 4, ok));
  g.D4[0] = static_cast<uint8_t>(hexField(s, 20, 2, ok));
  g.D4[1] = static_cast<uint8_t>(hexField(s, 22, 2, ok));
  for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(hexField(s, 25 + 2 * i, 2, ok));
  return g;
}

/// A GUID constant written once in registry form; a malformed literal fails to compile.
consteval TGUID QVGuid(const char* text) {
  bool ok = true;
  TGUID g = QVParseGuid(std::string_view(text), ok);
  if (!ok) throw "malformed GUID literal";
  return g;
}

/// Registry form with upper-case digits and braces.
std::string QVGuidToString(const TGUID& g);
