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
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_arena.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace engine::parallel {

namespace detail {

#if defined(__SANITIZE_THREAD__)
inline void acquire(const void *at)
{
    __tsan_acquire(const_cast<void *>(at));
}
inline void release(const void *at)
{
    __tsan_release(const_cast<void *>(at));
}
#else
inline void acquire(const void *) {}
inline void release(const void *) {}
#endif

// What oneTBB runs on its threads for a call below: `fn`, behind a body that tells
// ThreadSanitizer of the edges that oneTBB makes inside its own library, where the race
// detector sees no synchronisation: what the caller did before the call happens before each
// piece, and each piece before what the caller does once the call returns (joined()). A body
// made on the caller, and each copy that oneTBB makes to hand it to another thread, releases
// at its own address, which the copy, or the piece that runs it, acquires before reading
// anything; the address is the body's own, so nothing is read to find it. A copy also
// acquires at its own address before it is written, and releases there when it goes: oneTBB
// recycles the memory of its tasks from thread to thread. Pieces get no edge
// between each other, so a race between two pieces is still reported. Without the race
// detector, every step is empty.
template <class Fn> class Body {
public:
    explicit Body(const Fn &fn) : fn_(&fn) { release(this); }
    Body(const Body &other) : fn_(of(other, this)) { release(this); }
    ~Body() { release(this); }
    Body &operator=(const Body &) = delete;

    template <class... A> decltype(auto) operator()(A &&...args) const
    {
        acquire(this);
        const Done done{fn_};
        return (*fn_)(std::forward<A>(args)...);
    }

private:
    // Releases at fn's address however the piece ends, for joined().
    struct Done {
        const Fn *fn;
        ~Done() { release(fn); }
    };
    static const Fn *of(const Body &other, const Body *self)
    {
        acquire(self);
        acquire(&other);
        return other.fn_;
    }

    const Fn *fn_;
};

// Releases, or acquires, at an address when it goes, however its scope ends.
struct ReleaseOnExit {
    const void *at;
    ~ReleaseOnExit() { release(at); }
};
struct AcquireOnExit {
    const void *at;
    ~AcquireOnExit() { acquire(at); }
};

// On the caller, once the call has returned: every piece of `fn` happened before.
template <class Fn> void joined(const Fn &fn)
{
    acquire(&fn);
}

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
    const auto call = [&fn](const oneapi::tbb::blocked_range<std::size_t> &r) {
        fn(r.begin(), r.end());
    };
    const detail::Body body(call);
    arena().execute([&] {
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, n, grain), body);
    });
    detail::joined(call);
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
    const auto call = [&fn, n, pieces](std::size_t p) {
        fn(p, n * p / pieces, n * (p + 1) / pieces);
    };
    const detail::Body body(call);
    arena().execute([&] { oneapi::tbb::parallel_for(std::size_t(0), pieces, body); });
    detail::joined(call);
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
#if defined(__SANITIZE_THREAD__)
    // oneTBB's sort moves the items on its threads inside its own code, and the race detector
    // could only be told of the handoff at each comparison, which makes a sort of a few hundred
    // thousand items take it many minutes. The comparisons only read what the caller wrote,
    // so the race-detected build sorts on the calling thread.
    std::sort(first, last, less);
#else
    arena().execute([&] { oneapi::tbb::parallel_sort(first, last, less); });
#endif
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

// Calls make(i, slot) for every i in [0, n), in parallel, and take(i, slot) for each in the order
// of i, one at a time, each as soon as make(i) and take(i - 1) are done. At most `slots` items
// are under way at once, and item i has slot i % slots to itself from the start of make(i) to
// the end of take(i): a buffer of its own that make fills and take empties. take returning false
// ends the run: no item after it is taken, and none is started (those under way are still made).
// For work whose results must leave in order (output written in row order) without a pause after
// every round of it. On one thread, make(i, 0) then take(i, 0) in turn.
template <class Make, class Take>
void inOrder(std::size_t n, std::size_t slots, Make &&make, Take &&take)
{
    if (threads() == 1 || slots <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            make(i, std::size_t(0));
            if (!take(i, std::size_t(0)))
                return;
        }
        return;
    }
    // The edges oneTBB makes inside its own library, where the race detector sees none: the
    // caller before every stage, make(i) before take(i), take(i) before make(i + slots), each
    // serial stage before its next turn, and every stage, however it ends, before the caller
    // goes on, however the run ends.
    std::vector<char> slotTags(slots);
    char given = 0;
    char taken = 0;
    char done = 0;
    std::size_t next = 0;
    std::atomic<bool> stopped{false};
    char start = 0;
    detail::release(&start);
    const detail::AcquireOnExit joined{&done};
    using oneapi::tbb::filter_mode;
    using oneapi::tbb::make_filter;
    const auto give = [&](oneapi::tbb::flow_control &flow) -> std::size_t {
        detail::acquire(&start);
        const detail::ReleaseOnExit toCaller{&done};
        detail::acquire(&given);
        const detail::ReleaseOnExit toNext{&given};
        if (next == n || stopped.load(std::memory_order_relaxed)) {
            flow.stop();
            return 0;
        }
        return next++;
    };
    const auto made = [&](std::size_t i) {
        detail::acquire(&start);
        const detail::ReleaseOnExit toCaller{&done};
        detail::acquire(&slotTags[i % slots]);
        const detail::ReleaseOnExit toTake{&slotTags[i % slots]};
        make(i, i % slots);
        return i;
    };
    const auto took = [&](std::size_t i) {
        detail::acquire(&start);
        const detail::ReleaseOnExit toCaller{&done};
        detail::acquire(&taken);
        const detail::ReleaseOnExit toNext{&taken};
        detail::acquire(&slotTags[i % slots]);
        const detail::ReleaseOnExit toMake{&slotTags[i % slots]};
        if (!stopped.load(std::memory_order_relaxed) && !take(i, i % slots))
            stopped.store(true, std::memory_order_relaxed);
    };
    // oneTBB copies each stage's body on the caller inside the call and runs the copies on its
    // threads: Body gives the race detector the edge from each copy to the stage that reads it.
    const detail::Body giveBody(give);
    const detail::Body madeBody(made);
    const detail::Body tookBody(took);
    arena().execute([&] {
        oneapi::tbb::parallel_pipeline(
            slots, make_filter<void, std::size_t>(filter_mode::serial_in_order, giveBody) &
                       make_filter<std::size_t, std::size_t>(filter_mode::parallel, madeBody) &
                       make_filter<std::size_t, void>(filter_mode::serial_in_order, tookBody));
    });
}

// Runs the jobs, in parallel when more than one thread is allowed.
template <class... F> void invoke(F &&...jobs)
{
    if (threads() == 1) {
        (jobs(), ...);
        return;
    }
    arena().execute([&] { oneapi::tbb::parallel_invoke(detail::Body(jobs)...); });
    (detail::joined(jobs), ...);
}

} // namespace engine::parallel
