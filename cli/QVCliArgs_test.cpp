/*
 * Pins down how the parser turns an argument list into a TQVCliArgs, how it refuses bad usage, and
 * what the help texts say. The parse tests pass the arguments without a program name and read the
 * result back through its fields and accessors. The help tests render text from the real command
 * table, so changing a row there can fail them. Messages are compared in full and help by
 * fragments, so a reworded message has to be changed here as well. The tests share no state and
 * can run in any order.
 */
#include "QVCliArgs.h"

#include <gtest/gtest.h>

namespace {

TEST(QVCliArgs, ParsesFlagsPositionalsAndGlobalsAnywhere) {
  // Only the first "=" of "--column=B=." separates flag from value, which leaves "B=.". A flag
  // takes exactly one value, so "more" after "o.bin" is positional again.
  TQVCliArgs a =
      QVCliParseArgs({"--quiet", "query", "--where", "//r", "--column", "A=@ln", "--column=B=.",
                      "src", "--options", "o.bin", "more", "--format=csv", "--temp", "/t"});
  EXPECT_EQ("query", a.Command);
  EXPECT_TRUE(a.Quiet);
  EXPECT_EQ("o.bin", a.OptionsFile);
  EXPECT_EQ("/t", a.TempDir);
  EXPECT_EQ("//r", a.value("--where"));
  EXPECT_EQ((std::vector<std::string>{"A=@ln", "B=."}), a.values("--column"));
  EXPECT_EQ("csv", a.value("--format"));
  EXPECT_EQ((std::vector<std::string>{"src", "more"}), a.Positional);
  EXPECT_FALSE(a.has("--package"));
  // Asking for a flag that was not given, even one with an unknown name, yields the default
  // instead of an error.
  EXPECT_EQ("text", a.value("--format-none", "text"));
}

// Unlike a command's own single-use flags, where a second "--package" is refused, global flags may
// be repeated on both sides of the command.
TEST(QVCliArgs, GlobalFlagsMayRepeatAndTheLastValueHolds) {
  TQVCliArgs a = QVCliParseArgs({"--quiet", "--temp", "/t", "--options", "a.bin", "packages",
                                 "--quiet", "--temp", "/u", "--options=b.bin"});
  EXPECT_TRUE(a.Quiet);
  EXPECT_EQ("/u", a.TempDir);
  EXPECT_EQ("b.bin", a.OptionsFile);
  // Zero can only mean that the flag is absent, since an explicit "--jobs 0" is refused.
  EXPECT_EQ(0u, a.Jobs);  // all cores
  EXPECT_EQ(3u, QVCliParseArgs({"--jobs", "2", "packages", "--jobs=3"}).Jobs);
}

TEST(QVCliArgs, DoubleDashEndsTheFlags) {
  // Without the "--" the file name would be read as an option. The separator itself does not end
  // up in Positional.
  TQVCliArgs a = QVCliParseArgs({"tree", "--", "--odd-name.dfm"});
  EXPECT_EQ((std::vector<std::string>{"--odd-name.dfm"}), a.Positional);
}

TEST(QVCliArgs, HelpNeedsNoArguments) {
  TQVCliArgs a = QVCliParseArgs({"run", "--help"});
  EXPECT_TRUE(a.Help);
  EXPECT_EQ("run", a.Command);
  EXPECT_TRUE(QVCliParseArgs({"--help"}).Help);
}

// The hint depends on how far parsing got: an empty "--options" before "packages" points to the
// general help, after it to the help of "packages". An empty value counts as a missing one.
TEST(QVCliArgs, BadUsageIsOneClearMessage) {
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate' (see 'morvane-cli --help')."},
      {{"tree", "a.dfm", "--where", "x"},
       "unknown option '--where' (see 'morvane-cli tree --help')."},
      {{"tree", "a.dfm", "--package"},
       "option '--package' needs a value P (see 'morvane-cli tree --help')."},
      {{"run", "w.mws", "--save=yes"},
       "option '--save' takes no value (see 'morvane-cli run --help')."},
      {{"tree", "a.dfm", "--package", "A", "--package", "B"},
       "option '--package' may be given only once (see 'morvane-cli tree --help')."},
      {{"tree"},
       "missing arguments: usage is 'morvane-cli tree FILE [--package P] [--text-form]' (see "
       "'morvane-cli "
       "tree --help')."},
      {{"packages", "extra"}, "unexpected argument 'extra' (see 'morvane-cli packages --help')."},
      {{"run", "w.mws", "--save", "--save"},
       "option '--save' may be given only once (see 'morvane-cli run --help')."},
      {{"--options=", "packages"},
       "option '--options' needs a value FILE (see 'morvane-cli --help')."},
      {{"packages", "--options", ""},
       "option '--options' needs a value FILE (see 'morvane-cli packages --help')."},
      {{"query", "--where", "/x", "--output", "", "p"},
       "option '--output' needs a value FILE (see 'morvane-cli query --help')."},
      {{"query", "--where", "x", "--format", "xml", "p"},
       "unknown format 'xml': use text, csv, json or html."},
      {{"--jobs", "0", "packages"},
       "option '--jobs' needs a number of threads from 1 to 9999, not '0'."},
      {{"packages", "--jobs=-2"},
       "option '--jobs' needs a number of threads from 1 to 9999, not '-2'."},
      {{"packages", "--jobs", "12345"},
       "option '--jobs' needs a number of threads from 1 to 9999, not '12345'."},
  };
  for (const auto& c : cases) {
    try {
      QVCliParseArgs(c.argv);
      // Reached only when nothing was thrown. It does not end the test, so the remaining rows
      // still run.
      ADD_FAILURE() << "no error for " << c.argv[0];
    } catch (const EQVError& e) {
      EXPECT_EQ(c.message, e.what());
      EXPECT_EQ(TQVErrorKind::Usage, e.Kind());
    }
  }
}

TEST(QVCliArgs, EveryCommandHasHelpNamingItsFlags) {
  // Walking the table covers a new command without an edit here.
  for (const auto& c : QVCliCommands()) {
    std::string help = QVCliCommandHelp(c);
    EXPECT_EQ(0u, help.find("usage: morvane-cli " + c.Name)) << help;
    for (const auto& f : c.Flags) EXPECT_NE(std::string::npos, help.find(f.Name)) << c.Name;
    EXPECT_NE(std::string::npos, help.find("--options")) << c.Name;
    // The spaces on both sides keep a name from matching inside a longer one.
    EXPECT_NE(std::string::npos, QVCliOverviewHelp().find("  " + c.Name + " ")) << c.Name;
  }
}

// Some phrases contain a line break, so they fix the wrapping of the help too: rewrapping a
// paragraph can fail a row although its words are unchanged.
TEST(QVCliArgs, HelpSaysWhatEveryArgumentNames) {
  struct Case {
    const char* command;
    const char* phrase;
  } cases[] = {
      {"schema", "P names the package: its BaseLanguage, its PackageGuid or a library path."},
      {"init", "--package P           an installed package"},
      {"query", "--where and --column take XPath as you write it"},
      {"query", "Queries\nstored in the options keep their stored form: there < is written &lt;"},
      {"query", "<%with_stmt%>, <%tkExcept%>"},
      {"query", "Without --package, the installed package whose file filter passes the files"},
      {"tree", "--names and\n--lines add attributes"},
      {"query", "--column NAME=XPATH   a column of the hits, evaluated on each hit; repeatable"},
      {"run", "--project NAME|GUID   run this project (by Name or ProjectGuid); repeatable"},
  };
  for (const auto& c : cases) {
    const TQVCliCommandDef* def = QVCliFindCommand(c.command);
    // Has to be an ASSERT, because the next statement dereferences the pointer.
    ASSERT_NE(nullptr, def) << c.command;
    EXPECT_NE(std::string::npos, QVCliCommandHelp(*def).find(c.phrase))
        << c.command << ": " << c.phrase;
  }
}

}  // namespace
