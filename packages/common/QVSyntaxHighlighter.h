// The syntax highlighter shared by the packages: reads a file's tokens once and maps positions to
// the highlight groups of the package's language.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QVYaccLib.h"

/// Colours one file: reads all its tokens at creation, then maps positions to highlight groups.
class TQVDelphi5SyntaxHighlighter : public TQVInterfacedObject<IQVSyntaxHighlight2> {
 public:
  /// Reads the file completely; raises when it cannot be read, has no tokens or is cancelled.
  TQVDelphi5SyntaxHighlighter(IQVMorvaneLanguagePackage* IPackage, const std::u16string& Url,
                              IQVMorvaneExecutionContext* IContext,
                              IQVMorvaneProcessingOptions* IOptions, TQVLexerClass LexerClass);
  ~TQVDelphi5SyntaxHighlighter() override;

  /// Also answers the base interface's identifier.
  QVHResult QueryInterface(const TGUID& IID, void** Obj) override;
  IQVMorvaneSchema* IHighlightSchema() override;
  int32_t GetTokenIndexInSchema(int32_t LineNo, int32_t LinePos) override;
  IQVMorvaneLanguagePackage* IPackage() override;
  /// The lines the scanner read.
  int32_t GetLineCount() override;
  QVBStr GetLine(int32_t LineNo) override;

  /// The group index of Position, or -1 when no token's frame contains it.
  int32_t FindTokenIndexInSchema(int32_t LineNo, int32_t LinePos);
  const std::vector<TQVLexerFrame>& Frames() const { return fFrames; }
  /// Warnings and hints the scanner reported (the newest record), or null.
  IQVMorvaneProcessingInfo* Info() const { return fIInfo.get(); }

 protected:
  /// The language's group table (a new reference).
  virtual TQVIntf<IQVMorvaneSchema> HighlightSchema() = 0;
  /// The group index of a token kind.
  virtual int32_t GetTokenIndexInSchemaForFrame(const TQVLexerFrame& Frame) = 0;

 private:
  void ProcessFile(TQVLexerClass LexerClass);
  bool CanContinue();
  void Warning(const std::string& URL, const std::string& reason, const std::string& line,
               const std::string& token, int32_t lineno, int32_t colno);
  void Hint(const std::string& URL, const std::string& reason, const std::string& line,
            const std::string& token, int32_t lineno, int32_t colno);

  std::u16string fUrl;
  TQVIntf<IQVMorvaneExecutionContext> fIContext;
  TQVIntf<IQVMorvaneProcessingOptions> fIOptions;
  TQVIntf<IQVMorvaneProcessingInfo> fIInfo;
  bool fReady = false;
  int32_t fIndex = 0;
  std::unique_ptr<TQVLexer> fLexer;
  std::vector<TQVLexerFrame> fFrames;
  TQVIntf<IQVMorvaneLanguagePackage> fIPackage;
};
