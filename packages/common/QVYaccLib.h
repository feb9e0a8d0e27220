// TQVParser: adds the recording of one frame per reduced rule, the frame transformation and
// sorting, and the tree writer. Also the shared schema and highlighter classes.
#pragma once

#include <string>
#include <vector>

#include "QVMorvaneIntf.h"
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

  int fFrameIndex = 0;
  std::vector<PQVParserFrame> fFramesByLeft;
  std::vector<PQVParserFrame> fFramesByRight;
};
