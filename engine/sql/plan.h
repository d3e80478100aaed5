// Plan nodes: what a query computes, apart from how (the executors).
//
// A plan is a left-deep tree: a scan of the driving table, then one join per further table,
// each table entering as the build side of a hash join on every equality that links it to the
// tables already joined (a cross join only when no equality links it), then an optional sort.
// Conditions on one table are pushed into that table's scan.
//
// When an equality with a constant keeps few rows of a large table, the plan starts from that
// table instead and reaches every other one through its key index (a join in the other
// direction), so a search reads the rows it finds and not the whole town; its rows are then
// put into the order that the usual plan yields them in, so that the two plans give the same
// result row for row.
//
// The planner decides from the conditions, the tables' sizes and which key indexes they keep;
// the one thing of a table's data that it reads is the records that a text index finds for an
// equality with a constant (ScanPlan::seek), since how many there are decides where the plan
// starts (readSearchedRows in planner.cpp says why no estimate serves).
#pragma once

#include "binder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::dbf {
class TextIndex;
}

namespace engine::sql {

// How a join key part is coded as a 64-bit integer on both sides.
enum class KeyEncoding {
    Integer, // integer columns: the value
    Real,    // a floating column on either side: the bits of the double
    Text,    // text or date: a number given to each distinct text of the build side
    Logical, // 0 or 1
};

struct KeyPart {
    BoundColumn probe; // a column of a table already joined
    BoundColumn build; // a column of the table entering the join
    KeyEncoding encoding = KeyEncoding::Integer;
};

struct ScanPlan {
    std::size_t table = 0;
    std::vector<const BoundCondition *> filters;
    // One of `filters`, an equality of a text field with a constant, whose records are read
    // from the table's text index while planning (`seekRows`, ascending, pointing into the
    // index, which the plan holds) instead of from a pass over every record; the scan drives by
    // them without looking them up again. A scan that passes over every record anyway gets the
    // same rows, since the condition stays among the filters.
    const BoundCondition *seek = nullptr;
    std::span<const std::uint32_t> seekRows;
    std::shared_ptr<const dbf::TextIndex> seekIndex; // holds what seekRows points into
};

struct PlanNode {
    enum class Kind { Scan, HashJoin, CrossJoin, Sort };
    Kind kind = Kind::Scan;
    std::unique_ptr<PlanNode> child;              // joins: the probe side; sort: its input
    ScanPlan scan;                                // scan: the table; joins: the build side
    std::vector<KeyPart> keys;                    // hash join
    std::vector<const BoundCondition *> residual; // joins: conditions over the joined tables
    BoundColumn sortKey;                          // sort
    std::vector<std::size_t> tables;              // FROM indexes whose rows the output carries
    // The rows of the node's output, once they have been counted (a cross join above counts
    // them before it runs; see countRows). A plan serves one run, so it stays true.
    mutable std::optional<std::uint64_t> rowCount;
};

struct Plan {
    std::unique_ptr<PlanNode> root;
    bool empty = false; // a condition between constants that never holds
    // Set when the joins start from another table than the usual plan would: the FROM tables
    // in the usual plan's order. Its rows come out ordered by those tables' record numbers,
    // compared table by table, and the joined rows are put into that order (restoreJoinOrder)
    // before anything else sees them.
    std::vector<std::size_t> joinOrder;
};

// Where the planner's choices change; tests set them low to reach them on small tables.
struct PlanOptions {
    // A text equality on a table of at least this many records reads them from its text index.
    std::uint32_t textIndexMinRows = 2048;
    // The plan may start from a table found by a search when its largest table has at least
    // this many live records.
    std::uint32_t seekMinRows = 4096;
    // What a row reached through a key index costs, in rows of a pass over a table: a random
    // read against a sequential one.
    double lookupCost = 16;
};

// The query must outlive the plan: nodes point at its conditions and into its tables.
Plan makePlan(const BoundQuery &query, const PlanOptions &options = {});

// The scans and joins of the plan, below its sort if it has one.
const PlanNode &joinRoot(const Plan &plan);

// A text that is equal for two plans exactly when their joins yield the same rows in the same
// order: the tables (by the identity of the loaded table, so a file read again differs), the
// join order and keys, and every condition by column position and constant value. Aliases, the
// spelling of names, the selected columns and the sort do not enter it.
std::string joinSignature(const Plan &plan, const BoundQuery &query);

// Whether a hash join looks its build side up in the build table's own key index (kept by the
// table and shared by later queries): every key part an integer and no filter on that table
// (a plan that starts from a search checks that table's conditions on the joined rows).
// Otherwise the join builds an index of its own over the filtered build rows.
bool usesTableIndex(const PlanNode &join);

// Indented text of the plan tree, one node a line ("HashJoin U ON U.PUNKT=F.PUNKT, ...");
// a hash join names the index it looks up ("INDEX U(PUNKT, ULICA)", or "INDEX OWN" for one it
// builds itself), a scan that reads a text index says so ("TEXT INDEX F(FAM)"), and a plan
// that starts from a search names the usual order its rows are put into ("Reorder T, F").
std::string describe(const Plan &plan, const BoundQuery &query);

} // namespace engine::sql
