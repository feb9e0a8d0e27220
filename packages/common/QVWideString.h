// The system string of the package boundary: a char16_t* that points just after a 32-bit byte
// length and ends in a NUL, allocated with malloc. Null means the empty string. Whichever side
// receives a string frees it with QVSysFreeString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

using QVBStr = char16_t*;

/// Allocates a system string holding `len` characters of `s` (null `s` gives that many NULs).
QVBStr QVSysAllocStringLen(const char16_t* s, uint32_t len);
/// `len` as the length of a system string; raises std::bad_alloc when the 32-bit byte length
/// cannot hold it (rather than cutting the length and overrunning the block).
uint32_t QVSysStringLenOf(size_t len);
/// Frees a system string; null is allowed.
void QVSysFreeString(QVBStr s);
/// Number of characters, from the length prefix; 0 for null.
uint32_t QVSysStringLen(const char16_t* s);

// 8-bit text ("Ansi" in these names) is UTF-8, the Linux convention for paths, queries, names
// and messages. A byte that is not part of a valid UTF-8 sequence (a file name is bytes on
// Linux) becomes the lone low surrogate U+DC00 + byte and turns back into that byte, as
// Python's surrogateescape does, so any 8-bit string survives 8-bit -> wide -> 8-bit unchanged.
// Source text is not 8-bit host text: packages decode it with its code page (QVSourceText.h).

/// 8-bit host text to a new system string.
QVBStr QVAnsiToSysString(std::string_view s);
/// UTF-8 of the characters; an escaped byte (U+DC80..U+DCFF) is that byte again, any other lone
/// surrogate becomes '?'.
std::string QVWideToAnsi(const char16_t* s, size_t len);
std::string QVSysStringToAnsi(const char16_t* s);
std::u16string QVAnsiToWide(std::string_view s);
/// Appends the UTF-8 form of C.
void QVAppendUtf8(std::string& Out, char32_t C);
/// True when Text is valid UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool QVIsValidUtf8(std::string_view Text);
/// Text with each byte that is not part of a valid UTF-8 sequence replaced by U+FFFD: what an
/// output that must be UTF-8 writes for an 8-bit string of unknown origin.
std::string QVValidUtf8(std::string_view Text);

/// Owns one system string; the RAII form for C++ code on either side of the boundary.
class TWideString {
 public:
  TWideString() = default;
  explicit TWideString(std::string_view ansi) : s_(QVAnsiToSysString(ansi)) {}
  explicit TWideString(std::u16string_view w)
      : s_(QVSysAllocStringLen(w.data(), QVSysStringLenOf(w.size()))) {}
  /// Takes ownership of a string received from the other side.
  static TWideString adopt(QVBStr s) {
    TWideString w;
    w.s_ = s;
    return w;
  }
  TWideString(const TWideString& o) : s_(o.s_ ? QVSysAllocStringLen(o.s_, o.length()) : nullptr) {}
  TWideString(TWideString&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  TWideString& operator=(TWideString o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~TWideString() { QVSysFreeString(s_); }

  /// The string as an argument: still owned by this object.
  const char16_t* get() const { return s_; }
  /// Hands the string out as a result: the receiver owns it.
  QVBStr release() { return std::exchange(s_, nullptr); }
  uint32_t length() const { return QVSysStringLen(s_); }
  std::u16string_view view() const {
    return s_ ? std::u16string_view(s_, length()) : std::u16string_view();
  }
  std::string ansi() const { return QVSysStringToAnsi(s_); }

 private:
  QVBStr s_ = nullptr;
};

/// A system string written in place and passed to one call after another: a string argument
/// stays the caller's for the call only, so one buffer serves every call and allocates only
/// while it grows to the longest text. Build the text with Text() (appending), then pass get().
class TQVWideArgument {
 public:
  /// The text, emptied, to append to; what get() passes next.
  std::u16string& Text() {
    fData.resize(kPrefix);
    return fData;
  }
  /// Sets the text to W.
  const char16_t* Set(std::u16string_view W) {
    Text().append(W);
    return get();
  }
  /// Sets the text to the decimal digits of N.
  const char16_t* SetNumber(int64_t N);
  /// The text as a system string argument, valid until the text changes.
  const char16_t* get() {
    const uint32_t bytes = QVSysStringLenOf(fData.size() - kPrefix) * sizeof(char16_t);
    std::memcpy(fData.data(), &bytes, sizeof bytes);
    return fData.data() + kPrefix;
  }

 private:
  // The 32-bit byte length takes the first two units; the text follows, then the NUL that a
  // std::u16string keeps after its characters.
  static constexpr size_t kPrefix = sizeof(uint32_t) / sizeof(char16_t);
  std::u16string fData = std::u16string(kPrefix, u'\0');
};
