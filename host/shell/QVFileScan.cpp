/*
 * Lists the files under a folder by recursive descent, and reads one file's size and time into the
 * 32-bit values of an entry. One result vector is passed by reference through every level, so a
 * stopped scan still returns what it had found, with nothing to tell it from a complete one.
 */
#include "QVFileScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "QVErrors.h"
#include "QVUtility.h"
#include "QVWorkspaceBuild.h"

namespace {

struct TDirCloser {
  void operator()(DIR* D) const { closedir(D); }
};

/// Walks one folder; false when the scan was stopped.
bool scan(const std::string& Folder, const std::string& Filter, const TQVScanContinue& CanContinue,
          std::vector<std::string>& Found, bool Top) {
  std::unique_ptr<DIR, TDirCloser> dir(opendir(Folder.c_str()));
  if (!dir) {
    if (Top) throw EQVError("Unable to read folder (" + Folder + ").");
    // An unreadable sub-folder counts as finished, not stopped, so its siblings are still walked.
    return true;
  }
  const std::string prefix = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = prefix + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        // False goes straight up through each level, so CanContinue is not asked again after it
        // has refused.
        if (!scan(path, Filter, CanContinue, Found, false)) return false;
      } else {
        // A link counts as what it names, except that a link to a folder is not walked.
        const bool regular =
            S_ISREG(st.st_mode) ||
            (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        if (regular && QVCanFileNamePassFilter(path, Filter)) Found.push_back(path);
      }
    }
    // An empty function means no one to ask. A sub-folder's own path is asked about only after its
    // contents.
    if (CanContinue && !CanContinue(path)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> QVScanFolder(const std::string& Folder, const std::string& Filter,
                                      const TQVScanContinue& CanContinue) {
  std::vector<std::string> found;
  scan(Folder, Filter, CanContinue, found, true);
  return found;
}

int32_t QVSaturatedSize(int64_t Size) {
  // Compared in 64 bits before narrowing: 5 GiB gives INT32_MAX, -1 gives 0.
  if (Size > INT32_MAX) return INT32_MAX;
  return Size < 0 ? 0 : static_cast<int32_t>(Size);
}

TQVFileProperties QVReadFileProperties(const std::string& FileName) {
  struct stat st {};
  // Follows links, so a link to a file yields its target's size and time.
  if (stat(FileName.c_str(), &st) != 0)
    throw EQVError("Unable to open file (" + FileName + "): " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw EQVError("Not a regular file (" + FileName + ").");
  return {QVSaturatedSize(st.st_size), QVPackedModified(st.st_mtime)};
}
