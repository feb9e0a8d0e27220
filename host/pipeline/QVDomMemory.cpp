#include "QVDomMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <pugixml.hpp>

namespace {

std::atomic<uint64_t> gNextSerial{1};

/// The heaps alive, by serial: a thread's cached chunk is handed back at the thread's end, or
/// when it moves to another heap, only to a heap still alive.
struct TRegistry {
  std::mutex Lock;
  std::map<uint64_t, TQVChunkHeap*> Heaps;
};
TRegistry& registry() {
  static auto* r = new TRegistry;  // never destroyed: threads may end after static destruction
  return *r;
}

}  // namespace

/// The chunk a thread takes its blocks from, and how much of it is taken; and the two free
/// chunks this thread freed last, which it takes again first: their memory is still in this
/// core's caches, where the chunks of other threads would have to be fetched from theirs. Only
/// two: the other threads cannot take them, so more kept on each of many threads would make the
/// run touch fresh chunks while these lie idle, and leave all of them for its end to give back.
struct TQVChunkHeapThread {
  static constexpr unsigned cKept = 2;
  TQVChunkHeap* Heap = nullptr;
  uint64_t Serial = 0;
  uint32_t Chunk = TQVChunkHeap::cNoChunk;
  size_t Used = 0;
  uint32_t Kept[cKept] = {};
  unsigned KeptCount = 0;

  /// Hands the chunk and the kept ones back to the heap, if that heap is still alive.
  void Leave() noexcept {
    if (Heap == nullptr) return;
    TQVChunkHeap* heap = Heap;
    Heap = nullptr;  // so that the chunk released here is not kept
    {
      std::lock_guard lock(registry().Lock);
      auto it = registry().Heaps.find(Serial);
      if (it != registry().Heaps.end() && it->second == heap) {
        if (Chunk != TQVChunkHeap::cNoChunk) heap->release(Chunk);
        std::lock_guard heapLock(heap->fLock);
        for (unsigned k = 0; k < KeptCount; ++k) heap->fFree.push_back(Kept[k]);
      }
    }
    Chunk = TQVChunkHeap::cNoChunk;
    KeptCount = 0;
  }
  ~TQVChunkHeapThread() { Leave(); }
};

namespace {
thread_local TQVChunkHeapThread tThread;
}

TQVChunkHeap::TQVChunkHeap(size_t Bytes, size_t KeepFree)
    : fSerial(gNextSerial.fetch_add(1)), fKeepFree(KeepFree) {
  size_t chunks = std::min<size_t>(Bytes / cChunkSize, UINT32_MAX - 1);
  // The range starts on a chunk boundary (a chunk could be one huge page; see the header for
  // why it is not); so one chunk more is mapped than used, and the rest before and after the
  // boundary is unmapped.
  while (chunks > 0) {
    const size_t length = (chunks + 1) * cChunkSize;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      char* raw = static_cast<char*>(p);
      const auto address = reinterpret_cast<uintptr_t>(raw);
      char* base = raw + ((cChunkSize - address % cChunkSize) % cChunkSize);
      if (base > raw) ::munmap(raw, static_cast<size_t>(base - raw));
      char* end = base + chunks * cChunkSize;
      if (end < raw + length) ::munmap(end, static_cast<size_t>(raw + length - end));
      fBase = base;
      fMapped = chunks * cChunkSize;
      fChunks = chunks;
      break;
    }
    chunks /= 2;
  }
  fLive = std::make_unique<std::atomic<uint32_t>[]>(fChunks);
  fFree.reserve(fChunks);
  fGivenBack.reserve(fChunks);
  std::lock_guard lock(registry().Lock);
  registry().Heaps[fSerial] = this;
}

TQVChunkHeap::~TQVChunkHeap() {
  {
    std::lock_guard lock(registry().Lock);
    registry().Heaps.erase(fSerial);
  }
  if (tThread.Heap == this && tThread.Serial == fSerial) tThread = TQVChunkHeapThread{};
  if (fBase != nullptr) ::munmap(fBase, fMapped);
}

bool TQVChunkHeap::Owns(const void* P) const noexcept {
  const auto* c = static_cast<const char*>(P);
  return fBase != nullptr && c >= fBase && c < fBase + fMapped;
}

uint32_t TQVChunkHeap::takeChunk() noexcept {
  TQVChunkHeapThread& t = tThread;  // the caller's, for this heap
  if (t.KeptCount > 0) {
    const uint32_t chunk = t.Kept[--t.KeptCount];
    fLive[chunk].store(1, std::memory_order_relaxed);
    return chunk;
  }
  std::lock_guard lock(fLock);
  uint32_t chunk = cNoChunk;
  if (!fFree.empty()) {
    chunk = fFree.back();
    fFree.pop_back();
  } else if (!fGivenBack.empty()) {
    chunk = fGivenBack.back();
    fGivenBack.pop_back();
  } else if (fNextFresh < fChunks) {
    chunk = fNextFresh++;
  } else {
    return cNoChunk;
  }
  fLive[chunk].store(1, std::memory_order_relaxed);  // the taking thread's own reference
  return chunk;
}

void TQVChunkHeap::release(uint32_t Chunk) noexcept {
  if (fLive[Chunk].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  TQVChunkHeapThread& t = tThread;
  if (t.Heap == this && t.Serial == fSerial && t.KeptCount < TQVChunkHeapThread::cKept) {
    t.Kept[t.KeptCount++] = Chunk;
    return;
  }
  {
    std::lock_guard lock(fLock);
    if (fFree.size() < fKeepFree.load(std::memory_order_relaxed)) {
      fFree.push_back(Chunk);
      return;
    }
  }
  // Enough free memory is kept for the files to come; the rest goes back now, while the other
  // threads work, rather than all at the end of the run.
  (void)::madvise(chunkBase(Chunk), cChunkSize, MADV_DONTNEED);
  std::lock_guard lock(fLock);
  fGivenBack.push_back(Chunk);
}

void* TQVChunkHeap::Allocate(size_t Size) noexcept {
  if (Size > cLargestBlock || fChunks == 0) return std::malloc(Size);
  const size_t size = Size == 0 ? cAlignment : (Size + cAlignment - 1) & ~(cAlignment - 1);
  TQVChunkHeapThread& t = tThread;
  if (t.Heap != this || t.Serial != fSerial) {
    t.Leave();
    t.Heap = this;
    t.Serial = fSerial;
  }
  // All blocks of the chunk freed (the thread's own reference is left): the next ones start
  // at its beginning again, in memory still in this core's caches.
  if (t.Chunk != cNoChunk && t.Used > 0 && fLive[t.Chunk].load(std::memory_order_acquire) == 1)
    t.Used = 0;
  if (t.Chunk == cNoChunk || t.Used + size > cChunkSize) {
    if (t.Chunk != cNoChunk) release(t.Chunk);
    t.Chunk = takeChunk();
    t.Used = 0;
    if (t.Chunk == cNoChunk) return std::malloc(Size);
  }
  fLive[t.Chunk].fetch_add(1, std::memory_order_relaxed);
  void* p = chunkBase(t.Chunk) + t.Used;
  t.Used += size;
  return p;
}

void TQVChunkHeap::Free(void* P) noexcept {
  if (P == nullptr) return;
  if (!Owns(P)) {
    std::free(P);
    return;
  }
  release(static_cast<uint32_t>((static_cast<char*>(P) - fBase) / cChunkSize));
}

void TQVChunkHeap::LeaveThread() noexcept {
  if (tThread.Heap == this && tThread.Serial == fSerial) tThread.Leave();
}

size_t TQVChunkHeap::GiveBack(size_t Keep) noexcept {
  // One chunk at a time, with the lock held only to take it from the list: threads that give
  // back at once give back different chunks, and no thread waits for another's zapping. The
  // chunks freed first go first; those freed last (still in the caches) are kept.
  size_t given = 0;
  for (;;) {
    uint32_t chunk = cNoChunk;
    {
      std::lock_guard lock(fLock);
      if (fFree.size() <= Keep) break;
      if (Keep == 0) {
        chunk = fFree.back();
        fFree.pop_back();
      } else {
        chunk = fFree.front();
        fFree.erase(fFree.begin());
      }
    }
    // Pages given back read as zeros when touched again; nothing relies on what a free chunk
    // held, so the advice may also fail without harm.
    (void)::madvise(chunkBase(chunk), cChunkSize, MADV_DONTNEED);
    std::lock_guard lock(fLock);
    fGivenBack.push_back(chunk);
    ++given;
  }
  return given;
}

size_t TQVChunkHeap::ChunksTouched() const noexcept {
  std::lock_guard lock(fLock);
  return fNextFresh;
}

size_t TQVChunkHeap::FreeChunks() const noexcept {
  std::lock_guard lock(fLock);
  return fFree.size() + fGivenBack.size();
}

size_t TQVChunkHeap::GivenBackChunks() const noexcept {
  std::lock_guard lock(fLock);
  return fGivenBack.size();
}

TQVChunkHeap& QVDomMemory() {
  // As much address space as the machine has memory, up to 64 GiB; the heap is never
  // destroyed, as blocks may be freed until the process ends.
  static TQVChunkHeap* heap = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    size_t bytes = pages > 0 && pageSize > 0
                       ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize)
                       : size_t{1} << 30;
    return new TQVChunkHeap(std::min(bytes, size_t{64} << 30));
  }();
  return *heap;
}

namespace {
std::atomic<bool> gInUse{false};
}

void QVUseDomMemory() {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the DOMs stay on malloc, so that a use of a freed DOM is found.
#else
  static std::once_flag once;
  std::call_once(once, [] {
    QVDomMemory();
    pugi::set_memory_management_functions([](size_t Size) { return QVDomMemory().Allocate(Size); },
                                          [](void* P) { QVDomMemory().Free(P); });
    gInUse.store(true);
  });
#endif
}

bool QVDomMemoryInUse() noexcept { return gInUse.load(); }

void QVGiveBackDomMemory() noexcept {
  if (!gInUse.load()) return;
  QVDomMemory().LeaveThread();
  QVDomMemory().GiveBack();
}

void QVKeepDomMemory(size_t Keep) noexcept {
  if (!gInUse.load()) return;
  QVDomMemory().SetKeepFree(Keep);
  QVDomMemory().GiveBack(Keep);
}
