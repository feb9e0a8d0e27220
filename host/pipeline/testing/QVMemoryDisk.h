// A file system in memory for tests: files are byte strings with a last-write time; descriptors
// write into a file that appears (under its temporary name) when it is created. A limit on the
// bytes written simulates a full disk. Folders exist when they are added; every file is the
// user's own, and there are no symbolic links.
#pragma once

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QVDiskInterface.h"

// Holds files in a map from path to contents and attributes, with one mutex guarding all the maps,
// so threads may share a disk. A new file is made in a fixed order: CreateTemp adds it under a
// temporary name, Write appends through the descriptor, Close forgets the descriptor and Rename
// moves the entry to its final path. A descriptor stands for a path, not for a file, so writing
// has to end before the rename. Failed calls set errno.
class TQVMemoryDisk final : public TQVDiskInterface {
 public:
  struct TFile {
    std::string Data;
    timespec Modified{};
    mode_t Mode = 0644;
    uint64_t Inode = 0;
  };

  /// Writes beyond Capacity bytes (over all files) fail with ENOSPC.
  size_t Capacity = static_cast<size_t>(-1);
  /// The time new writes give a file.
  timespec Now{1000, 0};
  /// Whether ListFolder answers (a file system that cannot list says false).
  bool CanList = true;

  // Replaces the whole entry under a new inode number, so a second Put of the same text at the
  // same Now can still be told from the first. These bytes do not count towards Capacity.
  void Put(const std::string& Path, std::string Data) {
    std::lock_guard<std::mutex> lock(fMutex);
    fFiles[Path] = TFile{std::move(Data), Now, 0644, ++fNextInode};
  }
  /// Makes Path (without a final slash) a folder.
  void AddFolder(const std::string& Path) {
    std::lock_guard<std::mutex> lock(fMutex);
    fFolders.insert(Path);
  }
  bool Has(const std::string& Path) {
    std::lock_guard<std::mutex> lock(fMutex);
    return fFiles.count(Path) > 0;
  }
  // Gives an empty string for a missing file as for an empty one; Has tells them apart. Neither
  // adds to the count of looks.
  std::string Get(const std::string& Path) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fFiles.find(Path);
    return it == fFiles.end() ? std::string() : it->second.Data;
  }
  std::map<std::string, TFile> Files() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fFiles;
  }
  /// How often Path was looked at (a stat of it, a read, an open).
  int Looks(const std::string& Path) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fLooks.find(Path);
    return it == fLooks.end() ? 0 : it->second;
  }

  TQVFileStat Stat(const std::string& Path) override {
    std::lock_guard<std::mutex> lock(fMutex);
    return statOf(Path);
  }
  TQVFileStat LinkStat(const std::string& Path) override { return Stat(Path); }
  TQVFileStat StatForReading(const std::string& Path) override { return Stat(Path); }
  TQVReadStatus ReadFile(const std::string& Path, std::string& Contents,
                         const TQVReadOptions& Options = {}, TQVFileStat* St = nullptr) override {
    std::lock_guard<std::mutex> lock(fMutex);
    Contents.clear();
    // Calls statOf rather than Stat, since fMutex is already held and one thread must not lock a
    // std::mutex twice.
    const TQVFileStat s = statOf(Path);
    if (s.Status != TQVFileStat::Okay) return errno = ENOENT, TQVReadStatus::NotFound;
    // Filled before the folder check, so a caller refused with NotRegular still gets the
    // attributes.
    if (St) *St = s;
    if (!s.Regular) return errno = EISDIR, TQVReadStatus::NotRegular;
    // The index cannot add an entry here: a regular file was just found under this path.
    const std::string& data = fFiles[Path].Data;
    // A file of exactly Limit bytes is still read; one byte more gives EFBIG and leaves Contents
    // empty.
    if (data.size() > Options.Limit) return errno = EFBIG, TQVReadStatus::CannotRead;
    Contents = data;
    return TQVReadStatus::Okay;
  }
  std::string ResolvePath(const std::string& Path) override { return Path; }
  void SyncFolder(const std::string&) override {}
  bool ReadHead(const std::string& Path, size_t Size, std::string& Head) override {
    std::lock_guard<std::mutex> lock(fMutex);
    ++fLooks[Path];
    auto it = fFiles.find(Path);
    if (it == fFiles.end()) return errno = ENOENT, false;
    Head = it->second.Data.substr(0, Size);
    return true;
  }
  int CreateTemp(const std::string& Path, std::string& TempName, mode_t Mode) override {
    std::lock_guard<std::mutex> lock(fMutex);
    // The counter is shared by all paths and never goes back, so two temporaries for a.txt can be
    // a.txt.1 and a.txt.2 but never the same name.
    TempName = Path + "." + std::to_string(++fNextTemp);
    fFiles[TempName] = TFile{"", Now, Mode, ++fNextInode};
    fOpen[++fNextFd] = TempName;
    return fNextFd;
  }
  ssize_t Write(int Fd, const void* Data, size_t Size) override {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fOpen.find(Fd);
    if (it == fOpen.end()) return errno = EBADF, -1;
    // A write is taken whole or not at all. fWritten counts the bytes ever written, and deleting a
    // file gives none back: with Capacity 10, a write of 6 passes and a next one of 5 fails, as 11
    // > 10.
    if (fWritten + Size > Capacity) return errno = ENOSPC, -1;
    fWritten += Size;
    TFile& f = fFiles[it->second];
    f.Data.append(static_cast<const char*>(Data), Size);
    f.Modified = Now;
    return static_cast<ssize_t>(Size);
  }
  int Sync(int Fd) override {
    std::lock_guard<std::mutex> lock(fMutex);
    return fOpen.count(Fd) ? 0 : (errno = EBADF, -1);
  }
  int Close(int Fd) override {
    std::lock_guard<std::mutex> lock(fMutex);
    return fOpen.erase(Fd) ? 0 : (errno = EBADF, -1);
  }
  int Rename(const char* From, const char* To) override {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fFiles.find(From);
    if (it == fFiles.end()) return errno = ENOENT, -1;
    // Taken out before the target is assigned, so an existing target is replaced, a rename onto
    // itself keeps the file, and inode, mode and time travel along.
    TFile f = std::move(it->second);
    fFiles.erase(it);
    fFiles[To] = std::move(f);
    return 0;
  }
  int Unlink(const char* Path) override {
    std::lock_guard<std::mutex> lock(fMutex);
    return fFiles.erase(Path) ? 0 : (errno = ENOENT, -1);
  }
  bool ListFolder(const std::string& Folder, std::vector<std::string>& Names) override {
    std::lock_guard<std::mutex> lock(fMutex);
    Names.clear();
    if (!CanList || !fFolders.count(Folder)) return errno = ENOENT, false;
    const std::string prefix = Folder + "/";
    // Lists direct children: for folder /a, the path /a/b.txt gives b.txt, while /a/c/d.txt is
    // passed over for its second slash. Added folders are not listed, since they are not in
    // fFiles.
    for (const auto& [path, file] : fFiles)
      if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == path.npos)
        Names.push_back(path.substr(prefix.size()));
    return true;
  }
  int SetModified(const std::string& Path, const timespec& Time) override {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fFiles.find(Path);
    if (it == fFiles.end()) return errno = ENOENT, -1;
    it->second.Modified = Time;
    return 0;
  }

 private:
  // The caller must hold fMutex. The look is counted even when nothing is found.
  TQVFileStat statOf(const std::string& Path) {
    ++fLooks[Path];
    TQVFileStat r;
    r.Owned = true;
    if (fFolders.count(Path)) {
      r.Status = TQVFileStat::Okay;
      r.Folder = true;
      return r;
    }
    auto it = fFiles.find(Path);
    if (it == fFiles.end()) return errno = ENOENT, r;
    r.Status = TQVFileStat::Okay;
    r.Mode = it->second.Mode;
    r.Size = static_cast<int64_t>(it->second.Data.size());
    // The change time follows the modification time, so SetModified moves both.
    r.Modified = r.Changed = it->second.Modified;
    r.Inode = it->second.Inode;
    r.Regular = true;
    return r;
  }

  std::mutex fMutex;
  std::set<std::string> fFolders;
  uint64_t fNextInode = 0;
  std::map<std::string, TFile> fFiles;
  std::map<std::string, int> fLooks;
  std::map<int, std::string> fOpen;
  int fNextFd = 100;
  int fNextTemp = 0;
  size_t fWritten = 0;
};
