// The host's one seam to the file system: what saving documents, writing tree files and deciding
// whether a tree is up to date need. The real disk answers with the system calls; tests give an
// in-memory disk (host/pipeline/testing) or a real disk with failures put in.
//
// The operations keep the system calls' conventions (-1 and errno on failure), so callers report
// the file system's own reasons.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

/// What Stat found.
struct TQVFileStat {
  enum TStatus { Okay, NotFound, OtherError };
  TStatus Status = NotFound;
  int64_t Size = 0;
  timespec Modified{};  ///< last-write time, full resolution
  bool Regular = false;
};

class TQVDiskInterface {
 public:
  virtual ~TQVDiskInterface() = default;

  /// The file's size and last-write time (following symbolic links).
  virtual TQVFileStat Stat(const std::string& Path) = 0;
  /// Up to Size bytes from the start of the file into Head; false when it cannot be opened.
  virtual bool ReadHead(const std::string& Path, size_t Size, std::string& Head) = 0;
  /// A new, empty, uniquely named file beside Path (Path + ".XXXXXX") with the permissions Mode;
  /// fills TempName. Answers the descriptor, or -1.
  virtual int CreateTemp(const std::string& Path, std::string& TempName, mode_t Mode) = 0;
  virtual ssize_t Write(int Fd, const void* Data, size_t Size) = 0;
  /// Puts the file's data on the disk.
  virtual int Sync(int Fd) = 0;
  virtual int Close(int Fd) = 0;
  virtual int Rename(const char* From, const char* To) = 0;
  virtual int Unlink(const char* Path) = 0;
  /// Sets the file's last-write (and access) time.
  virtual int SetModified(const std::string& Path, const timespec& Time) = 0;
};

/// The file system of the machine.
class TQVRealDisk : public TQVDiskInterface {
 public:
  TQVFileStat Stat(const std::string& Path) override;
  bool ReadHead(const std::string& Path, size_t Size, std::string& Head) override;
  int CreateTemp(const std::string& Path, std::string& TempName, mode_t Mode) override;
  ssize_t Write(int Fd, const void* Data, size_t Size) override;
  int Sync(int Fd) override;
  int Close(int Fd) override;
  int Rename(const char* From, const char* To) override;
  int Unlink(const char* Path) override;
  int SetModified(const std::string& Path, const timespec& Time) override;
};

/// The process-wide real disk.
TQVDiskInterface& QVRealDisk();
