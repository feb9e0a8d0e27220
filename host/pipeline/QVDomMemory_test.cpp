#include "QVDomMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t cChunk = TQVChunkHeap::cChunkSize;

struct TBlock {
  unsigned char* P;
  size_t Size;
  unsigned char Fill;
};

void fill(TBlock& B) { std::memset(B.P, B.Fill, B.Size); }
bool intact(const TBlock& B) {
  for (size_t i = 0; i < B.Size; ++i)
    if (B.P[i] != B.Fill) return false;
  return true;
}

TEST(WorkerPoolDomMemoryTest, BlocksOfEverySizeAreAlignedApartAndFromTheRightPlace) {
  TQVChunkHeap heap(16 * cChunk);
  const size_t sizes[] = {0,
                          1,
                          15,
                          16,
                          17,
                          40,
                          4096,
                          32768,
                          32808,
                          TQVChunkHeap::cLargestBlock,
                          TQVChunkHeap::cLargestBlock + 1,
                          5 * cChunk};
  std::vector<TBlock> blocks;
  unsigned char fillByte = 1;
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes) {
      auto* p = static_cast<unsigned char*>(heap.Allocate(size));
      ASSERT_NE(p, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TQVChunkHeap::cAlignment, 0u) << size;
      EXPECT_EQ(heap.Owns(p), size <= TQVChunkHeap::cLargestBlock) << size;
      blocks.push_back({p, size, fillByte++});
      fill(blocks.back());
    }
  }
  // Every block keeps what was written into it: no two overlap.
  for (const TBlock& b : blocks) EXPECT_TRUE(intact(b)) << b.Size;
  for (const TBlock& b : blocks) heap.Free(b.P);
  heap.LeaveThread();
  EXPECT_EQ(heap.FreeChunks(), heap.ChunksTouched());
}

TEST(WorkerPoolDomMemoryTest, ChunksFreedOnAnotherThreadServeTheNextThread) {
  TQVChunkHeap heap(32 * cChunk);
  constexpr size_t cPage = 32 * 1024;
  constexpr size_t cCount = 3 * cChunk / cPage;  // three chunks' worth
  std::vector<void*> blocks;
  std::thread first([&] {
    for (size_t i = 0; i < cCount; ++i) blocks.push_back(heap.Allocate(cPage));
  });
  first.join();  // its chunk is left at its end
  const size_t touched = heap.ChunksTouched();
  EXPECT_GE(touched, 3u);
  EXPECT_EQ(heap.FreeChunks(), 0u) << "chunks with blocks in use are not free";
  std::thread freeing([&] {
    for (void* p : blocks) heap.Free(p);
  });
  freeing.join();
  EXPECT_EQ(heap.FreeChunks(), touched);
  std::thread second([&] {
    std::vector<void*> again;
    for (size_t i = 0; i < cCount; ++i) again.push_back(heap.Allocate(cPage));
    for (void* p : again) heap.Free(p);
  });
  second.join();
  EXPECT_EQ(heap.ChunksTouched(), touched) << "the second thread took new memory";
}

TEST(WorkerPoolDomMemoryTest, AThreadDroppingWhatItBuiltTouchesNoNewMemory) {
  // A file's blocks, allocated and freed again and again on one thread: the memory of the
  // first round serves every later one, whether the file fits into a chunk or spans several.
  struct TCase {
    size_t Blocks, Size;
    size_t MostChunks;
  };
  for (const TCase& c : {TCase{100, 4096, 1}, TCase{3 * cChunk / 32768, 32768, 4},
                         TCase{7 * cChunk / 32768 + 5, 32768, 9}}) {
    TQVChunkHeap heap(64 * cChunk);
    std::thread worker([&] {
      for (int round = 0; round < 20; ++round) {
        std::vector<void*> blocks;
        for (size_t i = 0; i < c.Blocks; ++i) blocks.push_back(heap.Allocate(c.Size));
        for (void* p : blocks) heap.Free(p);
      }
      EXPECT_LE(heap.ChunksTouched(), c.MostChunks) << c.Blocks << " x " << c.Size;
    });
    worker.join();
    EXPECT_EQ(heap.FreeChunks(), heap.ChunksTouched()) << "a chunk was lost at the thread's end";
  }
}

TEST(WorkerPoolDomMemoryTest, GivingBackSparesTheChunksInUse) {
  TQVChunkHeap heap(8 * cChunk);
  std::vector<TBlock> kept;
  std::vector<void*> dropped;
  std::thread worker([&] {
    // Two chunks of blocks dropped, then a chunk with one block kept.
    for (size_t i = 0; i < 2 * cChunk / 4096; ++i) dropped.push_back(heap.Allocate(4096));
    for (int i = 0; i < 2; ++i) {
      auto* p = static_cast<unsigned char*>(heap.Allocate(TQVChunkHeap::cLargestBlock));
      kept.push_back({p, TQVChunkHeap::cLargestBlock, static_cast<unsigned char>(0x5A + i)});
      fill(kept.back());
    }
  });
  worker.join();
  for (void* p : dropped) heap.Free(p);
  heap.LeaveThread();
  const size_t given = heap.GiveBack();
  EXPECT_GE(given, 1u);
  EXPECT_EQ(heap.GivenBackChunks(), given);
  EXPECT_EQ(heap.GiveBack(), 0u) << "a chunk is given back once";
  for (const TBlock& b : kept) EXPECT_TRUE(intact(b)) << "a block in use lost its content";
  // Chunks given back serve again.
  std::vector<TBlock> again;
  for (size_t i = 0; i < 2 * cChunk / 4096; ++i) {
    again.push_back({static_cast<unsigned char*>(heap.Allocate(4096)), 4096, 0x33});
    fill(again.back());
  }
  for (const TBlock& b : again) EXPECT_TRUE(intact(b));
  EXPECT_LE(heap.ChunksTouched(), 4u);
  for (const TBlock& b : again) heap.Free(b.P);
  for (const TBlock& b : kept) heap.Free(b.P);
  heap.LeaveThread();
  EXPECT_EQ(heap.FreeChunks(), heap.ChunksTouched());
}

TEST(WorkerPoolDomMemoryTest, GivingBackKeepsTheChunksFreedLastAndALowerKeepGivesBackAtOnce) {
  TQVChunkHeap heap(32 * cChunk);
  // Blocks of ten chunks, allocated on a thread and freed on this one (which keeps no chunk of
  // its own): all ten chunks are free and keep their memory.
  auto allocateChunks = [&](size_t Chunks) {
    std::vector<unsigned char*> blocks;
    std::thread worker([&] {
      for (size_t i = 0; i < 4 * Chunks; ++i)
        blocks.push_back(static_cast<unsigned char*>(heap.Allocate(TQVChunkHeap::cLargestBlock)));
    });
    worker.join();
    return blocks;
  };
  std::vector<unsigned char*> blocks = allocateChunks(10);
  for (unsigned char* p : blocks) heap.Free(p);
  EXPECT_EQ(heap.FreeChunks(), 10u);
  EXPECT_EQ(heap.GivenBackChunks(), 0u);
  // Three kept: the last three freed, the chunks of the last blocks.
  EXPECT_EQ(heap.GiveBack(3), 7u);
  EXPECT_EQ(heap.GiveBack(3), 0u);
  EXPECT_EQ(heap.GivenBackChunks(), 7u);
  const std::vector<unsigned char*> again = allocateChunks(3);
  EXPECT_EQ(heap.ChunksTouched(), 10u);
  for (size_t i = 0; i < again.size(); ++i)
    EXPECT_NE(std::find(blocks.end() - 12, blocks.end(), again[i]), blocks.end()) << i;
  for (unsigned char* p : again) heap.Free(p);
  // With one kept from now on, chunks freed beyond it go back at once.
  heap.SetKeepFree(1);
  EXPECT_EQ(heap.KeepFree(), 1u);
  blocks = allocateChunks(4);
  const size_t givenBefore = heap.GivenBackChunks();
  for (unsigned char* p : blocks) heap.Free(p);
  EXPECT_EQ(heap.GivenBackChunks(), givenBefore + 3) << "one is kept, the others go back";
  EXPECT_EQ(heap.FreeChunks(), heap.ChunksTouched());
}

TEST(WorkerPoolDomMemoryTest, BlocksComeFromMallocWhenTheRangeIsUsedUpOrAbsent) {
  for (size_t range : {size_t{0}, cChunk - 1, 2 * cChunk}) {
    TQVChunkHeap heap(range);
    EXPECT_EQ(heap.Chunks(), range / cChunk);
    std::vector<TBlock> blocks;
    // Twelve blocks of a quarter chunk: eight fit into two chunks, the rest come from malloc.
    for (unsigned char i = 0; i < 12; ++i) {
      auto* p = static_cast<unsigned char*>(heap.Allocate(TQVChunkHeap::cLargestBlock));
      ASSERT_NE(p, nullptr);
      blocks.push_back({p, TQVChunkHeap::cLargestBlock, static_cast<unsigned char>(i + 1)});
      fill(blocks.back());
    }
    size_t owned = 0;
    for (const TBlock& b : blocks) owned += heap.Owns(b.P) ? 1 : 0;
    EXPECT_EQ(owned, range / cChunk * 4) << range;
    for (const TBlock& b : blocks) EXPECT_TRUE(intact(b)) << range;
    for (const TBlock& b : blocks) heap.Free(b.P);
    // A block of malloc from before the heap was in use is freed as such.
    heap.Free(std::malloc(100));
    heap.Free(nullptr);
  }
}

TEST(WorkerPoolDomMemoryTest, ManyDocumentsOnManyThreadsDroppedElsewhere) {
  QVUseDomMemory();
  constexpr int cThreads = 8;
  constexpr int cDocs = 12;
  std::vector<std::vector<std::unique_ptr<pugi::xml_document>>> docs(cThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < cThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int d = 0; d < cDocs; ++d) {
        std::string text = "<r>";
        // Documents of a few nodes up to some that span several chunks.
        const int items = (d % 4 == 3) ? 20000 : 10 * (d + 1);
        for (int i = 0; i < items; ++i)
          text += "<e n=\"" + std::to_string(t * 100000 + i) + "\">x</e>";
        text += "</r>";
        auto doc = std::make_unique<pugi::xml_document>();
        ASSERT_TRUE(doc->load_string(text.c_str()));
        docs[t].push_back(std::move(doc));
      }
    });
  }
  for (auto& t : threads) t.join();
  threads.clear();
  // Every document is whole while all are alive, and each is dropped by another thread.
  for (int t = 0; t < cThreads; ++t) {
    threads.emplace_back([&, t] {
      auto& mine = docs[(t + 1) % cThreads];
      const int owner = (t + 1) % cThreads;
      for (int d = 0; d < cDocs; ++d) {
        const int items = (d % 4 == 3) ? 20000 : 10 * (d + 1);
        pugi::xpath_query count("count(/r/e)");
        EXPECT_EQ(count.evaluate_number(*mine[d]), items);
        EXPECT_EQ(mine[d]->child("r").last_child().attribute("n").as_int(),
                  owner * 100000 + items - 1);
        mine[d].reset();
      }
      QVGiveBackDomMemory();
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace
