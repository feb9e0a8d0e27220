/*
 * Checks the exact bytes the console and its progress object put on a stream. Output goes to a
 * temporary file and is read back with written(), except in the escape test, which needs a
 * pseudo-terminal because writeLine escapes only when isatty says so. fitProgress is static and is
 * called directly.
 */
#include "QVCliConsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QVInterfacePtr.h"

namespace {

/// What a console wrote into a temporary file.
std::string written(std::FILE* f) {
  std::fflush(f);
  // After the last write the stream position equals the output's length, so the size must be taken
  // before the rewind.
  std::string s(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  s.resize(std::fread(s.data(), 1, s.size(), f));
  return s;
}

TEST(QVCliConsole, ProgressLineCountsFilesAndMakesWayForEvents) {
  std::FILE* f = std::tmpfile();
  TQVCliConsole console(f, true, false);
  TQVIntf<TQVCliProgress> progress(new TQVCliProgress(console));
  progress->setTotal(2);
  progress->BeginBusy(nullptr);
  // This announcement is dropped without counting, so the next message is number 1 of 2.
  progress->SetMessage(nullptr, u"Processing files...");
  progress->SetMessage(nullptr, u"/src/a.dfm");
  // The event clears the progress line first; its CR and LF then become one space each, hence two
  // spaces before the line end.
  console.event("/src/a.dfm:3:1: error: Syntax error.\r\n");
  progress->SetMessage(nullptr, u"/src/b.dfm");
  progress->EndBusy(nullptr);
  EXPECT_EQ(
      "\r[1/2] /src/a.dfm\x1b[K\r\x1b[K/src/a.dfm:3:1: error: Syntax error.  \n"
      "\r[2/2] /src/b.dfm\x1b[K\r\x1b[K",
      written(f));
  std::fclose(f);
}

TEST(QVCliConsole, ATerminalSeesControlCharactersAsEscapes) {
  // A file name with U+009B (CSI) and ESC in it, written to a pseudo-terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  std::FILE* slave = std::fopen(ptsname(master), "w");
  ASSERT_NE(nullptr, slave);
  {
    TQVCliConsole console(slave, false, false);
    // The literal is split because \x9B would otherwise take the digit 2 into the same hex escape.
    console.event(
        "/src/\xC2\x9B"
        "2J\x1B[31m.pas: error: Syntax error.");
  }
  std::fclose(slave);
  std::string seen;
  char buf[256];
  // Non-blocking reads end the loop once the bytes are used up instead of waiting for more.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    seen.append(buf, static_cast<size_t>(n));
  close(master);
  // The terminal turns the final \n into \r\n.
  EXPECT_EQ("/src/\\x9B2J\\x1B[31m.pas: error: Syntax error.\r\n", seen);
}

TEST(QVCliConsole, NoProgressOffTerminalAndNoEventsWhenQuiet) {
  std::FILE* f = std::tmpfile();
  {
    TQVCliConsole console(f, false, true);
    TQVIntf<TQVCliProgress> progress(new TQVCliProgress(console));
    progress->setTotal(1);
    // progress() drops this because ShowProgress is false, and event() returns early when quiet;
    // error() checks neither flag.
    progress->SetMessage(nullptr, u"/src/a.dfm");
    console.event("an event");
    console.error("a failure");
    // The context hands out the progress object itself.
    TQVIntf<IQVProgress> p = TQVIntf<IQVProgress>::adopt(progress->IProgress());
    EXPECT_EQ(static_cast<IQVProgress*>(progress.get()), p.get());
    EXPECT_EQ(1, p->CanContinueBusy());
  }
  EXPECT_EQ("a failure\n", written(f));
  std::fclose(f);
}

TEST(QVCliConsole, EveryMessageIsOneLine) {
  struct Case {
    bool failure;
    std::string message;
    std::string written;
  } cases[] = {
      {false, "plain", "plain\n"},
      {false, "two\nlines", "two lines\n"},
      {true, "compilation error:\r\nelement value-of", "compilation error:  element value-of\n"},
      {true, "ends in a break\n", "ends in a break \n"},
  };
  for (const auto& c : cases) {
    std::FILE* f = std::tmpfile();
    TQVCliConsole console(f, false, false);
    if (c.failure)
      console.error(c.message);
    else
      console.event(c.message);
    EXPECT_EQ(c.written, written(f)) << c.message;
    std::fclose(f);
  }
}

TEST(QVCliConsole, LongProgressLinesKeepTheCounterAndThePathsEnd) {
  // The counter takes 6 characters and the dots 3, which leaves 19 - 6 - 3 = 10 for the path's
  // end, /Unit1.dfm.
  EXPECT_EQ("[3/9] .../Unit1.dfm",
            TQVCliConsole::fitProgress("[3/9] /very/long/folder/Unit1.dfm", 19));
  EXPECT_EQ("[3/9] /a.dfm", TQVCliConsole::fitProgress("[3/9] /a.dfm", 19));
}

}  // namespace
