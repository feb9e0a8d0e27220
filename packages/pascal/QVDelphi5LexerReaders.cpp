// The continuation readers of the Object Pascal scanner. Each runs after its opening pattern
// has matched, reads on with get_char and steps back with unget_char, so that the engine's
// frame ends exactly after the token. Meeting end of input (NUL) before the closing characters,
// a reader returns without a token: the unfinished token is dropped and the scan ends.
#include "QVDelphi5Lexer.h"

using namespace QVDelphi5Tokens;

namespace {

char UpCase(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

}  // namespace

int TTemplatedLexer::QVTokenKind() { return TokenKind(yytext); }

void TTemplatedLexer::QVParseLiteral() {
  for (;;) {
    const char C = get_char();
    if (C == 0) return;
    if (C != '\'') continue;
    // A doubled apostrophe stands for one apostrophe inside the literal.
    const char Next = get_char();
    if (Next == '\'') continue;
    if (Next != 0) unget_char(Next);
    QVReturn(tkStringLiteral);
    return;
  }
}

void TTemplatedLexer::QVParseSlashesComment() {
  for (;;) {
    const char C = get_char();
    if (C == 0) return;
    if (C == '\n') break;
  }
  QVReturn(tkSlashesComment);
}

void TTemplatedLexer::QVParseBorComment() {
  for (;;) {
    const char C = get_char();
    if (C == 0) return;
    if (C == '}') break;
  }
  QVReturn(tkBorComment);
}

void TTemplatedLexer::QVParseAnsiComment() {
  // Two characters at a time, stepping back the second unless the pair closes the comment; the
  // ')' of "(*)" is read as the first of a pair, so that text opens a comment without closing it.
  for (;;) {
    const char First = get_char();
    if (First == 0) return;
    const char Second = get_char();
    if (Second == 0) return;
    if (First == '*' && Second == ')') break;
    unget_char(Second);
  }
  QVReturn(tkAnsiComment);
}

void TTemplatedLexer::QVParseCompilerDirective() {
  for (;;) {
    const char C = get_char();
    if (C == 0) return;
    if (C == '}') break;
    if (C == '{') {
      // An inner brace ends the directive and starts the next token.
      unget_char(C);
      break;
    }
  }
  QVReturn(tkCompiler);
}

void TTemplatedLexer::QVParseAsm() {
  // Four characters at a time: "END;" in any letter case closes the block after END, wherever it
  // stands (also as the tail of a longer word); otherwise the first is kept and the other three
  // are stepped back. A brace comment is read whole, so that end; inside it closes nothing.
  // Once one of the four is end of input the block cannot close any more, so it is dropped.
  for (;;) {
    char C[4];
    for (char& Ch : C) {
      Ch = get_char();
      if (Ch == 0) return;
    }
    if (UpCase(C[0]) == 'E' && UpCase(C[1]) == 'N' && UpCase(C[2]) == 'D' && C[3] == ';') {
      unget_char(C[3]);
      break;
    }
    unget_char(C[3]);
    unget_char(C[2]);
    unget_char(C[1]);
    if (C[0] == '{') {
      for (;;) {
        const char B = get_char();
        if (B == 0) return;
        if (B == '}') break;
      }
    }
  }
  QVReturn(tkAsmBody);
}
