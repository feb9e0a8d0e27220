/*
 * Collects the frames of all tokens while the object is being constructed, then answers position
 * queries from that list. During the scan the lexer calls back into this object with warnings,
 * hints and the question whether to go on; a refusal seen between tokens makes construction throw.
 * Lookups begin at the frame found last and walk towards the wanted position, which keeps
 * neighbouring queries short but makes each successful walk change shared state. The line, schema
 * and token queries turn exceptions into null or -1.
 */
#include "QVSyntaxHighlighter.h"

#include "QVPackageError.h"
#include "QVPackageUtility.h"
#include "QVProcessingInfoF.h"

TQVDelphi5SyntaxHighlighter::TQVDelphi5SyntaxHighlighter(IQVMorvaneLanguagePackage* IPackage,
                                                         const std::u16string& Url,
                                                         IQVMorvaneExecutionContext* IContext,
                                                         IQVMorvaneProcessingOptions* IOptions,
                                                         TQVLexerClass LexerClass)
    : fUrl(Url), fIContext(IContext), fIOptions(IOptions), fIPackage(IPackage) {
  fFrames.clear();
  fReady = false;
  // Runs before any derived class is constructed, so nothing reached from here may call the pure
  // virtual group methods.
  ProcessFile(LexerClass);
  fReady = true;
}

TQVDelphi5SyntaxHighlighter::~TQVDelphi5SyntaxHighlighter() = default;

QVHResult TQVDelphi5SyntaxHighlighter::QueryInterface(const TGUID& IID, void** Obj) {
  // The base template is instantiated with IQVSyntaxHighlight2, so the identifier of the interface
  // beneath it is answered here. The reference added belongs to the caller.
  if (Obj && IID == IID_IQVSyntaxHighlight) {
    *Obj = static_cast<IQVSyntaxHighlight*>(this);
    AddRef();
    return QV_S_OK;
  }
  return TQVInterfacedObject<IQVSyntaxHighlight2>::QueryInterface(IID, Obj);
}

int32_t TQVDelphi5SyntaxHighlighter::GetLineCount() {
  const size_t n = fLexer ? fLexer->input().size() : 0;
  // Cut to INT32_MAX, since a plain cast of a larger count could turn negative.
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

QVBStr TQVDelphi5SyntaxHighlighter::GetLine(int32_t LineNo) {
  try {
    // Without a lexer the line count is 0, so every number is refused before fLexer is used.
    if (LineNo < 1 || LineNo > GetLineCount()) return nullptr;
    return QVAnsiToSysString(fLexer->input()[static_cast<size_t>(LineNo) - 1]);
  } catch (...) {
    return nullptr;  // no memory for the copy: nothing crosses the boundary
  }
}

void TQVDelphi5SyntaxHighlighter::ProcessFile(TQVLexerClass LexerClass) {
  fLexer = LexerClass(QVWideToAnsi(fUrl.data(), fUrl.size()));
  using namespace std::placeholders;
  // The callbacks hold a bare this, which fits because this object owns the lexer. They must be
  // set before the first lex() to receive what the scan reports.
  fLexer->OnWarning =
      std::bind(&TQVDelphi5SyntaxHighlighter::Warning, this, _1, _2, _3, _4, _5, _6);
  fLexer->OnHint = std::bind(&TQVDelphi5SyntaxHighlighter::Hint, this, _1, _2, _3, _4, _5, _6);
  fLexer->OnCanContinue = [this] { return CanContinue(); };
  fIndex = 0;
  constexpr size_t kGrowth = 32768;
  while (fLexer->lex() != 0) {
    // Adds room for 32768 frames at a time instead of leaving growth to the vector; shrink_to_fit
    // below asks for the slack back.
    if (fFrames.size() == fFrames.capacity()) fFrames.reserve(fFrames.size() + kGrowth);
    fFrames.push_back(fLexer->frame());
    // The host is asked after frames 100, 200 and so on, not for each token.
    if (fFrames.size() % 100 == 0 && !CanContinue()) throw EQVPackageError("Processing aborted.");
  }
  fFrames.shrink_to_fit();
  if (fFrames.empty()) throw EQVPackageError("No tokens found.");
}

bool TQVDelphi5SyntaxHighlighter::CanContinue() { return QVContextCanContinue(fIContext.get()); }

void TQVDelphi5SyntaxHighlighter::Warning(const std::string& URL, const std::string& reason,
                                          const std::string& line, const std::string& token,
                                          int32_t lineno, int32_t colno) {
  TQVProcessingInfo::Append(fIInfo, icWarning, 1, QVAnsiToWide(URL), QVAnsiToWide(reason),
                            QVAnsiToWide(line), QVAnsiToWide(token), -1, lineno, colno);
}

void TQVDelphi5SyntaxHighlighter::Hint(const std::string& URL, const std::string& reason,
                                       const std::string& line, const std::string& token,
                                       int32_t lineno, int32_t colno) {
  TQVProcessingInfo::Append(fIInfo, icHint, 1, QVAnsiToWide(URL), QVAnsiToWide(reason),
                            QVAnsiToWide(line), QVAnsiToWide(token), -1, lineno, colno);
}

IQVMorvaneSchema* TQVDelphi5SyntaxHighlighter::IHighlightSchema() {
  try {
    // detach gives the new reference to the caller; otherwise the smart pointer would release it
    // on return.
    return HighlightSchema().detach();
  } catch (...) {
    return nullptr;
  }
}

int32_t TQVDelphi5SyntaxHighlighter::GetTokenIndexInSchema(int32_t LineNo, int32_t LinePos) {
  try {
    return FindTokenIndexInSchema(LineNo, LinePos);
  } catch (...) {
    return -1;
  }
}

IQVMorvaneLanguagePackage* TQVDelphi5SyntaxHighlighter::IPackage() {
  // The raw pointer returned carries its own reference, which the caller has to release.
  if (fIPackage) fIPackage->AddRef();
  return fIPackage.get();
}

namespace {
// (line, column) pairs compared line first.
bool notAfter(int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  return l1 < l2 || (l1 == l2 && c1 <= c2);
}
// Both ends count as inside, and columns matter only on the first and last line: a frame from (1,
// 5) to (3, 2) contains (2, 90).
bool contains(const TQVLexerFrame& f, int32_t line, int32_t col) {
  return notAfter(f.leftLineIndex, f.leftColIndex, line, col) &&
         notAfter(line, col, f.rightLineIndex, f.rightColIndex);
}
}  // namespace

int32_t TQVDelphi5SyntaxHighlighter::FindTokenIndexInSchema(int32_t LineNo, int32_t LinePos) {
  if (fFrames.empty()) return -1;
  const auto count = static_cast<int32_t>(fFrames.size());
  if (fIndex < 0 || fIndex >= count) fIndex = 0;
  const TQVLexerFrame& cur = fFrames[static_cast<size_t>(fIndex)];
  if (contains(cur, LineNo, LinePos)) return GetTokenIndexInSchemaForFrame(cur);
  // True when the remembered frame starts after the position. Walking one way from there is enough
  // only because the frames are stored in the order they were scanned.
  const bool backwards = !notAfter(cur.leftLineIndex, cur.leftColIndex, LineNo, LinePos);
  if (backwards) {
    for (int32_t i = fIndex; i >= 0; --i)
      if (contains(fFrames[static_cast<size_t>(i)], LineNo, LinePos)) {
        fIndex = i;
        return GetTokenIndexInSchemaForFrame(fFrames[static_cast<size_t>(i)]);
      }
  } else {
    for (int32_t i = fIndex; i < count; ++i)
      if (contains(fFrames[static_cast<size_t>(i)], LineNo, LinePos)) {
        fIndex = i;
        return GetTokenIndexInSchemaForFrame(fFrames[static_cast<size_t>(i)]);
      }
  }
  // A position between tokens or past the last one ends here after walking to the end of the list.
  // fIndex is left alone, so the next lookup starts from the same frame.
  return -1;
}
