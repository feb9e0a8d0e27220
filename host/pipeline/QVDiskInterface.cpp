#include "QVDiskInterface.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TQVFileStat TQVRealDisk::Stat(const std::string& Path) {
  struct stat st {};
  TQVFileStat r;
  if (::stat(Path.c_str(), &st) != 0) {
    r.Status =
        errno == ENOENT || errno == ENOTDIR ? TQVFileStat::NotFound : TQVFileStat::OtherError;
    return r;
  }
  r.Status = TQVFileStat::Okay;
  r.Size = static_cast<int64_t>(st.st_size);
  r.Modified = st.st_mtim;
  r.Regular = S_ISREG(st.st_mode);
  return r;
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

TQVDiskInterface& QVRealDisk() {
  static TQVRealDisk disk;
  return disk;
}
