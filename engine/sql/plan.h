// Plan nodes: what a query computes, apart from how (the executors).
//
// A plan is a left-deep tree: a scan of the driving table, then one join per further table,
// each table entering as the build side of a hash join on every equality that links it to the
// tables already joined (a cross join only when no equality links it), then an optional sort.
// Conditions on one table are pushed into that table's scan.
#pragma once

#include "binder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
};

// The query must outlive the plan: nodes point at its conditions.
Plan makePlan(const BoundQuery &query);

// The scans and joins of the plan, below its sort if it has one.
const PlanNode &joinRoot(const Plan &plan);

// A text that is equal for two plans exactly when their joins yield the same rows in the same
// order: the tables (by the identity of the loaded table, so a file read again differs), the
// join order and keys, and every condition by column position and constant value. Aliases, the
// spelling of names, the selected columns and the sort do not enter it.
std::string joinSignature(const Plan &plan, const BoundQuery &query);

// Whether a hash join looks its build side up in the build table's own key index (kept by the
// table and shared by later queries): every key part an integer and no filter on that table.
// Otherwise the join builds an index of its own over the filtered build rows.
bool usesTableIndex(const PlanNode &join);

// Indented text of the plan tree, one node a line ("HashJoin U ON U.PUNKT=F.PUNKT, ...");
// a hash join names the index it looks up ("INDEX U(PUNKT, ULICA)", or "INDEX OWN" for one it
// builds itself).
std::string describe(const Plan &plan, const BoundQuery &query);

} // namespace engine::sql
