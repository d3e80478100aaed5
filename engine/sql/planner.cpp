// The planner: pushes conditions to their tables, orders the joins and picks the join keys.
#include "plan.h"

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

Plan makePlan(const BoundQuery &q)
{
    Plan plan;
    const std::size_t n = q.tables.size();
    std::vector<std::vector<const BoundCondition *>> filters(n);
    std::vector<const BoundCondition *> joins;    // equalities between two tables
    std::vector<const BoundCondition *> residual; // other conditions between two tables
    // For each table, the conditions between it and another table, in text order: the
    // equalities and the others (indexes into joins and residual), so that each step of the
    // join order looks only at the conditions of the table it adds.
    std::vector<std::vector<std::size_t>> joinsOf(n);
    std::vector<std::vector<std::size_t>> residualOf(n);
    auto otherTable = [](const BoundCondition &c, std::size_t t) {
        return c.left.column.table == t ? c.right.column.table : c.left.column.table;
    };

    for (const BoundCondition &c : q.conditions) {
        const auto ts = tablesOf(c);
        if (ts.empty()) {
            const auto eq = equals(c.left.constantValue(), c.right.constantValue());
            if (!eq || *eq != c.equal)
                plan.empty = true;
        } else if (ts.size() == 1) {
            filters[*ts.begin()].push_back(&c);
        } else if (c.equal && encodingOf(c.left.type(), c.right.type())) {
            for (std::size_t t : ts)
                joinsOf[t].push_back(joins.size());
            joins.push_back(&c);
        } else {
            for (std::size_t t : ts)
                residualOf[t].push_back(residual.size());
            residual.push_back(&c);
        }
    }

    // Row estimates: an equality with a constant is taken to keep few rows, "<>" most.
    std::vector<double> estimate(n);
    for (std::size_t t = 0; t < n; ++t) {
        estimate[t] = double(q.tables[t].table->liveCount());
        for (const BoundCondition *c : filters[t])
            if (c->equal && (!c->left.isColumn || !c->right.isColumn))
                estimate[t] = std::max(1.0, estimate[t] / 100);
    }

    // The largest table drives the pipeline; the others are hashed, so each table is read once
    // and the biggest never needs a hash table. Then, at each step, the smallest table that an
    // equality links to the tables joined so far.
    std::size_t driver = 0;
    for (std::size_t t = 1; t < n; ++t)
        if (estimate[t] > estimate[driver])
            driver = t;
    std::vector<bool> joined(n, false);
    std::vector<bool> linked(n, false); // an equality links it to a table joined so far
    auto join = [&](std::size_t t) {
        joined[t] = true;
        for (std::size_t j : joinsOf[t])
            linked[otherTable(*joins[j], t)] = true;
    };
    join(driver);
    auto node = std::make_unique<PlanNode>();
    node->kind = PlanNode::Kind::Scan;
    node->scan = {driver, filters[driver]};
    node->tables = {driver};

    for (std::size_t step = 1; step < n; ++step) {
        std::optional<std::size_t> next;
        for (std::size_t t = 0; t < n; ++t)
            if (!joined[t] && linked[t] && (!next || estimate[t] < estimate[*next]))
                next = t;
        const bool cross = !next;
        if (cross)
            for (std::size_t t = 0; t < n; ++t)
                if (!joined[t] && (!next || estimate[t] < estimate[*next]))
                    next = t;
        const std::size_t t = *next;

        auto joinNode = std::make_unique<PlanNode>();
        joinNode->kind = cross ? PlanNode::Kind::CrossJoin : PlanNode::Kind::HashJoin;
        joinNode->scan = {t, filters[t]};
        // Every condition between t and a table joined before becomes a key (an equality) or
        // a residual of this join; one with a table still to come waits for that table.
        for (std::size_t j : joinsOf[t]) {
            const BoundCondition &c = *joins[j];
            if (!joined[otherTable(c, t)])
                continue;
            const bool left = c.left.column.table == t;
            KeyPart k;
            k.probe = left ? c.right.column : c.left.column;
            k.build = left ? c.left.column : c.right.column;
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
        for (std::size_t r : residualOf[t])
            if (joined[otherTable(*residual[r], t)])
                joinNode->residual.push_back(residual[r]);
        join(t);
        joinNode->tables = node->tables;
        joinNode->tables.push_back(t);
        joinNode->child = std::move(node);
        node = std::move(joinNode);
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
    bool integers = join.scan.filters.empty();
    for (const KeyPart &k : join.keys)
        integers = integers && k.encoding == KeyEncoding::Integer;
    return integers;
}

std::string describe(const Plan &plan, const BoundQuery &query)
{
    std::string out;
    if (plan.empty)
        out += "Empty\n";
    describeNode(*plan.root, query, 0, out);
    return out;
}

} // namespace engine::sql
