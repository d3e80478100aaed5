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

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace engine::parallel {

namespace detail {

// oneTBB's library is not built with ThreadSanitizer, which then cannot see that a piece of work
// starts after what the caller wrote before handing it out, and that the caller goes on only
// after every piece has ended. A Handoff tells it so: the caller calls fork() before the work
// is spread and join() after, each piece begin() and end(). Outside such a build it is empty.
class Handoff {
public:
#if defined(__SANITIZE_THREAD__)
    void fork()
    {
        __tsan_release(&token_);
    }
    void begin()
    {
        __tsan_acquire(&token_);
    }
    void end()
    {
        __tsan_release(&token_);
    }
    void join()
    {
        __tsan_acquire(&token_);
    }

private:
    char token_ = 0;
#else
    void fork() {}
    void begin() {}
    void end() {}
    void join() {}
#endif
};

} // namespace detail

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
    detail::Handoff handoff;
    handoff.fork();
    arena().execute([&] {
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, n, grain),
                                  [&](const oneapi::tbb::blocked_range<std::size_t> &r) {
                                      handoff.begin();
                                      fn(r.begin(), r.end());
                                      handoff.end();
                                  });
    });
    handoff.join();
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
    detail::Handoff handoff;
    handoff.fork();
    arena().execute([&] {
        oneapi::tbb::parallel_for(std::size_t(0), pieces, [&](std::size_t p) {
            handoff.begin();
            fn(p, n * p / pieces, n * (p + 1) / pieces);
            handoff.end();
        });
    });
    handoff.join();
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

// Runs fn() so that while its thread waits for fn's own parallel work it takes up no other
// work of the pool: for work done under a lock, or work that other jobs may wait for, where
// taking up one of those jobs meanwhile would leave the thread waiting for itself.
template <class F> void isolated(F &&fn)
{
    if (threads() == 1) {
        fn();
        return;
    }
    oneapi::tbb::this_task_arena::isolate(std::forward<F>(fn));
}

// Runs the jobs, in parallel when more than one thread is allowed.
template <class... F> void invoke(F &&...jobs)
{
    if (threads() == 1) {
        (jobs(), ...);
        return;
    }
    detail::Handoff handoff;
    handoff.fork();
    arena().execute([&] {
        oneapi::tbb::parallel_invoke([&] {
            handoff.begin();
            jobs();
            handoff.end();
        }...);
    });
    handoff.join();
}

} // namespace engine::parallel
