// qvyacc: grammar -> LALR(1) parse tables and parser class (see tools/README.md).
#include <fstream>
#include <iostream>
#include <sstream>

#include "../common/CodeWriter.h"
#include "Grammar.h"
#include "Lalr.h"
#include "ParseTables.h"
#include "ParserOutput.h"

namespace {

int usage() {
  std::cerr << "usage: qvyacc [--stats] INPUT.y [-o OUTBASE] [--name NAME]\n";
  return 2;
}

}  // namespace

// Exits with 2 for a bad command line and 1 for an unreadable input or an exception; conflicts and
// warnings alone still give 0.
int main(int argc, char** argv) {
  bool stats = false;
  std::string input, outBase, name;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stats") {
      stats = true;
    } else if ((a == "-o" || a == "--name") && i + 1 < argc) {
      (a == "-o" ? outBase : name) = argv[++i];
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      return usage();
    }
  }
  if (input.empty()) return usage();
  // The name stands for the input in messages, so --name changes what is reported but not which
  // file is read.
  if (name.empty()) name = input;
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": cannot open file\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    qvyacc::WarningSink warnings;
    const qvyacc::Grammar g = qvyacc::readGrammar(text.str(), name, &warnings);
    for (const std::string& w : warnings.messages) std::cerr << w << "\n";
    const qvyacc::Automaton a = qvyacc::buildLalr(g);
    const qvyacc::ParseTables t = qvyacc::buildTables(g, a);
    // statsText already lists the conflicts, so they go to stderr only without --stats.
    if (stats) {
      std::cout << qvyacc::statsText(g, a, t);
    } else {
      for (const auto& c : t.conflicts)
        std::cerr << name << ": warning: " << qvyacc::conflictText(g, c) << "\n";
    }
    // --stats alone writes no files; adding -o asks for both.
    if (!stats || !outBase.empty()) {
      if (outBase.empty()) {
        outBase = input;
        const size_t dot = outBase.find_last_of('.');
        // Only a dot inside the file name, and not its first character, starts an extension:
        // "dir/g.y" becomes "dir/g", while "a.b/g" and ".y" stay whole.
        if (dot != std::string::npos && dot > outBase.find_last_of('/') + 1) outBase.resize(dot);
      }
      const qvyacc::ParserOutput out = qvyacc::writeParser(g, t, gen::baseName(outBase));
      // Both texts are complete before the first write, so an exception while generating them
      // leaves existing outputs untouched.
      gen::writeFile(outBase + ".gen.h", out.header);
      gen::writeFile(outBase + ".gen.cpp", out.source);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
