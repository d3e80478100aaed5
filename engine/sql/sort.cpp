// The sort: one 64-bit key per row, prepared so that unsigned key order is the column's order
// (NULL first), then a stable LSD radix sort over the bytes in which the keys differ. The rows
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

// Sorts values by their bits [lowByte*8, highByte*8) keeping the order of equal ones. One pass
// counts every byte at once; a byte that is the same in every key costs no pass of its own.
void radixSort(memory::LargeVector<std::uint64_t> &values, unsigned lowByte, unsigned highByte)
{
    const std::size_t n = values.size();
    std::vector<std::array<std::size_t, 256>> counts(highByte - lowByte);
    for (auto &c : counts)
        c.fill(0);
    for (std::uint64_t v : values)
        for (unsigned byte = lowByte; byte < highByte; ++byte)
            ++counts[byte - lowByte][(v >> (byte * 8)) & 0xFF];
    memory::LargeVector<std::uint64_t> buffer;
    for (unsigned byte = lowByte; byte < highByte; ++byte) {
        auto &count = counts[byte - lowByte];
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
        for (std::uint64_t v : values)
            buffer[count[(v >> shift) & 0xFF]++] = v;
        values.swap(buffer);
    }
}

} // namespace

memory::LargeVector<std::uint32_t> sortOrder(const RowSet &rowSet, const BoundColumn &key,
                                     const BoundQuery &query)
{
    const std::size_t n = rowSet.count;
    const dbf::Table &table = *query.tables[key.table].table;
    const std::uint32_t *rows = rowSet.rows[key.table].data();
    memory::LargeVector<std::uint64_t> keys(n);
    switch (key.type) {
    case ValueType::Integer:
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = key.numeric->isNull(rows[i]) ? 0 : integerKey(key.numeric->integer(rows[i]));
        break;
    case ValueType::Float:
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = key.numeric->isNull(rows[i]) ? 0 : realKey(key.numeric->real(rows[i]));
        break;
    case ValueType::Text:
    case ValueType::Date: {
        const auto &rank = table.ranks(key.field).rank;
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = rank[rows[i]];
        break;
    }
    case ValueType::Logical:
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = table.logical(rows[i], key.field);
            keys[i] = v ? (*v ? 2 : 1) : 0;
        }
        break;
    }

    memory::LargeVector<std::uint32_t> order(n);
    if (n < 2) {
        for (std::size_t i = 0; i < n; ++i)
            order[i] = static_cast<std::uint32_t>(i);
        return order;
    }
    // The values' range, NULL apart: NULL keeps key 0 and the values move down to start at 1,
    // so a column with a few NULLs still sorts on the few bytes its values need.
    std::uint64_t lo = UINT64_MAX;
    std::uint64_t hi = 0;
    for (std::uint64_t k : keys)
        if (k != 0) {
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
    const std::uint64_t range = lo > hi ? 0 : hi - lo + 1;
    if (range <= UINT32_MAX) {
        // Key above, position below: sorting the key bytes keeps equal keys in position order,
        // which is what makes the sort stable.
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = ((keys[i] == 0 ? 0 : keys[i] - lo + 1) << 32) | i;
        const auto bytes = static_cast<unsigned>((std::bit_width(range) + 7) / 8);
        radixSort(keys, 4, 4 + bytes);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = static_cast<std::uint32_t>(keys[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    }
    return order;
}

} // namespace engine::sql
