// Throughput of the Object Pascal scanner and preprocessor over a corpus of source files.
//
//   pascalscan_bench [--corpus=DIR] [--list-failures] [benchmark flags]
//
// Without --corpus a corpus is generated into a temporary folder. With it, every .pas, .dpr,
// .dpk and .inc file under DIR is scanned, and every .pas, .dpr and .dpk file is preprocessed
// (files the preprocessor rejects, for example for a missing include, are counted as failed;
// --list-failures prints each with its message before the benchmarks run).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QVDelphi5Lexer.h"
#include "QVDelphi5Preproc.h"

namespace {

struct TCorpusFile {
  std::string Path;
  std::uintmax_t Size;
  bool Main;  // a unit, program or package (not an include)
};

std::vector<TCorpusFile> gFiles;
std::string gGeneratedFolder;

std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

void CollectCorpus(const std::string& Folder) {
  namespace fs = std::filesystem;
  for (const auto& Entry : fs::recursive_directory_iterator(Folder)) {
    if (!Entry.is_regular_file()) continue;
    const std::string Ext = Lower(Entry.path().extension().string());
    const bool Main = Ext == ".pas" || Ext == ".dpr" || Ext == ".dpk";
    if (Main || Ext == ".inc") gFiles.push_back({Entry.path().string(), Entry.file_size(), Main});
  }
}

/// A unit of about 60 KB that uses every kind of token, directives and an include.
std::string GeneratedUnit(int Number) {
  std::string S =
      "unit Gen" + std::to_string(Number) +
      ";\r\n\r\n{$I gen.inc}\r\n\r\ninterface\r\n\r\nuses\r\n  SysUtils, Classes;\r\n\r\n";
  S += "type\r\n  TGen = class(TObject)\r\n  private\r\n    FValue: Integer;\r\n"
       "    FName: string;\r\n  public\r\n    procedure Run(const A: array of Integer);\r\n"
       "    property Value: Integer read FValue write FValue default 0;\r\n  end;\r\n\r\n"
       "implementation\r\n\r\n";
  for (int I = 0; I < 120; ++I) {
    const std::string N = std::to_string(I);
    S += "{ Routine " + N +
         " computes something; (* nested *) comments stay one token }\r\n"
         "function Calc" +
         N +
         "(X: Double; var Y: LongInt): Extended;\r\n"
         "const\r\n  Text = 'It''s routine #" +
         N +
         "'#13#10'next line';\r\n"
         "  Mask = $FF00; Ratio = 1.5E-3;\r\n"
         "var\r\n  I: Integer;\r\nbegin\r\n"
         "  {$IFDEF GENDEBUG}\r\n  WriteLn('debug ', X:8:2);\r\n  {$ELSE}\r\n"
         "  Result := 0;\r\n  {$ENDIF}\r\n"
         "  for I := 1 to 10 do // a loop\r\n"
         "    if (X >= I) and (Y <> I) then\r\n"
         "      Result := Result + X * I / (Y + 1) - Ratio\r\n"
         "    else\r\n      Y := Y shl 1 or Mask;\r\n"
         "  {$IFNDEF WIN32}\r\n  Result := -1;\r\n  {$ENDIF}\r\n";
    if (I % 10 == 0) S += "  asm\r\n    mov eax, 1\r\n    { end; }\r\n    nop\r\n  end;\r\n";
    S += "end;\r\n\r\n";
  }
  S += "end.\r\n";
  return S;
}

void MakeFolder() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "qvpascalbench-XXXXXX").string();
  if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp failed");
  gGeneratedFolder = Pattern;
}

void GenerateCorpus() {
  std::ofstream(gGeneratedFolder + "/GEN.INC", std::ios::binary)
      << "{$DEFINE GENERATED}\r\n{$IFDEF VER130}{$DEFINE D5}{$ENDIF}\r\n";
  for (int I = 0; I < 200; ++I)
    std::ofstream(gGeneratedFolder + "/gen" + std::to_string(I) + ".pas", std::ios::binary)
        << GeneratedUnit(I);
  CollectCorpus(gGeneratedFolder);
}

void SetThroughput(benchmark::State& State, std::uintmax_t Bytes, std::size_t Files,
                   std::size_t Failed) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
  State.counters["MB/s"] = benchmark::Counter(static_cast<double>(Bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  State.counters["files"] = static_cast<double>(Files);
  State.counters["failed"] = static_cast<double>(Failed);
  State.counters["MB"] = static_cast<double>(Bytes) / 1e6;
}

void BM_Scan(benchmark::State& State) {
  std::uintmax_t Bytes = 0;
  for (const TCorpusFile& F : gFiles) Bytes += F.Size;
  std::size_t Failed = 0;
  for (auto _ : State) {
    Failed = 0;
    for (const TCorpusFile& F : gFiles) {
      try {
        TTemplatedLexer Lexer(F.Path);
        int Count = 0;
        while (Lexer.lex() != 0) ++Count;
        benchmark::DoNotOptimize(Count);
      } catch (const std::exception&) {
        ++Failed;
      }
    }
  }
  SetThroughput(State, Bytes, gFiles.size(), Failed);
}

void BM_Preprocess(benchmark::State& State) {
  std::uintmax_t Bytes = 0;
  std::size_t Files = 0;
  for (const TCorpusFile& F : gFiles)
    if (F.Main) {
      Bytes += F.Size;
      ++Files;
    }
  std::size_t Failed = 0;
  for (auto _ : State) {
    Failed = 0;
    for (const TCorpusFile& F : gFiles) {
      if (!F.Main) continue;
      try {
        TQVDelphi5Preproc Pre(F.Path);
        TQVParserToken Token;
        Pre.Lex(Token);
        benchmark::DoNotOptimize(Pre.tokens().size());
      } catch (const std::exception&) {
        ++Failed;
      }
    }
  }
  SetThroughput(State, Bytes, Files, Failed);
}

/// A file of N distinct $DEFINEs, each looked up once, and a file including a file twice that
/// includes the next twice, N levels deep. Both should grow linearly in what they expand to:
/// the reported complexity (against N, and against 2^N for the includes) says so.
void BM_DistinctDefines(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  std::string Source;
  for (int I = 0; I < N; ++I) Source += "{$DEFINE Sym" + std::to_string(I) + "}\r\n";
  for (int I = 0; I < N; I += 7) Source += "{$IFDEF SYM" + std::to_string(I) + "}x{$ENDIF}\r\n";
  const std::string Path = gGeneratedFolder + "/defines.pas";
  std::ofstream(Path, std::ios::binary) << Source;
  for (auto _ : State) {
    TQVDelphi5Preproc Pre(Path);
    TQVParserToken Token;
    Pre.Lex(Token);
    benchmark::DoNotOptimize(Pre.tokens().size());
  }
  State.SetComplexityN(N);
}

void BM_IncludeFanOut(benchmark::State& State) {
  const int Levels = static_cast<int>(State.range(0));
  const std::string Folder = gGeneratedFolder + "/fan" + std::to_string(Levels) + "/";
  std::filesystem::create_directories(Folder);
  for (int I = 0; I < Levels; ++I) {
    const std::string Next = "l" + std::to_string(I + 1) + ".inc";
    std::ofstream(Folder + "l" + std::to_string(I) + ".inc", std::ios::binary)
        << (I + 1 < Levels ? "{$I " + Next + "}{$I " + Next + "}" : std::string("x"));
  }
  std::ofstream(Folder + "main.pas", std::ios::binary) << "{$I l0.inc}";
  for (auto _ : State) {
    TQVDelphi5Preproc Pre(Folder + "main.pas");
    TQVParserToken Token;
    Pre.Lex(Token);
    benchmark::DoNotOptimize(Pre.tokens().size());
  }
  State.SetComplexityN(int64_t{1} << Levels);
}

void ListFailures() {
  for (const TCorpusFile& F : gFiles) {
    if (!F.Main) continue;
    try {
      TQVDelphi5Preproc Pre(F.Path);
      TQVParserToken Token;
      Pre.Lex(Token);
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s: %s\n", F.Path.c_str(), E.what());
    }
  }
}

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DistinctDefines)
    ->RangeMultiplier(2)
    ->Range(10000, 80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
// 18 levels expand to 2^18 copies of the last file, within the token budget.
BENCHMARK(BM_IncludeFanOut)->DenseRange(12, 18, 2)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> Args;
  std::string Corpus;
  bool Failures = false;
  for (int I = 0; I < argc; ++I) {
    if (I > 0 && std::strncmp(argv[I], "--corpus=", 9) == 0)
      Corpus = argv[I] + 9;
    else if (I > 0 && std::strcmp(argv[I], "--list-failures") == 0)
      Failures = true;
    else
      Args.push_back(argv[I]);
  }
  int Count = static_cast<int>(Args.size());
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return 1;
  // The generated files (and those of the defines and include benchmarks) go into one folder.
  MakeFolder();
  if (Corpus.empty())
    GenerateCorpus();
  else
    CollectCorpus(Corpus);
  std::fprintf(stderr, "corpus: %zu files in %s\n", gFiles.size(),
               Corpus.empty() ? gGeneratedFolder.c_str() : Corpus.c_str());
  if (Failures) ListFailures();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(gGeneratedFolder);
  return 0;
}
