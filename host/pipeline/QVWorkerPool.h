// Runs the items of a run (the files of a project) on several threads and hands their outcomes
// back on the calling thread one by one in item order, so that whatever the caller does with them
// (results, records, events, progress) happens exactly as in a run on one thread. Qt-free, so the
// headless runner and the GUI share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

/// How many threads a run uses when the user asks for "all of them": the machine's cores.
unsigned QVHardwareJobs();

/// What the caller of QVRunOrdered provides. Work runs on a worker thread (or on the calling
/// thread when Jobs is 1) and must touch only what belongs to its item; the other three always
/// run on the calling thread.
struct TQVOrderedWork {
  /// Before item I is delivered (before it runs on one thread): false stops the run there, item I
  /// and those after it are not delivered. This is where progress is shown and cancellation read.
  std::function<bool(size_t I)> Before;
  /// Produces item I's outcome into storage the caller keeps per item.
  std::function<void(size_t I)> Work;
  /// Takes item I's outcome; Error is what Work raised (null if nothing). The run stops after an
  /// item whose Deliver raises, and the exception leaves QVRunOrdered.
  std::function<void(size_t I, std::exception_ptr Error)> Deliver;
  /// Called every few milliseconds while the calling thread waits for an outcome (a GUI pumps
  /// its events here); false stops the run as Before does. May be empty.
  std::function<bool()> Idle;
};

/// Runs Count items with up to Jobs threads (0: QVHardwareJobs()). Items start in index order and
/// at most a bounded number per thread run ahead of the last delivered one, so outcomes waiting
/// for their turn stay few. After[I], when given (same size as Count), names an earlier item that
/// must have finished its Work before item I starts (items sharing a file), or SIZE_MAX for none;
/// such an item is passed over until then. When the run stops early, the items already started
/// finish their Work but are not delivered.
///
/// Cost[I], when given (same size as Count), is how much work item I is (its file's size): an
/// item that one thread could not finish in time if it started in its turn (one whose cost is a
/// third or more of each thread's share of the cost not yet started: a generated unit of
/// megabytes anywhere in the list, or any item near the end) starts out of its turn, the
/// largest first, outside the window; so do items large for the whole run, from its start, on
/// up to half of the threads, so that few of them are in memory at once. Outcomes are delivered
/// in item order all the same.
void QVRunOrdered(size_t Count, unsigned Jobs, const TQVOrderedWork& Work,
                  const std::vector<size_t>& After = {}, const std::vector<uint64_t>& Cost = {});

/// Runs Body over the indices [0, Count) in ranges, on up to Jobs threads (0: QVHardwareJobs())
/// in no particular order; Body must touch only what belongs to its indices. For the many small
/// steps before a run (a stat of each of thousands of files); short lists stay on the calling
/// thread. What Body raises leaves QVParallelFor once every thread has stopped (the exception of
/// the lowest range that raised).
void QVParallelFor(size_t Count, unsigned Jobs,
                   const std::function<void(size_t Begin, size_t End)>& Body);

/// Runs Body for each index of [0, Count) on up to Jobs threads (0: QVHardwareJobs()), one index
/// at a time, in no particular order: for a few large steps each worth a thread (the hit tables
/// of a run's queries). What Body raises leaves once every thread has stopped (the exception of
/// the lowest index that raised).
void QVParallelEach(size_t Count, unsigned Jobs, const std::function<void(size_t I)>& Body);
