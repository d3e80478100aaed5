// Reading cells of a row result.
#include "result_p.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace engine::sql {

// Turns the record numbers of a join into cell values, decoding them from table records and parsed
// numeric columns when a cell is asked for. The constructor works out where each output column's
// value lies and which record list leads to it; the const readers then rely on that layout. A cell
// is reached from result row to join row, through the optional order, then to a record number,
// which cell() decodes. Callers walking many rows can first copy a block's record numbers with
// readRows(), then pass that block to cellTextIn() and prefetchIn().
std::string_view numberText(double v, char *buf, std::size_t size)
{
    if (!std::isfinite(v))
        return v > 0 ? "inf" : "-inf";
    // A whole value as the integer it is, whatever decimals its field declares.
    if (std::trunc(v) == v) {
        if (v == 0)
            return "0"; // -0.0 too
        // The bounds lie just inside the 64-bit range (about 9.22e18), since casting a double
        // beyond it is undefined.
        if (v > -9.2e18 && v < 9.2e18)
            return {buf, std::to_chars(buf, buf + size, static_cast<std::int64_t>(v)).ptr};
        // Larger whole values are written digit by digit if they fit: in 32 bytes 1e20 does, while
        // 1e40 needs 41 digits, so to_chars reports an error and the last return gives "1e+40".
        const auto res = std::to_chars(buf, buf + size, v, std::chars_format::fixed);
        if (res.ec == std::errc())
            return {buf, res.ptr};
    }
    // Otherwise the shortest form that reads back as the same double; it always fits.
    return {buf, std::to_chars(buf, buf + size, v).ptr};
}

RowResult::RowResult(const BoundQuery &query, std::shared_ptr<const RowSet> rows,
                     std::shared_ptr<const RowList> order)
    : rows_(std::move(rows)), orderList_(std::move(order))
{
    if (orderList_)
        order_ = orderList_->data();
    // Tables keep the query's order, because b.table below indexes both tables_ and rows_->rows.
    for (const BoundTable &t : query.tables)
        tables_.push_back(t.table);
    for (const OutputColumn &o : query.outputs) {
        const BoundColumn &b = o.column;
        const dbf::Table *table = tables_[b.table].get();
        const dbf::Field &f = table->fields()[b.field];
        Column c{o.name,  ColumnType::Text, o.width,    table,
                 b.field, b.numeric,        f.decimals, &rows_->rows[b.table]};
        switch (b.type) {
        case ValueType::Integer:
            c.type = ColumnType::Integer;
            break;
        case ValueType::Float:
            c.type = ColumnType::Float;
            break;
        case ValueType::Text:
            c.type = ColumnType::Text;
            break;
        case ValueType::Date:
            c.type = ColumnType::Date;
            break;
        case ValueType::Logical:
            c.type = ColumnType::Logical;
            break;
        }
        c.character = f.type == dbf::FieldType::Character;
        // An empty table has no record 0 to take an address from, so `first` stays null. Otherwise
        // a field at offset 10 in records of 50 bytes is found for record 3 at first + 150.
        if (c.character && table->recordCount() > 0) {
            c.first = table->record(0) + f.offset;
            c.stride = table->recordLength();
            c.length = f.length;
        }
        // Lists are told apart by address, so columns of one joined table share an entry. The
        // index is stored, as a later insert may move the vector's elements.
        auto list = std::find(lists_.begin(), lists_.end(), c.rows);
        if (list == lists_.end())
            list = lists_.insert(lists_.end(), c.rows);
        c.list = static_cast<std::size_t>(list - lists_.begin());
        // Numeric columns are read from their parsed arrays, so only the others widen a span.
        // Fields at 10 (length 5) and 40 (length 8) of one list give the span 10 to 48, gap
        // included.
        if (!c.numeric) {
            auto span = std::find_if(spans_.begin(), spans_.end(),
                                     [&](const Span &s) { return s.rows == c.rows; });
            if (span == spans_.end())
                span = spans_.insert(spans_.end(), {table, c.rows, f.offset, f.offset, c.list});
            span->begin = std::min<std::size_t>(span->begin, f.offset);
            span->end = std::max<std::size_t>(span->end, f.offset + f.length);
        }
        columns_.push_back(std::move(c));
    }
}

bool RowResult::isNull(std::size_t row, std::size_t column) const
{
    const Column &c = columns_[column];
    const std::uint32_t r = record(row, c);
    if (c.numeric)
        return c.numeric->isNull(r);
    return c.table->isNullText(r, c.field);
}

std::string RowResult::text(std::size_t row, std::size_t column) const
{
    // The view may point into this local buffer, so it is copied into a string before returning.
    Scratch scratch;
    return std::string(cellText(row, column, scratch));
}

// The view of a number lies in `scratch`, so another call with the same scratch overwrites it.
std::string_view RowResult::cellText(std::size_t row, std::size_t column, Scratch &scratch) const
{
    const Column &c = columns_[column];
    return cell(c, record(row, c), scratch);
}

// `row` is still a row of the whole result and must lie within the block. With begin 100 and two
// lists, row 103 of list 1 is at (103 - 100) * 2 + 1 = 7.
std::string_view RowResult::cellTextIn(const Rows &rows, std::size_t row, std::size_t column,
                                       Scratch &scratch) const
{
    const Column &c = columns_[column];
    return cell(c, record(rows, row, c.list), scratch);
}

// NULL comes back as an empty view, the same as a blank text; isNull() tells them apart.
std::string_view RowResult::cell(const Column &c, std::uint32_t r, Scratch &scratch) const
{
    char *buf = scratch.bytes;
    constexpr std::size_t size = sizeof scratch.bytes;
    switch (c.type) {
    case ColumnType::Integer: {
        if (c.numeric->isNull(r))
            return {};
        return {buf, std::to_chars(buf, buf + size, c.numeric->integer(r)).ptr};
    }
    case ColumnType::Float: {
        if (c.numeric->isNull(r))
            return {};
        return numberText(c.numeric->real(r), buf, size);
    }
    case ColumnType::Logical: {
        const auto v = c.table->logical(r, c.field);
        if (!v)
            return {};
        return *v ? "T" : "F";
    }
    case ColumnType::Text:
        if (c.character)
            return engine::withoutPad({c.first + std::size_t(r) * c.stride, c.length});
        // Text from a field of another type needs the table's own NULL check and decoding, as
        // dates do.
        [[fallthrough]];
    case ColumnType::Date:
        if (c.table->isNullText(r, c.field))
            return {};
        return c.table->text(r, c.field);
    }
    return {};
}

template <class Record> inline void RowResult::prefetchRecords(Record recordOf) const
{
    for (const Span &s : spans_) {
        const char *bytes = s.table->record(recordOf(s.list));
        for (std::size_t at = s.begin; at < s.end; at += 64)
            __builtin_prefetch(bytes + at);
        // Steps of 64 from an unaligned start can miss the last cache line: in a record starting
        // on a line, a span of 60 to 130 asks for bytes 60 and 124, but byte 129 is in the next
        // line.
        __builtin_prefetch(bytes + s.end - 1);
    }
    for (const Column &c : columns_) {
        if (!c.numeric)
            continue;
        const std::uint32_t r = recordOf(c.list);
        // The element width differs by storage, so the typed pointer is what puts record r at the
        // right byte.
        switch (c.numeric->storage()) {
        case dbf::NumericColumn::Storage::Int16:
            __builtin_prefetch(c.numeric->int16Data() + r);
            break;
        case dbf::NumericColumn::Storage::Int32:
            __builtin_prefetch(c.numeric->int32Data() + r);
            break;
        case dbf::NumericColumn::Storage::Int64:
            __builtin_prefetch(c.numeric->int64Data() + r);
            break;
        case dbf::NumericColumn::Storage::Double:
            __builtin_prefetch(c.numeric->doubleData() + r);
            break;
        }
    }
}

void RowResult::prefetch(std::size_t row) const
{
    // Callers may ask ahead past the last row without checking; such a request does nothing.
    if (row >= rows_->count)
        return;
    if (order_ && row + kListsAhead < rows_->count) {
        // A sorted result reads the join's lists at random as well: a row's records can be
        // asked for only once its items of the lists are in, so those are asked for first, for
        // a row further on.
        const std::size_t later = order_[row + kListsAhead];
        for (const RecordList *rows : lists_)
            __builtin_prefetch(rows->address(later));
    }
    const std::size_t at = joinRow(row);
    prefetchRecords([&](std::size_t list) { return (*lists_[list])[at]; });
}

// Lays the numbers out row by row, one per entry of lists_, which is the layout record(rows, row,
// list) indexes. The range must lie within the result, with begin no greater than end.
void RowResult::readRows(std::size_t begin, std::size_t end, Rows &rows) const
{
    rows.begin = begin;
    rows.end = end;
    const std::size_t lists = lists_.size();
    rows.records.resize((end - begin) * lists);
    std::uint32_t *to = rows.records.data();
    if (!order_) {
        for (std::size_t row = begin; row < end; ++row)
            for (std::size_t l = 0; l < lists; ++l)
                *to++ = (*lists_[l])[row];
        return;
    }
    // The block's items of the lists, at random places of them: each asked for some rows
    // before it is read, so that many are under way at once rather than one after another.
    for (std::size_t row = begin; row < end; ++row) {
        // The look-ahead stops at the block's end, not the result's, as later rows are not read
        // here.
        if (row + kListsAhead < end) {
            const std::size_t later = order_[row + kListsAhead];
            for (const RecordList *list : lists_)
                __builtin_prefetch(list->address(later));
        }
        const std::size_t at = order_[row];
        for (std::size_t l = 0; l < lists; ++l)
            *to++ = (*lists_[l])[at];
    }
}

void RowResult::prefetchIn(const Rows &rows, std::size_t row) const
{
    if (row >= rows.end)
        return;
    // Record numbers come from the block, so neither the order nor the lists are touched again.
    prefetchRecords([&](std::size_t list) { return record(rows, row, list); });
}

// Gives a value only when the cell is exactly a 64-bit integer: 12.0 yields 12, while 12.5, 1e19,
// NULL and non-numeric columns yield nullopt.
std::optional<std::int64_t> RowResult::integer(std::size_t row, std::size_t column) const
{
    const Column &c = columns_[column];
    if (!c.numeric)
        return std::nullopt;
    const std::uint32_t r = record(row, c);
    if (c.numeric->isNull(r))
        return std::nullopt;
    if (!c.numeric->isFloat())
        return c.numeric->integer(r);
    const double v = c.numeric->real(r);
    // Infinity equals its own truncation, so it is the range test that rejects it before the cast.
    if (std::trunc(v) != v || !(v >= -9.2e18 && v <= 9.2e18))
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

} // namespace engine::sql
