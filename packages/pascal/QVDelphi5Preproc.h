// TQVDelphi5Preproc: the complete token list of one Object Pascal source file. It scans the file,
// splices in the tokens of included files right after their directives, and evaluates
// conditional compilation by marking the tokens of excluded blocks tkIgnore. Nothing is removed:
// directives stay in the list as tkCompiler tokens.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QVLexLib.h"
#include "QVParserToken.h"
#include "QVProcessingOptionsF.h"

enum TQVPascalCompilerDirectiveKind : uint8_t {
  dkDefine,
  dkElse,
  dkEndif,
  dkIfdef,
  dkIfndef,
  dkIfopt,
  dkInclude,
  dkUndef,
  dkNull
};

/// "$DEFINE", "$ELSE", ... for the directive kinds; empty for dkNull.
const char* QVDirectiveKindName(TQVPascalCompilerDirectiveKind Kind);

class TQVDelphi5Preproc {
 public:
  /// Includes nested deeper than this fail (a file that includes itself would never end).
  static constexpr int kMaxIncludeDepth = 32;
  /// The token list of one file with everything it includes holds at most the larger of these
  /// two: a floor for small files with large includes, and this multiple of the main file's own
  /// tokens. A file that includes another twice, which includes the next twice, and so on, would
  /// otherwise expand to 2^n copies from n small files. Producing a tree takes about 100 bytes
  /// per byte of source (bench/memory_peak.sh), so the budget bounds it by the main file's size.
  static constexpr std::size_t kMinIncludeTokenBudget = 1000000;
  static constexpr std::size_t kIncludeExpansion = 4;

  /// Opens the main file and holds it open; fails with "Cannot open file <path>" when it cannot.
  /// Nothing is scanned yet. Options: the symbols defined before the first line, the folders
  /// searched for includes after the main file's, whether a missing include is only a warning,
  /// and where the files looked at are reported.
  explicit TQVDelphi5Preproc(const std::string& Url,
                             const TQVPackageOptions& Options = TQVPackageOptions());
  ~TQVDelphi5Preproc();
  TQVDelphi5Preproc(const TQVDelphi5Preproc&) = delete;
  TQVDelphi5Preproc& operator=(const TQVDelphi5Preproc&) = delete;

  /// The next token; the cleared record (no Lexer) past the end. The first call builds the list.
  void Lex(TQVParserToken& Token) {
    if (!fReady) Ready();
    if (fCurrent < fTokens.size())
      Token = fTokens[fCurrent++];
    else
      Token = TQVParserToken{};
  }
  /// Lex without the copy: the next token in the list, or null past the end.
  const TQVParserToken* LexInPlace() {
    if (!fReady) Ready();
    return fCurrent < fTokens.size() ? &fTokens[fCurrent++] : nullptr;
  }
  void FirstToken() { fCurrent = 0; }
  void NextToken();
  void PrevToken();
  /// The token at the current position, or null when there is none.
  PQVParserToken CurrentToken();

  std::string lineByToken(const TQVParserToken& Token) const;
  std::string textByToken(const TQVParserToken& Token) const;
  std::string urlByToken(const TQVParserToken& Token) const;

  void Warning(const std::string& URL, const std::string& reason, const std::string& line,
               const std::string& token, int32_t lineno, int32_t colno) const;
  void Hint(const std::string& URL, const std::string& reason, const std::string& line,
            const std::string& token, int32_t lineno, int32_t colno) const;
  bool CanContinue() const;

  /// The token list as built so far (all of it after the first Lex).
  const std::vector<TQVParserToken>& tokens() const { return fTokens; }
  const std::string& url() const { return fUrl; }
  /// True when the file Url was read and starts with a UTF-8 byte-order mark.
  bool Utf8ByUrl(const std::string& Url) const;

  /// Directive word and parameter rules, on a directive token's text.
  static TQVPascalCompilerDirectiveKind GetDirectiveKind(const std::string& Text);
  static std::string GetDirectiveParameter(const std::string& Text);

  TQVParseEvent OnWarning;
  TQVParseEvent OnHint;
  TQVParserCanContinue OnCanContinue;

 private:
  /// The tokens of one file as its scanner read them.
  struct TFile {
    std::vector<TQVParserToken> Tokens;
  };

  /// Builds the list and starts at its first token.
  void Ready();
  void BuildTokenList();
  TQVLexer* CreateLexer(const std::string& Path);
  /// The tokens of the file at Resolved, scanned on first use; Path is the name for messages.
  const TFile& ReadFile(const std::string& Path, const std::string& Resolved);
  /// The file the include Directive names, at include depth Depth (1: included by the main
  /// file); null for a missing file that the options let pass as empty.
  const TFile* OpenInclude(const std::string& Name, int Depth, const TQVParserToken& Directive);
  /// The file an include name opens: in the main file's folder, else in each search folder in
  /// order; empty when there is none. Every place looked at is reported as a dependency.
  std::string FindInclude(const std::string& Relative) const;
  void ScanForDirective(const TFile& Main);
  bool IsDefined(const std::string& Symbol) const;
  void Define(const std::string& Symbol);
  void Undefine(const std::string& Symbol);

  std::string fUrl;
  TQVPackageOptions fOptions;
  std::ifstream fStream;  // held open (and never read) while the preprocessor lives
  std::vector<TQVParserToken> fTokens;
  bool fReady = false;
  std::size_t fCurrent = 0;
  std::unordered_set<std::string> fDefines;  // upper-cased
  std::unordered_set<std::string> fBuiltIn;  // upper-cased
  std::vector<std::unique_ptr<TQVLexer>> fLexers;
  std::unordered_map<std::string, TFile> fFiles;           // by resolved path
  std::unordered_map<std::string, std::string> fResolved;  // include path -> resolved path
  std::size_t fTokenBudget = 0;
  std::size_t fTokensRead = 0;  // by all scanners, for the cancel question every 100
};
