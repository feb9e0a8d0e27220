// The host's one seam to the file system: what saving documents, writing tree files and deciding
// whether a tree is up to date need. The real disk answers with the system calls; tests give an
// in-memory disk (host/pipeline/testing) or a real disk with failures put in.
//
// The operations keep the system calls' conventions (-1 and errno on failure), so callers report
// the file system's own reasons.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

/// What Stat found.
struct TQVFileStat {
  enum TStatus { Okay, NotFound, OtherError };
  TStatus Status = NotFound;
  int64_t Size = 0;
  timespec Modified{};  ///< last-write time, full resolution
  timespec Changed{};   ///< status-change time
  uint64_t Inode = 0;
  mode_t Mode = 0;  ///< the permission bits
  bool Regular = false;
  bool Folder = false;
  bool Link = false;   ///< a symbolic link (LinkStat only)
  bool Owned = false;  ///< owned by the effective user
};

/// How ReadFile went; errno holds the system's reason when it is not Okay (but NotOwned).
enum class TQVReadStatus {
  Okay,
  NotFound,    ///< no such file (or folder on the way)
  CannotOpen,  ///< any other failed open (a symbolic link refused by NoFollow among them)
  NotRegular,  ///< opened, but a folder, FIFO or device
  NotOwned,    ///< opened, but another user's (OwnOnly)
  CannotRead,  ///< a read failed, or the file is longer than the limit
};

/// Ways of reading a file.
struct TQVReadOptions {
  bool NoFollow = false;                       ///< a symbolic link as the last component is refused
  bool OwnOnly = false;                        ///< only a file of the effective user's own is read
  size_t Limit = static_cast<size_t>(-1) / 2;  ///< longer files fail with CannotRead
};

/// A file open for reading piece by piece (TQVDiskInterface::OpenForReading).
class TQVFileReader {
 public:
  virtual ~TQVFileReader() = default;
  /// Up to Room bytes of what follows into To: how many were read, 0 at the end, -1 (errno) on
  /// failure (a read that fails, or a file that grows beyond the limit it was opened with).
  virtual ssize_t Read(char* To, size_t Room) = 0;
};

class TQVDiskInterface {
 public:
  virtual ~TQVDiskInterface() = default;

  /// The file's size and last-write time (following symbolic links).
  virtual TQVFileStat Stat(const std::string& Path) = 0;
  /// As Stat, of a symbolic link itself.
  virtual TQVFileStat LinkStat(const std::string& Path) = 0;
  /// As Stat, of the file as opened for reading (without blocking): fails where opening fails.
  virtual TQVFileStat StatForReading(const std::string& Path) = 0;
  /// The whole file into Contents, opened without blocking and read only when it is a regular
  /// file. Stat receives the opened file's status (whenever the open succeeded).
  virtual TQVReadStatus ReadFile(const std::string& Path, std::string& Contents,
                                 const TQVReadOptions& Options = {},
                                 TQVFileStat* Stat = nullptr) = 0;
  /// The file opened as ReadFile opens it, after the same checks (Stat filled the same way),
  /// to be read piece by piece; null, with Status saying why, where ReadFile would fail before
  /// reading. By default ReadFile reads all of it, and the reader hands it out.
  virtual std::unique_ptr<TQVFileReader> OpenForReading(const std::string& Path,
                                                        TQVReadStatus& Status,
                                                        const TQVReadOptions& Options = {},
                                                        TQVFileStat* Stat = nullptr);
  /// The path with every symbolic link resolved; empty when it cannot be resolved.
  virtual std::string ResolvePath(const std::string& Path) = 0;
  /// Makes the entries of the folder (a rename into it) durable; best effort.
  virtual void SyncFolder(const std::string& Folder) = 0;
  /// Up to Size bytes from the start of the file into Head; false when it cannot be opened.
  virtual bool ReadHead(const std::string& Path, size_t Size, std::string& Head) = 0;
  /// A new, empty, uniquely named file beside Path (Path + ".XXXXXX") with the permissions Mode;
  /// fills TempName. Answers the descriptor, or -1.
  virtual int CreateTemp(const std::string& Path, std::string& TempName, mode_t Mode) = 0;
  /// As CreateTemp, for a file that is to replace Path (PlaceTemp) or be dropped: the real disk
  /// makes it without a name where the file system can (TempName then stays empty), so that it
  /// costs the folder one change (its name) instead of two (a temporary name, then the rename):
  /// threads writing many files into one folder wait for each other on every such change.
  virtual int CreateReplacement(const std::string& Path, std::string& TempName, mode_t Mode) {
    return CreateTemp(Path, TempName, Mode);
  }
  /// Closes Fd of CreateReplacement and gives its file the name Path, replacing what is there.
  /// -1 with errno when the close or the naming fails; a named temporary file is then left for
  /// the caller to remove, an unnamed one is gone.
  virtual int PlaceTemp(int Fd, const std::string& TempName, const std::string& Path) {
    if (Close(Fd) != 0) return -1;
    return Rename(TempName.c_str(), Path.c_str());
  }
  /// Closes Fd of CreateReplacement(Path) for a file that is not to be placed; a named temporary
  /// file is left for the caller to remove. -1 with errno when the close fails.
  virtual int DropTemp(int Fd, const std::string& TempName, const std::string& Path) {
    (void)TempName;
    (void)Path;
    return Close(Fd);
  }
  virtual ssize_t Write(int Fd, const void* Data, size_t Size) = 0;
  /// Puts the file's data on the disk.
  virtual int Sync(int Fd) = 0;
  virtual int Close(int Fd) = 0;
  virtual int Rename(const char* From, const char* To) = 0;
  virtual int Unlink(const char* Path) = 0;
  /// Sets the file's last-write (and access) time.
  virtual int SetModified(const std::string& Path, const timespec& Time) = 0;
  /// The names of the folder's entries (without "." and ".."); false when it cannot be listed
  /// (then any name may be there).
  virtual bool ListFolder(const std::string& Folder, std::vector<std::string>& Names) {
    (void)Folder;
    Names.clear();
    return false;
  }
};

/// The file system of the machine.
class TQVRealDisk : public TQVDiskInterface {
 public:
  TQVFileStat Stat(const std::string& Path) override;
  TQVFileStat LinkStat(const std::string& Path) override;
  TQVFileStat StatForReading(const std::string& Path) override;
  TQVReadStatus ReadFile(const std::string& Path, std::string& Contents,
                         const TQVReadOptions& Options = {}, TQVFileStat* Stat = nullptr) override;
  std::unique_ptr<TQVFileReader> OpenForReading(const std::string& Path, TQVReadStatus& Status,
                                                const TQVReadOptions& Options = {},
                                                TQVFileStat* Stat = nullptr) override;
  std::string ResolvePath(const std::string& Path) override;
  void SyncFolder(const std::string& Folder) override;
  bool ReadHead(const std::string& Path, size_t Size, std::string& Head) override;
  int CreateTemp(const std::string& Path, std::string& TempName, mode_t Mode) override;
  int CreateReplacement(const std::string& Path, std::string& TempName, mode_t Mode) override;
  int PlaceTemp(int Fd, const std::string& TempName, const std::string& Path) override;
  /// An unnamed file is emptied and kept (one per thread) for the next CreateReplacement in its
  /// folder, instead of being freed: on a file system without a journal, a new file passes over
  /// every file freed in the last half minute (checked one by one, on every thread at once), so
  /// a run that drops the trees of the files that fail would make each later file dearer.
  int DropTemp(int Fd, const std::string& TempName, const std::string& Path) override;
  ssize_t Write(int Fd, const void* Data, size_t Size) override;
  int Sync(int Fd) override;
  int Close(int Fd) override;
  int Rename(const char* From, const char* To) override;
  int Unlink(const char* Path) override;
  int SetModified(const std::string& Path, const timespec& Time) override;
  bool ListFolder(const std::string& Folder, std::vector<std::string>& Names) override;
};

/// The process-wide real disk.
TQVDiskInterface& QVRealDisk();
