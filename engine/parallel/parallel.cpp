#include "engine/parallel/parallel.h"

#include <oneapi/tbb/info.h>

#include <cstdlib>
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
        if (end != pinned && *end == '\0' && n > 0)
            return n > 1024 ? 1024 : static_cast<int>(n);
    }
    return coresAvailable();
}

} // namespace

int threads()
{
    static const int n = readThreads();
    return n;
}

oneapi::tbb::task_arena &arena()
{
    static oneapi::tbb::task_arena pool(threads());
    return pool;
}

} // namespace engine::parallel
