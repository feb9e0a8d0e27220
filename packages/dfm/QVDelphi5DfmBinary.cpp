#include "QVDelphi5DfmBinary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QVDelphi5DfmLexer.gen.h"
#include "QVPackageError.h"

namespace {

// Value types of the object stream, in TWriter's numbering.
enum TValueType : uint8_t {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
};

// Filer flags in the low nibble of an object's prefix byte (high nibble F).
constexpr uint8_t ffInherited = 1;
constexpr uint8_t ffChildPos = 2;
constexpr uint8_t ffInline = 4;

// Delphi's converter starts a string longer than this on a line of its own and writes binary data
// of at least BytesPerLine bytes as hex lines of that many bytes.
constexpr size_t kLineLength = 64;
constexpr size_t kBytesPerLine = 32;

bool hasSignature(std::string_view Data, size_t At) {
  return Data.size() >= At + 4 && Data.compare(At, 4, "TPF0") == 0;
}

bool hasResourceHeader(std::string_view Data) {
  return Data.size() >= 3 && static_cast<uint8_t>(Data[0]) == 0xFF && Data[1] == 0x0A &&
         Data[2] == 0x00;
}

// Delphi's FloatToStr (general format, 15 significant digits, '.' as the decimal separator),
// except that a whole number keeps a decimal point ("1.0", "1.0E20") so that it scans as a float.
std::string floatToStr(long double V) {
  if (std::isnan(V)) return "NAN";
  if (std::isinf(V)) return V < 0 ? "-INF" : "INF";
  if (V == 0) return "0.0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14Le", V);  // d.dddddddddddddde[+-]X: 15 digits
  std::string s(buf);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const size_t e = s.find('e');
  const int exp10 = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (exp10 >= -5 && exp10 < 15) {
    if (exp10 >= 0) {
      const size_t whole = static_cast<size_t>(exp10) + 1;
      if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0') + ".0";
      } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      out += "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
    }
  } else {
    out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0");
    out += "E" + std::to_string(exp10);
  }
  return out;
}

class TQVDfmBinaryReader {
 public:
  explicit TQVDfmBinaryReader(std::string_view Data) : fData(Data), fEnd(Data.size()) {}

  std::string Convert() {
    if (hasResourceHeader(fData)) readResourceHeader();
    if (!hasSignature(fData.substr(0, fEnd), fPos)) fail(fPos, "no TPF0 signature");
    fPos += 4;
    // Text is at most a small multiple of the stream; reserve for the common case only.
    fOut.reserve((fEnd - fPos) * 2);
    convertObject();
    return std::move(fOut);
  }

 private:
  [[noreturn]] void fail(size_t At, const std::string& Reason) const {
    throw EQVPackageError("Invalid binary form (offset " + std::to_string(At) + "): " + Reason +
                          ".");
  }

  size_t left() const { return fEnd - fPos; }

  void need(size_t Count, const char* What) const {
    if (Count > left())
      fail(fPos, std::string(What) + " needs " + std::to_string(Count) + " bytes, " +
                     std::to_string(left()) + " left");
  }

  uint8_t u8(const char* What) {
    need(1, What);
    return static_cast<uint8_t>(fData[fPos++]);
  }
  uint64_t little(size_t Bytes, const char* What) {
    need(Bytes, What);
    uint64_t v = 0;
    for (size_t i = 0; i < Bytes; ++i)
      v |= uint64_t{static_cast<uint8_t>(fData[fPos + i])} << (8 * i);
    fPos += Bytes;
    return v;
  }
  uint8_t peek(const char* What) const {
    need(1, What);
    return static_cast<uint8_t>(fData[fPos]);
  }

  // The 16-bit resource header: FF 0A 00 (type RCDATA), the name (FF and a 16-bit ordinal, or
  // text up to a NUL), 16-bit memory flags, 32-bit size; then exactly size bytes of data.
  void readResourceHeader() {
    fPos = 3;
    if (u8("resource name") == 0xFF) {
      little(2, "resource name");
    } else {
      const size_t nul = fData.find('\0', fPos);
      if (nul == std::string_view::npos) fail(fPos - 1, "resource name without an end");
      fPos = nul + 1;
    }
    little(2, "resource flags");
    const size_t at = fPos;
    const uint64_t size = little(4, "resource size");
    if (size > left())
      fail(at, "resource size " + std::to_string(size) + " exceeds the " + std::to_string(left()) +
                   " bytes left");
    fEnd = fPos + static_cast<size_t>(size);
  }

  void enter(size_t At) {
    if (++fNesting > cDfmMaxNesting)
      fail(At, "nesting deeper than " + std::to_string(cDfmMaxNesting) + " levels");
  }
  void leave() { --fNesting; }

  void writeIndent() { fOut.append(static_cast<size_t>(fNesting) * 2, ' '); }
  void newLine() {
    fOut += "\r\n";
    writeIndent();
  }

  // A length-prefixed (8-bit) name: class, component, property, identifier or set element.
  std::string_view readName(const char* What) {
    const size_t at = fPos;
    const size_t len = u8(What);
    need(len, What);
    std::string_view s = fData.substr(fPos, len);
    for (char c : s)
      if (static_cast<uint8_t>(c) < 0x20) fail(at, std::string(What) + " with a control character");
    fPos += len;
    return s;
  }

  bool endOfList() { return peek("list") == vaNull; }
  void readListEnd() {
    if (u8("list end") != vaNull) fail(fPos - 1, "list end expected");
  }

  void convertHeader() {
    uint8_t flags = 0;
    long long position = 0;
    if ((peek("object") & 0xF0) == 0xF0) {
      flags = u8("object") & 0x0F;
      if (flags & ffChildPos) {
        const size_t at = fPos;
        const uint8_t type = u8("child position");
        if (type != vaInt8 && type != vaInt16 && type != vaInt32)
          fail(at, "child position is not an integer");
        position = readInteger(type);
      }
    }
    const size_t at = fPos;
    const std::string_view className = readName("class name");
    if (className.empty()) fail(at, "object without a class name");
    const std::string_view objectName = readName("object name");
    writeIndent();
    fOut += (flags & ffInherited) ? "inherited " : (flags & ffInline) ? "inline " : "object ";
    if (!objectName.empty()) {
      fOut += objectName;
      fOut += ": ";
    }
    fOut += className;
    if (flags & ffChildPos) fOut += " [" + std::to_string(position) + "]";
    fOut += "\r\n";
  }

  void convertObject() {
    if (fNesting >= cDfmMaxNesting)
      fail(fPos, "nesting deeper than " + std::to_string(cDfmMaxNesting) + " levels");
    convertHeader();
    enter(fPos);
    while (!endOfList()) convertProperty();
    readListEnd();
    while (!endOfList()) convertObject();
    readListEnd();
    leave();
    writeIndent();
    fOut += "end\r\n";
  }

  void convertProperty() {
    writeIndent();
    const size_t at = fPos;
    const std::string_view name = readName("property name");
    if (name.empty()) fail(at, "empty property name");
    fOut += name;
    fOut += " = ";
    convertValue();
    fOut += "\r\n";
  }

  long long readInteger(uint8_t Type) {
    switch (Type) {
      case vaInt8:
        return static_cast<int8_t>(little(1, "integer"));
      case vaInt16:
        return static_cast<int16_t>(little(2, "integer"));
      case vaInt32:
        return static_cast<int32_t>(little(4, "integer"));
      default:
        return static_cast<int64_t>(little(8, "integer"));
    }
  }

  // 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit biased exponent, sign.
  long double readExtended() {
    const uint64_t mant = little(8, "extended");
    const auto se = static_cast<uint16_t>(little(2, "extended"));
    const int exp = se & 0x7FFF;
    long double v;
    if (exp == 0x7FFF) {
      v = (mant << 1) == 0 ? HUGE_VALL : std::nanl("");
    } else {
      v = std::ldexp(static_cast<long double>(mant), (exp == 0 ? 1 : exp) - 16383 - 63);
    }
    return (se & 0x8000) ? -v : v;
  }

  // Delphi's quoting: runs of printable characters in quotes, every other character (control
  // characters, the quote itself and, for wide text, everything above 127) as #N. Unlike Delphi
  // the value is never split into pieces joined by '+', which the text scanner does not know.
  template <class Unit>
  void writeQuoted(const std::vector<Unit>& S, bool Wide) {
    if (S.empty()) {
      fOut += "''";
      return;
    }
    ++fNesting;  // a continuation level, not nesting: no limit to check
    if (S.size() > kLineLength) newLine();
    bool quoted = false;
    for (Unit u : S) {
      const uint32_t c = u;
      const bool printable = c >= 0x20 && c != '\'' && (!Wide || c <= 127);
      if (printable != quoted) {
        fOut += '\'';
        quoted = printable;
      }
      if (printable) {
        fOut += static_cast<char>(c);
      } else {
        fOut += '#';
        fOut += std::to_string(c);
      }
    }
    if (quoted) fOut += '\'';
    --fNesting;
  }

  size_t readLength(size_t UnitSize, const char* What) {
    const size_t at = fPos;
    const uint64_t len = little(4, What);
    if (len > left() / UnitSize)
      fail(at, std::string(What) + " length " + std::to_string(len) + " exceeds the " +
                   std::to_string(left()) + " bytes left");
    return static_cast<size_t>(len);
  }

  void convertBytes(size_t Len) {
    std::vector<uint8_t> s(fData.begin() + static_cast<ptrdiff_t>(fPos),
                           fData.begin() + static_cast<ptrdiff_t>(fPos + Len));
    fPos += Len;
    writeQuoted(s, false);
  }

  void convertWide(size_t Len) {
    std::vector<uint16_t> w(Len);
    for (size_t i = 0; i < Len; ++i) w[i] = static_cast<uint16_t>(little(2, "wide string"));
    writeQuoted(w, true);
  }

  // UTF-8 to UTF-16 code units as Delphi's decoder gives them; a byte that starts no valid
  // sequence becomes U+FFFD.
  void convertUtf8(size_t Len) {
    std::vector<uint16_t> w;
    w.reserve(Len);
    const auto* p = reinterpret_cast<const uint8_t*>(fData.data() + fPos);
    size_t i = 0;
    while (i < Len) {
      const uint8_t b = p[i];
      uint32_t cp = 0xFFFD;
      size_t n = 1;
      size_t extra = b < 0x80             ? 0
                     : (b & 0xE0) == 0xC0 ? 1
                     : (b & 0xF0) == 0xE0 ? 2
                     : (b & 0xF8) == 0xF0 ? 3
                                          : 4;
      if (extra == 0) {
        cp = b;
      } else if (extra < 4 && i + extra < Len) {
        uint32_t v = b & (0x3F >> extra);
        bool ok = true;
        for (size_t k = 1; k <= extra && ok; ++k) {
          ok = (p[i + k] & 0xC0) == 0x80;
          v = (v << 6) | (p[i + k] & 0x3F);
        }
        const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (ok && v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
          cp = v;
          n = extra + 1;
        }
      }
      if (cp >= 0x10000) {
        w.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        w.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        w.push_back(static_cast<uint16_t>(cp));
      }
      i += n;
    }
    fPos += Len;
    writeQuoted(w, true);
  }

  void convertBinary() {
    const size_t len = readLength(1, "binary data");
    fOut += '{';
    ++fNesting;  // hex lines are indented one level deeper
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t done = 0; done < len;) {
      if (len >= kBytesPerLine) newLine();
      const size_t n = std::min(kBytesPerLine, len - done);
      for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(fData[fPos + done + i]);
        fOut += kHex[b >> 4];
        fOut += kHex[b & 15];
      }
      done += n;
    }
    fPos += len;
    --fNesting;
    fOut += '}';
  }

  void convertValue() {
    const size_t at = fPos;
    const uint8_t type = u8("value");
    switch (type) {
      case vaList:
        fOut += '(';
        enter(at);
        while (!endOfList()) {
          newLine();
          convertValue();
        }
        readListEnd();
        leave();
        fOut += ')';
        break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64:
        fOut += std::to_string(readInteger(type));
        break;
      case vaExtended:
        fOut += floatToStr(readExtended());
        break;
      case vaSingle: {
        const auto bits = static_cast<uint32_t>(little(4, "single"));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        fOut += floatToStr(f) + "s";
        break;
      }
      case vaCurrency:
        // Delphi writes a currency as its scaled 64-bit integer (the value times 10000).
        fOut +=
            floatToStr(static_cast<long double>(static_cast<int64_t>(little(8, "currency")))) + "c";
        break;
      case vaDate: {
        const uint64_t bits = little(8, "date");
        double d;
        std::memcpy(&d, &bits, sizeof d);
        fOut += floatToStr(d) + "d";
        break;
      }
      case vaString: {
        const size_t len = u8("string");
        need(len, "string");
        convertBytes(len);
        break;
      }
      case vaLString:
        convertBytes(readLength(1, "string"));
        break;
      case vaWString:
        convertWide(readLength(2, "wide string"));
        break;
      case vaUTF8String:
        convertUtf8(readLength(1, "UTF-8 string"));
        break;
      case vaIdent:
        fOut += readName("identifier");
        break;
      case vaFalse:
        fOut += "False";
        break;
      case vaTrue:
        fOut += "True";
        break;
      case vaNil:
        fOut += "nil";
        break;
      case vaNull:
        fOut += "Null";
        break;
      case vaBinary:
        convertBinary();
        break;
      case vaSet: {
        fOut += '[';
        for (bool first = true;; first = false) {
          const std::string_view element = readName("set element");
          if (element.empty()) break;
          if (!first) fOut += ", ";
          fOut += element;
        }
        fOut += ']';
        break;
      }
      case vaCollection:
        convertCollection(at);
        break;
      default:
        fail(at, "unknown value type " + std::to_string(type));
    }
  }

  void convertCollection(size_t At) {
    fOut += '<';
    enter(At);
    while (!endOfList()) {
      newLine();
      fOut += "item";
      const uint8_t next = peek("collection item");
      if (next == vaInt8 || next == vaInt16 || next == vaInt32) {
        fOut += " [";
        convertValue();
        fOut += ']';
      }
      fOut += "\r\n";
      if (u8("collection item") != vaList) fail(fPos - 1, "collection item is not a list");
      enter(fPos - 1);
      while (!endOfList()) convertProperty();
      readListEnd();
      leave();
      writeIndent();
      fOut += "end";
    }
    readListEnd();
    leave();
    fOut += '>';
  }

  std::string_view fData;
  size_t fPos = 0;
  size_t fEnd;
  int fNesting = 0;  // the root object's header is level 0
  std::string fOut;
};

// Reads the whole of Url into Data when it is a regular file that starts like a form stream.
// False for anything else (also a file that cannot be opened): the text scanner then reads, and
// reports on, it as it always has.
bool readFormFile(const std::string& Url, std::string& Data) {
  const int fd = ::open(Url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char head[4];
  ssize_t n;
  do n = ::read(fd, head, sizeof head);
  while (n < 0 && errno == EINTR);
  if (n <= 0 || !(hasResourceHeader(std::string_view(head, static_cast<size_t>(n))) ||
                  hasSignature(std::string_view(head, static_cast<size_t>(n)), 0))) {
    ::close(fd);
    return false;
  }
  Data.assign(head, static_cast<size_t>(n));
  char chunk[65536];
  for (;;) {
    n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw EQVPackageError("Unable to read file (" + Url + ": " + std::strerror(err) + ").");
    }
    if (n == 0) break;
    Data.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

bool QVDfmIsFormStream(std::string_view Data) {
  if (hasSignature(Data, 0)) return true;
  if (!hasResourceHeader(Data)) return false;
  // The header alone tells whether its data is a stream; a header cut short is a damaged one.
  size_t pos = 3;
  if (pos < Data.size() && static_cast<uint8_t>(Data[pos]) == 0xFF) {
    pos += 3;
  } else {
    const size_t nul = Data.find('\0', pos);
    if (nul == std::string_view::npos) return true;
    pos = nul + 1;
  }
  pos += 6;  // flags and size
  return pos > Data.size() || hasSignature(Data, pos);
}

std::string QVDfmBinaryToText(std::string_view Data) { return TQVDfmBinaryReader(Data).Convert(); }

std::unique_ptr<TTemplatedLexer> QVDfmCreateLexer(const std::string& Url) {
  std::string data;
  if (readFormFile(Url, data) && QVDfmIsFormStream(data))
    return std::make_unique<TTemplatedLexer>(Url, QVDfmBinaryToText(data));
  return std::make_unique<TTemplatedLexer>(Url);
}

std::unique_ptr<TQVLexer> QVDfmCreateLexerClass(const std::string& Url) {
  return QVDfmCreateLexer(Url);
}
