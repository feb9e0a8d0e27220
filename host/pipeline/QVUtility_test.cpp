/*
 * Checks the shared host helpers through their public functions: string work is compared with
 * literal results, while file, environment and process behaviour runs against the real system.
 * File tests build their inputs under a TempDir, whose destructor removes them, and touch sets
 * fixed modification times so that comparisons do not depend on the clock. errorOf turns a raised
 * EQVError into its message. Tests that change the environment, the umask or the host name put it
 * back or make the change in a child process.
 */
#include "QVUtility.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace {

// Only EQVError is caught; an exception of another type passes through and fails the test.
std::string errorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EQVError& e) {
    return e.what();
  }
  return "(no error)";
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = QVGetTempFolder() + "qvutility-XXXXXX";
    // mkdtemp fills in the XXXXXX inside the string's own buffer, so pattern must be writable.
    fPath = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::system(("rm -rf '" + fPath + "'").c_str()); }
  std::string File(const std::string& Name) const { return fPath + "/" + Name; }

 private:
  std::string fPath;
};

void touch(const std::string& Path, time_t Seconds, long Nanoseconds) {
  // The temporary stream closes at the end of this statement. Were it still open, its later flush
  // would overwrite the time set below.
  std::ofstream(Path) << "x";
  struct timespec times[2] = {{Seconds, Nanoseconds}, {Seconds, Nanoseconds}};
  // A failed ASSERT returns from this helper only; the calling test runs on.
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, Path.c_str(), times, 0));
}

}  // namespace

TEST(QVUtilityTest, FileNameExtensions) {
  // A dot counts only after the last slash, so "/src.dir/Makefile" has no extension, while a
  // leading dot does count: ".profile" gives "PROFILE".
  const std::pair<const char*, const char*> cases[] = {
      {"/src.dir/Makefile", ""},       {"a.b.pas", "PAS"}, {"Unit1.Pas", "PAS"}, {"name.", ""},
      {"/home/u/.profile", "PROFILE"}, {"plain", ""},      {"dir.x/", ""},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(ext, QVGetFileNameExtention(name)) << name;
  EXPECT_EQ("work.MWS", QVSetFileNameExtentionIfNone("work", "MWS"));
  EXPECT_EQ("work.mws", QVSetFileNameExtentionIfNone("work.mws", "MWS"));
  // A trailing dot leaves an empty extension, which is treated as none, hence the two dots.
  EXPECT_EQ("work..MWS", QVSetFileNameExtentionIfNone("work.", "MWS"));
}

TEST(QVUtilityTest, FileNameFilters) {
  const std::string pascal = "Pascal sources (*.pas;*.dpr)|*.pas;*.dpr|Forms|*.dfm";
  struct Case {
    const char* File;
    std::string Filter;
    bool Passes;
  };
  // Extensions are compared literally: "*.*" yields the extension "*", which matches neither "PAS"
  // nor an empty one, while "*." yields an empty extension and so accepts "Makefile". Patterns are
  // read from the last to the first: "*.pas;Makefile" first yields "PAS;MAKEFILE", then "PAS",
  // which matches.
  const Case cases[] = {
      {"Unit1.PAS", pascal, true},
      {"/src/Project1.dpr", pascal, true},
      {"/src/Form1.dfm", pascal, true},
      {"Unit1.inc", pascal, false},
      {"Unit1.pas", "no bars at all", false},
      {"Unit1.pas", "All files (*.*)|*.*", false},
      {"Makefile", "All files (*.*)|*.*", false},
      {"Makefile", "No extension|*.", true},
      {"Unit1.pas", "Trailing|*.pas|", true},
      {"Unit1.pas", "Pattern without dot|Makefile;*.pas", true},
      {"Unit1.pas", "Last pattern without dot|*.pas;Makefile", true},
      {"Unit1.pas", "No dot anywhere|Makefile;GNUmakefile", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Passes, QVCanFileNamePassFilter(c.File, c.Filter)) << c.File << " " << c.Filter;
  // A filter read once answers name after name as the function does.
  const TQVFileNameFilter once(pascal);
  for (const Case& c : cases)
    if (c.Filter == pascal) {
      EXPECT_EQ(c.Passes, once.Passes(c.File)) << c.File;
    }
}

TEST(QVUtilityTest, Comparisons) {
  EXPECT_EQ(0, QVUtility::CompareText("AbC", "aBc"));
  EXPECT_LT(QVUtility::CompareText("abc", "abd"), 0);
  EXPECT_LT(QVUtility::CompareText("ab", "abc"), 0);
  EXPECT_GT(QVUtility::CompareText("b", "A"), 0);
  EXPECT_NE(0, QVUtility::CompareText("\xE9", "\xC9"));  // ASCII letters only
  // The same bits order differently by signedness: 0x80000000 is above 1 as unsigned but the
  // lowest value as signed.
  EXPECT_EQ(1, CompareDWord(0x80000000u, 1));
  EXPECT_EQ(-1, CompareInt(static_cast<int32_t>(0x80000000u), 1));
  EXPECT_EQ(0, CompareDWord(7, 7));
  EXPECT_EQ(-1, CompareDWord(6, 7));
  EXPECT_EQ(1, CompareInt(8, 7));
}

TEST(QVUtilityTest, TokenSplitting) {
  std::string s = "a<%b";
  EXPECT_EQ("a", QVGetUpToNextToken("<%", s));
  EXPECT_EQ("b", s);
  s = "ab";
  EXPECT_EQ("", QVGetUpToNextToken("<%", s));
  // An empty result alone does not tell a missing token from one at the very start; that S keeps
  // its text does.
  EXPECT_EQ("ab", s);

  s = "//r[@id=<%unit%>]/t";
  std::string before, value;
  // The end token is searched only in what remains after the begin token is cut off: "unit%>]/t"
  // gives "unit" and leaves "]/t".
  QVGetUpToAndNextToken("<%", "%>", s, before, value);
  EXPECT_EQ("//r[@id=", before);
  EXPECT_EQ("unit", value);
  EXPECT_EQ("]/t", s);
}

TEST(QVUtilityTest, Encoders) {
  EXPECT_EQ("a&#32;b", QVXmlEncodeValue("a b"));
  EXPECT_EQ("x&#60;y", QVXmlEncodeValue("x<y"));
  EXPECT_EQ("&#233;", QVXmlEncodeValue("\xE9"));  // a byte of no UTF-8 sequence: its number
  // UTF-8 text: one reference per character.
  EXPECT_EQ("caf&#233;&#32;&#8364;&#128512;",
            QVXmlEncodeValue("caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80"));
  // The explicit length of 16 keeps the leading NUL, at which a plain literal would end. "@"
  // (0x40) lies just below the range that passes unchanged, and 0x7F just above it.
  EXPECT_EQ("&#0;&#38;&#34;&#39;&#64;[\\]^_`{|}~&#127;",
            QVXmlEncodeValue(std::string("\0&\"'@[\\]^_`{|}~\x7F", 16)));
  EXPECT_EQ("it&#39;s", QVJavaScriptEncodeValue("it's"));
  EXPECT_EQ("a b!#$%&()\\&#34;&#10;&#128;", QVJavaScriptEncodeValue("a b!#$%&()\\\"\n\x80"));
  // Every byte has exactly one encoding, so the XML encoder loses nothing.
  std::set<std::string> seen;
  // Each byte is encoded alone, so those from 0x80 up form no whole UTF-8 sequence and fall back
  // to their own number.
  for (int b = 0; b < 256; ++b) seen.insert(QVXmlEncodeValue(std::string(1, static_cast<char>(b))));
  EXPECT_EQ(256u, seen.size());
}

TEST(QVUtilityTest, GuidsAreRandomRegistryForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string g = QVCreateGuid();
    ASSERT_EQ(38u, g.size());
    EXPECT_EQ('{', g[0]);
    EXPECT_EQ('}', g[37]);
    for (size_t p : {9u, 14u, 19u, 24u}) EXPECT_EQ('-', g[p]) << g;
    for (char c : g)
      EXPECT_TRUE(std::string("{}-0123456789ABCDEF").find(c) != std::string::npos) << g;
    // Index 15 follows the brace, eight digits, a dash, four digits and a dash: it is the version
    // digit, which is forced to 4.
    EXPECT_EQ('4', g[15]) << g;
    seen.insert(g);
  }
  EXPECT_EQ(200u, seen.size());
}

TEST(QVUtilityTest, MachineAndUserNames) {
  // One byte is held back from gethostname so that the zeroed buffer stays terminated.
  char host[1024] = {};
  ASSERT_EQ(0, ::gethostname(host, sizeof host - 1));
  EXPECT_EQ(host, QVGetMachineName("default"));
  struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(nullptr, pw);
  EXPECT_EQ(pw->pw_name, QVGetUserName("default"));
}

// A host name longer than any fixed buffer of old still comes back whole.
TEST(QVUtilityTest, LongMachineName) {
  // 64 characters is the longest host name Linux accepts.
  const std::string longName(64, 'h');
  int pipeFds[2];
  ASSERT_EQ(0, ::pipe(pipeFds));
  // The child takes its own UTS namespace, so the new name never reaches the machine. It reports
  // one digit through the pipe (0 equal, 1 different, 2 not permitted) and leaves by _exit, so
  // that it does not run the remaining tests.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    int status = 2;
    if (::unshare(CLONE_NEWUTS) == 0 && ::sethostname(longName.data(), longName.size()) == 0)
      status = QVGetMachineName("default") == longName ? 0 : 1;
    char c = static_cast<char>('0' + status);
    (void)!::write(pipeFds[1], &c, 1);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // Stays '2' if the child ends without writing, which skips the test.
  char result = '2';
  (void)!::read(pipeFds[0], &result, 1);
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  if (result == '2') GTEST_SKIP() << "cannot set a host name here";
  EXPECT_EQ('0', result);
}

TEST(QVUtilityTest, CompareFileModifiedTimestamps) {
  TempDir dir;
  touch(dir.File("a"), 1000, 5);
  touch(dir.File("b"), 1000, 5);
  touch(dir.File("c"), 1000, 6);
  // Its nanoseconds are the largest of the four but its second is earlier, so this shows that
  // seconds decide first.
  touch(dir.File("d"), 999, 999999999);
  EXPECT_EQ(0, QVCompareFileModifiedTimestamp(dir.File("a"), dir.File("b")));
  EXPECT_EQ(-1, QVCompareFileModifiedTimestamp(dir.File("a"), dir.File("c")));
  EXPECT_EQ(1, QVCompareFileModifiedTimestamp(dir.File("a"), dir.File("d")));
  EXPECT_EQ("Cannot open file \"" + dir.File("none") + "\". No such file or directory.",
            errorOf([&] { QVCompareFileModifiedTimestamp(dir.File("none"), dir.File("a")); }));
}

TEST(QVUtilityTest, Folders) {
  std::string program = QVGetProgramFolder();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ('/', program.back());
  // Ties the test to its executable's name: the program must be built as pipeline_test.
  EXPECT_EQ(0, ::access((program + "pipeline_test").c_str(), X_OK));
  EXPECT_TRUE(QVDirectoryExists(program));
  EXPECT_FALSE(QVDirectoryExists(program + "pipeline_test"));
  EXPECT_FALSE(QVDirectoryExists(""));

  const char* saved = std::getenv("TMPDIR");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ("/var/tmp/", QVGetTempFolder());
  ::unsetenv("TMPDIR");
  EXPECT_EQ("/tmp/", QVGetTempFolder());
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1);
}

TEST(QVUtilityTest, AtomicSaveReplacesOnlyARegularFile) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, ::mkdir(dir.File("folder").c_str(), 0700));
  ASSERT_EQ(0, ::symlink(fifo.c_str(), dir.File("link").c_str()));
  // The link leads to the FIFO, so it is refused for its target's type, yet the message names the
  // path the caller gave.
  for (const std::string& target : {fifo, dir.File("folder"), dir.File("link")}) {
    try {
      QVSaveFileAtomically(target, "data");
      ADD_FAILURE() << target;
    } catch (const EQVError& e) {
      EXPECT_EQ("Unable to write file \"" + target + "\". It is not a regular file.",
                std::string(e.what()));
    }
  }
  struct stat st {};
  ASSERT_EQ(0, ::stat(fifo.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(QVUtilityTest, AtomicSaveOfANewFileFollowsTheUmask) {
  TempDir dir;
  // QVProcessUmask keeps the mask from its first call in the process, so 027 must be in force
  // before anything asks for it. A new file then gets 0666 & ~027 = 0640.
  mode_t old = ::umask(027);
  QVSaveFileAtomically(dir.File("new"), "data");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(0, ::stat(dir.File("new").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  std::ifstream in(dir.File("new"));
  std::string content;
  in >> content;
  EXPECT_EQ("data", content);
}
