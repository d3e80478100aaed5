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
// A key of one part that rises from each entry to the next (a table kept in the order of its
// own key, as subscribers by their accounts) needs no array of a number per slot: one bit per
// slot says whether the key is there, and the entry it names is how many bits are set before
// it, counted from a number kept with each 64 bits. The index then holds a quarter of a byte
// per slot instead of four, and nothing is cleared for the slots no key takes.
//
// The rows of the entries are given as a list, or as the entries themselves (entry i is row
// i, for a table without deleted records whose keys hold no NULL), when no list is kept.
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

#include "bits.h"
#include "engine/memory/large.h"
#include "engine/parallel/parallel.h"

namespace engine::dbf {

class KeyIndex {
public:
    static constexpr std::uint32_t kEnd = 0;

    // Builds over `count` entries: rows[i] is the row of entry i, keyOf(i, part) its codes.
    template <class KeyOf>
    static KeyIndex build(memory::LargeVector<std::uint32_t> rows, std::size_t parts, KeyOf keyOf)
    {
        const std::size_t n = rows.size();
        return make(n, std::move(rows), true, parts, keyOf);
    }
    // Builds over `count` entries, entry i being row i: no list of rows is made or kept.
    template <class KeyOf>
    static KeyIndex buildOverRows(std::size_t count, std::size_t parts, KeyOf keyOf)
    {
        return make(count, {}, false, parts, keyOf);
    }

    // Entry handles start at 1; kEnd ends a chain.
    // Inlined into the probing loops, which call nothing else per row.
    [[gnu::always_inline]] std::uint32_t first(const std::int64_t *key) const;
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
    // A unique index's matches of `n` keys of as many codes each as it has parts, one after
    // another: of each key that is `valid` and found, its position into `at` and its row into
    // `rows` (unless `rows` is null: only which keys are found), in the order of the keys.
    // Returns how many were found.
    std::size_t findEach(const std::int64_t *codes, const std::uint8_t *valid, std::size_t n,
                         std::uint32_t *at, std::uint32_t *rows) const;
    // One part of the keys of joined rows read straight from a 32 or 16-bit numeric column:
    // row i's part is values[rows[i]] (or narrow[rows[i]]), NULL as INT32_MIN
    // (NumericColumn::kNull32), or INT16_MIN (kNull16) in a 16-bit column.
    struct KeyColumn {
        KeyColumn() = default;
        KeyColumn(const std::int32_t *wide, const std::uint32_t *through)
            : values(wide), rows(through)
        {
        }
        KeyColumn(const std::int16_t *narrowValues, const std::uint32_t *through)
            : narrow(narrowValues), rows(through)
        {
        }
        const std::int32_t *values = nullptr;
        const std::int16_t *narrow = nullptr;
        const std::uint32_t *rows = nullptr;
    };
    // findEach() for keys whose parts are each such a column (as many as the index has).
    std::size_t findEachOf(const KeyColumn *parts, std::size_t n, std::uint32_t *at,
                           std::uint32_t *rows) const;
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
    // Without a list of rows a handle less one is the row: where heads_ holds rows, and where
    // entry e is row e.
    std::uint32_t row(std::uint32_t handle) const
    {
        return rows_.empty() ? handle - 1 : rows_[handle - 1];
    }
    // The bytes its arrays hold.
    std::size_t bytes() const
    {
        return (heads_.capacity() + next_.capacity() + rows_.capacity()) * sizeof(std::uint32_t) +
               last_.capacity() * sizeof(std::uint64_t) + codes_.capacity() * sizeof(std::int64_t) +
               words_.capacity() * sizeof(Word);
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

    // Ranked mode: 64 slots, one bit each for whether a key takes it, and the entries that
    // the slots before them hold.
    struct Word {
        std::uint64_t bits;
        std::uint32_t before;
    };

    template <class KeyOf>
    static KeyIndex make(std::size_t n, memory::LargeVector<std::uint32_t> rows, bool listed,
                         std::size_t parts, KeyOf keyOf);
    // findEach() in ranked mode over `n` keys, keyOf(i, key) giving key i or false for one that
    // can match nothing, counting bits with the processor's instruction or without.
    // kRows: the rows are written too, not only the positions.
    template <bool kInstruction, bool kRows, class KeyOf>
    std::size_t findRanked(std::size_t n, KeyOf keyOf, std::uint32_t *at,
                           std::uint32_t *rows) const;
    template <class KeyOf>
    std::size_t findRanked(std::size_t n, KeyOf keyOf, std::uint32_t *at,
                           std::uint32_t *rows) const;
    // findEachOf() in direct unique mode, partOf(p, i, key) giving part p of key i or false
    // for NULL; kParts: the index's parts, or 0 for any number of them.
    template <std::size_t kParts, bool kRows, class PartOf>
    std::size_t findDirect(const KeyColumn *parts, std::size_t n, PartOf partOf, std::uint32_t *at,
                           std::uint32_t *rows) const;
    friend struct RankedFinder;

    std::size_t parts_ = 1;
    bool direct_ = false;
    bool unique_ = false; // direct mode: every key has one entry at most
    bool ranked_ = false; // direct mode, one part, keys rising with the entries: words_
    std::uint32_t most_ = 0;
    std::int64_t min_[kMaxParts] = {};
    std::uint64_t range_[kMaxParts] = {};
    std::uint64_t mask_ = 0; // bucket mode: bucket count - 1; direct mode: slot count
    // Bucket mode: each bucket's first entry + 1. Direct mode with unique keys: each slot's
    // row + 1. Direct mode with repeated keys: slot s's entries are [heads_[s], heads_[s + 1]).
    // Empty in ranked mode.
    memory::UninitVector<std::uint32_t> heads_;
    memory::UninitVector<std::uint32_t> next_; // bucket mode only
    // The row of each entry, or empty where entry e is row e (or heads_ holds the rows).
    memory::LargeVector<std::uint32_t> rows_;
    memory::UninitVector<Word> words_;        // ranked mode only
    memory::LargeVector<std::uint64_t> last_; // direct mode with repeated keys: bit e, entry e
                                              // is the last of its slot
    memory::LargeVector<std::int64_t> codes_; // bucket mode only
};

template <class KeyOf>
KeyIndex KeyIndex::make(std::size_t n, memory::LargeVector<std::uint32_t> rows, bool listed,
                        std::size_t parts, KeyOf keyOf)
{
    KeyIndex ix;
    ix.parts_ = parts;
    const std::uint32_t *const rowData = listed ? rows.data() : nullptr;
    auto rowOf = [rowData](std::size_t i) {
        return rowData ? rowData[i] : static_cast<std::uint32_t>(i);
    };

    if (parts <= kMaxParts && n > 0) {
        // The slots of direct mode: the product of the parts' ranges, if it stays small.
        // (a small table may take up to 64 K slots: 256 KB, which stays in the cache)
        const std::uint64_t limit = 4 * std::uint64_t(n) + 65536;
        std::uint64_t slots = 1;
        // A key of one part: whether it rises from each entry to the next.
        bool rising = parts == 1;
        for (std::size_t p = 0; p < parts && slots <= limit; ++p) {
            // The part's range, in pieces of the entries, and whether each piece's keys rise.
            struct Range {
                std::int64_t lo, hi, first, last;
                bool rising;
            };
            const std::size_t pieces = parallel::piecesFor(n, kGrain);
            std::vector<Range> range(pieces);
            parallel::forPieces(n, pieces,
                                [&](std::size_t piece, std::size_t begin, std::size_t end) {
                                    std::int64_t lo = keyOf(begin, p);
                                    std::int64_t hi = lo;
                                    std::int64_t previous = lo;
                                    bool up = true;
                                    for (std::size_t i = begin + 1; i < end; ++i) {
                                        const std::int64_t k = keyOf(i, p);
                                        lo = k < lo ? k : lo;
                                        hi = k > hi ? k : hi;
                                        up = up && k > previous;
                                        previous = k;
                                    }
                                    range[piece] = {lo, hi, keyOf(begin, p), previous, up};
                                });
            std::int64_t lo = range[0].lo;
            std::int64_t hi = range[0].hi;
            for (std::size_t piece = 0; piece < pieces; ++piece) {
                const Range &r = range[piece];
                lo = r.lo < lo ? r.lo : lo;
                hi = r.hi > hi ? r.hi : hi;
                rising = rising && r.rising && (piece == 0 || r.first > range[piece - 1].last);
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
            // Ranked only where it holds less than a number per slot: with a list of rows, the
            // list may outweigh the slots' numbers when the keys leave few slots empty.
            const std::uint64_t words = (slots + 63) / 64;
            if (rising && (!listed || words * sizeof(Word) + n * sizeof(std::uint32_t) <
                                          slots * sizeof(std::uint32_t))) {
                // Each word of 64 slots is written once, by the piece of the words that holds
                // it: its bits from the entries whose slots it covers, found from the first
                // entry at or past its first slot (the entries are in the order of their slots).
                ix.ranked_ = true;
                ix.most_ = 1;
                ix.words_.resize(static_cast<std::size_t>(words));
                Word *const to = ix.words_.data();
                // Rising keys are of one part: the slot is the key less the least.
                const auto least = static_cast<std::uint64_t>(ix.min_[0]);
                auto slotOfRising = [&keyOf, least](std::size_t i) {
                    return static_cast<std::uint64_t>(keyOf(i, 0)) - least;
                };
                parallel::forRanges(words, kGrain, [&](std::size_t w0, std::size_t w1) {
                    std::size_t e = 0;
                    std::size_t past = n;
                    while (e < past) { // the first entry whose slot is w0 * 64 or more
                        const std::size_t mid = e + (past - e) / 2;
                        if (slotOfRising(mid) < std::uint64_t(w0) * 64)
                            e = mid + 1;
                        else
                            past = mid;
                    }
                    for (std::size_t w = w0; w < w1; ++w) {
                        const std::uint64_t base = std::uint64_t(w) * 64;
                        Word word{0, static_cast<std::uint32_t>(e)};
                        for (std::uint64_t s; e < n && (s = slotOfRising(e)) < base + 64; ++e)
                            word.bits |= std::uint64_t(1) << (s - base);
                        to[w] = word;
                    }
                });
                if (listed)
                    ix.rows_ = std::move(rows);
                return ix;
            }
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
                parallel::forRanges(n, kGrain, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        std::atomic_ref<std::uint32_t>(heads[slotOf(i)])
                            .store(rowOf(i) + 1, std::memory_order_relaxed);
                });
                std::atomic<bool> repeated{false};
                parallel::forRanges(n, kGrain, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        if (std::atomic_ref<std::uint32_t>(heads[slotOf(i)])
                                .load(std::memory_order_relaxed) != rowOf(i) + 1) {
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
                    head = rowOf(i) + 1;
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
                inOrder = rowOf(i) == i && (i == 0 || slotOf(i - 1) <= slotOf(i));
            if (!inOrder) {
                // Each entry goes below the end of its slot's part, from the last entry back,
                // so that a slot's entries keep their order; heads_[s + 1] then holds where
                // slot s begins, and moving it down a place gives the starts without a copy of
                // the array.
                ix.rows_.resize(n);
                for (std::size_t i = n; i-- > 0;)
                    ix.rows_[--ix.heads_[slotOf(i) + 1]] = rowOf(i);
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

    if (listed)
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
        if (ranked_) {
            const Word &word = words_[slot / 64];
            const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
            if (!(word.bits & bit))
                return kEnd;
            return word.before + bits::count(word.bits & (bit - 1)) + 1;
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
