// The parallel layer: every item is visited once whatever the split, pieces come in range
// order, a sort sorts, work made in parallel is taken in order, and an exception in one piece
// reaches the caller.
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

// Items are made in parallel and taken one at a time in their order; a slot serves one item
// from its make to its take; a take that answers false ends the run, and an exception in a make
// reaches the caller.
TEST(Parallel, InOrderTakesItemsInOrderEachWithASlotOfItsOwn)
{
    struct Case {
        int threads;
        std::size_t n, slots, stopAt; // stopAt: the item whose take answers false (n: none)
    };
    for (const Case c : {Case{1, 0, 4, 0}, Case{1, 50, 4, 50}, Case{1, 50, 4, 7},
                         Case{8, 0, 16, 0}, Case{8, 1, 16, 1}, Case{8, 5000, 1, 5000},
                         Case{8, 5000, 3, 5000}, Case{8, 5000, 16, 5000}, Case{8, 5000, 16, 40}}) {
        const par::ScopedThreads pinned(c.threads);
        std::vector<std::atomic<long>> holder(c.slots);
        for (auto &h : holder)
            h = -1;
        std::vector<std::size_t> value(c.slots);
        std::atomic<std::size_t> made{0};
        std::atomic<bool> clash{false};
        std::vector<std::size_t> taken;
        par::inOrder(
            c.n, c.slots,
            [&](std::size_t i, std::size_t slot) {
                long free = -1;
                if (slot >= c.slots || !holder[slot].compare_exchange_strong(free, long(i)))
                    clash = true;
                else
                    value[slot] = i * i;
                ++made;
            },
            [&](std::size_t i, std::size_t slot) {
                if (slot >= c.slots || holder[slot] != long(i) || value[slot] != i * i)
                    clash = true;
                else
                    holder[slot] = -1;
                taken.push_back(i);
                return i != c.stopAt;
            });
        const std::size_t last = std::min(c.n, c.stopAt + 1);
        std::vector<std::size_t> expected(last);
        std::iota(expected.begin(), expected.end(), std::size_t(0));
        EXPECT_FALSE(clash) << "threads " << c.threads << " slots " << c.slots;
        EXPECT_EQ(taken, expected) << "threads " << c.threads << " slots " << c.slots;
        EXPECT_LE(made, std::min(c.n, last + c.slots));
    }

    const par::ScopedThreads pinned(8);
    EXPECT_THROW(par::inOrder(
                     1000, 8,
                     [](std::size_t i, std::size_t) {
                         if (i == 500)
                             throw std::runtime_error("item failed");
                     },
                     [](std::size_t, std::size_t) { return true; }),
                 std::runtime_error);
}
