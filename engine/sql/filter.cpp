// Row and tuple filters.
#include "filter.h"

#include <cstring>

namespace engine::sql {
namespace {

// Tests = and <> conditions on rows. RowFilter::make looks at a condition's operand types and
// picks a filter suited to them, with GenericFilter as the fallback. A row filter's apply takes a
// list of row numbers, shrinks it in place without changing the order and returns how many are
// left, so several filters can run in turn over one list. TupleFilter makes the same test on one
// joined tuple. What a filter points to, such as column data, a table, the condition or the query,
// must outlive it.
template <class T> class IntegerFilter final : public RowFilter {
public:
    IntegerFilter(const T *values, T null, std::int64_t constant, bool equal)
        : values_(values), null_(null), constant_(constant), equal_(equal)
    {
    }
    std::size_t apply(std::uint32_t *rows, std::size_t n) const override
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const T v = values_[rows[i]];
            // Widened to 64 bits, so a constant outside T's range matches nothing: 70000 against
            // 16-bit values stays 70000 and does not wrap to 4464.
            const bool eq = std::int64_t(v) == constant_;
            // Written before the test is known, which avoids a branch. As kept <= i, no unread
            // entry is lost: if only 9 passes in {4, 7, 9}, slot 0 takes 4, 7, then 9.
            rows[kept] = rows[i];
            // A NULL fails for <> too, hence the separate test against null_.
            kept += (v != null_) & (eq == equal_);
        }
        return kept;
    }
    // The values as one array, no gather through the row numbers.
    std::size_t applyRange(std::uint32_t begin, std::size_t n, std::uint32_t *rows) const override
    {
        const T *values = values_ + begin;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const T v = values[i];
            // The caller's array needs room for n entries even when few rows pass, since a failing
            // row is written as well.
            rows[kept] = begin + static_cast<std::uint32_t>(i);
            kept += (v != null_) & ((std::int64_t(v) == constant_) == equal_);
        }
        return kept;
    }

private:
    const T *values_;
    T null_;
    std::int64_t constant_;
    bool equal_;
};

// A C field against text bytes (a text constant, or an integer's decimal digits).
class TextFilter final : public RowFilter {
public:
    TextFilter(const dbf::Table &table, std::size_t field, std::string constant, bool equal)
        : table_(table), field_(field), constant_(std::move(constant)), equal_(equal)
    {
    }
    std::size_t apply(std::uint32_t *rows, std::size_t n) const override
    {
        std::size_t kept = 0;
        const auto &f = table_.fields()[field_];
        const std::size_t length = f.length;
        const std::size_t c = constant_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char *p = table_.record(rows[i]) + f.offset;
            // Equal when the field starts with the constant and only pad blanks follow.
            bool eq = c <= length && std::memcmp(p, constant_.data(), c) == 0;
            // A constant ending in a pad byte could match the field's own padding, so here the
            // length that text() reports decides.
            if (eq && c > 0 && (constant_[c - 1] == ' ' || constant_[c - 1] == '\0'))
                eq = table_.text(rows[i], field_).size() == c;
            // With "AB" and a five-byte field, "AB   " passes and "ABC  " stops at the C.
            for (std::size_t k = c; eq && k < length; ++k)
                eq = p[k] == ' ' || p[k] == '\0';
            rows[kept] = rows[i];
            kept += eq == equal_;
        }
        return kept;
    }

private:
    const dbf::Table &table_;
    std::size_t field_;
    std::string constant_;
    bool equal_;
};

// Keeps no row for = or <>, because a comparison with NULL satisfies neither.
class NeverFilter final : public RowFilter {
public:
    std::size_t apply(std::uint32_t *, std::size_t) const override { return 0; }
};

class GenericFilter final : public RowFilter {
public:
    GenericFilter(const BoundCondition &c, const BoundQuery &q) : c_(c), q_(q) {}
    std::size_t apply(std::uint32_t *rows, std::size_t n) const override
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto eq = equals(value(c_.left, rows[i]), value(c_.right, rows[i]));
            rows[kept] = rows[i];
            // An empty result from equals() means the comparison is not decided, and the row is
            // dropped for both = and <>.
            kept += eq && *eq == c_.equal;
        }
        return kept;
    }

private:
    Value value(const BoundOperand &o, std::uint32_t row) const
    {
        if (!o.isColumn)
            return o.constantValue();
        const BoundColumn &b = o.column;
        return cellValue(*q_.tables[b.table].table, row, b.field, b.type, b.numeric);
    }
    const BoundCondition &c_;
    const BoundQuery &q_;
};

} // namespace

std::unique_ptr<RowFilter> RowFilter::make(const BoundCondition &c, const BoundQuery &q)
{
    // Equality is symmetric, so a constant on the left is handled like one on the right.
    const BoundOperand *column = c.left.isColumn ? &c.left : &c.right;
    const BoundOperand *constant = c.left.isColumn ? &c.right : &c.left;
    if (!constant->isColumn) {
        const BoundColumn &b = column->column;
        const dbf::Table &table = *q.tables[b.table].table;
        const ValueType ct = constant->constant.type;
        if (b.type == ValueType::Integer && ct == ValueType::Integer) {
            const std::int64_t v = constant->constant.integer;
            if (b.numeric->storage() == dbf::NumericColumn::Storage::Int16)
                return std::make_unique<IntegerFilter<std::int16_t>>(
                    b.numeric->int16Data(), dbf::NumericColumn::kNull16, v, c.equal);
            if (b.numeric->storage() == dbf::NumericColumn::Storage::Int32)
                return std::make_unique<IntegerFilter<std::int32_t>>(
                    b.numeric->int32Data(), dbf::NumericColumn::kNull32, v, c.equal);
            return std::make_unique<IntegerFilter<std::int64_t>>(
                b.numeric->int64Data(), dbf::NumericColumn::kNull64, v, c.equal);
        }
        if (b.type == ValueType::Text) {
            if (table.fields()[b.field].type != dbf::FieldType::Character)
                return std::make_unique<NeverFilter>(); // M and other types: always NULL
            // An integer is compared by its digits, so 42 matches the text "42" but not "042".
            std::string bytes =
                ct == ValueType::Integer ? decimal(constant->constant.integer) : constant->text;
            return std::make_unique<TextFilter>(table, b.field, std::move(bytes), c.equal);
        }
    }
    // Comparisons of two columns end here, as do column types other than integer and text.
    return std::make_unique<GenericFilter>(c, q);
}

Value TupleFilter::operandValue(const BoundOperand &o,
                                const std::vector<std::vector<std::uint32_t>> &rows,
                                std::size_t i) const
{
    if (!o.isColumn)
        return o.constantValue();
    const BoundColumn &b = o.column;
    // The first index is the table, the second the tuple, so rows must hold a filled list for each
    // table the condition names.
    return cellValue(*query_.tables[b.table].table, rows[b.table][i], b.field, b.type, b.numeric);
}

bool TupleFilter::holds(const std::vector<std::vector<std::uint32_t>> &rows, std::size_t i) const
{
    const auto eq =
        equals(operandValue(condition_.left, rows, i), operandValue(condition_.right, rows, i));
    return eq && *eq == condition_.equal;
}

} // namespace engine::sql
