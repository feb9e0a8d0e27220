// The parts of QVSourceText.h that read a token's scanner.
#include "QVLexLib.h"
#include "QVSourceText.h"

std::u16string TQVSourceDecoder::DecodeToken(const TQVParserToken& Token,
                                             std::string_view Bytes) const {
  // A token without a scanner counts as unmarked, so the decoder's own encoding applies.
  return Decode(Bytes, Token.Lexer && Token.Lexer->hasUtf8Bom());
}

TQVUnknownRole QVUnknownTokenRole(const TQVParserToken& Token, std::string_view Text) {
  // Tested before the mark, so a tab in the first columns of a marked file stays white space.
  if (Text == "\t") return TQVUnknownRole::Whitespace;
  if (Token.Lexer && Token.Lexer->hasUtf8Bom() && Token.Frame.leftLineIndex == 1 &&
      Token.Frame.rightLineIndex == 1 && Token.Frame.rightColIndex <= 4)
    return TQVUnknownRole::Dropped;
  return TQVUnknownRole::Text;
}
