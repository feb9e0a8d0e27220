// Querying a tree without its layout whitespace: strip the text nodes after the load, or let the
// stylesheet's xsl:strip-space do it, against the plain load as baseline, in the same run. The
// tree is generated: nested rule elements with a few tokens each, a line break after every end
// tag, as the tree writer writes them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QVBenchTree.h"
#include "QVXmlDom.h"

namespace {

namespace fs = std::filesystem;

std::string stylesheet(bool StripSpace) {
  std::string xsl = "<?xml version=\"1.0\"?>";
  xsl += "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\">";
  if (StripSpace) xsl += "<xsl:strip-space elements=\"url r\"/>";
  xsl += "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>";
  xsl += "<xsl:template match=\"/\"><data><xsl:apply-templates select=\"//r[@id=463]\"/></data>";
  xsl += "</xsl:template><xsl:template match=\"*\"><row><col><xsl:value-of select=\"/url/@id\"/>";
  xsl += "</col><col><xsl:value-of select=\".\"/></col></row></xsl:template></xsl:stylesheet>";
  return xsl;
}

struct TTree {
  std::string path;
  TTree() {
    path =
        (fs::temp_directory_path() / ("qvlayout." + std::to_string(::getpid()) + ".cmv")).string();
    std::ofstream(path, std::ios::binary) << QVBenchTreeText(3000);
  }
  ~TTree() { fs::remove(path); }
};

const TTree& tree() {
  static TTree t;
  return t;
}

enum TMode { kPlain, kStripAfterLoad, kStripSpace };

void query(benchmark::State& State, TMode Mode) {
  const std::string xsl = stylesheet(Mode == kStripSpace);
  size_t bytes = 0;
  for (auto _ : State) {
    TQVXmlDocument doc, style;
    if (Mode == kStripAfterLoad)
      doc.LoadTree(tree().path);
    else
      doc.Load(tree().path);
    style.LoadXml(xsl, true);
    std::string out = doc.TransformNode(style);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  State.counters["out_bytes"] = static_cast<double>(bytes);
}

void BM_QueryPlainLoad(benchmark::State& State) { query(State, kPlain); }
void BM_QueryStripAfterLoad(benchmark::State& State) { query(State, kStripAfterLoad); }
void BM_QueryStripSpaceStylesheet(benchmark::State& State) { query(State, kStripSpace); }

}  // namespace

BENCHMARK(BM_QueryPlainLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryStripAfterLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryStripSpaceStylesheet)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
