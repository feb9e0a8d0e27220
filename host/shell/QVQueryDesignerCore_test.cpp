/*
 * Tests the designer core against the real Pascal package: a small unit is written to a temporary
 * file, parsed into the fixture's tree, and queried, with nodes, positions, rows and errors
 * compared to values counted by hand from that text. The worker and project-run tests drive their
 * own threads on the same file and package, collecting results through callbacks. The fixture's
 * tests are skipped when the package library has not been built; the stored-text test at the end
 * needs neither package nor file.
 */
#include "QVQueryDesignerCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "QVInterfacePtr.h"
#include "QVObjectSchema.h"
#include "QVPackageF.h"
#include "QVWorkspaceBuild.h"

namespace {

const char* const kUnit =
    "unit U;\r\n"
    "interface\r\n"
    "implementation\r\n"
    "procedure P;\r\n"
    "begin\r\n"
    "  with A do\r\n"
    "    B := 1;\r\n"
    "  with C do B := 2;\r\n"
    "end;\r\n"
    "end.\r\n";

class TDesignerCore : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so the tests can use fPkg without checking
  // it. The test's name is part of the file name, so tests of this fixture running side by side do
  // not overwrite each other's source.
  void SetUp() override {
    const std::string library = QV_BIN_DIR "/pascalpkg.mlp";
    if (!std::filesystem::exists(library)) GTEST_SKIP() << "no " << library;
    QVCreateInstance(library, nullptr, fPkg);
    fFile = (std::filesystem::temp_directory_path() /
             ("qvdesigner-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pas"))
                .string();
  }
  // The error_code overload keeps a failed removal from throwing during cleanup.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(fFile, ec);
  }
  bool Parse(const std::string& Text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the package opens the file. Binary mode keeps the CR LF pairs as written on all platforms.
    std::ofstream(fFile, std::ios::binary) << Text;
    std::string error;
    const bool ok = fTree.Parse(fPkg.get(), fFile, error);
    fError = error;
    return ok;
  }
  TQVIntf<IQVMorvaneLanguagePackage> fPkg;
  TQVDesignerTree fTree;
  std::string fFile, fError;
};

TEST_F(TDesignerCore, WithStatementsAreFoundWithTheirLinesAndColumns) {
  ASSERT_TRUE(Parse(kUnit)) << fError;
  const auto r = QVEvaluateDesignerQuery(fPkg.get(), fTree, "//r[<%with_stmt%>]",
                                         {{"Line", "t/@ln"}, {"Text", "."}});
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(r.Nodes.size(), 2u);
  const auto& first = fTree.Nodes()[size_t(r.Nodes[0])];
  EXPECT_EQ(first.Name, "with_stmt");
  EXPECT_EQ(first.Line, 6);
  EXPECT_EQ(first.Column, 3);
  EXPECT_EQ(first.EndLine, 7);
  EXPECT_EQ(first.EndColumn, 11);  // just after "B := 1" (the ';' belongs to the list)
  ASSERT_EQ(r.Hits.Rows.size(), 2u);
  EXPECT_EQ(r.Hits.Rows[0][0], "6");
  EXPECT_EQ(r.Hits.Rows[1][1], "with C do B := 2");
}

TEST_F(TDesignerCore, TheDeepestNodeAtACharacterIsItsToken) {
  ASSERT_TRUE(Parse(kUnit)) << fError;
  const int i = fTree.DeepestAt(8, 8);  // the C of "with C do"
  ASSERT_GE(i, 0);
  EXPECT_TRUE(fTree.Nodes()[size_t(i)].Token);
  EXPECT_EQ(fTree.Nodes()[size_t(i)].Text, "C");
  const int space = fTree.DeepestAt(8, 7);  // the blank before C: the rule around it
  ASSERT_GE(space, 0);
  EXPECT_EQ(fTree.Nodes()[size_t(space)].Name, "with_stmt");
  EXPECT_EQ(fTree.DeepestAt(11, 1), -1);  // past the end of the file
}

TEST_F(TDesignerCore, TheXPathOfEveryNodeSelectsExactlyThatNode) {
  ASSERT_TRUE(Parse(kUnit)) << fError;
  // Guards the loop below, which would pass without checking anything on an empty tree.
  ASSERT_GT(fTree.Nodes().size(), 20u);
  for (size_t i = 0; i < fTree.Nodes().size(); ++i) {
    const std::string xpath = fTree.XPathOf(int(i));
    const auto r = QVEvaluateDesignerQuery(fPkg.get(), fTree, xpath, {});
    ASSERT_TRUE(r.Ok) << xpath << ": " << r.Error;
    // Comparing the whole vector catches both a path that misses its node and one that also
    // selects others, such as a sibling of the same name.
    ASSERT_EQ(r.Nodes, std::vector<int>{int(i)}) << xpath;
  }
  EXPECT_NE(fTree.XPathOf(0).find("<%"), std::string::npos);
}

TEST_F(TDesignerCore, ErrorsSayWhatWentWrong) {
  ASSERT_TRUE(Parse(kUnit)) << fError;
  struct Case {
    const char* where;
    const char* says;
    // Expected ErrorOffset, -1 when the position is not known. "//r[" is four characters long and
    // breaks off at its end, hence 4; the similar error after a blank is reported without an
    // offset.
    int offset;
  };
  const Case cases[] = {
      {"//r[", "Syntax error in the expression", 4},
      {"//r[<%no_such_rule%>]", "no_such_rule", -1},
      {"//r[<%with_stmt%>][", "Syntax error in the expression", -1},
      {"count(//r)", "does not select nodes", -1},
  };
  for (const auto& c : cases) {
    const auto r = QVEvaluateDesignerQuery(fPkg.get(), fTree, c.where, {});
    EXPECT_FALSE(r.Ok) << c.where;
    EXPECT_NE(r.Error.find(c.says), std::string::npos) << c.where << ": " << r.Error;
    EXPECT_EQ(r.ErrorOffset, c.offset) << c.where;
  }
}

TEST_F(TDesignerCore, ASourceThatDoesNotParseLeavesNoTreeAndSaysWhere) {
  EXPECT_FALSE(Parse("unit U;\r\ninterface\r\nimplementation\r\nbegin begin\r\n"));
  EXPECT_NE(fError.find("line"), std::string::npos) << fError;
  // A failed parse must not leave nodes behind, as callers index into Nodes().
  EXPECT_TRUE(fTree.Nodes().empty());
}

/// Waits up to 10 s for Done.
template <class F>
bool eventually(F Done) {
  // 2000 rounds of 5 ms bound the wait, so a condition that never comes true fails the test
  // instead of hanging it.
  for (int i = 0; i < 2000 && !Done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Asked once more, so a condition met during the last sleep still counts.
  return Done();
}

TEST_F(TDesignerCore, TheWorkerAnswersOnlyTheNewestRequestWithTheNewestSource) {
  // Declared outside the worker blocks because the callbacks hold references to the lock, the list
  // and the counter on the worker's thread; each worker's destructor joins that thread before
  // these go away.
  std::mutex lock;
  std::vector<std::shared_ptr<const TQVDesignerOutcome>> got;
  const auto onDone = [&](std::shared_ptr<const TQVDesignerOutcome> Outcome) {
    std::lock_guard<std::mutex> hold(lock);
    got.push_back(std::move(Outcome));
  };
  std::atomic<int> slow{0};
  // The with statements' query runs until it is stopped.
  const auto makeSlow = [&slow](const std::string& Where, const std::function<bool()>& Stopped) {
    if (Where != "//r[<%with_stmt%>]") return;
    ++slow;
    eventually(Stopped);
  };
  TQVDesignerRequest first;
  first.Source = kUnit;
  first.Where = "//r[<%with_stmt%>]";
  {
    TQVDesignerWorker worker(fPkg, fFile, {}, nullptr, onDone);
    // Set before the first Post, since the worker's thread reads it once a request is under way.
    worker.BeforeEvaluate = makeSlow;
    worker.Post(first);
    // Once the counter is 1 the first request has been parsed and is held in its evaluation, so
    // the next Post is certain to interrupt a running query and not merely replace a waiting one.
    ASSERT_TRUE(eventually([&] { return slow.load() == 1; }));
    EXPECT_TRUE(worker.Busy());
    // The next key while the first query runs: only its outcome comes, on the source posted.
    TQVDesignerRequest next;
    next.Where = "//t[. = 'B']";
    const uint64_t generation = worker.Post(next);
    worker.Wait();
    EXPECT_FALSE(worker.Busy());
    ASSERT_EQ(got.size(), size_t(1));
    EXPECT_EQ(got[0]->Generation, generation);
    // The second request brought no source, so it was answered on the tree the stopped request had
    // already parsed: one parse in all.
    EXPECT_EQ(got[0]->SourceVersion, 1u);
    EXPECT_TRUE(got[0]->SourceError.empty()) << got[0]->SourceError;
    ASSERT_TRUE(got[0]->Evaluated);
    EXPECT_TRUE(got[0]->Result.Ok) << got[0]->Result.Error;
    EXPECT_EQ(got[0]->Result.Nodes.size(), size_t(2));
    EXPECT_TRUE(got[0]->Highlighter);
    // A source that does not parse keeps the last tree and says why.
    TQVDesignerRequest broken = next;
    broken.Source = "unit U;\r\ninterface\r\nimplementation\r\nbegin begin\r\n";
    worker.Post(broken);
    worker.Wait();
    ASSERT_EQ(got.size(), size_t(2));
    // Failed parses count too, so the version rises from 1 to 2 although the tree stays.
    EXPECT_EQ(got[1]->SourceVersion, 2u);
    EXPECT_NE(got[1]->SourceError.find("line"), std::string::npos) << got[1]->SourceError;
    // The very same tree object is kept, not an equal copy, and the unchanged Where therefore
    // selects the same node indexes.
    EXPECT_EQ(got[1]->Tree, got[0]->Tree);
    EXPECT_EQ(got[1]->Result.Nodes, got[0]->Result.Nodes);
  }
  // Destroyed while an evaluation runs: it stops, and nothing comes after.
  {
    TQVDesignerWorker worker(fPkg, fFile, {}, nullptr, onDone);
    worker.BeforeEvaluate = makeSlow;
    worker.Post(first);
    // The counter carries on from the first worker, whose later requests used another Where and
    // did not raise it, so 2 means this worker's evaluation has begun.
    ASSERT_TRUE(eventually([&] { return slow.load() == 2; }));
  }
  EXPECT_EQ(got.size(), size_t(2));
}

TEST_F(TDesignerCore, RunsOverAProjectCountHitsPerFileAndReuseTheTrees) {
  const std::filesystem::path trees = fFile + ".trees";
  std::filesystem::create_directories(trees);
  std::ofstream(fFile, std::ios::binary) << kUnit;
  TAOptions options(nullptr);
  // A tree folder of the test's own, so the compiled and reused counts below do not depend on
  // trees left by other work.
  options.GetAGeneral()->SetTempFolder(trees.string());
  TAWorkspace workspace(nullptr);
  workspace.ActivateLinkTo(&options);
  auto* project = workspace.GetAProjects()->AppendEmpty();
  const std::string missing = fFile + ".missing.pas";
  // The list holds a good file, one that does not exist and the good one again, to show that a
  // failure does not end the run and that a repeated file keeps its own entry.
  QVAddFiles(project, {fFile, missing, fFile});
  // The statistics are returned by value because the run object they belong to ends with the
  // lambda. The checks are EXPECT, as a failing ASSERT returns void and cannot be used in a
  // function that returns a value.
  const auto run = [&] {
    std::atomic<int> ended{0};
    TQVDesignerProjectRun r(
        fPkg, *project, "//r[<%with_stmt%>]", {{"Line", "@ln"}}, [&ended] { ++ended; }, 2);
    r.Wait();
    EXPECT_TRUE(r.Done());
    EXPECT_EQ(ended.load(), 1);
    EXPECT_TRUE(r.Error().empty()) << r.Error();
    std::vector<int> hits;
    for (const auto& f : r.Counts()) hits.push_back(f.Hits);
    // Counts come in project order even with two threads: two hits, -1 for the missing file, two
    // hits.
    EXPECT_EQ(hits, (std::vector<int>{2, -1, 2}));
    return r.Statistics();
  };
  const TQVRunStatistics first = run();
  EXPECT_EQ(first.FilesCompiled, 1);
  EXPECT_EQ(first.FilesReused, 1);  // the same file again
  const TQVRunStatistics second = run();
  // Both entries of the good file now find the tree the first run wrote; the missing file counts
  // as neither compiled nor reused.
  EXPECT_EQ(second.FilesCompiled, 0);
  EXPECT_EQ(second.FilesReused, 2);
  // The project itself is left as it was.
  EXPECT_EQ(project->GetAErrors()->Count(), 0);
  EXPECT_EQ(project->GetAHits()->GetXML(), "");
  std::error_code ec;
  // TearDown removes only the source file, so the tree folder is cleared here.
  std::filesystem::remove_all(trees, ec);
}

TEST(DesignerText, StoredTextReadsAsTyped) {
  EXPECT_EQ(QVAttributeTextToXPath("//r[@ln &lt; 10 and . = &quot;a&amp;b&quot;]"),
            "//r[@ln < 10 and . = \"a&b\"]");
  // An entity that is not known stays as it stands, ampersand included, instead of being dropped
  // or reported.
  EXPECT_EQ(QVAttributeTextToXPath("a &unknown; b"), "a &unknown; b");
}

}  // namespace
