// The tree cache: where a source's tree file lives, what it was built from, and whether it may be
// reused and trusted.
//
// A tree file is reused only when everything it was built from is unchanged: the source, every
// include the package read or looked for in vain, the processing options and the package. What
// the tree was built from is recorded beside it in a small text file (the tree's record, "<tree
// file>.dep"), so the tree's XML stays as the package wrote it, and the up-to-date check costs
// one stat per file and reads no tree. A file's identity is its size, modification and change
// times and inode: a file replaced by an older copy counts as changed, too. A source the package
// refused leaves a record without a tree, holding what its compile told: while the same checks
// hold, that is told again instead of compiling the source.
//
// Tree files are read only when they can be trusted: a regular file (opened without following a
// symbolic link), owned by the user, that is the very file the record describes, and whose root
// "url" names the source (checked on the bytes that are then parsed). The default folder is private
// to the user ($XDG_CACHE_HOME/morvane/trees, mode 0700). Sources of the same name in different
// folders get different tree files: the name carries a hash of the source's full path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QVDiskInterface.h"
#include "QVMorvaneIntf.h"

/// What stat says about a file, as far as a tree depends on it. Two stamps are equal when the
/// file is the same, unchanged, or absent both times.
struct TQVFileStamp {
  bool Exists = false;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  uint64_t Inode = 0;
  bool operator==(const TQVFileStamp&) const = default;
};

/// The stamp of the file Path names (symbolic links followed).
TQVFileStamp QVFileStamp(const std::string& Path, TQVDiskInterface& Disk = QVRealDisk());

/// The private default folder of tree files, with a final slash: $XDG_CACHE_HOME/morvane/trees,
/// else ~/.cache/morvane/trees, created with mode 0700. Raises EQVError when it cannot be made
/// or is not the user's own.
std::string QVDefaultTreeFolder();

/// The tree file of Source in Folder (which ends with a slash): the source's file name, a hash
/// of its full path, ".cmv".
std::string QVTreeFileName(const std::string& Folder, const std::string& Source);
/// The hash of Source that its tree file's name holds: sources whose hashes differ never share
/// a tree file.
uint64_t QVTreeNameHash(std::string_view Source);
/// The record beside a tree file.
std::string QVTreeRecordName(const std::string& TreeFile);

/// A text that changes when the package would write other trees: its library file (found from
/// the package object's code), its identifier and version and its two schemas.
std::string QVPackageFingerprint(IQVMorvaneLanguagePackage* IPackage);

/// A hash of Text (32 hexadecimal digits), for the record's fingerprints.
std::string QVTextHash(std::string_view Text);

/// What one tree file was built from.
/// One record of a chain for the project's error list, as a package reported it.
struct TQVRecordedInfo {
  int32_t Category = 0;  ///< a TQVMorvaneProcessingInfoCategory
  int32_t ErrorCode = 0;
  std::string Url, Reason, Line, SrcText;
  int32_t Pos = 0, LineNo = 0, LinePos = 0;
  bool operator==(const TQVRecordedInfo&) const = default;
};

/// What the compile of a source told, in order: an event (Chain empty), or a chain of records.
struct TQVRecordedAction {
  std::string Event;
  std::vector<TQVRecordedInfo> Chain;
  bool operator==(const TQVRecordedAction&) const = default;
};

struct TQVTreeRecord {
  std::string Source;
  TQVFileStamp SourceStamp;
  std::string Package;  ///< QVPackageFingerprint
  std::string Options;  ///< QVTextHash of TQVProcessingOptions::Fingerprint
  /// Every include read and every place an include was looked for, with its stamp then.
  std::vector<std::pair<std::string, TQVFileStamp>> Dependencies;
  TQVFileStamp Tree;  ///< the tree file as written
  /// The package refused the source (a syntax error, an include it could not find): there is
  /// no tree, and Failure holds what the compile told, to be told again while nothing the
  /// record names has changed instead of compiling the source again.
  bool Failed = false;
  std::vector<TQVRecordedAction> Failure;

  /// The record's text; Parse reads it back (false for anything else).
  std::string Text() const;
  static bool Parse(const std::string& Text, TQVTreeRecord& Record);
};

/// Writes Record beside TreeFile (a temporary file renamed into place, so a symbolic link
/// planted under its name is replaced, never followed). Raises EQVError on failure.
void QVWriteTreeRecord(const std::string& TreeFile, const TQVTreeRecord& Record,
                       TQVDiskInterface& Disk = QVRealDisk());
/// Removes the record beside TreeFile, if any.
void QVRemoveTreeRecord(const std::string& TreeFile, TQVDiskInterface& Disk = QVRealDisk());

/// Reads the record beside TreeFile when it can be trusted (a regular file of the user's own);
/// false when there is none or it cannot be read.
bool QVReadTreeRecord(const std::string& TreeFile, TQVTreeRecord& Record,
                      TQVDiskInterface& Disk = QVRealDisk());

/// True when the tree file of Source may be reused with this package and these options: its
/// record names them, and the source, every dependency and the tree file itself still have the
/// stamps the record gives. Stats only; reads no tree. Record receives what was read. For the
/// record of a failure (Record.Failed), true when the failure stands: the same but for a tree.
bool QVTreeIsCurrent(const std::string& TreeFile, const std::string& Source,
                     const std::string& Package, const std::string& Options, TQVTreeRecord& Record,
                     TQVDiskInterface& Disk = QVRealDisk());

/// Reads a tree file that can be trusted into Bytes: a regular file, opened without following a
/// symbolic link, owned by the user, with the stamp Expected, and, when its root is "url", whose
/// root names Source. False, with the reason in Why, otherwise.
bool QVReadTrustedTree(const std::string& TreeFile, const TQVFileStamp& Expected,
                       const std::string& Source, std::string& Bytes, std::string& Why,
                       TQVDiskInterface& Disk = QVRealDisk());
/// A tree file that can be trusted as QVReadTrustedTree finds it, opened to be read piece by
/// piece: the first read reads its start, and fails when it holds a root "url" that does not
/// name Source. Null when the file cannot be trusted or opened; QVReadTrustedTree says why.
std::unique_ptr<TQVFileReader> QVOpenTrustedTree(const std::string& TreeFile,
                                                 const TQVFileStamp& Expected,
                                                 const std::string& Source,
                                                 TQVDiskInterface& Disk = QVRealDisk());
/// Whether a tree's text may be taken for Source: a tree whose root is "url" names Source in it.
bool QVTreeNamesSource(std::string_view Bytes, const std::string& Source);
