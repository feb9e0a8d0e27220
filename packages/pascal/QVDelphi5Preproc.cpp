#include "QVDelphi5Preproc.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "QVDelphi5Lexer.h"
#include "QVPackageError.h"

using namespace QVDelphi5Tokens;

namespace {

[[noreturn]] void Fail(const std::string& Message) { throw EQVPackageError(Message); }

std::string UpperCase(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Text;
}

bool SameText(const std::string& A, const std::string& B) {
  return A.size() == B.size() && UpperCase(A) == UpperCase(B);
}

bool IsRegularFile(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool Exists(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0;
}

/// The entry of Folder whose name equals Name without regard to letter case; when several do,
/// the first in byte order, so that the choice does not depend on the directory's order.
std::string FindEntryIgnoringCase(const std::string& Folder, const std::string& Name) {
  std::error_code Error;
  std::filesystem::directory_iterator It(Folder.empty() ? "." : Folder, Error), End;
  std::string Best;
  for (; !Error && It != End; It.increment(Error)) {
    const std::string Entry = It->path().filename().string();
    if (SameText(Entry, Name) && (Best.empty() || Entry < Best)) Best = Entry;
  }
  return Best;
}

/// The file an include path names on a file system that tells letter cases apart: the path
/// itself when it exists, else each missing component is looked up in its folder without
/// regard to case. Answers Path unchanged when nothing matches.
std::string ResolveIgnoringCase(const std::string& Path) {
  if (Exists(Path)) return Path;
  std::string Resolved;
  std::size_t Start = 0;
  if (!Path.empty() && Path[0] == '/') {
    Resolved = "/";
    Start = 1;
  }
  while (Start <= Path.size()) {
    std::size_t Slash = Path.find('/', Start);
    if (Slash == std::string::npos) Slash = Path.size();
    const std::string Component = Path.substr(Start, Slash - Start);
    const bool Last = Slash == Path.size();
    if (!Component.empty()) {
      std::string Name = Component;
      if (Component != "." && Component != ".." && !Exists(Resolved + Component)) {
        Name = FindEntryIgnoringCase(Resolved, Component);
        if (Name.empty()) return Path;
      }
      Resolved += Name;
      if (!Last) Resolved += '/';
    }
    Start = Slash + 1;
  }
  return Resolved;
}

/// An include name as Windows opens it: trailing spaces and dots of each component do not
/// count ("{$I SynEdit.inc }" opens SynEdit.inc). Components of dots only (".", "..") stay.
std::string WindowsFileName(const std::string& Name) {
  std::string Result;
  std::size_t Start = 0;
  while (Start <= Name.size()) {
    std::size_t Slash = Name.find('/', Start);
    if (Slash == std::string::npos) Slash = Name.size();
    std::string Component = Name.substr(Start, Slash - Start);
    if (Component.find_first_not_of('.') != std::string::npos) {
      const std::size_t Keep = Component.find_last_not_of(" .");
      Component.erase(Keep == std::string::npos ? 0 : Keep + 1);
    }
    Result += Component;
    if (Slash < Name.size()) Result += '/';
    Start = Slash + 1;
  }
  return Result;
}

/// The folder part of a path, with its final slash; empty when the path has none.
std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

bool OpensBlock(TQVPascalCompilerDirectiveKind Kind) {
  return Kind == dkIfdef || Kind == dkIfndef || Kind == dkIfopt || Kind == dkElse;
}

}  // namespace

const char* QVDirectiveKindName(TQVPascalCompilerDirectiveKind Kind) {
  static const char* const kNames[] = {"$DEFINE", "$ELSE",    "$ENDIF", "$IFDEF", "$IFNDEF",
                                       "$IFOPT",  "$INCLUDE", "$UNDEF", ""};
  return Kind <= dkNull ? kNames[Kind] : "";
}

TQVDelphi5Preproc::TQVDelphi5Preproc(const std::string& Url, const TQVPackageOptions& Options)
    : fUrl(Url), fOptions(Options) {
  if (IsRegularFile(Url)) fStream.open(Url, std::ios::in | std::ios::binary);
  if (!fStream.is_open()) Fail("Cannot open file " + Url);
  fBuiltIn = {"VER130", "WIN32", "CPU386"};
  // The given symbols are defined as if by $DEFINE before the first line, so $UNDEF removes them.
  for (const std::string& Symbol : fOptions.Defines) Define(Symbol);
}

TQVDelphi5Preproc::~TQVDelphi5Preproc() = default;

void TQVDelphi5Preproc::Ready() {
  BuildTokenList();
  fCurrent = 0;
  fReady = true;
}

void TQVDelphi5Preproc::NextToken() {
  if (fCurrent < fTokens.size()) ++fCurrent;
}

void TQVDelphi5Preproc::PrevToken() {
  if (fCurrent > 0) --fCurrent;
}

PQVParserToken TQVDelphi5Preproc::CurrentToken() {
  return fCurrent < fTokens.size() ? &fTokens[fCurrent] : nullptr;
}

std::string TQVDelphi5Preproc::lineByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->lineByFrame(Token.Frame) : std::string();
}

std::string TQVDelphi5Preproc::textByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->textByFrame(Token.Frame) : std::string();
}

bool TQVDelphi5Preproc::Utf8ByUrl(const std::string& Url) const {
  for (const auto& lexer : fLexers)
    if (lexer->url() == Url) return lexer->hasUtf8Bom();
  return false;
}

std::string TQVDelphi5Preproc::urlByToken(const TQVParserToken& Token) const {
  return Token.Lexer ? Token.Lexer->url() : std::string();
}

void TQVDelphi5Preproc::Warning(const std::string& URL, const std::string& reason,
                                const std::string& line, const std::string& token, int32_t lineno,
                                int32_t colno) const {
  if (OnWarning) OnWarning(URL, reason, line, token, lineno, colno);
}

void TQVDelphi5Preproc::Hint(const std::string& URL, const std::string& reason,
                             const std::string& line, const std::string& token, int32_t lineno,
                             int32_t colno) const {
  if (OnHint) OnHint(URL, reason, line, token, lineno, colno);
}

bool TQVDelphi5Preproc::CanContinue() const { return OnCanContinue ? OnCanContinue() : true; }

void TQVDelphi5Preproc::BuildTokenList() {
  const TFile& Main = ReadFile(fUrl, fUrl);
  if (Main.Tokens.empty()) Fail("No tokens found.");
  fTokenBudget = std::max(kMinIncludeTokenBudget, kIncludeExpansion * Main.Tokens.size());
  fTokens.reserve(Main.Tokens.size() + 1);
  ScanForDirective(Main);
  // The list holds copies of every token it needs; the scanners stay for the tokens' text.
  fFiles.clear();
}

TQVLexer* TQVDelphi5Preproc::CreateLexer(const std::string& Path) {
  auto Lexer = TTemplatedLexer::Create(Path);
  Lexer->OnWarning = [this](const std::string& URL, const std::string& reason,
                            const std::string& line, const std::string& token, int32_t lineno,
                            int32_t colno) { Warning(URL, reason, line, token, lineno, colno); };
  Lexer->OnHint = [this](const std::string& URL, const std::string& reason, const std::string& line,
                         const std::string& token, int32_t lineno,
                         int32_t colno) { Hint(URL, reason, line, token, lineno, colno); };
  Lexer->OnCanContinue = [this] { return CanContinue(); };
  fLexers.push_back(std::move(Lexer));
  return fLexers.back().get();
}

const TQVDelphi5Preproc::TFile& TQVDelphi5Preproc::ReadFile(const std::string& Path,
                                                            const std::string& Resolved) {
  // A file is scanned once however often it is included: its later inclusions copy the tokens
  // it gave the first time, so repeated includes cost their tokens only, not a scanner each.
  auto Found = fFiles.find(Resolved);
  if (Found != fFiles.end()) return Found->second;
  if (&Path != &fUrl) {
    std::ifstream Probe;
    if (IsRegularFile(Resolved)) Probe.open(Resolved, std::ios::in | std::ios::binary);
    if (!Probe.is_open()) Fail("Cannot open file " + Path);
  }
  TQVLexer* Lexer = CreateLexer(Resolved);
  TFile File;
  // Roughly one token per two characters of source, to spare most regrowth of the list.
  std::size_t Characters = 0;
  for (const std::string& Line : Lexer->input()) Characters += Line.size() + 1;
  File.Tokens.reserve(Characters / 2 + 1);
  while (Lexer->lex() != 0) {
    // Written field by field into the list: a packed token put together on the stack first is
    // read back wider than it was written, which stalls the copy.
    TQVParserToken& Token = File.Tokens.emplace_back();
    const TQVLexerFrame& Frame = Lexer->fFrame;
    Token.Frame.id = Frame.id;
    Token.Frame.leftLineIndex = Frame.leftLineIndex;
    Token.Frame.leftColIndex = Frame.leftColIndex;
    Token.Frame.rightLineIndex = Frame.rightLineIndex;
    Token.Frame.rightColIndex = Frame.rightColIndex;
    Token.Lexer = Lexer;
    if (++fTokensRead % 100 == 0 && !CanContinue()) Fail("Processing aborted.");
  }
  return fFiles.emplace(Resolved, std::move(File)).first->second;
}

const TQVDelphi5Preproc::TFile* TQVDelphi5Preproc::OpenInclude(const std::string& Name, int Depth,
                                                               const TQVParserToken& Directive) {
  // Include names are relative to the main file's folder, also inside included files. Only
  // the name's backslashes are folder separators; the folder is a Linux path and keeps its own.
  std::string Relative = Name;
  std::replace(Relative.begin(), Relative.end(), '\\', '/');
  const std::string Path = FolderOf(fUrl) + Relative;
  if (Depth > kMaxIncludeDepth)
    Fail("Include files nested more than " + std::to_string(kMaxIncludeDepth) + " deep (" + Path +
         ").");
  auto Known = fResolved.find(Path);
  if (Known == fResolved.end()) Known = fResolved.emplace(Path, FindInclude(Relative)).first;
  if (Known->second.empty()) {
    if (!fOptions.IgnoreMissingIncludes) Fail("Cannot open file " + Path);
    Warning(urlByToken(Directive), "Include file not found, taken as empty (" + Path + ").",
            lineByToken(Directive), textByToken(Directive), Directive.Frame.leftLineIndex,
            Directive.Frame.leftColIndex);
    return nullptr;
  }
  return &ReadFile(Path, Known->second);
}

std::string TQVDelphi5Preproc::FindInclude(const std::string& Relative) const {
  const std::string Name = WindowsFileName(Relative);
  std::vector<std::string> Folders{FolderOf(fUrl)};
  for (std::string Folder : fOptions.SearchPaths) {
    if (Folder.back() != '/') Folder += '/';
    Folders.push_back(std::move(Folder));
  }
  for (const std::string& Folder : Folders) {
    std::string Resolved = ResolveIgnoringCase(Folder + Name);
    // Reported before it is read: a file changed after this moment makes the tree out of date.
    fOptions.NoteDependency(Resolved);
    std::ifstream Probe;
    if (IsRegularFile(Resolved)) Probe.open(Resolved, std::ios::in | std::ios::binary);
    if (Probe.is_open()) return Resolved;
  }
  return std::string();
}

namespace {

/// Symbols are compared without regard to letter case: they are kept upper-cased.
std::string SymbolKey(const std::string& Symbol) { return UpperCase(Symbol); }

}  // namespace

bool TQVDelphi5Preproc::IsDefined(const std::string& Symbol) const {
  const std::string Key = SymbolKey(Symbol);
  return fDefines.count(Key) != 0 || fBuiltIn.count(Key) != 0;
}

void TQVDelphi5Preproc::Define(const std::string& Symbol) { fDefines.insert(SymbolKey(Symbol)); }

void TQVDelphi5Preproc::Undefine(const std::string& Symbol) { fDefines.erase(SymbolKey(Symbol)); }

TQVPascalCompilerDirectiveKind TQVDelphi5Preproc::GetDirectiveKind(const std::string& Text) {
  // The word ends at the first space when one comes before the closing brace, else at the
  // closing brace, else just before the text's last character.
  const std::size_t Open = Text.find('{');
  const std::size_t Space = Text.find(' ');
  const std::size_t Close = Text.find('}');
  std::size_t End;
  if (Space != std::string::npos && Close != std::string::npos && Space < Close)
    End = Space;
  else if (Close != std::string::npos)
    End = Close;
  else
    End = Text.empty() ? 0 : Text.size() - 1;
  const std::size_t Start = Open == std::string::npos ? 0 : Open + 1;
  const std::string Word = End > Start ? UpperCase(Text.substr(Start, End - Start)) : std::string();
  if (Word == "$IFDEF") return dkIfdef;
  if (Word == "$IFNDEF") return dkIfndef;
  if (Word == "$IFOPT") return dkIfopt;
  if (Word == "$I") return dkInclude;
  if (Word == "$ELSE") return dkElse;
  if (Word == "$ENDIF") return dkEndif;
  if (Word == "$DEFINE") return dkDefine;
  if (Word == "$UNDEF") return dkUndef;
  return dkNull;
}

std::string TQVDelphi5Preproc::GetDirectiveParameter(const std::string& Text) {
  const std::size_t Space = Text.find(' ');
  if (Space == std::string::npos) return Text;
  const std::size_t Close = Text.find('}', Space + 1);
  const std::size_t End = Close == std::string::npos ? Text.size() : Close;
  return UpperCase(Text.substr(Space + 1, End - Space - 1));
}

void TQVDelphi5Preproc::ScanForDirective(const TFile& Main) {
  // The list is written in one pass over a stack of the files being read: an include pushes
  // its file, whose tokens follow the directive, and the file is popped at its end. Each token
  // is examined once, as it is written, so the cost is linear in the tokens of the result.
  //
  // One entry per nesting level of conditional blocks. The outermost level (Parent = dkNull)
  // covers the whole list; an inner level starts at the conditional directive that opens its
  // block and ends on that block's $ENDIF. The levels are kept in a list of their own rather
  // than on the call stack, so that however deeply a file nests its conditional blocks, the
  // scan cannot overflow the stack.
  struct TLevel {
    TQVPascalCompilerDirectiveKind Parent;     // the directive that opened this level's block
    bool ParentIgnore;                         // the enclosing level excludes this block
    bool aIgnore;                              // tokens of this level are excluded
    TQVPascalCompilerDirectiveKind aLastKind;  // the last conditional directive at this level
    TQVPascalCompilerDirectiveKind aOpenKind;  // the directive that opened the open block
  };
  struct TReading {
    const TFile* File;
    std::size_t Next;  // index of the file's next token
  };
  std::vector<TLevel> Levels{{dkNull, false, false, dkNull, dkNull}};
  std::vector<TReading> Reading{{&Main, 0}};
  while (!Reading.empty()) {
    TReading& R = Reading.back();
    if (R.Next == R.File->Tokens.size()) {
      Reading.pop_back();
      continue;
    }
    if (fTokens.size() >= fTokenBudget) {
      fCurrent = fTokens.size();
      Fail("Include files expand to more than " + std::to_string(fTokenBudget) + " tokens (" +
           R.File->Tokens.front().Lexer->url() + ").");
    }
    // The tokens up to the next directive go in as one run, as far as the budget lets them;
    // only a directive can change what follows it.
    const std::vector<TQVParserToken>& From = R.File->Tokens;
    std::size_t End = R.Next;
    const std::size_t Room = fTokenBudget - fTokens.size();
    while (End < From.size() && End - R.Next < Room && From[End].Frame.id != tkCompiler) ++End;
    if (End > R.Next) {
      const std::size_t First = fTokens.size();
      fTokens.insert(fTokens.end(), From.begin() + static_cast<std::ptrdiff_t>(R.Next),
                     From.begin() + static_cast<std::ptrdiff_t>(End));
      R.Next = End;
      if (Levels.back().aIgnore)
        for (std::size_t I = First; I < fTokens.size(); ++I) fTokens[I].Frame.id = tkIgnore;
      continue;
    }
    fTokens.push_back(From[R.Next++]);
    // A failure is reported at the token before fCurrent: the one before the directive, or the
    // include directive itself.
    fCurrent = fTokens.size() - 1;
    const TQVParserToken Directive = fTokens.back();
    const std::string Text = textByToken(Directive);
    const TQVPascalCompilerDirectiveKind aKind = GetDirectiveKind(Text);
    // A conditional directive that opens a nested block is examined again at the new level.
    for (bool Again = true; Again;) {
      Again = false;
      TLevel& L = Levels.back();
      switch (aKind) {
        case dkDefine:
        case dkUndef:
          if (!L.aIgnore) {
            const std::string aParameter = GetDirectiveParameter(Text);
            if (aKind == dkDefine)
              Define(aParameter);
            else
              Undefine(aParameter);
          }
          break;
        case dkInclude:
          // The included tokens follow the directive and are examined next, at this level.
          if (!L.aIgnore) {
            fCurrent = fTokens.size();
            const int Depth = static_cast<int>(Reading.size());
            const TFile* Included = OpenInclude(GetDirectiveParameter(Text), Depth, Directive);
            if (Included && !Included->Tokens.empty()) Reading.push_back({Included, 0});
          }
          break;
        case dkIfdef:
        case dkIfndef:
        case dkIfopt:
          if (OpensBlock(L.aLastKind)) {
            // A nested block: a new level that starts from this same directive.
            const bool Ignore = L.aIgnore;
            Levels.push_back({aKind, Ignore, Ignore, dkNull, aKind});
            Again = true;
            break;
          }
          // Warned here, where the directive opens its block, so each $IFOPT warns once.
          if (aKind == dkIfopt)
            Warning(urlByToken(Directive),
                    "IFOPT is not fully supported (always evaluates to TRUE).",
                    lineByToken(Directive), Text, Directive.Frame.leftLineIndex,
                    Directive.Frame.leftColIndex);
          L.aLastKind = aKind;
          L.aOpenKind = aKind;
          if (!L.aIgnore) {
            const std::string aParameter = GetDirectiveParameter(Text);
            if (aKind == dkIfdef)
              L.aIgnore = !IsDefined(aParameter);
            else if (aKind == dkIfndef)
              L.aIgnore = IsDefined(aParameter);
            else
              L.aIgnore = false;
          }
          break;
        case dkElse:
          if (L.aLastKind != dkIfdef && L.aLastKind != dkIfndef && L.aLastKind != dkIfopt)
            Fail("Directive $ELSE before $IFDEF.");
          L.aLastKind = dkElse;
          if (!L.ParentIgnore) L.aIgnore = !L.aIgnore;
          break;
        case dkEndif:
          if (!OpensBlock(L.aLastKind)) Fail("Directive $ENDIF before $IFDEF.");
          L.aIgnore = false;
          L.aLastKind = dkEndif;
          // An inner level ends here; the outermost goes on.
          if (L.Parent != dkNull) Levels.pop_back();
          break;
        case dkNull:
          break;
      }
    }
  }
  fCurrent = fTokens.size();
  // Only the innermost level can be unfinished here: every inner level is inside an open block.
  const TLevel& L = Levels.back();
  if (OpensBlock(L.aLastKind))
    Fail(std::string("Unterminated compiler directive (") + QVDirectiveKindName(L.aOpenKind) +
         ").");
}
