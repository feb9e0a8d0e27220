// Querying a tree without its layout whitespace: strip the text nodes after the load, or let the
// stylesheet's xsl:strip-space do it, against the plain load as baseline, in the same run. The
// tree is generated: nested rule elements with a few tokens each, a line break after every end
// tag, as the tree writer writes them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QVXmlDom.h"

namespace {

namespace fs = std::filesystem;

std::string treeText(int Statements) {
  std::string s = "<?xml version=\"1.0\"?><url id=\"/src/U.pas\"><r id=\"2\" ln=\"1\">";
  for (int i = 0; i < Statements; ++i) {
    const std::string ln = std::to_string(i + 1);
    s += "<r id=\"486\" ln=\"" + ln + "\"><r id=\"463\" ln=\"" + ln + "\"><r id=\"678\" ln=\"" +
         ln + "\"><t id=\"262\" ln=\"" + ln + "\">X" + ln +
         "</t>\r\n</r>\r\n<t id=\"265\">&#32;</t>\r\n";
    s += "<t id=\"276\" ln=\"" + ln + "\">&#58;&#61;</t>\r\n<t id=\"265\">&#32;</t>\r\n";
    s +=
        "<r id=\"531\" ln=\"" + ln + "\"><t id=\"264\" ln=\"" + ln + "\">1</t>\r\n</r>\r\n</r>\r\n";
    s += "<t id=\"284\" ln=\"" + ln + "\">&#59;</t>\r\n</r>\r\n";
  }
  return s + "</r>\r\n</url>\r\n";
}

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
    std::ofstream(path, std::ios::binary) << treeText(3000);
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
