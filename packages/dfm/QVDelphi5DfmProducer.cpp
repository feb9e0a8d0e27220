/*
 * Reads a text DFM in two passes over one stored token list: the first checks the grammar and
 * reports odd characters, the second replays the same tokens and writes the tree. fNeedOutput
 * tells the token reader which pass is running, so hints come from the first and junk elements
 * from the second. Execute builds a parser for one file, wires its callbacks to the producer, runs
 * the parse and only then the output, and turns exceptions into records chained on fIInfo. The
 * rest maps token kinds to colour groups, whose numbers must match the order of the schema's name
 * list.
 */
#include "QVDelphi5DfmProducer.h"

#include <exception>

#include "QVDelphi5DfmBinary.h"
#include "QVPackageError.h"
#include "QVPackageUtility.h"
#include "QVProcessingInfoF.h"

namespace {
// Kept as text because the ids go out as attribute values. A kind is 256 plus its place in the
// token table: tkJunk is 25th, hence 281, and tkUnknown 26th, hence 282. Reordering the table
// means changing these too.
const char* const kJunkKind = "281";     // tkJunk
const char* const kUnknownKind = "282";  // tkUnknown
}  // namespace

TQVDelphi5DfmTemplatedParser::TQVDelphi5DfmTemplatedParser(const std::string& Url,
                                                           IQVMorvaneConsumer* IConsumer,
                                                           bool IgnoreWhitespace)
    : TTemplatedParser(Url), fIgnoreWhitespace(IgnoreWhitespace), fIConsumer(IConsumer) {
  fLexer = QVDfmCreateLexer(Url);  // a binary form is scanned as its text form
  // The scanner asks for cancellation every 100 lines; it asks whoever the parser asks.
  fLexer->OnCanContinue = [this] { return yycancontinue(); };
}

TQVDelphi5DfmTemplatedParser::~TQVDelphi5DfmTemplatedParser() = default;

// fParsed is the gate for yyproduce, and the index restarts at 0 here and there, so both passes
// number the significant tokens alike.
bool TQVDelphi5DfmTemplatedParser::yyparse() {
  fTokenIndex = 0;
  fNeedOutput = false;
  fParsed = TTemplatedParser::yyparse();
  return fParsed;
}

TQVParserToken TQVDelphi5DfmTemplatedParser::Lex() {
  // The whole file is scanned on the first call, and later calls just walk the list. An
  // unterminated literal or binary block also makes lex() return 0, so the list then stops before
  // it. The stored tokens borrow the scanner pointer from fLexer and are valid only while this
  // parser lives.
  if (!fReady) {
    while (fLexer->lex() != 0) fTokens.push_back(TQVParserToken{0, fLexer->frame(), fLexer.get()});
    // Execute does not pass this text on: with no current token it reports cDfmBinaryMessage
    // instead.
    if (fTokens.empty()) throw EQVPackageError("No tokens found.");
    fCurrent = 0;
    fReady = true;
  }
  // A token without a Lexer marks the end of input; asking again yields the same.
  if (fCurrent >= fTokens.size()) return TQVParserToken{};
  return fTokens[fCurrent++];
}

// Uses fIConsumer unchecked. It is reached only with fNeedOutput set, which yyproduce does after
// rejecting a null consumer.
void TQVDelphi5DfmTemplatedParser::writeJunk(const std::u16string& Text) {
  const TWideString t(cTokenElementName), id(cElementIdAttr), kind(kJunkKind), value(Text);
  fIConsumer->BeginElementWithAttr(t.get(), id.get(), kind.get());
  fIConsumer->AddValue(value.get());
  fIConsumer->EndElement(t.get());
}

void TQVDelphi5DfmTemplatedParser::writeReplacement() {
  const TWideString t(cTokenElementName), id(cElementIdAttr), kind(kUnknownKind), value("?");
  fIConsumer->BeginElementWithAttr(t.get(), id.get(), kind.get());
  fIConsumer->AddValue(value.get());
  fIConsumer->EndElement(t.get());
}

// Returns the next token the grammar should see, swallowing whitespace and unknown tokens on the
// way. In the writing pass the swallowed text gathers in pending and goes out as one junk element
// ahead of the returned token.
TQVParserToken TQVDelphi5DfmTemplatedParser::yylex() {
  std::u16string pending;  // whitespace collected before the next significant token
  TQVParserToken t;
  for (;;) {
    t = Lex();
    if (!t.Lexer) break;
    const int kind = t.Frame.id;
    if (kind == tkCRLF || kind == tkSpace) {
      // A line end has no text; only the writing pass needs the text.
      if (fNeedOutput && !fIgnoreWhitespace)
        fDecoder->AppendDecoded(textByToken(t), t.Lexer->hasUtf8Bom(), pending);
      continue;
    }
    if (kind != tkUnknown) break;
    const std::string text = textByToken(t);
    const TQVUnknownRole role = QVUnknownTokenRole(t, text);
    if (role == TQVUnknownRole::Dropped) continue;
    if (role == TQVUnknownRole::Whitespace) {
      if (fNeedOutput && !fIgnoreWhitespace) pending += u'\t';
      continue;
    }
    // Hints are given in the checking pass only; otherwise the replay would report the same token
    // twice.
    if (!fNeedOutput && OnHint) {
      // The cast keeps bytes above 127 positive where char is signed: 0xE9 is shown as 233, not
      // -23.
      const std::string reason =
          text.size() == 1
              ? "Unknown token (ASCII code " + std::to_string(static_cast<unsigned char>(text[0])) +
                    ", replaced with \"?\")."
              : "Unknown token (text \"" + text + "\", replaced with \"?\").";
      OnHint(urlByToken(t), reason, lineByToken(t), text, t.Frame.leftLineIndex,
             t.Frame.leftColIndex);
    }
    // This text is kept even with fIgnoreWhitespace, so pending can be filled in that mode as
    // well.
    if (QVAllCharsInRange(text, cValidXmlValueChars())) {
      if (fNeedOutput) pending += QVAnsiToWide(text);
    } else if (fNeedOutput) {
      // The gathered text stood before this token in the source, so it must be written before the
      // "?".
      if (!pending.empty()) {
        writeJunk(pending);
        pending.clear();
      }
      writeReplacement();
    }
  }
  // Also runs at the end of input, so trailing whitespace is not lost.
  if (fNeedOutput && !pending.empty()) writeJunk(pending);
  if (t.Lexer) t.Index = fTokenIndex++;
  return t;
}

void TQVDelphi5DfmTemplatedParser::yyproduce(IQVMorvaneConsumer* IConsumer) {
  if (!fParsed) throw EQVPackageError("Unable to produce output(parsing incomplete).");
  // A missing consumer is reported like any other failure instead of being called.
  if (!IConsumer) throw EQVPackageError("Unable to produce output(no consumer).");
  fTokenIndex = 0;
  fNeedOutput = true;
  fIConsumer = IConsumer;
  TransformFrames();
  SortFrames();
  // The parse has moved the cursor through the list. Without this rewind the writing pass would
  // start where the parse stopped; the scanner itself does not run again.
  FirstToken();
  WriteToConsumer(IConsumer);
}

// This and the next two accept the end token, which has no Lexer, and give an empty string for it.
std::string TQVDelphi5DfmTemplatedParser::lineByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->lineByFrame(Token.Frame) : std::string();
}

std::string TQVDelphi5DfmTemplatedParser::textByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->textByFrame(Token.Frame) : std::string();
}

std::string TQVDelphi5DfmTemplatedParser::urlByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->url() : std::string();
}

// The pointer leads into fTokens, so it must not be kept beyond the parser's life.
const TQVParserToken* TQVDelphi5DfmTemplatedParser::CurrentToken() const {
  return fCurrent < fTokens.size() ? &fTokens[fCurrent] : nullptr;
}

const TQVParserToken* TQVDelphi5DfmTemplatedParser::FirstToken() {
  fCurrent = 0;
  return CurrentToken();
}

const TQVParserToken* TQVDelphi5DfmTemplatedParser::NextToken() {
  if (fCurrent < fTokens.size()) ++fCurrent;
  return CurrentToken();
}

TQVDelphi5DfmProducer::TQVDelphi5DfmProducer(IQVMorvaneExecutionContext* IContext,
                                             IQVMorvaneConsumer* IConsumer,
                                             const std::string& Encoding, bool IgnoreWhitespace)
    : fIContext(IContext),
      fIConsumer(IConsumer),
      fIgnoreWhitespace(IgnoreWhitespace),
      fDecoder(Encoding) {}

// The copy adds a reference and detach() hands it to the caller, who must release it; fIInfo keeps
// its own.
IQVMorvaneProcessingInfo* TQVDelphi5DfmProducer::GetProcessingInfo() {
  TQVIntf<IQVMorvaneProcessingInfo> copy = fIInfo;
  return copy.detach();
}

// Failures without a position come in with an empty Line and -1 for both numbers.
void TQVDelphi5DfmProducer::error(const std::string& Url, const std::string& Reason,
                                  const std::string& Line, int32_t LineNo, int32_t LinePos) {
  TQVProcessingInfo::Append(fIInfo, icError, 1, QVAnsiToWide(Url), QVAnsiToWide(Reason),
                            recordText(Line), u"", -1, LineNo, LinePos);
}

void TQVDelphi5DfmProducer::Warning(const std::string& URL, const std::string& reason,
                                    const std::string& line, const std::string& token,
                                    int32_t lineno, int32_t colno) {
  TQVProcessingInfo::Append(fIInfo, icWarning, 1, QVAnsiToWide(URL), QVAnsiToWide(reason),
                            recordText(line), recordText(token), -1, lineno, colno);
}

void TQVDelphi5DfmProducer::Hint(const std::string& URL, const std::string& reason,
                                 const std::string& line, const std::string& token, int32_t lineno,
                                 int32_t colno) {
  TQVProcessingInfo::Append(fIInfo, icHint, 1, QVAnsiToWide(URL), QVAnsiToWide(reason),
                            recordText(line), recordText(token), -1, lineno, colno);
}

bool TQVDelphi5DfmProducer::CanContinue() { return QVContextCanContinue(fIContext.get()); }

bool TQVDelphi5DfmProducer::Execute(const std::string& Url) {
  bool result = false;
  try {
    TQVDelphi5DfmTemplatedParser parser(Url, fIConsumer.get(), fIgnoreWhitespace);
    // Must be set before yyproduce, since yylex decodes whitespace through this pointer.
    parser.fDecoder = &fDecoder;
    parser.OnTokenPosition = OnTokenPosition;
    // Set before the parse, because recordText needs it to decode the source text of hints raised
    // during it.
    fUtf8 = parser.hasUtf8Bom();
    using namespace std::placeholders;
    parser.OnWarning = std::bind(&TQVDelphi5DfmProducer::Warning, this, _1, _2, _3, _4, _5, _6);
    parser.OnHint = std::bind(&TQVDelphi5DfmProducer::Hint, this, _1, _2, _3, _4, _5, _6);
    parser.OnCanContinue = [this] { return CanContinue(); };

    std::string raised;
    bool failed = false;
    // The inner try keeps the parser alive after an exception, so that its current token can still
    // give the record a position. The outer one covers a file that cannot be opened and failures
    // while writing, when the consumer may already hold part of the tree.
    try {
      result = parser.yyparse();
    } catch (const std::exception& e) {
      raised = e.what();
      failed = true;
    }
    if (!result) {
      const TQVParserToken* current = parser.CurrentToken();
      if (current) {
        error(parser.urlByToken(*current), failed ? raised : "Syntax error.",
              parser.lineByToken(*current), current->Frame.leftLineIndex,
              current->Frame.leftColIndex);
      } else if (failed && raised == "Processing aborted.") {
        // A cancel before the first token was read is still a cancel, not a binary file.
        error(Url, raised, std::string(), -1, -1);
      } else {
        // Reached when no token is left to point at: nothing was scanned, or the parse failed
        // after taking the last one, as in a truncated file.
        error(Url, cDfmBinaryMessage, std::string(), -1, -1);
      }
      return false;
    }
    parser.yyproduce(fIConsumer.get());
  } catch (const std::exception& e) {
    error(Url, e.what(), std::string(), -1, -1);
    return false;
  }
  return result;
}

void TQVDelphi5DfmSchema::ConfigureGroups() {
  // Must equal the number of entries below, whose positions are the values GroupOfKind returns: 4
  // is "Binary Data".
  fGroups = 5;
  fGroupNames = {
      {"Other", "All other language elements."},
      {"Reserved Words", "All reserved words."},
      {"String Literals", "All string literals."},
      {"Numbers", "All integer, float, and hexadecimal numbers."},
      {"Binary Data", "Binary data embedded in the form."},
  };
}

int32_t TQVDelphi5DfmHighlighter::GroupOfKind(int Kind) {
  switch (Kind) {
    case tkObject:
    case tkEnd:
    case tkSquareOpen:
    case tkSquareClose:
    case tkRoundOpen:
    case tkRoundClose:
    case tkColon:
    case tkSemiColon:
    case tkEqual:
    case tkMinus:
    case tkGreater:
    case tkLower:
      return 1;
    case tkStringLiteral:
    case tkAsciiChar:
      return 2;
    case tkInteger:
    case tkFloat:
      return 3;
    case tkBinary:
      return 4;
    // Identifiers, whitespace, tkPoint and tkComma land here, and so do tkInherited and tkInline.
    default:
      return 0;
  }
}

TQVIntf<IQVMorvaneSchema> TQVDelphi5DfmHighlighter::HighlightSchema() {
  // Built on first use and then shared by later calls.
  if (!fISchema)
    fISchema = TQVIntf<IQVMorvaneSchema>(TQVHighlightMorvaneSchema::Create<TQVDelphi5DfmSchema>());
  return fISchema;
}

int32_t TQVDelphi5DfmHighlighter::GetTokenIndexInSchemaForFrame(const TQVLexerFrame& Frame) {
  return GroupOfKind(Frame.id);
}
