/*
 * Runs the shift-reduce loop behind the generated parsers: it keeps a state stack and a value
 * stack in step, takes tokens from yylex and picks each move from the parse tables. A shift pushes
 * the token's value. A reduction sets the rule's value, records a frame if the body is not empty,
 * pops the body and pushes the goto state. Warnings and hints go to optional handlers with the
 * position held in yyval, and a cancel callback can end the loop by exception.
 */
#include "YaccLib.h"

#include "QVLexLib.h"
#include "QVPackageError.h"

TParser::TParser(const std::string& Url) : FUrl(Url) { yyval = TQVParserToken{}; }

TParser::~TParser() = default;

void TParser::yyframe(const TQVParserToken& left, const TQVParserToken& right, int rule) {
  if (ClassType()->yyruleLen(static_cast<uint16_t>(rule)) > 0) yyaddframe(left, right, rule);
}

void TParser::yynewframeblock() {
  // No zeroing is done here, so yyaddframe must assign each field that is read later.
  fFrameStore.push_back(std::make_unique_for_overwrite<TQVParserFrame[]>(kFrameBlock));
  fFrameFree = kFrameBlock;
}

std::string TParser::lineByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->lineByFrame(Token.Frame) : std::string();
}

std::string TParser::textByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->textByFrame(Token.Frame) : std::string();
}

std::string TParser::urlByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->url() : std::string();
}

namespace {
void notify(const TParser& p, const TQVParseEvent& handler, const std::string& msg) {
  if (!handler) return;
  // The position is that of the last shifted or reduced value, not of the lookahead in yylval.
  const TQVParserToken& t = p.yyval;
  if (t.Lexer)
    handler(p.urlByToken(t), msg, p.lineByToken(t), p.textByToken(t), t.Frame.leftLineIndex,
            t.Frame.leftColIndex);
  else
    handler(p.FUrl, msg, std::string(), std::string(), -1, -1);
}
}  // namespace

void TParser::yywarning(const std::string& msg) { notify(*this, OnWarning, msg); }

void TParser::yyhint(const std::string& msg) { notify(*this, OnHint, msg); }

bool TParser::yycancontinue() { return OnCanContinue ? OnCanContinue() : true; }

namespace {

bool yyactionOf(const TYYParseTables& T, int State, int Sym, int& Act) {
  return T.yypa.base ? yypackedLookup(T.yypa, State, Sym, Act)
                     : yywalkLookup(T.yya, T.yyal, T.yyah, State, Sym, Act);
}

bool yygotoOf(const TYYParseTables& T, int State, int Sym, int& Act) {
  // Nonterminals are negative in the tables but packed keys cannot be, so -4 is looked up as 4.
  return T.yypg.base ? yypackedLookup(T.yypg, State, -Sym, Act)
                     : yywalkLookup(T.yyg, T.yygl, T.yygh, State, Sym, Act);
}

}  // namespace

bool TParser::yydrive(const TYYParseTables& T) {
  int steps = 0;
  int act = 0;
  int rule = 0;
  int len = 0;
  TQVParserToken before{};
  yystate = 0;
  yychar = -1;
  yynerrs = 0;
  yyerrflag = 0;
  yysp = 0;
  yydebug = false;

push:
  ++yysp;
  if (yysp > kStackSize) throw EQVPackageError("Parse stack overflow.");
  yys[yysp] = yystate;
  yyv[yysp] = yyval;

next:
  // Step 0 asks too, so a parse cancelled beforehand stops before its first yylex call.
  if (steps % 100 == 0 && !yycancontinue()) throw EQVPackageError("Processing aborted.");
  ++steps;
  // A state with a default reduction needs no lookahead, so none is read for it.
  if (T.yyd[yystate] == 0 && yychar == -1) {
    yylval = yylex();
    yychar = yylval.Lexer ? yylval.Frame.id : 0;
    if (yychar < 0) yychar = 0;
  }
  yyn = T.yyd[yystate];
  if (yyn != 0) goto reduce;
  if (!yyactionOf(T, yystate, yychar, act)) goto errlab;
  if (act > 0) goto shift;
  if (act == 0) return true;
  yyn = act;
  goto reduce;

errlab:
  if (yyerrflag == 0) ++yynerrs;
  if (yyerrflag <= 2) {
    // Each shift takes one off. At 3 a further error drops the lookahead; at 1 or 2 recovery runs
    // again without counting in yynerrs.
    yyerrflag = 3;
    // Uncover a state that can shift the error token.
    while (yysp > 0) {
      const int s = yys[yysp];
      for (int k = T.yyal[s]; k <= T.yyah[s]; ++k)
        if (T.yya[k - 1].sym == 256 && T.yya[k - 1].act > 0) {
          yystate = T.yya[k - 1].act;
          goto push;
        }
      --yysp;
    }
    return false;
  }
  // End of input cannot be dropped: yylex would be asked for more without end.
  if (yychar == 0) return false;
  yychar = -1;
  goto next;

shift:
  yystate = act;
  yychar = -1;
  yyval = yylval;
  if (yyerrflag > 0) --yyerrflag;
  goto push;

reduce:
  rule = -yyn;
  yyflag = yyfnone;
  len = T.yyr[rule - 1].len;
  {
    // The value of the rule's last body symbol that came from a token: the rule's right end.
    // Found by address and copied once, before the action changes yyval.
    const TQVParserToken* right = &yyval;
    for (int i = 0; i < len && !right->Lexer; ++i) right = &yyv[yysp - i];
    before = right->Lexer ? *right : yyval;
  }
  if (T.yyplain && T.yyplain[rule]) {
    if (len > 0) yyval = yyfirstvalue(len);
  } else {
    yyaction(rule);
  }
  // An empty rule derives no token: its value says so (see yyfirstvalue).
  if (len == 0) yyval = TQVParserToken{-1, {}, nullptr};
  if (len > 0) yyaddframe(yyval, before, rule);
  // Popped only now, because the action and yyfirstvalue index yyv from the old yysp.
  yysp -= len;
  {
    // Without a goto entry the state stays as it is.
    int target = 0;
    if (yygotoOf(T, yys[yysp], T.yyr[rule - 1].sym, target)) yystate = target;
  }
  switch (yyflag) {
    case yyfaccept:
      return true;
    case yyfabort:
      return false;
    case yyferror:
      // The body is popped and the left-hand side not pushed, so recovery searches from the state
      // below the rule.
      goto errlab;
    default:
      goto push;
  }
}
