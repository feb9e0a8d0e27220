// The source viewer on a generated 50,000-line unit, offscreen: loading it (read, colour, lay
// out), colouring it again (a "Show ..." toggle), and paging from top to bottom. The peer is a
// plain text view loaded with the same text and paged the same way, measured in the same run, so
// the ratios say what the colouring and the gutter cost.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

#include "QVBenchUnit.h"
#include "QVPackageF.h"
#include "QVSyntaxView.h"
#include "QVWideString.h"

namespace {

constexpr int cLines = 50000;

/// A unit of about cLines lines: declarations, procedures with statements, comments, strings.
std::string generatedUnit() {
  return QVBenchUnit(cLines, [](int n) {
    const std::string i = std::to_string(n);
    return "  N := N + $" + std::to_string(n % 9) + "F; // count\r\n" +
           "  for K := 0 to 10 do\r\n    if S = 'item " + i + "' then\r\n      Inc(N, K * 2);\r\n";
  });
}

struct TWorld {
  QTemporaryDir dir;
  std::string path;
  std::string text;
  TWorld() {
    path = dir.filePath("Big.pas").toStdString();
    text = generatedUnit();
    std::ofstream(path, std::ios::binary) << text;
  }
  TQVIntf<IQVSyntaxHighlight> highlighter() const {
    TQVIntf<IQVMorvaneLanguagePackage> pkg;
    QVCreateInstance(PASCALPKG_PATH, nullptr, pkg);
    TQVIntf<IQVSyntaxHighlight> h;
    TQVIntf<IQVMorvaneProcessingInfo> info;
    TWideString url(path);
    pkg->CreateSyntaxHighlighterForUrl(url.get(), nullptr, nullptr, h.out(), info.out());
    return h;
  }
};

TWorld& world() {
  static TWorld w;
  return w;
}

/// Pages a text view from the top to the bottom, painting each page.
void pageThrough(QPlainTextEdit& View) {
  QScrollBar* bar = View.verticalScrollBar();
  for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) {
    bar->setValue(v);
    View.viewport()->repaint();
  }
}

void BM_LoadPlainPeer(benchmark::State& State) {
  for (auto _ : State) {
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    view.setPlainText(QString::fromLatin1(world().text));
    benchmark::DoNotOptimize(view.document()->blockCount());
  }
}
BENCHMARK(BM_LoadPlainPeer)->Unit(benchmark::kMillisecond);

void BM_LoadColoured(benchmark::State& State) {
  for (auto _ : State) {
    TSyntaxListBox view(nullptr, world().highlighter());
    view.LoadFromFile(world().path);
    benchmark::DoNotOptimize(view.LineCount());
  }
}
BENCHMARK(BM_LoadColoured)->Unit(benchmark::kMillisecond);

void BM_RecolourOnToggle(benchmark::State& State) {
  TSyntaxListBox view(nullptr, world().highlighter());
  view.LoadFromFile(world().path);
  for (auto _ : State) view.Styles()[1]->trigger();
}
BENCHMARK(BM_RecolourOnToggle)->Unit(benchmark::kMillisecond);

void BM_PagePlainPeer(benchmark::State& State) {
  QPlainTextEdit view;
  view.setReadOnly(true);
  view.setLineWrapMode(QPlainTextEdit::NoWrap);
  view.setPlainText(QString::fromLatin1(world().text));
  view.resize(900, 700);
  view.show();
  for (auto _ : State) pageThrough(view);
}
BENCHMARK(BM_PagePlainPeer)->Unit(benchmark::kMillisecond);

void BM_PageColoured(benchmark::State& State) {
  TSyntaxListBox view(nullptr, world().highlighter());
  view.LoadFromFile(world().path);
  view.resize(900, 700);
  view.show();
  for (auto _ : State) pageThrough(view);
}
BENCHMARK(BM_PageColoured)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
