// Looking a batch of keys up in a unique key index.
#include "key_index.h"

namespace engine::dbf {

template <bool kInstruction>
[[gnu::always_inline]] inline std::size_t
KeyIndex::findRanked(const std::int64_t *codes, const std::uint8_t *valid, std::size_t n,
                     std::uint32_t *at, std::uint32_t *rows) const
{
    const auto min = static_cast<std::uint64_t>(min_[0]);
    const std::uint64_t range = range_[0];
    const Word *const words = words_.data();
    const std::uint32_t *const listed = rows_.empty() ? nullptr : rows_.data();
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t slot = static_cast<std::uint64_t>(codes[i]) - min;
        if (!valid[i] || slot >= range)
            continue;
        const Word word = words[slot / 64];
        const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
        if (!(word.bits & bit))
            continue;
        const std::uint64_t below = word.bits & (bit - 1);
        std::uint32_t entry = word.before;
        if constexpr (kInstruction)
            entry += static_cast<std::uint32_t>(__builtin_popcountll(below));
        else
            entry += bits::count(below);
        at[found] = static_cast<std::uint32_t>(i);
        rows[found] = listed ? listed[entry] : entry;
        ++found;
    }
    return found;
}

// The two builds of the ranked loop: the build targets every x86-64, and the processors that
// count bits in one instruction (nearly all of them) get the loop that uses it.
struct RankedFinder {
#if defined(__x86_64__) || defined(__i386__)
    [[gnu::target("popcnt")]] static std::size_t
    withInstruction(const KeyIndex &ix, const std::int64_t *codes, const std::uint8_t *valid,
                    std::size_t n, std::uint32_t *at, std::uint32_t *rows)
    {
        return ix.findRanked<true>(codes, valid, n, at, rows);
    }
    static bool instruction()
    {
        static const bool has = __builtin_cpu_supports("popcnt"); // the processor, for the run
        return has;
    }
#else
    static std::size_t withInstruction(const KeyIndex &ix, const std::int64_t *codes,
                                       const std::uint8_t *valid, std::size_t n, std::uint32_t *at,
                                       std::uint32_t *rows)
    {
        return ix.findRanked<true>(codes, valid, n, at, rows);
    }
    static bool instruction()
    {
        return true;
    }
#endif
    static std::size_t without(const KeyIndex &ix, const std::int64_t *codes,
                               const std::uint8_t *valid, std::size_t n, std::uint32_t *at,
                               std::uint32_t *rows)
    {
        return ix.findRanked<false>(codes, valid, n, at, rows);
    }
};

std::size_t KeyIndex::findEach(const std::int64_t *codes, const std::uint8_t *valid, std::size_t n,
                               std::uint32_t *at, std::uint32_t *rows) const
{
    if (ranked_)
        return RankedFinder::instruction()
                   ? RankedFinder::withInstruction(*this, codes, valid, n, at, rows)
                   : RankedFinder::without(*this, codes, valid, n, at, rows);
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t handle = valid[i] ? first(codes + i * parts_) : kEnd;
        at[found] = static_cast<std::uint32_t>(i);
        rows[found] = handle;
        found += handle != kEnd;
    }
    for (std::size_t j = 0; j < found; ++j)
        rows[j] = row(rows[j]);
    return found;
}

} // namespace engine::dbf
