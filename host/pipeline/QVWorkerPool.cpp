#include "QVWorkerPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

unsigned QVHardwareJobs() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

/// Items a thread may run ahead of the delivered ones: enough to keep every thread busy while a
/// slow item (a generated unit of megabytes) holds up delivery, few enough that the outcomes
/// waiting for their turn (rows, records) stay small.
constexpr size_t cAheadPerThread = 64;
constexpr auto cIdleInterval = std::chrono::milliseconds(20);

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
  TRun(size_t Count, unsigned Jobs, const TQVOrderedWork& W, const std::vector<size_t>& After)
      : fCount(Count),
        fWindow(Jobs * cAheadPerThread),
        fW(W),
        fAfter(After),
        fStarted(Count, 0),
        fDone(Count, 0),
        fErrors(Count) {}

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
    stop();
    for (auto& t : threads) t.join();
  }

 private:
  void stop() {
    std::lock_guard lock(fMutex);
    fStop = true;
    fChanged.notify_all();
  }

  /// The first item within the window that has not started and may start (the item it waits
  /// for, if any, is done), or fCount.
  size_t nextReady() const {
    const size_t end = std::min(fCount, fDelivered + fWindow);
    for (size_t i = fFirstUnstarted; i < end; ++i) {
      if (fStarted[i]) continue;
      const size_t after = fAfter.empty() ? SIZE_MAX : fAfter[i];
      if (after == SIZE_MAX || fDone[after]) return i;
    }
    return fCount;
  }

  void worker() {
    std::unique_lock lock(fMutex);
    for (;;) {
      size_t i = fCount;
      // An item that waits for an earlier one sharing its file is passed over until that one is
      // done, so no thread sits idle behind it.
      fChanged.wait(lock, [&] {
        if (fStop || fFirstUnstarted >= fCount) return true;
        i = nextReady();
        return i < fCount;
      });
      if (fStop || i >= fCount) return;
      fStarted[i] = 1;
      while (fFirstUnstarted < fCount && fStarted[fFirstUnstarted]) ++fFirstUnstarted;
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
      fChanged.notify_all();
    }
  }

  void deliverAll() {
    for (size_t i = 0; i < fCount; ++i) {
      if (fW.Before && !fW.Before(i)) return;
      std::unique_lock lock(fMutex);
      while (fDone[i] == 0) {
        if (fW.Idle) {
          fChanged.wait_for(lock, cIdleInterval, [&] { return fDone[i] != 0; });
          if (fDone[i] != 0) break;
          lock.unlock();
          const bool go = fW.Idle();
          lock.lock();
          if (!go) return;
        } else {
          fChanged.wait(lock, [&] { return fDone[i] != 0; });
        }
      }
      std::exception_ptr error = std::move(fErrors[i]);
      lock.unlock();
      fW.Deliver(i, error);
      lock.lock();
      fDelivered = i + 1;
      fChanged.notify_all();
    }
  }

  const size_t fCount;
  const size_t fWindow;
  const TQVOrderedWork& fW;
  const std::vector<size_t>& fAfter;
  std::mutex fMutex;
  std::condition_variable fChanged;
  size_t fFirstUnstarted = 0;
  size_t fDelivered = 0;
  bool fStop = false;
  std::vector<char> fStarted;
  std::vector<char> fDone;
  std::vector<std::exception_ptr> fErrors;
};

}  // namespace

void QVRunOrdered(size_t Count, unsigned Jobs, const TQVOrderedWork& Work,
                  const std::vector<size_t>& After) {
  if (Jobs == 0) Jobs = QVHardwareJobs();
  if (Jobs > Count) Jobs = static_cast<unsigned>(Count);
  if (Jobs <= 1) {
    runInline(Count, Work);
    return;
  }
  TRun run(Count, Jobs, Work, After);
  run.Run(Jobs);
}
