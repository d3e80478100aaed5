// The parallel layer: every item is visited once whatever the split, pieces come in range
// order, a sort sorts, and an exception in one piece reaches the caller.
#include "engine/parallel/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace par = engine::parallel;

// Splits n items in two ways, on one thread and on eight. The cases include no items at all and a
// grain larger than n.
TEST(Parallel, RangesAndPiecesCoverEveryItemOnce)
{
    struct Case {
        std::size_t n, grain;
    };
    for (const int threads : {1, 8})
        for (const Case c :
             {Case{0, 1}, Case{1, 1}, Case{7, 100}, Case{1000, 1}, Case{100000, 4096}}) {
            const par::ScopedThreads pinned(threads);
            // Ranges may run at the same time, so the counters are atomic. They start at zero, and
            // an item visited twice would end at 2.
            std::vector<std::atomic<int>> seen(c.n);
            par::forRanges(c.n, c.grain, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i)
                    ++seen[i];
            });
            for (std::size_t i = 0; i < c.n; ++i)
                ASSERT_EQ(seen[i].load(), 1) << "n " << c.n << " item " << i;

            const std::size_t pieces = par::piecesFor(c.n, c.grain);
            ASSERT_GE(pieces, 1u);
            std::vector<std::pair<std::size_t, std::size_t>> bounds(pieces);
            par::forPieces(c.n, pieces, [&](std::size_t p, std::size_t b, std::size_t e) {
                bounds[p] = {b, e};
            });
            // Each piece must begin where the one before it ended, and the last must end at n,
            // which rules out gaps and overlaps.
            std::size_t at = 0;
            for (const auto &[b, e] : bounds) {
                ASSERT_EQ(b, at) << "n " << c.n;
                at = e;
            }
            ASSERT_EQ(at, c.n);
        }
}

TEST(Parallel, SortAndErrors)
{
    const par::ScopedThreads pinned(8);
    std::vector<std::uint32_t> v(300000);
    // Repeatable disorder: i = 1 gives 427799, i = 2 gives 855598 and i = 3 wraps round to 283394.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint32_t>((i * 2654435761u) % 1000003u);
    par::sort(v.begin(), v.end(), std::less<>(), 1000);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));

    EXPECT_THROW(par::forRanges(100000, 10,
                                [](std::size_t b, std::size_t e) {
                                    // Item 50000 lies in exactly one range, so exactly one call
                                    // throws.
                                    if (b <= 50000 && 50000 < e)
                                        throw std::runtime_error("piece failed");
                                }),
                 std::runtime_error);
}
