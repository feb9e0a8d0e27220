// The keyword recogniser: the upper-case word's character sum selects the reserved words that
// can match, and an exact comparison with those decides.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "QVDelphi5LexerTokens.h"
#include "QVLexLib.h"

using namespace QVDelphi5Tokens;

namespace {

struct TKeyword {
  const char* Word;  // upper case
  int Kind;
};

const TKeyword kKeywords[] = {
    {"ABSOLUTE", tkAbsolute},
    {"ABSTRACT", tkAbstract},
    {"AND", tkAnd},
    {"ANSISTRING", tkAnsiString},
    {"ARRAY", tkArray},
    {"AS", tkAs},
    {"ASSEMBLER", tkAssembler},
    {"AT", tkAt},
    {"AUTOMATED", tkAutomated},
    {"BEGIN", tkBegin},
    {"BOOLEAN", tkBoolean},
    {"BYTE", tkByte},
    {"CARDINAL", tkCardinal},
    {"CASE", tkCase},
    {"CDECL", tkCdecl},
    {"CHAR", tkChar},
    {"CLASS", tkClass},
    {"COMP", tkComp},
    {"CONST", tkConst},
    {"CONSTRUCTOR", tkConstructor},
    {"CONTAINS", tkContains},
    {"CURRENCY", tkCurrency},
    {"DEFAULT", tkDefault},
    {"DESTRUCTOR", tkDestructor},
    {"DISPID", tkDispid},
    {"DISPINTERFACE", tkDispinterface},
    {"DIV", tkDiv},
    {"DO", tkDo},
    {"DOUBLE", tkDouble},
    {"DOWNTO", tkDownto},
    {"DYNAMIC", tkDynamic},
    {"ELSE", tkElse},
    {"END", tkEnd},
    {"EXCEPT", tkExcept},
    {"EXPORT", tkExport},
    {"EXPORTS", tkExports},
    {"EXTENDED", tkExtended},
    {"EXTERNAL", tkExternal},
    {"FAR", tkFar},
    {"FILE", tkFile},
    {"FINALIZATION", tkFinalization},
    {"FINALLY", tkFinally},
    {"FOR", tkFor},
    {"FORWARD", tkForward},
    {"FUNCTION", tkFunction},
    {"GOTO", tkGoto},
    {"IF", tkIf},
    {"IMPLEMENTATION", tkImplementation},
    {"IMPLEMENTS", tkImplements},
    {"IN", tkIn},
    {"INDEX", tkIndex},
    {"INHERITED", tkInherited},
    {"INITIALIZATION", tkInitialization},
    {"INLINE", tkInline},
    {"INT64", tkInt64},
    {"INTEGER", tkOrdInteger},
    {"INTERFACE", tkInterface},
    {"IS", tkIs},
    {"LABEL", tkLabel},
    {"LIBRARY", tkLibrary},
    {"LONGINT", tkLongInt},
    {"LONGWORD", tkLongWord},
    {"MESSAGE", tkMessage},
    {"MOD", tkMod},
    {"NAME", tkName},
    {"NEAR", tkNear},
    {"NIL", tkNil},
    {"NODEFAULT", tkNodefault},
    {"NOT", tkNot},
    {"OBJECT", tkObject},
    {"OF", tkOf},
    {"OLEVARIANT", tkOleVariant},
    {"ON", tkOn},
    {"OR", tkOr},
    {"OUT", tkOut},
    {"OVERLOAD", tkOverload},
    {"OVERRIDE", tkOverride},
    {"PACKAGE", tkPackage},
    {"PACKED", tkPacked},
    {"PASCAL", tkPascal},
    {"PCHAR", tkPChar},
    {"PRIVATE", tkPrivate},
    {"PROCEDURE", tkProcedure},
    {"PROGRAM", tkProgram},
    {"PROPERTY", tkProperty},
    {"PROTECTED", tkProtected},
    {"PUBLIC", tkPublic},
    {"PUBLISHED", tkPublished},
    {"RAISE", tkRaise},
    {"READ", tkRead},
    {"READONLY", tkReadOnly},
    {"REAL", tkReal},
    {"REAL48", tkReal48},
    {"RECORD", tkRecord},
    {"REGISTER", tkRegister},
    {"REINTRODUCE", tkReintroduce},
    {"REPEAT", tkRepeat},
    {"REQUIRES", tkRequires},
    {"RESIDENT", tkResident},
    {"RESOURCESTRING", tkResourcestring},
    {"SAFECALL", tkSafecall},
    {"SET", tkSet},
    {"SHL", tkShl},
    {"SHORTINT", tkShortInt},
    {"SHR", tkShr},
    {"SINGLE", tkSingle},
    {"SMALLINT", tkSmallInt},
    {"STDCALL", tkStdcall},
    {"STORED", tkStored},
    {"STRING", tkString},
    {"STRINGRESOURCE", tkStringResource},
    {"THEN", tkThen},
    {"THREADVAR", tkThreadvar},
    {"TO", tkTo},
    {"TRY", tkTry},
    {"TYPE", tkType},
    {"UNIT", tkUnit},
    {"UNTIL", tkUntil},
    {"USES", tkUses},
    {"VAR", tkVar},
    {"VARIANT", tkVariant},
    {"VIRTUAL", tkVirtual},
    {"WHILE", tkWhile},
    {"WIDECHAR", tkWideChar},
    {"WIDESTRING", tkWideString},
    {"WITH", tkWith},
    {"WORD", tkWord},
    {"WRITE", tkWrite},
    {"WRITEONLY", tkWriteOnly},
    {"XOR", tkXor},
};

// The longest reserved words (INITIALIZATION, RESOURCESTRING, STRINGRESOURCE) have 14 letters.
constexpr std::size_t kMaxKeywordLength = 14;

struct THashedKeyword {
  int Hash;
  const TKeyword* Keyword;
};

/// The reserved words ordered by hash, so that the candidates of one hash are adjacent.
const std::vector<THashedKeyword>& KeywordsByHash() {
  static const std::vector<THashedKeyword> kTable = [] {
    std::vector<THashedKeyword> Table;
    for (const TKeyword& K : kKeywords) Table.push_back({QVGetTokenHash(K.Word), &K});
    std::stable_sort(
        Table.begin(), Table.end(),
        [](const THashedKeyword& A, const THashedKeyword& B) { return A.Hash < B.Hash; });
    return Table;
  }();
  return kTable;
}

// The highest hash of a word that can be reserved: every letter a byte of 255.
constexpr std::size_t kMaxKeywordHash = 255 * kMaxKeywordLength;

/// For each hash H, the first entry of KeywordsByHash with a hash of H or more (and one more
/// entry for the end): the candidates of hash H are entries Starts[H] to Starts[H + 1].
const std::vector<std::size_t>& KeywordStarts() {
  static const std::vector<std::size_t> kStarts = [] {
    const auto& Table = KeywordsByHash();
    std::vector<std::size_t> Starts(kMaxKeywordHash + 2);
    std::size_t I = 0;
    for (std::size_t H = 0; H < Starts.size(); ++H) {
      while (I < Table.size() && static_cast<std::size_t>(Table[I].Hash) < H) ++I;
      Starts[H] = I;
    }
    return Starts;
  }();
  return kStarts;
}

}  // namespace

int TokenKind(const std::string& Word) {
  if (Word.empty() || Word.size() > kMaxKeywordLength) return tkIdentifier;
  // The upper-case word and its hash (QVGetTokenHash) in one pass, without a string.
  char Upper[kMaxKeywordLength + 1];
  int Hash = 0;
  for (std::size_t I = 0; I < Word.size(); ++I) {
    char C = Word[I];
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    Upper[I] = C;
    Hash += static_cast<unsigned char>(C);
  }
  Upper[Word.size()] = '\0';
  const std::string_view Key(Upper, Word.size());
  const auto& Table = KeywordsByHash();
  const auto& Starts = KeywordStarts();
  for (std::size_t I = Starts[static_cast<std::size_t>(Hash)],
                   End = Starts[static_cast<std::size_t>(Hash) + 1];
       I < End; ++I)
    if (Key == Table[I].Keyword->Word) return Table[I].Keyword->Kind;
  return tkIdentifier;
}
