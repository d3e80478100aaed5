// Reads every field of every record of a table through each of its derived columns (texts,
// logical values, numbers, sort ranks, a key index), so that the fuzz targets meet every path
// by which the engine reads a table's bytes.
#pragma once

#include "engine/dbf/key_index.h"
#include "engine/dbf/table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline void readEverything(const engine::dbf::Table &t)
{
    using engine::dbf::FieldType;
    std::vector<std::size_t> keys;
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
        const FieldType type = t.fields()[f].type;
        for (std::uint32_t r = 0; r < t.recordCount(); ++r) {
            (void)t.text(r, f);
            (void)t.logical(r, f);
        }
        if (engine::dbf::isNumeric(type)) {
            const auto &col = t.numeric(f, "T.dbf");
            double sum = 0;
            for (std::uint32_t r = 0; r < t.recordCount(); ++r)
                if (!t.isDeleted(r) && !col.isNull(r))
                    sum += col.real(r);
            (void)sum;
            if (!col.isFloat() && keys.size() < 2)
                keys.push_back(f);
        } else {
            for (std::uint32_t r = 0; r < t.recordCount(); ++r)
                (void)t.isNullText(r, f);
            (void)t.ranks(f);
        }
    }
    if (!keys.empty())
        (void)t.index(keys);
}
