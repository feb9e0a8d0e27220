// The hit table of any text taken for a results document: the streamed reading against a
// reading of the DOM of the same text, which must find the same table or fail as well.
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "QVHits.h"
#include "QVXmlDom.h"

namespace {

std::string text(xmlNode* N) {
  std::unique_ptr<xmlChar, decltype(xmlFree)> s(xmlNodeGetContent(N), xmlFree);
  return s ? std::string(reinterpret_cast<const char*>(s.get())) : std::string();
}

bool named(xmlNode* N, const char* Name) {
  return N->type == XML_ELEMENT_NODE && xmlStrcmp(N->name, BAD_CAST Name) == 0;
}

xmlNode* first(xmlNode* Parent, const char* Name) {
  for (xmlNode* n = Parent ? Parent->children : nullptr; n; n = n->next)
    if (named(n, Name)) return n;
  return nullptr;
}

/// The table as the DOM holds it; false when the text is no results document. Unknown is set
/// for a declaration of an encoding the parser does not know, which the DOM's load refuses and
/// the streamed reading passes over (it reads UTF-8 whatever the declaration says).
bool domTable(std::string_view Xml, TQVHitTable& Table, bool& Unknown) {
  TQVXmlDocument doc;
  doc.LoadXml(Xml);
  Unknown = doc.ParseError().ErrorCode == XML_ERR_UNSUPPORTED_ENCODING;
  if (!doc.Document()) return false;
  xmlNode* root = xmlDocGetRootElement(doc.Document());
  xmlNode* results = root && named(root, "query") ? first(root, "results") : nullptr;
  if (!results) return false;
  if (xmlNode* head = first(results, "head")) {
    if (xmlNode* name = first(head, "name")) Table.Name = text(name);
    for (xmlNode* n = head->children; n; n = n->next)
      if (named(n, "col")) Table.Columns.push_back(text(n));
  }
  xmlNode* body = first(results, "body");
  for (xmlNode* data = body ? body->children : nullptr; data; data = data->next) {
    if (!named(data, "data")) continue;
    for (xmlNode* row = data->children; row; row = row->next) {
      if (!named(row, "row")) continue;
      std::vector<std::string> cells;
      for (xmlNode* c = row->children; c; c = c->next)
        if (named(c, "col")) cells.push_back(text(c));
      cells.resize(Table.Columns.size());
      Table.Rows.push_back(std::move(cells));
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view xml(reinterpret_cast<const char*>(Data), Size);
  // The DOM's load takes a NUL for the end of the text, so it reads a document with a NUL after
  // its end; the streamed reading finds the NUL content after the end.
  if (xml.find('\0') != std::string_view::npos) return 0;
  TQVHitTable expected;
  bool unknown = false;
  const bool read = domTable(xml, expected, unknown);
  if (unknown) return 0;
  try {
    const TQVHitTable t = QVReadHitTable(xml);
    if (!read && std::getenv("HITS_FUZZ_SHOW")) std::fprintf(stderr, "dom: no table\n");
    if (!read || t.Name != expected.Name || t.Columns != expected.Columns ||
        t.Rows != expected.Rows) {
      if (std::getenv("HITS_FUZZ_SHOW")) {
        auto show = [](const char* What, const TQVHitTable& T) {
          std::fprintf(stderr, "%s: name [%s] columns %zu rows %zu\n", What, T.Name.c_str(),
                       T.Columns.size(), T.Rows.size());
          for (const auto& r : T.Rows)
            for (const auto& c : r) {
              std::fprintf(stderr, "  cell");
              for (unsigned char b : c) std::fprintf(stderr, " %02x", b);
              std::fprintf(stderr, "\n");
            }
        };
        show("dom", expected);
        show("streamed", t);
      }
      std::abort();
    }
  } catch (const std::runtime_error& e) {
    if (read) {
      if (std::getenv("HITS_FUZZ_SHOW")) std::fprintf(stderr, "streamed: %s\n", e.what());
      std::abort();
    }
  }
  return 0;
}
