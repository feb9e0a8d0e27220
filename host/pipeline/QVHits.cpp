#include "QVHits.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <stdexcept>

#include "QVErrors.h"
#include "QVWideString.h"
#include "QVWorkerPool.h"
#include "QVXmlDom.h"

namespace {

/// The code points of UTF-8 text; a byte of no valid sequence is U+FFFD.
std::u32string toCodePoints(std::string_view S) {
  std::u32string out;
  const std::u16string wide = QVAnsiToWide(QVValidUtf8(S));
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

std::string fromCodePoints(std::u32string_view S) {
  std::string out;
  for (char32_t c : S) QVAppendUtf8(out, c);
  return out;
}

/// A cell made fit for one line of the text table.
std::u32string oneLine(std::string_view Utf8) {
  std::u32string s = toCodePoints(Utf8);
  std::u32string out;
  bool space = false;
  for (char32_t c : s) {
    if (c == '\r' || c == '\n' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += U' ';
    space = false;
    out += c;
  }
  return out;
}

std::u32string shorten(std::u32string_view s, size_t Width) {
  if (s.size() <= Width) return std::u32string(s);
  if (Width <= 3) return std::u32string(s.substr(0, Width));
  size_t keep = Width - 3;
  size_t head = (keep + 1) / 2;
  size_t tail = keep - head;
  return std::u32string(s.substr(0, head)) + U"..." + std::u32string(s.substr(s.size() - tail));
}

/// Reads the hits from a results document as it streams by: query/results (the first), its
/// head (the first: name, the first; every col) and body (the first: every data, its rows,
/// their cols). A cell is the whole text of its col, as a DOM gives an element's content.
class THitReader final : public IQVXmlStream {
 public:
  TQVHitTable Table;
  bool SawResults = false;

  void StartElement(std::string_view Name) override {
    const TPart parent = fOpen.empty() ? TPart::Document : fOpen.back();
    TPart part = TPart::Other;
    switch (parent) {
      case TPart::Document:
        part = Name == "query" ? TPart::Query : TPart::Other;
        break;
      case TPart::Query:
        if (Name == "results" && !SawResults) part = TPart::Results, SawResults = true;
        break;
      case TPart::Results:
        if (Name == "head" && !fSawHead) part = TPart::Head, fSawHead = true;
        if (Name == "body" && !fSawBody) part = TPart::Body, fSawBody = true;
        break;
      case TPart::Head:
        if (Name == "name" && !fSawName) part = TPart::Name, fSawName = true;
        if (Name == "col") part = TPart::Column;
        break;
      case TPart::Body:
        if (Name == "data") part = TPart::Data;
        break;
      case TPart::Data:
        if (Name == "row") part = TPart::Row, Table.Rows.emplace_back();
        break;
      case TPart::Row:
        if (Name == "col") part = TPart::Cell, Table.Rows.back().emplace_back();
        break;
      default:
        break;
    }
    fOpen.push_back(part);
    if (part == TPart::Name || part == TPart::Column || part == TPart::Cell) fText = text(part);
  }
  void EndElement() override {
    const TPart part = fOpen.back();
    fOpen.pop_back();
    if (part == TPart::Name || part == TPart::Column || part == TPart::Cell) fText = nullptr;
  }
  void Text(std::string_view Text) override {
    if (fText) fText->append(Text);
  }

 private:
  enum class TPart { Document, Query, Results, Head, Name, Column, Body, Data, Row, Cell, Other };
  std::string* text(TPart Part) {
    if (Part == TPart::Name) return &Table.Name;
    if (Part == TPart::Column) return &Table.Columns.emplace_back();
    return &Table.Rows.back().back();
  }
  std::vector<TPart> fOpen;
  std::string* fText = nullptr;  ///< where the text of the open name or col goes (its descendants')
  bool fSawHead = false;
  bool fSawBody = false;
  bool fSawName = false;
};

}  // namespace

TQVHitTable QVReadHitTable(std::string_view ResultsXml) {
  // Read with the parse policy of every document of the run, streamed: a run's results may
  // take gigabytes, and a DOM of them ten times that.
  THitReader reader;
  TQVXmlParseError error;
  if (!QVStreamXml(ResultsXml, reader, error)) {
    std::string reason = error.Reason.empty() ? "not well-formed" : error.Reason;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    throw EQVError("Unable to read the results document (" + reason + ").");
  }
  if (!reader.SawResults)
    throw std::runtime_error("Unable to read the results document (no query/results element).");
  TQVHitTable& table = reader.Table;
  // A row has a cell for each column: those beyond are dropped, those missing are empty.
  for (auto& row : table.Rows) row.resize(table.Columns.size());
  return std::move(table);
}

void QVAppendHits(TQVHitTable& Table, const TQVHitTable& Other) {
  if (Table.Columns.empty() && Table.Rows.empty()) Table.Name = Other.Name;
  // Where each column of Other goes: the column of the same name (the k-th of that name for the
  // k-th), else a new column at the end, empty in the rows already there.
  std::vector<size_t> place;
  std::map<std::string, size_t> seen;
  for (const auto& name : Other.Columns) {
    size_t k = seen[name]++;
    size_t at = Table.Columns.size();
    for (size_t i = 0, n = 0; i < Table.Columns.size(); ++i)
      if (Table.Columns[i] == name && n++ == k) {
        at = i;
        break;
      }
    if (at == Table.Columns.size()) {
      Table.Columns.push_back(name);
      for (auto& row : Table.Rows) row.resize(Table.Columns.size());
    }
    place.push_back(at);
  }
  for (const auto& row : Other.Rows) {
    std::vector<std::string> cells(Table.Columns.size());
    for (size_t c = 0; c < place.size() && c < row.size(); ++c) cells[place[c]] = row[c];
    Table.Rows.push_back(std::move(cells));
  }
}

namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void appendEscape(std::u32string& Out, char32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  Out += U"\\x";
  Out += static_cast<char32_t>(kHex[(c >> 4) & 0xF]);
  Out += static_cast<char32_t>(kHex[c & 0xF]);
}

std::u32string escapeControls(const std::u32string& Text) {
  std::u32string out;
  for (char32_t c : Text)
    if (isControl(c))
      appendEscape(out, c);
    else
      out += c;
  return out;
}

/// A decimal number as a spreadsheet reads one: sign, digits, a fraction, an exponent.
bool isNumber(std::string_view f) {
  size_t i = 0;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
  size_t digits = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i, ++digits;
  if (i < f.size() && f[i] == '.')
    for (++i; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) ++digits;
  if (digits == 0) return false;
  if (i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
    ++i;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == f.size();
}

/// A field a spreadsheet would evaluate as a formula.
bool startsFormula(std::string_view f) {
  return !f.empty() && std::string_view("=+-@\t\r").find(f[0]) != std::string_view::npos &&
         !isNumber(f);
}

}  // namespace

std::string QVEscapeControls(std::string_view Utf8, bool KeepLayout) {
  // Everything but the controls keeps its bytes, so a name that is not UTF-8 stays as it was.
  std::string out;
  for (size_t i = 0; i < Utf8.size();) {
    const auto b = static_cast<unsigned char>(Utf8[i]);
    // The length of a valid sequence starting at i, else 0.
    size_t len = b < 0x80                 ? 1
                 : b >= 0xC2 && b <= 0xDF ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 0;
    for (size_t k = 1; k < len; ++k)
      if (i + k >= Utf8.size() || (static_cast<unsigned char>(Utf8[i + k]) & 0xC0) != 0x80) len = 0;
    char32_t c = len == 0   ? b
                 : len == 1 ? b
                 : len == 2 ? ((b & 0x1F) << 6) | (Utf8[i + 1] & 0x3F)
                            : 0xFFFF;
    const bool layout = c == '\t' || c == '\n' || c == '\r';
    if (isControl(c) && !(KeepLayout && layout)) {
      out += fromCodePoints(escapeControls(std::u32string(1, c)));
      i += len ? len : 1;
    } else {
      out.append(Utf8.substr(i, len ? len : 1));
      i += len ? len : 1;
    }
  }
  return out;
}

namespace {

/// Head, then rows [0, Count) written by Write(Row, Out), in their order, on Jobs threads: a
/// table of a million hits takes a second to write on one.
std::string writeRows(std::string Head, size_t Count, unsigned Jobs,
                      const std::function<void(size_t, std::string&)>& Write) {
  std::mutex lock;
  std::vector<std::pair<size_t, std::string>> parts;
  QVParallelFor(Count, Jobs, [&](size_t Begin, size_t End) {
    std::string part;
    for (size_t r = Begin; r < End; ++r) Write(r, part);
    std::lock_guard hold(lock);
    parts.emplace_back(Begin, std::move(part));
  });
  std::sort(parts.begin(), parts.end(),
            [](const auto& A, const auto& B) { return A.first < B.first; });
  size_t size = Head.size();
  for (const auto& p : parts) size += p.second.size();
  std::string out = std::move(Head);
  out.reserve(size + 4);  // room for a closing bracket
  for (auto& p : parts) {
    out += p.second;
    std::string().swap(p.second);
  }
  return out;
}

}  // namespace

std::string QVFormatHitsCsv(const TQVHitTable& Table, bool Bom, unsigned Jobs) {
  std::string head = Bom ? "\xEF\xBB\xBF" : "";
  auto record = [](const std::vector<std::string>& cells, std::string& out) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) out += ',';
      std::string f = QVValidUtf8(cells[i]);
      const bool formula = startsFormula(f);
      if (formula) f.insert(0, 1, '\'');
      if (!formula && f.find_first_of(",\"\r\n") == std::string::npos) {
        out += f;
        continue;
      }
      out += '"';
      for (char c : f) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += "\r\n";
  };
  record(Table.Columns, head);
  return writeRows(std::move(head), Table.Rows.size(), Jobs,
                   [&](size_t R, std::string& Out) { record(Table.Rows[R], Out); });
}

// The library writes each name and value (RFC 8259 escapes, UTF-8, a replacement for a byte of
// no UTF-8 sequence); the array and objects are framed here so that each hit stays on one line
// and columns of the same name all keep their cells, which one library object would merge.
std::string QVFormatHitsJson(const TQVHitTable& Table, unsigned Jobs) {
  auto quote = [](const std::string& Utf8) {
    return nlohmann::json(Utf8).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = writeRows("[", Table.Rows.size(), Jobs, [&](size_t R, std::string& Out) {
    Out += R ? ",\n  {" : "\n  {";
    for (size_t c = 0; c < Table.Columns.size(); ++c) {
      if (c) Out += ", ";
      Out += quote(Table.Columns[c]) + ": " + quote(Table.Rows[R][c]);
    }
    Out += "}";
  });
  out += Table.Rows.empty() ? "]\n" : "\n]\n";
  return out;
}

TQVHitTable QVReadHitsJson(std::string_view Json) {
  auto fail = [](const std::string& Reason) -> TQVHitTable {
    throw EQVError("Unable to read the report (" + Reason + ").");
  };
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(Json.begin(), Json.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!doc.is_array()) return fail("not an array of hits");
  TQVHitTable table;
  for (const auto& hit : doc) {
    if (!hit.is_object()) return fail("a hit that is not an object");
    TQVHitTable one;
    one.Rows.emplace_back();
    for (const auto& [key, value] : hit.items()) {
      if (!value.is_string()) return fail("the value of \"" + key + "\" is not a string");
      one.Columns.push_back(key);
      one.Rows.back().push_back(value.get<std::string>());
    }
    QVAppendHits(table, one);
  }
  return table;
}

TQVShardRange QVShardRange(size_t Count, size_t Shard, size_t Shards) {
  if (Shards == 0 || Shard == 0 || Shard > Shards) return {};
  return {Count * (Shard - 1) / Shards, Count * Shard / Shards};
}

std::string QVShortenMiddle(std::string_view Text, size_t Width) {
  return fromCodePoints(shorten(toCodePoints(Text), Width));
}

std::string QVFormatHitsText(const TQVHitTable& Table, size_t Width, size_t MaxCell,
                             bool EscapeControls) {
  auto cellText = [&](const std::string& Utf8) {
    return EscapeControls ? escapeControls(oneLine(Utf8)) : oneLine(Utf8);
  };
  const size_t n = Table.Columns.size();
  if (n == 0) return "";
  std::vector<std::u32string> head;
  std::vector<std::vector<std::u32string>> rows;
  std::vector<size_t> widths(n, 0);
  for (size_t c = 0; c < n; ++c) {
    head.push_back(cellText(Table.Columns[c]));
    widths[c] = head[c].size();
  }
  for (const auto& r : Table.Rows) {
    std::vector<std::u32string> cells;
    for (size_t c = 0; c < n; ++c) {
      cells.push_back(cellText(r[c]));
      widths[c] = std::max(widths[c], cells[c].size());
    }
    rows.push_back(std::move(cells));
  }
  const size_t kMinCell = 8;
  if (MaxCell)
    for (auto& w : widths) w = std::min(w, std::max(MaxCell, kMinCell));
  if (Width) {
    // Two spaces between columns; take from the widest column until the line fits.
    auto total = [&] {
      return std::accumulate(widths.begin(), widths.end(), size_t{0}) + 2 * (n - 1);
    };
    while (total() > Width) {
      auto widest = std::max_element(widths.begin(), widths.end());
      if (*widest <= kMinCell) break;
      --*widest;
    }
  }
  std::string out;
  auto line = [&](const std::vector<std::u32string>& cells) {
    std::u32string l;
    for (size_t c = 0; c < n; ++c) {
      std::u32string cell = shorten(cells[c], widths[c]);
      l += cell;
      if (c + 1 < n) l += std::u32string(widths[c] - cell.size() + 2, U' ');
    }
    while (!l.empty() && l.back() == U' ') l.pop_back();
    out += fromCodePoints(l) + "\n";
  };
  line(head);
  std::vector<std::u32string> rule;
  for (size_t c = 0; c < n; ++c) rule.push_back(std::u32string(widths[c], U'-'));
  line(rule);
  for (const auto& r : rows) line(r);
  return out;
}
