/*
 * These tests load real package libraries through QVCreateInstance and check the interface they
 * get, the text of the EQVError, and the entries of the gDllHandles list. That list belongs to the
 * process, so libraries loaded by one test are still listed in the next; the tests therefore count
 * entries by name and do not rely on the list's size. The two unloading tests fork a child that
 * loads and unloads, while the parent keeps its own list and judges the child by its exit status
 * or by a marker file.
 */
#include "QVPackageF.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QVUtility.h"

namespace {

namespace fs = std::filesystem;

// Success becomes text as well, so one EXPECT_EQ covers both outcomes. Only EQVError is caught;
// another exception type still ends the test.
std::string errorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EQVError& e) {
    return e.what();
  }
  return "(no error)";
}

std::string packageGuid(TQVIntf<IQVMorvaneLanguagePackage>& Package) {
  return TWideString::adopt(Package->PackageGuid()).ansi();
}

// Counts matches instead of stopping at the first, so a library listed twice shows up as 2.
size_t entriesNamed(const std::string& Name) {
  size_t n = 0;
  for (const auto& entry : gDllHandles())
    if (QVUtility::CompareText(entry.first, Name) == 0) ++n;
  return n;
}

/// A copy of a library in the program's folder under a name of its own, removed afterwards.
class TProgramFolderCopy {
 public:
  // The process id keeps test programs that run at the same time apart: tag "bare" in process 4711
  // gives "qvloader-bare-4711.mlp". An empty Source copies nothing and only settles the name, for
  // a file that Create brings later.
  TProgramFolderCopy(const std::string& Source, const std::string& Tag)
      : fName("qvloader-" + Tag + "-" + std::to_string(::getpid()) + ".mlp"),
        fPath(QVGetProgramFolder() + fName) {
    if (!Source.empty()) fs::copy_file(Source, fPath, fs::copy_options::overwrite_existing);
  }
  // The library may still be loaded here; removing the file's name leaves its mapping intact. A
  // file that was not created is no error for fs::remove.
  ~TProgramFolderCopy() { fs::remove(fPath); }
  void Create(const std::string& Source) const {
    fs::copy_file(Source, fPath, fs::copy_options::overwrite_existing);
  }
  const std::string& Name() const { return fName; }

 private:
  // Must stay declared before fPath, whose initialiser reads it.
  std::string fName;
  std::string fPath;
};

const char* kTestGuid = "{6D6F7276-0000-4000-8000-000000000001}";

}  // namespace

TEST(QVPackageFTest, LibraryFullName) {
  // A bare name is simply appended to the program folder, so that folder's text has to end in a
  // separator. A name that contains a slash, relative or absolute, comes back unchanged.
  EXPECT_EQ(QVGetProgramFolder() + "a.mlp", GetLibraryFullName("a.mlp"));
  EXPECT_EQ("./a.mlp", GetLibraryFullName("./a.mlp"));
  EXPECT_EQ("/opt/pkg/a.mlp", GetLibraryFullName("/opt/pkg/a.mlp"));
}

TEST(QVPackageFTest, SameNameInAnyCaseLoadsOnceAndGivesIndependentObjects) {
  std::string path = QV_TEST_PACKAGE_PATH;
  TQVIntf<IQVMorvaneLanguagePackage> first, second;
  QVCreateInstance(path, nullptr, first);
  ASSERT_TRUE(first);
  std::string upper = path;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  QVCreateInstance(upper, nullptr, second);  // no such file: only the cache can answer
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(1u, entriesNamed(path));
  QVDestroyInstance(first);
  EXPECT_FALSE(first);
  // The second object must still answer after the first is destroyed, so destroying one may not
  // unload the library they share.
  EXPECT_EQ(kTestGuid, packageGuid(second));

  // The system-string form.
  TWideString wide(path);
  QVCreateInstance(wide.get(), nullptr, first);
  EXPECT_EQ(kTestGuid, packageGuid(first));
  EXPECT_EQ(1u, entriesNamed(path));
}

TEST(QVPackageFTest, NamesDifferingInTheirFolderAreTwoEntries) {
  fs::path path = QV_TEST_PACKAGE_PATH;
  // Leaves the folder and enters it again: /x/pkg/a.mlp becomes /x/pkg/../pkg/a.mlp. Both reach
  // the same file, but the list compares the text of names, not the files behind them.
  std::string other =
      (path.parent_path() / ".." / path.parent_path().filename() / path.filename()).string();
  TQVIntf<IQVMorvaneLanguagePackage> a, b;
  QVCreateInstance(path.string(), nullptr, a);
  QVCreateInstance(other, nullptr, b);
  EXPECT_EQ(1u, entriesNamed(path.string()));
  EXPECT_EQ(1u, entriesNamed(other));
  EXPECT_EQ(kTestGuid, packageGuid(b));
}

// A bare name comes from the program's folder only: not from the current folder.
TEST(QVPackageFTest, BareNameIsTakenFromTheProgramFolder) {
  TProgramFolderCopy good(QV_TEST_PACKAGE_PATH, "bare");
  fs::path cwd = fs::temp_directory_path() / ("qvloader-cwd-" + std::to_string(::getpid()));
  fs::create_directories(cwd);
  // The decoy in the current folder is the failing package, so taking it by mistake would give an
  // error instead of passing unnoticed.
  fs::copy_file(QV_FAILING_PACKAGE_PATH, cwd / good.Name(), fs::copy_options::overwrite_existing);
  fs::copy_file(QV_TEST_PACKAGE_PATH, cwd / "only-here.mlp", fs::copy_options::overwrite_existing);
  fs::path saved = fs::current_path();
  fs::current_path(cwd);

  TQVIntf<IQVMorvaneLanguagePackage> package;
  std::string loaded = errorOf([&] { QVCreateInstance(good.Name(), nullptr, package); });
  std::string onlyHere = errorOf([&] { QVCreateInstance("only-here.mlp", nullptr, package); });
  // The current folder belongs to the whole process, so it is restored before any expectation. The
  // loads run inside errorOf so that an EQVError cannot skip this line.
  fs::current_path(saved);
  fs::remove_all(cwd);

  EXPECT_EQ("(no error)", loaded);
  EXPECT_EQ("Unable to load dynamic library (only-here.mlp).", onlyHere);
  EXPECT_EQ(1u, entriesNamed(good.Name()));
}

TEST(QVPackageFTest, FailedLoadIsTriedAgain) {
  TProgramFolderCopy later("", "later");
  TQVIntf<IQVMorvaneLanguagePackage> package;
  EXPECT_EQ("Unable to load dynamic library (" + later.Name() + ").",
            errorOf([&] { QVCreateInstance(later.Name(), nullptr, package); }));
  // A failed load leaves no entry behind; otherwise the second attempt could be answered from the
  // list without looking at the file created next.
  EXPECT_EQ(0u, entriesNamed(later.Name()));
  later.Create(QV_TEST_PACKAGE_PATH);
  QVCreateInstance(later.Name(), nullptr, package);
  EXPECT_EQ(kTestGuid, packageGuid(package));
  EXPECT_EQ(1u, entriesNamed(later.Name()));
}

TEST(QVPackageFTest, MissingExportAndFailingExport) {
  TQVIntf<IQVMorvaneLanguagePackage> package;
  std::string noExport = QV_NOEXPORT_PACKAGE_PATH;
  // The second round meets a library that is already listed and must give the same error without
  // adding an entry.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ("Dynamic library did not contain expected method (" + noExport +
                  ", QVCreatePackageInstance).",
              errorOf([&] { QVCreateInstance(noExport, nullptr, package); }));
    EXPECT_EQ(1u, entriesNamed(noExport));  // stays loaded and listed
  }

  // Fills the variable with a working package first, so that finding it empty after the failing
  // call proves it was cleared.
  QVCreateInstance(QV_TEST_PACKAGE_PATH, nullptr, package);
  ASSERT_TRUE(package);
  std::string failing = QV_FAILING_PACKAGE_PATH;
  EXPECT_EQ("Error while accessing dynamic library content (" + failing + ", 80004005).",
            errorOf([&] { QVCreateInstance(failing, nullptr, package); }));
  EXPECT_FALSE(package);  // emptied before the call
  EXPECT_EQ(1u, entriesNamed(failing));

  std::string silent = QV_NOINTERFACE_PACKAGE_PATH;
  EXPECT_EQ("Dynamic library did not return a language package (" + silent + ").",
            errorOf([&] { QVCreateInstance(silent, nullptr, package); }));
  EXPECT_FALSE(package);
}

// At the end of the program every listed library is unloaded once, first entry first.
TEST(QVPackageFTest, LibrariesAreUnloadedInListOrder) {
  fs::path marker = fs::temp_directory_path() / ("qvloader-marker-" + std::to_string(::getpid()));
  fs::remove(marker);
  const char* libraries[] = {QV_FAILING_PACKAGE_PATH, QV_NOEXPORT_PACKAGE_PATH};
  // Unloading empties the whole list, so it happens in a child and later tests keep their
  // libraries. The child leaves through _exit, which skips the exit handlers and static
  // destructors it inherited.
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("QV_LOADER_TEST_MARKER", marker.c_str(), 1);
    TQVIntf<IQVMorvaneLanguagePackage> package;
    for (const char* library : libraries) {
      // Both libraries raise an EQVError, yet both stay listed, which is all this test needs.
      try {
        QVCreateInstance(library, nullptr, package);
      } catch (const EQVError&) {
      }
    }
    // Earlier tests of this process may have listed them already, in another order.
    std::string expected;
    // Has to be built before the unloading empties the list. If the missing-export test ran
    // earlier in this process, the expected text is "noexport\nfailing\n"; other libraries add
    // nothing to it.
    for (const auto& entry : gDllHandles()) {
      if (entry.first == QV_FAILING_PACKAGE_PATH) expected += "failing\n";
      if (entry.first == QV_NOEXPORT_PACKAGE_PATH) expected += "noexport\n";
    }
    QVUnloadPackageLibraries();
    int code = gDllHandles().empty() ? 0 : 1;
    // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only for a library that is still
    // in memory.
    for (const char* library : libraries)
      if (::dlopen(library, RTLD_NOW | RTLD_NOLOAD)) code = 2;  // still in memory
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Later checks overwrite the code, so the exit status names the last check that failed.
    if (text != expected) code = 3;
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove(marker);
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: list not empty, 2: still loaded, 3: wrong order";
}

// The unit's finalisation does the same when the program ends.
TEST(QVPackageFTest, ProgramEndUnloads) {
  fs::path marker = fs::temp_directory_path() / ("qvloader-end-" + std::to_string(::getpid()));
  fs::remove(marker);
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("QV_LOADER_TEST_MARKER", marker.c_str(), 1);
    TQVIntf<IQVMorvaneLanguagePackage> package;
    try {
      QVCreateInstance(QV_FAILING_PACKAGE_PATH, nullptr, package);
    } catch (const EQVError&) {
    }
    // Unlike _exit, std::exit runs exit handlers and static destructors, and the unloading under
    // test has to happen there.
    std::exit(0);
  }
  ::waitpid(child, nullptr, 0);
  std::ifstream in(marker);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(marker);
  // Exactly once (other libraries of earlier tests may be listed as well).
  size_t first = text.find("failing\n");
  EXPECT_NE(std::string::npos, first) << text;
  // If nothing was found, first + 1 wraps round to 0 and the search just fails again, so only the
  // expectation above reports it.
  EXPECT_EQ(std::string::npos, text.find("failing\n", first + 1)) << text;
}
