#include "QVFastQuery.h"

#include <fcntl.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "QVTreeVocabulary.h"
#include "QVWideString.h"
#include "QVXmlDom.h"

// Text in the DOM is 8-bit: one byte per character (ISO-8859-1, and the tree's table for the
// characters above U+00FF), so that the engine's string functions, which count bytes, count
// characters as the XSLT processor does.

namespace {

const char* const cXslNamespace = "http://www.w3.org/1999/XSL/Transform";
/// The declaration the host writes at the start of every tree.
constexpr std::string_view cDeclaration = "<?xml version=\"1.0\"?>";

bool isContainer(const char* Name) {
  return (Name[0] == cRuleElementName[0] && std::strcmp(Name, cRuleElementName) == 0) ||
         (Name[0] == cRootElementName[0] && std::strcmp(Name, cRootElementName) == 0);
}

bool isSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

bool blank(const char* S) {
  for (; *S; ++S)
    if (*S != ' ' && *S != '\t' && *S != '\r' && *S != '\n') return false;
  return true;
}

bool hasHighByte(const char* S) {
  for (; *S; ++S)
    if (static_cast<unsigned char>(*S) >= 0x80) return true;
  return false;
}

/// Checks a parsed tree: the root is "url", only "r" and "url" hold elements, no element has an
/// attribute twice; blank text in elements that hold elements (layout) goes. False when any of
/// that fails.
bool settleTree(pugi::xml_document& Doc) {
  pugi::xml_node root = Doc.document_element();
  if (!root || std::strcmp(root.name(), cRootElementName) != 0) return false;
  for (pugi::xml_node n = Doc.first_child(); n; n = n.next_sibling())
    if (n != root) return false;
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    pugi::xml_node e = stack.back();
    stack.pop_back();
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
      for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
        if (std::strcmp(a.name(), b.name()) == 0) return false;
    const bool container = isContainer(e.name());
    for (pugi::xml_node c = e.first_child(), next; c; c = next) {
      next = c.next_sibling();
      const pugi::xml_node_type type = c.type();
      if (type == pugi::node_pcdata && container && blank(c.value())) {
        e.remove_child(c);
      } else if (type == pugi::node_element) {
        if (!container) return false;
        stack.push_back(c);
      } else if (type != pugi::node_pcdata) {
        return false;
      }
    }
  }
  return true;
}

/// Text as the processor writes it: <, > and & as entities, CR as a reference, every other
/// character in UTF-8 (the text holds one byte per character, through the tree's table).
void appendEscaped(std::string& Out, const char* S, const TQVFastTree::TWide& Wide) {
  for (; *S; ++S) {
    switch (*S) {
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '&':
        Out += "&amp;";
        break;
      case '\r':
        Out += "&#13;";
        break;
      default:
        QVAppendUtf8(Out, Wide.CodePoint(static_cast<unsigned char>(*S)));
    }
  }
}

/// Whether the expression is one this engine evaluates as the processor does: ASCII, no
/// namespace prefixes, and none of the constructs whose results differ in detail (numbers that
/// are not whole, number conversions, and for a column the position of the hit among the hits).
bool plainExpression(const std::string& E, bool Column) {
  if (hasHighByte(E.c_str())) return false;
  char quote = 0;
  int depth = 0;        // of predicates
  std::string outside;  // the expression without its string literals
  std::string top;      // and without its predicates
  for (size_t i = 0; i < E.size(); ++i) {
    const char c = E[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '[') ++depth;
    if (depth == 0) top += c;
    if (c == ']') --depth;
    if (c == '"' || c == '\'') {
      quote = c;
      outside += ' ';
      continue;
    }
    if (c == ':') {
      if (i + 1 < E.size() && E[i + 1] == ':') {
        outside += "::";
        ++i;
        continue;
      }
      return false;
    }
    if (c == '$') return false;
    if (c == '.' && ((i + 1 < E.size() && std::isdigit(static_cast<unsigned char>(E[i + 1]))) ||
                     (i > 0 && std::isdigit(static_cast<unsigned char>(E[i - 1])))))
      return false;
    outside += c;
  }
  for (const char* word : {"div", "number", "sum", "lang", "id("})
    if (outside.find(word) != std::string::npos) return false;
  // position() and last() outside a predicate of a column are those of the hit among the hits.
  if (Column &&
      (top.find("position") != std::string::npos || top.find("last") != std::string::npos))
    return false;
  return true;
}

bool onlyAttributes(const pugi::xml_node& N, std::initializer_list<const char*> Names) {
  size_t count = 0;
  for (pugi::xml_attribute a = N.first_attribute(); a; a = a.next_attribute()) {
    ++count;
    bool known = false;
    for (const char* n : Names) known = known || std::strcmp(a.name(), n) == 0;
    if (!known) return false;
  }
  return count == Names.size();
}

/// The element children of N (false if N has any other child but white space).
bool elementChildren(const pugi::xml_node& N, std::vector<pugi::xml_node>& Out) {
  Out.clear();
  for (pugi::xml_node c = N.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      Out.push_back(c);
    } else if (c.type() == pugi::node_pcdata) {
      for (const char* s = c.value(); *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    } else {
      return false;
    }
  }
  return true;
}

/// Whether a column's expression is an attribute of the root: "@name" (of the hit, the root)
/// or "/url/@name".
bool rootAttribute(const std::string& E) {
  const std::string absolute = std::string("/") + cRootElementName + "/@";
  size_t at;
  if (E.compare(0, 1, "@") == 0)
    at = 1;
  else if (E.compare(0, absolute.size(), absolute) == 0)
    at = absolute.size();
  else
    return false;
  if (at >= E.size()) return false;
  for (size_t i = at; i < E.size(); ++i) {
    const char c = E[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!letter && !(i > at && other)) return false;
  }
  return true;
}

}  // namespace

// ---- the tree ----

char TQVFastTree::TWide::Byte(uint32_t C) {
  for (unsigned b = 1; b < fNext; ++b)
    if (fChar[b] == C) return static_cast<char>(b);
  // Tab, line feed and carriage return are text of their own.
  while (fNext == 0x09 || fNext == 0x0A || fNext == 0x0D) ++fNext;
  if (fNext >= 0x20) return 0;
  fChar[fNext] = C;
  return static_cast<char>(fNext++);
}

TQVFastTree::TQVFastTree() : fDoc(std::make_unique<pugi::xml_document>()) {}
TQVFastTree::~TQVFastTree() = default;

bool TQVFastTree::Load(const std::string& FileName) {
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok && LoadText(std::move(text));
}

namespace {

/// Whether XML allows the character, as text or as a reference.
[[gnu::always_inline]] inline bool xmlChar(uint32_t C) {
  return C == 0x09 || C == 0x0A || C == 0x0D || (C >= 0x20 && C <= 0xD7FF) ||
         (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

/// The reference the writer writes at P ('&', before End): decimal, of 7 digits at most, to a
/// character XML allows, or one of the five predefined entities. Its character goes to C and
/// the byte after it to Next; false for any other reference.
[[gnu::always_inline]] inline bool writtenReference(const char* P, const char* End, uint32_t& C,
                                                    const char*& Next) {
  const char* q = P + 1;
  if (q < End && *q == '#') {
    uint32_t c = 0;
    int digits = 0;
    for (++q; q < End && *q >= '0' && *q <= '9' && digits < 8; ++q, ++digits)
      c = c * 10 + static_cast<uint32_t>(*q - '0');
    if (digits == 0 || digits > 7 || q >= End || *q != ';' || !xmlChar(c)) return false;
    C = c;
    Next = q + 1;
    return true;
  }
  const char* semi = q;
  while (semi < End && semi - P < 6 && *semi != ';') ++semi;
  if (semi >= End || *semi != ';') return false;
  const std::string_view ref(q, static_cast<size_t>(semi - q));
  if (ref == "lt")
    C = '<';
  else if (ref == "gt")
    C = '>';
  else if (ref == "amp")
    C = '&';
  else if (ref == "quot")
    C = '"';
  else if (ref == "apos")
    C = '\'';
  else
    return false;
  Next = semi + 1;
  return true;
}

/// Decodes, in place, the references of the text a parse without escapes left as they are,
/// into one byte per character. Every '&' of the text stands in a value (the writer escapes
/// each one, and markup holds none), and each value ends in the parse's NUL: from its first
/// reference on a value is rewritten shorter, and ends in a NUL of its own. False for a
/// reference the writer does not write, or when the table has no byte left.
bool decodeWrittenReferences(char* Text, size_t Size, TQVFastTree::TWide& Wide) {
  char* const end = Text + Size;
  char* p = Text;
  for (;;) {
    p = static_cast<char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
    if (!p) return true;
    char* out = p;
    while (p < end && *p) {
      if (*p != '&') {
        *out++ = *p++;
        continue;
      }
      uint32_t c = 0;
      const char* next = nullptr;
      if (!writtenReference(p, end, c, next)) return false;
      p = Text + (next - Text);
      if (c <= 0xFF) {
        *out++ = static_cast<char>(c);
      } else {
        const char b = Wide.Byte(c);
        if (b == 0) return false;
        *out++ = b;
      }
    }
    if (p >= end) return false;  // a value runs to the end: not what a parse leaves
    *out = 0;
    ++p;
  }
}

bool nameStart(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; }
bool nameChar(char C) { return nameStart(C) || (C >= '0' && C <= '9') || C == '-' || C == '.'; }

/// By byte: 1 for a byte that starts an ASCII XML name, 2 for one that goes on one.
const std::array<unsigned char, 256> cNameBytes = [] {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = nameStart(static_cast<char>(b)) ? 1 : nameChar(static_cast<char>(b)) ? 2 : 0;
  return t;
}();

/// An ASCII XML name without a prefix at T[I]; I is moved past it. Empty when there is none.
[[gnu::always_inline]] inline std::string_view plainName(std::string_view T, size_t& I) {
  const size_t from = I;
  if (I < T.size() && cNameBytes[static_cast<unsigned char>(T[I])] == 1)
    while (++I < T.size() && cNameBytes[static_cast<unsigned char>(T[I])]) {
    }
  return T.substr(from, I - from);
}

/// Whether two names are the same, compared in place: the names of a tree are a few bytes,
/// which a call of memcmp for each would cost more than.
inline bool same(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t k = 0; k < A.size(); ++k)
    if (A[k] != B[k]) return false;
  return true;
}

/// By byte: whether the shape check looks at it in the text of a leaf (raw white space and
/// control bytes, bytes above ASCII, markup, references), and in an attribute's value (the
/// same but for white space and '>', and the closing quote).
const std::array<bool, 256> cTextSpecial = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = b <= ' ' || b > '~' || b == '<' || b == '&' || b == '>';
  return t;
}();
const std::array<bool, 256> cValueSpecial = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = b < ' ' || b > '~' || b == '<' || b == '&' || b == '"';
  return t;
}();

constexpr std::string_view cRoot = cRootElementName;
constexpr std::string_view cRule = cRuleElementName;

}  // namespace

inline bool TQVFastTree::TScreen::Wants(std::string_view Element) const {
  return Name.empty() || same(Element, Name);
}

namespace {

/// Whether the raw text of an "id" that is not a number as the writer writes numbers is no
/// number at all: text without a reference whose first character after spaces is no digit,
/// sign or point.
bool plainIdOther(std::string_view Id) {
  if (Id.find('&') != std::string_view::npos) return false;
  const size_t first = Id.find_first_not_of(' ');
  if (first == std::string_view::npos) return true;
  const char c = Id[first];
  return !(c >= '0' && c <= '9') && c != '-' && c != '.';
}

/// Whether the raw text of an "id" is a number as the writer writes numbers (digits alone, no
/// leading zero, at most 15), or no number at all. Asked of every element of a tree.
inline __attribute__((always_inline)) bool plainId(std::string_view Id) {
  const size_t n = Id.size();
  if (n == 0 || n > 15 || Id[0] < '1' || Id[0] > '9')
    return (n == 1 && Id[0] == '0') || plainIdOther(Id);
  for (size_t k = 1; k < n; ++k)
    if (Id[k] < '0' || Id[k] > '9') return plainIdOther(Id);
  return true;
}

using TShapeSoFar = TQVFastTree::TShapeSoFar;

/// The tokens of T that start from From on and before Limit, checked for the plainest shape
/// (see writtenShape) on top of what S has seen; From is moved past them. False as soon as one is
/// not of that shape. A token never runs beyond the next '<', so a Limit at a '<' of the text stops
/// the check where a check of the whole text would be at the same point.
template <bool InPieces>
[[gnu::always_inline]] inline bool shapeTokens(std::string_view T, size_t& From, size_t Limit,
                                               TShapeSoFar& S, TQVFastTree::TScreen* Screen) {
  // Kept in locals while the check runs, and handed back to S when it passes.
  TShapeSoFar::TOpen* open = S.Open.data();
  size_t room = S.Open.size();
  size_t depth = S.Depth;
  bool sawRoot = S.SawRoot;
  bool PlainIds = S.PlainIds;
  std::string_view attrs[4];
  size_t i = From;
  const size_t n = T.size();
  if constexpr (!InPieces) Limit = n;
  // A reference at I, as the decoder of written text reads it; I is moved past it.
  auto reference = [&T](size_t & I) __attribute__((always_inline)) {
    uint32_t c = 0;
    const char* next = nullptr;
    if (!writtenReference(T.data() + I, T.data() + T.size(), c, next)) return false;
    I = static_cast<size_t>(next - T.data());
    return true;
  };
  while (i < Limit) {
    const char c = T[i];
    if (c != '<') {
      if (depth > 0 && !open[depth - 1].Container) {
        // Text of a leaf: printable ASCII and references; no raw white space, no "]]>". The
        // bytes that need a look are few: the others are skipped in a tight loop.
        for (;;) {
          while (i < n && !cTextSpecial[static_cast<unsigned char>(T[i])]) ++i;
          if (i >= n || T[i] == '<') break;
          if (T[i] == '&') {
            if (!reference(i)) return false;
          } else if (T[i] == '>' && !(i >= 2 && T[i - 1] == ']' && T[i - 2] == ']')) {
            ++i;
          } else {
            return false;
          }
        }
      } else {
        // Layout between the elements of a container, or around the root.
        if (!isSpace(c)) return false;
        ++i;
      }
      continue;
    }
    if (++i >= n) return false;
    if (T[i] == '/') {
      ++i;
      const std::string_view name = plainName(T, i);
      if (depth == 0 || !same(name, open[depth - 1].Name) || i >= n || T[i] != '>') return false;
      --depth;
      ++i;
      continue;
    }
    const std::string_view name = plainName(T, i);
    if (name.empty()) return false;  // a declaration, comment, section or instruction, or no name
    const bool rule = same(name, cRule);
    const bool container = rule || same(name, cRoot);
    if (depth == 0) {
      if (sawRoot || !same(name, cRoot)) return false;
      sawRoot = true;
    } else if (!open[depth - 1].Container) {
      return false;
    }
    size_t count = 0;
    std::string_view id;
    bool hasId = false;
    while (i < n && T[i] == ' ') {
      ++i;
      const std::string_view attr = plainName(T, i);
      if (attr.empty() || (attr.size() >= 5 && same(std::string_view(attr.data(), 5), "xmlns")) ||
          count == std::size(attrs))
        return false;
      for (size_t k = 0; k < count; ++k)
        if (same(attrs[k], attr)) return false;
      attrs[count++] = attr;
      if (i + 1 >= n || T[i] != '=' || T[i + 1] != '"') return false;
      const size_t value = i + 2;
      for (i += 2;;) {
        while (i < n && !cValueSpecial[static_cast<unsigned char>(T[i])]) ++i;
        if (i >= n || T[i] == '"') break;
        if (T[i] != '&' || !reference(i)) return false;
      }
      if (i >= n) return false;
      if (same(attr, "id")) {
        id = std::string_view(T.data() + value, i - value);
        hasId = true;
        if (PlainIds && !plainId(id)) PlainIds = false;
      }
      ++i;  // the closing quote
    }
    if (Screen && Screen->Left && hasId && Screen->Wants(name)) Screen->Visit(name, &id);
    if (i < n && T[i] == '/') {
      if (++i >= n || T[i] != '>') return false;
      ++i;
      continue;
    }
    if (i >= n || T[i] != '>') return false;
    ++i;
    if (depth == room) {
      S.Open.resize(room * 2 + 64);
      open = S.Open.data();
      room = S.Open.size();
    }
    if constexpr (InPieces)
      open[depth++] = {container ? (rule ? cRule : cRoot) : name, container};
    else
      open[depth++] = {name, container};
  }
  From = i;
  S.Depth = depth;
  S.SawRoot = sawRoot;
  S.PlainIds = PlainIds;
  return true;
}

/// Whether a tree file's text is of the plainest shape, as the host's writer writes it
/// (TQVXmlWriterBase::FollowShape): the declaration, then one root "url" in which only "url"
/// and "r" hold elements, and they no text but layout; names ASCII XML names without a prefix;
/// attributes in double quotes, none twice and none named "xmlns..."; values and text of
/// printable ASCII (no raw white space in text, no raw tab or line break in attribute values)
/// with only the references the writer writes; each end tag of its start tag's name. Such text
/// loads as written text (parsed without conversions, its references decoded after) into the
/// nodes the processor reads from it; one pass over the text checks it, and none over the
/// parsed tree. That pass also shows each element to Screen (when given), and notes whether
/// every "id" is plain (PlainIds).
bool writtenShape(std::string_view T, TQVFastTree::TScreen* Screen, bool& PlainIds) {
  PlainIds = true;
  if (!T.starts_with(cDeclaration)) return false;
  TShapeSoFar s;
  size_t i = cDeclaration.size();
  if (!shapeTokens<false>(T, i, T.size(), s, Screen)) return false;
  PlainIds = s.PlainIds;
  return s.SawRoot && s.Depth == 0;
}

/// Shows each element of text of the plainest shape, as the writer wrote it, to Screen: in such
/// text every '<' opens a tag, and every '"' after the name of a start tag opens or closes an
/// attribute's value.
/// Also notes whether every "id" is plain (plainId), while PlainIds is still to be found (true
/// on the call): that takes a pass over all of the text.
void screenWritten(std::string_view T, TQVFastTree::TScreen* Screen, bool& PlainIds) {
  const size_t n = T.size();
  for (size_t i = 0;
       ((Screen && Screen->Left) || PlainIds) && (i = T.find('<', i)) != std::string_view::npos;) {
    ++i;
    const std::string_view name = plainName(T, i);
    if (name.empty()) continue;  // an end tag or the declaration
    std::string_view id;
    bool hasId = false;
    while (i + 1 < n && T[i] == ' ') {
      ++i;
      const std::string_view attr = plainName(T, i);
      if (i + 1 >= n || T[i] != '=' || T[i + 1] != '"') break;
      const size_t value = i + 2;
      const size_t end = T.find('"', value);
      if (end == std::string_view::npos) break;
      if (same(attr, "id")) {
        id = T.substr(value, end - value);
        hasId = true;
        if (PlainIds && !plainId(id)) PlainIds = false;
      }
      i = end + 1;
    }
    if (Screen && Screen->Left && hasId && Screen->Wants(name)) Screen->Visit(name, &id);
  }
}

}  // namespace

void TQVFastTree::TScreen::Visit(std::string_view Name, const std::string_view* Id) {
  if (!Id) return;  // @id = N holds for no element without an "id"
  // The writer writes numbers as digits alone, read here at once. Text that starts with no
  // digit, sign or point (after spaces) is no number, such as a path; any other text (a
  // reference, a sign, a fraction, an exponent) may still be one, and counts as any number
  // that is needed.
  const std::string_view id = *Id;
  uint64_t value = 0;
  size_t k = 0;
  for (; k < id.size() && id[k] >= '0' && id[k] <= '9'; ++k)
    value = value * 10 + static_cast<uint64_t>(id[k] - '0');
  const bool digits = k == id.size() && k > 0 && k <= 15;
  if (!digits) {
    size_t from = 0;
    while (from < id.size() && id[from] == ' ') ++from;
    if (from == id.size()) return;
    const char first = id[from];
    if (!(first >= '0' && first <= '9') && first != '-' && first != '.' &&
        id.find('&') == std::string_view::npos)
      return;
  }
  for (TStep& s : Steps) {
    if (s.Found || (!s.Step->Name.empty() && !same(s.Step->Name, Name))) continue;
    if (digits && !std::binary_search(s.Step->Ids.begin(), s.Step->Ids.end(), value)) continue;
    s.Found = true;
    --Left;
  }
}

void TQVFastTree::Watch(std::vector<const TQVTreeProbe*> Probes, bool Every) {
  fProbes.clear();
  fEvery = Every;
  // A probe without branches screens for nothing: its query needs every text parsed.
  for (const TQVTreeProbe* p : Probes) {
    if (p && !p->Empty())
      fProbes.push_back(p);
    else
      fEvery = false;
  }
}

namespace {

/// Starts a load's screen for the watched probes; null when none are watched.
TQVFastTree::TScreen* startScreen(const std::vector<const TQVTreeProbe*>& Probes,
                                  TQVFastTree::TScreen& Screen) {
  Screen.Steps.clear();
  for (const TQVTreeProbe* p : Probes)
    for (const auto& branch : p->Branches)
      for (const auto& step : branch) Screen.Steps.push_back({&step, false});
  Screen.Left = Screen.Steps.size();
  Screen.Name = {};
  for (const auto& s : Screen.Steps) {
    if (s.Step->Name.empty() || (!Screen.Name.empty() && Screen.Name != s.Step->Name)) {
      Screen.Name = {};
      break;
    }
    Screen.Name = s.Step->Name;
  }
  return Probes.empty() ? nullptr : &Screen;
}

/// Whether the screen found, for one branch of the probe, an element for each of its steps.
bool mayHit(const TQVTreeProbe& Probe, const TQVFastTree::TScreen& Screen) {
  for (const auto& branch : Probe.Branches) {
    bool all = true;
    for (const auto& step : branch) {
      const auto s = std::find_if(Screen.Steps.begin(), Screen.Steps.end(),
                                  [&step](const auto& S) { return S.Step == &step; });
      all = all && s != Screen.Steps.end() && s->Found;
    }
    if (all) return true;
  }
  return false;
}

}  // namespace

bool TQVFastTree::Lacks(const TQVTreeProbe& Probe) const {
  if (!fScreened || !fUsable || Probe.Empty() ||
      std::find(fProbes.begin(), fProbes.end(), &Probe) == fProbes.end())
    return false;
  return !mayHit(Probe, fScreen);
}

bool TQVFastTree::allLack() const {
  return fEvery && !fProbes.empty() &&
         std::none_of(fProbes.begin(), fProbes.end(),
                      [this](const TQVTreeProbe* P) { return mayHit(*P, fScreen); });
}

bool TQVFastTree::screenedOut() {
  // Nothing any query needs: no node of the text can be a hit, so the text stays as it is.
  fDoc->reset();
  fParsed = false;
  fOneBytePerChar = true;
  fUsable = true;
  fScreenedOut = true;
  return true;
}

bool TQVFastTree::LoadText(std::string Text) {
  fHaveSoFar = false;
  fScreened = false;
  fScreenedOut = false;
  fPlainIds = false;
  TScreen* screen = startScreen(fProbes, fScreen);
  const bool plain = writtenShape(Text, screen, fPlainIds);
  return loaded(std::move(Text), plain, screen != nullptr);
}

bool TQVFastTree::loaded(std::string Text, bool Plain, bool Screened) {
  fUsable = false;
  fParsed = false;
  fOneBytePerChar = false;
  fWide.Clear();
  fBuffer = std::move(Text);
  if (Plain) {
    fScreened = Screened;
    if (fScreened && allLack()) return screenedOut();
    return parseWritten(false);
  }
  // Text of other making is the processor's: its parser and this one differ on much that is
  // not well formed, and on what some well-formed text holds. It is kept unparsed (TakeText).
  fPlainIds = false;
  return false;
}

namespace {

/// The room of the buffer a screen in pieces reads into: a few pieces fit in a core's cache,
/// where the check finds each one just read.
constexpr size_t cScreenPiece = size_t{256} << 10;
thread_local std::string tScreenPieces;

/// Whether some probe has, for one of its branches, an element for each step.
bool anyMayHit(const std::vector<const TQVTreeProbe*>& Probes, const TQVFastTree::TScreen& S) {
  return std::any_of(Probes.begin(), Probes.end(),
                     [&S](const TQVTreeProbe* P) { return mayHit(*P, S); });
}

}  // namespace

TQVFastTree::TPieces TQVFastTree::ScreenInPieces(
    const std::function<ssize_t(char* To, size_t Room)>& Read) {
  fHaveSoFar = false;
  fScreened = false;
  fScreenedOut = false;
  fPlainIds = false;
  fUsable = false;
  fParsed = false;
  fOneBytePerChar = false;
  fWide.Clear();
  fDoc->reset();
  TScreen* screen = startScreen(fProbes, fScreen);
  if (!screen || !fEvery || fProbes.empty() || anyMayHit(fProbes, *screen)) return TPieces::Refused;
  std::string& buffer = tScreenPieces;
  if (buffer.size() < cScreenPiece) buffer.resize(cScreenPiece);
  TShapeSoFar so;
  size_t gone = 0;  // bytes of the text before the buffer's
  size_t have = 0;  // bytes in the buffer
  size_t at = 0;    // where the check goes on
  bool started = false;
  size_t left = screen->Left;
  for (;;) {
    // A piece whose tokens all run on (a text of a quarter of a megabyte) makes room for more.
    if (have == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = Read(buffer.data() + have, buffer.size() - have);
    if (got < 0) return TPieces::Refused;
    have += static_cast<size_t>(got);
    const bool last = got == 0;
    const std::string_view text(buffer.data(), have);
    if (!started) {
      if (have < cDeclaration.size() && !last) continue;
      if (!text.starts_with(cDeclaration)) return TPieces::Refused;
      at = cDeclaration.size();
      started = true;
    }
    // The check stops at the last start tag read (with the byte after its '<'): before it every
    // token is whole, and in text of the plainest shape no leaf is open there, so that what
    // stays open are containers, whose names the check takes from the vocabulary.
    size_t limit = have;
    if (!last) {
      limit = 0;
      for (size_t p = have - 1; p > at;) {
        const void* lt = memrchr(text.data() + at, '<', p - at);
        if (!lt) break;
        const size_t q = static_cast<size_t>(static_cast<const char*>(lt) - text.data());
        if (text[q + 1] != '/') {
          limit = q;
          break;
        }
        p = q;
      }
      if (limit == 0) continue;
    }
    if (!shapeTokens<true>(text, at, limit, so, screen)) return TPieces::Refused;
    if (so.Depth > 0 && !so.Open[so.Depth - 1].Container) return TPieces::Refused;
    if (screen->Left != left) {
      left = screen->Left;
      // Something a probe needs is there: the tree is parsed, from its whole text, whose check
      // goes on from here.
      if (anyMayHit(fProbes, *screen)) {
        fSoFar = std::move(so);
        fSoFarAt = gone + at;
        fHaveSoFar = true;
        return TPieces::Needed;
      }
    }
    if (last) break;
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    gone += at;
    have -= at;
    at = 0;
  }
  if (!so.SawRoot || so.Depth > 0) return TPieces::Refused;
  fScreened = true;
  if (!allLack()) {
    fScreened = false;
    return TPieces::Refused;
  }
  fPlainIds = so.PlainIds;
  fBuffer.clear();
  screenedOut();
  return TPieces::ScreenedOut;
}

bool TQVFastTree::LoadRestOfText(std::string Text) {
  if (!fHaveSoFar) return LoadText(std::move(Text));
  fHaveSoFar = false;
  TShapeSoFar so = std::move(fSoFar);
  size_t at = fSoFarAt;
  const bool plain = at <= Text.size() && shapeTokens<true>(Text, at, Text.size(), so, &fScreen) &&
                     so.SawRoot && so.Depth == 0;
  fPlainIds = plain && so.PlainIds;
  return loaded(std::move(Text), plain, true);
}

bool TQVFastTree::LoadWrittenText(std::string Text, bool RootOnly) {
  fUsable = false;
  fOneBytePerChar = false;
  fWide.Clear();
  fBuffer = std::move(Text);
  fScreened = false;
  fScreenedOut = false;
  // Any package may write the text of an "id": whether they are plain is seen in the text.
  fPlainIds = fWantIds && !RootOnly;
  TScreen* screen = RootOnly || fProbes.empty() ? nullptr : startScreen(fProbes, fScreen);
  if (screen || fPlainIds) screenWritten(fBuffer, screen, fPlainIds);
  if (screen) {
    fScreened = true;
    if (allLack()) return screenedOut();
  }
  return parseWritten(RootOnly);
}

bool TQVFastTree::parseWritten(bool RootOnly) {
  fParsed = true;
  fNumbersDiffer = -1;
  if (RootOnly) {
    // The root's start tag (after the declaration, the first tag), closed at once: the rest of
    // the text, well formed by the writer's word, holds nothing such a query looks at.
    const std::string rootTag = std::string("<") + cRootElementName;
    size_t open = fBuffer.find('<');
    if (open != std::string::npos && fBuffer.compare(open, 2, "<?") == 0)
      open = fBuffer.find('<', open + 2);
    if (open == std::string::npos || fBuffer.compare(open, rootTag.size(), rootTag) != 0)
      return false;
    size_t close = open + 1;
    for (bool quoted = false; close < fBuffer.size(); ++close) {
      if (fBuffer[close] == '"') quoted = !quoted;
      if (!quoted && fBuffer[close] == '>') break;
    }
    if (close >= fBuffer.size()) return false;
    fHead.assign(fBuffer, open, close + 1 - open);
    if (fBuffer[close - 1] != '/') fHead.append("</").append(cRootElementName).append(">");
    const pugi::xml_parse_result r = fDoc->load_buffer_inplace(
        fHead.data(), fHead.size(), pugi::parse_minimal, pugi::encoding_utf8);
    if (!r || !fDoc->document_element()) return false;
    if (!decodeWrittenReferences(fHead.data(), fHead.size(), fWide)) return false;
    fOneBytePerChar = true;
    fUsable = true;
    return true;
  }
  // Its names are ASCII, its white space outside values layout (dropped by the parser), its
  // values and attribute values without a raw tab, line break or anything but printable ASCII
  // (the writer writes the rest as references): so a parse that converts nothing gives the
  // nodes the processor reads, and the references are then decoded at once into a byte per
  // character.
  const pugi::xml_parse_result r = fDoc->load_buffer_inplace(
      fBuffer.data(), fBuffer.size(), pugi::parse_minimal, pugi::encoding_utf8);
  if (!r || !fDoc->document_element()) return false;
  if (!decodeWrittenReferences(fBuffer.data(), fBuffer.size(), fWide)) return false;
  fOneBytePerChar = true;
  fUsable = true;
  return true;
}

std::string TQVFastTree::Utf8(const char* Text) const {
  if (!fOneBytePerChar) return Text;
  std::string out;
  for (const char* p = Text; *p; ++p)
    QVAppendUtf8(out, fWide.CodePoint(static_cast<unsigned char>(*p)));
  return out;
}

std::string TQVFastTree::ReleaseText() {
  fDoc->reset();
  fUsable = false;
  fParsed = false;
  std::string text = std::move(fBuffer);
  fBuffer.clear();
  return text;
}

bool TQVFastTree::TakeText(std::string& Out) {
  if (fParsed || fBuffer.empty()) return false;
  Out = std::move(fBuffer);
  fBuffer.clear();
  return true;
}

bool TQVFastTree::LoadAnyText(std::string Text) {
  fScreened = false;
  fScreenedOut = false;
  fPlainIds = false;
  fUsable = false;  // its nodes are there, but a run's results need libxml2 on it
  fOneBytePerChar = false;
  fWide.Clear();
  fBuffer = std::move(Text);
  fParsed = true;
  // Blank text between the elements of url and r is layout and goes (settleTree); other text
  // keeps all of its white space.
  const unsigned options =
      pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result r =
      fDoc->load_buffer_inplace(fBuffer.data(), fBuffer.size(), options, pugi::encoding_utf8);
  return r && settleTree(*fDoc);
}

namespace {

/// How the processor reads a text as a number, beside XPath (which this engine follows).
enum TNumberReading { cAlike, cMinusZero, cOther };

/// The number XPath reads in Text (blanks, an optional '-', digits with an optional fraction or
/// a fraction alone, blanks), as the engine reads it; NaN for any other text.
double xpathNumber(std::string_view Text) {
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n && isSpace(Text[i])) ++i;
  const size_t from = i;
  if (i < n && Text[i] == '-') ++i;
  const auto digit = [&](size_t K) { return K < n && Text[K] >= '0' && Text[K] <= '9'; };
  const bool whole = digit(i);
  while (digit(i)) ++i;
  if (i < n && Text[i] == '.') {
    ++i;
    if (!whole && !digit(i)) return std::nan("");
    while (digit(i)) ++i;
  } else if (!whole) {
    return std::nan("");
  }
  const size_t to = i;
  while (i < n && isSpace(Text[i])) ++i;
  if (i != n) return std::nan("");
  return std::strtod(std::string(Text.substr(from, to - from)).c_str(), nullptr);
}

/// Whether the processor reads Text as the number XPath reads, as 0 where XPath reads no number
/// (a lone "-"), or as another number. Text with any character but blanks, digits, '.', 'e', 'E',
/// '+' and '-' is no number to either.
TNumberReading numberReading(std::string_view Text) {
  // A whole number of up to 15 digits, the most common by far, is read alike at once.
  size_t from = 0, to = Text.size();
  while (from < to && isSpace(Text[from])) ++from;
  while (to > from && isSpace(Text[to - 1])) --to;
  if (from < to && Text[from] == '-') ++from;
  if (from < to && to - from <= 15 &&
      std::all_of(Text.begin() + from, Text.begin() + to,
                  [](char C) { return C >= '0' && C <= '9'; }))
    return cAlike;
  for (char c : Text)
    if (!(c >= '0' && c <= '9') && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-' &&
        !isSpace(c))
      return cAlike;
  // The processor's own reading (libxml2 is set up by then: every run's query was compiled,
  // which loads its stylesheet with libxml2).
  const std::string text(Text);
  const double processor =
      xmlXPathStringEvalNumber(reinterpret_cast<const unsigned char*>(text.c_str()));
  const double engine = xpathNumber(Text);
  if (processor == engine || (std::isnan(processor) && std::isnan(engine))) return cAlike;
  return processor == 0 && std::isnan(engine) ? cMinusZero : cOther;
}

/// The texts of a tree that may be read as numbers (numberReading), one after another in the
/// order of the document: an element's text is some of them joined, so each run of them is
/// read joined, a few at a time.
class TNumberRun {
 public:
  static constexpr size_t cLongest = 8;
  explicit TNumberRun(unsigned& Found) : fFound(Found) {}
  void Add(std::string_view Text) {
    const bool candidate = std::all_of(Text.begin(), Text.end(), [](char C) {
      return (C >= '0' && C <= '9') || C == '.' || C == 'e' || C == 'E' || C == '+' || C == '-' ||
             isSpace(C);
    });
    if (!candidate) {
      Flush();
      return;
    }
    fTexts.push_back(Text);
  }
  void Flush() {
    if (fTexts.size() > cLongest) fFound |= TQVFastTree::cTextOther;
    for (size_t i = 0; i < fTexts.size(); ++i) {
      std::string joined;
      for (size_t j = i; j < fTexts.size() && j < i + cLongest; ++j) {
        joined += fTexts[j];
        const TNumberReading r = numberReading(joined);
        if (r == cMinusZero) fFound |= TQVFastTree::cTextMinus;
        if (r == cOther) fFound |= TQVFastTree::cTextOther;
      }
    }
    fTexts.clear();
  }

 private:
  unsigned& fFound;
  std::vector<std::string_view> fTexts;
};

}  // namespace

unsigned TQVFastTree::NumbersDiffer() {
  if (fNumbersDiffer < 0) {
    unsigned found = 0;
    TNumberRun run(found);
    pugi::xml_node n = fDoc->first_child();
    while (n) {
      if (n.type() == pugi::node_element) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          const TNumberReading r = numberReading(a.value());
          if (r == cMinusZero) found |= cAttributeMinus;
          if (r == cOther) found |= cAttributeOther;
        }
      } else if (n.type() == pugi::node_pcdata) {
        run.Add(n.value());
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && !n.next_sibling()) n = n.parent();
      if (n) n = n.next_sibling();
    }
    run.Flush();
    fNumbersDiffer = static_cast<int>(found);
  }
  return static_cast<unsigned>(fNumbersDiffer);
}

// ---- what a query's hits need ----

namespace {

/// A token of an XPath 1.0 expression. Names that are operators (and, or, div, mod) and '*' as
/// multiplication are Operator, by the expression language's rule: after a token other than
/// '@', '::', '(', '[', ',' or an operator.
struct TToken {
  enum TKind { Punct, Name, Literal, Number, Operator } Kind;
  std::string_view Text;
  bool Is(std::string_view T) const { return Kind != Literal && Text == T; }
};

bool tokenize(std::string_view E, std::vector<TToken>& Out) {
  size_t i = 0;
  while (i < E.size()) {
    const char c = E[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    bool operatorPlace = false;
    if (!Out.empty()) {
      const TToken& p = Out.back();
      operatorPlace = p.Kind != TToken::Operator && !p.Is("@") && !p.Is("::") && !p.Is("(") &&
                      !p.Is("[") && !p.Is(",");
    }
    const size_t from = i;
    const auto digit = [](char C) { return C >= '0' && C <= '9'; };
    if (c == '"' || c == '\'') {
      const size_t q = E.find(c, i + 1);
      if (q == std::string_view::npos) return false;
      i = q + 1;
      Out.push_back({TToken::Literal, E.substr(from, i - from)});
    } else if (digit(c) || (c == '.' && i + 1 < E.size() && digit(E[i + 1]))) {
      while (i < E.size() && (digit(E[i]) || E[i] == '.')) ++i;
      Out.push_back({TToken::Number, E.substr(from, i - from)});
    } else if (nameStart(c)) {
      while (i < E.size() && nameChar(E[i])) ++i;
      const std::string_view name = E.substr(from, i - from);
      const bool op =
          operatorPlace && (name == "and" || name == "or" || name == "div" || name == "mod");
      Out.push_back({op ? TToken::Operator : TToken::Name, name});
    } else {
      const std::string_view two = E.substr(i, 2);
      if (two == "::" || two == "..") {
        Out.push_back({TToken::Punct, two});
        i += 2;
      } else if (two == "//" || two == "!=" || two == "<=" || two == ">=") {
        Out.push_back({TToken::Operator, two});
        i += 2;
      } else if (c == '*') {
        Out.push_back({operatorPlace ? TToken::Operator : TToken::Name, E.substr(i++, 1)});
      } else if (std::strchr("()[].@,", c)) {
        Out.push_back({TToken::Punct, E.substr(i++, 1)});
      } else if (std::strchr("/|+-=<>", c)) {
        Out.push_back({TToken::Operator, E.substr(i++, 1)});
      } else {
        return false;  // a variable, or a character of no token
      }
    }
  }
  return true;
}

using TTokens = std::vector<TToken>;
using TIds = std::optional<std::vector<uint64_t>>;  // none: the numbers are not known

/// The token that closes the bracket or parenthesis at Open, before End; End when none does.
size_t closing(const TTokens& T, size_t Open, size_t End) {
  int depth = 0;
  for (size_t k = Open; k < End; ++k) {
    if (T[k].Is("(") || T[k].Is("["))
      ++depth;
    else if ((T[k].Is(")") || T[k].Is("]")) && --depth == 0)
      return k;
  }
  return End;
}

/// The ranges of [From, To) between the operators Op outside brackets and parentheses.
std::vector<std::pair<size_t, size_t>> split(const TTokens& T, size_t From, size_t To,
                                             std::string_view Op) {
  std::vector<std::pair<size_t, size_t>> parts;
  int depth = 0;
  size_t start = From;
  for (size_t k = From; k < To; ++k) {
    if (T[k].Is("(") || T[k].Is("["))
      ++depth;
    else if (T[k].Is(")") || T[k].Is("]"))
      --depth;
    else if (depth == 0 && T[k].Kind == TToken::Operator && T[k].Text == Op) {
      parts.emplace_back(start, k);
      start = k + 1;
    }
  }
  parts.emplace_back(start, To);
  return parts;
}

/// A whole number written in digits alone, as an id.
bool idNumber(const TToken& T, uint64_t& Value) {
  if (T.Kind != TToken::Number || T.Text.empty() || T.Text.size() > 15) return false;
  Value = 0;
  for (char c : T.Text) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

/// The numbers the "id" of the context node must be one of for the predicate [From, To) to
/// hold: @id = N, and of such tests joined by "or" and "and" (in their precedence) and put in
/// parentheses. None when the predicate may hold for other nodes too.
TIds neededIds(const TTokens& T, size_t From, size_t To) {
  if (From >= To) return std::nullopt;
  const auto ors = split(T, From, To, "or");
  if (ors.size() > 1) {
    std::vector<uint64_t> all;
    for (const auto& [b, e] : ors) {
      const TIds ids = neededIds(T, b, e);
      if (!ids) return std::nullopt;
      all.insert(all.end(), ids->begin(), ids->end());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }
  const auto ands = split(T, From, To, "and");
  if (ands.size() > 1) {
    TIds both;
    for (const auto& [b, e] : ands) {
      const TIds ids = neededIds(T, b, e);
      if (!ids) continue;
      if (!both) {
        both = ids;
      } else {
        std::vector<uint64_t> common;
        std::set_intersection(both->begin(), both->end(), ids->begin(), ids->end(),
                              std::back_inserter(common));
        both = std::move(common);
      }
    }
    return both;
  }
  if (T[From].Is("(") && closing(T, From, To) == To - 1) return neededIds(T, From + 1, To - 1);
  // @id = N, attribute::id = N, and either of them after the number.
  const auto idAttribute = [&T](size_t B, size_t E) {
    return (E - B == 2 && T[B].Is("@") && T[B + 1].Kind == TToken::Name && T[B + 1].Text == "id") ||
           (E - B == 3 && T[B].Kind == TToken::Name && T[B].Text == "attribute" &&
            T[B + 1].Is("::") && T[B + 2].Kind == TToken::Name && T[B + 2].Text == "id");
  };
  uint64_t n = 0;
  const size_t count = To - From;
  if (count >= 4 && T[To - 2].Is("=") && idNumber(T[To - 1], n) && idAttribute(From, To - 2))
    return std::vector<uint64_t>{n};
  if (count >= 4 && T[From + 1].Is("=") && idNumber(T[From], n) && idAttribute(From + 2, To))
    return std::vector<uint64_t>{n};
  return std::nullopt;
}

/// The steps of the location path [From, To) that select elements whose "id" must be one of
/// some numbers; false when the range is not a location path.
bool pathSteps(const TTokens& T, size_t From, size_t To, std::vector<TQVTreeProbe::TStep>& Out) {
  size_t k = From;
  if (k < To && (T[k].Is("/") || T[k].Is("//"))) ++k;
  if (k == To) return true;  // the root alone
  for (;;) {
    if (k >= To) return false;
    if (T[k].Is(".") || T[k].Is("..")) {
      ++k;
    } else {
      bool elements = true;  // the step's axis selects elements
      if (T[k].Is("@")) {
        elements = false;
        ++k;
      } else if (k + 1 < To && T[k].Kind == TToken::Name && T[k + 1].Is("::")) {
        static const char* const cAxes[] = {"ancestor",  "ancestor-or-self",  "attribute",
                                            "child",     "descendant",        "descendant-or-self",
                                            "following", "following-sibling", "namespace",
                                            "parent",    "preceding",         "preceding-sibling",
                                            "self"};
        const std::string_view axis = T[k].Text;
        if (std::none_of(std::begin(cAxes), std::end(cAxes),
                         [axis](const char* A) { return axis == A; }))
          return false;
        elements = axis != "attribute" && axis != "namespace";
        k += 2;
      }
      if (k >= To || T[k].Kind != TToken::Name) return false;
      std::string name(T[k].Text);
      bool elementTest = true;
      if (k + 1 < To && T[k + 1].Is("(")) {
        // A node type: node() tests any node (and only elements have an "id"); a function here
        // starts no location path.
        if (name != "node" && name != "text" && name != "comment" &&
            name != "processing-instruction")
          return false;
        elementTest = name == "node";
        name.clear();
        k = closing(T, k + 1, To);
        if (k >= To) return false;
      } else if (name == "*") {
        name.clear();
      }
      ++k;
      TIds ids;
      while (k < To && T[k].Is("[")) {
        const size_t close = closing(T, k, To);
        if (close >= To) return false;
        const TIds needed = neededIds(T, k + 1, close);
        if (needed && !ids) {
          ids = needed;
        } else if (needed) {
          std::vector<uint64_t> common;
          std::set_intersection(ids->begin(), ids->end(), needed->begin(), needed->end(),
                                std::back_inserter(common));
          ids = std::move(common);
        }
        k = close + 1;
      }
      if (elements && elementTest && ids) Out.push_back({std::move(name), std::move(*ids)});
    }
    if (k == To) return true;
    if (!T[k].Is("/") && !T[k].Is("//")) return false;
    ++k;
  }
}

}  // namespace

TQVTreeProbe QVTreeProbeOf(const std::string& Where) {
  TTokens tokens;
  if (!tokenize(Where, tokens)) return {};
  TQVTreeProbe probe;
  for (const auto& [b, e] : split(tokens, 0, tokens.size(), "|")) {
    std::vector<TQVTreeProbe::TStep> steps;
    // A branch that needs nothing of a tree may hit in any.
    if (!pathSteps(tokens, b, e, steps) || steps.empty()) return {};
    probe.Branches.push_back(std::move(steps));
  }
  return probe;
}

std::string QVStringIds(const std::string& Expression) {
  TTokens t;
  if (!tokenize(Expression, t)) return Expression;
  const auto at = [&](size_t K) {
    return static_cast<size_t>(t[K].Text.data() - Expression.data());
  };
  const auto arithmetic = [](const TToken& T) {
    return T.Kind == TToken::Operator &&
           (T.Text == "+" || T.Text == "-" || T.Text == "*" || T.Text == "div" || T.Text == "mod");
  };
  // The left operand of the "=" before the '@' at K: a path (whose nodes are then "id"
  // attributes alone) or a number (which compares with 'N' as with N). Anything else, such as
  // a union or a comparison, is neither for certain.
  const auto leftIsPathOrNumber = [&](size_t K) {
    int depth = 0;
    for (size_t j = K; j-- > 0;) {
      const TToken& p = t[j];
      if (p.Is(")") || p.Is("]")) {
        ++depth;
        continue;
      }
      if (p.Is("(") || p.Is("[")) {
        if (depth == 0) return true;
        --depth;
        continue;
      }
      if (depth > 0) continue;
      if (p.Is(",") || (p.Kind == TToken::Operator && (p.Text == "and" || p.Text == "or")))
        return true;
      if (arithmetic(p)) return true;
      if (p.Kind == TToken::Operator && p.Text != "/" && p.Text != "//") return false;
      if (p.Kind == TToken::Literal || p.Kind == TToken::Number) return false;
    }
    return true;
  };
  std::string out;
  size_t copied = 0;
  for (size_t k = 0; k + 3 < t.size(); ++k) {
    if (!t[k].Is("@") || !t[k + 1].Is("id") || t[k + 1].Kind != TToken::Name || !t[k + 2].Is("="))
      continue;
    const TToken& n = t[k + 3];
    uint64_t value = 0;
    if (!idNumber(n, value) || (n.Text.size() > 1 && n.Text[0] == '0')) continue;
    // N must be the right operand as it stands, not a part of arithmetic or a comparison.
    if (k + 4 < t.size()) {
      const TToken& after = t[k + 4];
      if (!after.Is(")") && !after.Is("]") && !after.Is(",") &&
          !(after.Kind == TToken::Operator && (after.Text == "and" || after.Text == "or")))
        continue;
    }
    if (!leftIsPathOrNumber(k)) continue;
    out.append(Expression, copied, at(k + 3) - copied);
    out.append("'").append(n.Text).append("'");
    copied = at(k + 3) + n.Text.size();
  }
  if (copied == 0) return Expression;
  out.append(Expression, copied, std::string::npos);
  return out;
}

namespace {

/// Where the expression reads attribute values, or text, as numbers: an operand of a comparison
/// of order, of arithmetic, or of "=" beside a number, and the arguments of round, floor,
/// ceiling and the numbers of substring. An operand that is not plainly an attribute ("@name"
/// beside the operator, in an expression without a union), a number, or the number or boolean
/// of a function such as count or not, is taken for text of any node. A text the processor
/// reads as 0 where XPath reads no number makes no difference to a comparison with a number
/// that 0 and no number fail or pass alike ("> 100"). Refused when a literal read as a number
/// may be read otherwise (numberReading).
TQVFastQuery::TReadsNumbers readsNumbers(const std::string& Expression, bool& Refused) {
  TQVFastQuery::TReadsNumbers r;
  TTokens t;
  if (!tokenize(Expression, t)) {
    r.Risks = ~0u;
    return r;
  }
  // Functions whose value is a number or a boolean of their own, whatever text they read.
  const auto numberFunction = [](std::string_view Name) {
    return Name == "count" || Name == "string-length" || Name == "position" || Name == "last" ||
           Name == "not" || Name == "true" || Name == "false" || Name == "boolean" ||
           Name == "contains" || Name == "starts-with";
  };
  const auto literalDiffers = [](const TToken& T) {
    return numberReading(T.Text.substr(1, T.Text.size() - 2)) != cAlike;
  };
  enum TOperand { None, Attribute, Text };
  // An operand of a union may hold any node ("@a | t"): none is taken for attributes alone.
  const bool unions = std::any_of(t.begin(), t.end(), [](const TToken& T) {
    return T.Kind == TToken::Operator && T.Text == "|";
  });
  // Text may be an element's, or an attribute's (".", the context of a predicate on attributes).
  const auto note = [&r, unions](TOperand O, bool Minus = true) {
    if (O == None) return;
    const bool text = O == Text || unions;
    r.Risks |= TQVFastTree::cAttributeOther | (text ? TQVFastTree::cTextOther : 0u);
    if (Minus) r.Risks |= TQVFastTree::cAttributeMinus | (text ? TQVFastTree::cTextMinus : 0u);
  };
  // A literal or number that is the whole operand: no operator of its own beyond it.
  const auto bound = [](const TToken& T) {
    return T.Kind != TToken::Operator || T.Text == "and" || T.Text == "or" || T.Text == "=" ||
           T.Text == "!=";
  };
  // The operand before the operator at K, as far as the token before it tells.
  const auto before = [&](size_t K) -> TOperand {
    if (K == 0) return None;
    const TToken& p = t[K - 1];
    if (p.Kind == TToken::Number) return None;
    if (p.Kind == TToken::Literal) {
      Refused = Refused || literalDiffers(p);
      return None;
    }
    if (p.Kind == TToken::Operator) return p.Text == "/" || p.Text == "//" ? Text : None;
    if (p.Kind == TToken::Name && K >= 2 && t[K - 2].Is("@")) return Attribute;
    if (p.Is(")")) {
      int depth = 0;
      for (size_t j = K - 1; j-- > 0;) {
        if (t[j].Is(")")) ++depth;
        if (t[j].Is("(") && depth-- == 0)
          return j > 0 && t[j - 1].Kind == TToken::Name && numberFunction(t[j - 1].Text) ? None
                                                                                         : Text;
      }
    }
    return Text;
  };
  // The operand after the operator at K.
  const auto after = [&](size_t K) -> TOperand {
    if (K + 1 >= t.size()) return None;
    const TToken& n = t[K + 1];
    if (n.Kind == TToken::Number) return None;
    if (n.Kind == TToken::Literal) {
      Refused = Refused || literalDiffers(n);
      return None;
    }
    if (n.Kind == TToken::Operator) return n.Text == "/" || n.Text == "//" ? Text : None;
    if (n.Is("@") && K + 2 < t.size() && t[K + 2].Kind == TToken::Name) return Attribute;
    if (n.Kind == TToken::Name && K + 2 < t.size() && t[K + 2].Is("(") && numberFunction(n.Text))
      return None;
    return Text;
  };
  for (size_t k = 0; k < t.size(); ++k) {
    const TToken& o = t[k];
    if (o.Kind == TToken::Name && k + 1 < t.size() && t[k + 1].Is("(")) {
      const bool numbers = o.Text == "round" || o.Text == "floor" || o.Text == "ceiling";
      if (!numbers && o.Text != "substring") continue;
      // The arguments that are numbers: every one of round and the others, all but the first
      // of substring. Numbers, operators and the numbers of count and the like read no text.
      const size_t end = closing(t, k + 1, t.size());
      bool first = !numbers;
      int depth = 0;
      for (size_t j = k + 2; j < end; ++j) {
        if (t[j].Is("(") || t[j].Is("[")) ++depth;
        if (t[j].Is(")") || t[j].Is("]")) --depth;
        if (first) {
          first = !(depth == 0 && t[j].Is(","));
          continue;
        }
        if (t[j].Kind == TToken::Name && j + 1 < end && t[j + 1].Is("(") &&
            numberFunction(t[j].Text)) {
          j = closing(t, j + 1, end);
          continue;
        }
        if (t[j].Is("@") && j + 1 < end && t[j + 1].Kind == TToken::Name) {
          note(Attribute);
          ++j;
          continue;
        }
        if (t[j].Kind != TToken::Number && t[j].Kind != TToken::Operator && !t[j].Is(",")) {
          note(Text);
          break;
        }
      }
      continue;
    }
    if (o.Kind != TToken::Operator) continue;
    const std::string_view op = o.Text;
    if (op == "=" || op == "!=") {
      // Beside a literal: a comparison of text (or of a boolean), or of the literal read as a
      // number.
      const bool literal =
          (k > 0 && t[k - 1].Kind == TToken::Literal && (k < 2 || bound(t[k - 2]))) ||
          (k + 1 < t.size() && t[k + 1].Kind == TToken::Literal &&
           (k + 2 >= t.size() || bound(t[k + 2])));
      if (literal) {
        // Nodes compared as text; or the literal read as a number, beside a number.
        const bool left = k > 0 && t[k - 1].Kind == TToken::Literal && (k < 2 || bound(t[k - 2]));
        const TOperand other = left ? after(k) : before(k);
        Refused = Refused || (other == None && literalDiffers(left ? t[k - 1] : t[k + 1]));
        continue;
      }
    } else if (op != "<" && op != ">" && op != "<=" && op != ">=" && op != "+" && op != "-" &&
               op != "*" && op != "div" && op != "mod") {
      continue;
    }
    // A comparison with a number alone: does 0 compare as no number does?
    bool minus = true;
    if (op == "=" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      const bool left = k > 0 && t[k - 1].Kind == TToken::Number && (k < 2 || bound(t[k - 2]));
      const bool right = k + 1 < t.size() && t[k + 1].Kind == TToken::Number &&
                         (k + 2 >= t.size() || bound(t[k + 2]));
      if (left != right) {
        const double c =
            std::strtod(std::string((left ? t[k - 1] : t[k + 1]).Text).c_str(), nullptr);
        const auto holds = [op](double A, double B) {
          return op == "="    ? A == B
                 : op == "!=" ? A != B
                 : op == "<"  ? A < B
                 : op == ">"  ? A > B
                 : op == "<=" ? A <= B
                              : A >= B;
        };
        const double zero = -0.0, none = std::nan("");
        minus = left ? holds(c, zero) != holds(c, none) : holds(zero, c) != holds(none, c);
      }
    }
    note(before(k), minus);
    note(after(k), minus);
  }
  return r;
}

}  // namespace

// ---- the query ----

struct TQVFastQuery::TCompiled {
  pugi::xpath_query Where;
  std::vector<pugi::xpath_query> Columns;
};

TQVFastQuery::TQVFastQuery() = default;
TQVFastQuery::~TQVFastQuery() = default;

bool TQVFastQuery::Compile(const std::string& Xsl) {
  fUsable = false;
  fRootOnly = false;
  fProbe = {};
  fCompiled.reset();
  fStrings.reset();
  // What the processor would refuse to load stays with the processor, which says why.
  {
    TQVXmlDocument check;
    check.LoadXml(Xsl, true);
    if (check.ParseError().ErrorCode != 0) return false;
  }
  pugi::xml_document doc;
  if (!doc.load_buffer(Xsl.data(), Xsl.size(),
                       pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                           pugi::parse_declaration,
                       pugi::encoding_latin1))
    return false;
  pugi::xml_node root = doc.document_element();
  std::vector<pugi::xml_node> top, kids, cols;
  if (std::strcmp(root.name(), "xsl:stylesheet") != 0 ||
      !onlyAttributes(root, {"xmlns:xsl", "version"}) ||
      std::strcmp(root.attribute("xmlns:xsl").value(), cXslNamespace) != 0 ||
      std::strcmp(root.attribute("version").value(), "1.0") != 0 || !elementChildren(root, top) ||
      top.size() != 3)
    return false;
  // <xsl:output method="xml" omit-xml-declaration="yes"/>
  const pugi::xml_node& output = top[0];
  if (std::strcmp(output.name(), "xsl:output") != 0 ||
      !onlyAttributes(output, {"method", "omit-xml-declaration"}) ||
      std::strcmp(output.attribute("method").value(), "xml") != 0 ||
      std::strcmp(output.attribute("omit-xml-declaration").value(), "yes") != 0 ||
      output.first_child())
    return false;
  // <xsl:template match="/"><data><xsl:apply-templates select="WHERE"/></data></xsl:template>
  const pugi::xml_node& first = top[1];
  if (std::strcmp(first.name(), "xsl:template") != 0 || !onlyAttributes(first, {"match"}) ||
      std::strcmp(first.attribute("match").value(), "/") != 0 || !elementChildren(first, kids) ||
      kids.size() != 1 || std::strcmp(kids[0].name(), "data") != 0 || kids[0].first_attribute())
    return false;
  pugi::xml_node data = kids[0];
  if (!elementChildren(data, kids) || kids.size() != 1 || data.first_child() != kids[0] ||
      data.last_child() != kids[0] || std::strcmp(kids[0].name(), "xsl:apply-templates") != 0 ||
      !onlyAttributes(kids[0], {"select"}) || kids[0].first_child())
    return false;
  const std::string where = kids[0].attribute("select").value();
  // <xsl:template match="*"><row><col><xsl:value-of select="WHAT"/></col>...</row></xsl:template>
  const pugi::xml_node& second = top[2];
  if (std::strcmp(second.name(), "xsl:template") != 0 || !onlyAttributes(second, {"match"}) ||
      std::strcmp(second.attribute("match").value(), "*") != 0 || !elementChildren(second, kids) ||
      kids.size() != 1 || std::strcmp(kids[0].name(), "row") != 0 || kids[0].first_attribute())
    return false;
  pugi::xml_node row = kids[0];
  if (!elementChildren(row, cols)) return false;
  std::vector<std::string> whats;
  for (const pugi::xml_node& col : cols) {
    if (std::strcmp(col.name(), "col") != 0 || col.first_attribute() ||
        !elementChildren(col, kids) || kids.size() != 1 || col.first_child() != kids[0] ||
        col.last_child() != kids[0] || std::strcmp(kids[0].name(), "xsl:value-of") != 0 ||
        !onlyAttributes(kids[0], {"select"}) || kids[0].first_child())
      return false;
    whats.emplace_back(kids[0].attribute("select").value());
  }
  if (!plainExpression(where, false)) return false;
  for (const auto& w : whats)
    if (!plainExpression(w, true)) return false;
  const bool rootOnly = where == std::string("/") + cRootElementName &&
                        std::all_of(whats.begin(), whats.end(), rootAttribute);
  try {
    auto compiled = std::make_unique<TCompiled>(TCompiled{pugi::xpath_query(where.c_str()), {}});
    if (compiled->Where.return_type() != pugi::xpath_type_node_set) return false;
    for (const auto& w : whats) compiled->Columns.emplace_back(w.c_str());
    fCompiled = std::move(compiled);
  } catch (const pugi::xpath_exception&) {
    return false;
  }
  // The form for trees of plain ids, when it differs; of the same types, or none.
  bool differs = QVStringIds(where) != where;
  for (const auto& w : whats) differs = differs || QVStringIds(w) != w;
  fStrings.reset();
  if (differs) {
    try {
      auto strings =
          std::make_unique<TCompiled>(TCompiled{pugi::xpath_query(QVStringIds(where).c_str()), {}});
      bool same = strings->Where.return_type() == fCompiled->Where.return_type();
      for (size_t k = 0; k < whats.size(); ++k) {
        strings->Columns.emplace_back(QVStringIds(whats[k]).c_str());
        same = same && strings->Columns[k].return_type() == fCompiled->Columns[k].return_type();
      }
      if (same) fStrings = std::move(strings);
    } catch (const pugi::xpath_exception&) {
    }
  }
  bool refused = false;
  const auto reads = [&refused](const std::string& Where, const std::vector<std::string>& Whats,
                                bool Strings) {
    TReadsNumbers r = readsNumbers(Strings ? QVStringIds(Where) : Where, refused);
    for (const auto& w : Whats)
      r.Risks |= readsNumbers(Strings ? QVStringIds(w) : w, refused).Risks;
    return r;
  };
  fCompiledReads = reads(where, whats, false);
  fStringsReads = reads(where, whats, true);
  if (refused) {
    fCompiled.reset();
    fStrings.reset();
    return false;
  }
  fUsable = true;
  fRootOnly = rootOnly;
  fProbe = QVTreeProbeOf(where);
  return true;
}

bool TQVFastQuery::Run(TQVFastTree& Tree, std::string& Out) const {
  if (!fUsable || !Tree.Usable()) return false;
  // A tree whose text holds nothing every hit needs has no hit: the processor writes the empty
  // results of one.
  if (Tree.Lacks(fProbe)) {
    Out += "<data/>\n";
    return true;
  }
  pugi::xml_document& doc = Tree.Document();
  // On a tree of plain ids "@id = N" is a comparison of text, without a number read per node.
  const bool strings = fStrings && Tree.PlainIds();
  const TCompiled& compiled = strings ? *fStrings : *fCompiled;
  // Text that the processor would read as another number than this engine does, where the
  // query reads such text as a number, is the processor's.
  const TReadsNumbers& reads = strings ? fStringsReads : fCompiledReads;
  if (reads.Risks && (reads.Risks & Tree.NumbersDiffer()) != 0) return false;
  std::string text;
  try {
    pugi::xpath_node_set hits = compiled.Where.evaluate_node_set(doc);
    hits.sort();
    std::string value;
    for (const pugi::xpath_node& hit : hits) {
      if (hit.attribute()) {
        appendEscaped(text, hit.attribute().value(), Tree.Wide());
        continue;
      }
      const pugi::xml_node n = hit.node();
      if (n.type() == pugi::node_pcdata) {
        appendEscaped(text, n.value(), Tree.Wide());
        continue;
      }
      if (n.type() != pugi::node_element) return false;  // the root: the processor recurses
      if (compiled.Columns.empty()) {
        text += "<row/>";
        continue;
      }
      text += "<row>";
      for (const pugi::xpath_query& column : compiled.Columns) {
        value.clear();
        if (column.return_type() == pugi::xpath_type_number) {
          const double d = column.evaluate_number(hit);
          if (std::isnan(d)) {
            value = "NaN";
          } else if (std::isinf(d)) {
            value = d > 0 ? "Infinity" : "-Infinity";
          } else {
            // Whole numbers only: the processor's way with fractions is its own.
            if (d != std::floor(d) || std::fabs(d) >= 1e15) return false;
            value = std::to_string(static_cast<long long>(d));
          }
        } else {
          value = column.evaluate_string(hit);
        }
        if (value.empty()) {
          text += "<col/>";
        } else {
          text += "<col>";
          appendEscaped(text, value.c_str(), Tree.Wide());
          text += "</col>";
        }
      }
      text += "</row>";
    }
  } catch (const std::exception&) {
    return false;
  }
  if (text.empty()) {
    Out += "<data/>\n";
  } else {
    Out += "<data>";
    Out += text;
    Out += "</data>\n";
  }
  return true;
}
