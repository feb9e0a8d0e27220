/*
 * Checks the readers of Delphi settings files and the resolution of a whole project against real
 * files on disk. Two groups of tests work at different depths: the DelphiSettings tests hand
 * literal text straight to the two parsers and touch no files, while the fixture tests build a
 * small tree under a temporary root and compare what comes back with paths in it. Expected paths
 * and messages are put together from that root, so a test writes its files before it reads the
 * project. Warnings and error texts are compared word for word, which makes their wording part of
 * the contract.
 */
#include "QVDelphiProject.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QVErrors.h"

namespace {

namespace fs = std::filesystem;

/// A folder of its own for each test.
class DelphiProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string that
    // ends with them.
    std::string pattern = ::testing::TempDir() + "qvdelphi-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The closing slash lets names be appended directly, and "prj/" added to it meets the rule
    // that QVDelphiPathToLocal takes a folder ending in '/'.
    fRoot = pattern + "/";
  }
  void TearDown() override { fs::remove_all(fRoot); }
  std::string write(const std::string& Name, const std::string& Text) {
    const std::string path = fRoot + Name;
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps line ends as the test gives them, and the temporary stream is closed at
    // the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }
  // Only EQVError is turned into text; another exception type passes through and fails the test.
  // The "no error" result makes a missing exception show up in the comparison.
  static std::string errorOf(const std::function<void()>& F) {
    try {
      F();
    } catch (const EQVError& e) {
      return e.what();
    }
    return "no error";
  }
  std::string fRoot;
};

// Joins value and line as "DEBUG@10", so one comparison covers content, order and position.
std::vector<std::string> values(const std::vector<TQVDelphiSetting>& Settings) {
  std::vector<std::string> out;
  for (const auto& s : Settings) out.push_back(s.Value + "@" + std::to_string(s.Line));
  return out;
}

TEST(DelphiSettings, DofGivesTheDirectoriesSearchPathAndConditionals) {
  TQVDelphiSettingsText out;
  QVParseDof(
      "[FileVersion]\r\nVersion=5.0\r\n; a comment\r\n\r\n[Compiler]\r\nSearchPath=not here\r\n"
      "[ directories ]\r\nOutputDir=\r\nsearchpath= ..\\Source ; ..\\Source\\Common;;\r\n"
      "Conditionals=DEBUG;  USE_JPEG\r\n[Parameters]\r\nRunParams=-x=1\r\n",
      "P.dof", out);
  EXPECT_EQ(values(out.SearchPaths),
            (std::vector<std::string>{"..\\Source@9", "..\\Source\\Common@9"}));
  EXPECT_EQ(values(out.Defines), (std::vector<std::string>{"DEBUG@10", "USE_JPEG@10"}));
}

TEST(DelphiSettings, CfgGivesUnitAndIncludeFoldersAndDefines) {
  TQVDelphiSettingsText out;
  QVParseCfg(
      "-$A+\n-$M16384,1048576\n-LE\"c:\\program files\\borland\\delphi5\\Projects\\Bpl\"\n"
      "-U\"..\\lib;..\\lib\\d5\"\n-I\"..\\inc\"\n\n-i..\\more\n-DDEBUG;FAST\n-w-UNSAFE_CODE\n",
      "P.cfg", out);
  EXPECT_EQ(values(out.SearchPaths),
            (std::vector<std::string>{"..\\lib@4", "..\\lib\\d5@4", "..\\inc@5", "..\\more@7"}));
  EXPECT_EQ(values(out.Defines), (std::vector<std::string>{"DEBUG@8", "FAST@8"}));
}

TEST(DelphiSettings, MalformedLinesAreErrorsNamingFileAndLine) {
  struct TCase {
    bool dof;
    std::string text;
    std::string error;
  } cases[] = {
      {true, "[Directories]\nSearchPath=a\njust words\n",
       "Malformed project options (P:3): neither a [section] nor a key=value line."},
      {true, "[Directories\n", "Malformed project options (P:1): a section name without ']'."},
      {true, std::string("[Dir]\nA=\0\n", 9), "Malformed project options (P:2): not a text file."},
      {false, "-$A+\nU\"..\\lib\"\n",
       "Malformed project options (P:2): not a compiler option (they begin with '-')."},
      {false, "-U\"..\\lib\n", "Malformed project options (P:1): a quote that is not closed."},
      {false, "-\n", "Malformed project options (P:1): an option without a name."},
  };
  // The length 9 given for the NUL case takes in the zero byte, where a plain literal would end
  // after "A=".
  for (const TCase& c : cases) {
    TQVDelphiSettingsText out;
    try {
      if (c.dof)
        QVParseDof(c.text, "P", out);
      else
        QVParseCfg(c.text, "P", out);
      // Reached only when the parser returns normally; the failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "no error: " << c.text;
    } catch (const EQVError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST_F(DelphiProjectTest, WindowsPathsBecomeLocalFolders) {
  fs::create_directories(fRoot + "Lib/Source");
  fs::create_directories(fRoot + "prj");
  const std::string folder = fRoot + "prj/";
  // Existing components come back in the letter case on disk, while a missing one keeps its own:
  // "..\lib\missing" gives "Lib/missing". Dots and spaces ending a component are dropped, as
  // Windows does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"..\\LIB\\source", fRoot + "Lib/Source"},
      {"..\\Lib\\Source\\", fRoot + "Lib/Source"},
      {".\\..\\lib\\.\\SOURCE", fRoot + "Lib/Source"},
      {"..\\lib\\missing", fRoot + "Lib/missing"},
      {"..\\Lib\\Source. ", fRoot + "Lib/Source"},
      {"C:\\Program Files\\Borland\\Delphi5\\Lib", ""},
      {"$(DELPHI)\\Lib", ""},
      {"\\dunit\\src", ""},
  };
  for (const auto& [windows, local] : cases)
    EXPECT_EQ(QVDelphiPathToLocal(windows, folder), local) << windows;
}

// A program with a .dof: its search folders and defines, the units named with in '...', the
// others found on the search path, the run-time library's left out.
TEST_F(DelphiProjectTest, ProgramWithADof) {
  write("lib/Source/Utils.pas", "unit Utils; interface implementation end.");
  write("lib/inc/defs.inc", "");
  write("app/Forms/Main.pas", "unit Main; interface implementation end.");
  const std::string dpr =
      write("app/Demo.dpr",
            "program Demo;\n{ uses in a comment: uses Wrong; }\nuses\n  Forms, // the VCL's\n"
            "  Main in 'FORMS\\main.pas' {MainForm},\n  Utils,\n  Gone in 'gone.pas';\n"
            "{$R *.RES}\nbegin\nend.\n");
  // The name differs from Demo.dpr in letter case, so finding it needs more than swapping the
  // extension.
  write("app/DEMO.DOF",
        "[Directories]\nSearchPath=..\\lib\\source;..\\LIB\\Inc;..\\nowhere;$(DELPHI)\\Lib\n"
        "Conditionals=DEBUG;debug;Fast\n");
  const TQVDelphiProject p = QVReadDelphiProject(dpr);
  EXPECT_EQ(p.SettingsFiles, std::vector<std::string>{fRoot + "app/DEMO.DOF"});
  EXPECT_EQ(p.SearchPaths, (std::vector<std::string>{fRoot + "lib/Source", fRoot + "lib/inc"}));
  EXPECT_EQ(p.Defines, (std::vector<std::string>{"DEBUG", "Fast"}));
  // Utils is found through the search path; Forms is found nowhere and is left out without a
  // warning, unlike Gone, whose clause names a file.
  EXPECT_EQ(p.Files, (std::vector<std::string>{dpr, fRoot + "app/Forms/Main.pas",
                                               fRoot + "lib/Source/Utils.pas"}));
  EXPECT_EQ(p.Warnings,
            (std::vector<std::string>{
                "The search folder ..\\nowhere does not exist (" + fRoot +
                    "nowhere); it is left out (" + fRoot + "app/DEMO.DOF:2).",
                "The search folder $(DELPHI)\\Lib means nothing on this machine; it is left out (" +
                    fRoot + "app/DEMO.DOF:2).",
                "The unit Gone in 'gone.pas' is not there; it is left out (" + dpr + ")."}));
}

// A package with a .cfg: contains instead of uses; without settings files the project's folder
// is the search path.
TEST_F(DelphiProjectTest, PackageWithACfgAndProjectsWithout) {
  write("pkg/src/A.pas", "unit A; interface implementation end.");
  write("pkg/src/B.pas", "unit B; interface implementation end.");
  const std::string dpk = write(
      "pkg/Tools.dpk",
      "package Tools;\n{$R *.RES}\nrequires\n  vcl50;\ncontains\n  A in 'src\\A.pas', B;\nend.\n");
  // "-$D-" is a compiler switch and must not be taken for a define. "src" comes from both -U and
  // -I but is listed once.
  write("pkg/Tools.cfg", "-$D-\n-U\"src\"\n-I\"src;inc\"\n-DRELEASE\n");
  const TQVDelphiProject p = QVReadDelphiProject(dpk);
  EXPECT_EQ(p.SearchPaths, std::vector<std::string>{fRoot + "pkg/src"});
  EXPECT_EQ(p.Defines, std::vector<std::string>{"RELEASE"});
  EXPECT_EQ(p.Files,
            (std::vector<std::string>{dpk, fRoot + "pkg/src/A.pas", fRoot + "pkg/src/B.pas"}));
  // Stops the test here if the count is wrong, since the next check indexes the first element.
  ASSERT_EQ(p.Warnings.size(), 1u);
  EXPECT_EQ(p.Warnings[0], "The search folder inc does not exist (" + fRoot +
                               "pkg/inc); it is left out (" + fRoot + "pkg/Tools.cfg:3).");

  write("plain/U.pas", "unit U; interface implementation end.");
  const std::string plain = write("plain/P.dpr", "program P; uses U; begin end.");
  const TQVDelphiProject q = QVReadDelphiProject(plain);
  EXPECT_TRUE(q.SettingsFiles.empty());
  EXPECT_EQ(q.SearchPaths, std::vector<std::string>{fRoot + "plain"});
  EXPECT_EQ(q.Files, (std::vector<std::string>{plain, fRoot + "plain/U.pas"}));
}

TEST_F(DelphiProjectTest, UnreadableOrMalformedFilesAreErrorsNamingThem) {
  EXPECT_EQ(errorOf([&] { QVReadDelphiProject(fRoot + "none.dpr"); }),
            "Unable to read project file (" + fRoot + "none.dpr): no such file.");
  // A folder with a project's name exists but cannot be read as a file, which gives a different
  // reason from a missing path.
  fs::create_directories(fRoot + "dir.dpr");
  EXPECT_EQ(errorOf([&] { QVReadDelphiProject(fRoot + "dir.dpr"); }),
            "Unable to read project file (" + fRoot + "dir.dpr): not a readable file.");
  const std::string dpr = write("bad/P.dpr", "program P; begin end.");
  write("bad/P.dof", "[Directories]\nSearchPath\n");
  EXPECT_EQ(errorOf([&] { QVReadDelphiProject(dpr); }),
            "Malformed project options (" + fRoot +
                "bad/P.dof:2): neither a [section] nor a key=value line.");
}

}  // namespace
