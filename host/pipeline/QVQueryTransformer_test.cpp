#include "QVQueryTransformer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "QVErrors.h"
#include "QVFakePackage.h"
#include "QVMemoryDisk.h"
#include "QVTestIdentity.h"
#include "QVTestRunLog.h"
#include "QVTestSupport.h"
#include "QVTreeCache.h"
#include "QVUtility.h"

namespace {

namespace fs = std::filesystem;

using qvtest::TEventLog;

/// A progress object and context for the run: counts busy periods, cancels on request.
class TFakeProgress : public IQVProgress, public IQVMorvaneExecutionContext {
 public:
  int depth = 0, maxDepth = 0, asked = 0;
  bool aborted = false;
  std::vector<int> percentages;
  std::vector<std::string> messages;
  QVHResult QueryInterface(const TGUID&, void** Obj) override {
    *Obj = nullptr;
    return QV_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  IQVProgress* IProgress() override { return this; }
  void Abort() override { aborted = true; }
  void BeginBusy(void*) override { maxDepth = std::max(maxDepth, ++depth); }
  void EndBusy(void*) override { --depth; }
  QVBool CanContinueBusy() override {
    ++asked;
    return aborted ? 0 : 1;
  }
  QVBool IsBusy() override { return depth > 0; }
  void SetProgress(void*, int32_t P) override { percentages.push_back(P); }
  void SetMessage(void*, const char16_t* M) override { messages.push_back(QVSysStringToAnsi(M)); }
  void SetStatus(void*, const char16_t*) override {}
  QVBool DoesUserConfirmAction(const char16_t*, QVBool D) override { return D; }
};

const char* const cPackageGuid = "{6D6F7276-0000-4000-8000-0000000000FA}";
const char* const cQueryGuid = "{6D6F7276-0000-4000-8000-00000000AAAA}";

/// Options with one package and one query, and a workspace with one project linked to them.
class RunTest : public ::testing::Test {
 protected:
  qvtest::TTempDir dir;
  TAOptions options{nullptr};
  TAWorkspace workspace{nullptr};
  TAWorkspace_AProjects_AProject* project = nullptr;
  TAOptions_AQueries_AQuery* query = nullptr;
  qvtest::TFakePackage* package = new qvtest::TFakePackage();
  TQVIntf<IQVMorvaneLanguagePackage> keepPackage{package};
  qvtest::TTestIdentity identity;
  TFakeProgress progress;
  TEventLog log;
  std::string trees;

  void SetUp() override {
    trees = dir.path("trees");
    fs::create_directory(trees);
    fs::create_directory(dir.path("src"));
    options.GetAGeneral()->SetTempFolder(trees);
    auto* packages = options.GetAPackages();
    packages->InsertEmptyAfter();
    packages->Next();
    packages->GetAPackage()->SetPackageGuid(cPackageGuid);
    packages->GetAPackage()->SetLibraryPath("in-process");
    auto* queries = options.GetAQueries();
    queries->InsertEmptyAfter();
    queries->Next();
    query = queries->GetAQuery();
    query->SetQueryGuid(cQueryGuid);
    query->SetName("Lines");
    query->SetDescription("Every line");
    query->SetWhere("//r[<%line%>]");
    addColumn("File", "/url/@id");
    addColumn("Line", "@ln");
    addColumn("Text", "t");

    workspace.ActivateLinkTo(&options);
    auto* projects = workspace.GetAProjects();
    projects->InsertEmptyAfter();
    projects->Next();
    project = projects->GetAProject();
    project->GetAOptions()->SetMaxErrors(100);
    project->GetAOptions()->GetAPackageLink()->SetPackageGuid(cPackageGuid);
    project->GetAOptions()->GetAQueryLink()->SetQueryGuid(cQueryGuid);
  }

  void addColumn(const std::string& name, const std::string& what) {
    auto* cols = query->GetAColumns();
    cols->AppendEmpty();
    cols->GetAColumn()->SetName(name);
    cols->GetAColumn()->SetWhat(what);
  }

  /// Writes a source file and adds it to the project.
  std::string addFile(const std::string& name, const std::string& text) {
    std::string path = dir.path("src/" + name);
    fs::create_directories(fs::path(path).parent_path());
    qvtest::WriteFile(path, text);
    qvtest::AgeFile(path, 60);  // file times are coarse: keep sources clearly older than trees
    auto* files = project->GetAFiles();
    files->AppendEmpty();
    files->GetAFile()->SetQualifiedName(path);
    return path;
  }

  std::string treeOf(const std::string& source) { return QVTreeFileName(trees + "/", source); }

  /// One run through the transformer, as the run command does after its lookups.
  TQVQueryTransformer run(const std::string& formatTemplate = "") {
    TQVQueryTransformer t(&log, &identity);
    if (!formatTemplate.empty()) t.SetFormatTemplate(formatTemplate);
    project->GetAErrors()->Clear();
    t.RunQuery(&progress, package, *project, *query);
    return t;
  }

  std::string hits() { return project->GetAHits()->GetXML(); }
  int errorCount() { return project->GetAErrors()->Count(); }
};

TEST_F(RunTest, CompilesOnceReusesTreesAndRecompilesOnlyATouchedFile) {
  std::string a = addFile("a.fk", "alpha\nbeta\n");
  std::string b = addFile("b.fk", "BROKEN 2\n");
  std::string c = addFile("c.fk", "gamma\n");
  TQVQueryTransformer first = run();
  EXPECT_EQ(package->Compiled, (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(first.Statistics().FilesCompiled, 2);
  EXPECT_EQ(first.Statistics().FilesQueried, 2);
  EXPECT_TRUE(fs::exists(treeOf(a)));
  EXPECT_FALSE(fs::exists(treeOf(b)));  // the broken file's partial tree is gone
  EXPECT_EQ(log.countOf("Unable to compile file (" + b + ")."), 1u);
  ASSERT_EQ(errorCount(), 2);
  auto* errors = project->GetAErrors();
  errors->First();
  EXPECT_EQ(errors->GetAError()->GetCategory(), "Error");
  EXPECT_EQ(errors->GetAError()->GetReason(), "Bad line 1.");
  EXPECT_EQ(errors->GetAError()->GetUrl(), b);
  EXPECT_EQ(errors->GetAError()->GetLineNo(), 1);
  EXPECT_EQ(errors->GetAError()->GetErrorGuid().size(), 38u);
  // The hits: one row per line of the good files, the file cell linked with its line.
  EXPECT_NE(hits().find("<td><code>beta</code></td>"), std::string::npos) << hits();
  EXPECT_NE(hits().find("href=\"file://" + a + "#L2\""), std::string::npos) << hits();
  EXPECT_NE(first.ResultsXml().find("<col>gamma</col>"), std::string::npos);
  EXPECT_EQ(progress.depth, 0);
  EXPECT_EQ(progress.percentages, (std::vector<int>{0, 33, 66}));
  EXPECT_EQ(progress.messages.front(), "Processing files...");

  // Nothing changed: nothing is compiled, and the broken file's failure is told again.
  package->Compiled.clear();
  TQVQueryTransformer second = run();
  EXPECT_EQ(package->Compiled, (std::vector<std::string>{}));
  EXPECT_EQ(second.Statistics().FilesReused, 2);
  EXPECT_EQ(second.Statistics().FailuresToldAgain, 1);
  EXPECT_EQ(second.ResultsXml().substr(second.ResultsXml().find("<body>")),
            first.ResultsXml().substr(first.ResultsXml().find("<body>")));
  EXPECT_EQ(log.countOf("Unable to compile file (" + b + ")."), 2u);
  EXPECT_EQ(errorCount(), 2);

  qvtest::TouchLater(c, 5);
  qvtest::TouchLater(b, 5);
  package->Compiled.clear();
  run();
  EXPECT_EQ(package->Compiled, (std::vector<std::string>{b, c}));
}

// The record of a failure keeps any text the compile told, and a record it did not write (a
// category no package gives, a chain's field without its record, text cut short) is no record.
TEST_F(RunTest, FailureRecordKeepsAnyTextItToldAndRefusesOthers) {
  const std::string tree = dir.path("trees/x.cmv");
  TQVTreeRecord record;
  record.Source = dir.path("src/x.fk");
  record.SourceStamp = {true, 1, 2, 3, 4};
  record.Options = "o";
  record.Failed = true;
  record.Failure = {
      {"Unable to compile file (/a b/50%\r\n\tx\xC3\xA9).", {}},
      {"",
       {{icError, 2, "/u 1", " lead\tand trail ", "", "src\n", 5, 6, 7},
        {icHint, -1, "", "%41", "line", "", 0, -2, 0}}},
      {"", {}},
  };
  QVWriteTreeRecord(tree, record);
  TQVTreeRecord back;
  ASSERT_TRUE(QVReadTreeRecord(tree, back));
  EXPECT_TRUE(back.Failed);
  EXPECT_EQ(back.Failure, record.Failure);
  EXPECT_EQ(back.Source, record.Source);
  EXPECT_FALSE(back.Tree.Exists);
  const std::string text = record.Text();
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"info 0 2", "info 7 2"}, {"failed\n", ""}, {"\nend\n", "\n"}}) {
    std::string bad = text;
    bad.replace(bad.find(from), from.size(), to);
    EXPECT_FALSE(TQVTreeRecord::Parse(bad, back)) << from;
  }
}

/// Sets both times of a file to Seconds and Nanoseconds.
void setTime(const std::string& Path, time_t Seconds, long Nanoseconds) {
  timespec times[2] = {{Seconds, Nanoseconds}, {Seconds, Nanoseconds}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, Path.c_str(), times, 0)) << Path;
}

// A tree is reused only while its source, the tree and its record are exactly as they were when
// the tree was written: any other time, size or file (an older copy put in its place) compiles
// again.
TEST_F(RunTest, TreeIsReusedOnlyWhileItsSourceIsUnchanged) {
  std::string a = addFile("a.fk", "alpha");
  std::string older = dir.path("older.fk");
  struct TCase {
    const char* name;
    std::function<void()> change;
    bool compiled;
  } cases[] = {
      {"nothing changed", [] {}, false},
      {"source a nanosecond older", [&] { setTime(a, 1700000000, 499999999); }, true},
      {"source a nanosecond newer", [&] { setTime(a, 1700000000, 500000001); }, true},
      {"same time, another size",
       [&] {
         qvtest::WriteFile(a, "alpha2");
         setTime(a, 1700000000, 500000000);
       },
       true},
      {"an older copy of the same size and time put in its place",
       [&] {
         qvtest::WriteFile(older, "ALPHA");
         setTime(older, 1700000000, 500000000);
         fs::rename(older, a);
       },
       true},
      {"tree removed", [&] { fs::remove(treeOf(a)); }, true},
      {"tree touched", [&] { qvtest::TouchLater(treeOf(a), 5); }, true},
      {"record removed", [&] { fs::remove(treeOf(a) + ".dep"); }, true},
  };
  for (const TCase& c : cases) {
    setTime(a, 1700000000, 500000000);
    run();  // leaves a tree of the source as it is now
    ASSERT_TRUE(fs::exists(treeOf(a))) << c.name;
    c.change();
    package->Compiled.clear();
    TQVQueryTransformer t = run();
    EXPECT_EQ(package->Compiled.size(), c.compiled ? 1u : 0u) << c.name;
    EXPECT_EQ(t.Statistics().FilesReused, c.compiled ? 0 : 1) << c.name;
    EXPECT_EQ(t.Statistics().FilesQueried, 1) << c.name;
    EXPECT_NE(t.ResultsXml().find(qvtest::ReadFile(a)), std::string::npos) << c.name;
  }
}
TEST_F(RunTest, SourceChangedWhileBeingCompiledIsNotTakenAsUpToDate) {
  std::string a = addFile("a.fk", "old text");
  bool saved = false;
  package->OnCompile = [&](int) {
    if (std::exchange(saved, true)) return;
    qvtest::WriteFile(a, "new text");  // saved by the user while the package works
    qvtest::AgeFile(a, 30);
  };
  run();
  package->Compiled.clear();
  TQVQueryTransformer second = run();
  EXPECT_EQ(package->Compiled, (std::vector<std::string>{a}));
  EXPECT_NE(hits().find("new text"), std::string::npos);
  package->Compiled.clear();
  run();
  EXPECT_TRUE(package->Compiled.empty());
}

TEST_F(RunTest, ProjectOptionsReachEveryPackageCall) {
  addFile("a.fk", "alpha");
  addFile("b.fk", "beta");
  project->GetAOptions()->SetDefines("DEBUG;X");
  project->GetAOptions()->SetSearchPaths("/inc");
  run();
  EXPECT_EQ(package->OptionsSeen, (std::vector<std::string>{"DEBUG;X|/inc", "DEBUG;X|/inc"}));
}

TEST_F(RunTest, ErrorLimitLetsMaxErrorsPlusOneEntriesIn) {
  addFile("a.fk", "BROKEN 150\n");
  addFile("b.fk", "BROKEN 5\n");
  addFile("c.fk", "WARN 3\nline\n");
  const std::string limit =
      "Unable to log more errors, maximum number of errors has been reached (100).";
  TQVQueryTransformer t = run();
  EXPECT_EQ(errorCount(), 101);
  EXPECT_EQ(log.countOf(limit), 1u);
  EXPECT_TRUE(t.ErrorLimitHit());
  // Later files are still compiled and queried.
  EXPECT_EQ(package->Compiled.size(), 3u);
  EXPECT_EQ(t.Statistics().FilesQueried, 1);

  project->GetAOptions()->SetMaxErrors(0);
  log.events.clear();
  run();
  EXPECT_EQ(errorCount(), 1);
  EXPECT_EQ(log.countOf("Unable to log more errors, maximum number of errors has been reached "
                        "(0)."),
            1u);
}

TEST_F(RunTest, WarningsOfAGoodFileAreLoggedWithTheirCategory) {
  addFile("w.fk", "WARN 2\nx\n");
  run();
  ASSERT_EQ(errorCount(), 2);
  auto* errors = project->GetAErrors();
  errors->Last();
  EXPECT_EQ(errors->GetAError()->GetCategory(), "Warning");
  EXPECT_EQ(errors->GetAError()->GetLinePos(), 2);
  EXPECT_NE(hits().find("<code>WARN 2</code>"), std::string::npos);
}

TEST_F(RunTest, CancelDuringTheThirdOfFiveFinishesItAndFormatsTheHitsDone) {
  for (int i = 1; i <= 5; ++i) addFile("f" + std::to_string(i) + ".fk", "text" + std::to_string(i));
  package->OnCompile = [this](int n) {
    if (n == 3) progress.Abort();
  };
  TQVQueryTransformer t = run();
  EXPECT_EQ(package->Compiled.size(), 3u);
  EXPECT_EQ(t.Statistics().FilesQueried, 3);
  EXPECT_NE(hits().find("text3"), std::string::npos);
  EXPECT_EQ(hits().find("text4"), std::string::npos);
  EXPECT_EQ(progress.asked, 4);
  EXPECT_EQ(progress.depth, 0);
}

TEST_F(RunTest, FailureWithoutRecordsLogsUnknownSyntaxError) {
  std::string a = addFile("a.fk", "BROKEN\n");
  run();
  const std::vector<std::string> told = {"Unknown syntax error.",
                                         "Unable to compile file (" + a + ")."};
  EXPECT_EQ(log.events, told);
  // No tree: only the record of the failure.
  EXPECT_FALSE(fs::exists(treeOf(a)));
  EXPECT_EQ(std::distance(fs::directory_iterator(trees), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(QVTreeRecordName(treeOf(a))));
  log.events.clear();
  run();
  EXPECT_EQ(log.events, told);
}

/// What a run put in the project's error list, a line per entry.
std::vector<std::string> errorLines(TAWorkspace_AProjects_AProject& Project) {
  std::vector<std::string> lines;
  auto* errors = Project.GetAErrors();
  for (errors->First(); !errors->Eol(); errors->Next()) {
    auto* e = errors->CurrentElement();
    lines.push_back(e->GetCategory() + "|" + e->GetUrl() + "|" + std::to_string(e->GetLineNo()) +
                    ":" + std::to_string(e->GetLinePos()) + "|" + e->GetReason());
  }
  return lines;
}

// A source the package refused is not compiled again while nothing its record names changes: the
// source, every include read or looked for in vain, the options and the package. Its events and
// error records are told again as the compile told them, on one thread and on several; a stopped
// run records no failure.
TEST_F(RunTest, FailureIsToldAgainUntilWhatItReadOrLookedForChanges) {
  const std::string missing = dir.path("inc/missing.inc");
  const std::string read = dir.path("inc/read.inc");
  fs::create_directories(dir.path("inc"));
  qvtest::WriteFile(read, "included\n");
  qvtest::AgeFile(read, 60);
  std::string a = addFile("a.fk", "BROKEN 3\nINCLUDE " + missing + "\nINCLUDE " + read + "\n");
  std::string b = addFile("b.fk", "good\n");
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(trees);
    fs::create_directory(trees);
    auto runWith = [&] {
      package->Compiled.clear();
      log.events.clear();
      TQVQueryTransformer t(&log, &identity);
      t.SetJobs(jobs);
      project->GetAErrors()->Clear();
      t.RunQuery(&progress, package, *project, *query);
      // On several threads the files are compiled in any order.
      std::sort(package->Compiled.begin(), package->Compiled.end());
      return t.Statistics();
    };
    runWith();
    const std::vector<std::string> events = log.events, errors = errorLines(*project);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(package->Compiled, (std::vector<std::string>{a, b}));
    // Unchanged: told again, compiled never.
    TQVRunStatistics again = runWith();
    EXPECT_TRUE(package->Compiled.empty());
    EXPECT_EQ(again.FailuresToldAgain, 1);
    EXPECT_EQ(again.FilesCompiled, 0);
    EXPECT_EQ(log.events, events);
    EXPECT_EQ(errorLines(*project), errors);
    // Each change compiles it again: an include read, an include that was missing, the options.
    qvtest::TouchLater(read, 5);
    runWith();
    EXPECT_EQ(package->Compiled, (std::vector<std::string>{a}));
    runWith();
    EXPECT_TRUE(package->Compiled.empty());
    qvtest::WriteFile(missing, "now here\n");
    runWith();
    EXPECT_EQ(package->Compiled, (std::vector<std::string>{a}));
    fs::remove(missing);
    project->GetAOptions()->SetDefines("DEBUG");
    runWith();
    EXPECT_EQ(package->Compiled, (std::vector<std::string>{a, b}));
    project->GetAOptions()->SetDefines("");
    runWith();
    // A failure while the run is being stopped may be the package giving up: no record. (On
    // several threads the file's own context tells the stop, as it tells the package.)
    if (jobs == 1) {
      package->OnCompile = [this](int) { progress.Abort(); };
      qvtest::TouchLater(a, 5);
      runWith();
      package->OnCompile = nullptr;
      progress.aborted = false;
      EXPECT_FALSE(fs::exists(QVTreeRecordName(treeOf(a))));
      runWith();
      EXPECT_EQ(package->Compiled, (std::vector<std::string>{a}));
    }
  }
}

/// Tree files on a disk that is full: every write fails.
class TFullDisk : public TQVRealDisk {
 public:
  ssize_t Write(int, const void*, size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST_F(RunTest, TreeThatCannotBeFinishedIsLoggedAndTheRunGoesOn) {
  std::string a = addFile("a.fk", "alpha");
  std::string b = addFile("b.fk", "beta");
  TFullDisk full;
  TQVQueryTransformer t(&log, &identity);
  t.SetDisk(full);
  t.RunQuery(&progress, package, *project, *query);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Unable to write data to file (" + treeOf(a) + ").",
                                      "Unable to compile file (" + a + ").",
                                      "Unable to write data to file (" + treeOf(b) + ").",
                                      "Unable to compile file (" + b + ")."}));
  EXPECT_TRUE(fs::is_empty(trees));
  EXPECT_EQ(t.Statistics().FilesQueried, 0);
  EXPECT_NE(hits().find("No hits."), std::string::npos);
}

// A package that fails on a full disk: the tree that cannot be finished is reported as well.
TEST_F(RunTest, FailedPackageOnAFullDiskLogsTheUnfinishedTree) {
  std::string a = addFile("a.fk", "BROKEN 1\n");
  std::string b = addFile("b.fk", "BROKEN\n");
  TFullDisk full;
  TQVQueryTransformer t(&log, &identity);
  t.SetDisk(full);
  t.RunQuery(&progress, package, *project, *query);
  EXPECT_EQ(log.events, (std::vector<std::string>{
                            "Unable to write data to file (" + treeOf(a) + ").",
                            "Unable to compile file (" + a + ").",
                            "Unable to write data to file (" + treeOf(b) + ").",
                            "Unknown syntax error.", "Unable to compile file (" + b + ")."}));
  EXPECT_EQ(errorCount(), 1);
  EXPECT_TRUE(fs::is_empty(trees));
}

// A whole project runs on a disk in memory: sources, includes, tree files, their records and
// the format template are read and written only through the disk, so nothing of the run exists
// on the machine's file system (its folder "/memory" does not exist there).
TEST_F(RunTest, WholeRunHappensOnAMemoryDisk) {
  TQVMemoryDisk disk;
  const std::string root = "/memory-" + std::to_string(::getpid());
  ASSERT_FALSE(fs::exists(root));
  disk.AddFolder(root + "/trees");
  options.GetAGeneral()->SetTempFolder(root + "/trees");
  const std::string formatTemplate = root + "/fill-in-blanks.mpt";
  disk.Put(formatTemplate, QVReadWholeFile(QVGetProgramFolder() + "fill-in-blanks.mpt"));
  const std::string a = root + "/src/a.fk", b = root + "/src/b.fk", inc = root + "/src/b.inc";
  disk.Put(inc, "included");
  disk.Put(a, "alpha\nbeta\n");
  disk.Put(b, "INCLUDE " + inc + "\ngamma\n");
  for (const std::string& f : {a, b}) {
    project->GetAFiles()->AppendEmpty();
    project->GetAFiles()->GetAFile()->SetQualifiedName(f);
  }
  package->Disk = &disk;
  auto once = [&] {
    TQVQueryTransformer t(&log, &identity);
    t.SetDisk(disk);
    t.SetFormatTemplate(formatTemplate);
    t.RunQuery(&progress, package, *project, *query);
    return t.Statistics();
  };
  const std::string treeA = QVTreeFileName(root + "/trees/", a);
  const std::string treeB = QVTreeFileName(root + "/trees/", b);

  TQVRunStatistics first = once();
  EXPECT_EQ(first.FilesCompiled, 2);
  EXPECT_EQ(first.FilesQueried, 2);
  EXPECT_TRUE(log.events.empty()) << log.events.front();
  EXPECT_NE(hits().find("<td><code>beta</code></td>"), std::string::npos) << hits();
  EXPECT_NE(hits().find("<td><code>included</code></td>"), std::string::npos) << hits();
  EXPECT_NE(disk.Get(treeA).find("<url id=\"" + a + "\""), std::string::npos);
  EXPECT_TRUE(disk.Has(QVTreeRecordName(treeB)));
  EXPECT_FALSE(fs::exists(root));

  // Unchanged: both trees are reused from memory.
  TQVRunStatistics second = once();
  EXPECT_EQ(second.FilesReused, 2);
  EXPECT_EQ(second.FilesQueried, 2);
  EXPECT_EQ(package->Compiled.size(), 2u);

  // A changed include compiles its file again; a tree changed behind the record's back is not
  // trusted and is compiled again, too.
  disk.Now = {2000, 0};
  disk.Put(inc, "included again");
  TQVRunStatistics third = once();
  EXPECT_EQ(third.FilesReused, 1);
  EXPECT_EQ(third.FilesCompiled, 1);
  EXPECT_NE(hits().find("<td><code>included again</code></td>"), std::string::npos) << hits();
  disk.Now = {3000, 0};
  disk.Put(treeA, disk.Get(treeA));
  TQVRunStatistics fourth = once();
  EXPECT_EQ(fourth.FilesCompiled, 1);
  EXPECT_EQ(package->Compiled, (std::vector<std::string>{a, b, b, a}));

  // A source that is gone while its tree is still there is the file system's error.
  disk.Unlink(a.c_str());
  try {
    once();
    ADD_FAILURE() << "the run went on without its source";
  } catch (const EQVError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + a + "\". No such file or directory.");
  }
  EXPECT_FALSE(fs::exists(root));
}

// A long run lists the tree folder once and does not look up a tree or record that was not
// there (each first lookup of a name waits for every thread adding names to the folder); a file
// that shares its tree with an earlier one of the run still finds that one's tree. Whether the
// folder can be listed or not, one and two threads, the run does the same.
TEST_F(RunTest, ALongRunLooksUpNoTreeThatWasNotThereAndDoesTheSame) {
  struct TCase {
    bool CanList;
    unsigned Jobs;
  } cases[] = {{true, 1}, {false, 1}, {true, 2}};
  std::string reference;
  for (const TCase& c : cases) {
    SCOPED_TRACE("listing " + std::to_string(c.CanList) + ", jobs " + std::to_string(c.Jobs));
    TQVMemoryDisk disk;
    disk.CanList = c.CanList;
    const std::string root = "/memory-" + std::to_string(::getpid());
    disk.AddFolder(root + "/trees");
    options.GetAGeneral()->SetTempFolder(root + "/trees");
    const std::string formatTemplate = root + "/fill-in-blanks.mpt";
    disk.Put(formatTemplate, QVReadWholeFile(QVGetProgramFolder() + "fill-in-blanks.mpt"));
    project->GetAFiles()->Clear();
    std::vector<std::string> sources;
    for (int i = 0; i < 40; ++i) {
      sources.push_back(root + "/src/f" + std::to_string(i) + ".fk");
      disk.Put(sources.back(), "line" + std::to_string(i) + "\n");
    }
    // The first file again, at the end: it shares its tree with the first entry.
    for (const std::string& f : sources) {
      project->GetAFiles()->AppendEmpty();
      project->GetAFiles()->GetAFile()->SetQualifiedName(f);
    }
    project->GetAFiles()->AppendEmpty();
    project->GetAFiles()->GetAFile()->SetQualifiedName(sources.front());
    package->Disk = &disk;
    auto once = [&] {
      TQVQueryTransformer t(&log, &identity);
      t.SetDisk(disk);
      t.SetJobs(c.Jobs);
      t.SetFormatTemplate(formatTemplate);
      t.RunQuery(&progress, package, *project, *query);
      return t.Statistics();
    };
    auto recordOf = [&](const std::string& Source) {
      return QVTreeRecordName(QVTreeFileName(root + "/trees/", Source));
    };

    const TQVRunStatistics cold = once();
    EXPECT_EQ(cold.FilesCompiled, 40);
    EXPECT_EQ(cold.FilesReused, 1);
    EXPECT_EQ(cold.FilesQueried, 41);
    EXPECT_TRUE(log.events.empty()) << log.events.front();
    EXPECT_EQ(disk.Looks(recordOf(sources[7])), c.CanList ? 0 : 2);
    EXPECT_GE(disk.Looks(recordOf(sources.front())), 1);  // by the second entry
    // The hit table (the page's head says when the run was, to the second).
    auto hitTable = [&] {
      const std::string page = hits();
      const size_t at = page.find("<table class=\"hits\"");
      return at == std::string::npos ? page : page.substr(at);
    };
    const std::string hitsOfCold = hitTable();
    EXPECT_NE(hitsOfCold.find("line39"), std::string::npos);

    const TQVRunStatistics warm = once();
    EXPECT_EQ(warm.FilesReused, 41);
    EXPECT_EQ(warm.FilesCompiled, 0);
    EXPECT_EQ(hitTable(), hitsOfCold);
    if (reference.empty()) reference = hitsOfCold;
    EXPECT_EQ(hitsOfCold, reference);
  }
}

/// Sets an environment variable for one scope.
class TEnv {
 public:
  TEnv(const char* Name, const std::string& Value) : fName(Name) {
    if (const char* old = std::getenv(Name)) fOld = old;
    ::setenv(Name, Value.c_str(), 1);
  }
  ~TEnv() {
    if (fOld)
      ::setenv(fName, fOld->c_str(), 1);
    else
      ::unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

// A tree that was planted or damaged is never taken for the source's: without a record that
// matches it, it is compiled again; a recorded tree that does not load is compiled again once;
// a freshly written tree that does not load is reported.
TEST_F(RunTest, PlantedDamagedAndBrokenTrees) {
  std::string a = addFile("a.fk", "alpha");
  // Planted before any run, dated in the future: the source is compiled all the same.
  qvtest::WriteFile(treeOf(a),
                    "<?xml version=\"1.0\"?><url id=\"" + a + "\"><r><t>planted</t></r></url>");
  qvtest::TouchLater(treeOf(a), 3600);
  TQVQueryTransformer first = run();
  EXPECT_EQ(package->Compiled.size(), 1u);
  EXPECT_EQ(first.ResultsXml().find("planted"), std::string::npos);
  EXPECT_TRUE(log.events.empty());

  // Damaged after its record was written, with a record that matches the damage: the tree
  // does not load, so it is compiled once more and queried.
  qvtest::WriteFile(treeOf(a), "<?xml version=\"1.0\"?><url id=\"" + a + "\"><r>\r\n</t></url>");
  TQVTreeRecord record;
  ASSERT_TRUE(QVReadTreeRecord(treeOf(a), record));
  record.Tree = QVFileStamp(treeOf(a));
  QVWriteTreeRecord(treeOf(a), record);
  package->Compiled.clear();
  TQVQueryTransformer second = run();
  EXPECT_EQ(package->Compiled.size(), 1u);
  EXPECT_TRUE(log.events.empty()) << log.events.front();
  EXPECT_NE(second.ResultsXml().find("<col>alpha</col>"), std::string::npos);
  EXPECT_EQ(second.Statistics().FilesQueried, 1);

  // A package that writes a tree that does not load: reported once, compiled once.
  std::string b = addFile("b.fk", "RAW <r></t></r>");
  package->Compiled.clear();
  run();
  EXPECT_EQ(package->Compiled, (std::vector<std::string>{b}));
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_NE(log.events[0].find(" Token \"<?xml version=\"1.0\"?><r></t></r>\" at [1:"),
            std::string::npos)
      << log.events[0];
  EXPECT_EQ(log.events[1], "Unable to query file (" + b + ").");
}

// A tree file that is a symbolic link, or another user's file, is not read, even with a record
// that matches the file it leads to.
TEST_F(RunTest, TreesThatAreLinksOrNotTheUsersOwnAreNotRead) {
  std::string a = addFile("a.fk", "alpha");
  run();
  const std::string planted = dir.path("planted.cmv");
  qvtest::WriteFile(planted,
                    "<?xml version=\"1.0\"?><url id=\"" + a + "\"><r><t>planted</t></r></url>");
  fs::remove(treeOf(a));
  fs::create_symlink(planted, treeOf(a));
  TQVTreeRecord record;
  ASSERT_TRUE(QVReadTreeRecord(treeOf(a), record));
  record.Tree = QVFileStamp(planted);
  QVWriteTreeRecord(treeOf(a), record);
  EXPECT_FALSE(QVOpenTrustedTree(treeOf(a), record.Tree, a));
  package->Compiled.clear();
  TQVQueryTransformer t = run();
  EXPECT_EQ(package->Compiled.size(), 1u);
  EXPECT_EQ(t.ResultsXml().find("planted"), std::string::npos);
  EXPECT_NE(t.ResultsXml().find("<col>alpha</col>"), std::string::npos);
  EXPECT_FALSE(fs::is_symlink(treeOf(a)));  // replaced by the new tree, the planted file intact
  EXPECT_NE(qvtest::ReadFile(planted).find("planted"), std::string::npos);

  std::string bytes, why;
  EXPECT_TRUE(QVReadTrustedTree(treeOf(a), QVFileStamp(treeOf(a)), a, bytes, why)) << why;
  EXPECT_FALSE(
      QVReadTrustedTree(treeOf(a), QVFileStamp(treeOf(a)), dir.path("src/other.fk"), bytes, why));
  EXPECT_EQ(why, "its root does not name the source");
  // Opened to be read in pieces, on the same checks: the text as it is, a read that fails at
  // once for another source, and no file for another stamp.
  auto readAll = [](TQVFileReader& R) {
    std::string text;
    char piece[3];
    for (ssize_t n; (n = R.Read(piece, sizeof piece)) != 0;) {
      if (n < 0) return std::string("(failed)");
      text.append(piece, static_cast<size_t>(n));
    }
    return text;
  };
  auto reader = QVOpenTrustedTree(treeOf(a), QVFileStamp(treeOf(a)), a);
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(*reader), qvtest::ReadFile(treeOf(a)));
  reader = QVOpenTrustedTree(treeOf(a), QVFileStamp(treeOf(a)), dir.path("src/other.fk"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(*reader), "(failed)");
  EXPECT_FALSE(QVOpenTrustedTree(treeOf(a), QVFileStamp(planted), a));
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ASSERT_EQ(::chown(treeOf(a).c_str(), 12345, 12345), 0);
  EXPECT_FALSE(QVReadTrustedTree(treeOf(a), QVFileStamp(treeOf(a)), a, bytes, why));
  EXPECT_EQ(why, "not a tree file of the user's own");
  EXPECT_FALSE(QVOpenTrustedTree(treeOf(a), QVFileStamp(treeOf(a)), a));
  package->Compiled.clear();
  run();
  EXPECT_EQ(package->Compiled.size(), 1u);
}

// Changing an include, the options or the package compiles again exactly the trees it affects.
TEST_F(RunTest, IncludesOptionsAndThePackageMakeTreesOutOfDate) {
  std::string inc = dir.path("inc/common.inc");
  fs::create_directories(dir.path("inc"));
  qvtest::WriteFile(inc, "shared");
  qvtest::AgeFile(inc, 60);
  std::string a = addFile("a.fk", "INCLUDE " + inc + "\nalpha");
  std::string b = addFile("b.fk", "beta");
  std::string c = addFile("c.fk", "INCLUDE " + dir.path("inc/later.inc") + "\ngamma");
  run();
  auto compiledBy = [&](const std::function<void()>& Change) {
    Change();
    package->Compiled.clear();
    run();
    return package->Compiled;
  };
  EXPECT_EQ(compiledBy([] {}), std::vector<std::string>{});
  EXPECT_EQ(compiledBy([&] { qvtest::WriteFile(inc, "changed"); }), std::vector<std::string>{a});
  EXPECT_NE(project->GetAHits()->GetXML().find("changed"), std::string::npos);
  // An include that was missing and is there now.
  EXPECT_EQ(compiledBy([&] { qvtest::WriteFile(dir.path("inc/later.inc"), "late"); }),
            std::vector<std::string>{c});
  EXPECT_EQ(compiledBy([&] { project->GetAOptions()->SetDefines("DEBUG"); }),
            (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(compiledBy([&] { project->GetAOptions()->SetDefines(" debug"); }),
            std::vector<std::string>{});
  EXPECT_EQ(compiledBy([&] { project->GetAOptions()->SetSearchPaths("/inc"); }),
            (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(compiledBy([&] { project->GetAOptions()->SetIgnoreWhitespace(true); }),
            (std::vector<std::string>{a, b, c}));
  // Another build of the package, with one more rule.
  EXPECT_EQ(compiledBy([&] {
              package = new qvtest::TFakePackage();
              keepPackage = TQVIntf<IQVMorvaneLanguagePackage>(package);
              package->Rules.push_back({99, "extra", "tkText"});
            }),
            (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(compiledBy([] {}), std::vector<std::string>{});
}
TEST_F(RunTest, ParseErrorEventTextAndRecordCategories) {
  TQVQueryTransformer t(&log, &identity);
  t.RunQuery(nullptr, package, *project, *query);  // no files: only sets the project
  t.LogParseError(TQVXmlParseError{});
  EXPECT_TRUE(log.events.empty());
  t.LogParseError(
      TQVXmlParseError{76, "Opening and ending tag mismatch: r and t", "<r></t>", 3, 7});
  EXPECT_EQ(log.events,
            (std::vector<std::string>{
                "Opening and ending tag mismatch: r and t Token \"<r></t>\" at [3:7]."}));

  const std::pair<int, const char*> categories[] = {
      {icError, "Error"}, {icWarning, "Warning"}, {icHint, "Hint"}, {3, "None"}, {200, "None"}};
  TQVIntf<IQVMorvaneProcessingInfo> last;
  for (const auto& [category, name] : categories)
    TQVProcessingInfo::Append(last, static_cast<TQVMorvaneProcessingInfoCategory>(category), 9,
                              u"/x/u.fk", u"Reason.", u"", u"", 4, 5, 6);
  t.AddInfoToLog(last.get());  // from the first record, whichever is given
  auto* errors = project->GetAErrors();
  ASSERT_EQ(errors->Count(), 5);
  errors->First();
  for (const auto& [category, name] : categories) {
    EXPECT_EQ(errors->GetAError()->GetCategory(), name) << category;
    EXPECT_EQ(errors->GetAError()->GetUrl(), "/x/u.fk");
    EXPECT_EQ(errors->GetAError()->GetReason(), "Reason.");
    EXPECT_EQ(errors->GetAError()->GetLineNo(), 5);
    EXPECT_EQ(errors->GetAError()->GetLinePos(), 6);
    errors->Next();
  }
}

TEST_F(RunTest, MissingFormatTemplateLeavesHitsEmpty) {
  std::string a = addFile("a.fk", "alpha");
  TQVQueryTransformer t = run(dir.path("no-such.mpt"));
  EXPECT_EQ(hits(), "");
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[1], "Unable to format file (" + a + ").");
  EXPECT_NE(t.ResultsXml().find("<col>alpha</col>"), std::string::npos);
}

TEST_F(RunTest, BlankErrorLeavesTheRunWithTheBusyPeriodClosed) {
  addFile("a.fk", "alpha");
  query->SetWhere("//r[<%nope%>]");
  try {
    run();
    FAIL() << "no error";
  } catch (const EQVError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Syntax error (\"nope\" is neither a rule of the grammar schema nor a token of the "
              "token schema).");
  }
  EXPECT_EQ(progress.depth, 0);
  EXPECT_EQ(progress.maxDepth, 1);
  EXPECT_EQ(hits(), "");
  EXPECT_TRUE(package->Compiled.empty());
}

TEST_F(RunTest, QueryReachingTheNetworkOrWritingFilesGetsAClearError) {
  std::string a = addFile("a.fk", "alpha");
  query->SetWhere("document('http://127.0.0.1:9/x.xml')//r");
  run();
  ASSERT_EQ(errorCount(), 1);
  auto* errors = project->GetAErrors();
  errors->First();
  EXPECT_NE(errors->GetAError()->GetReason().find("denied"), std::string::npos)
      << errors->GetAError()->GetReason();
  EXPECT_EQ(errors->GetAError()->GetUrl(), treeOf(a));
  EXPECT_EQ(errors->GetAError()->GetCategory(), "Error");
  EXPECT_EQ(errors->GetAError()->GetLineNo(), -1);
  EXPECT_EQ(errors->GetAError()->GetLinePos(), -1);
  EXPECT_EQ(log.countOf("Unable to query file (" + a + ")."), 1u);
}

TEST_F(RunTest, AwkwardPathsDeepTreesAndControlBytesAllQuery) {
  std::string odd = addFile("a&b <c> \"d\" #1 %.fk", "one");
  std::string deep = addFile("deep.fk", "DEEP 5000");
  std::string ctl = addFile("ctl.fk", std::string("esc\x1B and ff\x0C"));
  TQVQueryTransformer t = run();
  EXPECT_TRUE(log.events.empty()) << log.events.front();
  EXPECT_EQ(t.Statistics().FilesQueried, 3);
  EXPECT_NE(hits().find("href=\"file://" + dir.path("src/") +
                        "a&amp;b%20&lt;c&gt;%20%22d%22%20%231%20%25.fk#L1\""),
            std::string::npos)
      << hits();
  EXPECT_NE(hits().find("a&amp;b &lt;c&gt; \"d\" #1 %.fk</a>"), std::string::npos);
  // The rows are UTF-8: the control pictures U+241B and U+240C as themselves.
  EXPECT_NE(t.ResultsXml().find("<col>esc\xE2\x90\x9B and ff\xE2\x90\x8C</col>"), std::string::npos)
      << t.ResultsXml();
  // 2500 of the 5000 nested rule elements are "line" rules, plus one line in each other file.
  size_t rows = 0;
  for (size_t at = 0; (at = t.ResultsXml().find("<row>", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 2502u);
}

TEST_F(RunTest, ExeRunFindsPackageAndQueryOrSaysWhy) {
  project->GetAErrors()->InsertEmptyAfter();  // a failed lookup runs nothing and clears nothing
  // Identifiers are compared exactly: one in other letters names no package.
  for (const char* guid :
       {"{00000000-0000-0000-0000-000000000000}", "{6d6f7276-0000-4000-8000-0000000000fa}"}) {
    project->GetAOptions()->GetAPackageLink()->SetPackageGuid(guid);
    try {
      QVExeRun(*project, &progress, &log, nullptr, nullptr, &identity);
      FAIL() << guid;
    } catch (const EQVError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to create instance of a package.") << guid;
    }
  }
  // The first matching entry is loaded; its library is not there.
  project->GetAOptions()->GetAPackageLink()->SetPackageGuid(cPackageGuid);
  try {
    QVExeRun(*project, &progress, &log, nullptr, nullptr, &identity);
    FAIL();
  } catch (const EQVError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to load dynamic library (in-process).");
  }
  // The real test package, loaded through the loader.
  options.GetAPackages()->First();
  options.GetAPackages()->GetAPackage()->SetPackageGuid("{6D6F7276-0000-4000-8000-000000000001}");
  options.GetAPackages()->GetAPackage()->SetLibraryPath(QV_TEST_PACKAGE_PATH);
  project->GetAOptions()->GetAPackageLink()->SetPackageGuid(
      "{6D6F7276-0000-4000-8000-000000000001}");
  for (const char* guid :
       {"{00000000-0000-0000-0000-000000000000}", "{6d6f7276-0000-4000-8000-00000000aaaa}"}) {
    project->GetAOptions()->GetAQueryLink()->SetQueryGuid(guid);
    try {
      QVExeRun(*project, &progress, &log, nullptr, nullptr, &identity);
      FAIL() << guid;
    } catch (const EQVError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to find query definition.") << guid;
    }
  }
  EXPECT_EQ(errorCount(), 1);
  EXPECT_TRUE(log.events.empty());
  project->GetAOptions()->GetAQueryLink()->SetQueryGuid(cQueryGuid);
  query->SetWhere("/line");
  query->GetAColumns()->Clear();
  addColumn("Text", ".");
  addFile("t.tst", "first line\nsecond");
  addFile("missing.tst", "x");
  fs::remove(dir.path("src/missing.tst"));
  project->GetAErrors()->InsertEmptyAfter();  // cleared by the run
  TQVRunStatistics stats;
  std::string results;
  QVExeRun(*project, &progress, &log, &stats, &results, &identity);
  EXPECT_EQ(stats.FilesCompiled, 1);
  EXPECT_NE(results.find("<data><row><col>first line</col></row></data>"), std::string::npos)
      << results;
  EXPECT_NE(hits().find("<code>first line</code>"), std::string::npos);
  ASSERT_EQ(errorCount(), 1);  // the missing file's record
  EXPECT_EQ(log.events.back(), "Unable to compile file (" + dir.path("src/missing.tst") + ").");
}

}  // namespace
