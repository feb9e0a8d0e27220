// Reading the hit table of a run's results document: streamed (QVReadHitTable) against a DOM
// of the same text (TQVXmlDocument::LoadXml, which the table was once read from), in the same
// run, at 10 thousand, 100 thousand and 1 million hits. The document is generated as the
// fill-in-blanks template writes it: a head, then a data element per file with a row per hit.
#include <benchmark/benchmark.h>

#include <string>

#include "QVHits.h"
#include "QVXmlDom.h"

namespace {

std::string resultsText(size_t Hits) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<query><results><head>";
  xml += "<name>query</name>\n<col>File</col>\n<col>Line</col>\n</head>\n<body>";
  constexpr size_t cHitsPerFile = 200;
  for (size_t i = 0; i < Hits; ++i) {
    if (i % cHitsPerFile == 0) xml += i == 0 ? "<data>" : "</data>\n<data>";
    xml += "<row><col>/work/lib/Source/Unit" + std::to_string(i / cHitsPerFile) +
           ".pas</col><col>" + std::to_string(i % 5000) + "</col></row>";
  }
  xml += "</data>\n</body>\n</results>\n</query>\n";
  return xml;
}

void BM_StreamedTable(benchmark::State& State) {
  const std::string xml = resultsText(static_cast<size_t>(State.range(0)));
  for (auto _ : State) {
    TQVHitTable t = QVReadHitTable(xml);
    benchmark::DoNotOptimize(t.Rows.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * xml.size()));
}

void BM_DomOfTheText(benchmark::State& State) {
  const std::string xml = resultsText(static_cast<size_t>(State.range(0)));
  for (auto _ : State) {
    TQVXmlDocument doc;
    doc.LoadXml(xml);
    benchmark::DoNotOptimize(doc.Document());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * xml.size()));
}

}  // namespace

BENCHMARK(BM_StreamedTable)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomOfTheText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
