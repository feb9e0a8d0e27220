// Forms stored in Delphi's binary form: the object stream ("TPF0" and the value-typed
// properties TWriter writes), bare or behind a 16-bit resource header. The reader turns a stream
// into the text form Delphi's converter writes, so that the text scanner and parser read binary
// forms unchanged.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TQVLexer;
namespace qvdfm {
class TTemplatedLexer;
}  // namespace qvdfm

/// Deepest nesting of objects, lists and collections a stream may have.
inline constexpr int cDfmMaxNesting = 64;

/// True when Data is a form stream: "TPF0" at the start, or a resource header (FF 0A 00) whose
/// data starts with "TPF0". A damaged header counts as a form stream (its reading fails).
bool QVDfmIsFormStream(std::string_view Data);

/// The text form of the form stream Data, with CR LF line ends. Only the bytes the resource
/// header's size names are read. Raises EQVPackageError
/// "Invalid binary form (offset N): <reason>." for a damaged stream; N is the offset in Data.
std::string QVDfmBinaryToText(std::string_view Data);

/// The text scanner over the file Url: over its text form when the file is a form stream, else
/// over the file as it is.
std::unique_ptr<qvdfm::TTemplatedLexer> QVDfmCreateLexer(const std::string& Url);
/// The same as a scanner class reference (for the highlighter).
std::unique_ptr<TQVLexer> QVDfmCreateLexerClass(const std::string& Url);
