#include "QVSourceText.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "QVPackageError.h"

namespace {

// Windows-1252 0x80..0x9F; the five bytes Windows leaves unassigned keep their C1 code points,
// as Windows' own conversion does, so every byte still has exactly one character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char16_t kReplacement = 0xFFFD;

std::string canonical(const std::string& Name) {
  std::string s;
  for (char c : Name)
    if (c != '-' && c != '_') s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void appendCodePoint(char32_t C, std::u16string& Out) {
  if (C < 0x10000) {
    Out += static_cast<char16_t>(C);
  } else {
    C -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (C >> 10));
    Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
  }
}

const char* utf16Native() {
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

}  // namespace

namespace {

/// Appends the UTF-16 form of UTF-8 Bytes and, when Ends is given, for each unit the offset just
/// after its character.
void appendUtf8(std::string_view Bytes, std::u16string& Out, std::vector<int32_t>* Ends) {
  const size_t endsBase = Ends ? Ends->size() : 0, outBase = Out.size();
  const auto mark = [&](size_t End) {
    if (Ends) Ends->resize(endsBase + (Out.size() - outBase), static_cast<int32_t>(End));
  };
  const auto* s = reinterpret_cast<const unsigned char*>(Bytes.data());
  const size_t n = Bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      Out += static_cast<char16_t>(b);
      mark(++i);
      continue;
    }
    // Shortest forms only, no surrogates, nothing above U+10FFFF (RFC 3629).
    size_t len = 0;
    char32_t c = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      Out += kReplacement;
      mark(++i);
      continue;
    }
    appendCodePoint(c, Out);
    i += len;
    mark(i);
  }
}

}  // namespace

void QVAppendUtf8AsUtf16(std::string_view Bytes, std::u16string& Out) {
  appendUtf8(Bytes, Out, nullptr);
}

std::string QVCanonicalEncodingName(const std::string& Encoding) {
  const std::string name = canonical(Encoding);
  return name.empty() || name == "CP1252" ? "WINDOWS1252" : name;
}

bool QVIsKnownEncoding(const std::string& Encoding) {
  try {
    TQVSourceDecoder decoder(Encoding);
    return true;
  } catch (...) {
    return false;
  }
}

TQVSourceDecoder::TQVSourceDecoder(const std::string& Encoding)
    : fEncoding(Encoding.empty() ? std::string(cDefaultSourceEncoding) : Encoding) {
  const std::string name = QVCanonicalEncodingName(fEncoding);
  if (name == "WINDOWS1252") {
    fKind = TKind::Windows1252;
  } else if (name == "UTF8") {
    fKind = TKind::Utf8;
  } else {
    iconv_t handle = ::iconv_open(utf16Native(), fEncoding.c_str());
    // iconv_open answers (iconv_t)-1 when it does not know the name.
    if (reinterpret_cast<intptr_t>(handle) == -1)
      throw EQVPackageError("Unknown encoding (" + fEncoding + ").");
    fIconv = handle;
    fKind = TKind::Iconv;
  }
}

TQVSourceDecoder::~TQVSourceDecoder() {
  if (fKind == TKind::Iconv) ::iconv_close(fIconv);
}

const TQVSourceDecoder& QVDefaultSourceDecoder() {
  static const TQVSourceDecoder decoder;
  return decoder;
}

std::u16string TQVSourceDecoder::Decode(std::string_view Bytes, bool Utf8) const {
  std::u16string out;
  AppendDecoded(Bytes, Utf8, out);
  return out;
}

void TQVSourceDecoder::AppendDecoded(std::string_view Bytes, bool Utf8, std::u16string& Out,
                                     std::vector<int32_t>& ByteEnds) const {
  append(Bytes, Utf8, Out, &ByteEnds);
}

void TQVSourceDecoder::append(std::string_view Bytes, bool Utf8, std::u16string& out,
                              std::vector<int32_t>* ByteEnds) const {
  out.reserve(out.size() + Bytes.size());
  // Byte by byte: every byte is one character.
  const auto oneEach = [&] {
    if (!ByteEnds) return;
    ByteEnds->reserve(ByteEnds->size() + Bytes.size());
    for (size_t i = 1; i <= Bytes.size(); ++i) ByteEnds->push_back(static_cast<int32_t>(i));
  };
  {
    // ASCII, the usual text, is widened in place; at the first other byte the work is undone.
    const size_t base = out.size();
    out.resize(base + Bytes.size());
    char16_t* to = out.data() + base;
    size_t i = 0;
    for (; i < Bytes.size() && static_cast<unsigned char>(Bytes[i]) < 0x80; ++i)
      to[i] = static_cast<char16_t>(Bytes[i]);
    if (i == Bytes.size()) {
      oneEach();
      return;
    }
    out.resize(base);
  }
  if (Utf8 || fKind == TKind::Utf8) {
    appendUtf8(Bytes, out, ByteEnds);
    return;
  }
  if (fKind == TKind::Windows1252) {
    for (char ch : Bytes) {
      const auto b = static_cast<unsigned char>(ch);
      out += b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    oneEach();
    return;
  }
  if (ByteEnds) {
    appendIconvWithEnds(Bytes, out, *ByteEnds);
    return;
  }
  ::iconv(fIconv, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(Bytes.data());
  size_t inLeft = Bytes.size();
  std::u16string chunk(Bytes.size() * 2 + 8, u'\0');
  while (inLeft > 0) {
    char* to = reinterpret_cast<char*>(chunk.data());
    size_t toLeft = chunk.size() * sizeof(char16_t);
    const size_t r = ::iconv(fIconv, &in, &inLeft, &to, &toLeft);
    const int err = errno;
    out.append(chunk.data(), (chunk.size() * sizeof(char16_t) - toLeft) / sizeof(char16_t));
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // An invalid or incomplete sequence: one replacement for its first byte, then go on.
    out += kReplacement;
    ++in;
    --inLeft;
    ::iconv(fIconv, nullptr, nullptr, nullptr, nullptr);
  }
}

void TQVSourceDecoder::appendIconvWithEnds(std::string_view Bytes, std::u16string& Out,
                                           std::vector<int32_t>& ByteEnds) const {
  // One character at a time: room for one unit (two for a pair) stops iconv after it, and what
  // it consumed is where the character ends.
  ::iconv(fIconv, nullptr, nullptr, nullptr, nullptr);
  char* const start = const_cast<char*>(Bytes.data());
  char* in = start;
  size_t inLeft = Bytes.size();
  while (inLeft > 0) {
    char16_t units[2];
    size_t produced = 0, r = 0;
    int err = 0;
    for (size_t room = 1; room <= 2; ++room) {
      char* to = reinterpret_cast<char*>(units);
      size_t toLeft = room * sizeof(char16_t);
      r = ::iconv(fIconv, &in, &inLeft, &to, &toLeft);
      err = errno;
      produced = room - toLeft / sizeof(char16_t);
      if (produced > 0 || r != static_cast<size_t>(-1) || err != E2BIG) break;
    }
    if (produced == 0 && r == static_cast<size_t>(-1)) {
      // An invalid or incomplete sequence: one replacement for its first byte, then go on.
      Out += kReplacement;
      ++in;
      --inLeft;
      ::iconv(fIconv, nullptr, nullptr, nullptr, nullptr);
      produced = 1;
    } else {
      Out.append(units, produced);
    }
    ByteEnds.resize(ByteEnds.size() + produced, static_cast<int32_t>(in - start));
  }
}
