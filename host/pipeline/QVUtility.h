// Small shared host functions: file-name extensions and filters, file times, comparisons, token
// splitting, the XML and JavaScript character encoders, machine and user names, GUIDs, and the
// atomic file save used by every document writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QVDiskInterface.h"
#include "QVErrors.h"
#include "QVPackageUtility.h"

/// Upper-case extension of the name part without its dot; empty when the name part has no dot.
std::string QVGetFileNameExtention(const std::string& FileName);
/// FileName unchanged if it has an extension, else FileName + "." + NameExt.
std::string QVSetFileNameExtentionIfNone(const std::string& FileName, const std::string& NameExt);
/// -1, 0, 1 as the last-write time of FileName1 is earlier, equal or later than FileName2's.
int QVCompareFileModifiedTimestamp(const std::string& FileName1, const std::string& FileName2,
                                   TQVDiskInterface& Disk = QVRealDisk());
/// True if the file's extension equals the extension of a pattern of an open-dialog filter.
bool QVCanFileNamePassFilter(const std::string& FileName, const std::string& Filter);
/// An open-dialog filter read once, for the names of a long list.
class TQVFileNameFilter {
 public:
  explicit TQVFileNameFilter(const std::string& Filter);
  /// QVCanFileNamePassFilter(FileName, the filter).
  bool Passes(const std::string& FileName) const;

 private:
  std::vector<std::string> fExtensions;  ///< upper case, in the order they are compared
};

namespace QVUtility {
/// ASCII case-insensitive comparison: negative, zero or positive.
int CompareText(std::string_view S1, std::string_view S2);
}  // namespace QVUtility

/// -1, 0, 1 comparing A and B as unsigned 32-bit numbers.
int CompareDWord(uint32_t A, uint32_t B);
/// -1, 0, 1 comparing A and B as signed 32-bit numbers.
int CompareInt(int32_t A, int32_t B);

/// Text before the first Token in S, removed from S with the token; empty (S unchanged) if absent.
std::string QVGetUpToNextToken(const std::string& Token, std::string& S);
/// Splits "before BeginToken value EndToken rest": Before and TokenValue out, S keeps the rest.
void QVGetUpToAndNextToken(const std::string& BeginToken, const std::string& EndToken,
                           std::string& S, std::string& Before, std::string& TokenValue);

/// Bytes in PassTroughChars unchanged, every other byte as "&#" decimal ";".
std::string CharEncode(std::string_view Value, const TQVCharSet& PassTroughChars);
/// Keeps what QVIsXmlValueChar passes: the digits and 0x41-0x7E.
std::string QVXmlEncodeValue(std::string_view Value);
/// Keeps 0x20, 0x21, 0x23-0x26 and 0x28-0x7E.
std::string QVJavaScriptEncodeValue(std::string_view Value);

/// The host name, of any length, or Default if it cannot be read.
std::string QVGetMachineName(const std::string& Default);
/// The login name of the effective user, of any length, or Default if it cannot be read.
std::string QVGetUserName(const std::string& Default);
/// A new random GUID in registry form, upper case, with braces (38 characters).
std::string QVCreateGuid();

/// True if Path names an existing folder.
bool QVDirectoryExists(const std::string& Path, TQVDiskInterface& Disk = QVRealDisk());
/// Folder of the running program with a trailing "/"; empty if it cannot be read.
std::string QVGetProgramFolder();
/// $TMPDIR, else /tmp, with a trailing "/".
std::string QVGetTempFolder();
/// The process's file creation mask, read once without changing it (safe beside other threads).
mode_t QVProcessUmask();

/// The system calls of QVSaveFileAtomically; tests replace them to simulate a failing disk.

/// Replaces FileName by Data without ever losing the old file: writes a temporary file in the
/// same folder, flushes it to disk and renames it over FileName. On any failure the temporary
/// file is removed, the old file stays untouched and EQVError is raised.
void QVSaveFileAtomically(const std::string& FileName, std::string_view Data,
                          TQVDiskInterface& Disk = QVRealDisk());
/// The whole content of a file; raises EQVError with the system's message if it cannot be read.
std::string QVReadWholeFile(const std::string& FileName, TQVDiskInterface& Disk = QVRealDisk());
