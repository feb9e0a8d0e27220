// Time to parse an Object Pascal file and write its tree, against the file's length in lines.
// The Complexity report shows whether the cost grows linearly. Two shapes of file: a unit of
// many classes and methods, and one procedure with a single long statement list (the deepest
// tree, since statement lists nest one element per statement).
//
//   pascalproduce_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "QVBenchConsumer.h"
#include "QVDelphi5Producer.h"
#include "QVInterfacedObject.h"

namespace {

using qvbench::TNullConsumer;

// Builds Pascal source of a requested length in memory, writes it to a temporary file, and times a
// producer that reads the file and reports to a counting consumer. Produce holds the shared steps;
// the two benchmark functions differ only in the generator they pass, and each registration runs
// at four doubling sizes.
std::string ClassesUnit(int Lines) {
  std::string S = "unit Big;\n\ninterface\n\nuses\n  SysUtils, Classes;\n\ntype\n";
  std::string Impl;
  int Count = 8;
  // Declarations go to S and bodies to Impl, because all classes must precede the implementation
  // section.
  for (int K = 0; Count < Lines - 4; ++K) {
    const std::string N = std::to_string(K);
    S += "  TItem" + N +
         " = class(TObject)\n  private\n    FName: string;\n    FCount: Integer;\n  public\n"
         "    constructor Create(const AName: string);\n"
         "    function Total(A, B: Integer): Integer;\n"
         "    property Name: string read FName write FName;\n  end;\n\n";
    Impl += "constructor TItem" + N +
            ".Create(const AName: string);\nbegin\n  inherited Create;\n"
            "  FName := AName; { remember }\n  FCount := 0;\nend;\n\n"
            "function TItem" +
            N +
            ".Total(A, B: Integer): Integer;\nvar\n  I: Integer;\nbegin\n  Result := 0;\n"
            "  for I := A to B do\n  begin\n    if I mod 2 = 0 then\n"
            "      Result := Result + I\n    else\n      Result := Result - (I * 2);\n"
            "  end;\n  case Result of\n    0: Result := 1;\n"
            "    1..9: Result := Result shl 1;\n  else\n    Result := -1;\n  end;\n"
            "  // done\n  FCount := FCount + 1;\n  try\n"
            "    Result := Result div (FCount + 1);\n  except\n"
            "    on E: Exception do Result := 0;\n  end;\nend;\n\n";
    // These must match the line breaks in the literals above. For 25000 lines the loop makes 568
    // classes, and the three closing lines bring the file to 25003.
    Count += 10 + 34;
  }
  return S + "implementation\n\n" + Impl + "end.\n";
}

std::string OneLongProcedure(int Lines) {
  std::string S = "program Flat;\nbegin\n";
  for (int I = 2; I < Lines - 1; ++I) S += "  if a > 1 then b := c + 2 { note } else d := 'x';\n";
  return S + "end.\n";
}

// The process id keeps concurrent runs from overwriting each other's files.
std::string TempPath(const std::string& Name) {
  return (std::filesystem::temp_directory_path() /
          ("qvproduce-" + std::to_string(::getpid()) + "-" + Name))
      .string();
}

void Produce(benchmark::State& State, std::string (*Make)(int), const char* Name) {
  const int Lines = static_cast<int>(State.range(0));
  const std::string Path = TempPath(std::string(Name) + std::to_string(Lines) + ".pas");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // producer opens it.
  std::ofstream(Path, std::ios::binary) << Make(Lines);
  long Calls = 0;
  for (auto _ : State) {
    // Consumer is declared first so that it outlives Producer, which gets only a raw pointer.
    TQVIntf<TNullConsumer> Consumer(new TNullConsumer);
    TQVDelphi5Producer Producer(nullptr, Consumer.get());
    if (!Producer.Execute(Path)) {
      State.SkipWithError("the file did not compile");
      break;
    }
    // Assigned, not summed: the counter shows the calls of one run, whatever the iteration count.
    Calls = Consumer->Calls;
  }
  std::filesystem::remove(Path);
  // N is the requested length, not the generated one.
  State.SetComplexityN(Lines);
  State.counters["lines"] = Lines;
  State.counters["consumer calls"] = static_cast<double>(Calls);
}

void BM_ProduceClassesUnit(benchmark::State& State) { Produce(State, ClassesUnit, "classes"); }
void BM_ProduceOneLongProcedure(benchmark::State& State) {
  Produce(State, OneLongProcedure, "flat");
}

// The fit is fixed to linear, so growth of another order shows as a large RMS.
BENCHMARK(BM_ProduceClassesUnit)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ProduceOneLongProcedure)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
