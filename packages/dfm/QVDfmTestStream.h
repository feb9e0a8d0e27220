// Test helper: writes the object stream of a form given in canonical text (as Delphi's converter
// writes it, one line per string value), choosing the value types the way TWriter does: the
// smallest integer type, a short or long string by length, a wide string when a #N code is
// above 127; "s", "c" and "d" after a number give single, currency and date. Binary twins of
// text fixtures come from here instead of from Delphi.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Turns form text into stream bytes in one forward pass. FromText starts a writer at the beginning
// of the text; object() reads a header, then the properties, then the children by calling itself,
// and value() recurses in the same way for lists and collections. The methods share the read
// position p and the growing buffer out, so the order of reads fixes the order of bytes. A missing
// name or symbol ends in an exception, and no partial stream is returned.
class TQVDfmTestStream {
 public:
  /// "TPF0" and the root object of Text.
  static std::string FromText(const std::string& Text) {
    TQVDfmTestStream w(Text);
    w.out = "TPF0";
    w.object();
    return w.out;
  }

  /// Stream behind a 16-bit resource header named Name (RCDATA, flags 0x1030).
  static std::string Resource(const std::string& Stream, const std::string& Name) {
    // The explicit length keeps the zero byte, at which a plain C string would end.
    std::string r("\xFF\x0A\x00", 3);
    r += Name;
    r += '\0';
    r += std::string("\x30\x10", 2);
    // The size counts the stream alone, without this header.
    r += le(Stream.size(), 4);
    return r + Stream;
  }

  // Gives the low bytes of v, lowest first: le(200, 2) is C8 00. Negative numbers come in cast to
  // unsigned, so -2 in one byte is FE.
  static std::string le(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  }
  // The length takes one byte, so s may hold at most 255 characters.
  static std::string shortStr(const std::string& s) { return static_cast<char>(s.size()) + s; }

  // Ten bytes: a 64-bit mantissa with its leading 1 stored, then sign and exponent. For -1.5,
  // frexp gives m = 0.75 and e = 1, so the mantissa is C000000000000000 and the last word is 3FFF
  // with the sign bit, BFFF.
  static std::string extended(long double v) {
    // Zero has no leading 1 to normalise; the formula below would give it the exponent 16382.
    if (v == 0) return std::string(10, '\0');
    int e = 0;
    const long double m = std::frexp(std::fabs(v), &e);  // v = m * 2^e, m in [0.5, 1)
    const auto mant = static_cast<uint64_t>(std::ldexp(m, 64));
    const uint16_t se = static_cast<uint16_t>((e - 1 + 16383) | (v < 0 ? 0x8000 : 0));
    return le(mant, 8) + le(se, 2);
  }

 private:
  // Only a reference to Text is kept, so the text must outlive the writer; FromText uses it up
  // within one call.
  explicit TQVDfmTestStream(const std::string& Text) : t(Text) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("test stream writer: " + what + " at " + std::to_string(p));
  }
  void skip() {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\r' || t[p] == '\n')) ++p;
  }
  // Skips white space even when the answer is no, but leaves s itself unread. At the end of the
  // text the comparison simply fails.
  bool at(const std::string& s) {
    skip();
    return t.compare(p, s.size(), s) == 0;
  }
  void expect(const std::string& s) {
    if (!at(s)) fail("expected " + s);
    p += s.size();
  }
  // Dots count as part of a word, so Font.Style is read as one name.
  std::string word() {
    skip();
    const size_t b = p;
    while (p < t.size() &&
           (std::isalnum(static_cast<unsigned char>(t[p])) || t[p] == '_' || t[p] == '.'))
      ++p;
    if (b == p) fail("expected a name");
    return t.substr(b, p - b);
  }
  // The space in each keyword keeps a longer name that starts with the same letters from being
  // taken for a header.
  bool atObject() { return at("object ") || at("inherited ") || at("inline "); }

  void object() {
    const std::string kind = word();
    std::string name = word(), cls;
    if (at(":")) {
      expect(":");
      cls = word();
    } else {
      // With no colon the only name given is the class, and the object's own name is written as an
      // empty string.
      cls = name;
      name.clear();
    }
    // Bit 1 is inherited, 2 an index, 4 inline. The prefix byte is written only if one is set:
    // "inherited B: TB [0]" starts with F3 02 00, then class and name.
    uint8_t flags = kind == "inherited" ? 1 : kind == "inline" ? 4 : 0;
    std::string pos;
    skip();
    if (t.compare(p, 1, "[") == 0) {
      expect("[");
      flags |= 2;
      pos = integer(number());
      expect("]");
    }
    if (flags) out += static_cast<char>(0xF0 | flags) + pos;
    out += shortStr(cls) + shortStr(name);
    while (!atObject() && !at("end")) property();
    // One zero ends the properties and a second ends the children. A property after a child is
    // therefore not accepted here: the next word must be end.
    out += '\0';
    while (atObject()) object();
    expect("end");
    out += '\0';
  }

  void property() {
    out += shortStr(word());
    expect("=");
    value();
  }

  // Takes letters too, so that a type suffix or an exponent stays with its number; a minus inside
  // is accepted only after E, as in 1.5E-3s.
  std::string number() {
    skip();
    const size_t b = p;
    if (t[p] == '-') ++p;
    while (p < t.size() && (std::isalnum(static_cast<unsigned char>(t[p])) || t[p] == '.' ||
                            (t[p] == '-' && (t[p - 1] == 'E'))))
      ++p;
    return t.substr(b, p - b);
  }

  // The ranges are signed: 127 gives 02 7F, while 200 needs two bytes and gives 03 C8 00.
  static std::string integer(const std::string& n) {
    const long long v = std::stoll(n);
    if (v >= -128 && v <= 127) return "\x02" + le(static_cast<uint64_t>(v), 1);
    if (v >= -32768 && v <= 32767) return "\x03" + le(static_cast<uint64_t>(v), 2);
    if (v >= INT32_MIN && v <= INT32_MAX) return "\x04" + le(static_cast<uint64_t>(v), 4);
    return "\x13" + le(static_cast<uint64_t>(v), 8);
  }

  void value() {
    skip();
    const char c = t[p];
    if (c == '(') {
      expect("(");
      out += '\x01';
      while (!at(")")) value();
      expect(")");
      out += '\0';
    } else if (c == '<') {
      expect("<");
      out += '\x0E';
      while (!at(">")) {
        expect("item");
        skip();
        if (t[p] == '[') {
          expect("[");
          out += integer(number());
          expect("]");
        }
        // Each item is a list of its own, opened by 01 and closed by 00, after its optional index.
        out += '\x01';
        while (!at("end")) property();
        expect("end");
        out += '\0';
      }
      expect(">");
      out += '\0';
    } else if (c == '[') {
      expect("[");
      out += '\x0B';
      while (!at("]")) {
        out += shortStr(word());
        if (at(",")) expect(",");
      }
      expect("]");
      // An empty name ends the set, so [] is 0B 00.
      out += '\0';
    } else if (c == '{') {
      expect("{");
      std::string bytes;
      for (;;) {
        // White space may stand between pairs of digits, also across lines, but not within a pair.
        skip();
        if (t[p] == '}') break;
        bytes += static_cast<char>(std::stoi(t.substr(p, 2), nullptr, 16));
        p += 2;
      }
      expect("}");
      out += '\x0A' + le(bytes.size(), 4) + bytes;
    } else if (c == '\'' || c == '#') {
      stringValue();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      numberValue(number());
    } else {
      const std::string w = word();
      if (w == "False")
        out += '\x08';
      else if (w == "True")
        out += '\x09';
      else if (w == "nil")
        out += '\x0D';
      else if (w == "Null")
        out += '\0';
      else
        out += '\x07' + shortStr(w);
    }
  }

  void numberValue(const std::string& n) {
    const char last = n.back();
    // The suffix is tested before the dot, or 1.5s would be written as an extended number. The
    // conversions stop at the suffix by themselves.
    if (last == 's') {
      const float f = std::strtof(n.c_str(), nullptr);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      out += '\x0F' + le(bits, 4);
    } else if (last == 'c') {
      // The number is rounded and stored as it stands, with no scaling here.
      out += '\x10' + le(static_cast<uint64_t>(std::llround(std::strtold(n.c_str(), nullptr))), 8);
    } else if (last == 'd') {
      const double d = std::strtod(n.c_str(), nullptr);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      out += '\x11' + le(bits, 8);
    } else if (n.find_first_of(".E") != std::string::npos) {
      out += '\x05' + extended(std::strtold(n.c_str(), nullptr));
    } else {
      out += integer(n);
    }
  }

  void stringValue() {
    std::vector<uint32_t> s;
    bool wide = false;  // a #N above 127 only comes from wide text; raw bytes are short text
    for (;;) {
      if (p < t.size() && t[p] == '\'') {
        ++p;
        while (t[p] != '\'') s.push_back(static_cast<unsigned char>(t[p++]));
        ++p;
      } else if (p < t.size() && t[p] == '#') {
        ++p;
        const size_t b = p;
        while (std::isdigit(static_cast<unsigned char>(t[p]))) ++p;
        s.push_back(static_cast<uint32_t>(std::stoul(t.substr(b, p - b))));
        wide = wide || s.back() > 127;
      } else {
        break;
      }
    }
    if (wide) {
      // The count is in characters, not bytes: 'a'#8364 gives 12 02 00 00 00 61 00 AC 20.
      out += '\x12' + le(s.size(), 4);
      for (uint32_t u : s) out += le(u, 2);
      return;
    }
    std::string bytes;
    for (uint32_t u : s) bytes += static_cast<char>(u);
    if (bytes.size() <= 255) {
      out += '\x06' + shortStr(bytes);
    } else {
      out += '\x0C' + le(bytes.size(), 4) + bytes;
    }
  }

  const std::string& t;
  size_t p = 0;
  std::string out;
};
