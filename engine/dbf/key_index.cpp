// Looking a batch of keys up in a unique key index.
#include "key_index.h"

#include "table.h"

#include <climits>
#include <type_traits>

namespace engine::dbf {

static_assert(NumericColumn::kNull32 == INT32_MIN, "KeyIndex::KeyColumn reads NULL as INT32_MIN");
static_assert(NumericColumn::kNull16 == INT16_MIN, "KeyIndex::KeyColumn reads NULL as INT16_MIN");

template <bool kInstruction, bool kRows, class KeyOf>
[[gnu::always_inline]] inline std::size_t
KeyIndex::findRanked(std::size_t n, KeyOf keyOf, std::uint32_t *at, std::uint32_t *rows) const
{
    const auto min = static_cast<std::uint64_t>(min_[0]);
    const std::uint64_t range = range_[0];
    const Word *const words = words_.data();
    const std::uint32_t *const listed = rows_.empty() ? nullptr : rows_.data();
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t key;
        if (!keyOf(i, key))
            continue;
        const std::uint64_t slot = static_cast<std::uint64_t>(key) - min;
        if (slot >= range)
            continue;
        const Word word = words[slot / 64];
        const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
        if (!(word.bits & bit))
            continue;
        at[found] = static_cast<std::uint32_t>(i);
        if constexpr (kRows) {
            const std::uint64_t below = word.bits & (bit - 1);
            std::uint32_t entry = word.before;
            if constexpr (kInstruction)
                entry += static_cast<std::uint32_t>(__builtin_popcountll(below));
            else
                entry += bits::count(below);
            rows[found] = listed ? listed[entry] : entry;
        }
        ++found;
    }
    return found;
}

// The two builds of the ranked loop: the build targets every x86-64, and the processors that
// count bits in one instruction (nearly all of them) get the loop that uses it.
struct RankedFinder {
#if defined(__x86_64__) || defined(__i386__)
    template <class KeyOf>
    [[gnu::target("popcnt")]] static std::size_t withInstruction(const KeyIndex &ix, std::size_t n,
                                                                 KeyOf keyOf, std::uint32_t *at,
                                                                 std::uint32_t *rows)
    {
        return ix.findRanked<true, true>(n, keyOf, at, rows);
    }
    static bool instruction()
    {
        static const bool has = __builtin_cpu_supports("popcnt"); // the processor, for the run
        return has;
    }
#else
    template <class KeyOf>
    static std::size_t withInstruction(const KeyIndex &ix, std::size_t n, KeyOf keyOf,
                                       std::uint32_t *at, std::uint32_t *rows)
    {
        return ix.findRanked<true, true>(n, keyOf, at, rows);
    }
    static bool instruction()
    {
        return true;
    }
#endif
    template <class KeyOf>
    static std::size_t without(const KeyIndex &ix, std::size_t n, KeyOf keyOf, std::uint32_t *at,
                               std::uint32_t *rows)
    {
        return ix.findRanked<false, true>(n, keyOf, at, rows);
    }
};

template <class KeyOf>
std::size_t KeyIndex::findRanked(std::size_t n, KeyOf keyOf, std::uint32_t *at,
                                 std::uint32_t *rows) const
{
    // Only which keys are found: no bits to count, so one build serves every processor.
    if (!rows)
        return findRanked<false, false>(n, keyOf, at, rows);
    return RankedFinder::instruction() ? RankedFinder::withInstruction(*this, n, keyOf, at, rows)
                                       : RankedFinder::without(*this, n, keyOf, at, rows);
}

std::size_t KeyIndex::findEach(const std::int64_t *codes, const std::uint8_t *valid, std::size_t n,
                               std::uint32_t *at, std::uint32_t *rows) const
{
    if (ranked_)
        return findRanked(
            n,
            [codes, valid](std::size_t i, std::int64_t &key) {
                key = codes[i];
                return valid[i] != 0;
            },
            at, rows);
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t handle = valid[i] ? first(codes + i * parts_) : kEnd;
        at[found] = static_cast<std::uint32_t>(i);
        if (rows)
            rows[found] = handle;
        found += handle != kEnd;
    }
    for (std::size_t j = 0; rows && j < found; ++j)
        rows[j] = row(rows[j]);
    return found;
}

template <std::size_t kParts, bool kRows, class PartOf>
[[gnu::always_inline]] inline std::size_t
KeyIndex::findDirect(const KeyColumn *parts, std::size_t n, PartOf partOf, std::uint32_t *at,
                     std::uint32_t *rows) const
{
    const std::size_t count = kParts ? kParts : parts_;
    // Of a fixed number of parts, the columns and ranges are copied here, so that the loop
    // keeps them in registers rather than reading them again for every key.
    constexpr std::size_t kHeld = kParts ? kParts : 1;
    KeyColumn column[kHeld];
    std::uint64_t least[kHeld] = {};
    std::uint64_t range[kHeld] = {};
    for (std::size_t p = 0; p < kHeld && kParts; ++p) {
        column[p] = parts[p];
        least[p] = static_cast<std::uint64_t>(min_[p]);
        range[p] = range_[p];
    }
    const std::uint32_t *const heads = heads_.data();
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t slot = 0;
        bool in = true;
        for (std::size_t p = 0; p < count; ++p) {
            std::int64_t v;
            const std::uint64_t low = kParts ? least[p] : static_cast<std::uint64_t>(min_[p]);
            const std::uint64_t size = kParts ? range[p] : range_[p];
            in = partOf(kParts ? column[p] : parts[p], i, v) && in;
            const std::uint64_t a = static_cast<std::uint64_t>(v) - low;
            in = in && a < size;
            slot = slot * size + a;
        }
        if (!in)
            continue;
        const std::uint32_t handle = heads[slot];
        at[found] = static_cast<std::uint32_t>(i);
        if constexpr (kRows)
            rows[found] = handle - 1;
        found += handle != kEnd;
    }
    return found;
}

std::size_t KeyIndex::findEachOf(const KeyColumn *parts, std::size_t n, std::uint32_t *at,
                                 std::uint32_t *rows) const
{
    // NULL is looked for apart, by the width of its column: a key of a wider column may be
    // INT32_MIN or INT16_MIN.
    auto wide = [](const KeyColumn &part, std::size_t i, std::int64_t &key) {
        const std::int32_t v = part.values[part.rows[i]];
        key = v;
        return v != INT32_MIN;
    };
    auto narrow = [](const KeyColumn &part, std::size_t i, std::int64_t &key) {
        const std::int16_t v = part.narrow[part.rows[i]];
        key = v;
        return v != INT16_MIN;
    };
    auto either = [&](const KeyColumn &part, std::size_t i, std::int64_t &key) {
        return part.narrow ? narrow(part, i, key) : wide(part, i, key);
    };
    if (ranked_) {
        const KeyColumn part = parts[0];
        if (part.narrow)
            return findRanked(
                n, [&part, narrow](std::size_t i, std::int64_t &key) { return narrow(part, i, key); },
                at, rows);
        return findRanked(
            n, [&part, wide](std::size_t i, std::int64_t &key) { return wide(part, i, key); }, at,
            rows);
    }
    // A unique index is a direct one, whose heads_ hold the rows: the slot of the parts, each
    // in its range. Columns of one width get a loop of their own.
    bool allNarrow = true, allWide = true;
    for (std::size_t p = 0; p < parts_; ++p) {
        allNarrow = allNarrow && parts[p].narrow;
        allWide = allWide && !parts[p].narrow;
    }
    // Each loop is built twice: writing the rows, or only finding which keys are there.
    auto direct = [&](auto partCount, auto partOf) {
        constexpr std::size_t kParts = decltype(partCount)::value;
        return rows ? findDirect<kParts, true>(parts, n, partOf, at, rows)
                    : findDirect<kParts, false>(parts, n, partOf, at, rows);
    };
    using AnyParts = std::integral_constant<std::size_t, 0>;
    using OnePart = std::integral_constant<std::size_t, 1>;
    using TwoParts = std::integral_constant<std::size_t, 2>;
    // Keys of one and two parts (a settlement; a street of a settlement) get loops of their own.
    if (allNarrow && parts_ == 1)
        return direct(OnePart{}, narrow);
    if (allNarrow && parts_ == 2)
        return direct(TwoParts{}, narrow);
    if (allWide && parts_ == 1)
        return direct(OnePart{}, wide);
    if (allNarrow)
        return direct(AnyParts{}, narrow);
    if (allWide)
        return direct(AnyParts{}, wide);
    return direct(AnyParts{}, either);
}

} // namespace engine::dbf
