// A run on several threads gives what a run on one thread gives: the same results document, error
// list, events, statistics and tree files, through the real packages. Built also under
// ThreadSanitizer (./make.sh tsan), where these tests compile many files at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "QVPackageF.h"
#include "QVQueryTransformer.h"
#include "QVTestIdentity.h"
#include "QVTestRunLog.h"
#include "QVTestSupport.h"

namespace {

namespace fs = std::filesystem;

/// Progress and context; cancels once it has been given CancelAt messages (0: never).
class TProgress : public IQVProgress, public IQVMorvaneExecutionContext {
 public:
  int CancelAt = 0;
  std::vector<std::string> messages;
  QVHResult QueryInterface(const TGUID&, void** Obj) override {
    *Obj = nullptr;
    return QV_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  IQVProgress* IProgress() override { return this; }
  void Abort() override {}
  void BeginBusy(void*) override {}
  void EndBusy(void*) override {}
  QVBool CanContinueBusy() override {
    return CancelAt == 0 || static_cast<int>(messages.size()) < CancelAt ? 1 : 0;
  }
  QVBool IsBusy() override { return 1; }
  void SetProgress(void*, int32_t P) override { messages.push_back(std::to_string(P) + "%"); }
  void SetMessage(void*, const char16_t* M) override { messages.push_back(QVSysStringToAnsi(M)); }
  void SetStatus(void*, const char16_t*) override {}
  QVBool DoesUserConfirmAction(const char16_t*, QVBool D) override { return D; }
};

struct TLanguage {
  const char* Name;
  const char* Library;
  const char* Where;
  std::vector<std::pair<std::string, std::string>> Columns;
  /// Source files by relative path: good ones, broken ones, names shared across folders.
  std::map<std::string, std::string> Files;
};

std::string unit(const std::string& Name, int Withs) {
  std::string s =
      "unit " + Name + ";\r\n\r\ninterface\r\n\r\nprocedure P;\r\n\r\nimplementation\r\n\r\n";
  s += "procedure P;\r\nvar R: TRect;\r\nbegin\r\n";
  for (int i = 0; i < Withs; ++i) s += "  with R do\r\n    Left := " + std::to_string(i) + ";\r\n";
  return s + "end;\r\n\r\nend.\r\n";
}

std::string form(const std::string& Name, int Buttons) {
  std::string s = "object " + Name + ": TForm\r\n  Caption = 'caf\xE9 " + Name + "'\r\n";
  for (int i = 0; i < Buttons; ++i)
    s += "  object B" + std::to_string(i) + ": TButton\r\n    Left = " + std::to_string(i) +
         "\r\n  end\r\n";
  return s + "end\r\n";
}

std::vector<TLanguage> languages() {
  std::vector<TLanguage> out;
#ifdef QV_PASCALPKG_PATH
  TLanguage pascal{"pascal",
                   QV_PASCALPKG_PATH,
                   "//r[<%with_stmt%>]",
                   {{"File", "/url/@id"}, {"Line", "@ln"}, {"Text", "normalize-space(.)"}},
                   {}};
  for (int i = 0; i < 40; ++i) {
    const std::string n = "U" + std::to_string(i);
    pascal.Files["src/" + n + ".pas"] = unit(n, i % 4);
  }
  pascal.Files["src/Broken.pas"] = "unit Broken;\r\ninterface\r\nprocedure ;\r\nend.\r\n";
  pascal.Files["src/NoInclude.pas"] =
      "unit NoInclude;\r\n{$I missing.inc}\r\ninterface\r\nend.\r\n";
  pascal.Files["src/Inc.pas"] = "unit Inc;\r\n{$I part.inc}\r\nend.\r\n";
  pascal.Files["src/part.inc"] = "interface\r\nimplementation\r\n";
  pascal.Files["other/U3.pas"] = unit("U3", 2);  // the same name as src/U3.pas: one tree file
  pascal.Files["third/U3.pas"] = "unit U3;\r\nthis is not Pascal\r\n";
  out.push_back(pascal);
#endif
#ifdef QV_DFMPKG_PATH
  TLanguage dfm{
      "dfm", QV_DFMPKG_PATH, "//r[<%object_decl%>]", {{"File", "/url/@id"}, {"Line", "@ln"}}, {}};
  for (int i = 0; i < 40; ++i) {
    const std::string n = "F" + std::to_string(i);
    dfm.Files["src/" + n + ".dfm"] = form(n, i % 5);
  }
  dfm.Files["src/Bad.dfm"] = "object Bad: TForm\r\n  Left = \r\n";
  dfm.Files["other/F7.dfm"] = form("Other", 2);
  out.push_back(dfm);
#endif
  return out;
}

/// Everything a run leaves that its user sees.
struct TOutcome {
  std::string Body;  ///< the results document from <body> on (the frame holds the time)
  std::vector<std::string> Errors;
  std::vector<std::string> Events;
  std::vector<std::string> Progress;
  std::string Counts;
  std::map<std::string, std::string> Trees;

  bool operator==(const TOutcome&) const = default;
};

std::string readFile(const fs::path& P) {
  std::ifstream in(P, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ParallelRunTest : public ::testing::TestWithParam<unsigned> {
 protected:
  qvtest::TTempDir dir;
  qvtest::TTestIdentity identity;

  /// A query of a run: its where and its columns.
  struct TQuery {
    std::string Where;
    std::vector<std::pair<std::string, std::string>> Columns;
  };

  /// Runs Language's project over its files with Jobs threads and tree folder Trees.
  TOutcome run(const TLanguage& L, unsigned Jobs, const std::string& Trees, int CancelAt = 0) {
    return runQueries(L, {{L.Where, L.Columns}}, Jobs, Trees, CancelAt).front();
  }

  /// Runs Queries over Language's files: one query as the Run command does, several in one pass
  /// (RunQueries; then every outcome but the Body is the pass's, and Body is empty for a query
  /// that did not run, whose error goes into Events of its outcome, last).
  std::vector<TOutcome> runQueries(const TLanguage& L, const std::vector<TQuery>& Queries,
                                   unsigned Jobs, const std::string& Trees, int CancelAt = 0) {
    TAOptions options{nullptr};
    TAWorkspace workspace{nullptr};
    options.GetAGeneral()->SetTempFolder(Trees);
    auto* packages = options.GetAPackages();
    packages->InsertEmptyAfter();
    packages->Next();
    packages->GetAPackage()->SetPackageGuid("package");
    packages->GetAPackage()->SetLibraryPath(L.Library);
    auto* queries = options.GetAQueries();
    std::vector<TAOptions_AQueries_AQuery*> made;
    for (const auto& q : Queries) {
      queries->AppendEmpty();
      auto* query = queries->GetAQuery();
      query->SetQueryGuid(made.empty() ? "query" : "query" + std::to_string(made.size()));
      query->SetName("Q");
      query->SetWhere(q.Where);
      for (const auto& [name, what] : q.Columns) {
        auto* cols = query->GetAColumns();
        cols->AppendEmpty();
        cols->GetAColumn()->SetName(name);
        cols->GetAColumn()->SetWhat(what);
      }
      made.push_back(query);
    }
    workspace.ActivateLinkTo(&options);
    auto* projects = workspace.GetAProjects();
    projects->InsertEmptyAfter();
    projects->Next();
    auto* project = projects->GetAProject();
    project->GetAOptions()->SetMaxErrors(6);  // the limit falls inside the run
    project->GetAOptions()->GetAPackageLink()->SetPackageGuid("package");
    project->GetAOptions()->GetAQueryLink()->SetQueryGuid("query");
    for (const auto& [name, text] : L.Files) {
      if (name.ends_with(".inc")) continue;
      auto* files = project->GetAFiles();
      files->AppendEmpty();
      files->GetAFile()->SetQualifiedName(dir.path(std::string(L.Name) + "/" + name));
    }

    TProgress progress;
    progress.CancelAt = CancelAt;
    qvtest::TEventLog log;
    TQVRunStatistics stats;
    std::vector<std::string> results(1), errorsOfQueries(1);
    if (made.size() == 1) {
      QVExeRun(*project, &progress, &log, &stats, &results[0], &identity, Jobs);
    } else {
      TQVIntf<IQVMorvaneLanguagePackage> package;
      QVCreateInstance(L.Library, nullptr, package);
      TQVQueryTransformer transformer(&log, &identity);
      transformer.SetJobs(Jobs);
      transformer.RunQueries(&progress, package.get(), *project, made);
      stats = transformer.Statistics();
      results = transformer.QueriesResultsXml();
      errorsOfQueries = transformer.QueriesErrors();
    }
    TOutcome o;
    auto* errors = project->GetAErrors();
    for (errors->First(); !errors->Eol(); errors->Next()) {
      auto* e = errors->GetAError();
      o.Errors.push_back(e->GetCategory() + " " + e->GetUrl() + ":" +
                         std::to_string(e->GetLineNo()) + ":" + std::to_string(e->GetLinePos()) +
                         " " + e->GetReason());
    }
    o.Events = log.events;
    o.Progress = progress.messages;
    o.Counts = std::to_string(stats.FilesCompiled) + " compiled, " +
               std::to_string(stats.FilesReused) + " reused, " +
               std::to_string(stats.FilesQueried) + " queried, " + std::to_string(stats.TreeBytes) +
               " tree bytes";
    // The trees themselves; their records hold file times and inodes, which differ by folder.
    for (const auto& e : fs::directory_iterator(Trees))
      if (e.path().extension() != ".dep")
        o.Trees[e.path().filename().string()] = readFile(e.path());
    std::vector<TOutcome> out;
    for (size_t q = 0; q < made.size(); ++q) {
      out.push_back(o);
      if (!results[q].empty()) out.back().Body = results[q].substr(results[q].find("<body>"));
      if (!errorsOfQueries[q].empty()) out.back().Events.push_back(errorsOfQueries[q]);
    }
    return out;
  }

  void writeSources(const TLanguage& L) {
    for (const auto& [name, text] : L.Files) {
      const std::string path = dir.path(std::string(L.Name) + "/" + name);
      fs::create_directories(fs::path(path).parent_path());
      qvtest::WriteFile(path, text);
      qvtest::AgeFile(path, 60);
    }
  }

  std::string treeFolder(const std::string& Name) {
    const std::string path = dir.path(Name);
    fs::create_directories(path);
    return path;
  }
};

TEST_P(ParallelRunTest, ColdAndWarmRunsGiveWhatOneThreadGives) {
  const unsigned jobs = GetParam();
  for (const TLanguage& L : languages()) {
    writeSources(L);
    const std::string one = treeFolder(std::string(L.Name) + "-trees-1");
    const std::string many = treeFolder(std::string(L.Name) + "-trees-n");
    TOutcome cold1 = run(L, 1, one);
    TOutcome coldN = run(L, jobs, many);
    EXPECT_FALSE(cold1.Errors.empty()) << L.Name;
    EXPECT_NE(cold1.Body.find("<row>"), std::string::npos) << L.Name;
    EXPECT_EQ(cold1.Body, coldN.Body) << L.Name;
    EXPECT_EQ(cold1.Errors, coldN.Errors) << L.Name;
    EXPECT_EQ(cold1.Events, coldN.Events) << L.Name;
    EXPECT_EQ(cold1.Progress, coldN.Progress) << L.Name;
    EXPECT_EQ(cold1.Counts, coldN.Counts) << L.Name;
    EXPECT_TRUE(cold1.Trees == coldN.Trees) << L.Name;
    // Warm: the trees are there (and those shared by two sources are compiled again).
    TOutcome warm1 = run(L, 1, one);
    TOutcome warmN = run(L, jobs, many);
    EXPECT_TRUE(warm1 == warmN) << L.Name << ": " << warm1.Counts << " / " << warmN.Counts;
    EXPECT_EQ(warm1.Body, cold1.Body) << L.Name;
  }
}

// A cancelled run stops after a file (which one depends on when the poll comes), and what it
// gives is what the full run gives for the files before that.
TEST_P(ParallelRunTest, CancelledRunKeepsTheRowsOfTheFilesBeforeTheCancel) {
  for (const TLanguage& L : languages()) {
    writeSources(L);
    TOutcome full = run(L, 1, treeFolder(std::string(L.Name) + "-full"));
    // "Processing files...", then a percentage and a name per file: cancel at the fifth file.
    TOutcome many = run(L, GetParam(), treeFolder(std::string(L.Name) + "-cn"), 1 + 2 * 5);
    const std::string rows = many.Body.substr(0, many.Body.rfind("</data>"));
    EXPECT_EQ(full.Body.compare(0, rows.size(), rows), 0) << L.Name << ": " << many.Body;
    EXPECT_LT(many.Body.size(), full.Body.size()) << L.Name;
    EXPECT_LE(many.Progress.size(), 1u + 2 * 6) << L.Name;
  }
}

// Several queries in one pass: each query's results are those of its own run, the files' records
// and events are those of one run, each file is compiled once, and a query with a bad blank is
// left out with its error while the others run. The queries take both engines: the fast one, and
// XSLT for a column the fast engine declines (position()).
TEST_P(ParallelRunTest, OnePassOfSeveralQueriesGivesWhatEachQueryGivesAlone) {
  for (const TLanguage& L : languages()) {
    writeSources(L);
    const std::vector<TQuery> queries = {
        {L.Where, L.Columns},
        {"//r[<%no_such_rule%>]", {{"File", "/url/@id"}}},
        {"//r[@ln &lt; 4]", {{"File", "/url/@id"}, {"Line", "@ln"}, {"P", "position()"}}},
        {"/url", {{"File", "/url/@id"}, {"Lines", "count(//r)"}}}};
    for (const unsigned jobs : {1u, GetParam()}) {
      const std::string tag = std::string(L.Name) + "-" + std::to_string(jobs);
      const std::string pass = treeFolder(tag + "-pass");
      std::vector<TOutcome> cold = runQueries(L, queries, jobs, pass);
      ASSERT_EQ(queries.size(), cold.size());
      for (size_t q = 0; q < queries.size(); ++q) {
        if (q == 1) {
          EXPECT_EQ("", cold[q].Body) << L.Name;
          EXPECT_NE(cold[q].Events.back().find("no_such_rule"), std::string::npos) << L.Name;
          continue;
        }
        const TOutcome alone =
            runQueries(L, {queries[q]}, jobs, treeFolder(tag + "-own-" + std::to_string(q)))
                .front();
        EXPECT_NE(alone.Body.find("<row>"), std::string::npos) << L.Name << " " << q;
        EXPECT_EQ(alone.Body, cold[q].Body) << L.Name << " " << q;
        EXPECT_EQ(alone.Errors, cold[q].Errors) << L.Name << " " << q;
        EXPECT_EQ(alone.Counts, cold[q].Counts) << L.Name << " " << q;
        EXPECT_TRUE(alone.Trees == cold[q].Trees) << L.Name << " " << q;
      }
      EXPECT_EQ(run(L, jobs, treeFolder(tag + "-first")).Events, cold[0].Events) << L.Name;
      // Warm: every tree is reused, the results stay.
      std::vector<TOutcome> warm = runQueries(L, queries, jobs, pass);
      for (size_t q = 0; q < queries.size(); ++q)
        EXPECT_EQ(cold[q].Body, warm[q].Body) << L.Name << " " << q;
      EXPECT_NE(warm[0].Counts.find(" reused"), std::string::npos);
      EXPECT_EQ(warm[0].Counts.find(" 0 reused"), std::string::npos) << warm[0].Counts;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, ParallelRunTest, ::testing::Values(2u, 8u));

}  // namespace
