// The query designer on a generated 5,000-line unit, offscreen: a keystroke in the query pane
// (evaluate, mark the hits in source and tree, list the rows) and a keystroke in the source pane
// (write the text, re-parse through the package, rebuild the tree pane, evaluate again). The peers,
// measured in the same run, are the same work without the window: the query on the tree alone,
// and the package's parse of the file alone, so the ratios say what the window adds. The window
// hands parsing and evaluating to its worker thread and waits here for the outcome: Time is the
// keystroke until the hits show, CPU the part of it spent on the window's own thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <fstream>
#include <string>

#include "QVBenchUnit.h"
#include "QVObjectSchema.h"
#include "QVPackageF.h"
#include "QVProjectRun.h"
#include "QVQueryDesigner.h"
#include "QVQueryDesignerCore.h"
#include "QVSyntaxView.h"

namespace {

constexpr int cLines = 5000;

/// A unit of about cLines lines: procedures with loops, with statements, calls and comments.
std::string generatedUnit() {
  return QVBenchUnit(cLines, [](int n) {
    return "  N := N + " + std::to_string(n % 9) + "; // count\r\n" +
           "  for K := 0 to 10 do\r\n    with Items[K] do\r\n      Inc(N, K * Price);\r\n";
  });
}

struct TWorld {
  QTemporaryDir dir;
  std::string path;
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  TWorld() {
    path = dir.filePath("Big.pas").toStdString();
    std::ofstream(path, std::ios::binary) << generatedUnit();
    QVCreateInstance(PASCALPKG_PATH, nullptr, pkg);
  }
};

TWorld& world() {
  static TWorld w;
  return w;
}

const char* const cQueries[] = {"//r[<%with_stmt%>]", "//t[<%tkIdentifier%>]"};

/// Arg 0: the with statements (about 450 hits); 1: every identifier (about 3,600).
void BM_QueryKeystrokeInDesigner(benchmark::State& State) {
  TQVQueryDesigner d(nullptr);
  d.OpenFile(world().path, world().pkg);
  d.resize(1200, 760);
  d.show();
  const std::string where = cQueries[State.range(0)];
  d.SetQuery(where, {{"Line", "@ln"}});
  bool odd = false;
  for (auto _ : State) {
    // The text alternates between the query and the query with a space typed at its end.
    d.Where()->setText(QString::fromStdString(where + (odd ? " " : "")));
    odd = !odd;
    d.EvaluateNow();
    QApplication::processEvents();
    benchmark::DoNotOptimize(d.Marked().size());
  }
  State.counters["hits"] = double(d.Marked().size());
}
BENCHMARK(BM_QueryKeystrokeInDesigner)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_QueryOnTreePeer(benchmark::State& State) {
  TQVDesignerTree tree;
  std::string error;
  tree.Parse(world().pkg.get(), world().path, error);
  for (auto _ : State) {
    auto r = QVEvaluateDesignerQuery(world().pkg.get(), tree, cQueries[State.range(0)],
                                     {{"Line", "@ln"}});
    benchmark::DoNotOptimize(r.Nodes.size());
  }
}
BENCHMARK(BM_QueryOnTreePeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SourceKeystrokeInDesigner(benchmark::State& State) {
  TQVQueryDesigner d(nullptr);
  d.OpenFile(world().path, world().pkg);
  d.resize(1200, 760);
  d.show();
  d.SetQuery(cQueries[0], {{"Line", "@ln"}});
  d.EvaluateNow();
  for (auto _ : State) {
    // A letter typed into the comment of line 7, then the re-parse the pause would start.
    QTextCursor c(d.Source()->document()->findBlockByNumber(6));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
    c.insertText("x");
    d.ReparseNow();
    QApplication::processEvents();
    benchmark::DoNotOptimize(d.Marked().size());
  }
  State.counters["nodes"] = double(d.DesignerTree().Nodes().size());
}
BENCHMARK(BM_SourceKeystrokeInDesigner)->Unit(benchmark::kMillisecond);

void BM_ParsePeer(benchmark::State& State) {
  for (auto _ : State) {
    std::string tree;
    QVProduceTree(world().pkg.get(), nullptr, world().path, tree,
                  [](TQVMorvaneProcessingInfoCategory, const std::string&, int32_t, int32_t,
                     const std::string&) {});
    benchmark::DoNotOptimize(tree.size());
  }
}
BENCHMARK(BM_ParsePeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
