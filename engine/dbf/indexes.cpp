// Building a table's key index over its live records.
#include "indexes.h"

#include <cstdint>

namespace engine::dbf {

std::unique_ptr<KeyIndex> buildKeyIndex(const Table &table,
                                        const std::vector<const NumericColumn *> &cols)
{
    memory::LargeVector<std::uint32_t> rows;
    rows.reserve(table.liveCount());
    for (std::uint32_t r = 0; r < table.recordCount(); ++r) {
        if (table.isDeleted(r))
            continue;
        bool null = false;
        for (const auto *c : cols)
            null = null || c->isNull(r);
        if (!null)
            rows.push_back(r);
    }
    const std::uint32_t *rowData = rows.data();
    auto keyOf = [&cols, rowData](std::size_t i, std::size_t part) {
        return cols[part]->integer(rowData[i]);
    };
    // Moving the vector keeps its buffer, so rowData stays valid inside the index.
    return std::make_unique<KeyIndex>(KeyIndex::build(std::move(rows), cols.size(), keyOf));
}

} // namespace engine::dbf
