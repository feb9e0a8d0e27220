#include "QVWorkerPool.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "QVDomMemory.h"
#include "QVXmlConsumer.h"

unsigned QVHardwareJobs() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

/// A run allocates much and large on every thread (a tree of megabytes read, parsed into a
/// DOM and dropped, file after file). With the allocator's defaults every thread's heap grows
/// in small steps, each a change of the process's memory map that stops the page faults of all
/// the other threads, and gives its memory back after each file only to fault it in again for
/// the next. So heaps grow in large steps, freed memory stays for the next file (up to a bound
/// per heap), and blocks up to the largest heap block come from the heaps; after the run what is
/// free goes back to the system (QVRunOrdered, giveBackThreadHeaps).
constexpr int cTopPad = 16 << 20;
constexpr int cTrimThreshold = 256 << 20;
void tuneAllocator() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TOP_PAD, cTopPad);
    mallopt(M_TRIM_THRESHOLD, cTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  });
  QVUseDomMemory();
}

/// After a run, what the threads' heaps hold goes back to the system on the threads themselves,
/// all at once: the allocator gives back the free top of a thread's heap only when a large
/// block of that thread is freed and the top is over the trim threshold (malloc_trim leaves
/// those heaps alone), so otherwise the pages stay until the process ends, whose exit then
/// frees gigabytes on one thread. The run lowers the thresholds while its threads end
/// (lowerTrimThresholds), and each thread frees one large block of its own.
void lowerTrimThresholds(bool Lower) {
  mallopt(M_TOP_PAD, Lower ? 0 : cTopPad);
  mallopt(M_TRIM_THRESHOLD, Lower ? 0 : cTrimThreshold);
}
void giveBackThreadHeap() {
  constexpr size_t cLargeBlock = 256 << 10;  // above the size at which a free trims
  std::free(std::malloc(cLargeBlock));
}

/// Items a thread may run ahead of the delivered ones: enough to keep every thread busy while a
/// slow item (a generated unit of megabytes, which takes as long as hundreds of small ones)
/// holds up delivery, few enough that the outcomes waiting for their turn (rows, records) stay
/// a bounded share of what the run gathers anyway.
constexpr size_t cAheadPerThread = 512;
constexpr auto cIdleInterval = std::chrono::milliseconds(20);

/// An item starts out of its turn, the largest such first, once the cost not yet started is no
/// more than cHeavyMargin x Jobs times its own: started in its turn, it would keep one thread
/// busy long after the others ran out of work (a generated unit of megabytes anywhere in the
/// list, or any item at its very end). The margin covers what the cost (a source's size) does
/// not tell: a large unit's tree is larger for its source than most, and reading it costs more
/// per byte, so on a rerun it takes up to three times what its share of the cost says. Below
/// the margin the run goes on in item order, which keeps the deliveries moving.
constexpr uint64_t cHeavyMargin = 3;

/// An item of more than 1/(cEarlyMargin x Jobs) of the cost not yet started (so at most that
/// many at a time) starts early, the largest first, while fewer than half of the threads run
/// such items; the other threads go on in item order. Left to the margin above, the largest
/// items of a run would all start within a short stretch and run at once, each with a DOM of up
/// to a hundred megabytes, and the memory the run touches (its page faults, and what it gives
/// back at its end) would be several times what it needs. Taken a few at a time from the start,
/// they are done as early.
constexpr uint64_t cEarlyMargin = 16;

/// Free DOM chunks that keep their memory, for each thread, once the large items are done
/// (narrowMemory): a small file's DOM takes a chunk or two.
constexpr size_t cKeptFreePerThread = 2;

/// The items of nonzero cost, largest first (in item order among equals).
std::vector<size_t> byCost(const std::vector<uint64_t>& Cost) {
  std::vector<size_t> order;
  for (size_t i = 0; i < Cost.size(); ++i)
    if (Cost[i] > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t A, size_t B) { return Cost[A] > Cost[B]; });
  return order;
}

void runInline(size_t Count, const TQVOrderedWork& W) {
  for (size_t i = 0; i < Count; ++i) {
    if (W.Before && !W.Before(i)) return;
    std::exception_ptr error;
    try {
      W.Work(i);
    } catch (...) {
      error = std::current_exception();
    }
    W.Deliver(i, error);
  }
}

class TRun {
 public:
  TRun(size_t Count, unsigned Jobs, const TQVOrderedWork& W, const std::vector<size_t>& After,
       const std::vector<uint64_t>& Cost)
      : fCount(Count),
        fWindow(Jobs * cAheadPerThread),
        fW(W),
        fAfter(After),
        fStarted(Count, 0),
        fDone(Count, 0),
        fAwaited(Count, 0),
        fErrors(Count),
        fCost(Cost),
        fJobs(Jobs),
        fByCost(byCost(Cost)),
        fEarlyThreads(std::max(1u, Jobs / 2)),
        fRanOutOfTurn(Cost.empty() ? 0 : Count, 0) {
    for (size_t a : After)
      if (a < Count) fAwaited[a] = 1;
    for (uint64_t c : Cost) fUnstartedCost += c;
    fTotalCost = fUnstartedCost;
    for (size_t i = 0; i < fCost.size(); ++i)
      if (isLarge(i)) ++fLargeLeft;
  }

  void Run(unsigned Jobs) {
    std::vector<std::thread> threads;
    threads.reserve(Jobs);
    try {
      for (unsigned t = 0; t < Jobs; ++t) threads.emplace_back([this] { worker(); });
      deliverAll();
    } catch (...) {
      stop();
      for (auto& t : threads) t.join();
      throw;
    }
    lowerTrimThresholds(true);
    stop();
    for (auto& t : threads) t.join();
    lowerTrimThresholds(false);
  }

 private:
  void stop() {
    std::lock_guard lock(fMutex);
    fStop = true;
    fWorkReady.notify_all();
  }

  /// An item of more than 1/(cEarlyMargin x Jobs) of the run's whole cost: one of those that
  /// start early (fLargeLeft counts those not done).
  bool isLarge(size_t I) const {
    return !fCost.empty() && fCost[I] > 0 && fCost[I] * cEarlyMargin * fJobs >= fTotalCost;
  }

  /// The run's large items are done: the items left are small, and together need a fraction of
  /// the memory the large ones left free. It goes back to the system now, while the other
  /// threads work on, rather than all at once at the end of the run, where the threads giving
  /// back at the same time wait for each other in the kernel.
  void narrowMemory() noexcept {
    QVKeepDomMemory(cKeptFreePerThread * fJobs);
    QVTrimTreeTextBuffers();
  }

  bool mayStart(size_t I) const {
    const size_t after = fAfter.empty() ? SIZE_MAX : fAfter[I];
    return after == SIZE_MAX || fDone[after];
  }

  /// How many times its own cost the cost not yet started may be for an item to start out of
  /// its turn now: cEarlyMargin while fewer than fEarlyThreads run large items, else cHeavyMargin.
  uint64_t largeMargin() const { return fOutOfTurn < fEarlyThreads ? cEarlyMargin : cHeavyMargin; }

  /// The next item to start: the largest of those too large to wait for their turn (see
  /// cHeavyMargin) or, while fewer than fEarlyThreads run out of their turn, large enough to
  /// start early (cEarlyMargin), that may start; else the first within the window that has not
  /// started and may start (the item it waits for, if any, is done); fCount when none.
  size_t nextReady() const {
    const uint64_t margin = largeMargin();
    for (size_t k = fLargestNext; k < fByCost.size(); ++k) {
      const size_t i = fByCost[k];
      if (fCost[i] * margin * fJobs < fUnstartedCost) break;
      if (!fStarted[i] && mayStart(i)) return i;
    }
    const size_t end = std::min(fCount, fDelivered + fWindow);
    for (size_t i = fFirstUnstarted; i < end; ++i)
      if (!fStarted[i] && mayStart(i)) return i;
    return fCount;
  }

  // Each thread waits on its own reason: the workers for an item to start, the calling thread
  // for the item it delivers next. A finished item wakes the calling thread only when it is the
  // one awaited, and the workers only when it lets a waiting item start; a delivery lets one
  // more item into the window and wakes one worker. So the threads do not all wake and queue
  // for the lock each time an item is done.
  void worker() {
    std::unique_lock lock(fMutex);
    for (;;) {
      size_t i = fCount;
      // An item that waits for an earlier one sharing its file is passed over until that one is
      // done, so no thread sits idle behind it.
      // A thread with nothing left to start waits for the end of the run, to give back its
      // heap then (giveBackThreadHeap).
      auto ready = [&] {
        if (fStop) return true;
        if (fFirstUnstarted >= fCount) return false;
        i = nextReady();
        return i < fCount;
      };
      if (!ready() && fFirstUnstarted >= fCount) {
        // Nothing is left to start: while the last items run, this thread gives back the DOM
        // memory not in use any more, its own chunk too (QVGiveBackDomMemory), so that little
        // is left for the end of the run and the exit of the process.
        lock.unlock();
        QVGiveBackDomMemory();
        lock.lock();
      }
      if (!ready()) {
        ++fIdleWorkers;
        fWorkReady.wait(lock, ready);
        --fIdleWorkers;
      }
      if (fStop) {
        lock.unlock();
        giveBackThreadHeap();
        return;
      }
      fStarted[i] = 1;
      if (!fCost.empty()) {
        // Counted among the large items running whichever way it was taken.
        fRanOutOfTurn[i] = fCost[i] * cEarlyMargin * fJobs >= fUnstartedCost;
        fOutOfTurn += fRanOutOfTurn[i];
        fUnstartedCost -= fCost[i];
      }
      while (fFirstUnstarted < fCount && fStarted[fFirstUnstarted]) ++fFirstUnstarted;
      while (fLargestNext < fByCost.size() && fStarted[fByCost[fLargestNext]]) ++fLargestNext;
      // Less cost left may let a large item beyond the window start.
      if (fIdleWorkers > 0 && fLargestNext < fByCost.size() &&
          fCost[fByCost[fLargestNext]] * largeMargin() * fJobs >= fUnstartedCost)
        fWorkReady.notify_one();
      lock.unlock();
      std::exception_ptr error;
      try {
        fW.Work(i);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      fErrors[i] = error;
      fDone[i] = 1;
      if (fLargeLeft > 0 && isLarge(i) && --fLargeLeft == 0) {
        lock.unlock();
        narrowMemory();
        lock.lock();
      }
      if (!fRanOutOfTurn.empty()) fOutOfTurn -= fRanOutOfTurn[i];
      if (i == fAwaitedByCaller) fItemDone.notify_one();
      if (fAwaited[i] && fIdleWorkers > 0) fWorkReady.notify_all();
    }
  }

  void deliverAll() {
    for (size_t i = 0; i < fCount; ++i) {
      if (fW.Before && !fW.Before(i)) return;
      std::unique_lock lock(fMutex);
      fAwaitedByCaller = i;
      while (fDone[i] == 0) {
        if (fW.Idle) {
          fItemDone.wait_for(lock, cIdleInterval, [&] { return fDone[i] != 0; });
          if (fDone[i] != 0) break;
          lock.unlock();
          const bool go = fW.Idle();
          lock.lock();
          if (!go) return;
        } else {
          fItemDone.wait(lock, [&] { return fDone[i] != 0; });
        }
      }
      fAwaitedByCaller = fCount;
      std::exception_ptr error = std::move(fErrors[i]);
      lock.unlock();
      fW.Deliver(i, error);
      lock.lock();
      fDelivered = i + 1;
      if (fIdleWorkers > 0) fWorkReady.notify_one();
    }
  }

  const size_t fCount;
  const size_t fWindow;
  const TQVOrderedWork& fW;
  const std::vector<size_t>& fAfter;
  std::mutex fMutex;
  std::condition_variable fWorkReady;  ///< workers wait here for an item to start
  std::condition_variable fItemDone;   ///< the calling thread waits here for fAwaitedByCaller
  size_t fFirstUnstarted = 0;
  size_t fDelivered = 0;
  size_t fAwaitedByCaller = SIZE_MAX;
  unsigned fIdleWorkers = 0;
  bool fStop = false;
  std::vector<char> fStarted;
  std::vector<char> fDone;
  std::vector<char> fAwaited;  ///< another item waits for this one (they share a file)
  std::vector<std::exception_ptr> fErrors;
  const std::vector<uint64_t>& fCost;
  const uint64_t fJobs;
  const std::vector<size_t> fByCost;  ///< the items of nonzero cost, largest first
  size_t fLargestNext = 0;            ///< those before it in fByCost have started
  uint64_t fUnstartedCost = 0;        ///< the cost of the items not yet started
  const unsigned fEarlyThreads;       ///< threads that may run large items early (cEarlyMargin)
  std::vector<char> fRanOutOfTurn;    ///< large when it started (cEarlyMargin); with costs only
  unsigned fOutOfTurn = 0;            ///< large items running
  uint64_t fTotalCost = 0;            ///< the cost of all items
  size_t fLargeLeft = 0;              ///< items of isLarge() not done
};

}  // namespace

void QVRunOrdered(size_t Count, unsigned Jobs, const TQVOrderedWork& Work,
                  const std::vector<size_t>& After, const std::vector<uint64_t>& Cost) {
  if (Jobs == 0) Jobs = QVHardwareJobs();
  if (Jobs > Count) Jobs = static_cast<unsigned>(Count);
  tuneAllocator();
  struct TGiveBack {
    ~TGiveBack() {
      QVGiveBackDomMemory();
      QVKeepDomMemory(TQVChunkHeap::cKeepFree);  // the next run starts with its large items
      malloc_trim(0);
    }
  } giveBack;
  if (Jobs <= 1) {
    runInline(Count, Work);
    return;
  }
  TRun run(Count, Jobs, Work, After, Cost);
  run.Run(Jobs);
}

namespace {

/// Runs Step(0) .. Step(Count - 1) on up to Jobs threads, the calling thread among them, each
/// taking the next step not taken; what a step raises leaves once every thread has stopped (the
/// lowest step's exception).
void runSteps(size_t Count, unsigned Jobs, const std::function<void(size_t)>& Step) {
  Jobs = static_cast<unsigned>(std::min<size_t>(Jobs, Count));
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(Count);
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1)) < Count;) {
      try {
        Step(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  if (Jobs > 1) threads.reserve(Jobs - 1);
  try {
    for (unsigned t = 1; t < Jobs; ++t) threads.emplace_back(run);
  } catch (...) {
    // Without more threads the calling thread does the rest.
  }
  run();
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace

void QVParallelFor(size_t Count, unsigned Jobs,
                   const std::function<void(size_t Begin, size_t End)>& Body) {
  // Ranges large enough that taking one costs nothing next to its steps.
  constexpr size_t cRange = 128;
  constexpr size_t cMinimumForThreads = 4 * cRange;
  if (Jobs == 0) Jobs = QVHardwareJobs();
  if (Jobs <= 1 || Count < cMinimumForThreads) {
    if (Count > 0) Body(0, Count);
    return;
  }
  runSteps((Count + cRange - 1) / cRange, Jobs,
           [&](size_t R) { Body(R * cRange, std::min(Count, (R + 1) * cRange)); });
}

void QVParallelEach(size_t Count, unsigned Jobs, const std::function<void(size_t I)>& Body) {
  runSteps(Count, Jobs == 0 ? QVHardwareJobs() : Jobs, Body);
}
