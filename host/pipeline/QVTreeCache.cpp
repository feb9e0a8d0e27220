#include "QVTreeCache.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "QVDiskInterface.h"
#include "QVErrors.h"
#include "QVInterfacePtr.h"
#include "QVUtility.h"
#include "QVWideString.h"
#include "QVXmlConsumer.h"

namespace {

const char* const cTreeDeclaration = "<?xml version=\"1.0\"?>";
const char* const cRecordHeader = "morvane tree record 1";
/// A record is a few lines per include; anything longer is not one of ours.
constexpr size_t kMaxRecordBytes = 4 << 20;

uint64_t fnv1a(std::string_view Text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : Text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex16(uint64_t V) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(V));
  return buf;
}

int64_t ns(const timespec& T) { return static_cast<int64_t>(T.tv_sec) * 1000000000 + T.tv_nsec; }

TQVFileStamp stampOf(const TQVFileStat& St) {
  TQVFileStamp s;
  s.Exists = true;
  s.Size = St.Size;
  s.ModifiedNs = ns(St.Modified);
  s.ChangedNs = ns(St.Changed);
  s.Inode = St.Inode;
  return s;
}

/// Paths are written as the rest of a line: a line break or '%' in one is written as %XX.
std::string escapePath(const std::string& Path) {
  std::string out;
  for (char c : Path) {
    if (c == '\n' || c == '\r' || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

bool unescapePath(const std::string& Text, std::string& Path) {
  Path.clear();
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '%') {
      Path += Text[i];
      continue;
    }
    if (i + 2 >= Text.size()) return false;
    char* end = nullptr;
    const std::string digits = Text.substr(i + 1, 2);
    const long v = std::strtol(digits.c_str(), &end, 16);
    if (*end != '\0') return false;
    Path += static_cast<char>(v);
    i += 2;
  }
  return true;
}

std::string stampText(const TQVFileStamp& S) {
  if (!S.Exists) return "-";
  return std::to_string(S.Size) + " " + std::to_string(S.ModifiedNs) + " " +
         std::to_string(S.ChangedNs) + " " + std::to_string(S.Inode);
}

/// Reads a stamp from In ("-" or four numbers).
bool readStamp(std::istringstream& In, TQVFileStamp& S) {
  std::string first;
  if (!(In >> first)) return false;
  S = TQVFileStamp{};
  if (first == "-") return true;
  std::istringstream number(first);
  if (!(number >> S.Size) || !(In >> S.ModifiedNs >> S.ChangedNs >> S.Inode)) return false;
  S.Exists = true;
  return true;
}

/// The rest of a line after one space, which may be empty.
bool readText(std::istringstream& In, std::string& Text) {
  if (In.get() != ' ') return false;
  std::string rest;
  std::getline(In, rest);
  return unescapePath(rest, Text);
}

/// The rest of a line after one space.
bool readPath(std::istringstream& In, std::string& Path) {
  return readText(In, Path) && !Path.empty();
}

/// Reads Path when it is a regular file of the user's own, reached without a symbolic link in
/// its last component. St receives its status whenever it could be opened.
TQVReadStatus readTrusted(TQVDiskInterface& Disk, const std::string& Path, size_t Limit,
                          std::string& Bytes, TQVFileStat& St) {
  TQVReadOptions options;
  options.NoFollow = true;
  options.OwnOnly = true;
  options.Limit = Limit;
  return Disk.ReadFile(Path, Bytes, options, &St);
}

/// Makes Folder (one level) with mode 0700 unless it exists.
void makePrivateFolder(const std::string& Folder) {
  if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EQVError("Unable to create the tree folder (" + Folder + "): " + std::strerror(errno) +
                   ".");
}

}  // namespace

TQVFileStamp QVFileStamp(const std::string& Path, TQVDiskInterface& Disk) {
  const TQVFileStat st = Disk.Stat(Path);
  if (st.Status != TQVFileStat::Okay) return TQVFileStamp{};
  return stampOf(st);
}

std::string QVDefaultTreeFolder() {
  // The XDG rule: a relative $XDG_CACHE_HOME is ignored.
  std::string base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty())
      if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) h = pw->pw_dir;
    if (h.empty()) throw EQVError("Unable to find the tree folder (no home folder).");
    base = h + "/.cache";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  makePrivateFolder(base);
  makePrivateFolder(base + "/morvane");
  const std::string folder = base + "/morvane/trees";
  makePrivateFolder(folder);
  // The folder must be the user's own directory, not a link to one elsewhere, and closed to
  // others: another user who could write there could plant trees.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw EQVError("Unable to use the tree folder (" + folder +
                   "): it is not a folder of the user's own.");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    throw EQVError("Unable to make the tree folder private (" + folder +
                   "): " + std::strerror(errno) + ".");
  return folder + "/";
}

std::string QVTreeFileName(const std::string& Folder, const std::string& Source) {
  std::string name = Source.substr(Source.rfind('/') + 1);
  // File names have at most 255 bytes; the hash keeps names that were cut apart.
  if (name.size() > 200) name.resize(200);
  return Folder + name + "." + hex16(QVTreeNameHash(Source)) + ".cmv";
}

uint64_t QVTreeNameHash(std::string_view Source) { return fnv1a(Source); }

std::string QVTreeRecordName(const std::string& TreeFile) { return TreeFile + ".dep"; }

std::string QVPackageFingerprint(IQVMorvaneLanguagePackage* IPackage) {
  if (!IPackage) return std::string();
  std::string text;
  // The library the package object's code lives in: its table of operations is part of it.
  Dl_info info{};
  void* table = *reinterpret_cast<void**>(IPackage);
  if (::dladdr(table, &info) != 0 && info.dli_fname && info.dli_fname[0]) {
    text += std::string("library ") + info.dli_fname + " " +
            stampText(QVFileStamp(info.dli_fname)) + "\n";
  }
  text += TWideString::adopt(IPackage->PackageGuid()).ansi() + " " +
          TWideString::adopt(IPackage->BaseLanguageVersion()).ansi() + "\n";
  for (IQVMorvaneSchema* raw : {IPackage->IYaccSchema(), IPackage->ILexSchema()}) {
    auto schema = TQVIntf<IQVMorvaneSchema>::adopt(raw);
    if (!schema) continue;
    for (int32_t i = 0; i < schema->GetCount(); ++i)
      text += std::to_string(schema->GetId(i)) + " " +
              TWideString::adopt(schema->GetName(i)).ansi() + " " +
              TWideString::adopt(schema->GetSemantics(i)).ansi() + "\n";
    text += "--\n";
  }
  return QVTextHash(text);
}

std::string QVTextHash(std::string_view Text) {
  // Two 64-bit hashes of the text, the second with one more byte: a record that must tell
  // options apart by their hash may not mistake one set for another.
  uint64_t second = fnv1a(Text);
  second ^= '#';
  second *= 1099511628211ull;
  return hex16(fnv1a(Text) ^ 0x9E3779B97F4A7C15ull) + hex16(second);
}

std::string TQVTreeRecord::Text() const {
  std::string text = std::string(cRecordHeader) + "\n";
  text += "tree " + stampText(Tree) + "\n";
  text += "source " + stampText(SourceStamp) + " " + escapePath(Source) + "\n";
  text += "package " + (Package.empty() ? std::string("-") : Package) + "\n";
  text += "options " + (Options.empty() ? std::string("-") : Options) + "\n";
  for (const auto& [path, stamp] : Dependencies)
    text += "file " + stampText(stamp) + " " + escapePath(path) + "\n";
  if (Failed) {
    text += "failed\n";
    for (const TQVRecordedAction& a : Failure) {
      if (a.Chain.empty()) {
        text += "event " + escapePath(a.Event) + "\n";
        continue;
      }
      for (size_t i = 0; i < a.Chain.size(); ++i) {
        const TQVRecordedInfo& r = a.Chain[i];
        text += (i == 0 ? "info " : "next ") + std::to_string(r.Category) + " " +
                std::to_string(r.ErrorCode) + " " + std::to_string(r.Pos) + " " +
                std::to_string(r.LineNo) + " " + std::to_string(r.LinePos) + "\n";
        text += "url " + escapePath(r.Url) + "\nreason " + escapePath(r.Reason) + "\nline " +
                escapePath(r.Line) + "\nsrc " + escapePath(r.SrcText) + "\n";
      }
    }
  }
  return text + "end\n";
}

bool TQVTreeRecord::Parse(const std::string& Text, TQVTreeRecord& Record) {
  Record = TQVTreeRecord{};
  std::istringstream in(Text);
  std::string line;
  if (!std::getline(in, line) || line != cRecordHeader) return false;
  bool tree = false, source = false, package = false, options = false;
  while (std::getline(in, line)) {
    if (line == "end") return tree && source && package && options;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "tree") {
      tree = readStamp(fields, Record.Tree);
      if (!tree) return false;
    } else if (key == "source") {
      source = readStamp(fields, Record.SourceStamp) && readPath(fields, Record.Source);
      if (!source) return false;
    } else if (key == "package" || key == "options") {
      std::string value;
      if (!(fields >> value)) return false;
      if (value == "-") value.clear();
      (key == "package" ? Record.Package : Record.Options) = value;
      (key == "package" ? package : options) = true;
    } else if (key == "file") {
      TQVFileStamp stamp;
      std::string path;
      if (!readStamp(fields, stamp) || !readPath(fields, path)) return false;
      Record.Dependencies.emplace_back(std::move(path), stamp);
    } else if (key == "failed") {
      Record.Failed = true;
    } else if (Record.Failed && key == "event") {
      Record.Failure.emplace_back();
      if (!readText(fields, Record.Failure.back().Event)) return false;
    } else if (Record.Failed && (key == "info" || (key == "next" && !Record.Failure.empty() &&
                                                   !Record.Failure.back().Chain.empty()))) {
      if (key == "info") Record.Failure.emplace_back();
      TQVRecordedInfo r;
      if (!(fields >> r.Category >> r.ErrorCode >> r.Pos >> r.LineNo >> r.LinePos) ||
          r.Category < icError || r.Category > icHint)
        return false;
      Record.Failure.back().Chain.push_back(std::move(r));
    } else if (Record.Failed && !Record.Failure.empty() && !Record.Failure.back().Chain.empty() &&
               (key == "url" || key == "reason" || key == "line" || key == "src")) {
      TQVRecordedInfo& r = Record.Failure.back().Chain.back();
      std::string& field = key == "url"      ? r.Url
                           : key == "reason" ? r.Reason
                           : key == "line"   ? r.Line
                                             : r.SrcText;
      if (!readText(fields, field)) return false;
    } else {
      return false;
    }
  }
  return false;  // no "end": cut short
}

void QVWriteTreeRecord(const std::string& TreeFile, const TQVTreeRecord& Record,
                       TQVDiskInterface& Disk) {
  const std::string name = QVTreeRecordName(TreeFile);
  std::string temp;
  const int fd = Disk.CreateReplacement(name, temp, 0600);
  auto fail = [&](int Error) {
    if (!temp.empty()) Disk.Unlink(temp.c_str());
    throw EQVError("Unable to write data to file (" + name + "): " + std::strerror(Error) + ".");
  };
  if (fd < 0) fail(errno);
  const std::string text = Record.Text();
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = Disk.Write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      Disk.Close(fd);
      fail(error);
    }
    done += static_cast<size_t>(n);
  }
  if (Disk.PlaceTemp(fd, temp, name) != 0) fail(errno);
}

void QVRemoveTreeRecord(const std::string& TreeFile, TQVDiskInterface& Disk) {
  // Removing a name changes the folder even when there is none, which waits for every thread
  // writing into the folder: a record that is not there is looked up, not removed.
  const std::string name = QVTreeRecordName(TreeFile);
  if (Disk.LinkStat(name).Status == TQVFileStat::NotFound) return;
  Disk.Unlink(name.c_str());
}

bool QVReadTreeRecord(const std::string& TreeFile, TQVTreeRecord& Record, TQVDiskInterface& Disk) {
  std::string text;
  TQVFileStat st;
  return readTrusted(Disk, QVTreeRecordName(TreeFile), kMaxRecordBytes, text, st) ==
             TQVReadStatus::Okay &&
         TQVTreeRecord::Parse(text, Record);
}

bool QVTreeIsCurrent(const std::string& TreeFile, const std::string& Source,
                     const std::string& Package, const std::string& Options, TQVTreeRecord& Record,
                     TQVDiskInterface& Disk) {
  if (!QVReadTreeRecord(TreeFile, Record, Disk)) return false;
  if (Record.Source != Source || Record.Package != Package || Record.Options != Options)
    return false;
  if (!Record.SourceStamp.Exists || QVFileStamp(Source, Disk) != Record.SourceStamp) return false;
  for (const auto& [path, stamp] : Record.Dependencies)
    if (QVFileStamp(path, Disk) != stamp) return false;
  if (Record.Failed) return true;
  // The tree itself: the file the record was written for, not a link to another.
  const TQVFileStat st = Disk.LinkStat(TreeFile);
  if (st.Status != TQVFileStat::Okay || !st.Regular || !st.Owned) return false;
  return stampOf(st) == Record.Tree;
}

bool QVReadTrustedTree(const std::string& TreeFile, const TQVFileStamp& Expected,
                       const std::string& Source, std::string& Bytes, std::string& Why,
                       TQVDiskInterface& Disk) {
  Bytes.clear();
  TQVFileStat st;
  const TQVReadStatus read = readTrusted(Disk, TreeFile, static_cast<size_t>(-1) / 2, Bytes, st);
  if (read != TQVReadStatus::Okay && read != TQVReadStatus::CannotRead) {
    Bytes.clear();
    Why = "not a tree file of the user's own";
    return false;
  }
  if (stampOf(st) != Expected) {
    Bytes.clear();
    Why = "not the tree file that was recorded";
    return false;
  }
  if (read != TQVReadStatus::Okay) {
    Bytes.clear();
    Why = "unreadable";
    return false;
  }
  if (!QVTreeNamesSource(Bytes, Source)) {
    Bytes.clear();
    Why = "its root does not name the source";
    return false;
  }
  return true;
}

namespace {

/// The start of a tree whose root "url" names Source, as QVTreeNamesSource compares it.
std::string rootNaming(const std::string& Source) {
  std::string root = std::string(cTreeDeclaration) + "<url id=\"";
  QVXmlEncodeTreeAttr(QVAnsiToWide(Source), root);
  root += '"';
  return root;
}

/// A trusted tree read piece by piece: its start is read first, as far as the start of a root
/// naming the source goes, and checked (QVTreeNamesSource), then handed out with the rest.
class TTrustedTreeReader : public TQVFileReader {
 public:
  TTrustedTreeReader(std::unique_ptr<TQVFileReader> File, const std::string& Source)
      : fFile(std::move(File)), fSource(Source) {}
  ssize_t Read(char* To, size_t Room) override {
    if (!fChecked) {
      fChecked = true;
      const size_t want = rootNaming(fSource).size();
      char piece[4096];
      while (fHead.size() < want) {
        const ssize_t n = fFile->Read(piece, sizeof piece);
        if (n < 0) return -1;
        if (n == 0) break;
        fHead.append(piece, static_cast<size_t>(n));
      }
      if (!QVTreeNamesSource(fHead, fSource)) {
        fFailed = true;
        errno = EINVAL;
      }
    }
    if (fFailed) return -1;
    if (fAt < fHead.size()) {
      const size_t n = std::min(Room, fHead.size() - fAt);
      std::copy_n(fHead.data() + fAt, n, To);
      fAt += n;
      return static_cast<ssize_t>(n);
    }
    return fFile->Read(To, Room);
  }

 private:
  std::unique_ptr<TQVFileReader> fFile;
  const std::string fSource;
  std::string fHead;  ///< the start, read for the check
  size_t fAt = 0;     ///< how much of it was handed out
  bool fChecked = false;
  bool fFailed = false;
};

}  // namespace

std::unique_ptr<TQVFileReader> QVOpenTrustedTree(const std::string& TreeFile,
                                                 const TQVFileStamp& Expected,
                                                 const std::string& Source,
                                                 TQVDiskInterface& Disk) {
  TQVReadOptions options;
  options.NoFollow = true;
  options.OwnOnly = true;
  TQVReadStatus status = TQVReadStatus::Okay;
  TQVFileStat st;
  std::unique_ptr<TQVFileReader> file = Disk.OpenForReading(TreeFile, status, options, &st);
  if (!file || stampOf(st) != Expected) return nullptr;
  return std::make_unique<TTrustedTreeReader>(std::move(file), Source);
}

bool QVTreeNamesSource(std::string_view Bytes, const std::string& Source) {
  // A tree of the common vocabulary has a root "url" that names its source: it must name this
  // one. (A package of another vocabulary is trusted on the file checks alone.)
  const std::string head = std::string(cTreeDeclaration) + "<url ";
  const std::string root = rootNaming(Source);
  return !(Bytes.compare(0, head.size(), head) == 0 && Bytes.compare(0, root.size(), root) != 0);
}
