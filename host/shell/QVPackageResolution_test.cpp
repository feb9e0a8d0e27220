/*
 * Checks the two name lookups against options that hold a single package. Both match its language
 * and its GUID in either letter case, but only QVFindInstalledPackage also accepts the library
 * path.
 */
#include "QVPackageResolution.h"

#include <gtest/gtest.h>

#include "QVObjectSchema.h"

namespace {

TEST(QVPackageResolution, NamesFromRepositoryFilesNeverReachALibraryPath) {
  TAOptions options(nullptr);
  auto* packages = options.GetAPackages();
  // The new element follows the cursor, so Next steps onto it before CurrentElement hands it out
  // to be filled in.
  packages->InsertEmptyAfter();
  packages->Next();
  auto* p = packages->CurrentElement();
  p->SetBaseLanguage("Test Language");
  p->SetPackageGuid("{6D6F7276-0000-4000-8000-000000000001}");
  p->SetLibraryPath("/opt/morvane/qvtestpkg.mlp");
  for (const char* name :
       {"test language", "Test Language", "{6d6f7276-0000-4000-8000-000000000001}"}) {
    EXPECT_EQ(p, QVFindPackageByLanguageOrGuid(options, name)) << name;
    EXPECT_EQ(p, QVFindInstalledPackage(options, name)) << name;
  }
  // The command line may name the library; a rules file may not.
  EXPECT_EQ(p, QVFindInstalledPackage(options, "/opt/morvane/qvtestpkg.mlp"));
  EXPECT_EQ(nullptr, QVFindPackageByLanguageOrGuid(options, "/opt/morvane/qvtestpkg.mlp"));
  EXPECT_EQ(nullptr, QVFindPackageByLanguageOrGuid(options, "/tmp/evil.mlp"));
}

}  // namespace
