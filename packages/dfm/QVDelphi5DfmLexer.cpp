// The continuation readers of the text-DFM scanner: a string literal after its opening quote,
// a binary block after its opening brace. Both may cross line ends.
#include "QVDelphi5DfmLexer.gen.h"
#include "QVDelphi5DfmParser.gen.h"

void TTemplatedLexer::QVParseLiteral() {
  for (;;) {
    const char c = get_char();
    if (c == '\0') return;  // unterminated: no token
    if (c != '\'') continue;
    const char next = get_char();
    if (next == '\'') continue;  // a doubled quote inside the literal
    unget_char(next);
    yyreturn(tkStringLiteral);
    return;
  }
}

void TTemplatedLexer::QVParseBinary() {
  for (;;) {
    const char c = get_char();
    if (c == '\0') return;
    if (c == '}') {
      yyreturn(tkBinary);
      return;
    }
  }
}
