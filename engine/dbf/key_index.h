// An in-memory hash index from composite integer keys to row numbers, used by hash joins.
//
// Keys are one or more 64-bit codes per entry (numbers as they are, or codes that a join gave
// to texts). A single key part whose values lie in a narrow range is indexed directly by value,
// which makes probing one array access; otherwise entries are chained per hash bucket and the
// stored codes are compared. Entries with equal keys come out in the order they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::dbf {

class KeyIndex {
public:
    static constexpr std::uint32_t kEnd = 0;

    // Builds over `count` entries: rows[i] is the row of entry i, keyOf(i, part) its codes.
    template <class KeyOf>
    static KeyIndex build(std::vector<std::uint32_t> rows, std::size_t parts, KeyOf keyOf);

    // Entry handles start at 1; kEnd ends a chain.
    std::uint32_t first(const std::int64_t *key) const;
    std::uint32_t next(std::uint32_t handle) const { return next_[handle - 1]; }
    // In bucket mode a chain also holds other keys of the same bucket: check with matches().
    bool exact() const { return direct_; }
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
    std::uint32_t row(std::uint32_t handle) const { return rows_[handle - 1]; }
    std::size_t size() const { return rows_.size(); }
    std::size_t parts() const { return parts_; }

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
    std::size_t parts_ = 1;
    bool direct_ = false;
    std::int64_t min_ = 0;
    std::uint64_t mask_ = 0; // bucket mode: bucket count - 1; direct mode: range size
    std::vector<std::uint32_t> heads_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::int64_t> codes_; // bucket mode only
};

template <class KeyOf>
KeyIndex KeyIndex::build(std::vector<std::uint32_t> rows, std::size_t parts, KeyOf keyOf)
{
    KeyIndex ix;
    ix.parts_ = parts;
    const std::size_t n = rows.size();
    ix.rows_ = std::move(rows);
    ix.next_.assign(n, kEnd);

    if (parts == 1 && n > 0) {
        std::int64_t lo = keyOf(std::size_t(0), std::size_t(0));
        std::int64_t hi = lo;
        for (std::size_t i = 1; i < n; ++i) {
            const std::int64_t k = keyOf(i, std::size_t(0));
            lo = k < lo ? k : lo;
            hi = k > hi ? k : hi;
        }
        const auto range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        if (range < 4 * std::uint64_t(n) + 1024) {
            ix.direct_ = true;
            ix.min_ = lo;
            ix.mask_ = range + 1;
            ix.heads_.assign(range + 1, kEnd);
            for (std::size_t i = n; i-- > 0;) {
                auto &head = ix.heads_[static_cast<std::uint64_t>(keyOf(i, std::size_t(0))) -
                                       static_cast<std::uint64_t>(lo)];
                ix.next_[i] = head;
                head = static_cast<std::uint32_t>(i + 1);
            }
            return ix;
        }
    }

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
    return ix;
}

inline std::uint32_t KeyIndex::first(const std::int64_t *key) const
{
    if (direct_) {
        const auto at = static_cast<std::uint64_t>(key[0]) - static_cast<std::uint64_t>(min_);
        return at < mask_ ? heads_[at] : kEnd;
    }
    if (heads_.empty())
        return kEnd;
    return heads_[hash(key, parts_) & mask_];
}

} // namespace engine::dbf
