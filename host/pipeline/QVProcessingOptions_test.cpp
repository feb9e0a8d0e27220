/*
 * Checks the option values in their three roles: as a canonical text, as a copy of a project's
 * options, and as the object that packages query. The fingerprint test works through a table of
 * pairs that must or must not give equal texts. The object test reaches one object through both of
 * its interfaces, then watches how dependencies arrive at a receiver that is absent, working or
 * throwing.
 */
#include "QVProcessingOptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVObjectSchema.h"
#include "QVWideString.h"

namespace {

TEST(ProcessingOptions, FingerprintsAreEqualExactlyWhenTheTreesWouldBe) {
  const TQVProcessingOptions none;
  // Pins the exact text, including the order of the lines and the canonical name that an empty
  // encoding gets. The table below only compares fingerprints with each other, so it would not
  // notice a change made to all of them.
  EXPECT_EQ(none.Fingerprint(),
            "defines=\nsearch-paths=\nignore-whitespace=0\nignore-missing-includes=0\n"
            "encoding=WINDOWS1252\n");
  // Each row gives two option sets in field order (defines, search paths, the two flags, encoding)
  // and says whether their texts must match. Rows that expect a difference matter as much as the
  // others: they catch a field left out of the fingerprint.
  struct TCase {
    const char* name;
    TQVProcessingOptions a, b;
    bool same;
  } cases[] = {
      {"defines: case, spaces, order and repeats do not count",
       {"debug; Fast", "", false, false, ""},
       {" FAST;DEBUG;fast;", "", false, false, ""},
       true},
      {"another define", {"A", "", false, false, ""}, {"A;B", "", false, false, ""}, false},
      {"search paths: spaces around entries and empty entries do not count",
       {"", "/a; /b", false, false, ""},
       {"", "/a;/b;", false, false, ""},
       true},
      {"search paths: their order counts",
       {"", "/a;/b", false, false, ""},
       {"", "/b;/a", false, false, ""},
       false},
      {"ignore whitespace", {"", "", true, false, ""}, {"", "", false, false, ""}, false},
      {"ignore missing includes", {"", "", false, true, ""}, {"", "", false, false, ""}, false},
      {"encoding: Windows-1252 by any of its names is the default",
       {"", "", false, false, "cp1252"},
       {"", "", false, false, ""},
       true},
      {"encoding: letter case and dashes do not count",
       {"", "", false, false, "utf-8"},
       {"", "", false, false, "UTF8"},
       true},
      {"another encoding", {"", "", false, false, "UTF-8"}, {"", "", false, false, ""}, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.a.Fingerprint() == c.b.Fingerprint(), c.same) << c.name;
}

TEST(ProcessingOptions, ProjectOptionsBecomeTheValues) {
  TAWorkspace_AProjects_AProject_AOptions stored(nullptr);
  stored.SetDefines("A;B");
  stored.SetSearchPaths("/inc");
  stored.SetIgnoreMissingIncludes(true);
  stored.SetEncoding("CP850");
  const TQVProcessingOptions o = TQVProcessingOptions::FromProject(stored);
  EXPECT_EQ(o.Encoding, "CP850");
  EXPECT_EQ(o.Defines, "A;B");
  EXPECT_EQ(o.SearchPaths, "/inc");
  // This option was not set above, so the expectation covers the stored default, while the one
  // below covers a value that was set.
  EXPECT_FALSE(o.IgnoreWhitespace);
  EXPECT_TRUE(o.IgnoreMissingIncludes);
}

TEST(ProcessingOptions, ObjectAnswersBothInterfacesAndPassesDependenciesOn) {
  // Both flags are true and every string is filled, so a getter that returned a default value
  // would be noticed.
  TQVIntf<TQVMorvaneProcessingOptions> object(
      new TQVMorvaneProcessingOptions({"X", "/inc", true, true, "UTF-8"}));
  void* base = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IQVMorvaneProcessingOptions, &base), QV_S_OK);
  // QueryInterface has already added a reference; adopt takes that one over, so the wrapper's
  // release balances it.
  auto old =
      TQVIntf<IQVMorvaneProcessingOptions>::adopt(static_cast<IQVMorvaneProcessingOptions*>(base));
  EXPECT_EQ(TWideString::adopt(old->GetDefines()).ansi(), "X");
  EXPECT_EQ(TWideString::adopt(old->GetSearchPaths()).ansi(), "/inc");
  EXPECT_EQ(old->IgnoreWhitespace(), 1);
  void* current = nullptr;
  // Asks through the base interface for the newer one, the way a package that was handed only the
  // base pointer would reach it.
  ASSERT_EQ(old->QueryInterface(IID_IQVMorvaneProcessingOptions2, &current), QV_S_OK);
  auto now = TQVIntf<IQVMorvaneProcessingOptions2>::adopt(
      static_cast<IQVMorvaneProcessingOptions2*>(current));
  EXPECT_EQ(now->IgnoreMissingIncludes(), 1);
  EXPECT_EQ(TWideString::adopt(now->GetEncoding()).ansi(), "UTF-8");
  // Calling an empty std::function would throw, so the object has to test for a receiver first.
  now->NoteDependency(u"/nobody/listens");  // no receiver: nothing happens
  std::vector<std::string> seen;
  object->OnDependency = [&](const std::string& Path) {
    // The path is recorded before the throw, which is why "/bad" also appears in the final list.
    seen.push_back(Path);
    if (Path == "/bad") throw std::runtime_error("full");
  };
  TWideString a(std::string_view("/inc/A.INC")), bad(std::string_view("/bad"));
  now->NoteDependency(a.get());
  // A delivered dependency must leave the flag alone; only the throwing receiver below may set it.
  EXPECT_FALSE(object->DependencyLost);
  now->NoteDependency(bad.get());  // a failing receiver does not throw across the boundary
  EXPECT_TRUE(object->DependencyLost);
  EXPECT_EQ(seen, (std::vector<std::string>{"/inc/A.INC", "/bad"}));
}

}  // namespace
