// TQVParser: adds the frame transformation and sorting to the frames the driver records (one
// per reduced rule that derived something), and the tree writer. Also the shared schema classes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVInterfacedObject.h"
#include "QVLexLib.h"
#include "QVMorvaneIntf.h"
#include "QVSourceText.h"
#include "QVTreeVocabulary.h"
#include "YaccLib.h"

class TQVParser : public TParser {
 public:
  explicit TQVParser(const std::string& Url);
  ~TQVParser() override;

  /// Computes every frame's true token span; once, after a successful parse. True when every
  /// frame spans tokens (0 <= Left <= Right) before and after: the frames then nest, each
  /// containing or missing every other, so nothing crosses.
  bool TransformFrames();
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
  std::vector<PQVParserFrame> fFramesByRight;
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

/// True when a cancellation query on Context may go on: no context or no progress object, or
/// the progress object's CanContinueBusy.
bool QVContextCanContinue(IQVMorvaneExecutionContext* IContext);
