// Source text as the packages write it into trees: the code page that maps a file's bytes to
// characters, and the characters the scanners do not know but the language treats as layout.
//
// Rationale: Delphi 5 sources are 8-bit text of the Windows ANSI code page (Windows-1252 in the
// West), or UTF-8 behind a byte-order mark. Frames, lines and columns stay byte-based; only the
// values written into the tree (and the texts of records) are decoded.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>
#include <vector>

#include "QVParserToken.h"

inline constexpr const char* cDefaultSourceEncoding = "WINDOWS-1252";

/// Maps source bytes to UTF-16 with one code page; a file with a UTF-8 byte-order mark is read
/// as UTF-8 whatever the code page. Not shared between threads (an iconv state per object).
class TQVSourceDecoder {
 public:
  /// Encoding is any name iconv knows; empty means Windows-1252. Raises EQVPackageError
  /// "Unknown encoding (NAME)." for a name iconv does not know.
  explicit TQVSourceDecoder(const std::string& Encoding = std::string());
  ~TQVSourceDecoder();
  TQVSourceDecoder(const TQVSourceDecoder&) = delete;
  TQVSourceDecoder& operator=(const TQVSourceDecoder&) = delete;

  /// The characters of Bytes; Utf8 (the file has a byte-order mark) reads them as UTF-8. A byte
  /// sequence the code page does not map becomes U+FFFD, one per byte.
  std::u16string Decode(std::string_view Bytes, bool Utf8 = false) const;
  /// Appends the characters of Bytes to Out.
  void AppendDecoded(std::string_view Bytes, bool Utf8, std::u16string& Out) const {
    // Short ASCII text, most tokens, is every encoding's own: each byte is its character.
    if (Bytes.size() <= kShortText) {
      char16_t wide[kShortText];
      size_t i = 0;
      for (; i < Bytes.size() && static_cast<unsigned char>(Bytes[i]) < 0x80; ++i)
        wide[i] = static_cast<char16_t>(Bytes[i]);
      if (i == Bytes.size()) {
        Out.append(wide, i);
        return;
      }
    }
    append(Bytes, Utf8, Out, nullptr);
  }
  /// Appends the characters of Bytes to Out and, for each UTF-16 unit appended, the offset in
  /// Bytes just after its character's bytes to ByteEnds (both units of a pair share it): what
  /// maps a shown column back to the byte column of the scanners.
  void AppendDecoded(std::string_view Bytes, bool Utf8, std::u16string& Out,
                     std::vector<int32_t>& ByteEnds) const;
  /// The text of Token, decoded as its file's encoding asks.
  std::u16string DecodeToken(const TQVParserToken& Token, std::string_view Bytes) const;
  const std::string& Encoding() const { return fEncoding; }

 private:
  static constexpr size_t kShortText = 16;
  enum class TKind { Windows1252, Utf8, Iconv };
  void append(std::string_view Bytes, bool Utf8, std::u16string& Out,
              std::vector<int32_t>* ByteEnds) const;
  void appendIconvWithEnds(std::string_view Bytes, std::u16string& Out,
                           std::vector<int32_t>& ByteEnds) const;
  std::string fEncoding;
  TKind fKind = TKind::Windows1252;
  iconv_t fIconv = nullptr;  // open only for TKind::Iconv
};

/// The name of an encoding as the trees built with it are told apart: upper case, without '-' and
/// '_'; empty and the names of Windows-1252 are "WINDOWS1252".
std::string QVCanonicalEncodingName(const std::string& Encoding);
/// True when iconv can read Encoding (empty is Windows-1252).
bool QVIsKnownEncoding(const std::string& Encoding);

/// The Windows-1252 decoder every parser starts with; it keeps no state, so threads share it.
const TQVSourceDecoder& QVDefaultSourceDecoder();

/// Appends the UTF-16 form of the UTF-8 text Bytes; each byte of an invalid sequence becomes
/// U+FFFD.
void QVAppendUtf8AsUtf16(std::string_view Bytes, std::u16string& Out);

/// What the tree writer does with a token the scanner did not recognise.
enum class TQVUnknownRole {
  Text,        ///< a character of no token: hinted, and replaced unless it may stand in junk
  Whitespace,  ///< a tab: white space as Delphi's own scanner has it, joins the junk as itself
  Dropped,     ///< a byte of the file's UTF-8 byte-order mark: not source text at all
};
/// The role of an unknown token whose text is Text.
TQVUnknownRole QVUnknownTokenRole(const TQVParserToken& Token, std::string_view Text);
