// The parsed form of one query, before tables and columns are looked up.
//
// Offsets are byte offsets into the query text, kept for error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::sql {

// alias.column as written; `written` is the text shown in messages ("U.NAME" for "U. NAME").
struct ColumnName {
    std::string alias;
    std::string column;
    std::string written;
    std::size_t offset = 0;
};

struct Operand {
    enum class Kind { Column, Integer, String, Parameter };
    Kind kind = Kind::Column;
    ColumnName column;        // Column
    std::int64_t integer = 0; // Integer
    std::string text;         // String: the text; Parameter: the name without the colon
    std::string written;      // as shown in messages
    std::size_t offset = 0;
};

struct Condition {
    Operand left;
    Operand right;
    bool equal = true; // "=", else "<>"
    std::size_t offset = 0;
};

struct FromItem {
    std::string path; // as written, Windows-1251
    std::string alias;
    std::size_t offset = 0;
};

struct SelectStatement {
    bool count = false; // SELECT COUNT(column): columns holds that one column; COUNT(*): none
    std::vector<ColumnName> columns;
    std::vector<FromItem> from;
    std::vector<Condition> where; // joined by AND
    std::optional<ColumnName> orderBy;
};

} // namespace engine::sql
