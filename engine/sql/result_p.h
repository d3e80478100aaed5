// The two kinds of Result: joined rows decoded on demand, and the one-row count.
#pragma once

#include "binder.h"
#include "engine/engine.h"
#include "executor.h"

#include <memory>
#include <string>
#include <vector>

namespace engine::sql {

// The text of a numeric value as results show it: a whole value as its integer ("211111" for
// 211111.00), any other the shortest way that reads back as the same double ("-12.5"),
// "inf"/"-inf" beyond a double. Written into `buf` (at least 32 bytes) or a literal.
std::string_view numberText(double v, char *buf, std::size_t size);

// Holds the joined rows (the record numbers of each table per row, in the order of the join,
// shared with other results of the same rows), for a sorted result the order in which it visits
// them, and shared ownership of the tables, whose bytes and parsed columns never change; every
// cell is read from them when asked for. Nothing here can fail: all numeric columns were parsed
// when the query ran.
//
// A sort keeps the join's rows as they are and adds one list, its order (result row i is join
// row order[i]): the sorts of one view share its rows, so a sort of an open view neither joins
// the tables again nor copies their rows into its order.
//
// Ownership: a result owns no raw memory. Its columns point into what it holds shares of:
// `table`, `numeric` and `first` into a table of tables_ (its records, and its numeric columns,
// which stay at one address for the table's life), `rows` into rows_, `order_` into
// orderList_. All of it lives until the last holder of the result lets it go, whatever happens
// meanwhile to the files, the table cache or the Database. The texts that cellText() returns
// point into the same records (or into the caller's scratch) and are valid while the result
// lives.
class RowResult final : public Result {
public:
    // The rows in the order of the join, or, with `order`, in that order (the positions of
    // the rows, each once).
    RowResult(const BoundQuery &query, std::shared_ptr<const RowSet> rows,
              std::shared_ptr<const RowList> order = nullptr);

    std::size_t rowCount() const override { return rows_->count; }
    std::size_t columnCount() const override { return columns_.size(); }
    const std::string &columnName(std::size_t column) const override
    {
        return columns_[column].name;
    }
    ColumnType columnType(std::size_t column) const override { return columns_[column].type; }
    int displayWidth(std::size_t column) const override { return columns_[column].width; }
    bool isNull(std::size_t row, std::size_t column) const override;
    std::string text(std::size_t row, std::size_t column) const override;
    std::optional<std::int64_t> integer(std::size_t row, std::size_t column) const override;
    std::string_view cellText(std::size_t row, std::size_t column, Scratch &scratch) const override;
    void prefetch(std::size_t row) const override;
    void readRows(std::size_t begin, std::size_t end, Rows &rows) const override;
    std::string_view cellTextIn(const Rows &rows, std::size_t row, std::size_t column,
                                Scratch &scratch) const override;
    void prefetchIn(const Rows &rows, std::size_t row) const override;

    // The tables the rows point into.
    const std::vector<std::shared_ptr<const dbf::Table>> &tables() const { return tables_; }

private:
    struct Column {
        std::string name;
        ColumnType type;
        int width;
        const dbf::Table *table;
        std::size_t field;
        const dbf::NumericColumn *numeric;
        int decimals;
        const RecordList *rows;
        std::size_t list = 0;   // rows as an index of lists_
        bool character = false; // a C field: its text as it stands, never NULL
        // A C field's bytes in record `r`: first + r * stride, `length` of them.
        const char *first = nullptr;
        std::size_t stride = 0;
        std::size_t length = 0;
    };
    // The part of a table's record that the text columns read, for prefetch().
    struct Span {
        const dbf::Table *table;
        const RecordList *rows;
        std::size_t begin, end; // bytes from the record's start
        std::size_t list = 0;   // rows as an index of lists_
    };
    // The join's row that result row `row` shows.
    std::size_t joinRow(std::size_t row) const { return order_ ? order_[row] : row; }
    std::uint32_t record(std::size_t row, const Column &c) const { return (*c.rows)[joinRow(row)]; }
    // The same record as readRows() put it in `rows`: row by row, the records of lists_ in turn.
    std::uint32_t record(const Rows &rows, std::size_t row, std::size_t list) const
    {
        return rows.records[(row - rows.begin) * lists_.size() + list];
    }
    std::string_view cell(const Column &c, std::uint32_t r, Scratch &scratch) const;
    // Asks for what the columns read of the records that `recordOf` gives for each list. Always
    // inlined: a function of prefetches alone reads as one without effects, whose calls the
    // compiler drops.
    template <class Record>
    [[gnu::always_inline]] inline void prefetchRecords(Record recordOf) const;

    std::vector<std::shared_ptr<const dbf::Table>> tables_;
    std::shared_ptr<const RowSet> rows_;
    std::shared_ptr<const RowList> orderList_; // null: the order of the join
    const std::uint32_t *order_ = nullptr;
    std::vector<Column> columns_;
    std::vector<Span> spans_;
    std::vector<const RecordList *> lists_; // the lists the columns read, each once
    // How many rows ahead of the records prefetch() asks for a sorted result's items of the
    // lists: the callers ask a dozen rows ahead for the records, which leaves the lists as
    // long again to come in.
    static constexpr std::size_t kListsAhead = 16;
};

class CountResult final : public Result {
public:
    CountResult(std::string name, std::int64_t count) : name_(std::move(name)), count_(count) {}

    std::size_t rowCount() const override { return 1; }
    std::size_t columnCount() const override { return 1; }
    const std::string &columnName(std::size_t) const override { return name_; }
    ColumnType columnType(std::size_t) const override { return ColumnType::Integer; }
    int displayWidth(std::size_t) const override { return 11; }
    bool isNull(std::size_t, std::size_t) const override { return false; }
    std::string text(std::size_t, std::size_t) const override { return std::to_string(count_); }
    std::string_view cellText(std::size_t, std::size_t, Scratch &scratch) const override
    {
        const std::string digits = std::to_string(count_);
        return {scratch.bytes, digits.copy(scratch.bytes, sizeof scratch.bytes)};
    }
    std::optional<std::int64_t> integer(std::size_t, std::size_t) const override { return count_; }

private:
    std::string name_;
    std::int64_t count_;
};

} // namespace engine::sql
