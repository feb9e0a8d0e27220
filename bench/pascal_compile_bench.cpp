// Compile throughput of the Object Pascal package on one thread, stage by stage, in MB of source
// per second: scanning the file, preprocessing it (scanning, includes, conditionals), parsing
// it, producing its tree into a consumer that drops everything, and producing it into a tree
// file through the host's writer (the file a project run writes).
//
//   pascalcompile_bench [--input FILE | --corpus DIR] [benchmark flags]
//   pascalcompile_bench --peak FILE
//
// Without --input or --corpus the input is one generated unit of about 5 MB. --corpus takes
// every .pas, .dpr and .dpk file under DIR that compiles (the others are left out and counted).
// --peak produces FILE's tree into a tree file once and prints the peak resident memory of the
// process before and after (FILE "generated" is the generated unit); run it on its own, since
// the peak of a process only grows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QVBenchConsumer.h"
#include "QVDelphi5Lexer.h"
#include "QVDelphi5Preproc.h"
#include "QVDelphi5Producer.h"
#include "QVInterfacedObject.h"
#include "QVWideString.h"
#include "QVXmlConsumer.h"

namespace {

using qvbench::TNullConsumer;

struct TInput {
  std::string Path;
  std::uintmax_t Size;
};

std::vector<TInput> gInputs;
std::uintmax_t gBytes = 0;
std::size_t gLeftOut = 0;
std::string gFolder;  // our temporary folder: the generated unit and the tree files

/// A unit of classes and methods with the statements, comments, literals and directives of
/// everyday code, about Lines lines long.
std::string GeneratedUnit(int Lines) {
  std::string S = "unit Big;\r\n\r\ninterface\r\n\r\nuses\r\n  SysUtils, Classes;\r\n\r\ntype\r\n";
  std::string Impl;
  for (int K = 0, Count = 10; Count < Lines; ++K, Count += 48) {
    const std::string N = std::to_string(K);
    S += "  TItem" + N +
         " = class(TPersistent)\r\n  private\r\n    FName: string;\r\n    FCount: Integer;\r\n"
         "  public\r\n    constructor Create(const AName: string);\r\n"
         "    function Total(A, B: Integer): Integer; virtual;\r\n  published\r\n"
         "    property Name: string read FName write FName;\r\n  end;\r\n\r\n";
    Impl += "constructor TItem" + N +
            ".Create(const AName: string);\r\nbegin\r\n  inherited Create;\r\n"
            "  FName := AName; { remember the name }\r\n  FCount := 0;\r\nend;\r\n\r\n"
            "function TItem" +
            N +
            ".Total(A, B: Integer): Integer;\r\nvar\r\n  I: Integer;\r\nbegin\r\n"
            "  Result := 0;\r\n  {$IFDEF DEBUG}\r\n  WriteLn('Total ', A, ' ', B);\r\n"
            "  {$ENDIF}\r\n  for I := A to B do\r\n  begin\r\n    if I mod 2 = 0 then\r\n"
            "      Result := Result + I\r\n    else\r\n      Result := Result - (I * 2);\r\n"
            "  end;\r\n  case Result of\r\n    0: Result := 1;\r\n"
            "    1..9: Result := Result shl 1;\r\n  else\r\n    Result := -1;\r\n  end;\r\n"
            "  // count the call\r\n  FCount := FCount + 1;\r\n  try\r\n"
            "    Result := Result div (FCount + 1);\r\n  except\r\n"
            "    on E: Exception do\r\n      raise EConvertError.Create('It''s ' + E.Message);\r\n"
            "  end;\r\nend;\r\n\r\n";
  }
  return S + "implementation\r\n\r\n" + Impl + "end.\r\n";
}

std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

bool Compiles(const std::string& Path) {
  TQVIntf<TNullConsumer> Consumer(new TNullConsumer);
  TQVDelphi5Producer Producer(nullptr, Consumer.get());
  return Producer.Execute(Path);
}

void AddInput(const std::string& Path) {
  if (!Compiles(Path)) {
    ++gLeftOut;
    return;
  }
  const std::uintmax_t Size = std::filesystem::file_size(Path);
  gInputs.push_back({Path, Size});
  gBytes += Size;
}

void SetThroughput(benchmark::State& State) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * gBytes));
  State.counters["MB/s"] = benchmark::Counter(static_cast<double>(gBytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  State.counters["MB"] = static_cast<double>(gBytes) / 1e6;
  State.counters["files"] = static_cast<double>(gInputs.size());
}

void BM_Scan(benchmark::State& State) {
  for (auto _ : State) {
    for (const TInput& F : gInputs) {
      TTemplatedLexer Lexer(F.Path);
      long Count = 0;
      while (Lexer.lex() != 0) ++Count;
      benchmark::DoNotOptimize(Count);
    }
  }
  SetThroughput(State);
}

void BM_Preprocess(benchmark::State& State) {
  for (auto _ : State) {
    for (const TInput& F : gInputs) {
      TQVDelphi5Preproc Preproc(F.Path);
      TQVParserToken Token;
      long Count = 0;
      for (Preproc.Lex(Token); Token.Lexer; Preproc.Lex(Token)) ++Count;
      benchmark::DoNotOptimize(Count);
    }
  }
  SetThroughput(State);
}

void BM_Parse(benchmark::State& State) {
  for (auto _ : State) {
    for (const TInput& F : gInputs) {
      TQVDelphi5TemplatedParser Parser(F.Path, nullptr);
      if (!Parser.yyparse()) {
        State.SkipWithError(("no parse: " + F.Path).c_str());
        return;
      }
    }
  }
  SetThroughput(State);
}

void BM_ProduceIntoNullConsumer(benchmark::State& State) {
  long Calls = 0;
  for (auto _ : State) {
    Calls = 0;
    for (const TInput& F : gInputs) {
      TQVIntf<TNullConsumer> Consumer(new TNullConsumer);
      TQVDelphi5Producer Producer(nullptr, Consumer.get());
      if (!Producer.Execute(F.Path)) {
        State.SkipWithError(("no tree: " + F.Path).c_str());
        return;
      }
      Calls += Consumer->Calls;
    }
  }
  SetThroughput(State);
  State.counters["consumer calls"] = static_cast<double>(Calls);
}

/// Produces Path's tree into the tree file TreePath as a project run does.
bool ProduceTreeFile(const std::string& Path, const std::string& TreePath) {
  TQVIntf<IQVMorvaneConsumer> Tree(new TQVXmlPersistentTree(TreePath));
  Tree->AddRaw(TWideString(std::string_view("<?xml version=\"1.0\"?>")).get());
  bool Ok;
  {
    TQVDelphi5Producer Producer(nullptr, Tree.get());
    Ok = Producer.Execute(Path);
  }
  Tree.reset();  // finishes the file
  return Ok;
}

void BM_ProduceIntoTreeFile(benchmark::State& State) {
  const std::string TreePath = gFolder + "/tree.cmv";
  std::uintmax_t TreeBytes = 0;
  for (auto _ : State) {
    TreeBytes = 0;
    for (const TInput& F : gInputs) {
      if (!ProduceTreeFile(F.Path, TreePath)) {
        State.SkipWithError(("no tree: " + F.Path).c_str());
        return;
      }
      TreeBytes += std::filesystem::file_size(TreePath);
    }
  }
  std::filesystem::remove(TreePath);
  SetThroughput(State);
  State.counters["tree MB"] = static_cast<double>(TreeBytes) / 1e6;
}

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProduceIntoNullConsumer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProduceIntoTreeFile)->Unit(benchmark::kMillisecond);

long PeakKB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

int Peak(const std::string& Path) {
  const long Before = PeakKB();
  const bool Ok = ProduceTreeFile(Path, gFolder + "/peak.cmv");
  const long After = PeakKB();
  std::printf("%s: %.1f MB of source, %s; peak resident memory %.1f MB before, %.1f MB after\n",
              Path.c_str(), static_cast<double>(std::filesystem::file_size(Path)) / 1e6,
              Ok ? "tree written" : "did not compile", Before / 1024.0, After / 1024.0);
  return Ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string Input, Corpus, PeakFile;
  std::vector<char*> Rest{argv[0]};
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if ((A == "--input" || A == "--corpus" || A == "--peak") && I + 1 < argc) {
      (A == "--input" ? Input : A == "--corpus" ? Corpus : PeakFile) = argv[++I];
    } else {
      Rest.push_back(argv[I]);
    }
  }
  std::string Pattern = (std::filesystem::temp_directory_path() / "qvcompile-XXXXXX").string();
  if (!::mkdtemp(Pattern.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  gFolder = Pattern;
  int Status = 0;
  try {
    if (PeakFile == "generated") {
      PeakFile = gFolder + "/Big.pas";
      std::ofstream(PeakFile, std::ios::binary) << GeneratedUnit(250000);
    }
    if (!PeakFile.empty()) {
      Status = Peak(PeakFile);
    } else {
      if (!Corpus.empty()) {
        for (const auto& E : std::filesystem::recursive_directory_iterator(Corpus)) {
          const std::string Ext = Lower(E.path().extension().string());
          if (E.is_regular_file() && (Ext == ".pas" || Ext == ".dpr" || Ext == ".dpk"))
            AddInput(E.path().string());
        }
      } else {
        if (Input.empty()) {
          Input = gFolder + "/Big.pas";
          std::ofstream(Input, std::ios::binary) << GeneratedUnit(250000);
        }
        AddInput(Input);
      }
      std::fprintf(stderr, "input: %zu files, %.1f MB (%zu that do not compile left out)\n",
                   gInputs.size(), static_cast<double>(gBytes) / 1e6, gLeftOut);
      int Argc = static_cast<int>(Rest.size());
      benchmark::Initialize(&Argc, Rest.data());
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    Status = 2;
  }
  std::filesystem::remove_all(gFolder);
  return Status;
}
