// Building a table's key index over its live records.
#include "indexes.h"

#include "engine/parallel/parallel.h"

#include <algorithm>
#include <cstdint>

namespace engine::dbf {
namespace {

// `build` given the key of a row and part: of a key of one 16 or 32-bit column, read straight
// from its array, so that the passes over the keys read one array and nothing else.
template <class Build>
std::shared_ptr<KeyIndex> withKeys(const std::vector<const NumericColumn *> &cols, Build build)
{
    if (cols.size() == 1) {
        const NumericColumn &c = *cols.front();
        if (c.storage() == NumericColumn::Storage::Int16) {
            const std::int16_t *const values = c.int16Data();
            return build([values](std::uint32_t r, std::size_t) { return std::int64_t(values[r]); });
        }
        if (c.storage() == NumericColumn::Storage::Int32) {
            const std::int32_t *const values = c.int32Data();
            return build([values](std::uint32_t r, std::size_t) { return std::int64_t(values[r]); });
        }
    }
    return build([&cols](std::uint32_t r, std::size_t part) { return cols[part]->integer(r); });
}

} // namespace

std::shared_ptr<KeyIndex> buildKeyIndex(const Table &table,
                                        const std::vector<const NumericColumn *> &cols)
{
    const std::uint32_t n = table.recordCount();
    const bool anyDeleted = table.liveCount() < n;
    // Every record live and every key a value: entry i is row i, and no list of rows is made.
    if (!anyDeleted && std::none_of(cols.begin(), cols.end(),
                                    [](const NumericColumn *c) { return c->mayHoldNull(); })) {
        return withKeys(cols, [n, &cols](auto keyOfRow) {
            auto keyOf = [keyOfRow](std::size_t i, std::size_t part) {
                return keyOfRow(static_cast<std::uint32_t>(i), part);
            };
            return std::make_shared<KeyIndex>(KeyIndex::buildOverRows(n, cols.size(), keyOf));
        });
    }
    // The rows of each piece of the records, then joined in order. Without deleted records
    // only the columns are read, never the records' bytes.
    auto collect = [&](std::size_t begin, std::size_t end, auto &into) {
        for (std::size_t q = begin; q < end; ++q) {
            const auto r = static_cast<std::uint32_t>(q);
            if (anyDeleted && table.isDeleted(r))
                continue;
            bool null = false;
            for (const auto *c : cols)
                null = null || c->isNull(r);
            if (!null)
                into.push_back(r);
        }
    };
    memory::LargeVector<std::uint32_t> rows;
    const std::size_t pieces = parallel::piecesFor(n, 1 << 14);
    if (pieces == 1) {
        rows.reserve(table.liveCount());
        collect(0, n, rows);
    } else {
        std::vector<std::vector<std::uint32_t>> found(pieces);
        parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
            found[p].reserve(end - begin);
            collect(begin, end, found[p]);
        });
        std::vector<std::size_t> at(pieces + 1, 0);
        for (std::size_t p = 0; p < pieces; ++p)
            at[p + 1] = at[p] + found[p].size();
        rows.resize(at[pieces]);
        parallel::forPieces(pieces, pieces, [&](std::size_t p, std::size_t, std::size_t) {
            std::copy(found[p].begin(), found[p].end(), rows.begin() + std::ptrdiff_t(at[p]));
            found[p] = std::vector<std::uint32_t>(); // `= {}` would only clear it
        });
    }
    const std::uint32_t *rowData = rows.data();
    return withKeys(cols, [&rows, &cols, rowData](auto keyOfRow) {
        auto keyOf = [keyOfRow, rowData](std::size_t i, std::size_t part) {
            return keyOfRow(rowData[i], part);
        };
        // Moving the vector keeps its buffer, so rowData stays valid inside the index.
        return std::make_shared<KeyIndex>(KeyIndex::build(std::move(rows), cols.size(), keyOf));
    });
}

} // namespace engine::dbf
