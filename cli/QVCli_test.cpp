// Runs the real morvane-cli binary: each test gets a fresh folder with its own options file and
// temp folder, and checks standard output, standard error and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVHits.h"
#include "QVObjectSchema.h"
#include "QVObjects.h"

namespace fs = std::filesystem;

namespace {

// The outcome of one run of the program. Status stays -1 unless the process ended by exiting, so a
// run killed by a signal matches none of the expected statuses.
struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Reads without newline translation, so CRLF line ends can be compared byte for byte. A file that
// can't be opened gives an empty string and no failure; a test that compares two readings should
// therefore first make sure that one of them is not empty.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the folders above the file and replaces any earlier content. The unnamed stream is
// closed at the end of the statement, so the program started next sees the whole text.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Lays out a program folder for each test and runs the copied program in it. Fixtures for other
// languages derive from this one and put further package libraries into the same bin folder, which
// has to happen before the test calls setup, since setup registers what it finds there.
class QVCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvcli_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    fDir = tmpl;
    // The options path is never passed to the program by default: it looks for morvane.bin beside
    // itself, which is why the program is copied into this folder and not run where it was built.
    fBin = fDir / "bin" / "morvane-cli";
    fOptions = fDir / "bin" / "morvane.bin";
    fs::create_directories(fDir / "tmp");
    // A program folder of our own: the runner, the test package beside it, and the hits
    // stylesheet when the build has one. The options file lives there too.
    fs::create_directories(fDir / "bin");
    fs::copy_file(QV_CLI_PATH, fBin);
    fs::copy_file(QV_TEST_PACKAGE_PATH, fDir / "bin" / "qvtestpkg.mlp");
    // The starter queries, as the build installs them beside the program.
    fs::copy_file(fs::path(QV_CLI_PATH).parent_path() / "starter-rules.json",
                  fDir / "bin" / "starter-rules.json");
    fs::path mpt = fs::path(QV_CLI_PATH).parent_path() / "fill-in-blanks.mpt";
    if (fs::exists(mpt)) {
      fs::copy_file(mpt, fDir / "bin" / "fill-in-blanks.mpt");
    } else {
      // A minimal page with one table row per hit, enough for the html tests that look for a
      // cell's text when the real stylesheet has not been built.
      writeFile(fDir / "bin" / "fill-in-blanks.mpt",
                "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                "version=\"1.0\"><xsl:template match=\"/\"><html><body><table>"
                "<xsl:for-each select=\"//row\"><tr><xsl:for-each select=\"col\"><td>"
                "<xsl:value-of select=\".\"/></td></xsl:for-each></tr></xsl:for-each>"
                "</table></body></html></xsl:template></xsl:stylesheet>");
    }
  }
  void TearDown() override { fs::remove_all(fDir); }

  /// Runs the binary with the test's options file and temp folder in front of Args; standard
  /// output goes to Stdout when one is given (e.g. /dev/full).
  TRun cli(std::vector<std::string> Args, bool WithOptions = true, const fs::path& Stdout = {}) {
    // Runs the program as a child process with standard output and error sent to files, which are
    // read back once it has ended. Files, unlike pipes, can't fill up and stall the child while
    // the parent waits. Each call overwrites the files of the call before.
    std::vector<std::string> argv = {fBin.string()};
    // WithOptions adds only the temp folder, in front of the command. Tests pass false when they
    // give a --temp of their own or check that a command line is refused without it.
    if (WithOptions) argv.insert(argv.end(), {"--temp", (fDir / "tmp").string()});
    argv.insert(argv.end(), Args.begin(), Args.end());
    TRun r;
    fs::path out = fDir / "stdout", err = fDir / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
      // A given Stdout is opened without O_CREAT, because it names something that is already
      // there, such as a device or a terminal.
      int o = Stdout.empty() ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                             : open(Stdout.c_str(), O_WRONLY);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Standard input is the null device, so a command that tried to read it would meet the end
      // of the input at once and not wait for a terminal.
      int n = open("/dev/null", O_RDONLY);
      dup2(o, 1);
      dup2(e, 2);
      dup2(n, 0);
      std::vector<char*> cargv;
      // The pointers lead into the strings of argv, which is not changed any more before execv;
      // the closing null pointer is how execv finds the end of the list.
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the test process, which would otherwise print pending test output
      // a second time.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code has a meaning only if the process ended by exiting, so WIFEXITED is asked
    // first and a death by signal becomes -1.
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = Stdout.empty() ? readFile(out) : "";
    r.Err = readFile(err);
    return r;
  }

  /// Options as setup leaves them, plus a query for the test language (its trees are a single
  /// element "line" holding the file's first line).
  void setupWithQuery() {
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on and fails at
    // its later checks.
    ASSERT_EQ(0, cli({"setup"}).Status);
    auto options = TQVObjectStreamer().LoadObjectFromFile<TAOptions>(fOptions.string(), "",
                                                                     QVOptionsValueProvider);
    auto* queries = options->GetAQueries();
    auto* q = queries->AppendEmpty();
    q->SetQueryGuid(kLineQuery);
    q->SetName("Lines");
    q->SetWhere("/line");
    q->GetAPackageLink()->SetPackageGuid(kTestPackage);
    q->GetAPackageLink()->SetBaseLanguage("Test Language");
    // The File column is the XPath literal 'f', so its cell reads f for every hit and the expected
    // output does not depend on the test's random folder. AppendEmpty leaves the new column
    // current, which is why the two setters that follow reach the same column.
    for (auto [name, what] : {std::pair{"File", "'f'"}, std::pair{"Text", "."}}) {
      q->GetAColumns()->AppendEmpty();
      q->GetAColumns()->CurrentElement()->SetName(name);
      q->GetAColumns()->CurrentElement()->SetWhat(what);
    }
    TQVObjectStreamer().SaveObjectToFile(fOptions.string(), "", *options);
  }

  /// The tree file of a source named Name in the test's temp folder (tree files carry a hash
  /// of the source's path after its name); a path that does not exist when there is none.
  fs::path treeFile(const std::string& Name) const {
    // Looks for NAME, a dot, 16 characters and .cmv: for a.tst that is 5 + 1 + 16 + 4 = 26
    // characters. The length check keeps out sources whose longer names merely begin the same way.
    // With sources of one name in two folders, either tree may be returned. The error-code calls
    // let a missing temp folder count as having no tree.
    std::error_code ec;
    for (fs::directory_iterator it(fDir / "tmp", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (n.rfind(Name + ".", 0) == 0 && n.size() == Name.size() + 1 + 16 + 4 &&
          n.substr(n.size() - 4) == ".cmv")
        return it->path();
    }
    return fDir / "tmp" / (Name + ".none.cmv");
  }

  // The GUID under which the test package is listed; the query written by setupWithQuery refers to
  // the package by it, so the two have to agree.
  static constexpr const char* kTestPackage = "{6D6F7276-0000-4000-8000-000000000001}";
  static constexpr const char* kLineQuery = "{0E5D4C3B-2A19-4807-9F6E-5D4C3B2A1908}";
  fs::path fDir;
  fs::path fBin;
  fs::path fOptions;
};

// No setup has run, so help must work without an options file. Comparing the position with 0 asks
// that the output starts with the usage line, not merely that it contains it.
TEST_F(QVCli, HelpOfEveryCommandGoesToStandardOutput) {
  for (const char* c :
       {"tree", "query", "check", "run", "init", "schema", "packages", "queries", "setup"}) {
    TRun r = cli({c, "--help"});
    EXPECT_EQ(0, r.Status) << c;
    EXPECT_EQ(0u, r.Out.find(std::string("usage: morvane-cli ") + c)) << r.Out;
    EXPECT_EQ("", r.Err) << c;
  }
  TRun r = cli({"--help"}, false);
  EXPECT_EQ(0, r.Status);
  EXPECT_NE(std::string::npos, r.Out.find("commands:"));
}

// Nothing is set up here, so these messages prove that the command line is judged before the
// options are read; otherwise the missing options file would be reported first. The formats differ
// by command: query refuses sarif and check refuses html, each naming the ones it takes.
TEST_F(QVCli, BadUsageExitsWithTwoAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "morvane-cli: no command given (see 'morvane-cli --help').\n"},
      {{"nonsense"}, "morvane-cli: unknown command 'nonsense' (see 'morvane-cli --help').\n"},
      {{"run"},
       "morvane-cli: missing arguments: usage is 'morvane-cli run WORKSPACE.mws [--project "
       "NAME|GUID]... [--format F] [--output FILE] [--save]' (see 'morvane-cli run --help').\n"},
      {{"query", "--where", "//r", "--format", "yaml", "."},
       "morvane-cli: unknown format 'yaml': use text, csv, json or html.\n"},
      {{"query", "--where", "//r", "--format", "sarif", "."},
       "morvane-cli: unknown format 'sarif': use text, csv, json or html.\n"},
      {{"check", "--rules", "r.json", "--format", "html", "."},
       "morvane-cli: unknown format 'html': use text, csv, json or sarif.\n"},
  };
  for (const auto& c : cases) {
    TRun r = cli(c.args, false);
    EXPECT_EQ(2, r.Status);
    EXPECT_EQ("", r.Out);
    EXPECT_EQ(c.err, r.Err);
  }
}

TEST_F(QVCli, SetupRegistersThePackagesBesideTheProgramAndChangesNothingTheSecondTime) {
  // Before setup there is no options file, and the message has to name both the file and the
  // command that creates it.
  TRun r = cli({"packages"});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("morvane-cli packages: Unable to read options (" + fOptions.string() +
                "): the file does not exist; 'morvane-cli setup' creates it.\n",
            r.Err);

  r = cli({"setup"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("Registered package Test Language (qvtestpkg.mlp).\nSaved options: " +
                fOptions.string() + "\n",
            r.Out);
  std::string first = readFile(fOptions);
  // Guards the comparison further down: readFile gives an empty string for a missing file, so two
  // missing files would otherwise count as unchanged.
  ASSERT_FALSE(first.empty());

  r = cli({"setup"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("Options up to date: " + fOptions.string() + "\n", r.Out);
  EXPECT_EQ(first, readFile(fOptions));

  r = cli({"packages"});
  EXPECT_EQ(0, r.Status);
  EXPECT_EQ(std::string(kTestPackage) + "\tTest Language\tqvtestpkg.mlp\n", r.Out);
}

// A library that can't be loaded costs only itself. Status 1 stands for work done in part, the
// other package is registered and saved, and the listing afterwards does not show the broken one.
TEST_F(QVCli, SetupReportsALibraryItCannotLoadAndRegistersTheOthers) {
  writeFile(fDir / "bin" / "broken.mlp", "not a library\n");
  TRun r = cli({"setup"});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ("morvane-cli setup: Unable to load dynamic library (broken.mlp).\n", r.Err);
  EXPECT_EQ("Registered package Test Language (qvtestpkg.mlp).\nSaved options: " +
                fOptions.string() + "\n",
            r.Out);
  r = cli({"packages"});
  EXPECT_EQ(std::string(kTestPackage) + "\tTest Language\tqvtestpkg.mlp\n", r.Out);
}

TEST_F(QVCli, SetupKeepsWhatTheUserHas) {
  // Starts from options that hold a query setup did not add, so a setup that wrote its own set of
  // queries over the file would be caught by the byte comparison and by the listing.
  setupWithQuery();
  std::string before = readFile(fOptions);
  TRun r = cli({"setup"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ(before, readFile(fOptions));
  r = cli({"queries"});
  EXPECT_EQ(0, r.Status);
  EXPECT_EQ(std::string(kLineQuery) + "\tLines\tTest Language\n", r.Out);
}

TEST_F(QVCli, CommandsThatWriteNoTreesLeaveTheTempFolderAlone) {
  setupWithQuery();
  // A folder that no one creates. Each command is given it as its temp folder, and its absence
  // afterwards shows that the command neither wrote a tree nor prepared the folder just in case.
  const fs::path temp = fDir / "never";
  const fs::path ws = fDir / "w.mws";
  writeFile(fDir / "a.tst", "x\n");
  const std::vector<std::vector<std::string>> commands = {
      {"packages"},
      {"queries"},
      {"schema", "Test Language"},
      {"init", ws.string(), "--project", "P", "--package", "Test Language", "--query", "Lines",
       (fDir / "a.tst").string()},
  };
  for (const auto& args : commands) {
    // The commands bring their own --temp, so cli is told not to add the usual one.
    std::vector<std::string> argv = {"--temp", temp.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    TRun r = cli(argv, false);
    EXPECT_EQ(0, r.Status) << args[0] << ": " << r.Err;
    EXPECT_FALSE(fs::exists(temp)) << args[0];
  }
}

TEST_F(QVCli, TreeWritesTheTreeFileTextAndRecordsAsCompilerLines) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  // Only the first line reaches the tree, as the test language keeps no more. In the expected text
  // the characters that are neither letters nor digits are decimal references: space is 32, the
  // less-than sign 60, the comma 44 and the double quote 34.
  writeFile(fDir / "a.tst", "x < y, \"z\"\nsecond line\n");
  TRun r = cli({"tree", (fDir / "a.tst").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("<?xml version=\"1.0\"?><line>x&#32;&#60;&#32;y&#44;&#32;&#34;z&#34;</line>\r\n",
            r.Out);
  EXPECT_EQ("", r.Err);
  // Byte for byte the tree file a run keeps in the temp folder.
  ASSERT_EQ(0, cli({"query", "--where", "/line", (fDir / "a.tst").string()}).Status);
  // The query before this line is run for its side effect: it leaves the tree file in the temp
  // folder, while tree itself writes to standard output.
  EXPECT_EQ(readFile(treeFile("a.tst")), r.Out);
  // The same by each way of naming the package.
  for (const std::string& p :
       std::vector<std::string>{"Test Language", "test language", kTestPackage, "qvtestpkg.mlp",
                                (fDir / "bin" / "qvtestpkg.mlp").string()}) {
    TRun again = cli({"tree", (fDir / "a.tst").string(), "--package", p});
    EXPECT_EQ(0, again.Status) << p << again.Err;
    EXPECT_EQ(r.Out, again.Out) << p;
  }
  // Another build of the installed package, named by its library path, stands in for it.
  fs::create_directories(fDir / "other");
  fs::copy_file(fDir / "bin" / "qvtestpkg.mlp", fDir / "other" / "qvtestpkg.mlp");
  // Kept to show that a package named by its path is used for one command only: the options must
  // hold the same bytes afterwards, with no second registration.
  const std::string before = readFile(fOptions);
  TRun other = cli({"tree", (fDir / "a.tst").string(), "--package",
                    (fDir / "other" / "qvtestpkg.mlp").string()});
  EXPECT_EQ(0, other.Status) << other.Err;
  EXPECT_EQ(r.Out, other.Out);
  EXPECT_EQ(before, readFile(fOptions));
  // A file that cannot be read: the package's record, exit status 1, no tree.
  std::string missing = (fDir / "missing.tst").string();
  // The record has no line or column because the file never opened, and standard output stays
  // empty so that a reader of a pipe doesn't take an error for a tree.
  r = cli({"tree", missing});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ("", r.Out);
  EXPECT_EQ(missing + ": error: Cannot open file \"" + missing + "\".\n", r.Err);
}

TEST_F(QVCli, AFailedWriteToStandardOutputIsAnError) {
  // Writes to /dev/full fail with "No space left on device", which makes a full disk repeatable
  // without filling one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  setupWithQuery();
  writeFile(fDir / "a.tst", "alpha\n");
  const std::string a = (fDir / "a.tst").string();
  struct Case {
    std::vector<std::string> args;
    std::string command;
  } cases[] = {
      {{"packages"}, "packages"},
      {{"queries"}, "queries"},
      {{"tree", a}, "tree"},
      {{"query", "--where", "/line", "--format", "csv", a}, "query"},
      {{"query", "--where", "/line", a}, "query"},
  };
  // Such short output may sit in a buffer until the very end, so a command has to check the final
  // flush too. Each one must then give status 2, even though its own work succeeded.
  for (const auto& c : cases) {
    TRun r = cli(c.args, true, "/dev/full");
    EXPECT_EQ(2, r.Status) << c.command;
    EXPECT_EQ("morvane-cli " + c.command +
                  ": Unable to write to standard output (No space left on device).\n",
              r.Err);
  }
  // Without a command the message has only the program's name in front, and help is no exception
  // to the rule that a lost output is an error.
  TRun r = cli({"--help"}, false, "/dev/full");
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("morvane-cli: Unable to write to standard output (No space left on device).\n", r.Err);
}

TEST_F(QVCli, UnknownPackageOrQueryIsASetupError) {
  setupWithQuery();
  writeFile(fDir / "a.tst", "x\n");
  // The file a.dfm is never written, so its message has to come from choosing a package for the
  // name and not from opening the file. Library paths are different: /nowhere/x.mlp is taken as a
  // library to load, so the complaint is about loading and not about an unknown package.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"tree", (fDir / "a.tst").string(), "--package", "Cobol"},
       "morvane-cli tree: Unknown package (Cobol): installed: \"Test Language\".\n"},
      {{"tree", (fDir / "a.dfm").string()},
       "morvane-cli tree: No installed package reads this file (" + (fDir / "a.dfm").string() +
           "): installed: \"Test Language\"; name one with --package.\n"},
      {{"schema", "Cobol"},
       "morvane-cli schema: Unknown package (Cobol): installed: \"Test Language\".\n"},
      {{"tree", (fDir / "a.tst").string(), "--package", "/nowhere/x.mlp"},
       "morvane-cli tree: Unable to load dynamic library (/nowhere/x.mlp).\n"},
      {{"init", (fDir / "w.mws").string(), "--project", "P", "--package", "Test Language",
        "--query", "Nope", (fDir / "a.tst").string()},
       "morvane-cli init: Unknown query (Nope): 'morvane-cli queries' lists them.\n"},
      {{"init", (fDir / "w.mws").string(), "--project", "P", "--package", "Cobol", "--query",
        "Lines", (fDir / "a.tst").string()},
       "morvane-cli init: Unknown package (Cobol): installed: \"Test Language\".\n"},
  };
  for (const auto& c : cases) {
    TRun r = cli(c.args);
    EXPECT_EQ(2, r.Status) << c.err;
    EXPECT_EQ(c.err, r.Err);
    EXPECT_EQ("", r.Out);
  }
  // Two of the cases are init commands; a refused one must not leave a workspace behind, not even
  // an empty one.
  EXPECT_FALSE(fs::exists(fDir / "w.mws"));
}

TEST_F(QVCli, CorruptFilesAreReportedAndLeftUntouched) {
  setupWithQuery();
  const std::string garbage = "this is not an object stream\n";
  writeFile(fDir / "bad.mws", garbage);
  // With --save a successful run would write the workspace back, which makes this the case where a
  // bad file could be overwritten. The run must stop at reading it.
  TRun r = cli({"run", (fDir / "bad.mws").string(), "--save"});
  EXPECT_EQ(2, r.Status);
  // Only the start of the message is fixed, since the reason after it comes from reading the
  // object stream. The count of line ends then makes sure that the reason did not spread over
  // several lines.
  EXPECT_EQ(0u, r.Err.find("morvane-cli run: Unable to read workspace (" +
                           (fDir / "bad.mws").string() + "): "))
      << r.Err;
  EXPECT_EQ(1, std::count(r.Err.begin(), r.Err.end(), '\n')) << r.Err;
  EXPECT_EQ(garbage, readFile(fDir / "bad.mws"));

  writeFile(fOptions, garbage);
  // For setup this matters most: it creates the file when there is none, but an existing file that
  // it can't read has to stay, as it may hold the user's own queries.
  for (const char* c : {"packages", "setup"}) {
    r = cli({c});
    EXPECT_EQ(2, r.Status) << c;
    EXPECT_EQ(0u, r.Err.find(std::string("morvane-cli ") + c + ": Unable to read options (" +
                             fOptions.string() + "): "))
        << r.Err;
    EXPECT_EQ(garbage, readFile(fOptions)) << c;
  }
}

TEST_F(QVCli, OptionsAndWorkspacesAreRegularFilesOnly) {
  // A FIFO would block the read until a writer comes; /dev/zero would fill the memory.
  setupWithQuery();
  const fs::path fifo = fDir / "fifo.mws";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  TRun r = cli({"run", fifo.string()});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("morvane-cli run: Unable to read workspace (" + fifo.string() +
                "): Cannot open file \"" + fifo.string() + "\". It is not a regular file.\n",
            r.Err);
  // --options points the program to another options file than the one beside it. A regression here
  // shows up as a test that hangs or eats memory, not as a wrong message.
  for (const std::string& options : {std::string("/dev/zero"), fifo.string()}) {
    r = cli({"--options", options, "packages"});
    EXPECT_EQ(2, r.Status) << options;
    EXPECT_EQ("morvane-cli packages: Unable to read options (" + options +
                  "): Cannot open file \"" + options + "\". It is not a regular file.\n",
              r.Err);
  }
}

}  // namespace

namespace {

/// A small strict JSON checker: answers true when Text is one JSON value and nothing else.
class TJsonChecker {
 public:
  // Keeps a reference and no copy, so the text has to outlive the checker. Calls such as
  // TJsonChecker("[]").valid() work because the temporary string lives until the end of the whole
  // expression. The position only moves forward, so a checker is good for one call of valid().
  explicit TJsonChecker(const std::string& Text) : s(Text) {}
  // After the one value and the white space around it the position has to be at the end of the
  // text; in "[] x" it stops at the x and the answer is false.
  bool valid() {
    ws();
    if (!value()) return false;
    ws();
    return i == s.size();
  }

 private:
  // Chooses by the first character: a brace, a bracket or a quote hands over to container or
  // string, anything else has to be one of the three words or a run of digits and dots. On success
  // the position is just behind the value, which the callers rely on.
  bool value() {
    if (i >= s.size()) return false;
    switch (s[i]) {
      case '{':
        return container('}', true);
      case '[':
        return container(']', false);
      case '"':
        return string();
      default:
        break;
    }
    for (const char* w : {"true", "false", "null"})
      if (s.compare(i, strlen(w), w) == 0) return (i += strlen(w)), true;
    size_t start = i;
    if (s[i] == '-') ++i;
    while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    return i > start;
  }
  // Reads an array or, with object set, the pairs of an object. The empty container is dealt with
  // before the loop, so inside it a comma must be followed by a value: in "[1,]" the second turn
  // finds the closing bracket where a value is due and fails.
  bool container(char close, bool object) {
    ++i;
    ws();
    if (i < s.size() && s[i] == close) return ++i, true;
    for (;;) {
      ws();
      if (object) {
        if (!string()) return false;
        ws();
        if (i >= s.size() || s[i++] != ':') return false;
        ws();
      }
      if (!value()) return false;
      ws();
      if (i >= s.size()) return false;
      if (s[i] == close) return ++i, true;
      if (s[i++] != ',') return false;
    }
  }
  // Expects the position on the opening quote and leaves it behind the closing one. Characters
  // below 0x20 are refused, as JSON wants them escaped, so a raw line end inside a string is an
  // error while a backslash followed by n is fine.
  bool string() {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') return ++i, true;
      if (c < 0x20) return false;  // bytes above 0x7F: UTF-8, checked on its own
      if (c == '\\') {
        if (++i >= s.size()) return false;
        // After a backslash and u exactly four hexadecimal digits must follow; any other escape is
        // a single character from the list below.
        if (s[i] == 'u') {
          for (int k = 0; k < 4; ++k)
            if (++i >= s.size() || !isxdigit(static_cast<unsigned char>(s[i]))) return false;
        } else if (!strchr("\"\\/bfnrt", s[i])) {
          return false;
        }
      }
    }
    return false;
  }
  void ws() {
    while (i < s.size() && strchr(" \t\r\n", s[i])) ++i;
  }
  const std::string& s;
  size_t i = 0;
};

TEST(QVCliJson, CheckerKnowsGoodFromBad) {
  EXPECT_TRUE(TJsonChecker("[]").valid());
  EXPECT_TRUE(TJsonChecker("[{\"a\": \"b\\u00E9\\n\"}, {}]").valid());
  // Each text fails for a reason of its own: an array left open, a missing colon, a raw line end
  // in a string, an unknown escape, text after the value and a comma with nothing behind it.
  for (const char* bad : {"[", "[{\"a\" \"b\"}]", "[\"a\nb\"]", "[\"\\x\"]", "[] x", "[1,]"})
    EXPECT_FALSE(TJsonChecker(bad).valid()) << bad;
}

TEST_F(QVCli, QueryRunsOverFilesAndFoldersInEveryFormat) {
  setupWithQuery();
  writeFile(fDir / "src" / "a.tst", "x, \"y\"\n");
  writeFile(fDir / "src" / "sub" / "b.tst", "second\n");
  // The folder is searched with its subfolders, but this file has to be passed over, since no
  // installed package reads its name.
  writeFile(fDir / "src" / "notes.txt", "not a test file\n");
  const std::string src = (fDir / "src").string();
  const std::string a = (fDir / "src" / "a.tst").string();
  const std::string b = (fDir / "src" / "sub" / "b.tst").string();
  // The second column joins each text with a line end and a z, so every format has to deal with a
  // cell of two lines: csv quotes it, json escapes it and text shows a space in its place.
  std::vector<std::string> query = {
      "query", "--where", "/line", "--column", "Text=.", "--column", "Two=concat(., '\n', 'z')",
      src};

  // Takes the base arguments by value, so each call extends a copy and the shared list stays as it
  // was.
  auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  TRun r = cli(with(query, {"--format", "csv"}));
  EXPECT_EQ(0, r.Status) << r.Err;
  // The first cell is quoted because of its comma and quotes, with each inner quote doubled. The
  // plain word second stays bare, yet its second cell is quoted for the line end in it.
  EXPECT_EQ("Text,Two\r\n\"x, \"\"y\"\"\",\"x, \"\"y\"\"\nz\"\r\nsecond,\"second\nz\"\r\n", r.Out);
  EXPECT_EQ("", r.Err);

  // Taken after the first run, so that the comparison below can show that later runs read the tree
  // file and did not write it again.
  const auto treeTime = fs::last_write_time(treeFile("a.tst"));
  r = cli(with(query, {"--format", "json"}));
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_TRUE(TJsonChecker(r.Out).valid()) << r.Out;
  EXPECT_EQ(
      "[\n  {\"Text\": \"x, \\\"y\\\"\", \"Two\": \"x, \\\"y\\\"\\nz\"},\n"
      "  {\"Text\": \"second\", \"Two\": \"second\\nz\"}\n]\n",
      r.Out);

  r = cli(with(query, {"--format", "text"}));
  EXPECT_EQ(0, r.Status) << r.Err;
  // A column is as wide as its widest cell: the quoted y makes 6 characters, so Text is padded to
  // 6 and two spaces separate it from the next column.
  EXPECT_EQ("Text    Two\n------  --------\nx, \"y\"  x, \"y\" z\nsecond  second z\n", r.Out);

  // Each tree file was written once, in the temp folder, and reused by the later runs.
  EXPECT_TRUE(fs::exists(treeFile("a.tst")));
  EXPECT_TRUE(fs::exists(treeFile("b.tst")));
  EXPECT_EQ(treeTime, fs::last_write_time(treeFile("a.tst")));

  // Default columns: the tree's url, the line (none in these trees) and the text.
  r = cli({"query", "--where", "/line", "--format", "csv", a});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("File,Line,Text\r\n,,\"x, \"\"y\"\"\"\r\n", r.Out);

  // To a file, with the html page as it comes from the stylesheet.
  r = cli(with(query, {"--format", "html", "--output", (fDir / "hits.html").string()}));
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("", r.Out);
  // The html page itself may be the built stylesheet's or the small stand-by one from SetUp, so
  // only the text of a hit is looked for.
  std::string html = readFile(fDir / "hits.html");
  EXPECT_NE(std::string::npos, html.find("second")) << html;
  (void)b;
}

// Shards of a query, joined by merge, give the report of one run; bad shards and reports are said.
TEST_F(QVCli, ShardsOfAQueryMergeIntoTheReportOfOneRun) {
  setupWithQuery();
  for (int i = 0; i < 7; ++i)
    writeFile(fDir / "src" / ("f" + std::to_string(i) + ".tst"),
              "line " + std::to_string(i) + "\n");
  const std::string src = (fDir / "src").string();
  // The report of one undivided run is the measure; the merged shards have to equal it byte for
  // byte, the order of the hits included.
  TRun whole = cli({"query", "--where", "/line", "--column", "Text=.", "--format", "json", src});
  ASSERT_EQ(0, whole.Status) << whole.Err;
  std::vector<std::string> merge = {"merge"};
  for (int k = 1; k <= 3; ++k) {
    const std::string part = (fDir / ("part" + std::to_string(k) + ".json")).string();
    TRun r = cli({"query", "--where", "/line", "--column", "Text=.", "--format", "json", "--shard",
                  std::to_string(k) + "/3", "--output", part, src});
    ASSERT_EQ(0, r.Status) << r.Err;
    // A run that ignored --shard would write the whole report. Merging three of those could go
    // wrong in confusing ways, so each part is first checked to differ from the whole.
    EXPECT_NE(whole.Out, readFile(part));
    merge.push_back(part);
  }
  TRun merged = cli(merge);
  EXPECT_EQ(0, merged.Status) << merged.Err;
  EXPECT_EQ(whole.Out, merged.Out);

  writeFile(fDir / "bad.json", "{}");
  // The same bad.json gets two messages. Alone, it is judged as a report of unknown kind; after
  // part1.json, which is an array of hits, merge already knows the kind and complains that this
  // file is no such array.
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  } cases[] = {
      {{"query", "--where", "/line", "--shard", "4/3", src},
       2,
       "morvane-cli query: --shard is K/N with 1 <= K <= N (such as 2/4), not '4/3'.\n"},
      {{"query", "--where", "/line", "--shard", "x", src},
       2,
       "morvane-cli query: --shard is K/N with 1 <= K <= N (such as 2/4), not 'x'.\n"},
      {{"merge", (fDir / "bad.json").string()},
       2,
       "morvane-cli merge: " + (fDir / "bad.json").string() +
           ": not a json or SARIF report of morvane-cli check (neither a SARIF log nor an object "
           "of results and summary).\n"},
      {{"merge", (fDir / "part1.json").string(), (fDir / "bad.json").string()},
       2,
       "morvane-cli merge: " + (fDir / "bad.json").string() +
           ": Unable to read the report (not an array of hits).\n"},
  };
  for (const auto& c : cases) {
    TRun r = cli(c.Args);
    EXPECT_EQ(c.Status, r.Status) << c.Args[0];
    EXPECT_EQ(c.Err, r.Err) << c.Args[0];
  }
}

TEST_F(QVCli, TextShortensLongCellsOnStandardOutputAndInTheOutputFile) {
  setupWithQuery();
  // The line has 5 + 100 + 3 = 108 characters and a text cell has room for 80. What remains is the
  // first 39 characters, three dots and the last 38, so both the beginning and the end of a long
  // hit can be recognised.
  const std::string line = "begin" + std::string(100, '-') + "end";
  writeFile(fDir / "long.tst", line + "\n");
  const std::vector<std::string> query = {"query",    "--where", "/line",
                                          "--column", "Text=.",  (fDir / "long.tst").string()};
  const std::string expected = "Text\n" + std::string(80, '-') + "\nbegin" + std::string(34, '-') +
                               "..." + std::string(35, '-') + "end\n";
  TRun r = cli(query);
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ(expected, r.Out);
  // The same shortening applies to a file as to standard output, so a saved text report equals
  // what would have been shown.
  std::vector<std::string> toFile = query;
  toFile.insert(toFile.end(), {"--output", (fDir / "hits.txt").string()});
  r = cli(toFile);
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("", r.Out);
  EXPECT_EQ(expected, readFile(fDir / "hits.txt"));
}

TEST_F(QVCli, QueryWithAnUnreadableFileExitsWithOneAndKeepsTheOtherHits) {
  setupWithQuery();
  writeFile(fDir / "a.tst", "alpha\n");
  const std::string missing = (fDir / "gone.tst").string();
  TRun r = cli({"query", "--where", "/line", "--column", "Text=.", "--format", "csv",
                (fDir / "a.tst").string(), missing});
  // Status 1 tells of a file that failed while the query itself was fine. The hits of the readable
  // file are still written, with the problem on standard error only.
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ("Text\r\nalpha\r\n", r.Out);
  EXPECT_NE(std::string::npos, r.Err.find("Unable to compile file (" + missing + ").")) << r.Err;
  EXPECT_NE(std::string::npos, r.Err.find(missing + ": error: Cannot open file")) << r.Err;
  // --quiet keeps the log off standard error; the status still tells.
  r = cli({"--quiet", "query", "--where", "/line", (fDir / "a.tst").string(), missing});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ("", r.Err);
  // XPath as typed: a literal in double quotes is one like any other.
  r = cli({"query", "--where", "/line[.=\"alpha\"]", "--column", "T=concat(., \"!\")", "--format",
           "csv", (fDir / "a.tst").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("T\r\nalpha!\r\n", r.Out);
  // A blank naming no rule is bad usage of the query.
  r = cli({"query", "--where", "//r[<%nothing%>]", (fDir / "a.tst").string()});
  EXPECT_EQ(2, r.Status);
  // The reason has to fit on one line, like the other usage errors, so that scripts can show it as
  // it is.
  EXPECT_EQ(1, std::count(r.Err.begin(), r.Err.end(), '\n')) << r.Err;
}

TEST_F(QVCli, ATerminalSeesControlCharactersOfNamesAsEscapes) {
  setupWithQuery();
  auto options = TQVObjectStreamer().LoadObjectFromFile<TAOptions>(fOptions.string(), "",
                                                                   QVOptionsValueProvider);
  options->GetAQueries()->Last();
  // The name holds the escape character with a clear-screen sequence and U+009B, a one-character
  // form of the same introducer, in its two UTF-8 bytes. The literal is split because a
  // hexadecimal escape takes in all the digits that follow, so 31 would otherwise become part of
  // the \x9B before it.
  options->GetAQueries()->CurrentElement()->SetName(
      "Li\x1B[2Jnes\xC2\x9B"
      "31m");
  TQVObjectStreamer().SaveObjectToFile(fOptions.string(), "", *options);
  // O_NOCTTY keeps the new pseudo-terminal from becoming the controlling terminal of the test
  // process. The master end stays here for reading; the program gets the other end as its standard
  // output and so believes it writes to a terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  const std::string slave = ptsname(master);
  // A pseudo-terminal buffers a few kilobytes; the listing is short.
  TRun r = cli({"queries"}, true, slave);
  EXPECT_EQ(0, r.Status) << r.Err;
  std::string seen;
  char buf[4096];
  // The program has ended by now and its output waits in the terminal's buffer. Without O_NONBLOCK
  // the loop could block once that buffer is empty; with it, read returns an error and the loop
  // ends.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    seen.append(buf, static_cast<size_t>(n));
  close(master);
  EXPECT_NE(std::string::npos, seen.find("Li\\x1B[2Jnes\\x9B31m")) << seen;
  EXPECT_EQ(std::string::npos, seen.find('\x1B')) << seen;
  // Off a terminal the name is written as it is.
  r = cli({"queries"});
  // Standard output is a regular file in this run, and a file or pipe must get the exact bytes,
  // since another program may look the name up again.
  EXPECT_NE(std::string::npos, r.Out.find("Li\x1B[2Jnes\xC2\x9B"
                                          "31m"))
      << r.Out;
}

TEST_F(QVCli, OutputToAFifoOrADeviceIsWrittenIntoAndStaysWhatItWas) {
  setupWithQuery();
  writeFile(fDir / "a.tst", "alpha\n");
  const fs::path fifo = fDir / "hits.fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::string received;
  // Opening a FIFO for writing waits until someone opens it for reading, so the reader has to run
  // beside the program. It returns when the program closes its end, and join then makes the
  // received text ready to compare.
  std::thread reader([&] { received = readFile(fifo); });
  TRun r = cli({"query", "--where", "/line", "--column", "Text=.", "--format", "csv", "--output",
                fifo.string(), (fDir / "a.tst").string()});
  reader.join();
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("Text\r\nalpha\r\n", received);
  // Results written to a new file that is then renamed over the target would turn the FIFO into a
  // regular file; this shows that the hits went into it.
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A private null device (the test leaves the system's own alone); making one needs root.
  const fs::path device = fDir / "null";
  // On Linux the numbers 1 and 3 are those of the null device. Without the right to make one the
  // test ends here and counts as passed, as the FIFO part has already been checked.
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return;
  r = cli({"query", "--where", "/line", "--output", device.string(), (fDir / "a.tst").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_TRUE(fs::is_character_file(device));
}

// A source named several times shares one tree file: its runs take their turns, and every one
// gives its rows in the place of its name, cold and warm, on one thread and on several.
TEST_F(QVCli, ASourceNamedSeveralTimesGivesItsRowsAtEachPlace) {
  setupWithQuery();
  // Both files are called a.tst, so their tree files differ only by the hash of the path. If the
  // two were mixed up, alpha and beta would change places in the rows.
  const std::string a = (fDir / "a.tst").string(), b = (fDir / "sub" / "a.tst").string();
  writeFile(a, "alpha\n");
  writeFile(b, "beta\n");
  // The first round starts without trees, the other two find them. In the first, four threads meet
  // the same source several times while its tree is still to be written.
  for (const char* jobs : {"4", "1", "4"}) {
    TRun r = cli({"--jobs", jobs, "query", "--where", "/line", "--column", "Text=.", "--format",
                  "csv", a, b, a, a, b, a});
    EXPECT_EQ(0, r.Status) << jobs << r.Err;
    EXPECT_EQ("Text\r\nalpha\r\nbeta\r\nalpha\r\nalpha\r\nbeta\r\nalpha\r\n", r.Out) << jobs;
    EXPECT_EQ("", r.Err) << jobs;
  }
}

TEST_F(QVCli, OutputThatNamesAnInputIsRefusedAndTheInputKept) {
  setupWithQuery();
  const std::string a = (fDir / "src" / "a.tst").string();
  writeFile(a, "alpha\n");
  // A comparison of the path texts would not notice this link; writing to it would still replace
  // the source behind it.
  fs::create_symlink(a, fDir / "link.tst");
  const std::string options = readFile(fOptions);
  const struct {
    const char* label;
    std::string output, named;
  } cases[] = {
      {"the source", a, a},
      {"the source through a symbolic link", (fDir / "link.tst").string(), a},
      {"the source by another path", (fDir / "src" / "." / "a.tst").string(), a},
      {"the options", fOptions.string(), fOptions.string()},
  };
  for (const auto& c : cases) {
    // The sources are given as a folder, so the refusal has to look at the files found in it and
    // not only at the arguments. The contents are compared after each case because a refusal that
    // came too late would already have emptied the file.
    TRun r = cli({"query", "--where", "/line", "--output", c.output, (fDir / "src").string()});
    EXPECT_EQ(2, r.Status) << c.label;
    EXPECT_EQ("morvane-cli query: --output names a file the command reads (" + c.named +
                  "); the hits would replace it.\n",
              r.Err)
        << c.label;
    EXPECT_EQ("alpha\n", readFile(a)) << c.label;
    EXPECT_EQ(options, readFile(fOptions)) << c.label;
  }
  // An output that is not there yet, named as an input that is not there either (by another
  // path); another missing input beside it is no reason to refuse.
  const std::string missing = (fDir / "missing.tst").string();
  TRun r =
      cli({"query", "--where", "/line", "--output", (fDir / "src" / ".." / "missing.tst").string(),
           (fDir / "other.tst").string(), missing});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("morvane-cli query: --output names a file the command reads (" + missing +
                "); the hits would replace it.\n",
            r.Err);
  // Opening the output to try it out would have created this file; the refusal has to come before
  // that.
  EXPECT_FALSE(fs::exists(missing));
  const std::string ws = (fDir / "w.mws").string();
  ASSERT_EQ(0, cli({"init", ws, "--project", "P", "--package", "Test Language", "--query", "Lines",
                    (fDir / "src").string()})
                   .Status);
  const std::string saved = readFile(ws);
  // For run the inputs are less visible: the workspace file itself, and the sources listed inside
  // it, which the command line never mentions.
  for (const std::string& output : {ws, a}) {
    TRun r = cli({"run", ws, "--output", output});
    EXPECT_EQ(2, r.Status) << output;
    EXPECT_NE(std::string::npos, r.Err.find("--output names a file the command reads")) << r.Err;
  }
  EXPECT_EQ(saved, readFile(ws));
  EXPECT_EQ("alpha\n", readFile(a));
}

TEST_F(QVCli, QueryNeedsASelectionAndColumnsNamedOnceEach) {
  setupWithQuery();
  writeFile(fDir / "a.tst", "alpha\n");
  const std::string a = (fDir / "a.tst").string();
  // A column is split at its equals sign: "=." has no name and "Text" has no expression. Two
  // columns of one name are refused even with different expressions, since a json row has room for
  // each name only once.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"query", a},
       "morvane-cli query: --where XPATH is required (see 'morvane-cli query --help').\n"},
      {{"query", "--where", "/line", "--column", "=.", a},
       "morvane-cli query: a column is NAME=XPATH, not '=.'.\n"},
      {{"query", "--where", "/line", "--column", "Text", a},
       "morvane-cli query: a column is NAME=XPATH, not 'Text'.\n"},
      {{"query", "--where", "/line", "--column", "Text=.", "--column", "Text=string-length(.)", a},
       "morvane-cli query: the column name 'Text' is given twice.\n"},
  };
  for (const auto& c : cases) {
    TRun r = cli(c.args);
    EXPECT_EQ(2, r.Status) << c.err;
    EXPECT_EQ("", r.Out) << c.err;
    EXPECT_EQ(c.err, r.Err);
  }
}

TEST_F(QVCli, AQueryThatDoesNotCompileIsBadUsageBeforeAnyFileIsRead) {
  setupWithQuery();
  writeFile(fDir / "a.tst", "alpha\n");
  writeFile(fDir / "b.tst", "beta\n");
  const std::string notWellFormed =
      "morvane-cli query: the query's expressions do not make a well-formed stylesheet (";
  const std::string doesNotCompile = "morvane-cli query: the query does not compile (";
  struct Case {
    std::string where;
    std::string column;
    std::string errStart;
  } cases[] = {
      {"/line[. = '\xE9']", "", notWellFormed},  // a byte of no UTF-8 sequence
      {"/line", "Text=&nbsp;", doesNotCompile},  // as typed: no XPath
      {"/line[", "", doesNotCompile},
      {"nosuch()", "", doesNotCompile},
      {"/line[<%nothing%>]", "", "morvane-cli query: Syntax error (\"nothing\" is neither a rule"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"query", "--where", c.where};
    if (!c.column.empty()) args.insert(args.end(), {"--column", c.column});
    args.insert(args.end(), {(fDir / "a.tst").string(), (fDir / "b.tst").string()});
    TRun r = cli(args);
    EXPECT_EQ(2, r.Status) << c.where;
    EXPECT_EQ("", r.Out) << c.where;
    EXPECT_EQ(0u, r.Err.find(c.errStart)) << r.Err;
    // With two source files, an error found once per file would show up as two lines.
    EXPECT_EQ(1, std::count(r.Err.begin(), r.Err.end(), '\n')) << r.Err;
    // The temp folder is new, so a tree file could only come from this command; its absence shows
    // that the query was judged before the sources were read.
    EXPECT_FALSE(fs::exists(treeFile("a.tst"))) << c.where;
  }
  // XPath as typed: < and & are written for the stylesheet by morvane-cli.
  TRun r =
      cli({"query", "--where", "/line[string-length(.) < 5 and not(contains(., '&'))]", "--column",
           "Text=.", "--format", "csv", (fDir / "a.tst").string(), (fDir / "b.tst").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  // The text beta has 4 characters and passes the test for fewer than 5; alpha has exactly 5 and
  // does not.
  EXPECT_EQ("Text\r\nbeta\r\n", r.Out);
}

TEST_F(QVCli, InitThenRunAWorkspaceAndSaveItsHits) {
  setupWithQuery();
  writeFile(fDir / "src" / "a.tst", "alpha\n");
  writeFile(fDir / "src" / "b.tst", "beta\n");
  const std::string ws = (fDir / "w.mws").string();
  TRun r = cli({"init", ws, "--project", "First", "--package", "Test Language", "--query", "Lines",
                (fDir / "src").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  // The workspace exists by now, so this init adds a second project to it. Package and query are
  // given by GUID here and by name above, and both ways have to work.
  r = cli({"init", ws, "--project", "Second", "--package", kTestPackage, "--query", kLineQuery,
           (fDir / "src" / "b.tst").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  r = cli({"init", ws, "--project", "Second", "--package", kTestPackage, "--query", kLineQuery,
           (fDir / "src" / "b.tst").string()});
  EXPECT_EQ(2, r.Status);
  // A second project of the same name would make --project Second ambiguous, so it is refused and
  // the workspace keeps its two projects.
  EXPECT_EQ("morvane-cli init: The workspace already has a project Second (" + ws + ").\n", r.Err);

  r = cli({"run", ws, "--format", "csv"});
  EXPECT_EQ(0, r.Status) << r.Err;
  // One table for all projects in their order: alpha and beta come from First, the last beta from
  // Second, which lists only b.tst. The f cells are the constant of the File column.
  EXPECT_EQ("File,Text\r\nf,alpha\r\nf,beta\r\nf,beta\r\n", r.Out);
  r = cli({"run", ws, "--project", "Second", "--format", "text"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("File  Text\n----  ----\nf     beta\n", r.Out);
  r = cli({"run", ws, "--project", "Third"});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("morvane-cli run: No project Third in the workspace (" + ws + ").\n", r.Err);
  // One hits page per project: html needs one chosen; nothing runs before that is said.
  fs::remove_all(fDir / "tmp");
  r = cli({"run", ws, "--format", "html"});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("", r.Out);
  EXPECT_EQ(
      "morvane-cli run: the html format writes one project's hits page; choose one with "
      "--project.\n",
      r.Err);
  EXPECT_FALSE(fs::exists(treeFile("a.tst")));
  r = cli({"run", ws, "--format", "html", "--project", "Second"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("beta")) << r.Out;
  {
    const std::string empty = (fDir / "empty.mws").string();
    TAWorkspace none(nullptr);
    TQVObjectStreamer().SaveObjectToFile(empty, "", none);
    r = cli({"run", empty});
    EXPECT_EQ(2, r.Status);
    EXPECT_EQ("morvane-cli run: The workspace has no projects (" + empty + ").\n", r.Err);
  }

  // A project whose package or query has gone from the options runs nothing.
  {
    auto options = TQVObjectStreamer().LoadObjectFromFile<TAOptions>(fOptions.string(), "",
                                                                     QVOptionsValueProvider);
    // The options as they are, to be put back after both cases have cut pieces out of them.
    const std::string kept = readFile(fOptions);
    struct Case {
      TCodeGenBag* bag;
      std::string err;
    } cases[] = {
        {options->GetAQueries(),
         "morvane-cli run: Unable to find query definition (project First: query Lines " +
             std::string(kLineQuery) +
             " is not in the options; 'morvane-cli queries' lists them).\n"},
        {options->GetAPackages(),
         "morvane-cli run: Unable to create instance of a package (project First: package Test "
         "Language " +
             std::string(kTestPackage) +
             " is not installed; 'morvane-cli packages' lists them).\n"},
    };
    for (const auto& c : cases) {
      // The options object is not reloaded between the cases, so in the second both the queries
      // and the packages are gone. The expected message names the package, so the package has to
      // be looked up before the query.
      c.bag->Clear();
      TQVObjectStreamer().SaveObjectToFile(fOptions.string(), "", *options);
      TRun gone = cli({"run", ws});
      EXPECT_EQ(2, gone.Status);
      EXPECT_EQ("", gone.Out);
      EXPECT_EQ(c.err, gone.Err);
    }
    writeFile(fOptions, kept);
  }

  // --save stores the hits page and the errors of each project in the workspace.
  fs::remove(fDir / "src" / "b.tst");
  std::string before = readFile(ws);
  // A source that vanished while its old tree is still there ends that project's run: exit
  // status 1, the reason, no hits of that project, and the other projects still run.
  r = cli({"run", ws, "--format", "csv"});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ("File,Text\r\n", r.Out);
  EXPECT_NE(std::string::npos, r.Err.find("morvane-cli run: project First: ")) << r.Err;
  EXPECT_NE(std::string::npos, r.Err.find("morvane-cli run: project Second: ")) << r.Err;
  // (A fresh temp folder: no old tree, so the vanished source is only an unreadable file.)
  r = cli(
      {"--quiet", "run", ws, "--project", "First", "--save", "--temp", (fDir / "tmp2").string()});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ("File  Text\n----  -----\nf     alpha\n", r.Out);
  // The workspace has to change even though the run ended with status 1: the hits and the errors
  // found are stored together.
  EXPECT_NE(before, readFile(ws));
  auto saved = TQVObjectStreamer().LoadObjectFromFile<TAWorkspace>(ws, "", nullptr);
  auto* projects = saved->GetAProjects();
  projects->First();
  auto* first = projects->CurrentElement();
  EXPECT_EQ("First", first->GetName());
  EXPECT_NE(std::string::npos, first->GetAHits()->GetXML().find("alpha"));
  // The one error is the vanished b.tst. --quiet kept it off standard error, but it still has to
  // be recorded here.
  EXPECT_EQ(1, first->GetAErrors()->Count());
  projects->Next();
  // Only First was chosen for the run with --save, so Second must not be given a hits page.
  EXPECT_EQ("", projects->CurrentElement()->GetAHits()->GetXML());
}

}  // namespace

namespace {

/// The same runner with the form package beside it (when the build has made it).
class QVCliForms : public QVCli {
 protected:
  // The base SetUp goes first because it creates the bin folder that the package is copied into.
  // Skipping in SetUp keeps the test body from running, and TearDown still removes the folder.
  void SetUp() override {
    QVCli::SetUp();
    fs::path dfm = fs::path(QV_CLI_PATH).parent_path() / "dfmpkg.mlp";
    if (!fs::exists(dfm)) GTEST_SKIP() << "no " << dfm;
    fs::copy_file(dfm, fDir / "bin" / "dfmpkg.mlp");
  }
};

TEST_F(QVCliForms, SetupAddsTheStarterQueriesOfTheFormLanguageOnce) {
  TRun r = cli({"setup"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(std::string::npos,
            r.Out.find("Registered package Borland Delphi 5 Text DFM (dfmpkg.mlp)."));
  EXPECT_NE(std::string::npos, r.Out.find("Added query DFM event handlers."));
  // The second setup meets queries it has added itself. It has to recognise them and write
  // nothing, or each setup would add the starter queries once more.
  std::string first = readFile(fOptions);
  r = cli({"queries"});
  EXPECT_EQ(0, r.Status);
  EXPECT_NE(std::string::npos,
            r.Out.find("{9FC939EF-0F1F-4AF2-8DDC-7DB7D72726B9}\tDFM event handlers\tBorland "
                       "Delphi 5 Text DFM\n"))
      << r.Out;
  r = cli({"setup"});
  EXPECT_EQ("Options up to date: " + fOptions.string() + "\n", r.Out);
  EXPECT_EQ(first, readFile(fOptions));
}

TEST_F(QVCliForms, SchemaPrintsRulesAndTokensOrWritesTheReport) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  TRun r = cli({"schema", "Borland Delphi 5 Text DFM"});
  EXPECT_EQ(0, r.Status) << r.Err;
  // The listing starts with the language and its GUID, then gives a line per rule. Queries name
  // rules by these names and trees show them by number, so this listing is the bridge between the
  // two.
  EXPECT_EQ(0u, r.Out.find("# Borland Delphi 5 Text DFM {1F3702D3-EE7F-4860-8E0D-AF145447E1A3}\n"
                           "# rules: number, name, body\n1\tparse_goal\tobject_decl\n"))
      << r.Out;
  // Nothing follows the last tab because this alternative of the rule has an empty body.
  EXPECT_NE(std::string::npos, r.Out.find("\n26\tset_elements\t\n"));
  EXPECT_NE(std::string::npos,
            r.Out.find("# tokens: number, kind (the id of t elements), name\n1\t257\ttkObject\n"));
  // Tokens carry two numbers: 26 is the place in the list, 282 the value found in the id attribute
  // of t elements.
  EXPECT_NE(std::string::npos, r.Out.find("\n26\t282\ttkUnknown\n"));
  const std::string page = (fDir / "dfm.html").string();
  // The GUID is written in small letters here and in capitals in the listing; the comparison has
  // to ignore the difference.
  r = cli({"schema", "{1f3702d3-ee7f-4860-8e0d-af145447e1a3}", "--html", page});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("", r.Out);
  EXPECT_NE(std::string::npos, readFile(page).find("<a name=\"parse_goal\"></a>parse_goal"));
}

TEST_F(QVCliForms, AFifoAsASourceIsAnErrorOfThatFile) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  const fs::path fifo = fDir / "Fifo.dfm";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  TRun r = cli({"query", "--where", "/*", fifo.string()});
  // Status 1 and not 2: the command was right and one of its sources could not be read. A FIFO
  // must be turned away before it is opened, since opening it would wait for a writer.
  EXPECT_EQ(1, r.Status);
  EXPECT_NE(std::string::npos, r.Err.find(fifo.string() + ": not a regular file")) << r.Err;
}

TEST_F(QVCliForms, RunOverTheExampleAndABrokenForm) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  const std::string examples = QV_CLI_SOURCE_DIR "/examples/inventory";
  const std::string ws = (fDir / "forms.mws").string();
  TRun r = cli({"init", ws, "--project", "Forms", "--package", "Borland Delphi 5 Text DFM",
                "--query", "DFM forms", examples});
  ASSERT_EQ(0, r.Status) << r.Err;
  r = cli({"run", ws, "--format", "csv"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("File,Line,Form,Class\r\n" + examples + "/AboutForm.dfm,1,frmAbout,TfrmAbout\r\n" +
                examples + "/MainForm.dfm,1,frmMain,TfrmMain\r\n",
            r.Out);
  // With a single project in the workspace the html format needs no --project.
  r = cli({"run", ws, "--format", "html"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("TfrmMain")) << r.Out;

  // A second project with another query: csv and json keep every cell under its own column.
  r = cli({"init", ws, "--project", "Handlers", "--package", "Borland Delphi 5 Text DFM", "--query",
           "DFM event handlers", examples + "/AboutForm.dfm"});
  ASSERT_EQ(0, r.Status) << r.Err;
  r = cli({"run", ws, "--format", "csv"});
  EXPECT_EQ(0, r.Status) << r.Err;
  // The columns of both projects are joined, each name once: File and Line are shared, Form and
  // Class belong to the first query, and Object, Event and Handler to the second. Cells of columns
  // that a query does not have stay empty, so no value slips under a foreign heading.
  EXPECT_EQ("File,Line,Form,Class,Object,Event,Handler\r\n" + examples +
                "/AboutForm.dfm,1,frmAbout,TfrmAbout,,,\r\n" + examples +
                "/MainForm.dfm,1,frmMain,TfrmMain,,,\r\n" + examples +
                "/AboutForm.dfm,9,,,frmAbout,OnCreate,FormCreate\r\n",
            r.Out);
  r = cli({"run", ws, "--format", "json"});
  EXPECT_NE(std::string::npos, r.Out.find("\"Object\": \"frmAbout\", \"Event\": \"OnCreate\", "
                                          "\"Handler\": \"FormCreate\"}"))
      << r.Out;

  // A form with a semicolon: its record, exit status 1, the other forms' hits all the same.
  writeFile(fDir / "forms" / "Broken.dfm", "object Form1: TForm1\n  Left = 10;\nend\n");
  writeFile(fDir / "forms" / "Good.dfm", "object Form2: TForm2\nend\n");
  const std::string broken = (fDir / "forms" / "Broken.dfm").string();
  r = cli({"query", "--where", "/url/r/r", "--column", "Line=@ln", "--format", "csv",
           (fDir / "forms").string()});
  EXPECT_EQ(1, r.Status);
  // The path /url/r/r selects the outermost object of a form, which gives one row for each file
  // that parses; the single row is that of Good.dfm.
  EXPECT_EQ("Line\r\n1\r\n", r.Out);
  EXPECT_EQ(broken + ":2:13: error: Syntax error.\nUnable to compile file (" + broken + ").\n",
            r.Err);
  r = cli({"tree", broken});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ("", r.Out);
  EXPECT_EQ(broken + ":2:13: error: Syntax error.\n", r.Err);
}

TEST_F(QVCliForms, TreeTextFormPrintsWhatThePackageReads) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  // A form Delphi wrote as text comes back byte for byte.
  const std::string text =
      "object Form1: TForm1\r\n  Caption = 'Don'#39't'\r\n  Items.Strings = (\r\n    'a'\r\n"
      "    'b')\r\n  object Panel1: TPanel\r\n    Left = 0\r\n  end\r\nend\r\n";
  // The text has CRLF line ends, a string with a character code in the middle and a list in
  // parentheses, all of which a reformatting printer would be likely to change.
  writeFile(fDir / "Text.dfm", text);
  TRun r = cli({"tree", (fDir / "Text.dfm").string(), "--text-form"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ(text, r.Out);
  // A binary form: its text form (and not the text copy that follows its resource).
  const std::string data = QV_CLI_SOURCE_DIR "/packages/dfm/testdata/";
  r = cli({"tree", data + "ResourceWithTextCopy.dfm", "--text-form"});
  EXPECT_EQ(0, r.Status) << r.Err;
  // The expected text is kept beside the binary form as a file of its own and compared byte for
  // byte.
  EXPECT_EQ(readFile(data + "ResourceWithTextCopy.txt"), r.Out);
  r = cli({"tree", data + "ResourceWithTextCopy.dfm"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("<t id=\"262\" ln=\"2\">&#39;Hi&#39;</t>")) << r.Out;
  // A damaged one: one record, nothing on standard output.
  const std::string cut = (fDir / "Cut.dfm").string();
  // A binary form cut off inside a number. The 24 bytes end with the type byte 3, which announces
  // a 2-byte integer, and a single byte of it at offset 23. The literal is split after \x05
  // because the F of Form1 is a hexadecimal digit and would be taken into the escape.
  writeFile(cut, std::string("TPF0\x06TForm1\x05"
                             "Form1\x04Left\x03\x01",
                             24));
  // Both ways of reading have to stop with the same single record; the text form must not print
  // the part that was still readable.
  for (bool textForm : {false, true}) {
    std::vector<std::string> args{"tree", cut};
    if (textForm) args.push_back("--text-form");
    r = cli(args);
    EXPECT_EQ(1, r.Status);
    EXPECT_EQ("", r.Out);
    EXPECT_EQ(cut + ": error: Invalid binary form (offset 23): integer needs 2 bytes, 1 left.\n",
              r.Err);
  }
}

}  // namespace

namespace {

/// The runner with the Object Pascal package beside it (when the build has made it).
class QVCliPascal : public QVCli {
 protected:
  // Adds the Pascal package to the folder made by the base SetUp. Tests that need the form package
  // as well copy it themselves, before they call setup.
  void SetUp() override {
    QVCli::SetUp();
    fs::path pas = fs::path(QV_CLI_PATH).parent_path() / "pascalpkg.mlp";
    if (!fs::exists(pas)) GTEST_SKIP() << "no " << pas;
    fs::copy_file(pas, fDir / "bin" / "pascalpkg.mlp");
  }
};

TEST_F(QVCliPascal, StarterQueriesFindUnitsRoutinesAndStrings) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "src" / "Shapes.pas",
            "unit Shapes;\n"
            "\n"
            "interface\n"
            "\n"
            "uses\n"
            "  Classes, SysUtils;\n"
            "\n"
            "type\n"
            "  TShape = class\n"
            "  public\n"
            "    constructor Create(const AName: string);\n"
            "    function Area: Double; virtual;\n"
            "  end;\n"
            "\n"
            "procedure Describe(Shape: TShape);\n"
            "\n"
            "implementation\n"
            "\n"
            "constructor TShape.Create(const AName: string);\n"
            "begin\n"
            "  inherited Create;\n"
            "end;\n"
            "\n"
            "function TShape.Area: Double;\n"
            "begin\n"
            "  Result := 0;\n"
            "end;\n"
            "\n"
            "procedure Describe(Shape: TShape);\n"
            "begin\n"
            "  WriteLn('Area: ', Shape.Area);\n"
            "end;\n"
            "\n"
            "end.\n");
  const std::string file = (fDir / "src" / "Shapes.pas").string();
  const std::string ws = (fDir / "pas.mws").string();
  struct Case {
    std::string query;
    std::string csv;
  } cases[] = {
      {"Pascal used units",
       "File,Line,Unit,In\r\n" + file + ",6,Classes,\r\n" + file + ",6,SysUtils,\r\n"},
      {"Pascal routines",
       "File,Line,Routine,Heading\r\n" + file +
           ",19,TShape.Create,constructor TShape.Create(const AName: string);\r\n" + file +
           ",24,TShape.Area,function TShape.Area: Double;\r\n" + file +
           ",29,Describe,procedure Describe(Shape: TShape);\r\n"},
      {"Pascal string literals", "File,Line,Text\r\n" + file + ",31,'Area: '\r\n"},
  };
  for (const auto& c : cases) {
    // Each query becomes a project of its own in the one workspace, named after the query, so that
    // the run can pick it with --project.
    TRun r = cli({"init", ws, "--project", c.query, "--package", "Borland Delphi 5 Object Pascal",
                  "--query", c.query, (fDir / "src").string()});
    ASSERT_EQ(0, r.Status) << r.Err;
    r = cli({"run", ws, "--project", c.query, "--format", "csv"});
    EXPECT_EQ(0, r.Status) << r.Err;
    EXPECT_EQ(c.csv, r.Out) << c.query;
  }
}

}  // namespace

namespace {

// A folder of units and forms: without --package, the language is the one whose grammar has the
// rules the query names; a query that names none cannot choose and says so.
TEST_F(QVCliPascal, QueryOverAFolderOfTwoLanguagesTakesTheGrammarOfItsBlanks) {
  fs::path dfm = fs::path(QV_CLI_PATH).parent_path() / "dfmpkg.mlp";
  if (!fs::exists(dfm)) GTEST_SKIP() << "no " << dfm;
  fs::copy_file(dfm, fDir / "bin" / "dfmpkg.mlp");
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(
      fDir / "src" / "Main.pas",
      "unit Main;\ninterface\nimplementation\nprocedure P;\nbegin\n  with X do Y;\nend;\nend.\n");
  writeFile(fDir / "src" / "Main.dfm", "object F: TF\n  Left = 1\nend\n");
  const std::string src = (fDir / "src").string();

  // The rule with_stmt exists only in the Pascal grammar, so the form in the same folder is left
  // aside and gives neither a row nor an error.
  TRun r = cli(
      {"query", "--where", "//r[<%with_stmt%>]", "--column", "Line=@ln", "--format", "csv", src});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("Line\r\n6\r\n", r.Out);

  // The other way round: object_decl belongs to the form grammar, and the unit is left aside.
  r = cli(
      {"query", "--where", "//r[<%object_decl%>]", "--column", "Line=@ln", "--format", "csv", src});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("Line\r\n1\r\n", r.Out);

  // A query for all tokens fits both grammars. Running it with either would silently ignore half
  // of the folder, so it is refused with the languages listed to choose from.
  r = cli({"query", "--where", "//t", "--format", "csv", src});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ(
      "morvane-cli query: these paths hold files of several languages (Borland Delphi 5 Text DFM, "
      "Borland Delphi 5 Object Pascal); name one with --package.\n",
      r.Err);
}

}  // namespace

namespace {

// A unit of a library whose include file lives in another folder, with a branch for a define.
TEST_F(QVCliPascal, SearchPathsDefinesAndMissingIncludesReachTreesAndRuns) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "lib" / "inc" / "Lib.inc", "{$DEFINE HASLIB}\n");
  writeFile(fDir / "lib" / "src" / "Units.pas",
            "unit Units;\n{$I LIB.INC }\ninterface\nimplementation\nprocedure P;\nbegin\n"
            "{$IFDEF FAST}\n  with A do B;\n{$ENDIF}\n{$IFDEF HASLIB}\n  with C do D;\n{$ENDIF}\n"
            "end;\nend.\n");
  const std::string unit = (fDir / "lib" / "src" / "Units.pas").string();
  const std::string inc = (fDir / "lib" / "inc").string();

  TRun r = cli({"tree", unit});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ(
      unit + ":2:1: error: Cannot open file " + (fDir / "lib" / "src").string() + "/LIB.INC \n",
      r.Err);
  // The missing include is now a warning and the status 0; the same place in the source is named,
  // so the reader can still find the directive.
  r = cli({"tree", unit, "--ignore-missing-includes"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ(unit + ":2:1: warning: Include file not found, taken as empty (" +
                (fDir / "lib" / "src").string() + "/LIB.INC ).\n",
            r.Err);
  // A search folder that doesn't exist is reported and passed over, and the second one is still
  // searched.
  r = cli({"tree", unit, "--search-path", (fDir / "none").string(), "--search-path", inc});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("morvane-cli tree: warning: the search folder does not exist (" +
                (fDir / "none").string() + ").\n",
            r.Err);
  // The directive stands only in the include file, so finding its text in the tree shows that the
  // file was really read.
  EXPECT_NE(r.Out.find("DEFINE&#32;HASLIB"), std::string::npos);

  // Through a workspace: init stores the settings and every run uses them.
  const std::string ws = (fDir / "lib.mws").string();
  r = cli({"init", ws, "--project", "Lib", "--package", "Borland Delphi 5 Object Pascal", "--query",
           "Pascal with statements", "--define", "fast", "--search-path", inc,
           (fDir / "lib" / "src").string()});
  ASSERT_EQ(0, r.Status) << r.Err;
  r = cli({"run", ws, "--format", "csv"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(r.Out.find(unit + ",8,"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(unit + ",11,"), std::string::npos) << r.Out;
  // The ad-hoc query takes the same flags. Its trees are built without the define: the run's
  // trees in the same temp folder are not taken for them.
  r = cli({"query", "--where", "//r[<%with_stmt%>]", "--column", "Line=@ln", "--format", "csv",
           "--search-path", inc, unit});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("Line\r\n11\r\n", r.Out);
}

}  // namespace

namespace {

// A form as people write it: indented with tabs, a handler looked up by name. The tabs are white
// space (no hints, kept in the hits' text), and a rule element's value is its source text.
TEST_F(QVCliForms, TabbedFormsGiveNoHintsAndRuleValuesAreTheirText) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "src" / "Main.dfm",
            "object F: TF\n\tobject B: TButton\n\t\tOnClick = BClick\n\tend\n"
            "\tobject C: TButton\n\t\tCaption = 'a\tb'\n\tend\nend\n");
  const std::string file = (fDir / "src" / "Main.dfm").string();
  TRun r = cli({"query", "--where", "//r[<%identifier%>][. = 'OnClick']", "--format", "csv", file});
  EXPECT_EQ(0, r.Status) << r.Err;
  // Tabs treated as unknown characters would be reported here, so an empty standard error is as
  // important as the row.
  EXPECT_EQ("", r.Err);
  EXPECT_EQ("File,Line,Text\r\n" + file + ",3,OnClick\r\n", r.Out);

  // An object has two identifiers as children, its name and its class. The predicate accepts the
  // object if one of them is C, and the column then takes the first, which is the name.
  r = cli({"query", "--where", "//r[<%object_decl%>][r[<%identifier%>] = 'C']", "--column",
           "Name=r[<%identifier%>][1]", "--column", "Text=.", "--format", "csv", file});
  EXPECT_EQ(0, r.Status) << r.Err;
  // Line ends add no text to a tree, so the lines of the object run together with only their tabs
  // between them. The tab inside the string literal is kept too.
  EXPECT_EQ("Name,Text\r\nC,object C: TButton\t\tCaption = 'a\tb'\tend\r\n", r.Out);
}

TEST_F(QVCliPascal, TokenKindsAreNamedInBlanks) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "src" / "U.pas",
            "unit U;\ninterface\nimplementation\nprocedure P;\nbegin\n\ttry\n\t\tX := 1;\n"
            "\texcept\n\tend;\nend;\nend.\n");
  const std::string file = (fDir / "src" / "U.pas").string();
  TRun r = cli({"query", "--where", "//t[<%tkExcept%>]", "--format", "csv", file});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("", r.Err);
  EXPECT_EQ("File,Line,Text\r\n" + file + ",8,except\r\n", r.Out);

  r = cli({"query", "--where", "//t[<%tkNoSuchToken%>]", file});
  EXPECT_EQ(2, r.Status);
  // The message mentions both schemas because a blank is looked up among the rules and among the
  // tokens.
  EXPECT_EQ(
      "morvane-cli query: Syntax error (\"tkNoSuchToken\" is neither a rule of the grammar schema "
      "nor a token of the token schema).\n",
      r.Err);
}

}  // namespace

namespace {

/// True when Text is valid UTF-8 (what iconv -f utf-8 accepts).
bool validUtf8(const std::string& Text) {
  // Walks from one lead byte to the next. The lead byte gives the length, and every byte after it
  // must have 10 as its top two bits: C3 A9 passes, with length 2 and A9 masked to 80. A
  // continuation byte where a lead byte is due has length 0 and fails.
  for (size_t i = 0; i < Text.size();) {
    const auto b = static_cast<unsigned char>(Text[i]);
    size_t len = b < 0x80                 ? 1
                 : b >= 0xC2 && b <= 0xDF ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 0;
    // Also catches a sequence cut off by the end of the text, before the loop below would read
    // past it.
    if (len == 0 || i + len > Text.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(Text[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The same literal in a Windows-1252 file, a UTF-8 file with a byte-order mark and one without
// (read with --encoding UTF-8, its name UTF-8 too): every format shows its characters, and a
// query typed in UTF-8 finds them in all three.
TEST_F(QVCliPascal, SourcesInTheirCodePagesGiveTheirCharactersInEveryFormat) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  const std::string literal = "'It\xE2\x80\x99s \xE2\x82\xAC caf\xC3\xA9'";  // 'It’s € café'
  auto unit = [](const std::string& Name, const std::string& Text) {
    return "unit " + Name + ";\ninterface\nconst S = " + Text + ";\nimplementation\nend.\n";
  };
  // In Windows-1252 the bytes 92, 80 and E9 are the curly apostrophe, the euro sign and the
  // accented e, so this unit says the same as the UTF-8 literal above.
  writeFile(fDir / "cp" / "Ansi.pas", unit("Ansi", "'It\x92s \x80 caf\xE9'"));
  writeFile(fDir / "cp" / "Marked.pas", "\xEF\xBB\xBF" + unit("Marked", literal));
  writeFile(fDir / "utf8" / "Caf\xC3\xA9.pas", unit("Cafe", literal));
  const std::string ansi = (fDir / "cp" / "Ansi.pas").string();
  const std::string marked = (fDir / "cp" / "Marked.pas").string();
  const std::string plain = (fDir / "utf8" / "Caf\xC3\xA9.pas").string();
  const std::string where = "//t[<%tkStringLiteral%>][contains(., '\xC3\xA9')]";

  // Neither file gets an --encoding: the first is read in the default code page, the second shows
  // its encoding by its byte-order mark. The rows have to come out with the same characters.
  TRun r = cli({"query", "--where", where, "--format", "csv", (fDir / "cp").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ("", r.Err);
  EXPECT_EQ(
      "File,Line,Text\r\n" + ansi + ",3," + literal + "\r\n" + marked + ",3," + literal + "\r\n",
      r.Out);
  // A UTF-8 file without a mark can't be told from one in a code page, so the encoding is given.
  // --bom puts the three mark bytes in front of the csv output, before the heading.
  r = cli({"query", "--where", where, "--encoding", "UTF-8", "--format", "csv", "--bom", plain});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_EQ(
      "\xEF\xBB\xBF"
      "File,Line,Text\r\n" +
          plain + ",3," + literal + "\r\n",
      r.Out);

  for (const char* format : {"text", "json", "html"}) {
    r = cli({"query", "--where", where, "--format", format, (fDir / "cp").string()});
    EXPECT_EQ(0, r.Status) << format << ": " << r.Err;
    EXPECT_TRUE(validUtf8(r.Out)) << format;
    EXPECT_NE(std::string::npos, r.Out.find("It\xE2\x80\x99s \xE2\x82\xAC caf\xC3\xA9")) << r.Out;
    // The encoding name is in small letters here and in capitals above; both have to be accepted.
    r = cli({"query", "--where", where, "--encoding", "utf-8", "--format", format, plain});
    EXPECT_EQ(0, r.Status) << format << ": " << r.Err;
    EXPECT_TRUE(validUtf8(r.Out)) << format;
    EXPECT_NE(std::string::npos, r.Out.find("It\xE2\x80\x99s \xE2\x82\xAC caf\xC3\xA9")) << r.Out;
    EXPECT_NE(std::string::npos, r.Out.find("Caf\xC3\xA9.pas")) << r.Out;  // the name as itself
    if (std::string(format) == "json") {
      EXPECT_TRUE(TJsonChecker(r.Out).valid()) << r.Out;
    }
    if (std::string(format) == "html") {
      EXPECT_NE(std::string::npos, r.Out.find("charset=UTF-8")) << r.Out;
    }
  }

  // A name iconv does not know is bad usage; --bom is for csv.
  r = cli({"query", "--where", "//t", "--encoding", "NO-SUCH-PAGE", plain});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ(
      "morvane-cli query: unknown encoding 'NO-SUCH-PAGE': use a name iconv knows ('iconv -l' "
      "lists them).\n",
      r.Err);
  r = cli({"query", "--where", "//t", "--bom", plain});
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("morvane-cli: --bom is for the csv format (see 'morvane-cli query --help').\n", r.Err);
}

}  // namespace

namespace {

TEST_F(QVCliPascal, AdHocQueriesReadAsTypedAndTreesShowNamesAndColumns) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "src" / "U.pas",
            "unit U;\ninterface\nimplementation\nprocedure P;\nbegin\n  with X do\n"
            "    try Y := 'a&b'; except end;\nend;\nend.\n");
  const std::string file = (fDir / "src" / "U.pas").string();
  struct Case {
    std::vector<std::string> args;
    std::string csv;
  } cases[] = {
      {{"--where", "//r[<%with_stmt%>][@ln < 10]", "--column", "Line=@ln"}, "Line\r\n6\r\n"},
      {{"--where", "//t[<%tkExcept%>]", "--column", "Line=@ln"}, "Line\r\n7\r\n"},
      {{"--where", "//t[<%tkStringLiteral%>][. = \"'a&b'\"]", "--column", "T=.", "--column",
        "Gt=string-length(.) > 3"},
       "T,Gt\r\n'a&b',true\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"query"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--format", "csv", file});
    TRun r = cli(args);
    EXPECT_EQ(0, r.Status) << c.args[1] << ": " << r.Err;
    EXPECT_EQ(c.csv, r.Out) << c.args[1];
  }

  // The tree as the tree file holds it, then with names and columns for the reader.
  TRun plain = cli({"tree", file});
  ASSERT_EQ(0, plain.Status) << plain.Err;
  EXPECT_EQ(std::string::npos, plain.Out.find("name=\""));
  TRun named = cli({"tree", file, "--names", "--lines"});
  ASSERT_EQ(0, named.Status) << named.Err;
  // The with stands after two spaces, so its column is 3, counted from 1. Tokens get a name, a
  // line and a column; the rule element checked next gets its name but no column, as positions are
  // recorded for tokens.
  EXPECT_NE(std::string::npos, named.Out.find("name=\"tkWith\" ln=\"6\" col=\"3\">with</t>"))
      << named.Out;
  EXPECT_NE(std::string::npos, named.Out.find("name=\"with_stmt\" ln=\"6\">")) << named.Out;
  // A junk token has no line in the tree and gets no column either; only its name is added.
  EXPECT_NE(std::string::npos, named.Out.find("<t id=\"265\" name=\"tkJunk\">")) << named.Out;
  EXPECT_NE(std::string::npos, named.Out.find("name=\"tkExcept\" ln=\"7\" col=\"21\">except<"))
      << named.Out;
  // Taking the added attributes away gives the tree file's bytes.
  std::string stripped = named.Out;
  // Cuts each added attribute from the space before it to its closing quote, which is searched for
  // behind the opening one: for a column of 3 that is 8 characters. The space belongs to the
  // attribute, so removing it restores the original bytes exactly.
  for (const char* attr : {" name=\"", " col=\""})
    for (size_t at; (at = stripped.find(attr)) != std::string::npos;)
      stripped.erase(at, stripped.find('"', at + strlen(attr)) + 1 - at);
  EXPECT_EQ(plain.Out, stripped);
  EXPECT_EQ(plain.Out, readFile(treeFile("U.pas")).substr(0, plain.Out.size()));
}

}  // namespace

namespace {

/// The SARIF log validates against the SARIF 2.1.0 schema (which make.sh puts into the build tree).
void expectValidSarif(const fs::path& Log) {
  // A missing schema or a missing Python module fails the test rather than skipping it, because a
  // log that was never validated would otherwise look like a valid one.
  if (!fs::exists(QV_SARIF_SCHEMA)) {
    ADD_FAILURE() << "the SARIF schema is missing (" << QV_SARIF_SCHEMA << "); ./make.sh gets it";
  } else if (std::system("python3 -c 'import jsonschema' 2>/dev/null") == 0) {
    // The log is the first argument and the schema the second. A log that does not conform makes
    // Python end with an exception and thus a status other than 0.
    const std::string cmd =
        "python3 -c \"import json,jsonschema,sys; jsonschema.validate("
        "json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))\" " +
        Log.string() + " " + QV_SARIF_SCHEMA;
    EXPECT_EQ(0, std::system(cmd.c_str())) << Log;
  } else {
    ADD_FAILURE() << "python3 with jsonschema is needed to validate the SARIF log";
  }
}

// Three rules with different fates: an error with a message built from a column, a note without a
// message, whose name is shown instead, and one whose blank names no rule of the grammar. Tests
// cut the last one out by searching for the comma, line end and spaces in front of it, so the
// layout here has to stay as it is.
const char* kCheckRules = R"J({
  "rules": [
    {"id": "with-stmt", "name": "With statements", "severity": "error",
     "package": "Borland Delphi 5 Object Pascal", "where": "//r[<%with_stmt%>]",
     "columns": [{"name": "With", "xpath": "translate(r[<%expr_list%>], '\r\n', '')"
}],
     "message": "with statement over {With}"
},
    {"id": "goto-stmt", "name": "Goto statements", "severity": "note",
     "package": "Borland Delphi 5 Object Pascal", "where": "//r[<%goto_stmt%>]"},
    {"id": "broken", "name": "Broken", "package": "Borland Delphi 5 Object Pascal",
     "where": "//r[<%no_such_rule%>]"}
  ]
})J";

const char* kCheckUnit =
    "unit Shapes;\n"
    "interface\n"
    "implementation\n"
    "procedure P(A: TObject);\n"
    "label 1;\n"
    "begin\n"
    "  with A do Free;\n"
    "  // morvane:ignore with-stmt\n"
    "  with A do Free;\n"
    "  with A do Free; { morvane:ignore unknown-id }\n"
    "  goto 1;\n"
    "1:\n"
    "end;\n"
    "end.\n";

// A check with many findings of a rule (some suppressed, some in a baseline) over many files
// gives the same reports on one thread and on several, where the hits become findings and the
// rows are written on several threads.
TEST_F(QVCliPascal, CheckGivesTheSameReportsOnOneThreadAndOnSeveral) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "repo" / "rules.json", kCheckRules);
  for (int u = 0; u < 3; ++u) {
    std::string unit = "unit Many" + std::to_string(u) +
                       ";\ninterface\nimplementation\nprocedure P(A, B: TObject);\nbegin\n";
    // Every seventh statement is suppressed, from k = 0 to 399, which makes 58 of the 400 in each
    // unit; the others alternate between A and B, so their messages differ.
    for (int k = 0; k < 400; ++k)
      unit += k % 7 == 0 ? "  with A do Free; { morvane:ignore with-stmt }\n"
                         : "  with " + std::string(k % 2 ? "A" : "B") + " do Free;\n";
    writeFile(fDir / "repo" / "src" / ("Many" + std::to_string(u) + ".pas"), unit + "end;\nend.\n");
  }
  const std::string repo = (fDir / "repo").string();
  const std::string rules = (fDir / "repo" / "rules.json").string();
  // The baseline: the findings of the first file.
  TRun base = cli({"check", "--rules", rules, "--relative-to", repo, "--format", "sarif",
                   (fDir / "repo" / "src" / "Many0.pas").string()});
  // Used as the baseline for all the runs below. It holds the 400 hits of Many0.pas, the 58
  // suppressed ones included, which is the number the summary has to give.
  writeFile(fDir / "base.sarif", base.Out);
  for (const char* format : {"text", "csv", "json", "sarif"}) {
    std::string reports[2];
    for (int j = 0; j < 2; ++j) {
      TRun r = cli({"--jobs", j ? "4" : "1", "check", "--rules", rules, "--relative-to", repo,
                    "--baseline", (fDir / "base.sarif").string(), "--format", format, repo});
      EXPECT_EQ(1, r.Status) << r.Err;  // the broken rule
      EXPECT_NE(std::string::npos, r.Err.find("(400 in the baseline)")) << r.Err;
      reports[j] = r.Out;
    }
    EXPECT_EQ(reports[0], reports[1]) << format;
    // Two empty reports would be equal too. A file that is not in the baseline has to appear in
    // the report.
    EXPECT_NE(std::string::npos, reports[0].find("Many2.pas")) << format;
  }
}

TEST_F(QVCliPascal, CheckReportsFindingsInEveryFormatWithStatusesAndSuppressions) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "repo" / "rules.json", kCheckRules);
  writeFile(fDir / "repo" / "src" / "Shapes.pas", kCheckUnit);
  const std::string repo = (fDir / "repo").string();
  const std::string rules = (fDir / "repo" / "rules.json").string();
  TRun r = cli({"check", "--rules", rules, "--relative-to", repo, repo});
  // The broken rule is an error of that rule (status 1); the others still ran.
  EXPECT_EQ(1, r.Status) << r.Err;
  EXPECT_EQ(
      "src/Shapes.pas:7: error: with statement over A [with-stmt]\n"
      "src/Shapes.pas:10: error: with statement over A [with-stmt]\n"
      "src/Shapes.pas:11: note: Goto statements [goto-stmt]\n",
      r.Out);
  EXPECT_NE(std::string::npos, r.Err.find("morvane-cli check: rule broken: ")) << r.Err;
  EXPECT_NE(std::string::npos,
            r.Err.find("1 files, 1 compiled (0 reused), 0 failed, 3 findings (1 suppressed) in "))
      << r.Err;

  // Without the broken rule: findings of severity error give 4, unless told otherwise.
  writeFile(fDir / "repo" / "rules.json",
            std::string(kCheckRules)
                .replace(std::string(kCheckRules).find(",\n    {\"id\": \"broken\""),
                         std::string(kCheckRules).find("\n  ]") -
                             std::string(kCheckRules).find(",\n    {\"id\": \"broken\""),
                         ""));
  // Status 4 means that the check worked and found something serious enough. --no-fail-on-findings
  // turns it into 0, and --quiet leaves it alone; the summary is expected on standard error under
  // --quiet as well.
  struct Case {
    std::vector<std::string> extra;
    int status;
  } cases[] = {
      {{}, 4}, {{"--no-fail-on-findings"}, 0}, {{"--fail-on", "note"}, 4}, {{"--quiet"}, 4}};
  for (const auto& c : cases) {
    std::vector<std::string> args{"check", "--rules", rules, "--relative-to", repo, repo};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    r = cli(args);
    EXPECT_EQ(c.status, r.Status) << r.Err;
    // The first run left the tree: every later run reuses it.
    EXPECT_NE(std::string::npos,
              r.Err.find("1 files, 1 compiled (1 reused), 0 failed, 3 findings (1 suppressed) in "))
        << r.Err;
  }
  writeFile(
      fDir / "repo" / "notes.json",
      R"({"rules": [{"id": "goto-stmt", "severity": "note", "package": "Borland Delphi 5 Object Pascal", "where": "//r[<%goto_stmt%>]"}]})");
  r = cli({"check", "--rules", (fDir / "repo" / "notes.json").string(), repo});
  // Findings of severity note don't raise the status by default, nor with a threshold of warning,
  // although they are reported.
  EXPECT_EQ(0, r.Status) << r.Err;
  r = cli(
      {"check", "--rules", (fDir / "repo" / "notes.json").string(), "--fail-on", "warning", repo});
  EXPECT_EQ(0, r.Status) << r.Err;

  r = cli({"check", "--rules", rules, "--relative-to", repo, "--format", "csv", repo});
  EXPECT_EQ(
      "File,Line,Severity,Rule,Message\r\n"
      "src/Shapes.pas,7,error,with-stmt,with statement over A\r\n"
      "src/Shapes.pas,10,error,with-stmt,with statement over A\r\n"
      "src/Shapes.pas,11,note,goto-stmt,Goto statements\r\n",
      r.Out);
  r = cli({"check", "--rules", rules, "--relative-to", repo, "--format", "json", repo});
  EXPECT_NE(std::string::npos, r.Out.find("\"results\": [")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("\"errors\": []")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("\"findings\": 3")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("\"With\": \"A\"")) << r.Out;

  // SARIF: suppressed results stay, marked; a copy of the repository elsewhere gives the same
  // bytes; the log validates against the SARIF 2.1.0 schema.
  r = cli({"check", "--rules", rules, "--relative-to", repo, "--format", "sarif", repo});
  // Kept as text because it serves twice more: the copy of the repository has to reproduce it
  // exactly, and it is later the baseline.
  const std::string sarif = r.Out;
  EXPECT_NE(std::string::npos, sarif.find("\"uriBaseId\": \"SRCROOT\"")) << sarif;
  EXPECT_NE(std::string::npos, sarif.find("\"kind\": \"inSource\"")) << sarif;
  EXPECT_NE(std::string::npos, sarif.find("\"uri\": \"src/Shapes.pas\"")) << sarif;
  fs::copy(fDir / "repo", fDir / "clone", fs::copy_options::recursive);
  const std::string clone = (fDir / "clone").string();
  r = cli({"check", "--rules", (fDir / "clone" / "rules.json").string(), "--relative-to", clone,
           "--format", "sarif", clone, "--temp", (fDir / "tmp2").string()});
  // The copy lies in another folder and uses its own temp folder, so its tree is made anew. Equal
  // bytes show that no absolute path, time or count of reused trees gets into the log.
  EXPECT_EQ(sarif, r.Out);
  writeFile(fDir / "report.sarif", sarif);
  expectValidSarif(fDir / "report.sarif");

  // A baseline leaves out what it has (the suppressed hit too), even when the lines moved; new
  // hits are reported.
  writeFile(fDir / "repo" / "src" / "Shapes.pas",
            std::string(kCheckUnit)
                .insert(std::string(kCheckUnit).find("begin\n"), "\n\nvar B: TObject;\n"));
  // Three lines have been inserted before the body, which moves the old hits from 7, 9, 10 and 11
  // to 10, 12, 13 and 14. A baseline matched by line number would report them all as new.
  std::string moved = readFile(fDir / "repo" / "src" / "Shapes.pas");
  moved.insert(moved.find("  goto 1;"), "  with B.Owner do Free;\n");
  writeFile(fDir / "repo" / "src" / "Shapes.pas", moved);
  r = cli({"check", "--rules", rules, "--relative-to", repo, "--baseline",
           (fDir / "report.sarif").string(), repo});
  EXPECT_EQ(4, r.Status) << r.Err;
  EXPECT_EQ("src/Shapes.pas:14: error: with statement over B.Owner [with-stmt]\n", r.Out);
  EXPECT_NE(std::string::npos, r.Err.find("(4 in the baseline)")) << r.Err;
}

TEST_F(QVCliPascal, CheckRefusesMalformedRulesFilesWithFileAndLine) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "src" / "A.pas", "unit A; interface implementation end.\n");
  struct Case {
    std::string text;
    std::string err;
  } cases[] = {
      {"{\n  \"rules\": [\n    {\"id\": \"a\",}\n  ]\n}\n", "rules.json:3:"},
      {"{\"rules\": [{\"id\": \"a\", \"package\": \"Borland Delphi 5 Object Pascal\"}]}",
       "rules.json: rule 1 (a): \"where\" is missing."},
      {"{\"rules\": [{\"id\": \"a\", \"severity\": \"fatal\", \"where\": \"/\", \"package\": "
       "\"x\"}]}",
       "rules.json: rule 1 (a): the severity is error, warning or note, not 'fatal'."},
      {"[]", "rules.json: a rules file is an object with a \"rules\" array."},
  };
  // Status 2, no output and a single line on standard error: a rules file that can't be read as
  // one stops the whole check, unlike a single rule that fails on its own.
  for (const auto& c : cases) {
    writeFile(fDir / "rules.json", c.text);
    TRun r = cli({"check", "--rules", (fDir / "rules.json").string(), (fDir / "src").string()});
    EXPECT_EQ(2, r.Status) << c.text;
    EXPECT_EQ("", r.Out);
    EXPECT_NE(std::string::npos, r.Err.find(c.err)) << r.Err;
    EXPECT_EQ(1, std::count(r.Err.begin(), r.Err.end(), '\n')) << r.Err;
  }
  // A rules file names a package by language or GUID, never by a library that would be loaded.
  writeFile(fDir / "rules.json",
            "{\"rules\": [{\"id\": \"a\", \"where\": \"/\", \"package\": \"./evil.mlp\"}]}");
  TRun r = cli({"check", "--rules", (fDir / "rules.json").string(), (fDir / "src").string()});
  // The file is well formed, so this is an error of one rule and gives status 1, not 2. The path
  // is treated as a language name that nobody has installed.
  EXPECT_EQ(1, r.Status);
  EXPECT_NE(std::string::npos, r.Err.find("rule a: no installed package for './evil.mlp'"))
      << r.Err;
}

TEST_F(QVCliPascal, QueriesExportShowAndImportRoundTrip) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  TRun r = cli({"queries", "--show", "Pascal with statements"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("\"id\": \"pascal-with-statements\"")) << r.Out;
  // The query is shown with its blank unfilled, as it was written, so that it can be put back into
  // a rules file.
  EXPECT_NE(std::string::npos, r.Out.find("\"where\": \"//r[<%with_stmt%>]\"")) << r.Out;
  const std::string file = (fDir / "q.json").string();
  ASSERT_EQ(0, cli({"queries", "--export", file}).Status);
  const std::string exported = readFile(file);
  // Importing what was exported changes no query; a changed rule updates its query by id, a new
  // one is added.
  r = cli({"queries", "--import", file});
  EXPECT_EQ(0, r.Status) << r.Err;
  ASSERT_EQ(0, cli({"queries", "--export", file}).Status);
  // The second export is compared with the first as text; a query added twice, renamed or moved by
  // the import would show up here.
  EXPECT_EQ(exported, readFile(file));
  writeFile(fDir / "new.json",
            R"({"rules": [{"id": "pascal-with-statements", "name": "Pascal with statements",
                "package": "Borland Delphi 5 Object Pascal", "where": "//r[<%with_stmt%>][1]"},
               {"id": "mine", "name": "Mine", "package": "Borland Delphi 5 Object Pascal",
                "where": "//r[@ln < 3]"}]})");
  r = cli({"queries", "--import", (fDir / "new.json").string()});
  EXPECT_EQ(0, r.Status) << r.Err;
  // The first rule has the id of a starter query and changes it; the second has an unknown id and
  // is added. The report follows the order of the file.
  EXPECT_EQ(0u, r.Out.find("Updated query Pascal with statements.\nAdded query Mine.\n")) << r.Out;
  r = cli({"queries", "--show", "Mine"});
  EXPECT_NE(std::string::npos, r.Out.find("\"where\": \"//r[@ln < 3]\"")) << r.Out;
  r = cli({"queries", "--show", "Pascal with statements"});
  EXPECT_NE(std::string::npos, r.Out.find("\"where\": \"//r[<%with_stmt%>][1]\"")) << r.Out;
  r = cli({"queries", "--show", "nothing"});
  EXPECT_EQ(2, r.Status);
}

TEST_F(QVCli, VersionOnEveryCommand) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--version"}, {"check", "--version"}, {"query", "--version"}}) {
    TRun r = cli(args, false);
    EXPECT_EQ(0, r.Status);
    // Only the start is compared, so a new minor version doesn't break the test. No setup has run,
    // so the version has to be available without options.
    EXPECT_EQ(0u, r.Out.find("morvane-cli 1.")) << r.Out;
  }
}

// A Delphi program with a .dof and a package with a .cfg become projects of their own settings:
// files, search folders and defines, and the run finds the hits in code those settings select.
TEST_F(QVCliPascal, InitFromDelphiProjectsTakesTheirSettings) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  writeFile(fDir / "lib" / "inc" / "Opts.inc", "{$DEFINE HASOPTS}\n");
  writeFile(fDir / "lib" / "src" / "Shared.pas",
            "unit Shared;\n{$I opts.inc}\ninterface\nimplementation\nprocedure S;\nbegin\n"
            "{$IFDEF HASOPTS}\n  with A do B;\n{$ENDIF}\nend;\nend.\n");
  writeFile(fDir / "app" / "Main.pas",
            "unit Main;\ninterface\nimplementation\nprocedure M;\nbegin\n{$IFDEF TRACE}\n"
            "  with C do D;\n{$ENDIF}\nend;\nend.\n");
  writeFile(fDir / "app" / "Demo.dpr",
            "program Demo;\nuses\n  Forms,\n  Main in 'Main.pas',\n  Shared;\nbegin\nend.\n");
  // The search path is written the Windows way, with backslashes and with LIB for a folder called
  // lib, and has to be resolved all the same. The third folder doesn't exist and leads to a
  // warning.
  writeFile(fDir / "app" / "Demo.dof",
            "[Directories]\nSearchPath=..\\LIB\\src;..\\lib\\inc;..\\gone\nConditionals=TRACE\n");
  const std::string ws = (fDir / "d.mws").string();
  TRun r = cli({"init", ws, "--from", (fDir / "app" / "Demo.dpr").string(), "--query",
                "Pascal with statements"});
  ASSERT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(r.Err.find("morvane-cli init: warning: The search folder ..\\gone does not exist"),
            std::string::npos)
      << r.Err;
  // The three files are the program itself, Main.pas, which it names with a path, and Shared.pas,
  // which is found through the search path. The unit Forms is found nowhere and is not counted.
  EXPECT_NE(r.Err.find("Created workspace " + ws + " with project Demo: 3 files"),
            std::string::npos)
      << r.Err;
  r = cli({"run", ws, "--format", "csv"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(r.Out.find((fDir / "app" / "Main.pas").string() + ",7,"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find((fDir / "lib" / "src" / "Shared.pas").string() + ",8,"), std::string::npos)
      << r.Out;

  writeFile(fDir / "pkg" / "units" / "PkgUnit.pas",
            "unit PkgUnit;\n{$I opts.inc}\ninterface\nimplementation\nprocedure P;\nbegin\n"
            "{$IFDEF HASOPTS}{$IFDEF RELEASE}\n  with E do F;\n{$ENDIF}{$ENDIF}\nend;\nend.\n");
  writeFile(
      fDir / "pkg" / "Tools.dpk",
      "package Tools;\nrequires vcl50;\ncontains\n  PkgUnit in 'units\\PkgUnit.pas';\nend.\n");
  writeFile(fDir / "pkg" / "Tools.cfg", "-$D+\n-U\"units\"\n-I\"..\\lib\\inc\"\n-DRELEASE\n");
  r = cli({"init", ws, "--from", (fDir / "pkg" / "Tools.dpk").string(), "--query",
           "Pascal with statements"});
  ASSERT_EQ(0, r.Status) << r.Err;
  r = cli({"run", ws, "--project", "Tools", "--format", "csv"});
  EXPECT_EQ(0, r.Status) << r.Err;
  EXPECT_NE(r.Out.find((fDir / "pkg" / "units" / "PkgUnit.pas").string() + ",8,"),
            std::string::npos)
      << r.Out;

  // A settings file that cannot be read as one is an error naming the file and line.
  writeFile(fDir / "bad" / "B.dpr", "program B; begin end.\n");
  writeFile(fDir / "bad" / "B.cfg", "-$A+\nnot an option\n");
  r = cli({"init", ws, "--from", (fDir / "bad" / "B.dpr").string(), "--query",
           "Pascal with statements"});
  // The second line of the file doesn't begin with a hyphen. Going on with half of the settings
  // would select other code without a word, so init stops with the file and line.
  EXPECT_EQ(2, r.Status);
  EXPECT_EQ("morvane-cli init: Malformed project options (" + (fDir / "bad" / "B.cfg").string() +
                ":2): not a compiler option (they begin with '-').\n",
            r.Err);
  // Neither --from nor --project is given, so init doesn't know what the project would be.
  r = cli({"init", ws, "--query", "Pascal with statements"});
  EXPECT_EQ(2, r.Status);
}

}  // namespace

namespace {

TEST_F(QVCli, SetupSaysAMalformedStarterRulesFileAndRegistersThePackages) {
  writeFile(fDir / "bin" / "starter-rules.json", "{\"rules\": [\n  {\"id\": }\n]}\n");
  TRun r = cli({"setup"});
  EXPECT_EQ(1, r.Status);
  EXPECT_NE(std::string::npos, r.Out.find("Registered package Test Language")) << r.Out;
  // Compared only up to and including the position, whose text is 7 characters long; what follows
  // is the JSON parser's own wording.
  EXPECT_EQ("morvane-cli setup: Unable to read the starter queries: " +
                (fDir / "bin" / "starter-rules.json").string() + ":2:10: ",
            r.Err.substr(0, r.Err.find(":2:10: ") + 7))
      << r.Err;
  EXPECT_EQ(1, std::count(r.Err.begin(), r.Err.end(), '\n')) << r.Err;
}

}  // namespace

namespace {

// The example's projects and the starter rules over the example give the same hits, in every
// format of check.
TEST_F(QVCliPascal, CheckWithTheStarterRulesFindsWhatTheExampleRunFinds) {
  fs::path dfm = fs::path(QV_CLI_PATH).parent_path() / "dfmpkg.mlp";
  if (!fs::exists(dfm)) GTEST_SKIP() << "no " << dfm;
  fs::copy_file(dfm, fDir / "bin" / "dfmpkg.mlp");
  ASSERT_EQ(0, cli({"setup"}).Status);
  const std::string examples = std::string(QV_CLI_SOURCE_DIR) + "/examples";
  const std::string inventory = examples + "/inventory";
  const std::string rules = (fDir / "bin" / "starter-rules.json").string();
  TRun r =
      cli({"check", "--rules", rules, "--relative-to", examples, "--format", "json", inventory});
  ASSERT_EQ(0, r.Status) << r.Err;  // the starter findings are warnings and notes
  const auto report = nlohmann::json::parse(r.Out);
  const std::string sarif =
      cli({"check", "--rules", rules, "--relative-to", examples, "--format", "sarif", inventory})
          .Out;
  const std::string text =
      cli({"check", "--rules", rules, "--relative-to", examples, inventory}).Out;
  const std::string csv =
      cli({"check", "--rules", rules, "--relative-to", examples, "--format", "csv", inventory}).Out;
  const auto log = nlohmann::json::parse(sarif);
  // Pairs a starter query, run through a workspace, with the starter rule of the same content,
  // used by check. Both ways have to give the same hits for the example.
  struct Project {
    std::string Package, Query, Rule;
  } projects[] = {
      {"Borland Delphi 5 Text DFM", "DFM event handlers", "dfm-event-handlers"},
      {"Borland Delphi 5 Object Pascal", "Pascal routines", "pascal-routines"},
      {"Borland Delphi 5 Object Pascal", "Pascal swallowed exceptions",
       "pascal-swallowed-exceptions"},
      {"Borland Delphi 5 Object Pascal", "Pascal with statements", "pascal-with-statements"},
  };
  const std::string ws = (fDir / "inventory.mws").string();
  for (const auto& p : projects) {
    ASSERT_EQ(0, cli({"init", ws, "--project", p.Rule, "--package", p.Package, "--query", p.Query,
                      inventory})
                     .Status);
    TRun run = cli({"run", ws, "--project", p.Rule, "--format", "json"});
    ASSERT_EQ(0, run.Status) << run.Err;
    // Multisets ignore the order, in which the two commands may differ, but still count equal
    // rows, so a hit reported twice by one of them is noticed.
    std::multiset<std::vector<std::string>> expected, got;
    TQVHitTable hits = QVReadHitsJson(run.Out);
    for (const auto& row : hits.Rows) expected.insert(row);
    size_t inSarif = 0, inText = 0, inCsv = 0;
    for (const auto& res : report["results"]) {
      if (res["rule"] != p.Rule) continue;
      std::vector<std::string> row;
      // The cells are fetched by the column names of the run's table, so both rows have the same
      // order whatever the order in the check's report is.
      for (const auto& c : hits.Columns) row.push_back(res["columns"][c].get<std::string>());
      got.insert(row);
    }
    for (const auto& res : log["runs"][0]["results"]) inSarif += res["ruleId"] == p.Rule;
    // In the text format each finding ends with its rule id in brackets and a line end; including
    // the line end keeps the same letters inside a message from being counted.
    for (size_t at = text.find("[" + p.Rule + "]\n"); at != std::string::npos;
         at = text.find("[" + p.Rule + "]\n", at + 1))
      ++inText;
    for (size_t at = csv.find("," + p.Rule + ","); at != std::string::npos;
         at = csv.find("," + p.Rule + ",", at + 1))
      ++inCsv;
    // Without this a rule that finds nothing in the example would pass all the comparisons below
    // with zero on both sides.
    EXPECT_FALSE(expected.empty()) << p.Rule;
    EXPECT_EQ(expected, got) << p.Rule;
    EXPECT_EQ(expected.size(), inSarif) << p.Rule;
    EXPECT_EQ(expected.size(), inText) << p.Rule;
    EXPECT_EQ(expected.size(), inCsv) << p.Rule;
  }

  // The one pass over all rules finds what each rule finds on its own, over the examples and the
  // starter fixtures (csv records; the errors of the json report).
  const auto rulesDoc = nlohmann::json::parse(readFile(rules));
  const std::string fixtures = std::string(QV_CLI_SOURCE_DIR) + "/host/shell/starter-tests";
  for (const std::string& path : {inventory, fixtures}) {
    const auto records = [](const std::string& Csv) {
      std::multiset<std::string> lines;
      // Skips the heading and cuts the rest at each CRLF. That suits records whose cells have no
      // CRLF of their own and relies on the last record being ended too.
      for (size_t at = Csv.find("\r\n") + 2, next; at < Csv.size(); at = next + 2) {
        next = Csv.find("\r\n", at);
        lines.insert(Csv.substr(at, next - at));
      }
      return lines;
    };
    const TRun all = cli({"check", "--rules", rules, "--relative-to", examples, "--format", "csv",
                          "--no-fail-on-findings", path});
    std::multiset<std::string> each;
    for (const auto& rule : rulesDoc["rules"]) {
      // Wraps the one rule in a rules file of its own. The file is overwritten in each round, and
      // the check reads it before the next one starts.
      writeFile(fDir / "one.json", nlohmann::json({{"rules", {rule}}}).dump());
      const TRun one = cli({"check", "--rules", (fDir / "one.json").string(), "--relative-to",
                            examples, "--format", "csv", "--no-fail-on-findings", path});
      EXPECT_EQ(all.Status, one.Status) << rule["id"] << one.Err;
      // Moves the records over from the temporary set; in a multiset equal records are all kept,
      // so hits that two rules give alike are counted twice here, as in the joint run.
      each.merge(records(one.Out));
    }
    EXPECT_FALSE(each.empty()) << path;
    EXPECT_EQ(each, records(all.Out)) << path;
  }
}

}  // namespace

namespace {

// check --shard K/N splits each package's files as query --shard does; merge joins the shards'
// json or SARIF reports into the bytes one check writes: findings, failed files, a rule's error
// that every shard says (said once), suppressions and counts.
TEST_F(QVCliPascal, CheckShardsMergeIntoTheReportOfOneCheck) {
  fs::path dfm = fs::path(QV_CLI_PATH).parent_path() / "dfmpkg.mlp";
  if (!fs::exists(dfm)) GTEST_SKIP() << "no " << dfm;
  fs::copy_file(dfm, fDir / "bin" / "dfmpkg.mlp");
  ASSERT_EQ(0, cli({"setup"}).Status);
  const fs::path repo = fDir / "repo";
  for (int i = 0; i < 7; ++i) {
    std::string unit = "unit U" + std::to_string(i) +
                       ";\ninterface\nimplementation\nprocedure P(A: TObject);\nbegin\n";
    // The units get 0, 1 or 2 with statements in turn, so shards differ in their number of
    // findings. U4 has one more, which is suppressed and has to survive the merge as such.
    for (int w = 0; w < i % 3; ++w) unit += "  with A do Free;\n";
    if (i == 4) unit += "  with A do Free; // morvane:ignore pascal-with-statements\n";
    writeFile(repo / "src" / ("U" + std::to_string(i) + ".pas"), unit + "end;\nend.\n");
  }
  // One file fails in the parser and one for want of its include file; these are the 2 failed of
  // the 12 files, which are 9 units and 3 forms.
  writeFile(repo / "src" / "Broken.pas", "unit Broken;\ninterface\nprocedure ;\nend.\n");
  writeFile(repo / "src" / "NoInc.pas", "unit NoInc;\n{$I missing.inc}\ninterface\nend.\n");
  for (int i = 0; i < 3; ++i)
    writeFile(
        repo / "forms" / ("F" + std::to_string(i) + ".dfm"),
        "object F" + std::to_string(i) + ": TForm\r\n  Caption = 'F'\r\n  OnShow = S\r\nend\r\n");
  writeFile(repo / "broken.json",
            R"({"rules": [{"id": "broken", "package": "Borland Delphi 5 Object Pascal", )"
            R"("where": "//r[<%no_such_rule%>]"}]})");
  const std::vector<std::string> check = {"check",
                                          "--rules",
                                          (fDir / "bin" / "starter-rules.json").string(),
                                          "--rules",
                                          (repo / "broken.json").string(),
                                          "--relative-to",
                                          repo.string(),
                                          repo.string()};
  for (const std::string format : {"json", "sarif"}) {
    std::vector<std::string> args = check;
    args.insert(args.end(), {"--format", format});
    const TRun whole = cli(args);
    ASSERT_EQ(1, whole.Status) << whole.Err;  // the broken rule and the files that fail
    EXPECT_NE(std::string::npos, whole.Err.find("12 files, 10 compiled (")) << whole.Err;
    EXPECT_NE(std::string::npos, whole.Err.find(" 2 failed, 31 findings (1 suppressed) in "))
        << whole.Err;
    // A single shard is the plain report again, and with 12 some shards have very little to do;
    // the merged bytes must not depend on the number.
    for (size_t n : {1, 2, 3, 5, 12}) {
      std::vector<std::string> merge = {"merge"};
      size_t files = 0;
      for (size_t k = 1; k <= n; ++k) {
        const fs::path part = fDir / (std::to_string(k) + "." + format);
        std::vector<std::string> shard = args;
        shard.insert(shard.end(), {"--shard", std::to_string(k) + "/" + std::to_string(n),
                                   "--output", part.string()});
        const TRun r = cli(shard);
        EXPECT_LE(r.Status, 1) << r.Err;  // a shard without Pascal files runs no broken rule
        // The summary is the last line and begins with the number of files. The search for the
        // line end before it starts two characters from the end, to pass over the final one; if
        // there is only one line, npos + 1 is 0 and the number is read from the start.
        files += std::stoul(r.Err.substr(r.Err.rfind('\n', r.Err.size() - 2) + 1));
        merge.push_back(part.string());
      }
      EXPECT_EQ(12u, files) << format << " " << n;  // every file in exactly one shard
      const TRun merged = cli(merge);
      EXPECT_EQ(0, merged.Status) << merged.Err;
      // The order of findings, the summary counts and the broken rule's error, said by several
      // shards but wanted once, all have to agree with the undivided check.
      EXPECT_EQ(whole.Out, merged.Out) << format << " " << n;
      if (format == "sarif" && n == 3) {
        writeFile(fDir / "merged.sarif", merged.Out);
        expectValidSarif(fDir / "merged.sarif");
      }
    }
  }
  // Reports of two kinds, or SARIF logs of other rules, are no shards of one check.
  TRun r = cli({"merge", (fDir / "1.json").string(), (fDir / "1.sarif").string()});
  EXPECT_EQ(2, r.Status);
  EXPECT_NE(std::string::npos, r.Err.find("merge joins one kind")) << r.Err;
  std::vector<std::string> other = check;
  // Takes out the second --rules and its file, so the log comes from a check with other rules and
  // must not be merged with the shards.
  other.erase(other.begin() + 3, other.begin() + 5);
  other.insert(other.end(), {"--format", "sarif", "--output", (fDir / "other.sarif").string()});
  cli(other);
  r = cli({"merge", (fDir / "1.sarif").string(), (fDir / "other.sarif").string()});
  EXPECT_EQ(2, r.Status);
  EXPECT_NE(std::string::npos, r.Err.find("not a shard of the same check")) << r.Err;
  writeFile(fDir / "bad.json", "{\"results\": 3}");
  EXPECT_EQ(2, cli({"merge", (fDir / "bad.json").string()}).Status);
  std::vector<std::string> badShard = check;
  badShard.insert(badShard.end(), {"--shard", "3/2"});
  EXPECT_EQ(2, cli(badShard).Status);
}

// A project stops listing errors after its limit (100); a check lists and counts every file that
// fails, however many.
TEST_F(QVCliPascal, CheckCountsEveryFailedFileBeyondTheErrorLimitOfAProject) {
  ASSERT_EQ(0, cli({"setup"}).Status);
  // 120 files are enough to go beyond the limit of 100, so a check that kept a project's limit
  // would list too few and say so.
  for (int i = 0; i < 120; ++i)
    writeFile(fDir / "bad" / ("B" + std::to_string(i) + ".pas"),
              "unit B;\ninterface\nprocedure ;\nend.\n");
  writeFile(fDir / "rules.json",
            R"({"rules": [{"id": "units", "package": "Borland Delphi 5 Object Pascal", )"
            R"("where": "/url"}]})");
  const TRun r = cli({"check", "--rules", (fDir / "rules.json").string(), "--relative-to",
                      fDir.string(), "--format", "json", (fDir / "bad").string()});
  ASSERT_EQ(1, r.Status) << r.Err;
  EXPECT_NE(std::string::npos, r.Err.find("120 files, 0 compiled (0 reused), 120 failed, "))
      << r.Err;
  EXPECT_EQ(std::string::npos, r.Err.find("maximum number of errors")) << r.Err;
  const auto report = nlohmann::json::parse(r.Out);
  // A set of names, because one file may have several error entries; what counts is that each of
  // the 120 files appears.
  std::set<std::string> failing;
  for (const auto& e : report["errors"])
    if (e.contains("file")) failing.insert(e["file"].get<std::string>());
  EXPECT_EQ(120u, failing.size());
}

// Files named one by one go to the package that reads them, as a folder's files do: the unit
// is not handed to the form package (whose failure would be reported and would take the unit's
// tree away), and a missing unit is reported once. The second check reuses both trees.
TEST_F(QVCliPascal, CheckGivesFilesNamedOneByOneToThePackageThatReadsThem) {
  fs::path dfm = fs::path(QV_CLI_PATH).parent_path() / "dfmpkg.mlp";
  if (!fs::exists(dfm)) GTEST_SKIP() << "no " << dfm;
  fs::copy_file(dfm, fDir / "bin" / "dfmpkg.mlp");
  ASSERT_EQ(0, cli({"setup"}).Status);
  const std::string unit = (fDir / "src" / "A.pas").string();
  const std::string form = (fDir / "src" / "F.dfm").string();
  const std::string missing = (fDir / "src" / "Missing.pas").string();
  writeFile(unit, "unit A;\ninterface\nimplementation\nend.\n");
  writeFile(form, "object F: TF\n  Left = 1\nend\n");
  writeFile(fDir / "rules.json",
            R"({"rules": [{"id": "units", "package": "Borland Delphi 5 Object Pascal", )"
            R"("where": "/url"}, {"id": "forms", "package": "Borland Delphi 5 Text DFM", )"
            R"("where": "/url"}]})");
  // The first round makes the trees of the unit and the form, the second has to find both. A tree
  // that was removed by an attempt with the wrong package would make the second count smaller than
  // 2.
  for (const char* reused : {"0", "2"}) {
    const TRun r = cli({"check", "--rules", (fDir / "rules.json").string(), "--relative-to",
                        fDir.string(), "--format", "json", unit, form, missing});
    ASSERT_EQ(1, r.Status) << r.Err;  // the missing unit
    EXPECT_NE(std::string::npos,
              r.Err.find(std::string("3 files, 2 compiled (") + reused + " reused), 1 failed, "))
        << r.Err;
    const auto report = nlohmann::json::parse(r.Out);
    ASSERT_FALSE(report["errors"].empty()) << r.Out;
    for (const auto& e : report["errors"])
      EXPECT_NE(std::string::npos, e.dump().find("Missing.pas")) << e.dump();
    std::set<std::string> found;
    // Both rules select the root element, which every tree has. A file read by the wrong package
    // would therefore show up under the other rule's id.
    for (const auto& f : report["results"])
      found.insert(f["rule"].get<std::string>() + " " + f["file"].get<std::string>());
    EXPECT_EQ((std::set<std::string>{"forms src/F.dfm", "units src/A.pas"}), found) << r.Out;
  }
}

TEST_F(QVCliPascal, CheckTestRunsTheRulesOverFixturesAndSaysMissingAndUnexpectedHits) {
  // Every starter rule's package is installed (a rule without its package is an error).
  fs::path dfm = fs::path(QV_CLI_PATH).parent_path() / "dfmpkg.mlp";
  if (!fs::exists(dfm)) GTEST_SKIP() << "no " << dfm;
  fs::copy_file(dfm, fDir / "bin" / "dfmpkg.mlp");
  ASSERT_EQ(0, cli({"setup"}).Status);
  // The starter rules (the default) and their fixtures agree.
  TRun r = cli({"check", "--test", std::string(QV_CLI_SOURCE_DIR) + "/host/shell/starter-tests"});
  EXPECT_EQ(0, r.Status) << r.Out << r.Err;
  EXPECT_EQ("", r.Out);
  EXPECT_NE(std::string::npos, r.Err.find(" missing, 0 unexpected")) << r.Err;
  EXPECT_NE(std::string::npos, r.Err.find("2 fixture files, ")) << r.Err;

  writeFile(fDir / "rules.json", kCheckRules);
  writeFile(fDir / "fixtures" / "A.pas",
            "unit A; interface implementation\n"
            "procedure P(A: TObject);\n"
            "begin\n"
            "  with A do Free; // expect: with-stmt\n"
            "  A.Free; { expect: goto-stmt }\n"
            "  with A do Free;\n"
            "end;\n"
            "end.\n");
  std::string rules = readFile(fDir / "rules.json");
  // Cuts from the broken rule to the end of the text, so the closing bracket and brace have to be
  // added again. Left in, that rule would add an error of its own to the result.
  rules.erase(rules.find(",\n    {\"id\": \"broken\""));
  writeFile(fDir / "rules.json", rules + "\n  ]\n}\n");
  r = cli(
      {"check", "--test", (fDir / "fixtures").string(), "--rules", (fDir / "rules.json").string()});
  EXPECT_EQ(1, r.Status) << r.Err;
  EXPECT_EQ("A.pas:5: missing hit of goto-stmt\nA.pas:6: unexpected hit of with-stmt\n", r.Out);
  EXPECT_NE(std::string::npos, r.Err.find("1 fixture files, 2 rules, 2 expected hits, 1 missing, "
                                          "1 unexpected"))
      << r.Err;
  // The folder of fixtures belongs to --test; further paths to check make no sense beside it and
  // are refused.
  r = cli({"check", "--test", (fDir / "fixtures").string(), (fDir / "fixtures").string()});
  EXPECT_EQ(2, r.Status);

  // A form's text has no comments: its marks are in the sidecar FILE.expect, each line's text
  // checked when the mark gives it; a form's own text that looks like a mark is no mark.
  writeFile(fDir / "forms" / "F.dfm",
            "object F: TForm\r\n"
            "  Caption = '// expect: dfm-obj'\r\n"
            "  object B: TButton\r\n"
            "  end\r\n"
            "  object C: TButton\r\n"
            "  end\r\n"
            "end\r\n");
  writeFile(fDir / "forms" / "dfm.json",
            R"({"rules": [{"id": "dfm-obj", "package": "Borland Delphi 5 Text DFM", )"
            R"("where": "//r[<%object_decl%>]"}]})");
  const std::vector<std::string> forms = {"check", "--test", (fDir / "forms").string(), "--rules",
                                          (fDir / "forms" / "dfm.json").string()};
  // A line gives the line number and the rule ids, optionally followed by the text that the line
  // should have. Comments and empty lines are passed over, and the three marks match the three
  // objects of the form.
  writeFile(fDir / "forms" / "F.dfm.expect",
            "# the objects\n1: dfm-obj | object F: TForm\n\n3: dfm-obj\n5: dfm-obj\n");
  r = cli(forms);
  EXPECT_EQ(0, r.Status) << r.Out << r.Err;
  EXPECT_EQ("", r.Out);
  writeFile(fDir / "forms" / "F.dfm.expect",
            "1: dfm-obj | object F: TFrame\n3: dfm-obj\n9: dfm-obj\n5 dfm-obj\n");
  r = cli(forms);
  EXPECT_EQ(1, r.Status) << r.Err;
  EXPECT_EQ(
      "F.dfm.expect:1: line 1 reads 'object F: TForm', not 'object F: TFrame'\n"
      "F.dfm.expect:3: the fixture has no line 9\n"
      "F.dfm.expect:4: a mark is 'LINE: RULE-ID[, RULE-ID]... [| TEXT]'\n"
      "F.dfm:1: unexpected hit of dfm-obj\n"
      "F.dfm:5: unexpected hit of dfm-obj\n",
      r.Out);
}

}  // namespace
