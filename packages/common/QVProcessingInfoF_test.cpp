/*
 * Tests the record chain: linking, insertion, walking, raw slot order and shared lifetime. The
 * make helper creates a record and takes its first reference; walkNext and walkPrev turn a chain
 * into a list of reason texts, so a test can state the expected order as plain letters. Getters
 * that return a record add a reference to it, which the tests take over with adopt so that the
 * counts balance. The lifetime cases rely on a memory checker to show a leak or an early free.
 */
#include "QVProcessingInfoF.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using InfoPtr = TQVIntf<IQVMorvaneProcessingInfo>;

std::string reasonOf(IQVMorvaneProcessingInfo* r) {
  return TWideString::adopt(r->GetReason()).ansi();
}

// Create returns a record with no reference, so the wrapper built here supplies the first one; a
// null prev starts a new chain.
InfoPtr make(const char* reason, IQVMorvaneProcessingInfo* prev,
             TQVMorvaneProcessingInfoCategory cat = icError) {
  return InfoPtr(TQVProcessingInfo::Create(cat, 1, u"f.pas", QVAnsiToWide(reason), u"", u"", -1, -1,
                                           -1, prev));
}

std::vector<std::string> walkNext(IQVMorvaneProcessingInfo* from) {
  std::vector<std::string> out;
  InfoPtr cur(from);
  while (cur) {
    out.push_back(reasonOf(cur.get()));
    cur = InfoPtr::adopt(cur->GetNextInfo());
  }
  return out;
}

std::vector<std::string> walkPrev(IQVMorvaneProcessingInfo* from) {
  std::vector<std::string> out;
  InfoPtr cur(from);
  while (cur) {
    out.push_back(reasonOf(cur.get()));
    cur = InfoPtr::adopt(cur->GetPrevInfo());
  }
  return out;
}

TEST(ProcessingInfo, SingleRecordIsItsOwnFirstAndLast) {
  InfoPtr a = make("A", nullptr);
  EXPECT_EQ(InfoPtr::adopt(a->GetFirstInfo()), a);
  EXPECT_EQ(InfoPtr::adopt(a->GetLastInfo()), a);
  EXPECT_FALSE(InfoPtr::adopt(a->GetNextInfo()));
  EXPECT_FALSE(InfoPtr::adopt(a->GetPrevInfo()));
}

// The three starting points differ: from A only the walk to the last record moves, from C only the
// walk to the first, and from B both do.
TEST(ProcessingInfo, ThreeRecordsWalkBothWaysFromAnyRecord) {
  InfoPtr a = make("A", nullptr);
  InfoPtr b = make("B", a.get());
  InfoPtr c = make("C", b.get());
  for (const InfoPtr& r : {a, b, c}) {
    InfoPtr first = InfoPtr::adopt(r->GetFirstInfo());
    InfoPtr last = InfoPtr::adopt(r->GetLastInfo());
    EXPECT_EQ(first, a);
    EXPECT_EQ(last, c);
    EXPECT_EQ(walkNext(first.get()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(walkPrev(last.get()), (std::vector<std::string>{"C", "B", "A"}));
  }
}

TEST(ProcessingInfo, FieldsAndUnavailableValues) {
  InfoPtr r(
      TQVProcessingInfo::Create(icHint, 1, u"u.pas", u"Tab found.", u"", u"", -1, -1, -1, nullptr));
  EXPECT_EQ(r->GetCategory(), icHint);
  EXPECT_EQ(r->GetErrorCode(), 1);
  EXPECT_EQ(r->GetPos(), -1);
  EXPECT_EQ(r->GetLineNo(), -1);
  EXPECT_EQ(r->GetLinePos(), -1);
  EXPECT_EQ(TWideString::adopt(r->GetLine()).length(), 0u);
  EXPECT_EQ(TWideString::adopt(r->GetSrcText()).length(), 0u);
  EXPECT_EQ(TWideString::adopt(r->GetUrl()).ansi(), "u.pas");

  InfoPtr s(TQVProcessingInfo::Create(icWarning, 1, u"u.pas", u"W", u"  x := 1;", u"x", -1, 3, 7,
                                      nullptr));
  EXPECT_EQ(s->GetLineNo(), 3);
  EXPECT_EQ(s->GetLinePos(), 7);
  EXPECT_EQ(TWideString::adopt(s->GetLine()).ansi(), "  x := 1;");
  EXPECT_EQ(TWideString::adopt(s->GetSrcText()).ansi(), "x");
}

// Reads the function table from the object's first word and calls its entries as plain functions
// with the object as first argument, which needs a platform ABI that passes "this" in that way.
// The tables below cover slots 3 to 15, so inserting a virtual method ahead of them shifts what
// these numbers reach.
TEST(ProcessingInfo, RawSlotsFollowTheBoundaryOrder) {
  InfoPtr a = make("A", nullptr);
  InfoPtr r(TQVProcessingInfo::Create(icWarning, 7, u"u.pas", u"why", u"the line", u"tok", 5, 3, 9,
                                      a.get()));
  void** vtable = *reinterpret_cast<void***>(r.get());
  using StrFn = QVBStr (*)(void*);
  using IntFn = int32_t (*)(void*);
  using InfoFn = IQVMorvaneProcessingInfo* (*)(void*);
  EXPECT_EQ(reinterpret_cast<TQVMorvaneProcessingInfoCategory (*)(void*)>(vtable[3])(r.get()),
            icWarning);
  struct IntSlot {
    int slot;
    int32_t expected;
  } ints[] = {{4, 7}, {8, 5}, {10, 3}, {11, 9}};
  for (const IntSlot& s : ints)
    EXPECT_EQ(reinterpret_cast<IntFn>(vtable[s.slot])(r.get()), s.expected) << "slot " << s.slot;
  struct StrSlot {
    int slot;
    const char* expected;
  } strs[] = {{5, "u.pas"}, {6, "why"}, {7, "tok"}, {9, "the line"}};
  for (const StrSlot& s : strs)
    EXPECT_EQ(TWideString::adopt(reinterpret_cast<StrFn>(vtable[s.slot])(r.get())).ansi(),
              s.expected)
        << "slot " << s.slot;
  // r was made after a, so its first and previous records are both a, its last is r itself, and
  // its next has to be null.
  struct InfoSlot {
    int slot;
    const InfoPtr* expected;
  } infos[] = {{12, &a}, {13, &r}, {14, nullptr}, {15, &a}};
  for (const InfoSlot& s : infos) {
    InfoPtr got = InfoPtr::adopt(reinterpret_cast<InfoFn>(vtable[s.slot])(r.get()));
    EXPECT_EQ(got.get(), s.expected ? s.expected->get() : nullptr) << "slot " << s.slot;
  }
}

TEST(ProcessingInfo, AppendKeepsTheNewestRecord) {
  // Starts empty, so the first Append makes a lone record; from then on this is the only handle,
  // and the earlier records live on through the shared count.
  InfoPtr last;
  for (const char* r : {"one", "two", "three"})
    TQVProcessingInfo::Append(last, icError, 1, u"f", QVAnsiToWide(r), u"", u"", -1, -1, -1);
  EXPECT_EQ(reasonOf(last.get()), "three");
  EXPECT_EQ(walkNext(InfoPtr::adopt(last->GetFirstInfo()).get()),
            (std::vector<std::string>{"one", "two", "three"}));
}

TEST(ProcessingInfo, AttachInfoInsertsAfterARecordThatHasANext) {
  InfoPtr a = make("A", nullptr);
  InfoPtr c = make("C", a.get());
  InfoPtr b = make("B", nullptr);
  // A's old next, C, is handed on to B, which had no next of its own, so the insertion stops
  // there.
  a->AttachInfo(b.get());
  EXPECT_EQ(walkNext(a.get()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ProcessingInfo, AttachInfoInterleavesTheGivenRecordsNextsAndKeepsEveryPreviousLink) {
  // A -> C and B -> D; A.AttachInfo(B) makes A B C D: B goes after A, C after B, D after C.
  InfoPtr a = make("A", nullptr);
  InfoPtr c = make("C", a.get());
  InfoPtr b = make("B", nullptr);
  InfoPtr d = make("D", b.get());
  a->AttachInfo(b.get());
  EXPECT_EQ(walkNext(a.get()), (std::vector<std::string>{"A", "B", "C", "D"}));
  // Insertion changes next links only: C still names A as its previous record although B now comes
  // before it, and D still names B. A nullptr stands for no previous record.
  struct Case {
    const InfoPtr& record;
    const char* previous;
  } cases[] = {{a, nullptr}, {b, nullptr}, {c, "A"}, {d, "B"}};
  for (const auto& k : cases) {
    InfoPtr prev = InfoPtr::adopt(k.record->GetPrevInfo());
    EXPECT_EQ(prev ? reasonOf(prev.get()) : std::string("(none)"),
              k.previous ? k.previous : "(none)")
        << reasonOf(k.record.get());
  }
  // Holding one record of the joined chain keeps all four.
  a.reset();
  c.reset();
  d.reset();
  // Four handles have come down to one, so the joined block's count is 1 here and the links must
  // still resolve.
  EXPECT_EQ(walkNext(b.get()), (std::vector<std::string>{"B", "C", "D"}));
  // A is reached through C's previous link although nothing outside holds it.
  InfoPtr next = InfoPtr::adopt(b->GetNextInfo());
  EXPECT_EQ(reasonOf(InfoPtr::adopt(next->GetPrevInfo()).get()), "A");
}

TEST(ProcessingInfo, AttachingTheNextRecordAgainOrItselfChangesNothing) {
  InfoPtr a = make("A", nullptr);
  InfoPtr b = make("B", a.get());
  InfoPtr c = make("C", b.get());
  // The first two rows attach the record that already follows; the last two attach a record to
  // itself, once with a next record and once at the end of the chain.
  struct Case {
    const InfoPtr& on;
    const InfoPtr& attached;
  } cases[] = {{a, b}, {b, c}, {b, b}, {c, c}};
  for (const auto& k : cases) {
    k.on->AttachInfo(k.attached.get());
    EXPECT_EQ(walkNext(a.get()), (std::vector<std::string>{"A", "B", "C"}))
        << reasonOf(k.on.get()) << " <- " << reasonOf(k.attached.get());
    EXPECT_EQ(InfoPtr::adopt(a->GetLastInfo()), c);
  }
}

TEST(ProcessingInfo, ChainStaysUsableWhileAnyRecordIsHeld) {
  InfoPtr middle;
  {
    InfoPtr a = make("A", nullptr);
    InfoPtr b = make("B", a.get());
    InfoPtr c = make("C", b.get());
    // This is the fourth reference; the other three go at the closing brace, which leaves the
    // count at 1.
    middle = b;
  }
  // Only B is held from outside: A and C must still be reachable (ASan/valgrind show misuse).
  EXPECT_EQ(walkNext(InfoPtr::adopt(middle->GetFirstInfo()).get()),
            (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(middle->AddRef(), 2u);  // the chain's count: our reference and this one
  middle->Release();
}

TEST(ProcessingInfo, ReleasingTheLastOutsideReferenceFreesTheChain) {
  IQVMorvaneProcessingInfo* raw;
  {
    InfoPtr a = make("A", nullptr);
    InfoPtr b = make("B", a.get());
    // raw holds no reference, so it is valid only while a or b does and must not be used after
    // this block.
    raw = b.get();
    // Takes the shared count from 2 to 1 and frees nothing: the handle on B keeps A alive.
    a.reset();
    EXPECT_EQ(raw->AddRef(), 2u);  // b and this one
    raw->Release();
  }
  // Nothing is held now; a leak checker run (valgrind, ASan) shows the chain was freed.
  SUCCEED();
}

}  // namespace
