#include "QVDelphi5Producer.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "QVPackageError.h"
#include "QVPackageUtility.h"
#include "QVProcessingInfoF.h"
#include "QVWideString.h"

namespace {

std::u16string wide(const std::string& s) { return QVAnsiToWide(s); }

}  // namespace

TQVDelphi5TemplatedParser::TQVDelphi5TemplatedParser(const std::string& Url,
                                                     IQVMorvaneConsumer* IConsumer,
                                                     const TQVPackageOptions& Options)
    : TTemplatedParser(Url),
      fIgnoreWhitespace(Options.IgnoreWhitespace),
      fPreproc(std::make_unique<TQVDelphi5Preproc>(Url, Options)),
      fIConsumer(IConsumer) {}

TQVDelphi5TemplatedParser::~TQVDelphi5TemplatedParser() { fPreproc.reset(); }

bool TQVDelphi5TemplatedParser::yyparse() {
  fTokenIndex = 0;
  fNeedOutput = false;
  fPreproc->OnWarning = OnWarning;
  fPreproc->OnHint = OnHint;
  fPreproc->OnCanContinue = OnCanContinue;
  fParsed = TTemplatedParser::yyparse();
  return fParsed;
}

void TQVDelphi5TemplatedParser::yyproduce() {
  if (!fParsed) throw EQVPackageError("Unable to produce output(parsing incomplete).");
  if (!fIConsumer) throw EQVPackageError("Unable to produce output(no consumer).");
  fTokenIndex = 0;
  fNeedOutput = true;
  QVCompleteFrameEnds(fFramesByLeft);
  // Frames that all span tokens nest after the transformation: none would be dropped.
  if (!TransformFrames()) QVKeepNestedFrames(fFramesByLeft);
  SortFrames();
  fPreproc->FirstToken();
  WriteToConsumer(fIConsumer.get());
}

const TQVParserToken* TQVDelphi5TemplatedParser::currentToken() {
  fPreproc->PrevToken();
  const TQVParserToken* token = fPreproc->CurrentToken();
  fPreproc->NextToken();
  return token;
}

std::string TQVDelphi5TemplatedParser::lineByToken(const TQVParserToken& Token) const {
  return fPreproc->lineByToken(Token);
}

std::string TQVDelphi5TemplatedParser::textByToken(const TQVParserToken& Token) const {
  return fPreproc->textByToken(Token);
}

std::string TQVDelphi5TemplatedParser::urlByToken(const TQVParserToken& Token) const {
  return fPreproc->urlByToken(Token);
}

// Both passes take the same decisions, so grammar tokens get the same Index in both; only the
// writing pass writes anything.
TQVParserToken TQVDelphi5TemplatedParser::yylex() {
  std::u16string& junk = fJunk;
  junk.clear();
  TQVParserToken token{};
  for (;;) {
    const TQVParserToken* next = fPreproc->LexInPlace();
    if (!next) break;
    // The parsing pass writes nothing: what the grammar does not see and only the writing pass
    // needs is stepped over where it lies.
    if (!fNeedOutput && PassedOverWhileParsing(next->Frame.id)) continue;
    if (ShouldSkipToken(*next, junk)) continue;
    token = *next;
    break;
  }
  PushPendingJunk(junk);
  if (!token.Lexer) return token;
  token.Index = fTokenIndex++;
  return token;
}

bool TQVDelphi5TemplatedParser::PassedOverWhileParsing(int Kind) {
  switch (Kind) {
    case tkCompiler:
    case tkAnsiComment:
    case tkBorComment:
    case tkSlashesComment:
    case tkCRLF:
    case tkSpace:
    case tkIgnore:
      return true;
    default:
      return false;
  }
}

bool TQVDelphi5TemplatedParser::ShouldSkipToken(const TQVParserToken& Token, std::u16string& Junk) {
  switch (Token.Frame.id) {
    case tkCompiler:
    case tkAnsiComment:
    case tkBorComment:
    case tkSlashesComment:
      PushPendingJunk(Junk);
      PushToken(Token);
      return true;
    case tkCRLF:
    case tkSpace:
      if (fNeedOutput && !fIgnoreWhitespace)
        appendJunk(Junk, Token, textViewByToken(Token, fScratch));
      return true;
    case tkIgnore:
      // Only the writing pass needs the text.
      if (fNeedOutput) appendJunk(Junk, Token, textViewByToken(Token, fScratch));
      return true;
    case tkUnknown: {
      std::string text = textByToken(Token);
      const TQVUnknownRole role = QVUnknownTokenRole(Token, text);
      if (role == TQVUnknownRole::Dropped) return true;
      if (role == TQVUnknownRole::Whitespace) {
        if (fNeedOutput && !fIgnoreWhitespace) appendJunk(Junk, Token, text);
        return true;
      }
      if (!fNeedOutput && OnHint)
        OnHint(urlByToken(Token), QVUnknownTokenReason(text), lineByToken(Token), text,
               Token.Frame.leftLineIndex, Token.Frame.leftColIndex);
      if (QVAllCharsInRange(text, cValidXmlValueChars())) {
        if (fNeedOutput) appendJunk(Junk, Token, text);
      } else {
        PushPendingJunk(Junk);
        if (fNeedOutput) PushElement(fUnknownKind, u"?");
      }
      return true;
    }
    default:
      return false;
  }
}

void TQVDelphi5TemplatedParser::PushToken(const TQVParserToken& Token) {
  if (!fNeedOutput) return;
  fIConsumer->BeginElementWithAttrs(fTokenName.get(), fIdAttr.get(),
                                    fKindArg.SetNumber(Token.Frame.id), fLnAttr.get(),
                                    fLineArg.SetNumber(Token.Frame.leftLineIndex));
  noteTokenPosition(Token.Frame);
  // The element is closed even when its value cannot be written.
  try {
    appendJunk(fValueArg.Text(), Token, textViewByToken(Token, fScratch));
    fIConsumer->AddValue(fValueArg.get());
  } catch (...) {
    fIConsumer->EndElement(fTokenName.get());
    throw;
  }
  fIConsumer->EndElement(fTokenName.get());
}

void TQVDelphi5TemplatedParser::appendJunk(std::u16string& Junk, const TQVParserToken& Token,
                                           std::string_view Text) const {
  fDecoder->AppendDecoded(Text, Token.Lexer && Token.Lexer->hasUtf8Bom(), Junk);
}

void TQVDelphi5TemplatedParser::PushPendingJunk(std::u16string& Junk) {
  if (Junk.empty()) return;
  if (fNeedOutput) PushElement(fJunkKind, Junk);
  Junk.clear();
}

void TQVDelphi5TemplatedParser::PushElement(const TWideString& Kind, std::u16string_view Value) {
  fIConsumer->BeginElementWithAttr(fTokenName.get(), fIdAttr.get(), Kind.get());
  try {
    fIConsumer->AddValue(fValueArg.Set(Value));
  } catch (...) {
    fIConsumer->EndElement(fTokenName.get());
    throw;
  }
  fIConsumer->EndElement(fTokenName.get());
}

// The scanner makes unknown tokens of one character, so the text form is there for any other
// source of them. Its text has an opening quotation mark only: that is the exact reason the
// package reports.
std::string QVUnknownTokenReason(const std::string& Text) {
  if (Text.size() == 1)
    return "Unknown token (ASCII code " + std::to_string(static_cast<unsigned char>(Text[0])) +
           ", replaced with \"?\").";
  return "Unknown token (text \"" + Text + ", replaced with \"?\").";
}

// A frame end is -1 when the value it was taken from carries no token. A rule all of whose
// symbols derived nothing has no token at either end (the empty statement before an end, the
// statement list of begin end); error recovery can also push a value that came from no token.
// Before the frames are transformed:
// - a frame with neither end covers no token and is dropped, as empty rules make no frame
//   (left in place it would also stay among the frames the transformation walks, for good);
// - a frame with one end covers the token at that end: the missing end takes its value.
// After the transformation QVKeepNestedFrames drops any frame that would still cross another,
// so that every element opened is closed, in order, whatever error recovery produced.
void QVCompleteFrameEnds(std::vector<PQVParserFrame>& Frames) {
  // The kept frames are moved up in place: the list is rewritten behind its reading.
  size_t kept = 0;
  for (PQVParserFrame f : Frames) {
    if (f->Left < 0 && f->Right < 0) continue;
    if (f->Left < 0) f->Left = f->Right;
    if (f->Right < 0) f->Right = f->Left;
    Frames[kept++] = f;
  }
  Frames.resize(kept);
}

// The writer opens the frames starting at a token from the newest to the oldest and closes
// those ending at it from the oldest to the newest. Frames nest in that order exactly when
// each frame contains or misses every frame made before it. The kept frames that are not yet
// inside a later one are disjoint; they are held by their left end, so each frame is checked
// against the few it touches.
void QVKeepNestedFrames(std::vector<PQVParserFrame>& Frames) {
  // Frames are packed records: their ends are copied out before being compared. The disjoint
  // frames are in order of their left ends; new frames mostly take in the last few.
  std::vector<PQVParserFrame> outer;
  // The kept frames are moved up in place: the list is rewritten behind its reading.
  size_t kept = 0;
  for (PQVParserFrame p : Frames) {
    const int32_t left = p->Left, right = p->Right;
    if (left < 0 || right < left) continue;
    auto first = std::upper_bound(outer.begin(), outer.end(), left,
                                  [](int32_t l, PQVParserFrame q) { return l < q->Left; });
    if (first != outer.begin() && int32_t{(*std::prev(first))->Right} >= left) --first;
    auto last = first;
    bool nests = true;
    for (; last != outer.end() && (*last)->Left <= right; ++last) {
      const int32_t qLeft = (*last)->Left, qRight = (*last)->Right;
      if (qLeft < left || qRight > right) {
        nests = false;
        break;
      }
    }
    if (!nests) continue;
    outer.insert(outer.erase(first, last), p);
    Frames[kept++] = p;
  }
  Frames.resize(kept);
}

TQVDelphi5Producer::TQVDelphi5Producer(IQVMorvaneExecutionContext* IContext,
                                       IQVMorvaneConsumer* IConsumer, const std::string& Encoding,
                                       TQVPackageOptions Options)
    : fIContext(IContext),
      fIConsumer(IConsumer),
      fOptions(std::move(Options)),
      fDecoder(Encoding) {}

TQVDelphi5Producer::~TQVDelphi5Producer() = default;

bool TQVDelphi5Producer::Execute(const std::string& Url) {
  bool result = false;
  try {
    auto parser = std::make_unique<TQVDelphi5TemplatedParser>(Url, fIConsumer.get(), fOptions);
    parser->fDecoder = &fDecoder;
    parser->OnTokenPosition = [this](int32_t Line, int32_t Column) {
      return fOptions.NoteTokenPosition(Line, Column);
    };
    fParser = parser.get();
    struct TForget {
      const TQVDelphi5TemplatedParser*& p;
      ~TForget() { p = nullptr; }
    } forget{fParser};
    parser->OnWarning = [this](const std::string& u, const std::string& r, const std::string& l,
                               const std::string& t, int32_t n,
                               int32_t c) { Warning(u, r, l, t, n, c); };
    parser->OnHint = [this](const std::string& u, const std::string& r, const std::string& l,
                            const std::string& t, int32_t n, int32_t c) { Hint(u, r, l, t, n, c); };
    parser->OnCanContinue = [this] { return CanContinue(); };
    try {
      result = parser->yyparse();
      if (!result) AddErrorAtCurrentToken(*parser, "Syntax error.");
    } catch (const std::exception& e) {
      if (!parser->currentToken()) throw;
      AddErrorAtCurrentToken(*parser, e.what());
      result = false;
    }
    if (result) parser->yyproduce();
  } catch (const std::exception& e) {
    AddError(Url, e.what(), "", -1, -1);
    result = false;
  } catch (...) {
    AddError(Url, "Unknown failure.", "", -1, -1);
    result = false;
  }
  return result;
}

void TQVDelphi5Producer::AddErrorAtCurrentToken(TQVDelphi5TemplatedParser& Parser,
                                                const std::string& reason) {
  const TQVParserToken* token = Parser.currentToken();
  if (!token) {
    AddError(Parser.Url(), reason, "", -1, -1);
    return;
  }
  AddError(Parser.urlByToken(*token), reason, Parser.lineByToken(*token),
           token->Frame.leftLineIndex, token->Frame.leftColIndex);
}

void TQVDelphi5Producer::AddError(const std::string& URL, const std::string& reason,
                                  const std::string& line, int32_t lineno, int32_t colno) {
  TQVProcessingInfo::Append(fIInfo, icError, 1, wide(URL), wide(reason), recordText(URL, line), u"",
                            -1, lineno, colno);
}

void TQVDelphi5Producer::Warning(const std::string& URL, const std::string& reason,
                                 const std::string& line, const std::string& token, int32_t lineno,
                                 int32_t colno) {
  TQVProcessingInfo::Append(fIInfo, icWarning, 1, wide(URL), wide(reason), recordText(URL, line),
                            recordText(URL, token), -1, lineno, colno);
}

void TQVDelphi5Producer::Hint(const std::string& URL, const std::string& reason,
                              const std::string& line, const std::string& token, int32_t lineno,
                              int32_t colno) {
  TQVProcessingInfo::Append(fIInfo, icHint, 1, wide(URL), wide(reason), recordText(URL, line),
                            recordText(URL, token), -1, lineno, colno);
}

std::u16string TQVDelphi5Producer::recordText(const std::string& URL,
                                              const std::string& Text) const {
  return fDecoder.Decode(Text, fParser && fParser->fPreproc->Utf8ByUrl(URL));
}

bool TQVDelphi5Producer::CanContinue() { return QVContextCanContinue(fIContext.get()); }

int32_t QVDelphi5TokenGroup(int Kind) {
  if (Kind >= tkArray && Kind <= tkWith) return 1;
  switch (Kind) {
    case tkAsciiChar:
    case tkStringLiteral:
      return 2;
    case tkFloat:
    case tkInteger:
    case tkHex:
      return 3;
    case tkAnsiComment:
    case tkBorComment:
    case tkSlashesComment:
      return 4;
    case tkMinus:
    case tkPlus:
      return 5;
    case tkAsmBody:
      return 6;
    case tkCompiler:
    case tkExport:
    case tkResident:
      return 7;
    default:
      break;
  }
  if (Kind >= tkAddressOf && Kind <= tkSymbol) return 5;
  if (Kind >= tkEqual && Kind <= tkNotEqual) return 5;
  if (Kind >= tkRegister && Kind <= tkStdcall) return 7;
  return 0;
}

void TQVDelphi5Schema::ConfigureGroups() {
  fGroupNames = {
      {"Other", "All other language elements."},
      {"Reserved Words", "All reserved words."},
      {"String Literals", "All string literals."},
      {"Numbers", "All integer, float, and hexadecimal numbers."},
      {"Comments", "All types of commentaries //..., {...}, (*...*)."},
      {"Symbols", "All special symbols."},
      {"Assembler", "Blocks of code with inline assembler."},
      {"Directives", "Compiler directives and comditional defines."},
  };
  fGroups = static_cast<int32_t>(fGroupNames.size());
}

TQVIntf<IQVMorvaneSchema> TQVDelphi5Highlighter::HighlightSchema() {
  if (!fISchema)
    fISchema = TQVIntf<IQVMorvaneSchema>(TQVHighlightMorvaneSchema::Create<TQVDelphi5Schema>());
  return fISchema;
}

int32_t TQVDelphi5Highlighter::GetTokenIndexInSchemaForFrame(const TQVLexerFrame& Frame) {
  return QVDelphi5TokenGroup(Frame.id);
}
