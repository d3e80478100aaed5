// Public interface of the query engine: a small SQL engine over dBASE tables. Its error type
// is in error.h, which this header includes.
//
// The engine knows nothing of windows. A Database stands for one working directory and keeps a
// cache of the tables it has read; run() parses, binds and executes one query text and returns
// an immutable Result that holds references into the tables it read, so it stays valid (and
// unchanged) even when the files on disk are rewritten afterwards.
//
// All table text is Windows-1251 bytes. Error messages (Error::what()) are UTF-8 Russian text.
#pragma once

#include "engine/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

// Named parameter values for one run. Names are matched without regard to case and are given
// without the leading colon. Text values are Windows-1251 bytes.
class Parameters {
public:
    using Value = std::variant<std::string, std::int64_t>;

    void setText(std::string_view name, std::string cp1251Text);
    void setInteger(std::string_view name, std::int64_t value);
    void clear() { values_.clear(); }

    // nullptr when no value is bound under that name (compared without regard to case).
    const Value *find(std::string_view name) const;
    bool empty() const { return values_.empty(); }

private:
    std::vector<std::pair<std::string, Value>> values_; // names stored upper-cased (ASCII)
};

// What a result column holds; decides how a grid aligns it and how text() renders it.
enum class ColumnType { Integer, Float, Text, Date, Logical };

// An open query result: rows in result order, named columns. Immutable and cheap to share.
class Result {
public:
    virtual ~Result() = default;

    virtual std::size_t rowCount() const = 0;
    virtual std::size_t columnCount() const = 0;

    // Result-column names: the table column's name, repeated names as NAME_1, NAME_2, ...,
    // a count as "COUNT OF NTLF".
    virtual const std::string &columnName(std::size_t column) const = 0;
    virtual ColumnType columnType(std::size_t column) const = 0;
    // Display width in characters of the column (the field's width in its table; 11 for a count).
    virtual int displayWidth(std::size_t column) const = 0;

    // Index of the column with that name, compared without regard to case; nullopt if none.
    std::optional<std::size_t> findColumn(std::string_view name) const;

    virtual bool isNull(std::size_t row, std::size_t column) const = 0;
    // The cell as text: Windows-1251 bytes without trailing pad blanks; an integer as plain
    // decimal digits (with "-" when negative); a date as YYYYMMDD; a logical as "T"/"F";
    // NULL as the empty text.
    virtual std::string text(std::size_t row, std::size_t column) const = 0;
    // The cell as an integer when it holds one (integer or whole-valued numeric); nullopt else.
    virtual std::optional<std::int64_t> integer(std::size_t row, std::size_t column) const = 0;
    // Room for the text of a number, for cellText().
    struct Scratch {
        char bytes[64];
    };
    // text(row, column) without a string of its own, for writing many cells: a text field's
    // bytes where the table holds them, a number's digits in `scratch`. Valid while the result
    // and `scratch` live.
    virtual std::string_view cellText(std::size_t row, std::size_t column,
                                      Scratch &scratch) const = 0;
    // Appends text(row, column) to out.
    void appendText(std::size_t row, std::size_t column, std::string &out) const
    {
        Scratch scratch;
        out += cellText(row, column, scratch);
    }
    // A hint that the row's cells will be read soon (a sorted result visits its tables'
    // records in random order; asking a dozen rows ahead hides most of the memory latency).
    // Does nothing when row is past the end.
    virtual void prefetch(std::size_t row) const { (void)row; }

    // Consecutive rows [begin, end) made ready for reading all their cells, for a caller that
    // writes a whole result block by block (readRows, then cellTextIn for each cell): a sorted
    // result looks its rows up through its order once for the block, in one pass that keeps
    // many lookups under way, not once a cell. What `records` holds is the result's own; a
    // caller keeps one per thread and reuses it block after block, so its memory is taken once.
    struct Rows {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<std::uint32_t> records;
    };
    // Makes `rows` stand for rows [begin, end) (begin <= end <= rowCount()); valid while this
    // result lives, until the next readRows into it.
    virtual void readRows(std::size_t begin, std::size_t end, Rows &rows) const
    {
        rows.begin = begin;
        rows.end = end;
        rows.records.clear();
    }
    // cellText(row, column, scratch) for a row of `rows` (rows.begin <= row < rows.end): the
    // same text, valid while the result and `scratch` live.
    virtual std::string_view cellTextIn(const Rows &rows, std::size_t row, std::size_t column,
                                        Scratch &scratch) const
    {
        (void)rows;
        return cellText(row, column, scratch);
    }
    // prefetch(row) for a row of `rows`; does nothing when row is at or past rows.end.
    virtual void prefetchIn(const Rows &rows, std::size_t row) const
    {
        if (row < rows.end)
            prefetch(row);
    }
};

// One working directory and its cache of tables. Not thread-safe; one per user-interface thread.
class Database {
public:
    explicit Database(std::filesystem::path workingDirectory);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const std::filesystem::path &workingDirectory() const;

    // Parses, binds and runs one query text (Windows-1251; it may hold line breaks).
    // Throws Error, and nothing else.
    std::shared_ptr<const Result> run(std::string_view sql, const Parameters &parameters = {});

    // The plan that run() would execute, one node a line, for tests and diagnosis:
    // "Sort T.NTLF", "HashJoin F ON F.LSCHET=T.LSCHET INDEX F(LSCHET)", "Scan T WHERE T.NTLF<>0"
    // ...; a hash join names the index it looks up (INDEX OWN: one it builds over the
    // filtered rows).
    // Reads the tables as run() does. Throws Error.
    std::string explain(std::string_view sql, const Parameters &parameters = {});

    // Whether every table that `result` reads is still the one the database keeps for its
    // file, as far as the queries run so far found: false once a query found one of those files
    // changed and read it afresh, and for a result of a table read for its query alone. A
    // holder of a result kept only so that later queries share its rows lets it go then, since
    // no result of the new tables can share them. Reads no file.
    bool keepsTablesOf(const Result &result) const;

    // How many times run() has joined tables for rows to keep, rather than finding them in a
    // result still held (a count that finds none counts as it joins and is not one of them),
    // for tests and diagnosis.
    std::uint64_t joinsMade() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace engine
