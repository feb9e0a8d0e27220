// Decoding token text into tree values: the code pages of TQVSourceDecoder against widening each
// byte to the character of its number (how values were written before code pages), in the same
// run. The input is a mix of short tokens as a Delphi unit has them, a few with bytes above 0x7F.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "QVSourceText.h"

namespace {

const std::vector<std::string>& tokens() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> v;
    const char* words[] = {"begin",
                           " ",
                           "Result",
                           ":=",
                           "'Caf\xE9 \x80 10'",
                           ";",
                           "  ",
                           "// comment \x92s",
                           "end",
                           "TForm1.Button1Click",
                           "(",
                           "Sender",
                           ")"};
    for (int i = 0; i < 20000; ++i)
      for (const char* w : words) v.emplace_back(w);
    return v;
  }();
  return t;
}

void BM_WidenEachByte(benchmark::State& State) {
  std::u16string out;
  for (auto _ : State) {
    for (const std::string& t : tokens()) {
      out.clear();
      for (char c : t) out += static_cast<char16_t>(static_cast<unsigned char>(c));
      benchmark::DoNotOptimize(out.data());
    }
  }
}

void decode(benchmark::State& State, const char* Encoding) {
  TQVSourceDecoder decoder(Encoding);
  std::u16string out;
  for (auto _ : State) {
    for (const std::string& t : tokens()) {
      out.clear();
      decoder.AppendDecoded(t, false, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

void BM_DecodeWindows1252(benchmark::State& State) { decode(State, ""); }
void BM_DecodeUtf8(benchmark::State& State) { decode(State, "UTF-8"); }
void BM_DecodeIconvCp850(benchmark::State& State) { decode(State, "CP850"); }

}  // namespace

BENCHMARK(BM_WidenEachByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIconvCp850)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
