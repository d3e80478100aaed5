// The planner: pushes conditions to their tables, orders the joins and picks the join keys.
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

} // namespace

namespace {

// An equality between a column of one table and a constant: the column's operand, else null.
const BoundOperand *constantEquality(const BoundCondition &c)
{
    if (!c.equal || c.left.isColumn == c.right.isColumn)
        return nullptr;
    return c.left.isColumn ? &c.left : &c.right;
}

// The records of `c`'s table that its text index finds for the constant, when `c` is an
// equality of a C field with a text or an integer constant (its decimal digits) and the table
// keeps an index of that field; nullopt otherwise. `holder` gets the index they point into.
std::optional<std::span<const std::uint32_t>> seekRows(const BoundCondition &c, const BoundQuery &q,
                                                       const PlanOptions &options,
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
    // Row estimates: an equality with a constant is taken to keep few rows, "<>" most.
    std::vector<double> estimate;
};

std::size_t otherTable(const BoundCondition &c, std::size_t t)
{
    return c.left.column.table == t ? c.right.column.table : c.left.column.table;
}

// How the joins reach each further table.
enum class Reach {
    Usual,  // hashing its filtered rows, or looking up its key index when it has no filter
    Lookup, // always through its key index, its own conditions checked on the joined rows
};

// The left-deep join tree from `driver`, each further table the smallest that an equality
// links to those joined so far. With Reach::Lookup, null when a table cannot be looked up in
// its key index (no equality links it, or a key part is no integer); `cost` then adds up the
// rows that each join is expected to produce.
std::unique_ptr<PlanNode> joinTree(const BoundQuery &q, const Conditions &c, std::size_t driver,
                                   Reach reach, double *cost)
{
    const std::size_t n = q.tables.size();
    std::vector<bool> joined(n, false);
    std::vector<bool> linked(n, false); // an equality links it to a table joined so far
    auto join = [&](std::size_t t) {
        joined[t] = true;
        for (std::size_t j : c.joinsOf[t])
            linked[otherTable(*c.joins[j], t)] = true;
    };
    join(driver);
    auto node = std::make_unique<PlanNode>();
    node->kind = PlanNode::Kind::Scan;
    node->scan = c.scans[driver];
    node->tables = {driver};
    double rows =
        c.scans[driver].seek ? double(c.scans[driver].seekRows.size()) : c.estimate[driver];

    for (std::size_t step = 1; step < n; ++step) {
        std::optional<std::size_t> next;
        for (std::size_t t = 0; t < n; ++t)
            if (!joined[t] && linked[t] && (!next || c.estimate[t] < c.estimate[*next]))
                next = t;
        const bool cross = !next;
        if (cross && reach == Reach::Lookup)
            return nullptr;
        if (cross)
            for (std::size_t t = 0; t < n; ++t)
                if (!joined[t] && (!next || c.estimate[t] < c.estimate[*next]))
                    next = t;
        const std::size_t t = *next;

        auto joinNode = std::make_unique<PlanNode>();
        joinNode->kind = cross ? PlanNode::Kind::CrossJoin : PlanNode::Kind::HashJoin;
        joinNode->scan = c.scans[t];
        // Every condition between t and a table joined before becomes a key (an equality) or
        // a residual of this join; one with a table still to come waits for that table.
        for (std::size_t j : c.joinsOf[t]) {
            const BoundCondition &cond = *c.joins[j];
            if (!joined[otherTable(cond, t)])
                continue;
            const bool left = cond.left.column.table == t;
            KeyPart k;
            k.probe = left ? cond.right.column : cond.left.column;
            k.build = left ? cond.left.column : cond.right.column;
            k.encoding = *encodingOf(k.probe.type, k.build.type);
            // An equality written again adds nothing but a part to every key (and its codes
            // to every row of the hash table): one part per pair of columns.
            const bool repeated =
                std::any_of(joinNode->keys.begin(), joinNode->keys.end(), [&](const KeyPart &o) {
                    return o.probe.table == k.probe.table && o.probe.field == k.probe.field &&
                           o.build.field == k.build.field;
                });
            if (!repeated)
                joinNode->keys.push_back(std::move(k));
        }
        for (std::size_t r : c.residualOf[t])
            if (joined[otherTable(*c.residual[r], t)])
                joinNode->residual.push_back(c.residual[r]);
        if (reach == Reach::Lookup) {
            // The table's own conditions move to the joined rows, so that the join looks up the
            // key index that the table keeps instead of hashing all of its rows that pass them.
            const ScanPlan &own = c.scans[t];
            joinNode->residual.insert(joinNode->residual.end(), own.filters.begin(),
                                      own.filters.end());
            joinNode->scan = {t, {}, nullptr, {}, nullptr};
            if (!usesTableIndex(*joinNode))
                return nullptr;
            // Rows per row of the other side: one when t holds that side's key, else t's
            // rows shared out over the other side's (a subscriber's telephones, a street's
            // subscribers).
            const std::size_t other = joinNode->keys.front().probe.table;
            const double fanOut =
                std::max(1.0, double(q.tables[t].table->liveCount()) /
                                  std::max(1.0, double(q.tables[other].table->liveCount())));
            rows *= fanOut;
            *cost += rows;
            for (const BoundCondition *f : joinNode->residual)
                if (constantEquality(*f))
                    rows = std::max(1.0, rows / 100);
        }
        join(t);
        joinNode->tables = node->tables;
        joinNode->tables.push_back(t);
        joinNode->child = std::move(node);
        node = std::move(joinNode);
    }
    return node;
}

} // namespace

Plan makePlan(const BoundQuery &q, const PlanOptions &options)
{
    Plan plan;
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
                plan.empty = true;
        } else if (ts.size() == 1) {
            ScanPlan &scan = c.scans[*ts.begin()];
            scan.filters.push_back(&cond);
            if (!scan.seek)
                if (const auto rows = seekRows(cond, q, options, scan.seekIndex)) {
                    scan.seek = &cond;
                    scan.seekRows = *rows;
                }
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

    // An equality with a constant first in each scan: it keeps the fewest rows for the others.
    for (ScanPlan &scan : c.scans)
        std::stable_partition(scan.filters.begin(), scan.filters.end(),
                              [](const BoundCondition *f) { return constantEquality(*f); });

    c.estimate.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
        c.estimate[t] = double(q.tables[t].table->liveCount());
        for (const BoundCondition &cond : q.conditions)
            if (tablesOf(cond) == std::set<std::size_t>{t} && constantEquality(cond))
                c.estimate[t] = std::max(1.0, c.estimate[t] / 100);
    }

    // The largest table drives the pipeline; the others are hashed, so each table is read once
    // and the biggest never needs a hash table.
    std::size_t driver = 0;
    for (std::size_t t = 1; t < n; ++t)
        if (c.estimate[t] > c.estimate[driver])
            driver = t;
    double unused = 0;
    std::unique_ptr<PlanNode> node = joinTree(q, c, driver, Reach::Usual, &unused);

    // Starting from the table with the fewest rows found instead, when that costs less than
    // the usual plan's passes over its tables (PlanOptions::lookupCost for each row that a
    // join reaches through a key index).
    double largest = 0;
    double usual = 0; // rows read by the usual plan: every scan and every probe row
    for (const PlanNode *at = node.get(); at; at = at->child.get()) {
        const double live = double(q.tables[at->scan.table].table->liveCount());
        largest = std::max(largest, live);
        if (at->kind == PlanNode::Kind::Scan || !usesTableIndex(*at))
            usual += at->scan.seek ? double(at->scan.seekRows.size()) : live;
    }
    usual += double(q.tables[driver].table->liveCount());
    std::optional<std::size_t> start;
    double startRows = 0;
    for (std::size_t t = 0; t < n && largest >= options.seekMinRows; ++t) {
        const bool searched =
            c.scans[t].seek ||
            std::any_of(c.scans[t].filters.begin(), c.scans[t].filters.end(),
                        [](const BoundCondition *f) { return constantEquality(*f); });
        const double rows = c.scans[t].seek ? double(c.scans[t].seekRows.size()) : c.estimate[t];
        if (searched && (!start || rows < startRows)) {
            start = t;
            startRows = rows;
        }
    }
    if (start) {
        double cost = 0;
        auto seek = joinTree(q, c, *start, Reach::Lookup, &cost);
        const ScanPlan &s = c.scans[*start];
        const double startLive = double(q.tables[*start].table->liveCount());
        cost = options.lookupCost * cost + (s.seek ? double(s.seekRows.size()) : startLive);
        // Rows found by a pass over a large table (a text not yet indexed, a number) are a
        // search that may never come again (one query of a tool): the key indexes that the
        // plan would build for it count too, some four passes over their table each. Rows
        // from a text index or a small table are a search worth the indexes it builds once.
        if (seek && !s.seek && startLive >= options.textIndexMinRows)
            for (const PlanNode *at = seek.get(); at && at->kind == PlanNode::Kind::HashJoin;
                 at = at->child.get()) {
                std::vector<std::size_t> fields;
                for (const KeyPart &k : at->keys)
                    fields.push_back(k.build.field);
                const dbf::Table &table = *q.tables[at->scan.table].table;
                if (!table.hasIndex(fields))
                    cost += 4 * double(table.liveCount());
            }
        if (seek && cost < usual) {
            if (seek->tables != node->tables)
                plan.joinOrder = node->tables;
            node = std::move(seek);
        }
    }

    if (q.orderBy && !q.count) {
        auto sort = std::make_unique<PlanNode>();
        sort->kind = PlanNode::Kind::Sort;
        sort->sortKey = *q.orderBy;
        sort->tables = node->tables;
        sort->child = std::move(node);
        node = std::move(sort);
    }
    plan.root = std::move(node);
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
