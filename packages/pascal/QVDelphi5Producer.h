// The Object Pascal producer: the concrete parser fed from the preprocessor, which parses a file
// in one pass and writes its tree in a second pass over the same token list, and the producer
// that runs it and turns every outcome into processing records. Also the package's colouring
// pieces: the highlighter and its table of highlight groups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QVDelphi5Parser.gen.h"
#include "QVDelphi5Preproc.h"
#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVSyntaxHighlighter.h"
#include "QVWideString.h"
#include "QVYaccLib.h"

/// The parser of the package: TTemplatedParser with its tokens taken from the preprocessor.
/// While writing (fNeedOutput) its yylex also writes the text the grammar does not see -
/// junk, comments, directives, replaced unknown characters - into the consumer.
class TQVDelphi5TemplatedParser final : public TTemplatedParser {
 public:
  /// Opens the file through the preprocessor; fails with the file-open error.
  TQVDelphi5TemplatedParser(const std::string& Url, IQVMorvaneConsumer* IConsumer,
                            const TQVPackageOptions& Options = TQVPackageOptions());
  ~TQVDelphi5TemplatedParser() override;

  TQVParserToken yylex() override;
  bool yyparse() override;
  std::string lineByToken(const TQVParserToken& Token) const override;
  std::string textByToken(const TQVParserToken& Token) const override;
  std::string urlByToken(const TQVParserToken& Token) const override;

  /// Writes the tree of the accepted parse into the consumer.
  void yyproduce();
  /// The token handed out last (at end of input the file's last token); null only when the
  /// preprocessor has no tokens.
  const TQVParserToken* currentToken();

  bool fNeedOutput = false;
  bool fParsed = false;
  bool fIgnoreWhitespace = false;  // spaces and line ends are not written into the tree
  std::unique_ptr<TQVDelphi5Preproc> fPreproc;
  TQVIntf<IQVMorvaneConsumer> fIConsumer;
  int32_t fTokenIndex = 0;

 private:
  bool ShouldSkipToken(const TQVParserToken& Token, std::u16string& Junk);
  /// Kinds that ShouldSkipToken passes over doing nothing while nothing is written.
  static bool PassedOverWhileParsing(int Kind);
  void PushToken(const TQVParserToken& Token);
  void appendJunk(std::u16string& Junk, const TQVParserToken& Token, std::string_view Text) const;
  void PushPendingJunk(std::u16string& Junk);
  void PushElement(const TWideString& Kind, std::u16string_view Value);

  // Element and attribute names and the kinds of junk, made once for the many elements of a
  // file; the other arguments are written in place for each call.
  const TWideString fTokenName{std::string_view(cTokenElementName)};
  const TWideString fIdAttr{std::string_view(cElementIdAttr)};
  const TWideString fLnAttr{std::string_view(cElementLineNumAttr)};
  const TWideString fJunkKind{std::string_view("265")};     // tkJunk
  const TWideString fUnknownKind{std::string_view("271")};  // tkUnknown
  TQVWideArgument fKindArg, fLineArg, fValueArg;
  std::u16string fJunk;  // the junk text yylex gathers, kept for its storage
  std::string fScratch;  // the text of a token that spans lines
};

/// The reason of the hint on an unknown token: its character code when it is one character,
/// else its text.
std::string QVUnknownTokenReason(const std::string& Text);

/// Drops the frames that cover no token and gives a frame with one end from no token the
/// other end, so that the frame transformation can place it. Frames keep their order.
void QVCompleteFrameEnds(std::vector<PQVParserFrame>& Frames);
/// Keeps only frames that nest: in creation order, a frame is kept when it contains or misses
/// every kept frame made before it. Frames must be in creation order; their order is kept.
void QVKeepNestedFrames(std::vector<PQVParserFrame>& Frames);

/// Runs one parser over one file and collects the file's errors, warnings and hints.
class TQVDelphi5Producer {
 public:
  /// Encoding: the code page of the sources (empty: Windows-1252); raises for an unknown one.
  /// Options: the defines, search folders and switches of the call.
  TQVDelphi5Producer(IQVMorvaneExecutionContext* IContext, IQVMorvaneConsumer* IConsumer,
                     const std::string& Encoding = std::string(),
                     TQVPackageOptions Options = TQVPackageOptions());
  ~TQVDelphi5Producer();
  TQVDelphi5Producer(const TQVDelphi5Producer&) = delete;
  TQVDelphi5Producer& operator=(const TQVDelphi5Producer&) = delete;

  /// True when the whole tree was written; every failure becomes a record.
  bool Execute(const std::string& Url);
  /// The newest record of the chain built so far, or null.
  TQVIntf<IQVMorvaneProcessingInfo> GetProcessingInfo() const { return fIInfo; }

  void Warning(const std::string& URL, const std::string& reason, const std::string& line,
               const std::string& token, int32_t lineno, int32_t colno);
  void Hint(const std::string& URL, const std::string& reason, const std::string& line,
            const std::string& token, int32_t lineno, int32_t colno);
  bool CanContinue();

 private:
  void AddError(const std::string& URL, const std::string& reason, const std::string& line,
                int32_t lineno, int32_t colno);
  void AddErrorAtCurrentToken(TQVDelphi5TemplatedParser& Parser, const std::string& reason);

  /// A record's source text as characters, in the encoding of the file it names.
  std::u16string recordText(const std::string& URL, const std::string& Text) const;

  TQVIntf<IQVMorvaneExecutionContext> fIContext;
  TQVIntf<IQVMorvaneConsumer> fIConsumer;
  TQVPackageOptions fOptions;
  TQVIntf<IQVMorvaneProcessingInfo> fIInfo;
  TQVSourceDecoder fDecoder;
  const TQVDelphi5TemplatedParser* fParser = nullptr;  // while Execute runs
};

/// The highlight group of a token kind (0 to 7).
int32_t QVDelphi5TokenGroup(int Kind);

/// The eight highlight groups of Object Pascal.
class TQVDelphi5Schema final : public TQVHighlightMorvaneSchema {
 public:
  void ConfigureGroups() override;
};

/// Colours an Object Pascal file by the raw tokens of the scanner (no preprocessing).
class TQVDelphi5Highlighter final : public TQVDelphi5SyntaxHighlighter {
 public:
  using TQVDelphi5SyntaxHighlighter::TQVDelphi5SyntaxHighlighter;

 protected:
  TQVIntf<IQVMorvaneSchema> HighlightSchema() override;
  int32_t GetTokenIndexInSchemaForFrame(const TQVLexerFrame& Frame) override;

 private:
  TQVIntf<IQVMorvaneSchema> fISchema;
};
