#include "QVDiskInterface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

TQVFileStat statusOf(const struct stat& St) {
  TQVFileStat r;
  r.Status = TQVFileStat::Okay;
  r.Size = static_cast<int64_t>(St.st_size);
  r.Modified = St.st_mtim;
  r.Changed = St.st_ctim;
  r.Inode = static_cast<uint64_t>(St.st_ino);
  r.Mode = St.st_mode & 07777;
  r.Regular = S_ISREG(St.st_mode);
  r.Folder = S_ISDIR(St.st_mode);
  r.Link = S_ISLNK(St.st_mode);
  r.Owned = St.st_uid == ::geteuid();
  return r;
}

TQVFileStat failed(int Error) {
  TQVFileStat r;
  r.Status = Error == ENOENT || Error == ENOTDIR ? TQVFileStat::NotFound : TQVFileStat::OtherError;
  errno = Error;
  return r;
}

}  // namespace

TQVFileStat TQVRealDisk::Stat(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return failed(errno);
  return statusOf(st);
}

TQVFileStat TQVRealDisk::LinkStat(const std::string& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return failed(errno);
  return statusOf(st);
}

TQVFileStat TQVRealDisk::StatForReading(const std::string& Path) {
  // Without blocking: opening a FIFO would wait for a writer.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(errno);
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return failed(err);
  return statusOf(st);
}

namespace {

/// Opens a file for reading as ReadFile does: without blocking, and checked before anything is
/// read, since a FIFO would block the open until a writer comes, and a device such as
/// /dev/zero would be read until memory runs out. The descriptor (blocking again), or -1 with
/// Status saying why; St receives the opened file's status.
int openChecked(const std::string& Path, const TQVReadOptions& Options, struct stat& St,
                TQVFileStat* Stat, TQVReadStatus& Status) {
  const int fd =
      ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (Options.NoFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    Status =
        errno == ENOENT || errno == ENOTDIR ? TQVReadStatus::NotFound : TQVReadStatus::CannotOpen;
    return -1;
  }
  auto fail = [fd, &Status](TQVReadStatus Why) {
    const int err = errno;
    ::close(fd);
    errno = err;
    Status = Why;
    return -1;
  };
  if (::fstat(fd, &St) != 0) return fail(TQVReadStatus::CannotOpen);
  if (Stat) *Stat = statusOf(St);
  if (!S_ISREG(St.st_mode)) return fail(TQVReadStatus::NotRegular);
  if (Options.OwnOnly && St.st_uid != ::geteuid()) return fail(TQVReadStatus::NotOwned);
  if (static_cast<size_t>(St.st_size) > Options.Limit) {
    errno = EFBIG;
    return fail(TQVReadStatus::CannotRead);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Status = TQVReadStatus::Okay;
  return fd;
}

/// A file of the real disk, read piece by piece up to a limit.
class TRealFileReader : public TQVFileReader {
 public:
  TRealFileReader(int Fd, size_t Limit) : fFd(Fd), fLimit(Limit) {}
  ~TRealFileReader() override { ::close(fFd); }
  TRealFileReader(const TRealFileReader&) = delete;
  TRealFileReader& operator=(const TRealFileReader&) = delete;
  ssize_t Read(char* To, size_t Room) override {
    for (;;) {
      const ssize_t n = ::read(fFd, To, Room);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && (fRead += static_cast<size_t>(n)) > fLimit) {
        errno = EFBIG;
        return -1;
      }
      return n;
    }
  }

 private:
  const int fFd;
  const size_t fLimit;
  size_t fRead = 0;
};

/// A file read whole, handed out piece by piece.
class TReadFileReader : public TQVFileReader {
 public:
  explicit TReadFileReader(std::string Contents) : fContents(std::move(Contents)) {}
  ssize_t Read(char* To, size_t Room) override {
    const size_t n = std::min(Room, fContents.size() - fAt);
    std::copy_n(fContents.data() + fAt, n, To);
    fAt += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::string fContents;
  size_t fAt = 0;
};

}  // namespace

std::unique_ptr<TQVFileReader> TQVDiskInterface::OpenForReading(const std::string& Path,
                                                                TQVReadStatus& Status,
                                                                const TQVReadOptions& Options,
                                                                TQVFileStat* Stat) {
  std::string contents;
  Status = ReadFile(Path, contents, Options, Stat);
  if (Status != TQVReadStatus::Okay) return nullptr;
  return std::make_unique<TReadFileReader>(std::move(contents));
}

std::unique_ptr<TQVFileReader> TQVRealDisk::OpenForReading(const std::string& Path,
                                                           TQVReadStatus& Status,
                                                           const TQVReadOptions& Options,
                                                           TQVFileStat* Stat) {
  struct stat st {};
  const int fd = openChecked(Path, Options, st, Stat, Status);
  if (fd < 0) return nullptr;
  return std::make_unique<TRealFileReader>(fd, Options.Limit);
}

TQVReadStatus TQVRealDisk::ReadFile(const std::string& Path, std::string& Contents,
                                    const TQVReadOptions& Options, TQVFileStat* Stat) {
  Contents.clear();
  struct stat st {};
  TQVReadStatus status = TQVReadStatus::Okay;
  const int fd = openChecked(Path, Options, st, Stat, status);
  if (fd < 0) return status;
  auto done = [fd](TQVReadStatus Status) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return Status;
  };
  // Read straight into the string, sized from the file's size (one byte more, to see its end
  // without growing): a tree of megabytes is neither copied nor moved while it is read. A file
  // that grows meanwhile is read to its new end.
  const auto size = static_cast<size_t>(st.st_size);
  Contents.resize(size + 1);
  size_t got = 0;
  for (;;) {
    if (got == Contents.size()) Contents.resize(got + std::max<size_t>(got / 2, 65536));
    const ssize_t n = ::read(fd, Contents.data() + got, Contents.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      Contents.clear();
      return done(TQVReadStatus::CannotRead);
    }
    if (n == 0) {
      Contents.resize(got);
      return done(TQVReadStatus::Okay);
    }
    got += static_cast<size_t>(n);
    if (got > Options.Limit) {
      Contents.clear();
      errno = EFBIG;
      return done(TQVReadStatus::CannotRead);
    }
  }
}

std::string TQVRealDisk::ResolvePath(const std::string& Path) {
  std::string resolved;
  if (char* real = ::realpath(Path.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
  return resolved;
}

void TQVRealDisk::SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool TQVRealDisk::ReadHead(const std::string& Path, size_t Size, std::string& Head) {
  Head.assign(Size, '\0');
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Head.clear();
    return false;
  }
  const ssize_t n = ::pread(fd, Head.data(), Head.size(), 0);
  ::close(fd);
  Head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return true;
}

int TQVRealDisk::CreateTemp(const std::string& Path, std::string& TempName, mode_t Mode) {
  std::string pattern = Path + ".XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp creates the file private to its owner; give it the permissions asked for.
  ::fchmod(fd, Mode);
  TempName = pattern;
  return fd;
}

namespace {

/// Whether a file without a name can be given one: through its descriptor's entry in /proc,
/// which an ordinary user may link (linking the descriptor itself needs a privilege).
bool canNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

std::string folderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string descriptorPath(int Fd) { return "/proc/self/fd/" + std::to_string(Fd); }

/// The unnamed file a thread dropped last, emptied, with the folder it was made in; closed when
/// the thread ends.
struct TQVSpareFile {
  int Fd = -1;
  std::string Folder;
  ~TQVSpareFile() { clear(); }
  void clear() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};
thread_local TQVSpareFile tSpare;

}  // namespace

int TQVRealDisk::CreateReplacement(const std::string& Path, std::string& TempName, mode_t Mode) {
#ifdef O_TMPFILE
  if (tSpare.Fd >= 0 && tSpare.Folder == folderOf(Path)) {
    // Still on the folder's file system (a folder of that name made anew elsewhere would not
    // take its name).
    struct stat file {};
    struct stat folder {};
    if (::fstat(tSpare.Fd, &file) == 0 && ::stat(tSpare.Folder.c_str(), &folder) == 0 &&
        file.st_dev == folder.st_dev) {
      const int fd = tSpare.Fd;
      tSpare.Fd = -1;
      ::fchmod(fd, Mode);
      TempName.clear();
      return fd;
    }
    tSpare.clear();
  }
  if (canNameUnnamedFiles()) {
    const int fd = ::open(folderOf(Path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, Mode);
      TempName.clear();
      return fd;
    }
    // A file system without unnamed files (or an old kernel) gets a named temporary file.
  }
#endif
  return CreateTemp(Path, TempName, Mode);
}

int TQVRealDisk::PlaceTemp(int Fd, const std::string& TempName, const std::string& Path) {
  if (!TempName.empty()) return TQVDiskInterface::PlaceTemp(Fd, TempName, Path);
  // The file keeps a descriptor for its naming after the close, which reports a failed write
  // first, as for a named file.
  const int keep = ::dup(Fd);
  if (keep < 0) {
    const int error = errno;
    Close(Fd);
    errno = error;
    return -1;
  }
  int result = Close(Fd);
  if (result == 0) {
    const std::string self = descriptorPath(keep);
    result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == EEXIST) {
      // A file is there already: a temporary name beside it, then the rename that replaces it
      // at once.
      static thread_local std::mt19937_64 random{std::random_device{}()};
      for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%06llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFF));
        const std::string temp = Path + suffix;
        result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == EEXIST) continue;
        if (result == 0 && (result = Rename(temp.c_str(), Path.c_str())) != 0) {
          const int error = errno;
          ::unlink(temp.c_str());
          errno = error;
        }
        break;
      }
    }
  }
  const int error = errno;
  ::close(keep);
  errno = error;
  return result;
}

int TQVRealDisk::DropTemp(int Fd, const std::string& TempName, const std::string& Path) {
  // An unnamed file exists only on a local file system, whose close reports nothing the writes
  // did not: emptied, it is as good as a new one.
  if (TempName.empty() && ::ftruncate(Fd, 0) == 0 && ::lseek(Fd, 0, SEEK_SET) == 0) {
    tSpare.clear();
    tSpare.Fd = Fd;
    tSpare.Folder = folderOf(Path);
    return 0;
  }
  return Close(Fd);
}

ssize_t TQVRealDisk::Write(int Fd, const void* Data, size_t Size) {
  return ::write(Fd, Data, Size);
}
int TQVRealDisk::Sync(int Fd) { return ::fsync(Fd); }
int TQVRealDisk::Close(int Fd) { return ::close(Fd); }
int TQVRealDisk::Rename(const char* From, const char* To) { return ::rename(From, To); }
int TQVRealDisk::Unlink(const char* Path) { return ::unlink(Path); }

int TQVRealDisk::SetModified(const std::string& Path, const timespec& Time) {
  const timespec times[2] = {Time, Time};
  return ::utimensat(AT_FDCWD, Path.c_str(), times, 0);
}

bool TQVRealDisk::ListFolder(const std::string& Folder, std::vector<std::string>& Names) {
  Names.clear();
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return false;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))) Names.emplace_back(n);
  }
  const bool complete = errno == 0;
  ::closedir(dir);
  if (!complete) Names.clear();
  return complete;
}

TQVDiskInterface& QVRealDisk() {
  static TQVRealDisk disk;
  return disk;
}
