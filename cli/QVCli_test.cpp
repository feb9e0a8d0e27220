// Runs the real morvane-cli binary: each test gets a fresh folder with its own options file and
// temp folder, and checks standard output, standard error and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

[[maybe_unused]] void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class QVCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvcli_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    fDir = tmpl;
    fs::create_directories(fDir / "tmp");
  }
  void TearDown() override { fs::remove_all(fDir); }

  /// Runs the binary with the test's options file and temp folder in front of Args.
  TRun cli(std::vector<std::string> Args, bool WithOptions = true) {
    std::vector<std::string> argv = {QV_CLI_PATH};
    if (WithOptions) {
      argv.insert(argv.end(), {"--options", (fDir / "morvane.bin").string(), "--temp",
                               (fDir / "tmp").string()});
    }
    argv.insert(argv.end(), Args.begin(), Args.end());
    TRun r;
    fs::path out = fDir / "stdout", err = fDir / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int n = open("/dev/null", O_RDONLY);
      dup2(o, 1);
      dup2(e, 2);
      dup2(n, 0);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = readFile(out);
    r.Err = readFile(err);
    return r;
  }

  fs::path fDir;
};

TEST_F(QVCli, HelpOfEveryCommandGoesToStandardOutput) {
  for (const char* c : {"tree", "query", "run", "init", "schema", "packages", "queries", "setup"}) {
    TRun r = cli({c, "--help"});
    EXPECT_EQ(0, r.Status) << c;
    EXPECT_EQ(0u, r.Out.find(std::string("usage: morvane-cli ") + c)) << r.Out;
    EXPECT_EQ("", r.Err) << c;
  }
  TRun r = cli({"--help"}, false);
  EXPECT_EQ(0, r.Status);
  EXPECT_NE(std::string::npos, r.Out.find("commands:"));
}

TEST_F(QVCli, BadUsageExitsWithTwoAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, ""},
      {{"nonsense"}, "morvane-cli: unknown command 'nonsense' (see 'morvane-cli --help').\n"},
      {{"run"},
       "morvane-cli: missing arguments: usage is 'morvane-cli run WORKSPACE.mws [--project "
       "NAME|GUID]... [--format F] [--output FILE] [--save]' (see 'morvane-cli run --help').\n"},
      {{"query", "--where", "//r", "--format", "yaml", "."},
       "morvane-cli: unknown format 'yaml': use text, csv, json or html.\n"},
  };
  for (const auto& c : cases) {
    TRun r = cli(c.args, false);
    EXPECT_EQ(2, r.Status);
    EXPECT_EQ("", r.Out);
    if (!c.err.empty()) {
      EXPECT_EQ(c.err, r.Err);
    }
  }
}

}  // namespace
