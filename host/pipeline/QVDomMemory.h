#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/// Memory for the DOMs a run builds and drops file after file, on every thread at once.
///
/// One large range of address space is cut into chunks. A thread takes blocks from its own
/// chunk one after the other; a chunk whose blocks are all freed (on whatever thread) goes
/// back to a list that every thread takes from first. So a thread touches new pages only when
/// all the memory the run has touched is in use: a thread that handled a large file leaves
/// its memory to the others (malloc keeps it in that thread's heap, or unmaps it, and the next
/// large file faults it in again). The free chunks are given back to the system by whichever
/// threads have nothing left to do, all at once, each chunk by one of them. Blocks too large
/// for a chunk, and every block once the range is used up, come from malloc.
///
/// The chunks are not backed by huge pages: on a virtual machine that hands free memory back
/// to its host, huge pages come from memory the host must back again, which cost more than
/// the many small faults they save.
class TQVChunkHeap {
 public:
  static constexpr size_t cChunkSize = size_t{2} << 20;
  static constexpr size_t cAlignment = 16;
  /// Blocks above this size come from malloc: a chunk holds at least four of them.
  static constexpr size_t cLargestBlock = cChunkSize / 4;

  /// Free chunks that keep their memory for the blocks to come, by default; the memory of
  /// those freed beyond goes back to the system at once.
  static constexpr size_t cKeepFree = 96;

  /// Reserves Bytes of address space (rounded down to whole chunks); with no address space to
  /// be had (or Bytes under one chunk), every block comes from malloc.
  explicit TQVChunkHeap(size_t Bytes, size_t KeepFree = cKeepFree);
  ~TQVChunkHeap();
  TQVChunkHeap(const TQVChunkHeap&) = delete;
  TQVChunkHeap& operator=(const TQVChunkHeap&) = delete;

  /// A block of at least Size bytes aligned to cAlignment; nullptr when there is no memory.
  void* Allocate(size_t Size) noexcept;
  /// Frees a block of Allocate, on any thread; or, for a block not from this heap's range, a
  /// block of malloc (so memory allocated before the heap was put to use is freed right).
  void Free(void* P) noexcept;
  /// Gives the memory of the chunks not in use back to the system, but for the Keep freed
  /// last; they stay for later use. Returns the number of chunks given back.
  size_t GiveBack(size_t Keep = 0) noexcept;
  /// How many free chunks keep their memory from now on (those freed beyond go back at once).
  void SetKeepFree(size_t KeepFree) noexcept {
    fKeepFree.store(KeepFree, std::memory_order_relaxed);
  }
  size_t KeepFree() const noexcept { return fKeepFree.load(std::memory_order_relaxed); }
  /// The calling thread stops taking blocks from its chunk (as at its end).
  void LeaveThread() noexcept;

  bool Owns(const void* P) const noexcept;
  size_t Chunks() const noexcept { return fChunks; }
  /// Chunks ever taken from the range; chunks not in use (holding memory or given back); of
  /// those, the ones given back.
  size_t ChunksTouched() const noexcept;
  size_t FreeChunks() const noexcept;
  size_t GivenBackChunks() const noexcept;

 private:
  friend struct TQVChunkHeapThread;
  static constexpr uint32_t cNoChunk = UINT32_MAX;
  uint32_t takeChunk() noexcept;
  void release(uint32_t Chunk) noexcept;
  char* chunkBase(uint32_t Chunk) const noexcept { return fBase + size_t{Chunk} * cChunkSize; }

  char* fBase = nullptr;
  size_t fMapped = 0;
  size_t fChunks = 0;
  const uint64_t fSerial;
  std::atomic<size_t> fKeepFree;
  std::unique_ptr<std::atomic<uint32_t>[]> fLive;  ///< blocks in use, +1 while a thread's own
  mutable std::mutex fLock;                        ///< guards the members below
  std::vector<uint32_t> fFree;                     ///< not in use, holding memory; last freed last
  std::vector<uint32_t> fGivenBack;                ///< not in use, memory given back
  uint32_t fNextFresh = 0;
};

/// The heap the DOMs of the fast query engine live in (all of pugixml's memory from the first
/// run on); QVUseDomMemory() puts it to use, once, before the first DOM of a run.
TQVChunkHeap& QVDomMemory();
void QVUseDomMemory();
/// Whether the DOMs live in QVDomMemory() (not under AddressSanitizer, nor before the first run).
bool QVDomMemoryInUse() noexcept;
/// The calling thread leaves its chunk, and the chunks not in use go back to the system (when
/// the heap is in use).
void QVGiveBackDomMemory() noexcept;
/// From now on only Keep free chunks keep their memory, and the memory of those beyond goes
/// back to the system now (when the heap is in use): once a run's largest files are done, the
/// rest of the run needs far less than they did.
void QVKeepDomMemory(size_t Keep) noexcept;
