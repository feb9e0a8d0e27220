// The files of a project on disk: the folder scan behind "Scan Folders" and the recorded size and
// time of a file, as the files view and the command line both store them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Asked after each entry of a scan with the entry's path; false stops the whole scan.
using TQVScanContinue = std::function<bool(const std::string& Path)>;

/// Walks Folder depth-first in the order the file system lists it: a sub-folder is walked where it
/// is met; a regular file (or a link to one) that passes Filter (QVCanFileNamePassFilter) is
/// appended. Links to folders are not followed, so a link loop cannot trap the scan; FIFOs,
/// sockets and devices are passed over, and so are sub-folders that cannot be read. Raises
/// EQVError "Unable to read folder (" Folder ")." when Folder itself cannot be read.
std::vector<std::string> QVScanFolder(const std::string& Folder, const std::string& Filter,
                                      const TQVScanContinue& CanContinue);

/// What a file entry records of a file.
struct TQVFileProperties {
  int32_t Size = 0;      ///< bytes, INT32_MAX for a larger file
  int32_t Modified = 0;  ///< last write in the packed form (QVPackedModified)
};
/// The properties of the regular file FileName; raises EQVError "Unable to open file (" FileName
/// "): " reason for a file that is missing or unreadable, and "Not a regular file (" FileName
/// ")." for a folder, FIFO or device.
TQVFileProperties QVReadFileProperties(const std::string& FileName);
/// A size as a file entry records it: saturated at INT32_MAX instead of wrapping at 2 GiB.
int32_t QVSaturatedSize(int64_t Size);
