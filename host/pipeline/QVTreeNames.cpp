#include "QVTreeNames.h"

#include <map>

#include "QVInterfacePtr.h"
#include "QVXmlConsumer.h"

namespace {

// Declared tokens are numbered from 257 in the order of the token table (see QVQuery.cpp).
constexpr int32_t cFirstTokenKind = 257;

std::map<int32_t, std::string> namesOf(IQVMorvaneSchema* ISchema, int32_t Offset) {
  std::map<int32_t, std::string> names;
  const int32_t count = ISchema ? ISchema->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    TWideString name = TWideString::adopt(ISchema->GetName(i));
    std::string attr;
    QVXmlEncodeTreeAttr(name.view(), attr);
    names.emplace(ISchema->GetId(i) + Offset, attr);
  }
  return names;
}

/// The decimal number at Text[At...] (advancing At past it), or -1.
int32_t numberAt(std::string_view Text, size_t& At) {
  int32_t n = 0;
  const size_t start = At;
  while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9' && At - start < 9)
    n = n * 10 + (Text[At++] - '0');
  return At > start ? n : -1;
}

}  // namespace

std::string QVAnnotateTree(std::string_view Tree, IQVMorvaneSchema* IYaccSchema,
                           IQVMorvaneSchema* ILexSchema,
                           const std::vector<TQVTokenPosition>* Columns) {
  const std::map<int32_t, std::string> rules = namesOf(IYaccSchema, 0);
  const std::map<int32_t, std::string> tokens = namesOf(ILexSchema, cFirstTokenKind - 1);
  std::string out;
  out.reserve(Tree.size() + Tree.size() / 2);
  size_t column = 0;  // the next position of Columns
  // Element and attribute text never holds a raw '<' (values and attributes are written as
  // references), so every '<' starts a tag.
  for (size_t i = 0; i < Tree.size();) {
    const size_t lt = Tree.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(Tree, i, std::string_view::npos);
      break;
    }
    out.append(Tree, i, lt - i);
    i = lt;
    const bool rule = Tree.compare(i, 7, "<r id=\"") == 0;
    const bool token = !rule && Tree.compare(i, 7, "<t id=\"") == 0;
    if (!rule && !token) {
      out += '<';
      ++i;
      continue;
    }
    size_t at = i + 7;
    const int32_t id = numberAt(Tree, at);
    if (id < 0 || at >= Tree.size() || Tree[at] != '"') {
      out.append(Tree, i, at - i);
      i = at;
      continue;
    }
    ++at;  // past the closing quote of id
    out.append(Tree, i, at - i);
    const auto& names = rule ? rules : tokens;
    if (auto n = names.find(id); n != names.end()) out += " name=\"" + n->second + "\"";
    i = at;
    if (token && Columns && Tree.compare(i, 5, " ln=\"") == 0) {
      size_t lnEnd = i + 5;
      const int32_t line = numberAt(Tree, lnEnd);
      if (lnEnd < Tree.size() && Tree[lnEnd] == '"') {
        ++lnEnd;
        out.append(Tree, i, lnEnd - i);
        i = lnEnd;
        // A position of another line means the two sequences went apart: no column then.
        if (column < Columns->size() && (*Columns)[column].Line == line)
          out += " col=\"" + std::to_string((*Columns)[column].Column) + "\"";
        ++column;
      }
    }
  }
  return out;
}
