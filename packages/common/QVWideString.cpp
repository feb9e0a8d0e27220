/*
 * Converts between UTF-8 bytes and UTF-16 and manages the length-prefixed strings of the package
 * boundary. Allocation, release and length reading depend on one layout: four bytes of length, the
 * text, then a NUL. A single strict sequence reader serves widening, validation and repair, so
 * they agree on which bytes are invalid and differ only in the response: escape the byte
 * reversibly, reject the text, or write a replacement character.
 */
#include "QVWideString.h"

#include <cstdlib>
#include <cstring>
#include <new>

uint32_t QVSysStringLenOf(size_t len) {
  // The 8 leaves room for the prefix and the NUL, so the whole block also stays within 32 bits.
  // The longest length accepted is 2147483643 characters.
  if (len > (UINT32_MAX - 8) / sizeof(char16_t)) throw std::bad_alloc();
  return static_cast<uint32_t>(len);
}

QVBStr QVSysAllocStringLen(const char16_t* s, uint32_t len) {
  size_t bytes = static_cast<size_t>(QVSysStringLenOf(len)) * sizeof(char16_t);
  auto* block =
      static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) throw std::bad_alloc();
  // Counts bytes without the NUL: three characters store 6.
  uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* text = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (s)
    std::memcpy(text, s, bytes);
  else
    std::memset(text, 0, bytes);
  text[len] = u'\0';
  return text;
}

const char16_t* TQVWideArgument::SetNumber(int64_t N) {
  // The longest result, the lowest 64-bit value, takes 20 characters with its sign.
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // The magnitude as unsigned, so that the lowest value has one too.
  uint64_t m = N < 0 ? 0 - static_cast<uint64_t>(N) : static_cast<uint64_t>(N);
  // The body runs at least once, so 0 gives "0" and not an empty text.
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (N < 0) *--p = '-';
  std::u16string& text = Text();
  text.append(p, end);
  return get();
}

void QVSysFreeString(QVBStr s) {
  // malloc returned the address of the prefix, so that is what must be freed. A pointer from
  // TQVWideArgument::get() lies inside another buffer and must not come here.
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

uint32_t QVSysStringLen(const char16_t* s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

namespace {

/// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when the byte there
/// does not start one.
size_t utf8Sequence(std::string_view s, size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    c = b;
    return 1;
  }
  size_t len = 0;
  char32_t min = 0;
  // C0 and C1 could only begin overlong forms, and bytes above F4 only values beyond U+10FFFF, so
  // none of them starts a sequence.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    if ((n & 0xC0) != 0x80) return 0;
    c = (c << 6) | (n & 0x3F);
  }
  // Catches what the lead byte alone does not show: E0 80 AF decodes to 2F, below the minimum 800,
  // and ED A0 80 to the surrogate D800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::u16string QVAnsiToWide(std::string_view s) {
  std::u16string w;
  w.reserve(s.size());
  if (isAscii(s)) {
    for (char c : s) w += static_cast<char16_t>(c);
    return w;
  }
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const size_t len = utf8Sequence(s, i, c);
    if (len == 0) {
      // Only bytes from 80 up can fail, so the escapes lie in DC80..DCFF; FF becomes DCFF. Moving
      // on by one byte gives the next byte its own chance to start a sequence.
      w += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // For U+1F600 the rest is F600, which splits into D83D and DE00.
      c -= 0x10000;
      w += static_cast<char16_t>(0xD800 + (c >> 10));
      w += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      w += static_cast<char16_t>(c);
    }
    i += len;
  }
  return w;
}

QVBStr QVAnsiToSysString(std::string_view s) {
  QVSysStringLenOf(s.size());  // refuses a length the prefix cannot hold before reading any of it
  if (isAscii(s)) {
    // ASCII needs one unit per byte, so the block is filled directly without an intermediate
    // string.
    QVBStr w = QVSysAllocStringLen(nullptr, QVSysStringLenOf(s.size()));
    for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
    return w;
  }
  const std::u16string w = QVAnsiToWide(s);
  return QVSysAllocStringLen(w.data(), QVSysStringLenOf(w.size()));
}

std::string QVWideToAnsi(const char16_t* s, size_t len) {
  std::string out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    char32_t c = s[i];
    // Pairs are joined before escapes are looked for; otherwise a low half in DC80..DCFF would be
    // written as a raw byte.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);  // an escaped byte
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Lone high surrogates and DC00..DC7F end here, as no escaped byte maps to them.
      out += '?';
      continue;
    }
    QVAppendUtf8(out, c);
  }
  return out;
}

std::string QVSysStringToAnsi(const char16_t* s) { return QVWideToAnsi(s, QVSysStringLen(s)); }

bool QVIsValidUtf8(std::string_view Text) {
  for (size_t i = 0; i < Text.size();) {
    char32_t c = 0;
    const size_t len = utf8Sequence(Text, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Encodes c without checking it, so callers must keep out surrogates and values above U+10FFFF.
void QVAppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example, 20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string QVValidUtf8(std::string_view Text) {
  if (isAscii(Text)) return std::string(Text);
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    char32_t c = 0;
    const size_t len = utf8Sequence(Text, i, c);
    if (len == 0) {
      // Three bytes replace one, so the output can outgrow the reservation.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(Text, i, len);
    i += len;
  }
  return out;
}
