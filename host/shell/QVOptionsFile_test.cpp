/*
 * Checks where the options file is placed and how a session treats a missing, new, saved and
 * damaged file. The fallback paths are tested by passing the inputs directly, which keeps the
 * environment of the run out of them; the session test takes one temporary file through its states
 * in order.
 */
#include "QVOptionsFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QVErrors.h"
#include "QVUtility.h"

namespace {

// The program's folder of the tests is the build's bin folder, which is writable; a folder that
// does not exist stands for one that is not (root may write everywhere else).
TEST(QVOptionsFile, BesideTheProgramWhileThatFolderIsWritable) {
  // A precondition: in a folder that is not writable the next line would be testing the other
  // branch.
  ASSERT_EQ(0, access(QVGetProgramFolder().c_str(), W_OK));
  EXPECT_EQ(QVGetProgramFolder() + "morvane.bin", QVOptionsFileLocation());
}

TEST(QVOptionsFile, ConfigFolderWhenTheProgramsFolderIsNotWritable) {
  struct TCase {
    const char* xdg;  // null: unset
    const char* home;
    const char* expected;
  } cases[] = {
      {"/x/config", "/home/u", "/x/config/morvane/morvane.bin"},
      {nullptr, "/home/u", "/home/u/.config/morvane/morvane.bin"},
      {"relative/dir", "/home/u", "/home/u/.config/morvane/morvane.bin"},
      {"", "/home/u", "/home/u/.config/morvane/morvane.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, QVOptionsFileLocation("/nonexistent/morvane/", c.xdg, c.home))
        << c.expected;
  }
}

TEST(QVOptionsFile, MissingOrBrokenFilesAreSetupErrors) {
  char dir[] = "/tmp/qvoptions.XXXXXX";
  // mkdtemp fills in the X characters in place, hence the array.
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string file = std::string(dir) + "/morvane.bin";
  try {
    TQVOptionsSession s(file, false);
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EQVError& e) {
    EXPECT_EQ(TQVErrorKind::Setup, e.Kind());
    EXPECT_EQ("Unable to read options (" + file + "): the file does not exist.", e.what());
  }
  {
    TQVOptionsSession s(file, true);
    EXPECT_FALSE(s.Existed());
    EXPECT_EQ(0, s.Options().GetAPackages()->Count());
    // Writes the file that the next session needs, since that one may not create it.
    s.Save();
  }
  EXPECT_TRUE(TQVOptionsSession(file, false).Existed());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "not options";
  try {
    TQVOptionsSession s(file, false);
    ADD_FAILURE() << "no error for a broken file";
  } catch (const EQVError& e) {
    EXPECT_EQ(TQVErrorKind::Setup, e.Kind());
    // rfind from position 0 is a prefix test; the reason after the prefix is left open.
    EXPECT_EQ(0u, std::string(e.what()).rfind("Unable to read options (" + file + "): ", 0));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
