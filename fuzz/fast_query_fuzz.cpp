// The fast engine against the processor: any text as a tree file, queried both ways. Where the
// engine takes the tree and the query, its bytes must be the processor's, whether the tree's
// text was screened for what the hits need or not.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QVErrors.h"
#include "QVFastQuery.h"
#include "QVQuery.h"
#include "QVXmlDom.h"

namespace {

struct TQuery {
  std::string Xsl;
  TQVFastQuery Fast;
};

std::vector<std::unique_ptr<TQuery>>& queries() {
  static auto* all = [] {
    const std::vector<std::pair<const char*, std::vector<const char*>>> wanted = {
        {"//r", {"@id", ".", "string-length(.)", "count(t)", "count(node())"}},
        {"//t", {".", "../@ln", "translate(., 'ab ', 'AB_')", "normalize-space(.)"}},
        {"/url", {"@id", "count(//*)", "string-length(/url/@id)"}},
        {"//*[@ln]", {"name()", "substring(., 2, 3)", "count(@*)"}},
        {"//r[@id=2 or @id=5]", {"@id", "."}},
        {"//r[@id=2]//t[@id=3] | //*[@id=1]", {"name()", "@ln"}},
        {"//t[../@id=2 or @id=6]", {"count(../r[@id=5])", "@id = 3", "1 + @id = 4"}},
        {"//*[. = 0 or . > 100 or @ln &lt; 0]", {". * 2 = 0", "round(.) = 1", "substring(., .)"}},
        {"//*[@ln > 2 or @id != 0 or 5 &lt; @id]",
         {"@ln - 1 = 1", "substring('abcdef', @id)", "t = '1e1'", "count(*) + 1 > 2"}},
        {"//t[. >= 7 or . | @ln = 0]", {"-(.) &lt; 1", "floor(@ln) = 3", ". != 0"}},
    };
    auto* out = new std::vector<std::unique_ptr<TQuery>>;
    for (const auto& [where, columns] : wanted) {
      TAOptions options{nullptr};
      auto* list = options.GetAQueries();
      list->InsertEmptyAfter();
      list->Next();
      auto* q = list->GetAQuery();
      q->SetWhere(where);
      for (const char* c : columns) {
        auto* cols = q->GetAColumns();
        cols->Last();
        cols->InsertEmptyAfter();
        cols->Next();
        cols->GetAColumn()->SetWhat(c);
      }
      auto query = std::make_unique<TQuery>();
      query->Xsl = TQVFillInBlanksQuery::ProcessingTemplate(*q);
      if (!query->Fast.Compile(query->Xsl)) std::abort();  // every one is the engine's to take
      out->push_back(std::move(query));
    }
    return out;
  }();
  return *all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  for (auto& query : queries()) {
    TQuery& q = *query;
    TQVFastTree tree, screened;
    screened.Watch({&q.Fast.Probe()});
    std::string fast, fromScreen;
    const bool loadedScreened = screened.LoadText(text);
    const bool took = loadedScreened && q.Fast.Run(screened, fromScreen);
    // Read piece by piece (of a size the input picks), the text screens out where the whole
    // text does, and one that may hold a hit loads, from where the screen stopped, as the whole
    // text loads.
    if (!q.Fast.Probe().Empty()) {
      TQVFastTree pieces;
      pieces.Watch({&q.Fast.Probe()});
      const size_t piece = 1 + Size % 61;
      size_t at = 0;
      const TQVFastTree::TPieces verdict = pieces.ScreenInPieces([&](char* To, size_t Room) {
        const size_t n = std::min({Room, piece, text.size() - at});
        std::copy_n(text.data() + at, n, To);
        at += n;
        return static_cast<ssize_t>(n);
      });
      const bool out = loadedScreened && screened.ScreenedOut();
      if ((verdict == TQVFastTree::TPieces::ScreenedOut) != out) std::abort();
      if (verdict == TQVFastTree::TPieces::Refused && loadedScreened) std::abort();
      if (verdict == TQVFastTree::TPieces::Needed) {
        std::string fromPieces;
        const bool ok = pieces.LoadRestOfText(text);
        if (ok != loadedScreened) std::abort();
        if (ok && (q.Fast.Run(pieces, fromPieces) != took || fromPieces != fromScreen))
          std::abort();
      }
    }
    if (!tree.LoadText(text) || !q.Fast.Run(tree, fast)) {
      if (!took) continue;
      fast = fromScreen;  // a text that screens out need not parse
    } else if (!took || fromScreen != fast) {
      std::abort();
    }
    TQVXmlDocument doc, style;
    doc.LoadTreeText(text);
    style.LoadXml(q.Xsl, true);
    std::string processed;
    bool ok = doc.ParseError().ErrorCode == 0 && style.ParseError().ErrorCode == 0;
    if (ok) {
      try {
        processed = doc.TransformNode(style);
      } catch (const EQVError&) {
        ok = false;
      }
    }
    if (!ok || processed != fast) std::abort();
  }
  return 0;
}
