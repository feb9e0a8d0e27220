// The text-DFM producer: the language parser that feeds the driver from the stored token list
// and writes whitespace into the tree, the producer that turns one file into a tree and a chain
// of processing records, and the colouring pieces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QVDelphi5DfmLexer.gen.h"
#include "QVDelphi5DfmParser.gen.h"
#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVSyntaxHighlighter.h"
#include "QVYaccLib.h"

/// The message for a file that yields no parse position at all (binary, empty or truncated).
inline constexpr const char* cDfmBinaryMessage =
    "Unable to process binary file, text DFM format is required.";

class TQVDelphi5DfmTemplatedParser final : public TTemplatedParser {
 public:
  /// Reads the file (through the scanner); raises when it cannot be opened. With
  /// IgnoreWhitespace, spaces and line ends are not written into the tree.
  TQVDelphi5DfmTemplatedParser(const std::string& Url, IQVMorvaneConsumer* IConsumer,
                               bool IgnoreWhitespace = false);
  ~TQVDelphi5DfmTemplatedParser() override;

  bool yyparse() override;
  TQVParserToken yylex() override;
  /// Writes the tree of an accepted parse into the consumer.
  void yyproduce(IQVMorvaneConsumer* IConsumer);

  std::string lineByToken(const TQVParserToken& Token) const override;
  std::string textByToken(const TQVParserToken& Token) const override;
  std::string urlByToken(const TQVParserToken& Token) const override;

  /// True when the file starts with a UTF-8 byte-order mark.
  bool hasUtf8Bom() const { return fLexer->hasUtf8Bom(); }
  /// The stored token after the last one handed out, or null.
  const TQVParserToken* CurrentToken() const;
  const TQVParserToken* FirstToken();
  const TQVParserToken* NextToken();

 private:
  TQVParserToken Lex();
  void writeJunk(const std::u16string& Text);
  void writeReplacement();

  bool fParsed = false;
  int32_t fTokenIndex = 0;
  bool fNeedOutput = false;
  bool fIgnoreWhitespace = false;
  IQVMorvaneConsumer* fIConsumer = nullptr;
  std::unique_ptr<TTemplatedLexer> fLexer;
  size_t fCurrent = 0;
  std::vector<TQVParserToken> fTokens;
  bool fReady = false;
};

class TQVDelphi5DfmProducer {
 public:
  /// Encoding: the code page of the sources (empty: Windows-1252); raises for an unknown one.
  /// With IgnoreWhitespace, spaces and line ends are not written into the tree.
  TQVDelphi5DfmProducer(IQVMorvaneExecutionContext* IContext, IQVMorvaneConsumer* IConsumer,
                        const std::string& Encoding = std::string(), bool IgnoreWhitespace = false);
  /// Told the position of each token element written (see TQVParser::OnTokenPosition).
  std::function<bool(int32_t Line, int32_t Column)> OnTokenPosition;
  /// Parses the file and, when it is accepted, writes its tree; every failure becomes a record.
  bool Execute(const std::string& Url);
  /// The newest record (a new reference), or null.
  IQVMorvaneProcessingInfo* GetProcessingInfo();

  void Warning(const std::string& URL, const std::string& reason, const std::string& line,
               const std::string& token, int32_t lineno, int32_t colno);
  void Hint(const std::string& URL, const std::string& reason, const std::string& line,
            const std::string& token, int32_t lineno, int32_t colno);
  bool CanContinue();

 private:
  void error(const std::string& Url, const std::string& Reason, const std::string& Line,
             int32_t LineNo, int32_t LinePos);

  /// A record's source text as characters.
  std::u16string recordText(const std::string& Text) const { return fDecoder.Decode(Text, fUtf8); }

  TQVIntf<IQVMorvaneExecutionContext> fIContext;
  TQVIntf<IQVMorvaneConsumer> fIConsumer;
  bool fIgnoreWhitespace;
  TQVIntf<IQVMorvaneProcessingInfo> fIInfo;
  TQVSourceDecoder fDecoder;
  bool fUtf8 = false;  // the file being read has a UTF-8 byte-order mark
};

/// The five highlight groups of the text-DFM language.
class TQVDelphi5DfmSchema final : public TQVHighlightMorvaneSchema {
 protected:
  void ConfigureGroups() override;
};

class TQVDelphi5DfmHighlighter final : public TQVDelphi5SyntaxHighlighter {
 public:
  using TQVDelphi5SyntaxHighlighter::TQVDelphi5SyntaxHighlighter;
  /// The group of a token kind.
  static int32_t GroupOfKind(int Kind);

 protected:
  TQVIntf<IQVMorvaneSchema> HighlightSchema() override;
  int32_t GetTokenIndexInSchemaForFrame(const TQVLexerFrame& Frame) override;

 private:
  TQVIntf<IQVMorvaneSchema> fISchema;
};
