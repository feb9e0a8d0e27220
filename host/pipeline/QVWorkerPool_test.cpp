#include "QVWorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QVDomMemory.h"

namespace {

/// Work that takes a little while, longer for some items, so that threads overtake each other.
void busy(size_t I) { std::this_thread::sleep_for(std::chrono::microseconds((I * 37) % 300)); }

/// Work that notes the order in which the items start, and is busy a while with each.
std::function<void(size_t)> noteStart(std::vector<size_t>& Started, std::mutex& Mutex) {
  return [&Started, &Mutex](size_t I) {
    {
      std::lock_guard lock(Mutex);
      Started.push_back(I);
    }
    busy(I);
  };
}

TEST(WorkerPoolTest, DeliversEveryItemOnceInOrderWhateverTheThreads) {
  for (unsigned jobs : {1u, 2u, 8u, 0u}) {
    for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(200)}) {
      std::vector<int> outcome(count, -1);
      std::vector<size_t> delivered;
      TQVOrderedWork w;
      w.Work = [&](size_t I) {
        busy(I);
        outcome[I] = static_cast<int>(I * 2);
      };
      w.Deliver = [&](size_t I, std::exception_ptr E) {
        EXPECT_FALSE(E);
        EXPECT_EQ(outcome[I], static_cast<int>(I * 2));
        delivered.push_back(I);
      };
      QVRunOrdered(count, jobs, w);
      std::vector<size_t> expected(count);
      for (size_t i = 0; i < count; ++i) expected[i] = i;
      EXPECT_EQ(delivered, expected) << "jobs " << jobs << ", count " << count;
    }
  }
}

// Items sharing a file never run at the same time, and run in their order.
TEST(WorkerPoolTest, ItemsThatShareAFileRunOneAfterTheOther) {
  const size_t count = 120;
  std::vector<size_t> after(count, SIZE_MAX);
  for (size_t i = 3; i < count; i += 3) after[i] = i - 3;  // every third item shares one file
  std::atomic<int> running{0};
  std::atomic<bool> overlap{false};
  std::vector<size_t> order;
  std::mutex orderMutex;
  TQVOrderedWork w;
  w.Work = [&](size_t I) {
    if (I % 3 == 0) {
      if (running.fetch_add(1) != 0) overlap = true;
      {
        std::lock_guard lock(orderMutex);
        order.push_back(I);
      }
      busy(I);
      running.fetch_sub(1);
    } else {
      busy(I);
    }
  };
  w.Deliver = [](size_t, std::exception_ptr) {};
  QVRunOrdered(count, 8, w, after);
  EXPECT_FALSE(overlap);
  for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k * 3);
}

// Items of a large share of the whole cost start first, the largest before the others, even at
// the end of the list and beyond the window; the rest start in their order, and the deliveries
// keep the item order. An item waiting for an earlier one sharing its file still waits.
TEST(WorkerPoolTest, LargeItemsStartFirstAndAreDeliveredInTheirTurn) {
  const size_t count = 400;
  std::vector<uint64_t> cost(count, 1);
  cost[399] = 1000;  // the largest, last in the list
  cost[250] = 900;
  cost[390] = 800;  // waits for 250 (the same file)
  std::vector<size_t> after(count, SIZE_MAX);
  after[390] = 250;
  std::vector<size_t> started, delivered;
  std::mutex startedMutex;
  TQVOrderedWork w;
  w.Work = noteStart(started, startedMutex);
  w.Deliver = [&](size_t I, std::exception_ptr) { delivered.push_back(I); };
  QVRunOrdered(count, 2, w, after, cost);
  ASSERT_EQ(started.size(), count);
  EXPECT_EQ(started[0] + started[1], 399u + 250u);  // the two threads take the two largest
  size_t at390 = 0, at250 = 0;
  for (size_t k = 0; k < count; ++k) {
    if (started[k] == 390) at390 = k;
    if (started[k] == 250) at250 = k;
  }
  EXPECT_LT(at250, at390);
  for (size_t k = 0; k < count; ++k) EXPECT_EQ(delivered[k], k);
}

// An item whose cost is large for the work still to start, anywhere in the list, starts while
// every other thread still has at least twice its cost ahead of it, so that one taking a few
// times what its cost says (a large unit's tree) still does not end long after the others.
// Started in its turn it would leave too little behind it.
TEST(WorkerPoolTest, ALargeItemStartsWhileTheOthersHaveMuchWorkLeft) {
  struct TCase {
    size_t Count;
    unsigned Jobs;
    std::vector<std::pair<size_t, uint64_t>> Large;  // item, cost; every other item costs 1
  };
  const TCase cases[] = {
      {300, 2, {{150, 40}}},             // the middle of the list
      {600, 4, {{300, 40}}},             //
      {400, 3, {{100, 30}}},             // small enough to start in its turn
      {500, 2, {{200, 40}, {350, 40}}},  // two of them
      {300, 4, {{299, 30}}},             // the last item
  };
  for (const auto& c : cases) {
    std::vector<uint64_t> cost(c.Count, 1);
    for (auto [item, itemCost] : c.Large) cost[item] = itemCost;
    std::vector<size_t> started, delivered;
    std::mutex startedMutex;
    TQVOrderedWork w;
    w.Work = noteStart(started, startedMutex);
    w.Deliver = [&](size_t I, const std::exception_ptr&) { delivered.push_back(I); };
    QVRunOrdered(c.Count, c.Jobs, w, {}, cost);
    ASSERT_EQ(started.size(), c.Count);
    for (auto [item, itemCost] : c.Large) {
      uint64_t afterIt = 0;  // the cost of what starts after it
      bool seen = false;
      for (size_t i : started) {
        if (seen) afterIt += cost[i];
        seen = seen || i == item;
      }
      EXPECT_GE(afterIt, 2 * itemCost * c.Jobs)
          << "item " << item << " of " << c.Count << " on " << c.Jobs << " threads";
    }
    std::vector<size_t> expected(c.Count);
    for (size_t i = 0; i < c.Count; ++i) expected[i] = i;
    EXPECT_EQ(delivered, expected);
  }
}

// Items large for the whole run but not yet needed out of their turn start from the beginning,
// the largest first, on half of the threads, and never more of them at once; the other threads
// go on in item order. (Left to their turn, or to the end, they would run on every thread at
// once, each with a DOM of its size.)
TEST(WorkerPoolTest, LargeItemsRunOnHalfTheThreadsFromTheStart) {
  struct TCase {
    unsigned Jobs;
    std::vector<std::pair<size_t, uint64_t>> Large;  // item, cost; 600 others cost 1 each
  };
  const TCase cases[] = {
      {4, {{100, 20}, {200, 20}, {300, 24}, {400, 20}, {500, 20}, {599, 20}}},
      {2, {{150, 20}, {450, 30}}},
      {6, {{10, 12}, {20, 12}, {30, 12}, {300, 12}, {590, 12}, {591, 12}, {592, 12}}},
  };
  for (const auto& c : cases) {
    const size_t count = 600 + c.Large.size();
    std::vector<uint64_t> cost(count, 1);
    std::vector<char> large(count, 0);
    for (auto [item, itemCost] : c.Large) {
      cost[item] = itemCost;
      large[item] = 1;
    }
    std::mutex mutex;
    std::vector<size_t> started, delivered;
    unsigned running = 0, mostAtOnce = 0;
    TQVOrderedWork w;
    w.Work = [&](size_t I) {
      {
        std::lock_guard lock(mutex);
        started.push_back(I);
        if (large[I]) mostAtOnce = std::max(mostAtOnce, ++running);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200 * cost[I]));
      std::lock_guard lock(mutex);
      if (large[I]) --running;
    };
    w.Deliver = [&](size_t I, std::exception_ptr) { delivered.push_back(I); };
    QVRunOrdered(count, c.Jobs, w, {}, cost);
    ASSERT_EQ(started.size(), count);
    const unsigned half = std::max(1u, c.Jobs / 2);
    EXPECT_EQ(mostAtOnce, half) << c.Jobs << " threads";
    // The largest, as many as half the threads, are among the first items each thread takes.
    std::vector<size_t> byCost;
    for (auto [item, itemCost] : c.Large) byCost.push_back(item);
    std::stable_sort(byCost.begin(), byCost.end(),
                     [&](size_t A, size_t B) { return cost[A] > cost[B]; });
    const std::vector<size_t> early(started.begin(), started.begin() + 2 * c.Jobs);
    for (size_t k = 0; k < half; ++k)
      EXPECT_NE(std::find(early.begin(), early.end(), byCost[k]), early.end())
          << "item " << byCost[k] << " on " << c.Jobs << " threads";
    std::vector<size_t> expected(count);
    for (size_t i = 0; i < count; ++i) expected[i] = i;
    EXPECT_EQ(delivered, expected);
  }
}

// Once a run's large items are done, the DOM memory keeps only a few free chunks for the small
// items left, and the next run starts with the full number again.
TEST(WorkerPoolTest, OnceTheLargeItemsAreDoneFewFreeDomChunksKeepTheirMemory) {
  constexpr unsigned cJobs = 4;
  const size_t full = TQVChunkHeap::cKeepFree;
  const size_t count = 604;
  std::vector<uint64_t> cost(count, 1);
  for (size_t i = 0; i < 4; ++i) cost[100 * i + 50] = 100;  // large: started early
  std::mutex mutex;
  std::vector<size_t> keptDuringLarge;
  size_t keptAtTheEnd = 0;
  TQVOrderedWork w;
  w.Work = [&](size_t I) {
    if (cost[I] > 1) {
      const size_t before = QVDomMemory().KeepFree();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard lock(mutex);
      keptDuringLarge.push_back(before);
      keptDuringLarge.push_back(QVDomMemory().KeepFree());
    } else if (I == count - 1) {
      // The last item waits for the narrowing (a bound keeps a failing pool from hanging).
      for (int k = 0; k < 5000 && QVDomMemory().KeepFree() == full; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      keptAtTheEnd = QVDomMemory().KeepFree();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  };
  w.Deliver = [](size_t, std::exception_ptr) {};
  QVRunOrdered(count, cJobs, w, {}, cost);
  if (!QVDomMemoryInUse()) GTEST_SKIP() << "the DOMs stay on malloc in this build";
  EXPECT_EQ(keptDuringLarge, std::vector<size_t>(8, full)) << "narrowed before the last was done";
  EXPECT_EQ(keptAtTheEnd, 2 * cJobs);
  EXPECT_EQ(QVDomMemory().KeepFree(), full);
}

// A slow item (a generated unit of megabytes) holds up the deliveries, not the other threads:
// they go on with hundreds of the items after it meanwhile.
TEST(WorkerPoolTest, OneSlowItemDoesNotStopTheOtherThreads) {
  const size_t count = 1000, wanted = 600;
  std::atomic<size_t> done{0};
  size_t doneWhenReleased = 0;
  TQVOrderedWork w;
  w.Work = [&](size_t I) {
    if (I == 0) {
      // Waits for the others (a bound keeps a failing pool from hanging the test).
      for (int k = 0; k < 2000 && done.load() < wanted; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      doneWhenReleased = done.load();
    }
    done.fetch_add(1);
  };
  w.Deliver = [](size_t, std::exception_ptr) {};
  QVRunOrdered(count, 2, w);
  EXPECT_GE(doneWhenReleased, wanted);
}

// Every index is visited once whatever the threads; a short list stays on the calling thread;
// what a range raises leaves once all threads are done, the lowest range's exception first.
TEST(WorkerPoolTest, ParallelForVisitsEveryIndexOnceAndRaisesTheFirstFailure) {
  for (unsigned jobs : {1u, 4u, 0u}) {
    for (size_t count : {size_t(0), size_t(5), size_t(511), size_t(5000)}) {
      std::vector<std::atomic<int>> seen(count);
      QVParallelFor(count, jobs, [&](size_t Begin, size_t End) {
        for (size_t i = Begin; i < End; ++i) seen[i].fetch_add(1);
      });
      size_t once = 0;
      for (auto& s : seen) once += s.load() == 1;
      EXPECT_EQ(once, count) << "jobs " << jobs << ", count " << count;
    }
  }
  const auto caller = std::this_thread::get_id();
  QVParallelFor(100, 8, [&](size_t, size_t) { EXPECT_EQ(std::this_thread::get_id(), caller); });
  std::atomic<size_t> visited{0};
  try {
    QVParallelFor(5000, 4, [&](size_t Begin, size_t End) {
      visited.fetch_add(End - Begin);
      if (Begin >= 1000) throw std::runtime_error("from " + std::to_string(Begin));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "from 1024");
  }
  EXPECT_EQ(visited.load(), 5000u);
}

// Each index runs once, on threads of their own even for a few (as many as there are jobs at
// most); what an index raises leaves once all are done, the lowest index's first.
TEST(WorkerPoolTest, ParallelEachRunsEveryIndexOnceOnThreadsAndRaisesTheFirstFailure) {
  for (unsigned jobs : {1u, 3u, 0u}) {
    for (size_t count : {size_t(0), size_t(1), size_t(19)}) {
      std::vector<std::atomic<int>> seen(count);
      QVParallelEach(count, jobs, [&](size_t I) { seen[I].fetch_add(1); });
      size_t once = 0;
      for (auto& s : seen) once += s.load() == 1;
      EXPECT_EQ(once, count) << "jobs " << jobs << ", count " << count;
    }
  }
  // Three long steps on three jobs overlap: each waits until all have started.
  std::atomic<int> started{0};
  QVParallelEach(3, 3, [&](size_t) {
    started.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() < 3 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  });
  EXPECT_EQ(started.load(), 3);
  std::atomic<size_t> visited{0};
  try {
    QVParallelEach(10, 4, [&](size_t I) {
      visited.fetch_add(1);
      if (I == 3 || I == 7) throw std::runtime_error("from " + std::to_string(I));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "from 3");
  }
  EXPECT_EQ(visited.load(), 10u);
}

// What an item's work raised comes to its Deliver in its turn; the items before it are all
// delivered, and an exception out of Deliver ends the run there.
TEST(WorkerPoolTest, FailuresArriveInTheirTurnAndAFailingDeliverEndsTheRun) {
  for (unsigned jobs : {1u, 4u}) {
    std::vector<size_t> delivered;
    TQVOrderedWork w;
    w.Work = [](size_t I) {
      busy(I);
      if (I == 7 || I == 30) throw std::runtime_error("item " + std::to_string(I));
    };
    w.Deliver = [&](size_t I, std::exception_ptr E) {
      delivered.push_back(I);
      if (E) std::rethrow_exception(E);
    };
    try {
      QVRunOrdered(50, jobs, w);
      ADD_FAILURE() << "no exception, jobs " << jobs;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 7");
    }
    EXPECT_EQ(delivered.size(), 8u) << "jobs " << jobs;
    EXPECT_EQ(delivered.back(), 7u);
  }
}

TEST(WorkerPoolTest, BeforeOrIdleAnsweringFalseStopsTheDeliveries) {
  for (unsigned jobs : {1u, 4u}) {
    std::vector<size_t> delivered;
    TQVOrderedWork w;
    w.Before = [](size_t I) { return I < 5; };
    w.Work = busy;
    w.Deliver = [&](size_t I, std::exception_ptr) { delivered.push_back(I); };
    QVRunOrdered(40, jobs, w);
    EXPECT_EQ(delivered, (std::vector<size_t>{0, 1, 2, 3, 4})) << "jobs " << jobs;
  }
  // Idle is asked while the calling thread waits: a slow item gets cancelled.
  std::atomic<bool> release{false};
  std::vector<size_t> delivered;
  int idles = 0;
  TQVOrderedWork w;
  w.Work = [&](size_t I) {
    while (I == 2 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  w.Deliver = [&](size_t I, std::exception_ptr) { delivered.push_back(I); };
  w.Idle = [&] {
    if (++idles < 3) return true;
    release = true;  // lets the worker finish so that the run can end
    return false;
  };
  QVRunOrdered(10, 4, w);
  EXPECT_EQ(delivered, (std::vector<size_t>{0, 1}));
  EXPECT_GE(idles, 3);
}

}  // namespace
