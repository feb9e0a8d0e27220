#include "QVDiskInterface.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "QVInterfacePtr.h"
#include "QVMemoryDisk.h"
#include "QVTestSupport.h"
#include "QVUtility.h"
#include "QVWideString.h"
#include "QVXmlConsumer.h"

namespace {

TWideString W(const char* S) { return TWideString(std::string_view(S)); }

// Saving replaces a file only once the new text is complete, on any disk.
TEST(QVDiskInterface, SaveReplacesTheFileOnlyWhenComplete) {
  TQVMemoryDisk disk;
  disk.Put("/w/a.mws", "old");
  QVSaveFileAtomically("/w/a.mws", "new text", disk);
  EXPECT_EQ("new text", disk.Get("/w/a.mws"));
  EXPECT_EQ(1u, disk.Files().size());  // no temporary file left

  disk.Capacity = 12;  // 8 bytes written so far: the next 9 do not fit
  EXPECT_THROW(QVSaveFileAtomically("/w/a.mws", "newer text", disk), EQVError);
  EXPECT_EQ("new text", disk.Get("/w/a.mws"));
  EXPECT_EQ(1u, disk.Files().size());
}

TEST(QVDiskInterface, TreeFileAppearsWhenFinishedAndNotOnAFullDisk) {
  TQVMemoryDisk disk;
  {
    auto* tree = new TQVXmlPersistentTree("/t/a.cmv", disk);
    TQVIntf<IQVMorvaneConsumer> keep(tree);
    keep->AddRaw(W("<?xml version=\"1.0\"?><url/>").get());
    EXPECT_FALSE(disk.Has("/t/a.cmv"));
    tree->Finish();
  }
  EXPECT_EQ("<?xml version=\"1.0\"?><url/>", disk.Get("/t/a.cmv"));

  disk.Capacity = 0;
  disk.Put("/t/b.cmv", "older tree");
  auto* tree = new TQVXmlPersistentTree("/t/b.cmv", disk);
  TQVIntf<IQVMorvaneConsumer> keep(tree);
  keep->AddRaw(W("<url/>").get());
  EXPECT_THROW(tree->Finish(), EQVError);
  keep.reset();
  EXPECT_EQ("older tree", disk.Get("/t/b.cmv"));
  EXPECT_EQ(2u, disk.Files().size());
}

TEST(QVDiskInterface, StatAndHeadOfTheRealDisk) {
  EXPECT_EQ(TQVFileStat::NotFound, QVRealDisk().Stat("/nonexistent/file").Status);
  std::string head;
  EXPECT_FALSE(QVRealDisk().ReadHead("/nonexistent/file", 4, head));
  const TQVFileStat self = QVRealDisk().Stat("/proc/self/exe");
  EXPECT_EQ(TQVFileStat::Okay, self.Status);
  EXPECT_TRUE(QVRealDisk().ReadHead("/proc/self/exe", 4, head));
  EXPECT_EQ(
      "\x7F"
      "ELF",
      head);
}

// A file opened to be read piece by piece is checked as ReadFile checks it, and its pieces are
// its text; on the real disk and, through ReadFile, on any other.
TEST(QVDiskInterface, FilesReadInPiecesAreCheckedAsReadFileChecksThem) {
  qvtest::TTempDir dir;
  const std::string text(100000, 'x');
  qvtest::WriteFile(dir.path("f"), text + "end");
  std::filesystem::create_directory(dir.path("d"));
  std::filesystem::create_symlink(dir.path("f"), dir.path("link"));
  TQVMemoryDisk memory;
  memory.Put(dir.path("f"), text + "end");
  memory.AddFolder(dir.path("d"));
  TQVReadOptions limited;
  limited.Limit = 1000;
  TQVReadOptions noLinks;
  noLinks.NoFollow = true;
  const struct {
    std::string Path;
    TQVReadOptions Options;
    TQVReadStatus Status;
    bool MemoryToo;
  } cases[] = {
      {dir.path("f"), {}, TQVReadStatus::Okay, true},
      {dir.path("missing"), {}, TQVReadStatus::NotFound, true},
      {dir.path("d"), {}, TQVReadStatus::NotRegular, true},
      {dir.path("f"), limited, TQVReadStatus::CannotRead, true},
      {dir.path("link"), noLinks, TQVReadStatus::CannotOpen, false},
  };
  for (const auto& c : cases)
    for (TQVDiskInterface* disk : {&QVRealDisk(), static_cast<TQVDiskInterface*>(&memory)}) {
      if (disk == &memory && !c.MemoryToo) continue;
      const std::string what = c.Path + (disk == &memory ? " (memory)" : "");
      TQVReadStatus status = TQVReadStatus::Okay;
      TQVFileStat st;
      auto reader = disk->OpenForReading(c.Path, status, c.Options, &st);
      EXPECT_EQ(status, c.Status) << what;
      EXPECT_EQ(reader != nullptr, c.Status == TQVReadStatus::Okay) << what;
      if (!reader) continue;
      EXPECT_EQ(st.Size, static_cast<int64_t>(text.size() + 3)) << what;
      std::string got;
      char piece[7000];
      for (ssize_t n; (n = reader->Read(piece, sizeof piece)) > 0;)
        got.append(piece, static_cast<size_t>(n));
      EXPECT_EQ(got, text + "end") << what;
      EXPECT_EQ(reader->Read(piece, sizeof piece), 0) << what;
    }
}

// A replacement file on the real disk: no second entry in its folder while it is written (or a
// temporary one where the file system has no unnamed files), its permissions as asked, in place
// of the old file or under a new name once placed, and gone when it is closed without placing.
TEST(QVDiskInterface, ReplacementFileOfTheRealDiskAppearsOnlyWhenPlaced) {
  qvtest::TTempDir dir;
  namespace fs = std::filesystem;
  auto entries = [&] {
    return std::distance(fs::directory_iterator(dir.root), fs::directory_iterator());
  };
  TQVDiskInterface& disk = QVRealDisk();
  const struct {
    const char* label;
    bool old;    // a file is there already
    bool place;  // placed (else closed and dropped)
  } cases[] = {{"new name", false, true},
               {"over an old file", true, true},
               {"dropped beside an old file", true, false},
               {"dropped", false, false}};
  for (const auto& c : cases) {
    const std::string path = dir.path(std::string(c.label) + ".cmv");
    if (c.old) qvtest::WriteFile(path, "old");
    const auto before = entries();
    std::string temp;
    const int fd = disk.CreateReplacement(path, temp, 0640);
    ASSERT_GE(fd, 0) << c.label;
    EXPECT_EQ(before + (temp.empty() ? 0 : 1), entries()) << c.label;
    ASSERT_EQ(3, disk.Write(fd, "new", 3)) << c.label;
    if (c.place) {
      ASSERT_EQ(0, disk.PlaceTemp(fd, temp, path)) << c.label;
      EXPECT_EQ("new", qvtest::ReadFile(path)) << c.label;
      struct stat st {};
      ASSERT_EQ(0, ::stat(path.c_str(), &st));
      EXPECT_EQ(0640u, st.st_mode & 0777) << c.label;
    } else {
      EXPECT_EQ(0, disk.Close(fd)) << c.label;
      if (!temp.empty()) disk.Unlink(temp.c_str());
      EXPECT_EQ(c.old, fs::exists(path)) << c.label;
      if (c.old) {
        EXPECT_EQ("old", qvtest::ReadFile(path)) << c.label;
      }
    }
    // Nothing but the file itself is left.
    EXPECT_EQ(before + (!c.old && c.place ? 1 : 0), entries()) << c.label;
  }
}

// A dropped unnamed file is emptied and made the next replacement in its folder (a new file
// would have to pass over every file freed lately); a replacement in another folder is a file
// of its own, and the kept one waits for its folder.
TEST(QVDiskInterface, ADroppedUnnamedFileServesTheNextReplacementInItsFolder) {
  qvtest::TTempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.path("a"));
  fs::create_directory(dir.path("b"));
  TQVDiskInterface& disk = QVRealDisk();
  auto inodeOf = [](int Fd) {
    struct stat st {};
    EXPECT_EQ(0, ::fstat(Fd, &st));
    return st.st_ino;
  };
  std::string temp;
  const int dropped = disk.CreateReplacement(dir.path("a/x.cmv"), temp, 0600);
  ASSERT_GE(dropped, 0);
  if (!temp.empty()) {
    disk.DropTemp(dropped, temp, dir.path("a/x.cmv"));
    disk.Unlink(temp.c_str());
    GTEST_SKIP() << "no unnamed files on this file system";
  }
  const auto droppedInode = inodeOf(dropped);
  ASSERT_EQ(14, disk.Write(dropped, "a dropped tree", 14));
  ASSERT_EQ(0, disk.DropTemp(dropped, temp, dir.path("a/x.cmv")));
  EXPECT_TRUE(fs::is_empty(dir.path("a")));

  // Another folder: a file of its own.
  const int other = disk.CreateReplacement(dir.path("b/z.cmv"), temp, 0644);
  ASSERT_GE(other, 0);
  EXPECT_NE(droppedInode, inodeOf(other));
  ASSERT_EQ(1, disk.Write(other, "z", 1));
  ASSERT_EQ(0, disk.PlaceTemp(other, temp, dir.path("b/z.cmv")));
  EXPECT_EQ("z", qvtest::ReadFile(dir.path("b/z.cmv")));

  // Its own folder: the dropped file, empty, with the permissions asked for now.
  const int reused = disk.CreateReplacement(dir.path("a/y.cmv"), temp, 0640);
  ASSERT_GE(reused, 0);
  EXPECT_TRUE(temp.empty());
  EXPECT_EQ(droppedInode, inodeOf(reused));
  ASSERT_EQ(3, disk.Write(reused, "new", 3));
  ASSERT_EQ(0, disk.PlaceTemp(reused, temp, dir.path("a/y.cmv")));
  EXPECT_EQ("new", qvtest::ReadFile(dir.path("a/y.cmv")));
  struct stat st {};
  ASSERT_EQ(0, ::stat(dir.path("a/y.cmv").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path("a")), fs::directory_iterator()));

  // A discarded tree file leaves nothing, and the next tree file holds its own text only.
  auto writeTree = [&](const std::string& Path, const char* Text, bool Discard) {
    auto* tree = new TQVXmlPersistentTree(Path);
    TQVIntf<IQVMorvaneConsumer> keep(tree);
    keep->AddRaw(W(Text).get());
    if (Discard)
      tree->Discard();
    else
      tree->Finish();
  };
  writeTree(dir.path("a/t1.cmv"), "<url>a long text that the next tree must not show</url>", true);
  writeTree(dir.path("a/t2.cmv"), "<url/>", false);
  writeTree(dir.path("b/t2.cmv"), "<url/>", false);
  EXPECT_FALSE(fs::exists(dir.path("a/t1.cmv")));
  EXPECT_EQ(qvtest::ReadFile(dir.path("b/t2.cmv")), qvtest::ReadFile(dir.path("a/t2.cmv")));
}

}  // namespace
