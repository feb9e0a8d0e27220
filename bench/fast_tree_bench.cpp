// Loading a tree's text for the fast engine: the shape check with the screen for a query's
// probe (a tree that lacks what the hits need, so nothing is parsed), against the whole load
// (shape check and parse) as baseline, in the same run. The tree is generated as the writer
// writes trees (nested rules, tokens whose text is mostly references); MORVANE_TREES=FOLDER
// loads the *.cmv files of a folder instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QVBenchTree.h"
#include "QVFastQuery.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string>& trees() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    if (const char* folder = std::getenv("MORVANE_TREES")) {
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".cmv") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out.push_back(text.str());
      }
    } else {
      out.push_back(QVBenchTreeText(20000, true));
    }
    return out;
  }();
  return all;
}

void load(benchmark::State& State, bool Screened) {
  // Ids that no tree holds: every text screens out.
  const TQVTreeProbe probe = QVTreeProbeOf("//r[@id=99999]");
  const std::vector<std::string>& texts = trees();  // read before the clock runs
  size_t bytes = 0;
  std::string buffer;  // as a run reads each tree into the room of the last
  for (auto _ : State) {
    for (const std::string& text : texts) {
      buffer.assign(text);
      TQVFastTree tree;
      if (Screened) tree.Watch({&probe});
      benchmark::DoNotOptimize(tree.LoadText(std::move(buffer)));
      if (!tree.TakeText(buffer)) buffer = tree.ReleaseText();
      bytes += text.size();
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_LoadScreenedOut(benchmark::State& State) { load(State, true); }

/// The same screen, the text read piece by piece (from memory here) and never held whole.
void BM_ScreenInPieces(benchmark::State& State) {
  const TQVTreeProbe probe = QVTreeProbeOf("//r[@id=99999]");
  const std::vector<std::string>& texts = trees();
  size_t bytes = 0;
  for (auto _ : State) {
    for (const std::string& text : texts) {
      TQVFastTree tree;
      tree.Watch({&probe});
      size_t at = 0;
      benchmark::DoNotOptimize(tree.ScreenInPieces([&](char* To, size_t Room) {
        const size_t n = std::min(Room, text.size() - at);
        std::copy_n(text.data() + at, n, To);
        at += n;
        return static_cast<ssize_t>(n);
      }));
      bytes += text.size();
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ScreenInPieces)->Unit(benchmark::kMillisecond);
void BM_LoadParsed(benchmark::State& State) { load(State, false); }

}  // namespace

BENCHMARK(BM_LoadScreenedOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadParsed)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
