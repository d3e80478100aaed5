// The engine's threads: how many it may use, and the few shapes of parallel work it runs (ranges
// of rows, a sort, independent jobs), on oneTBB's work-stealing pool.
//
// oneTBB rather than the C++17 parallel algorithms: those take no thread count and no grain, so
// neither a benchmark nor a small table could keep the work on the calling thread, and libstdc++
// runs them on oneTBB anyway. Every call here runs on the calling thread when the work is smaller
// than two grains or one thread is allowed, so small tables and one core pay nothing for it.
//
// The number of threads follows the cores this process may run on (taskset and cgroups
// included); DIR_THREADS, a positive number, pins it for benchmarks. An exception thrown by a
// piece of work reaches the caller once every piece has stopped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_arena.h>

namespace engine::parallel {

// The threads the engine may use, at least 1: DIR_THREADS when it is set to a positive number,
// otherwise the cores this process may run on. Read once.
int threads();

// For tests: while it lives, threads() answers `count` (1 runs everything on the calling
// thread), so one process can compare the parallel paths with the sequential ones. The pool
// keeps the size of the machine's count: more than that splits the work, in fewer threads.
class ScopedThreads {
public:
    explicit ScopedThreads(int count);
    ~ScopedThreads();
    ScopedThreads(const ScopedThreads &) = delete;
    ScopedThreads &operator=(const ScopedThreads &) = delete;

private:
    int previous_;
};

// The pool every parallel call of the engine runs in, sized by the machine's count. A static: the
// pool lives for the process, like the cores it stands for.
oneapi::tbb::task_arena &arena();

// Whether work of n items, in pieces of at least grain items, is worth spreading.
inline bool worthSpreading(std::size_t n, std::size_t grain)
{
    return n >= 2 * grain && threads() > 1;
}

// Calls fn(begin, end) over pieces covering [0, n) that are each at least grain items long
// (the last may be shorter), in parallel when that pays; pieces are disjoint and in no
// particular order.
template <class F> void forRanges(std::size_t n, std::size_t grain, F &&fn)
{
    if (n == 0)
        return;
    if (!worthSpreading(n, grain)) {
        fn(std::size_t(0), n);
        return;
    }
    arena().execute([&] {
        oneapi::tbb::parallel_for(
            oneapi::tbb::blocked_range<std::size_t>(0, n, grain),
            [&](const oneapi::tbb::blocked_range<std::size_t> &r) { fn(r.begin(), r.end()); });
    });
}

// Calls fn(piece, begin, end) for exactly `pieces` consecutive pieces of [0, n) of nearly equal
// size (piece 0 first in the range), in parallel when that pays: for work whose pieces keep
// results of their own that are then joined in order (counts, lists of rows).
template <class F> void forPieces(std::size_t n, std::size_t pieces, F &&fn)
{
    if (pieces <= 1 || threads() == 1) {
        for (std::size_t p = 0; p < pieces; ++p)
            fn(p, n * p / pieces, n * (p + 1) / pieces);
        return;
    }
    arena().execute([&] {
        oneapi::tbb::parallel_for(std::size_t(0), pieces, [&](std::size_t p) {
            fn(p, n * p / pieces, n * (p + 1) / pieces);
        });
    });
}

// How many pieces forPieces should cut n items into so that each holds at least grain items:
// 1 when spreading does not pay, otherwise a few per thread for balance.
inline std::size_t piecesFor(std::size_t n, std::size_t grain)
{
    if (!worthSpreading(n, grain))
        return 1;
    const std::size_t most = n / grain;
    const std::size_t wanted = static_cast<std::size_t>(threads()) * 4;
    return most < wanted ? most : wanted;
}

// Sorts [first, last) by less (not stable), in parallel when the range is at least `grain` long.
template <class It, class Less> void sort(It first, It last, Less less, std::size_t grain = 1 << 16)
{
    const auto n = static_cast<std::size_t>(last - first);
    if (n < grain || threads() == 1) {
        std::sort(first, last, less);
        return;
    }
    arena().execute([&] { oneapi::tbb::parallel_sort(first, last, less); });
}

// Runs the jobs, in parallel when more than one thread is allowed.
template <class... F> void invoke(F &&...jobs)
{
    if (threads() == 1) {
        (jobs(), ...);
        return;
    }
    arena().execute([&] { oneapi::tbb::parallel_invoke(std::forward<F>(jobs)...); });
}

} // namespace engine::parallel
