// Restoring the usual plan's order of joined rows.
#include "join_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace engine::sql {

void restoreJoinOrder(RowSet &rows, const std::vector<std::size_t> &order)
{
    const std::size_t n = rows.count;
    if (n < 2 || order.empty())
        return;
    std::vector<const RecordList *> keys;
    for (std::size_t t : order)
        keys.push_back(&rows.rows[t]);
    // By the first table's record first, a stable radix sort in two passes of 16 bits: the
    // rows seldom share it (a search reaches most tables through keys they hold once).
    const RecordList &first = *keys.front();
    std::vector<std::uint32_t> at(n);
    std::vector<std::uint32_t> other(n);
    std::iota(at.begin(), at.end(), 0u);
    for (unsigned shift : {0u, 16u}) {
        std::vector<std::uint32_t> count(65537, 0);
        for (std::size_t i = 0; i < n; ++i)
            ++count[((first[i] >> shift) & 0xFFFF) + 1];
        if (count[((first[0] >> shift) & 0xFFFF) + 1] == n)
            continue; // the same in every row
        for (std::size_t b = 1; b < count.size(); ++b)
            count[b] += count[b - 1];
        for (std::uint32_t i : at)
            other[count[(first[i] >> shift) & 0xFFFF]++] = i;
        at.swap(other);
    }
    // Then the rows that share it by the other tables' records; two rows never agree on
    // every table, so that order is total.
    const auto later = [&keys](std::uint32_t a, std::uint32_t b) {
        for (std::size_t k = 1; k < keys.size(); ++k)
            if ((*keys[k])[a] != (*keys[k])[b])
                return (*keys[k])[a] < (*keys[k])[b];
        return false;
    };
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && first[at[j]] == first[at[i]])
            ++j;
        if (j - i > 1)
            std::sort(at.begin() + std::ptrdiff_t(i), at.begin() + std::ptrdiff_t(j), later);
        i = j;
    }
    for (RecordList &list : rows.rows) {
        if (list.empty())
            continue;
        // of the same width
        RecordList moved(n,
                         list.width() == 4 ? UINT32_MAX : std::uint32_t(1) << (8 * list.width()));
        for (std::size_t i = 0; i < n; ++i)
            moved.set(i, list[at[i]]);
        list = std::move(moved);
    }
}

} // namespace engine::sql
