// Conditions evaluated on rows: those on one table during its scan, the others on joined rows.
//
// The common conditions get a loop of their own (an integer column against an integer, a text
// column against a text); every other one is evaluated through Value and equals().
#pragma once

#include "binder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::sql {

// A condition on the columns of one table (and constants).
class RowFilter {
public:
    virtual ~RowFilter() = default;
    // Keeps, in order, the rows of rows[0, n) for which the condition holds; returns their count.
    virtual std::size_t apply(std::uint32_t *rows, std::size_t n) const = 0;
    // apply() over the consecutive records [begin, begin + n): writes the rows it keeps to
    // `rows` (room for n) and returns their count.
    virtual std::size_t applyRange(std::uint32_t begin, std::size_t n, std::uint32_t *rows) const
    {
        for (std::size_t i = 0; i < n; ++i)
            rows[i] = begin + static_cast<std::uint32_t>(i);
        return apply(rows, n);
    }

    static std::unique_ptr<RowFilter> make(const BoundCondition &condition,
                                           const BoundQuery &query);
};

// A condition over columns of several tables, evaluated on joined rows: rows[table][i].
// Filters refer to the condition and the query and live inside one run of that query.
class TupleFilter {
public:
    TupleFilter(const BoundCondition &condition, const BoundQuery &query)
        : condition_(condition), query_(query)
    {
    }
    bool holds(const std::vector<std::vector<std::uint32_t>> &rows, std::size_t i) const;

private:
    Value operandValue(const BoundOperand &o, const std::vector<std::vector<std::uint32_t>> &rows,
                       std::size_t i) const;
    const BoundCondition &condition_;
    const BoundQuery &query_;
};

} // namespace engine::sql
