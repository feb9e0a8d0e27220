#include "QVWideString.h"

#include <cstdlib>
#include <cstring>
#include <new>

uint32_t QVSysStringLenOf(size_t len) {
  if (len > (UINT32_MAX - 8) / sizeof(char16_t)) throw std::bad_alloc();
  return static_cast<uint32_t>(len);
}

QVBStr QVSysAllocStringLen(const char16_t* s, uint32_t len) {
  size_t bytes = static_cast<size_t>(QVSysStringLenOf(len)) * sizeof(char16_t);
  auto* block =
      static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) throw std::bad_alloc();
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

void QVSysFreeString(QVBStr s) {
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

uint32_t QVSysStringLen(const char16_t* s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

QVBStr QVAnsiToSysString(std::string_view s) {
  QVBStr w = QVSysAllocStringLen(nullptr, QVSysStringLenOf(s.size()));
  for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
  return w;
}

std::string QVWideToAnsi(const char16_t* s, size_t len) {
  std::string out(len, '\0');
  for (size_t i = 0; i < len; ++i) out[i] = s[i] > 0xFF ? '?' : static_cast<char>(s[i]);
  return out;
}

std::string QVSysStringToAnsi(const char16_t* s) { return QVWideToAnsi(s, QVSysStringLen(s)); }

std::u16string QVAnsiToWide(std::string_view s) {
  std::u16string w(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
  return w;
}
