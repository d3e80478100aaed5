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
    std::vector<const std::uint32_t *> keys;
    for (std::size_t t : order)
        keys.push_back(rows.rows[t].data());
    std::vector<std::uint32_t> at(n);
    std::iota(at.begin(), at.end(), 0u);
    // Two rows never agree on every table, so the order is total and a plain sort does.
    std::sort(at.begin(), at.end(), [&keys](std::uint32_t a, std::uint32_t b) {
        for (const std::uint32_t *k : keys)
            if (k[a] != k[b])
                return k[a] < k[b];
        return false;
    });
    memory::LargeVector<std::uint32_t> moved(n);
    for (auto &list : rows.rows) {
        if (list.empty())
            continue;
        for (std::size_t i = 0; i < n; ++i)
            moved[i] = list[at[i]];
        list.swap(moved);
    }
}

} // namespace engine::sql
