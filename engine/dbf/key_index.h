// An in-memory hash index from composite integer keys to row numbers, used by hash joins.
//
// Keys are one or more 64-bit codes per entry (numbers as they are, or codes that a join gave
// to texts). Keys whose parts all lie in narrow ranges are indexed directly by value (the parts
// combined as digits of mixed radix), which makes probing one array access, and when no key
// repeats (an account, a street: the usual join to a table's own key) the array holds the rows
// themselves and nothing else is kept; when keys repeat (the telephones of an account), the
// rows are laid out slot by slot, the array holds where each slot's rows begin, and one bit
// per entry marks the last of its slot. Otherwise entries are chained per hash bucket and the
// stored codes are compared. Entries with equal keys come out in the order they were given.
//
// Ownership: an index owns its arrays and frees them with itself. A table's own indexes the
// Table shares with the joins that read them (Table::index); a join builds one of its own for
// a run and keeps it in its executor. build() takes the row numbers over; its key function may read
// them through a pointer taken before the call, since moving the vector into the index keeps its
// block.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/memory/large.h"
#include "engine/parallel/parallel.h"

namespace engine::dbf {

class KeyIndex {
public:
    static constexpr std::uint32_t kEnd = 0;

    // Builds over `count` entries: rows[i] is the row of entry i, keyOf(i, part) its codes.
    template <class KeyOf>
    static KeyIndex build(memory::LargeVector<std::uint32_t> rows, std::size_t parts, KeyOf keyOf);

    // Entry handles start at 1; kEnd ends a chain.
    std::uint32_t first(const std::int64_t *key) const;
    std::uint32_t next(std::uint32_t handle) const
    {
        if (unique_)
            return kEnd;
        if (direct_)
            return (last_[(handle - 1) / 64] >> ((handle - 1) % 64)) & 1 ? kEnd : handle + 1;
        return next_[handle - 1];
    }
    // Every key has one entry at most: first() is the only match.
    bool unique() const { return unique_; }
    // The most entries that one key may have: exact when keys are indexed by value, and the
    // longest chain of a bucket otherwise. What a join bounds its rows by before it runs.
    std::uint32_t mostMatches() const { return most_; }
    // In bucket mode a chain also holds other keys of the same bucket: check with matches().
    bool matches(std::uint32_t handle, const std::int64_t *key) const
    {
        if (direct_)
            return true;
        const std::int64_t *own = &codes_[std::size_t(handle - 1) * parts_];
        for (std::size_t p = 0; p < parts_; ++p)
            if (own[p] != key[p])
                return false;
        return true;
    }
    std::uint32_t row(std::uint32_t handle) const
    {
        return unique_ || inOrder_ ? handle - 1 : rows_[handle - 1];
    }
    // The bytes its arrays hold.
    std::size_t bytes() const
    {
        return (heads_.capacity() + next_.capacity() + rows_.capacity()) * sizeof(std::uint32_t) +
               last_.capacity() * sizeof(std::uint64_t) + codes_.capacity() * sizeof(std::int64_t);
    }

    static std::uint64_t hash(const std::int64_t *key, std::size_t parts)
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::size_t p = 0; p < parts; ++p) {
            h ^= static_cast<std::uint64_t>(key[p]);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return h;
    }

private:
    static constexpr std::size_t kMaxParts = 4;    // direct mode only
    static constexpr std::size_t kGrain = 1 << 14; // entries per piece of the parallel passes

    std::size_t parts_ = 1;
    bool direct_ = false;
    bool unique_ = false;  // direct mode: heads_ holds row + 1, next_ and rows_ are empty
    bool inOrder_ = false; // direct mode with repeated keys: entry e is row e, rows_ is empty
    std::uint32_t most_ = 0;
    std::int64_t min_[kMaxParts] = {};
    std::uint64_t range_[kMaxParts] = {};
    std::uint64_t mask_ = 0; // bucket mode: bucket count - 1; direct mode: slot count
    // Bucket mode: each bucket's first entry + 1. Direct mode with repeated keys: slot s's
    // entries are rows_[heads_[s], heads_[s + 1]).
    memory::UninitVector<std::uint32_t> heads_;
    memory::UninitVector<std::uint32_t> next_; // bucket mode only
    memory::LargeVector<std::uint32_t> rows_;
    memory::LargeVector<std::uint64_t> last_; // direct mode with repeated keys: bit e, entry e
                                              // is the last of its slot
    memory::LargeVector<std::int64_t> codes_; // bucket mode only
};

template <class KeyOf>
KeyIndex KeyIndex::build(memory::LargeVector<std::uint32_t> rows, std::size_t parts, KeyOf keyOf)
{
    KeyIndex ix;
    ix.parts_ = parts;
    const std::size_t n = rows.size();

    if (parts <= kMaxParts && n > 0) {
        // The slots of direct mode: the product of the parts' ranges, if it stays small.
        // (a small table may take up to 64 K slots: 256 KB, which stays in the cache)
        const std::uint64_t limit = 4 * std::uint64_t(n) + 65536;
        std::uint64_t slots = 1;
        for (std::size_t p = 0; p < parts && slots <= limit; ++p) {
            // The part's range, in pieces of the entries.
            const std::size_t pieces = parallel::piecesFor(n, kGrain);
            std::vector<std::pair<std::int64_t, std::int64_t>> range(pieces);
            parallel::forPieces(n, pieces,
                                [&](std::size_t piece, std::size_t begin, std::size_t end) {
                                    std::int64_t lo = keyOf(begin, p);
                                    std::int64_t hi = lo;
                                    for (std::size_t i = begin + 1; i < end; ++i) {
                                        const std::int64_t k = keyOf(i, p);
                                        lo = k < lo ? k : lo;
                                        hi = k > hi ? k : hi;
                                    }
                                    range[piece] = {lo, hi};
                                });
            std::int64_t lo = range[0].first;
            std::int64_t hi = range[0].second;
            for (const auto &[l, h] : range) {
                lo = l < lo ? l : lo;
                hi = h > hi ? h : hi;
            }
            const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
            ix.min_[p] = lo;
            ix.range_[p] = span + 1;
            slots = span >= limit || slots > limit / (span + 1) ? limit + 1 : slots * (span + 1);
        }
        if (slots <= limit) {
            ix.direct_ = true;
            ix.mask_ = slots;
            auto slotOf = [&](std::size_t i) {
                std::uint64_t slot = 0;
                for (std::size_t p = 0; p < parts; ++p)
                    slot = slot * ix.range_[p] + (static_cast<std::uint64_t>(keyOf(i, p)) -
                                                  static_cast<std::uint64_t>(ix.min_[p]));
                return slot;
            };
            ix.unique_ = true;
            if (parallel::worthSpreading(n, kGrain)) {
                // In parallel: every entry writes its slot, then every entry must find its own
                // row there; a key given twice leaves one of its entries overwritten. A slot's
                // writes and reads are relaxed atomics: the only order needed is the one the
                // end of the first pass gives.
                ix.heads_.resize(slots);
                std::uint32_t *heads = ix.heads_.data();
                parallel::forRanges(slots, kGrain, [heads](std::size_t begin, std::size_t end) {
                    std::fill(heads + begin, heads + end, kEnd);
                });
                const std::uint32_t *rowData = rows.data();
                parallel::forRanges(n, kGrain, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        std::atomic_ref<std::uint32_t>(heads[slotOf(i)])
                            .store(rowData[i] + 1, std::memory_order_relaxed);
                });
                std::atomic<bool> repeated{false};
                parallel::forRanges(n, kGrain, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        if (std::atomic_ref<std::uint32_t>(heads[slotOf(i)])
                                .load(std::memory_order_relaxed) != rowData[i] + 1) {
                            repeated.store(true, std::memory_order_relaxed);
                            return;
                        }
                });
                ix.unique_ = !repeated.load();
            } else {
                ix.heads_.assign(slots, kEnd);
                for (std::size_t i = 0; i < n && ix.unique_; ++i) {
                    auto &head = ix.heads_[slotOf(i)];
                    ix.unique_ = head == kEnd;
                    head = rows[i] + 1;
                }
            }
            if (ix.unique_) {
                ix.most_ = 1;
                return ix;
            }
            // Rows laid out slot by slot, each slot's in the order given (a counting sort).
            ix.heads_.assign(slots + 1, 0);
            for (std::size_t i = 0; i < n; ++i)
                ++ix.heads_[slotOf(i) + 1];
            for (std::size_t s = 0; s < slots; ++s) {
                ix.most_ = std::max(ix.most_, ix.heads_[s + 1]);
                ix.heads_[s + 1] += ix.heads_[s];
            }
            // Entries given in the order of their slots, entry i being row i (a table kept in
            // the order of its key, as telephones in the order of their accounts), are laid
            // out as given: entry e is row e, and no list of rows is kept.
            bool inOrder = true;
            for (std::size_t i = 0; i < n && inOrder; ++i)
                inOrder = rows[i] == i && (i == 0 || slotOf(i - 1) <= slotOf(i));
            ix.inOrder_ = inOrder;
            if (!inOrder) {
                // Each entry goes below the end of its slot's part, from the last entry back,
                // so that a slot's entries keep their order; heads_[s + 1] then holds where
                // slot s begins, and moving it down a place gives the starts without a copy of
                // the array.
                ix.rows_.resize(n);
                for (std::size_t i = n; i-- > 0;)
                    ix.rows_[--ix.heads_[slotOf(i) + 1]] = rows[i];
                std::copy(ix.heads_.begin() + 1, ix.heads_.end(), ix.heads_.begin());
                ix.heads_[slots] = static_cast<std::uint32_t>(n);
            }
            rows = memory::LargeVector<std::uint32_t>();
            ix.last_.assign((n + 63) / 64, 0);
            for (std::size_t s = 0; s < slots; ++s)
                if (ix.heads_[s + 1] != ix.heads_[s]) {
                    const std::uint32_t e = ix.heads_[s + 1] - 1;
                    ix.last_[e / 64] |= std::uint64_t(1) << (e % 64);
                }
            return ix;
        }
    }

    ix.rows_ = std::move(rows);
    ix.next_.assign(n, kEnd);
    std::size_t buckets = 16;
    while (buckets < 2 * n)
        buckets *= 2;
    ix.mask_ = buckets - 1;
    ix.heads_.assign(buckets, kEnd);
    ix.codes_.resize(n * parts);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t p = 0; p < parts; ++p)
            ix.codes_[i * parts + p] = keyOf(i, p);
    for (std::size_t i = n; i-- > 0;) {
        auto &head = ix.heads_[hash(&ix.codes_[i * parts], parts) & ix.mask_];
        ix.next_[i] = head;
        head = static_cast<std::uint32_t>(i + 1);
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        std::uint32_t length = 0;
        for (std::uint32_t e = ix.heads_[b]; e != kEnd; e = ix.next_[e - 1])
            ++length;
        ix.most_ = std::max(ix.most_, length);
    }
    return ix;
}

inline std::uint32_t KeyIndex::first(const std::int64_t *key) const
{
    if (direct_) {
        std::uint64_t slot = 0;
        for (std::size_t p = 0; p < parts_; ++p) {
            const auto at =
                static_cast<std::uint64_t>(key[p]) - static_cast<std::uint64_t>(min_[p]);
            if (at >= range_[p])
                return kEnd;
            slot = slot * range_[p] + at;
        }
        if (unique_)
            return heads_[slot];
        return heads_[slot] == heads_[slot + 1] ? kEnd : heads_[slot] + 1;
    }
    if (heads_.empty())
        return kEnd;
    return heads_[hash(key, parts_) & mask_];
}

} // namespace engine::dbf
