/*
 * Checks the identity through the C++ interface and again through the raw method table, as a
 * binary caller would reach it. The expected texts are written out, so a change of version or
 * edition must be made here too, and the test program must be named shell_test.
 */
#include "QVVerInfo.h"

#include <gtest/gtest.h>

#include "QVGuid.h"

namespace {

// The base class has a protected destructor; the public one of this subclass lets a test make the
// object on the stack.
class TTestIdentity : public TQVIdentity {};

std::string take(QVBStr s) { return TWideString::adopt(s).ansi(); }

TEST(IdentityTest, ValuesOfTheProduct) {
  TTestIdentity hub;
  IQVMorvaneIdentity& id = hub;
  EXPECT_EQ(take(id.MajorVersion()), "1");
  EXPECT_EQ(take(id.MinorVersion()), "1");
  EXPECT_EQ(take(id.ReleaseVersion()), "0");
  EXPECT_EQ(take(id.Build()), "44");
  EXPECT_EQ(take(id.CompanyName()), "Quorvix Inc.");
  EXPECT_EQ(take(id.ProductName()), "codeMorvane 1.1");
  EXPECT_EQ(take(id.ProductNameNoVersion()), "codeMorvane");
  EXPECT_EQ(take(id.ProductVersionInfo()), "1.1.0.44");
  EXPECT_EQ(take(id.ProductEdition()), "Open Edition");
  EXPECT_EQ(take(id.ExeNameWithExtention()), "shell_test");
  EXPECT_EQ(take(id.ExeNameNoExtention()), "shell_test");
  bool ok = false;
  std::string guid = take(id.ProductGuid());
  QVParseGuid(guid, ok);
  EXPECT_TRUE(ok) << guid;
  EXPECT_EQ(guid, QVGuidToString(QVParseGuid(guid, ok)));  // upper case, braces
  EXPECT_FALSE(take(id.ProductUrl()).empty());
  // The interface does not own the hub.
  EXPECT_EQ(id.Release(), 1u);
}

TEST(IdentityTest, RawSlotsFollowTheBoundaryOrder) {
  TTestIdentity hub;
  IQVMorvaneIdentity* id = &hub;
  // The object starts with the pointer to its method table; the calls below pass the object itself
  // as the first argument, in place of this.
  void** vtable = *reinterpret_cast<void***>(id);
  using StrFn = QVBStr (*)(void*);
  // Slots 0 to 2 are QueryInterface, AddRef and Release, so the getters start at 3. Reordering the
  // interface's methods fails here.
  struct Slot {
    int slot;
    std::string expected;
  } slots[] = {{3, "shell_test"},
               {4, "shell_test"},
               {5, "1"},
               {6, "1"},
               {7, "0"},
               {8, "44"},
               {9, "Quorvix Inc."},
               {10, "codeMorvane 1.1"},
               {11, "codeMorvane"},
               {12, take(id->ProductGuid())},
               {13, take(id->ProductUrl())},
               {14, "1.1.0.44"},
               {15, "Open Edition"}};
  for (const Slot& s : slots)
    EXPECT_EQ(take(reinterpret_cast<StrFn>(vtable[s.slot])(id)), s.expected) << "slot " << s.slot;
}

}  // namespace
