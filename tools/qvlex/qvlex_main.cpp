// qvlex: lexical rules -> scanner tables and scanner class (see tools/README.md).
#include <fstream>
#include <iostream>
#include <sstream>

#include "../common/CodeWriter.h"
#include "../common/GenError.h"
#include "LexDef.h"
#include "LexDfa.h"
#include "LexOutput.h"

namespace {

int usage() {
  std::cerr << "usage: qvlex [--stats] [--dump] INPUT.l [-o OUTBASE] [--name NAME]\n";
  return 2;
}

}  // namespace

// The exit status is 2 for a bad command line, 1 for an input that cannot be opened or a caught
// exception, and 0 otherwise; the NUL warning does not change it.
int main(int argc, char** argv) {
  bool stats = false, dump = false;
  std::string input, outBase, name;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stats") {
      stats = true;
    } else if (a == "--dump") {
      dump = true;
    } else if ((a == "-o" || a == "--name") && i + 1 < argc) {
      (a == "-o" ? outBase : name) = argv[++i];
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      return usage();
    }
  }
  if (input.empty()) return usage();
  if (name.empty()) name = input;
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": cannot open file\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    const qvlex::LexDef def = qvlex::readLexSpec(text.str(), name);
    const qvlex::Dfa dfa = qvlex::buildDfa(def);
    // The engine delivers NUL for ever at the end of input: a token that can start with it
    // would be returned for ever.
    for (int start = 0; start < 2; ++start)
      for (const qvlex::DfaTransition& t : dfa.states[start].transitions)
        if (t.chars.has(0)) {
          std::cerr << name << ": warning: a token can start with NUL, the end of input "
                    << "(exclude \\0 from the classes that begin a rule)\n";
          // Ends the outer loop as well, so the warning comes once even if both start states have
          // such a transition.
          start = 2;
          break;
        }
    if (stats) std::cout << qvlex::statsText(dfa);
    if (dump) std::cout << qvlex::dumpText(dfa);
    // --stats alone writes no files unless -o is given too; --dump has no such effect.
    if (!stats || !outBase.empty()) {
      if (outBase.empty()) {
        outBase = input;
        const size_t dot = outBase.find_last_of('.');
        // The dot must lie in the last path component and not be its first character.
        // "rules/scan.l" has its slash at 5 and its dot at 10, which gives "rules/scan";
        // "a.d/scan" stays whole. Without a slash, npos + 1 wraps to 0, so ".l" stays whole too.
        if (dot != std::string::npos && dot > outBase.find_last_of('/') + 1) outBase.resize(dot);
      }
      const qvlex::LexOutput out = qvlex::writeScanner(def, dfa, gen::baseName(outBase));
      gen::writeFile(outBase + ".gen.h", out.header);
      gen::writeFile(outBase + ".gen.cpp", out.source);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
