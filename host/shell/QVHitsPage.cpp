/*
 * Stores the HTML of a project's hits in a per-user folder. The folder is created or checked on
 * each call, then the file name is derived from the guid, the line ends are unified and the text
 * is saved. Folder and save errors go through refuse, so they share one wording.
 */
#include "QVHitsPage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QVErrors.h"
#include "QVUtility.h"

namespace {

[[noreturn]] void refuse(const std::string& Path, const std::string& Reason) {
  const bool stop = !Reason.empty() && Reason.back() == '.';
  throw EQVError("Unable to write hits page (" + Path + "): " + Reason + (stop ? "" : "."));
}

/// The guid as a file name: only letters, digits, '-' and '_' survive, so a guid read from a
/// workspace file cannot name a path outside the folder.
std::string pageName(const std::string& ProjectGuid) {
  // "{AB-1}" becomes "AB-1.html"; a guid with no usable character becomes "project.html".
  std::string name;
  for (char c : ProjectGuid) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (keep) name += c;
  }
  return (name.empty() ? std::string("project") : name) + ".html";
}

}  // namespace

std::string QVHitsPageFolder(const std::string& TempFolder) {
  std::string base = TempFolder;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string folder = base + "morvane-hits-" + std::to_string(geteuid());
  // An existing folder is not an error yet; the checks below decide whether it can be used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) refuse(folder, std::strerror(errno));
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0) refuse(folder, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) refuse(folder, "not a folder");
  if (st.st_uid != geteuid()) refuse(folder, "the folder belongs to another user");
  if ((st.st_mode & 077) != 0) refuse(folder, "the folder is open to other users");
  return folder + "/";
}

std::string QVWriteHitsPage(const std::string& TempFolder, const std::string& ProjectGuid,
                            const std::string& Html) {
  std::string path = QVHitsPageFolder(TempFolder) + pageName(ProjectGuid);
  std::string text;
  text.reserve(Html.size() + Html.size() / 32);
  for (size_t i = 0; i < Html.size(); ++i) {
    const char c = Html[i];
    // This CR is dropped because the LF after it writes the pair: "a\r\nb\r" becomes "a\r\nb\r\n".
    if (c == '\r' && i + 1 < Html.size() && Html[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      text += "\r\n";
      continue;
    }
    text += c;
  }
  try {
    QVSaveFileAtomically(path, text);
  } catch (const std::exception& e) {
    refuse(path, e.what());
  }
  return path;
}
