// A project run over a few hundred generated text forms through dfmpkg: cold (no tree files, all
// compiled) and warm (every tree reused). Reports files/s and MB/s for each stage: compile (source
// bytes), query (tree bytes) and format (results-document bytes; files/s counts the files whose
// rows it formats).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QVHostContext.h"
#include "QVPackageF.h"
#include "QVQueryTransformer.h"
#include "QVTestIdentity.h"

namespace {

namespace fs = std::filesystem;

// Each run covers this many forms, so a warm run that reuses every tree adds 300 to FilesReused.
constexpr int cFiles = 300;

// Drops the run events, which keeps the cost of writing a log out of the measured times.
class TSilentLog : public IQVRunLog {
 public:
  void LogEvent(const std::string&) override {}
};

/// A form with Components buttons, edits and labels, each with a few properties.
std::string form(int n, int components) {
  std::string s = "object Form" + std::to_string(n) + ": TForm" + std::to_string(n) + "\r\n";
  s += "  Left = 192\r\n  Top = 107\r\n  Width = 640\r\n  Height = 480\r\n";
  s += "  Caption = 'Generated form number " + std::to_string(n) + "'\r\n";
  s += "  Font.Name = 'MS Sans Serif'\r\n  Font.Style = [fsBold, fsItalic]\r\n";
  for (int i = 0; i < components; ++i) {
    // The class follows i modulo 3: of 10 components, 0, 3, 6 and 9 are buttons, three are edits
    // and three are labels. The buttons are what the query in TWorld selects.
    const char* cls = i % 3 == 0 ? "TButton" : i % 3 == 1 ? "TEdit" : "TLabel";
    s += "  object Component" + std::to_string(i) + ": " + cls + "\r\n";
    s += "    Left = " + std::to_string(8 + i) + "\r\n    Top = " + std::to_string(16 * i) + "\r\n";
    s += "    Width = 75\r\n    Height = 25\r\n    TabOrder = " + std::to_string(i) + "\r\n";
    s += "    Caption = 'Item " + std::to_string(i) + "'\r\n    OnClick = Component" +
         std::to_string(i) + "Click\r\n  end\r\n";
  }
  return s + "end\r\n";
}

/// The generated sources, the options and the project, shared by both benchmarks.
struct TWorld {
  std::string root;
  TAOptions options{nullptr};
  // Linked to options in the constructor. Members are destroyed in reverse order, so the workspace
  // goes before the options it is linked to.
  TAWorkspace workspace{nullptr};
  // Borrowed from workspace, as query is from options; TWorld does not delete either of them.
  TAWorkspace_AProjects_AProject* project = nullptr;
  TAOptions_AQueries_AQuery* query = nullptr;
  TQVIntf<IQVMorvaneLanguagePackage> package;
  TSilentLog log;

  // Does all the setup once, on the first call of world(), which both benchmarks make ahead of
  // their timed loop.
  TWorld() {
    std::string pattern = (fs::temp_directory_path() / "qvbench.XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directory(root + "/src");
    fs::create_directory(root + "/trees");
    options.GetAGeneral()->SetTempFolder(root + "/trees");
    auto* queries = options.GetAQueries();
    queries->InsertEmptyAfter();
    queries->Next();
    query = queries->GetAQuery();
    query->SetName("Buttons");
    // In "object Component0: TButton" the first identifier is the name and the second the class,
    // so the test on [2] finds the buttons and the Name column reads [1].
    query->SetWhere("//r[<%object_decl%>][normalize-space(r[<%identifier%>][2]) = 'TButton']");
    for (auto [name, what] : {std::pair{"File", "/url/@id"},
                              {"Line", "@ln"},
                              {"Name", "normalize-space(r[<%identifier%>][1])"}}) {
      auto* cols = query->GetAColumns();
      cols->AppendEmpty();
      cols->GetAColumn()->SetName(name);
      cols->GetAColumn()->SetWhat(what);
    }
    workspace.ActivateLinkTo(&options);
    auto* projects = workspace.GetAProjects();
    projects->InsertEmptyAfter();
    projects->Next();
    project = projects->GetAProject();
    project->GetAOptions()->SetMaxErrors(100);
    auto* files = project->GetAFiles();
    for (int i = 0; i < cFiles; ++i) {
      std::string path = root + "/src/Form" + std::to_string(i) + ".dfm";
      // Sizes run from 10 to 49 components and then repeat: file 0 has 10, file 39 has 49, file 40
      // has 10 again.
      std::ofstream(path, std::ios::binary) << form(i, 10 + i % 40);
      // Moves each source an hour back, so that a tree file written later in the run is clearly
      // the newer of the two.
      fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
      files->AppendEmpty();
      files->GetAFile()->SetQualifiedName(path);
    }
    QVCreateInstance(std::string(DFMPKG_PATH), nullptr, package);
  }
  ~TWorld() { fs::remove_all(root); }

  // Removes the entries but keeps the folder itself, which the options name as the temp folder.
  void clearTrees() {
    for (auto& e : fs::directory_iterator(root + "/trees")) fs::remove(e.path());
  }
  TQVRunStatistics run() {
    TQVQueryTransformer t(&log, nullptr);
    t.SetFormatTemplate(FILL_IN_BLANKS_PATH);
    // The project lives on between runs, so the errors of the previous run are cleared first.
    project->GetAErrors()->Clear();
    t.RunQuery(nullptr, package.get(), *project, *query);
    return t.Statistics();
  }
};

TWorld& world() {
  // Constructed before w and therefore destroyed after it; gIIdentity is set before the TWorld
  // constructor runs.
  static qvtest::TTestIdentity identity;  // the identity the results document names
  gIIdentity = &identity;
  static TWorld w;
  return w;
}

// Divides sums over all iterations by summed seconds, instead of averaging the rates of single
// runs.
void report(benchmark::State& state, const TQVRunStatistics& total) {
  // A stage that took no time reports 0 instead of dividing by zero.
  auto rate = [](double amount, double seconds) { return seconds > 0 ? amount / seconds : 0; };
  state.counters["compile_files/s"] = rate(total.FilesCompiled, total.CompileSeconds);
  state.counters["compile_MB/s"] = rate(total.SourceBytes / 1e6, total.CompileSeconds);
  // Up-to-date checks of reused trees count as compile time.
  state.counters["check_files/s"] = rate(total.FilesReused, total.CompileSeconds);
  state.counters["query_files/s"] = rate(total.FilesQueried, total.QuerySeconds);
  state.counters["query_MB/s"] = rate(total.TreeBytes / 1e6, total.QuerySeconds);
  state.counters["format_files/s"] = rate(total.FilesQueried, total.FormatSeconds);
  state.counters["format_MB/s"] = rate(total.ResultsBytes / 1e6, total.FormatSeconds);
  // Per run, not in total: 900 reused files over 3 iterations show as 300.
  state.counters["reused"] = total.FilesReused / static_cast<double>(state.iterations());
  state.counters["results_bytes"] = total.ResultsBytes / static_cast<double>(state.iterations());
}

void add(TQVRunStatistics& total, const TQVRunStatistics& s) {
  total.FilesCompiled += s.FilesCompiled;
  total.FilesReused += s.FilesReused;
  total.FilesQueried += s.FilesQueried;
  total.SourceBytes += s.SourceBytes;
  total.TreeBytes += s.TreeBytes;
  total.ResultsBytes += s.ResultsBytes;
  total.CompileSeconds += s.CompileSeconds;
  total.QuerySeconds += s.QuerySeconds;
  total.FormatSeconds += s.FormatSeconds;
}

void BM_RunCold(benchmark::State& state) {
  TWorld& w = world();
  TQVRunStatistics total;
  for (auto _ : state) {
    // Deleting the old trees is left out of the time, yet happens before every run, the first
    // included.
    state.PauseTiming();
    w.clearTrees();
    state.ResumeTiming();
    add(total, w.run());
  }
  report(state, total);
}
BENCHMARK(BM_RunCold)->Unit(benchmark::kMillisecond);

void BM_RunWarm(benchmark::State& state) {
  TWorld& w = world();
  // Run outside the loop and its statistics dropped, so this benchmark does not depend on
  // BM_RunCold having run before.
  w.run();  // every tree up to date
  TQVRunStatistics total;
  for (auto _ : state) add(total, w.run());
  report(state, total);
}
BENCHMARK(BM_RunWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
