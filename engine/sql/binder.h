// Binder: looks up the tables, columns and parameters of a parsed query, names the result
// columns and checks that every comparison compares comparable types.
//
// Binding reads the tables (through the cache) and parses every numeric column the query
// touches, so a corrupt file fails here, when the query runs, and never later while a result
// is read.
#pragma once

#include "ast.h"
#include "engine/dbf/table.h"
#include "engine/dbf/table_cache.h"
#include "engine/engine.h"
#include "value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine::sql {

struct BoundTable {
    std::string alias;
    std::string path; // as written
    std::shared_ptr<const dbf::Table> table;
};

struct BoundColumn {
    std::size_t table = 0; // index into BoundQuery::tables
    std::size_t field = 0;
    ValueType type = ValueType::Text;
    // N, F, I fields: owned by the table, which BoundQuery::tables (and every result that copies
    // the pointer) holds.
    const dbf::NumericColumn *numeric = nullptr;
    std::string written;
};

struct BoundOperand {
    bool isColumn = false;
    BoundColumn column;
    Value constant;   // a constant's type and number; its text is in `text`
    std::string text; // a text constant
    std::string written;
    ValueType type() const { return isColumn ? column.type : constant.type; }
    Value constantValue() const
    {
        Value v = constant;
        v.text = text;
        return v;
    }
};

struct BoundCondition {
    BoundOperand left;
    BoundOperand right;
    bool equal = true;
};

struct OutputColumn {
    BoundColumn column;
    std::string name;
    int width = 0;
};

struct BoundQuery {
    std::vector<BoundTable> tables;
    bool count = false;
    // For a count: the counted column, named "COUNT OF X"; for COUNT(*) a column named "COUNT"
    // whose `column` is not read, and `countAll` set.
    std::vector<OutputColumn> outputs;
    bool countAll = false;
    std::optional<BoundColumn> orderBy;
    std::vector<BoundCondition> conditions;
};

// Names the result columns: NAME, then NAME_1, NAME_2 ... , the first that no earlier column
// holds, compared without regard to case. The names given so far are kept in a hash set, and
// each name remembers the last number it was given: every number below it is taken already
// (names are only ever added), so the search resumes there, and a select list is named with
// a number of lookups linear in its length, thousands of repeats of one column included.
class ResultNames {
public:
    std::string add(const std::string &name);
    // Names looked up in the set so far: the work that naming took.
    std::size_t lookups() const { return lookups_; }

private:
    std::unordered_set<std::string> taken_;             // upper case
    std::unordered_map<std::string, std::size_t> next_; // upper case name: its last number
    std::size_t lookups_ = 0;
};

// Throws Error: table missing, unreadable or corrupt, unknown alias or column, repeated
// alias, parameter without a value, type mismatch.
BoundQuery bind(const SelectStatement &statement, std::string_view sql, dbf::TableCache &cache,
                const std::filesystem::path &base, const Parameters &parameters);

} // namespace engine::sql
