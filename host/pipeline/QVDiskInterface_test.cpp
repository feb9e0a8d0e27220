#include "QVDiskInterface.h"

#include <gtest/gtest.h>

#include "QVInterfacePtr.h"
#include "QVMemoryDisk.h"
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

}  // namespace
