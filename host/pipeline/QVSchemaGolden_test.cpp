// The vocabulary of every package is pinned: users' saved queries name rules and tokens by their
// numbers, so a grammar change that renumbers, renames or removes one must fail here loudly. A
// change that is meant gets a new golden file: `morvane-cli schema P > packages/.../X.schema`.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "QVInterfacePtr.h"
#include "QVPackageF.h"
#include "QVSchemaReport.h"
#include "QVWideString.h"

namespace {

std::string readFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(QVSchemaGolden, EveryRuleAndTokenKeepsItsNumber) {
  struct TCase {
    const char* library;
    const char* golden;
  } cases[] = {
#ifdef QV_DFMPKG_PATH
      {QV_DFMPKG_PATH, QV_SOURCE_DIR "/packages/dfm/dfmpkg.schema"},
#endif
#ifdef QV_PASCALPKG_PATH
      {QV_PASCALPKG_PATH, QV_SOURCE_DIR "/packages/pascal/pascalpkg.schema"},
#endif
  };
  if (std::size(cases) == 0) GTEST_SKIP() << "no package is built";
  for (const auto& c : cases) {
    TQVIntf<IQVMorvaneLanguagePackage> pkg;
    QVCreateInstance(c.library, nullptr, pkg);
    ASSERT_TRUE(pkg) << c.library;
    const std::string actual = "# " + TWideString::adopt(pkg->BaseLanguage()).ansi() + " " +
                               TWideString::adopt(pkg->PackageGuid()).ansi() + "\n" +
                               QVSchemaListing(pkg.get());
    const std::vector<std::string> want = lines(readFile(c.golden));
    const std::vector<std::string> got = lines(actual);
    ASSERT_FALSE(want.empty()) << c.golden;
    // The first line that differs says what changed.
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
      const std::string w = i < want.size() ? want[i] : "(end)";
      const std::string g = i < got.size() ? got[i] : "(end)";
      ASSERT_EQ(w, g) << c.golden << ":" << i + 1
                      << ": the package's schema differs from its golden file";
    }
  }
}

}  // namespace
