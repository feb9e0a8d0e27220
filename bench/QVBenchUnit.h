// A generated Object Pascal unit for the benchmarks that need a large file.
#pragma once

#include <string>

/// A unit of about Lines lines: numbered eleven-line procedures, each with a comment, a local and
/// the four statement lines Body gives for procedure N.
template <typename TBody>
std::string QVBenchUnit(int Lines, TBody Body) {
  std::string s = "unit Big;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\n";
  int lines = 6;
  for (int n = 0; lines < Lines - 2; ++n) {
    const std::string i = std::to_string(n);
    s += "{ Procedure number " + i + " }\r\n";
    s += "procedure P" + i + "(const S: string; var N: Integer);\r\n";
    s += "var\r\n  K: Integer;\r\nbegin\r\n";
    s += Body(n);
    s += "end;\r\n\r\n";
    lines += 11;
  }
  return s + "end.\r\n";
}
