// Throughput of dfmpkg's tree production, measured through the export as the host calls it:
// a large generated text form file into a consumer that discards everything.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVBenchConsumer.h"
#include "QVDfmTestStream.h"
#include "QVInterfacePtr.h"
#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"

namespace {

/// One panel with properties of every kind: sets, a collection, a binary block, a value list,
/// long strings and a nested child object.
void appendPanel(std::string& out, int n) {
  const std::string id = std::to_string(n);
  out += "  object Panel" + id + ": TPanel\n";
  out += "    Left = " + id + "\n    Top = -" + id + "\n    Width = 1.5E+3\n";
  out += "    Font.Style = [fsBold, fsItalic]\n    Anchors = []\n";
  out += "    Caption = '" + std::string(120, 'c') + " It''s " + id + "'#13#10'second part'\n";
  out += "    Items = <\n";
  for (int i = 0; i < 3; ++i)
    out += "      item\n        Width = " + std::to_string(i * 10) + "\n        Text = 'col" +
           std::to_string(i) + "'\n      end";
  out += ">\n";
  out += "    Picture.Data = {\n";
  for (int i = 0; i < 8; ++i)
    out += "      " + std::string(64, "0123456789ABCDEF"[(n + i) % 16]) + "\n";
  out += "      00}\n";
  out += "    Lines.Strings = (\n      'first line of the memo'\n      'second line')\n";
  out += "    object Label" + id + ": TLabel\n      Caption = '" + std::string(200, 'x') +
         "'\n      Tag = " + id + "\n    end\n";
  out += "  end\n";
}

struct TForm {
  std::string path;
  size_t bytes = 0;
  size_t lines = 0;
};

/// Removes the generated forms when the program ends.
struct TFormFiles {
  std::vector<std::string> paths;
  ~TFormFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};
TFormFiles gFormFiles;

TForm writeForm(const std::string& name, const std::string& text) {
  TForm f;
  const char* tmp = std::getenv("TMPDIR");
  f.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
  std::ofstream(f.path, std::ios::binary) << text;
  gFormFiles.paths.push_back(f.path);
  f.bytes = text.size();
  for (char c : text) f.lines += c == '\n';
  return f;
}

TQVIntf<IQVMorvaneLanguagePackage> loadPackage() {
  static void* handle = dlopen(DFMPKG_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(dlerror());
  auto create =
      reinterpret_cast<TQVCreatePackageInstance>(dlsym(handle, cQVCreatePackageInstanceName));
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  create(nullptr, pkg.out());
  return pkg;
}

void produce(benchmark::State& state, const TForm& form) {
  auto pkg = loadPackage();
  TQVIntf<IQVMorvaneConsumer> consumer(new qvbench::TNullConsumer);
  TWideString url(form.path);
  for (auto _ : state) {
    TQVIntf<IQVMorvaneProcessingInfo> info;
    if (!pkg->ProduceFullXmlTreeForUrl(url.get(), nullptr, nullptr, consumer.get(), info.out())) {
      state.SkipWithError("the form was not accepted");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * form.bytes));
  state.counters["MB"] = static_cast<double>(form.bytes) / 1e6;
  state.counters["lines"] = static_cast<double>(form.lines);
}

/// About 40 MB of panels with every kind of property.
void BM_ProduceFullXmlTreeForUrl(benchmark::State& state) {
  static const TForm form = [] {
    std::string text = "object Form1: TForm1\n  Left = 0\n  Caption = 'Benchmark'\n";
    for (int n = 0; text.size() < (40u << 20); ++n) appendPanel(text, n);
    return writeForm("morvane-bench-large.dfm", text + "end\n");
  }();
  produce(state, form);
}
BENCHMARK(BM_ProduceFullXmlTreeForUrl)->Unit(benchmark::kMillisecond)->Iterations(3);

/// A form of the given number of lines: many small panels of plain properties. Run at three
/// sizes, so that the times show whether the work grows linearly with the file.
std::string linesForm(size_t lines) {
  std::string text = "object Form1: TForm1\n";
  size_t count = 1;
  for (int block = 0; count + 10 < lines; ++block, count += 10) {
    text += "  object Panel" + std::to_string(block) + ": TPanel\n";
    for (int i = 0; i < 8; ++i)
      text += "    Left" + std::to_string(i) + " = " + std::to_string(block) + "\n";
    text += "  end\n";
  }
  for (; count + 1 < lines; ++count) text += "  Tag = 0\n";
  return text + "end\n";
}

void BM_LinesForm(benchmark::State& state) {
  const auto lines = static_cast<size_t>(state.range(0));
  const TForm form =
      writeForm("morvane-bench-lines-" + std::to_string(lines) + ".dfm", linesForm(lines));
  produce(state, form);
  state.counters["us_per_line"] =
      benchmark::Counter(static_cast<double>(form.lines) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LinesForm)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

/// A form as Delphi writes it (CR LF, properties before children) of about Lines lines.
std::string twinForm(size_t Lines) {
  std::string text = "object Form1: TForm1\r\n  Caption = 'Twin'\r\n";
  for (size_t block = 0; block * 12 < Lines; ++block) {
    const std::string n = std::to_string(block);
    text += "  object Panel" + n + ": TPanel\r\n    Left = " + n + "\r\n    Top = -" + n +
            "\r\n    Caption = 'It'#39's panel " + n + "'\r\n    Font.Style = [fsBold]\r\n" +
            "    Lines.Strings = (\r\n      'one'\r\n      'two')\r\n" +
            "    Data = {0A0B0C0D}\r\n    Ratio = 0.25\r\n  end\r\n";
  }
  return text + "end\r\n";
}

/// The same form stored as text and in binary: the binary one is converted into that text in
/// memory before it is scanned, so the ratio of the two is the cost of the conversion.
void BM_TextTwin(benchmark::State& state) {
  static const TForm form = writeForm("morvane-bench-twin.dfm", twinForm(250000));
  produce(state, form);
}
BENCHMARK(BM_TextTwin)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BinaryForm(benchmark::State& state) {
  static const TForm form = [] {
    const std::string text = twinForm(250000);
    TForm f = writeForm("morvane-bench-binary.dfm",
                        TQVDfmTestStream::Resource(TQVDfmTestStream::FromText(text), "TFORM1"));
    f.lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    return f;
  }();
  produce(state, form);
}
BENCHMARK(BM_BinaryForm)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
