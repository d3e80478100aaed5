/*
 * Settles how many threads the engine may use and holds the oneTBB pool for them. The machine's
 * count is read once and sizes the pool. An override changes only what threads() answers, not the
 * pool.
 */
#include "engine/parallel/parallel.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sched.h>

namespace engine::parallel {
namespace {

int coresAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    return oneapi::tbb::info::default_concurrency();
}

int readThreads()
{
    if (const char *pinned = std::getenv("DIR_THREADS")) {
        char *end = nullptr;
        const long n = std::strtol(pinned, &end, 10);
        // The whole value must parse: "8x", "0" and "" fall through to the core count, while 5000
        // becomes 1024.
        if (end != pinned && *end == '\0' && n > 0)
            return n > 1024 ? 1024 : static_cast<int>(n);
    }
    return coresAvailable();
}

int machineThreads()
{
    static const int n = readThreads();
    return n;
}

std::atomic<int> overridden{0};

} // namespace

int threads()
{
    const int o = overridden.load(std::memory_order_relaxed);
    return o > 0 ? o : machineThreads();
}

// Keeps the override it replaces, so nested scopes must end in reverse order.
ScopedThreads::ScopedThreads(int count) : previous_(overridden.exchange(count)) {}

ScopedThreads::~ScopedThreads()
{
    overridden.store(previous_);
}

oneapi::tbb::task_arena &arena()
{
    // At exit the workers are waited for, so that no thread outlives the process's statics
    // (and a leak checker sees every thread's memory given back).
    struct Pool {
        oneapi::tbb::task_scheduler_handle handle{oneapi::tbb::attach{}};
        oneapi::tbb::task_arena arena{machineThreads()};
        ~Pool()
        {
            // The arena must let go first: finalize cannot end the workers while an arena is still
            // active.
            arena.terminate();
            (void)oneapi::tbb::finalize(handle, std::nothrow);
        }
    };
    static Pool pool;
    return pool.arena;
}

} // namespace engine::parallel
