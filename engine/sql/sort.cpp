// The sort: one key per row, prepared so that unsigned key order is the column's order (NULL
// first), then a stable LSD radix sort over the bytes in which the keys differ. The rows
// themselves are not moved: the sort yields the order in which a result visits them.
//
// Texts are not compared while sorting: each table keeps sort ranks of its text columns
// (equal texts, equal ranks, in collation order), so a text sort is an integer sort too.
#include "executor.h"

#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <bit>

namespace engine::sql {
namespace {

// Key 0 is NULL; every value maps above it.
std::uint64_t integerKey(std::int64_t v)
{
    return static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63);
}

std::uint64_t realKey(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

// Sorts the positions 0..n-1 by keys[position] (values below 2^32), keeping positions of equal
// keys in order: an LSD radix sort over the bytes in which the keys differ, moving positions
// only, so it needs the keys and two lists of positions (12 bytes a row). One pass counts
// every byte at once; a byte that is the same in every key costs no pass of its own.
memory::LargeVector<std::uint32_t> radixOrder(const memory::LargeVector<std::uint32_t> &keys)
{
    const std::size_t n = keys.size();
    std::array<std::array<std::size_t, 256>, 4> counts{};
    for (std::uint32_t k : keys)
        for (unsigned byte = 0; byte < 4; ++byte)
            ++counts[byte][(k >> (byte * 8)) & 0xFF];
    memory::LargeVector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    memory::LargeVector<std::uint32_t> buffer;
    for (unsigned byte = 0; byte < 4; ++byte) {
        auto &count = counts[byte];
        if (std::any_of(count.begin(), count.end(), [&](std::size_t c) { return c == n; }))
            continue; // every key has the same byte here
        std::size_t sum = 0;
        for (auto &c : count) {
            const std::size_t here = c;
            c = sum;
            sum += here;
        }
        buffer.resize(n);
        const unsigned shift = byte * 8;
        for (std::uint32_t at : order)
            buffer[count[(keys[at] >> shift) & 0xFF]++] = at;
        order.swap(buffer);
    }
    return order;
}

} // namespace

memory::LargeVector<std::uint32_t> sortOrder(const RowSet &rowSet, const BoundColumn &key,
                                             const BoundQuery &query)
{
    const std::size_t n = rowSet.count;
    const dbf::Table &table = *query.tables[key.table].table;
    const std::uint32_t *rows = rowSet.rows[key.table].data();
    // The ranks are the table's (built once, kept for its life); the keys and orders below are
    // this call's own and freed when it returns, but for the order it returns.
    const std::uint32_t *rank = key.type == ValueType::Text || key.type == ValueType::Date
                                    ? table.ranks(key.field).rank.data()
                                    : nullptr;
    // The prepared key of row i: unsigned order is the column's order; 0 is NULL.
    auto keyOf = [&](std::size_t i) -> std::uint64_t {
        const std::uint32_t r = rows[i];
        switch (key.type) {
        case ValueType::Integer:
            return key.numeric->isNull(r) ? 0 : integerKey(key.numeric->integer(r));
        case ValueType::Float:
            return key.numeric->isNull(r) ? 0 : realKey(key.numeric->real(r));
        case ValueType::Text:
        case ValueType::Date:
            return rank[r];
        case ValueType::Logical: {
            const auto v = table.logical(r, key.field);
            return v ? (*v ? 2 : 1) : 0;
        }
        }
        return 0;
    };

    // The values' range, NULL apart: NULL keeps key 0 and the values move down to start at 1,
    // so that a column's keys fit 32 bits whenever its values span less than that, NULLs or not.
    std::uint64_t lo = UINT64_MAX;
    std::uint64_t hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keyOf(i);
        if (k != 0) {
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
    }
    if (lo > hi || hi - lo < UINT32_MAX) {
        memory::LargeVector<std::uint32_t> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t k = keyOf(i);
            keys[i] = k == 0 ? 0 : static_cast<std::uint32_t>(k - lo + 1);
        }
        return radixOrder(keys);
    }
    memory::LargeVector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = keyOf(i);
    memory::LargeVector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

RowSet gather(const RowSet &rows, const memory::LargeVector<std::uint32_t> &order,
              const std::vector<bool> &needed, RowSet *release)
{
    RowSet out;
    out.count = order.size();
    out.tables = rows.tables;
    out.rows.resize(rows.rows.size());
    for (std::size_t t = 0; t < rows.rows.size(); ++t) {
        if (!needed[t])
            continue;
        const std::uint32_t *from = rows.rows[t].data();
        auto &to = out.rows[t];
        to.resize(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            to[i] = from[order[i]];
        if (release)
            release->rows[t] = {};
    }
    return out;
}

} // namespace engine::sql
