// TQVParser: adds the recording of one frame per reduced rule, the frame transformation and
// sorting, and the tree writer. Also the shared schema and highlighter classes.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVInterfacedObject.h"
#include "QVLexLib.h"
#include "QVMorvaneIntf.h"
#include "QVSourceText.h"
#include "YaccLib.h"

inline constexpr const char* cRootElementName = "url";
inline constexpr const char* cRuleElementName = "r";
inline constexpr const char* cTokenElementName = "t";
inline constexpr const char* cElementIdAttr = "id";
inline constexpr const char* cElementLineNumAttr = "ln";

class TQVParser : public TParser {
 public:
  explicit TQVParser(const std::string& Url);
  ~TQVParser() override;

  void yyframe(const TQVParserToken& left, const TQVParserToken& right, int rule) override;
  /// Computes every frame's true token span; once, after a successful parse.
  void TransformFrames();
  /// Fills fFramesByRight and sorts both lists (by Left then Index; by Right then Index).
  void SortFrames();
  /// Writes the whole tree; the token source must have been rewound into output mode.
  void WriteToConsumer(IQVMorvaneConsumer* IConsumer);

  /// Maps the source's bytes to the characters of the tree's values; not owned.
  const TQVSourceDecoder* fDecoder = &QVDefaultSourceDecoder();
  /// Told the line and column of each token element written with a line, in writing order;
  /// answers false when no more are wanted. Empty: nobody asks.
  std::function<bool(int32_t Line, int32_t Column)> OnTokenPosition;
  /// Passes the token's position on to OnTokenPosition while it still wants them.
  void noteTokenPosition(const TQVLexerFrame& Frame) {
    if (OnTokenPosition && !OnTokenPosition(Frame.leftLineIndex, Frame.leftColIndex))
      OnTokenPosition = nullptr;
  }
  int fFrameIndex = 0;
  std::vector<PQVParserFrame> fFramesByLeft;
  std::vector<PQVParserFrame> fFramesByRight;

 private:
  // Owns the frames; a deque keeps their addresses stable while it grows.
  std::deque<TQVParserFrame> fFrameStore;
};

/// A boundary table whose entries are computed by operations that may raise; the boundary
/// operations never do: a failing GetId answers -1, a failing GetName/GetSemantics empty.
class TQVMorvaneSchemaBase : public TQVInterfacedObject<IQVMorvaneSchema> {
 public:
  virtual int32_t Count() const = 0;
  virtual int32_t Id(int32_t Index) const = 0;
  virtual std::string Name(int32_t Index) const = 0;
  virtual std::string Semantics(int32_t Index) const = 0;

  int32_t GetCount() override;
  int32_t GetId(int32_t Index) override;
  QVBStr GetName(int32_t Index) override;
  QVBStr GetSemantics(int32_t Index) override;
};

/// The grammar rule table of a parser class: ids are the rule numbers 1..count.
class TQVYaccMorvaneSchema final : public TQVMorvaneSchemaBase {
 public:
  explicit TQVYaccMorvaneSchema(TQVParserClass ParserClass) : fParserClass(ParserClass) {}
  int32_t Count() const override;
  int32_t Id(int32_t Index) const override;
  std::string Name(int32_t Index) const override;
  std::string Semantics(int32_t Index) const override;

 private:
  TQVParserClass fParserClass;
};

/// The token table of a parser class: ids are the entry numbers 1..count, not token kinds.
class TQVLexMorvaneSchema final : public TQVMorvaneSchemaBase {
 public:
  explicit TQVLexMorvaneSchema(TQVParserClass ParserClass) : fParserClass(ParserClass) {}
  int32_t Count() const override;
  int32_t Id(int32_t Index) const override;
  std::string Name(int32_t Index) const override;
  std::string Semantics(int32_t Index) const override;

 private:
  TQVParserClass fParserClass;
};

struct TQVSchemaData {
  std::string Name;
  std::string Desc;
};

/// The highlight groups of a language; ConfigureGroups fills them. Make one with Create<T>().
class TQVHighlightMorvaneSchema : public TQVMorvaneSchemaBase {
 public:
  template <class T>
  static T* Create() {
    auto* s = new T();
    static_cast<TQVHighlightMorvaneSchema*>(s)->ConfigureGroups();
    return s;
  }
  int32_t Count() const override { return fGroups; }
  int32_t Id(int32_t Index) const override;
  std::string Name(int32_t Index) const override;
  std::string Semantics(int32_t Index) const override;

 protected:
  virtual void ConfigureGroups() = 0;
  int32_t fGroups = 0;
  std::vector<TQVSchemaData> fGroupNames;

 private:
  void check(int32_t Index) const;
};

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

/// True when a cancellation query on Context may go on: no context or no progress object, or
/// the progress object's CanContinueBusy.
bool QVContextCanContinue(IQVMorvaneExecutionContext* IContext);
