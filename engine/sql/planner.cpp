// The planner: the steps from a bound query to its plan, one function each, in the order that
// makePlan takes them:
//
//   1. sortConditions     each condition to the scan of its one table, to the equalities that
//                         join two tables, or to the other conditions between two tables
//   2. readSearchedRows   the records that a text index finds for a scan's equality: the one
//                         step that reads a table's data, not only its size (see there why)
//   3. putEqualitiesFirst each scan checks its equalities with a constant first
//   4. estimateRows       the rows each table is expected to keep
//   5. drivingTable       the largest table drives the usual plan
//   6. joinTree           the usual plan's joins: the order of the tables (nextTable), each
//                         join's keys and residual conditions (joinNode)
//   7. planFromSearch     the plan that starts from the rows a search finds and looks the other
//                         tables up in their key indexes (lookUpBuildSide), when it costs less
//                         than the usual plan; its rows are then put into the usual plan's order
//   8. sortedBy           the sort on top, when the query orders its rows
#include "plan.h"

#include "engine/dbf/text_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>

namespace engine::sql {
namespace {

std::set<std::size_t> tablesOf(const BoundCondition &c)
{
    std::set<std::size_t> out;
    if (c.left.isColumn)
        out.insert(c.left.column.table);
    if (c.right.isColumn)
        out.insert(c.right.column.table);
    return out;
}

std::optional<KeyEncoding> encodingOf(ValueType a, ValueType b)
{
    if (a == ValueType::Integer && b == ValueType::Integer)
        return KeyEncoding::Integer;
    if ((a == ValueType::Integer || a == ValueType::Float) &&
        (b == ValueType::Integer || b == ValueType::Float))
        return KeyEncoding::Real;
    if (a == b && (a == ValueType::Text || a == ValueType::Date))
        return KeyEncoding::Text;
    if (a == b && a == ValueType::Logical)
        return KeyEncoding::Logical;
    return std::nullopt;
}

// An equality between a column of one table and a constant: the column's operand, else null.
const BoundOperand *constantEquality(const BoundCondition &c)
{
    if (!c.equal || c.left.isColumn == c.right.isColumn)
        return nullptr;
    return c.left.isColumn ? &c.left : &c.right;
}

std::size_t otherTable(const BoundCondition &c, std::size_t t)
{
    return c.left.column.table == t ? c.right.column.table : c.left.column.table;
}

// The live records that the plans weigh a table by (dbf::Table::weighedLive).
double liveRows(const BoundQuery &q, std::size_t t)
{
    return double(q.tables[t].table->weighedLive());
}

// The conditions of a query sorted by the tables they name, and the row estimates.
struct Conditions {
    std::vector<ScanPlan> scans;                  // per table: its own conditions
    std::vector<const BoundCondition *> joins;    // equalities between two tables
    std::vector<const BoundCondition *> residual; // other conditions between two tables
    // For each table, the conditions between it and another table, in text order: the
    // equalities and the others (indexes into joins and residual), so that each step of the
    // join order looks only at the conditions of the table it adds.
    std::vector<std::vector<std::size_t>> joinsOf;
    std::vector<std::vector<std::size_t>> residualOf;
    // Row estimates (estimateRows).
    std::vector<double> estimate;
};

// ---- 1. the conditions to their tables -------------------------------------------------

// Each condition of the query to the scan of the one table it names, to the equalities that
// join two tables (those whose two sides code into one key), or to the other conditions
// between two tables, each list in text order. A condition between two constants names no
// table: `never` is set when it does not hold, so the query yields no rows.
Conditions sortConditions(const BoundQuery &q, bool &never)
{
    const std::size_t n = q.tables.size();
    Conditions c;
    c.scans.resize(n);
    c.joinsOf.resize(n);
    c.residualOf.resize(n);
    for (std::size_t t = 0; t < n; ++t)
        c.scans[t].table = t;
    for (const BoundCondition &cond : q.conditions) {
        const auto ts = tablesOf(cond);
        if (ts.empty()) {
            const auto eq = equals(cond.left.constantValue(), cond.right.constantValue());
            if (!eq || *eq != cond.equal)
                never = true;
        } else if (ts.size() == 1) {
            c.scans[*ts.begin()].filters.push_back(&cond);
        } else if (cond.equal && encodingOf(cond.left.type(), cond.right.type())) {
            for (std::size_t t : ts)
                c.joinsOf[t].push_back(c.joins.size());
            c.joins.push_back(&cond);
        } else {
            for (std::size_t t : ts)
                c.residualOf[t].push_back(c.residual.size());
            c.residual.push_back(&cond);
        }
    }
    return c;
}

// ---- 2. the rows that text indexes find ------------------------------------------------

// The records of `c`'s table that its text index finds for the constant, when `c` is an
// equality of a C field with a text or an integer constant (its decimal digits) and the table
// keeps an index of that field; nullopt otherwise. Asking for the index builds it the second
// time a query asks (Table::textIndex). `holder` gets the index the rows point into.
std::optional<std::span<const std::uint32_t>>
textIndexRows(const BoundCondition &c, const BoundQuery &q, const PlanOptions &options,
              std::shared_ptr<const dbf::TextIndex> &holder)
{
    const BoundOperand *column = constantEquality(c);
    if (!column || column->column.type != ValueType::Text)
        return std::nullopt;
    const BoundOperand &constant = column == &c.left ? c.right : c.left;
    const ValueType ct = constant.constant.type;
    if (ct != ValueType::Text && ct != ValueType::Integer)
        return std::nullopt;
    const dbf::Table &table = *q.tables[column->column.table].table;
    if (table.recordCount() < options.textIndexMinRows)
        return std::nullopt;
    std::shared_ptr<const dbf::TextIndex> index = table.textIndex(column->column.field);
    if (!index)
        return std::nullopt;
    holder = index;
    return index->find(ct == ValueType::Integer ? decimal(constant.constant.integer)
                                                : constant.text);
}

// Each scan reads the records that the text index finds for the first of its conditions, in
// text order, that one finds records for (ScanPlan::seek).
//
// The one step of planning that reads a table's data rather than its size and its
// conditions, and on purpose: how many records a search finds decides the plan (whether it
// starts from them or passes over the tables, and from which table), and the texts of one field
// differ by orders of magnitude in how many records hold them (a rare surname and the commonest
// one, a street and a first name). An estimate would start a plan from a search that finds a
// third of the town, or pass over the town for one that finds three subscribers. The exact
// number costs one probe of an index that the table keeps, and the rows it gives are those that
// the scan then drives by, so running the plan does not look them up again.
void readSearchedRows(const BoundQuery &q, const PlanOptions &options, std::vector<ScanPlan> &scans)
{
    for (ScanPlan &scan : scans)
        for (const BoundCondition *f : scan.filters)
            if (const auto rows = textIndexRows(*f, q, options, scan.seekIndex)) {
                scan.seek = f;
                scan.seekRows = *rows;
                break;
            }
}

// ---- 3. and 4. the order of a scan's checks, the rows each table keeps ------------------

// An equality with a constant first in each scan: it keeps the fewest rows for the others.
void putEqualitiesFirst(std::vector<ScanPlan> &scans)
{
    for (ScanPlan &scan : scans)
        std::stable_partition(scan.filters.begin(), scan.filters.end(),
                              [](const BoundCondition *f) { return constantEquality(*f); });
}

// The rows each table is expected to keep: its live records, of which each equality with a
// constant is taken to keep a hundredth (at least one row) and any other condition most.
std::vector<double> estimateRows(const BoundQuery &q, const std::vector<ScanPlan> &scans)
{
    std::vector<double> estimate(scans.size());
    for (std::size_t t = 0; t < scans.size(); ++t) {
        estimate[t] = liveRows(q, t);
        for (const BoundCondition *f : scans[t].filters)
            if (constantEquality(*f))
                estimate[t] = std::max(1.0, estimate[t] / 100);
    }
    return estimate;
}

// The rows that a table's scan yields, as the plans weigh them: those its text index found,
// else its estimate.
double scanRows(const Conditions &c, std::size_t t)
{
    return c.scans[t].seek ? double(c.scans[t].seekRows.size()) : c.estimate[t];
}

// ---- 5. and 6. the driving table and the joins -----------------------------------------

// The largest table (the first of equals) drives the usual plan; the others are hashed, so
// each table is read once and the biggest never needs a hash table.
std::size_t drivingTable(const Conditions &c)
{
    std::size_t driver = 0;
    for (std::size_t t = 1; t < c.estimate.size(); ++t)
        if (c.estimate[t] > c.estimate[driver])
            driver = t;
    return driver;
}

// How the joins reach each further table.
enum class Reach {
    Usual,  // hashing its filtered rows, or looking up its key index when it has no filter
    Lookup, // always through its key index, its own conditions checked on the joined rows
};

// The tables that a join tree has joined so far, and those that an equality links to them.
struct JoinedSoFar {
    std::vector<bool> joined;
    std::vector<bool> linked;

    explicit JoinedSoFar(std::size_t tables) : joined(tables, false), linked(tables, false) {}
    void add(const Conditions &c, std::size_t t)
    {
        joined[t] = true;
        for (std::size_t j : c.joinsOf[t])
            linked[otherTable(*c.joins[j], t)] = true;
    }
};

struct NextTable {
    std::size_t table = 0;
    bool cross = false; // no equality links it to the tables joined so far
};

// The table that the next join adds: of the tables left, the one with the fewest expected rows
// among those that an equality links to the joined ones (the first of equals); when none is
// linked, the one with the fewest of all, crossed, except that Reach::Lookup has no join to
// cross with (nullopt).
std::optional<NextTable> nextTable(const Conditions &c, const JoinedSoFar &so, Reach reach)
{
    const auto fewest = [&](bool linkedOnly) {
        std::optional<std::size_t> next;
        for (std::size_t t = 0; t < so.joined.size(); ++t)
            if (!so.joined[t] && (so.linked[t] || !linkedOnly) &&
                (!next || c.estimate[t] < c.estimate[*next]))
                next = t;
        return next;
    };
    if (const auto linked = fewest(true))
        return NextTable{*linked, false};
    if (reach == Reach::Lookup)
        return std::nullopt;
    return NextTable{*fewest(false), true};
}

// The join that adds `next` to the tables joined so far, building its side from the table's
// scan: every condition between the table and one joined before becomes a key part (an
// equality) or a residual of this join; one with a table still to come waits for that table.
std::unique_ptr<PlanNode> joinNode(const Conditions &c, const JoinedSoFar &so, NextTable next)
{
    const std::size_t t = next.table;
    auto join = std::make_unique<PlanNode>();
    join->kind = next.cross ? PlanNode::Kind::CrossJoin : PlanNode::Kind::HashJoin;
    join->scan = c.scans[t];
    for (std::size_t j : c.joinsOf[t]) {
        const BoundCondition &cond = *c.joins[j];
        if (!so.joined[otherTable(cond, t)])
            continue;
        const bool left = cond.left.column.table == t;
        KeyPart k;
        k.probe = left ? cond.right.column : cond.left.column;
        k.build = left ? cond.left.column : cond.right.column;
        k.encoding = *encodingOf(k.probe.type, k.build.type);
        // An equality written again adds nothing but a part to every key (and its codes to
        // every row of the hash table): one part per pair of columns.
        const bool repeated =
            std::any_of(join->keys.begin(), join->keys.end(), [&](const KeyPart &o) {
                return o.probe.table == k.probe.table && o.probe.field == k.probe.field &&
                       o.build.field == k.build.field;
            });
        if (!repeated)
            join->keys.push_back(std::move(k));
    }
    for (std::size_t r : c.residualOf[t])
        if (so.joined[otherTable(*c.residual[r], t)])
            join->residual.push_back(c.residual[r]);
    return join;
}

// Makes a join reach its table through the key index that the table keeps (Reach::Lookup):
// the table's own conditions move to the joined rows, so that the join looks that index up
// instead of hashing all of the table's rows that pass them. False when the join cannot use
// the index (a key part that is no integer).
bool lookUpBuildSide(PlanNode &join)
{
    join.residual.insert(join.residual.end(), join.scan.filters.begin(), join.scan.filters.end());
    join.scan = {join.scan.table, {}, nullptr, {}, nullptr};
    return usesTableIndex(join);
}

// What a join that looks its table up in its key index yields from `rows` rows of the other
// side: `reached`, the rows it looks up, one per row when the table holds that side's key,
// else the table's rows shared out over the other side's (a subscriber's telephones, a
// street's subscribers); `kept`, those left after its conditions, a hundredth for each
// equality with a constant (at least one row).
struct LookupRows {
    double reached = 0;
    double kept = 0;
};

LookupRows lookupRows(const BoundQuery &q, const PlanNode &join, double rows)
{
    const std::size_t other = join.keys.front().probe.table;
    const double fanOut =
        std::max(1.0, liveRows(q, join.scan.table) / std::max(1.0, liveRows(q, other)));
    LookupRows out;
    out.reached = rows * fanOut;
    out.kept = out.reached;
    for (const BoundCondition *f : join.residual)
        if (constantEquality(*f))
            out.kept = std::max(1.0, out.kept / 100);
    return out;
}

// The left-deep join tree from `driver`, each further table the one that nextTable picks.
// With Reach::Lookup every join looks its table up in its key index, and the tree is null
// when one cannot (no equality links a table, or a key part is no integer); `lookups` then
// adds up the rows that the joins are expected to look up.
std::unique_ptr<PlanNode> joinTree(const BoundQuery &q, const Conditions &c, std::size_t driver,
                                   Reach reach, double *lookups = nullptr)
{
    JoinedSoFar so(q.tables.size());
    so.add(c, driver);
    auto node = std::make_unique<PlanNode>();
    node->kind = PlanNode::Kind::Scan;
    node->scan = c.scans[driver];
    node->tables = {driver};
    double rows = scanRows(c, driver);
    for (std::size_t step = 1; step < q.tables.size(); ++step) {
        const std::optional<NextTable> next = nextTable(c, so, reach);
        if (!next)
            return nullptr;
        auto join = joinNode(c, so, *next);
        if (reach == Reach::Lookup) {
            if (!lookUpBuildSide(*join))
                return nullptr;
            const LookupRows r = lookupRows(q, *join, rows);
            *lookups += r.reached;
            rows = r.kept;
        }
        so.add(c, next->table);
        join->tables = node->tables;
        join->tables.push_back(next->table);
        join->child = std::move(node);
        node = std::move(join);
    }
    return node;
}

// ---- 7. the plan from a search ---------------------------------------------------------

// The rows that the usual plan reads: every scan and every side that a join hashes, and every
// probe row (the driving table's).
double usualCost(const BoundQuery &q, const PlanNode &usual, std::size_t driver)
{
    double rows = 0;
    for (const PlanNode *at = &usual; at; at = at->child.get())
        if (at->kind == PlanNode::Kind::Scan || !usesTableIndex(*at))
            rows += at->scan.seek ? double(at->scan.seekRows.size()) : liveRows(q, at->scan.table);
    return rows + liveRows(q, driver);
}

// The table that a plan from a search starts from: of the tables with an equality with a
// constant, the one whose scan yields the fewest rows (the first of equals); none when every
// table is small enough to pass over (PlanOptions::seekMinRows).
std::optional<std::size_t> searchStart(const BoundQuery &q, const Conditions &c,
                                       const PlanOptions &options)
{
    double largest = 0;
    for (std::size_t t = 0; t < q.tables.size(); ++t)
        largest = std::max(largest, liveRows(q, t));
    if (largest < options.seekMinRows)
        return std::nullopt;
    std::optional<std::size_t> start;
    for (std::size_t t = 0; t < q.tables.size(); ++t) {
        const auto &filters = c.scans[t].filters;
        const bool searched =
            std::any_of(filters.begin(), filters.end(),
                        [](const BoundCondition *f) { return constantEquality(*f); });
        if (searched && (!start || scanRows(c, t) < scanRows(c, *start)))
            start = t;
    }
    return start;
}

// What the plan from a search costs, in rows of a pass over a table: PlanOptions::lookupCost
// for each row that its joins look up, and the rows it starts from.
double searchCost(const BoundQuery &q, const Conditions &c, const PlanOptions &options,
                  const PlanNode &search, std::size_t start, double lookups)
{
    const ScanPlan &s = c.scans[start];
    const double startLive = liveRows(q, start);
    double cost = options.lookupCost * lookups + (s.seek ? double(s.seekRows.size()) : startLive);
    // Rows found by a pass over a large table (a text not yet indexed, a number) are a search
    // that may never come again (one query of a tool): the key indexes that the plan would
    // build for it count too, some four passes over their table each. Rows from a text index
    // or a small table are a search worth the indexes it builds once.
    if (!s.seek && startLive >= options.textIndexMinRows)
        for (const PlanNode *at = &search; at && at->kind == PlanNode::Kind::HashJoin;
             at = at->child.get()) {
            std::vector<std::size_t> fields;
            for (const KeyPart &k : at->keys)
                fields.push_back(k.build.field);
            const dbf::Table &table = *q.tables[at->scan.table].table;
            if (!table.hasIndex(fields))
                cost += 4 * double(table.weighedLive());
        }
    return cost;
}

// The plan that starts from the table a search keeps the fewest rows of and reaches every other
// table through its key index, when it costs less than the usual plan's passes over its tables;
// null otherwise.
std::unique_ptr<PlanNode> planFromSearch(const BoundQuery &q, const Conditions &c,
                                         const PlanOptions &options, const PlanNode &usual,
                                         std::size_t driver)
{
    const std::optional<std::size_t> start = searchStart(q, c, options);
    if (!start)
        return nullptr;
    double lookups = 0;
    auto search = joinTree(q, c, *start, Reach::Lookup, &lookups);
    if (!search ||
        !(searchCost(q, c, options, *search, *start, lookups) < usualCost(q, usual, driver)))
        return nullptr;
    return search;
}

// ---- 8. the order of the rows ----------------------------------------------------------

// The sort over the joins when the query orders its rows; a count needs no order.
std::unique_ptr<PlanNode> sortedBy(const BoundQuery &q, std::unique_ptr<PlanNode> joins)
{
    if (!q.orderBy || q.count)
        return joins;
    auto sort = std::make_unique<PlanNode>();
    sort->kind = PlanNode::Kind::Sort;
    sort->sortKey = *q.orderBy;
    sort->tables = joins->tables;
    sort->child = std::move(joins);
    return sort;
}

} // namespace

Plan makePlan(const BoundQuery &q, const PlanOptions &options)
{
    Plan plan;
    Conditions c = sortConditions(q, plan.empty);
    readSearchedRows(q, options, c.scans);
    putEqualitiesFirst(c.scans);
    c.estimate = estimateRows(q, c.scans);
    const std::size_t driver = drivingTable(c);
    std::unique_ptr<PlanNode> joins = joinTree(q, c, driver, Reach::Usual);
    if (auto search = planFromSearch(q, c, options, *joins, driver)) {
        // Tables joined in another order than the usual plan's: its rows are put into that
        // order when they have been joined (restoreJoinOrder).
        if (search->tables != joins->tables)
            plan.joinOrder = joins->tables;
        joins = std::move(search);
    }
    plan.root = sortedBy(q, std::move(joins));
    return plan;
}

const PlanNode &joinRoot(const Plan &plan)
{
    return plan.root->kind == PlanNode::Kind::Sort ? *plan.root->child : *plan.root;
}

namespace {

void signColumn(const BoundColumn &c, std::string &out)
{
    out +=
        std::to_string(c.table) + '.' + std::to_string(c.field) + ':' + std::to_string(int(c.type));
}

void signOperand(const BoundOperand &o, std::string &out)
{
    if (o.isColumn) {
        out += 'c';
        signColumn(o.column, out);
        return;
    }
    const Value v = o.constantValue();
    out += 'k' + std::to_string(int(v.type)) + (v.null ? "n" : "");
    switch (v.type) {
    case ValueType::Integer:
        out += std::to_string(v.integer);
        break;
    case ValueType::Float:
        out += std::to_string(std::bit_cast<std::uint64_t>(v.real));
        break;
    case ValueType::Logical:
        out += v.logical ? 'T' : 'F';
        break;
    case ValueType::Text:
    case ValueType::Date:
        // Length first, so no text can imitate what follows it.
        out += std::to_string(v.text.size()) + '\'' + std::string(v.text);
        break;
    }
}

void signCondition(const BoundCondition &c, std::string &out)
{
    out += '(';
    signOperand(c.left, out);
    out += c.equal ? "=" : "<>";
    signOperand(c.right, out);
    out += ')';
}

void signNode(const PlanNode &node, std::string &out)
{
    if (node.child)
        signNode(*node.child, out);
    out += "[" + std::to_string(int(node.kind)) + ' ' + std::to_string(node.scan.table);
    if (node.scan.seek) {
        out += 's';
        signCondition(*node.scan.seek, out);
    }
    for (const BoundCondition *c : node.scan.filters)
        signCondition(*c, out);
    for (const KeyPart &k : node.keys) {
        out += " key ";
        signColumn(k.probe, out);
        out += '=';
        signColumn(k.build, out);
        out += '/' + std::to_string(int(k.encoding));
    }
    for (const BoundCondition *c : node.residual)
        signCondition(*c, out);
    out += ']';
}

} // namespace

std::string joinSignature(const Plan &plan, const BoundQuery &query)
{
    std::string out;
    for (const BoundTable &t : query.tables)
        out += std::to_string(reinterpret_cast<std::uintptr_t>(t.table.get())) + ' ';
    signNode(joinRoot(plan), out);
    for (std::size_t t : plan.joinOrder)
        out += " o" + std::to_string(t);
    return out;
}

namespace {

std::string conditionText(const BoundCondition &c)
{
    return c.left.written + (c.equal ? "=" : "<>") + c.right.written;
}

// " INDEX F(LSCHET)" for the table's key index on those fields, " INDEX OWN" for one the join
// builds over the filtered rows.
std::string indexText(const PlanNode &join, const BoundQuery &q)
{
    if (!usesTableIndex(join))
        return " INDEX OWN";
    const dbf::Table &table = *q.tables[join.scan.table].table;
    std::string fields;
    for (const KeyPart &k : join.keys)
        fields += (fields.empty() ? "" : ", ") + table.fields()[k.build.field].name;
    return " INDEX " + q.tables[join.scan.table].alias + "(" + fields + ")";
}

void describeNode(const PlanNode &node, const BoundQuery &q, int depth, std::string &out)
{
    out.append(std::size_t(depth) * 2, ' ');
    auto filtersText = [&](const ScanPlan &s) {
        std::string text;
        for (const BoundCondition *c : s.filters)
            text += (text.empty() ? " WHERE " : " AND ") + conditionText(*c);
        if (s.seek) {
            const BoundColumn &b =
                s.seek->left.isColumn ? s.seek->left.column : s.seek->right.column;
            text += " TEXT INDEX " + q.tables[s.table].alias + "(" +
                    q.tables[s.table].table->fields()[b.field].name + ")";
        }
        return text;
    };
    switch (node.kind) {
    case PlanNode::Kind::Scan:
        out += "Scan " + q.tables[node.scan.table].alias + filtersText(node.scan) + "\n";
        return;
    case PlanNode::Kind::HashJoin:
    case PlanNode::Kind::CrossJoin: {
        out += node.kind == PlanNode::Kind::HashJoin ? "HashJoin " : "CrossJoin ";
        out += q.tables[node.scan.table].alias;
        std::string on;
        for (const KeyPart &k : node.keys)
            on += (on.empty() ? " ON " : ", ") + k.build.written + "=" + k.probe.written;
        out += on + filtersText(node.scan);
        if (node.kind == PlanNode::Kind::HashJoin)
            out += indexText(node, q);
        for (const BoundCondition *c : node.residual)
            out += " FILTER " + conditionText(*c);
        out += "\n";
        break;
    }
    case PlanNode::Kind::Sort:
        out += "Sort " + node.sortKey.written + "\n";
        break;
    }
    describeNode(*node.child, q, depth + 1, out);
}

} // namespace

bool usesTableIndex(const PlanNode &join)
{
    bool integers = join.scan.filters.empty() && !join.scan.seek;
    for (const KeyPart &k : join.keys)
        integers = integers && k.encoding == KeyEncoding::Integer;
    return integers;
}

std::string describe(const Plan &plan, const BoundQuery &query)
{
    std::string out;
    if (plan.empty)
        out += "Empty\n";
    if (!plan.joinOrder.empty()) {
        out += "Reorder";
        for (std::size_t t : plan.joinOrder)
            out += (t == plan.joinOrder.front() ? " " : ", ") + query.tables[t].alias;
        out += "\n";
    }
    describeNode(*plan.root, query, 0, out);
    return out;
}

} // namespace engine::sql
