#include "QVYaccLib.h"

#include <algorithm>
#include <iterator>

#include "QVPackageError.h"
#include "QVPackageUtility.h"
#include "QVProcessingInfoF.h"

TQVParser::TQVParser(const std::string& Url) : TParser(Url) {}

TQVParser::~TQVParser() = default;

bool TQVParser::TransformFrames() {
  // C holds the frames not yet known to lie inside a later one. Each frame absorbs every frame
  // of C that overlaps its span (growing while it does), and then joins C itself. A rule that
  // derived no token covers nothing and lies in nothing; kept in C it would only lengthen every
  // later walk.
  const auto coversNothing = [](PQVParserFrame p) { return p->Left < 0 && p->Right < 0; };
  const bool spans = std::all_of(fFramesByLeft.begin(), fFramesByLeft.end(), [&](PQVParserFrame p) {
    return coversNothing(p) || (p->Left >= 0 && p->Left <= p->Right);
  });
  std::vector<PQVParserFrame> closed;
  if (spans) {
    // Every frame is a span Left..Right. The frames of C are then disjoint (a frame takes in
    // all it overlaps), so C is kept ordered by position and the frames a frame overlaps are
    // the run of C from the first that ends at or after its start: found by a binary search
    // instead of a walk over all of C. Growing never brings in another: a frame of C before
    // the span ends before every frame that overlaps it starts, and likewise after. So each
    // frame, grown, contains every earlier frame inside the frames it takes in and misses all
    // others: the frames nest.
    bool allSpan = true;
    for (PQVParserFrame p : fFramesByLeft) {
      if (coversNothing(p)) {
        allSpan = false;
        continue;
      }
      const int32_t left = p->Left, right = p->Right;
      // A new frame mostly takes in the last few of C (its parts, made just before it): the
      // first that ends at or after its start is looked for back from the end in strides that
      // double, then by halving within the last stride.
      size_t low = 0, high = closed.size();
      for (size_t stride = 1; high > 0; stride *= 2) {
        const size_t probe = high > stride ? high - stride : 0;
        if (closed[probe]->Right < left) {
          low = probe + 1;
          break;
        }
        high = probe;
      }
      const auto first = std::partition_point(closed.begin() + static_cast<std::ptrdiff_t>(low),
                                              closed.begin() + static_cast<std::ptrdiff_t>(high),
                                              [left](PQVParserFrame q) { return q->Right < left; });
      auto last = first;
      while (last != closed.end() && (*last)->Left <= right) ++last;
      if (first != last) {
        p->Left = std::min(left, int32_t{(*first)->Left});
        p->Right = std::max(right, int32_t{(*std::prev(last))->Right});
      }
      if (last == closed.end()) {
        closed.erase(first, last);
        closed.push_back(p);
      } else {
        closed.insert(closed.erase(first, last), p);
      }
    }
    return allSpan;
  }
  // Ends of -1 or inverted spans (error recovery): the walk over all of C.
  for (PQVParserFrame p : fFramesByLeft) {
    if (coversNothing(p)) continue;
    size_t kept = 0;
    for (size_t i = 0; i < closed.size(); ++i) {
      PQVParserFrame q = closed[i];
      const bool before = q->Left < p->Left && q->Right < p->Left;
      const bool after = q->Left > p->Right && q->Right > p->Right;
      if (before || after) {
        closed[kept++] = q;
        continue;
      }
      if (q->Left < p->Left) p->Left = q->Left;
      if (q->Right > p->Right) p->Right = q->Right;
    }
    closed.resize(kept);
    closed.push_back(p);
  }
  return false;
}

namespace {

/// Frames ordered by one end (EndOf) and then by Index. Index orders any two frames, so the
/// order is the same whichever way it is reached: frames in creation order (Index ascending,
/// as yyframe makes them and every later step keeps them) go through a stable counting sort by
/// the end alone, in linear time; any other list is sorted by comparison.
template <class TEndOf>
void sortFramesByEnd(std::vector<PQVParserFrame>& Frames, TEndOf EndOf) {
  const size_t count = Frames.size();
  if (count < 2) return;
  bool created = true, ordered = true;
  int32_t low = EndOf(*Frames[0]), high = low, previous = low;
  for (size_t i = 1; i < count; ++i) {
    const int32_t end = EndOf(*Frames[i]);
    low = std::min(low, end);
    high = std::max(high, end);
    const bool later = int32_t{Frames[i]->Index} > int32_t{Frames[i - 1]->Index};
    if (!later) created = false;
    if (end < previous || (end == previous && !later)) ordered = false;
    previous = end;
  }
  // Already in the order (a parse makes its frames in the order of their right ends).
  if (ordered) return;
  const auto range = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
  if (!created || range > 4 * static_cast<uint64_t>(count) + 1024) {
    std::sort(Frames.begin(), Frames.end(), [&EndOf](PQVParserFrame a, PQVParserFrame b) {
      const int32_t ea = EndOf(*a), eb = EndOf(*b);
      return ea != eb ? ea < eb : int32_t{a->Index} < int32_t{b->Index};
    });
    return;
  }
  // starts[e - low] is the first position of the frames whose end is e.
  std::vector<size_t> starts(static_cast<size_t>(range) + 1, 0);
  for (PQVParserFrame f : Frames) ++starts[static_cast<size_t>(EndOf(*f) - low) + 1];
  for (size_t e = 1; e < starts.size(); ++e) starts[e] += starts[e - 1];
  std::vector<PQVParserFrame> sorted(count);
  for (PQVParserFrame f : Frames) sorted[starts[static_cast<size_t>(EndOf(*f) - low)]++] = f;
  Frames = std::move(sorted);
}

}  // namespace

void TQVParser::SortFrames() {
  fFramesByRight.assign(fFramesByLeft.begin(), fFramesByLeft.end());
  // Frames are packed records: their ends are copied out before use.
  sortFramesByEnd(fFramesByLeft, [](const TQVParserFrame& f) { return int32_t{f.Left}; });
  sortFramesByEnd(fFramesByRight, [](const TQVParserFrame& f) { return int32_t{f.Right}; });
}

namespace {
/// Decimal numbers as boundary strings, made once per distinct value (kinds and rule numbers).
class TNumberStrings {
 public:
  const char16_t* get(uint16_t n) {
    if (n >= fCache.size()) fCache.resize(static_cast<size_t>(n) + 1);
    TWideString& s = fCache[n];
    if (!s.get()) s = TWideString(std::to_string(n));
    return s.get();
  }

 private:
  std::vector<TWideString> fCache;
};
}  // namespace

// A frame with an end of -1 (a value error recovery pushed without a token, and the frames that
// absorbed it) cannot be placed: it is neither opened nor closed, so the document stays balanced.
void TQVParser::WriteToConsumer(IQVMorvaneConsumer* IConsumer) {
  const TWideString root(cRootElementName), rule(cRuleElementName), token(cTokenElementName),
      id(cElementIdAttr), ln(cElementLineNumAttr);
  const TWideString url(FUrl);
  IConsumer->BeginElementWithAttr(root.get(), id.get(), url.get());
  try {
    const auto& L = fFramesByLeft;
    const auto& R = fFramesByRight;
    const long count = static_cast<long>(L.size());
    long l = 0;
    long r = count - 1;
    TNumberStrings numbers;
    // Arguments stay ours for the call only: one buffer each serves every call.
    TQVWideArgument line, value;
    std::string scratch;  // the text of a token that spans lines
    const char16_t* lineArg = nullptr;
    int32_t lineNo = -1;
    for (;;) {
      const TQVParserToken t = yylex();
      if (!t.Lexer) break;
      if (t.Frame.leftLineIndex != lineNo || !lineArg) {
        lineNo = t.Frame.leftLineIndex;
        lineArg = line.SetNumber(lineNo);
      }

      // Open the rules that start here, outermost (created last) first.
      while (l < count && L[static_cast<size_t>(l)]->Left <= t.Index) ++l;
      --l;
      while (l >= 0 && L[static_cast<size_t>(l)]->Left == t.Index) {
        const TQVParserFrame& f = *L[static_cast<size_t>(l)];
        if (f.Right >= 0)
          IConsumer->BeginElementWithAttrs(rule.get(), id.get(), numbers.get(f.Rule), ln.get(),
                                           lineArg);
        --l;
      }
      if (l < 0) l = 0;

      IConsumer->BeginElementWithAttrs(token.get(), id.get(), numbers.get(t.Frame.id), ln.get(),
                                       lineArg);
      noteTokenPosition(t.Frame);
      try {
        fDecoder->AppendDecoded(textViewByToken(t, scratch), t.Lexer->hasUtf8Bom(), value.Text());
        IConsumer->AddValue(value.get());
      } catch (...) {
        IConsumer->EndElement(token.get());
        throw;
      }
      IConsumer->EndElement(token.get());

      // Close the rules that end here, innermost (created first) first.
      while (r >= 0 && R[static_cast<size_t>(r)]->Right >= t.Index) --r;
      ++r;
      while (r < count && R[static_cast<size_t>(r)]->Right == t.Index) {
        if (R[static_cast<size_t>(r)]->Left >= 0) IConsumer->EndElement(rule.get());
        ++r;
      }
      if (r >= count) r = count - 1;
    }
  } catch (...) {
    try {
      IConsumer->EndElement(root.get());
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  IConsumer->EndElement(root.get());
}

int32_t TQVMorvaneSchemaBase::GetCount() {
  try {
    return Count();
  } catch (...) {
    return 0;
  }
}

int32_t TQVMorvaneSchemaBase::GetId(int32_t Index) {
  try {
    return Id(Index);
  } catch (...) {
    return -1;
  }
}

QVBStr TQVMorvaneSchemaBase::GetName(int32_t Index) {
  try {
    return QVAnsiToSysString(Name(Index));
  } catch (...) {
    return nullptr;
  }
}

QVBStr TQVMorvaneSchemaBase::GetSemantics(int32_t Index) {
  try {
    return QVAnsiToSysString(Semantics(Index));
  } catch (...) {
    return nullptr;
  }
}

namespace {
void checkRange(int32_t Index, int32_t Count) {
  if (Index < 0 || Index >= Count) throw EQVPackageError("Range check error.");
}
}  // namespace

int32_t TQVYaccMorvaneSchema::Count() const { return fParserClass->yyruleCount(); }

int32_t TQVYaccMorvaneSchema::Id(int32_t Index) const {
  checkRange(Index, Count());
  return fParserClass->yyruleId(static_cast<uint16_t>(Index + 1));
}

std::string TQVYaccMorvaneSchema::Name(int32_t Index) const {
  checkRange(Index, Count());
  return fParserClass->yyruleName(static_cast<uint16_t>(Index + 1));
}

std::string TQVYaccMorvaneSchema::Semantics(int32_t Index) const {
  checkRange(Index, Count());
  return fParserClass->yyruleBody(static_cast<uint16_t>(Index + 1));
}

int32_t TQVLexMorvaneSchema::Count() const { return fParserClass->yytokenCount(); }

int32_t TQVLexMorvaneSchema::Id(int32_t Index) const {
  checkRange(Index, Count());
  return Index + 1;
}

std::string TQVLexMorvaneSchema::Name(int32_t Index) const {
  checkRange(Index, Count());
  return fParserClass->yytokenName(static_cast<uint16_t>(Index + 1));
}

std::string TQVLexMorvaneSchema::Semantics(int32_t Index) const {
  checkRange(Index, Count());
  return fParserClass->yytokenBody(static_cast<uint16_t>(Index + 1));
}

void TQVHighlightMorvaneSchema::check(int32_t Index) const {
  if (Index < 0 || Index >= fGroups)
    throw EQVPackageError("Invalid group index(" + std::to_string(Index) + ").");
}

int32_t TQVHighlightMorvaneSchema::Id(int32_t Index) const { return Index; }

std::string TQVHighlightMorvaneSchema::Name(int32_t Index) const {
  check(Index);
  return fGroupNames[static_cast<size_t>(Index)].Name;
}

std::string TQVHighlightMorvaneSchema::Semantics(int32_t Index) const {
  check(Index);
  return fGroupNames[static_cast<size_t>(Index)].Desc;
}

bool QVContextCanContinue(IQVMorvaneExecutionContext* IContext) {
  if (!IContext) return true;
  TQVIntf<IQVProgress> progress = TQVIntf<IQVProgress>::adopt(IContext->IProgress());
  return !progress || progress->CanContinueBusy() != 0;
}
