// Counting the rows of a join from groups of its rows, and bounding a join before it runs.
//
// Rows of a join that agree on every column that the joins above them still read (their key
// parts and conditions) and on whether the counted column holds a value go on alike: each
// meets the same rows of every later table and passes the same conditions. So each step keeps
// one row of each such group, with the number of rows it stands for; a join pairs the groups
// of its two sides that share a key (NULL keys meet nothing) and multiplies their numbers,
// checks its own conditions on the pair, and groups its result again by what is read above
// it. A count over a key with few values then costs a pass over each table and a pair of
// groups per value, whatever the product; where nothing repeats, the groups are the rows.
#include "engine/error.h"
#include "executors_p.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace engine::sql {
namespace {

// Numbers of rows, saturating at UINT64_MAX.
using Weight = std::uint64_t;

Weight times(Weight a, Weight b)
{
    Weight r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

Weight plus(Weight a, Weight b)
{
    Weight r = 0;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

[[noreturn]] void tooLarge()
{
    throw Error(ErrorKind::Limit,
                "Соединение таблиц слишком велико: одно соединение дало бы больше " +
                    std::to_string(kMaxJoinRows / 1'000'000) + " миллионов строк");
}

// A column that the rest of the join reads; `presence`: only whether it holds a value (the
// counted column, where nothing else reads it).
struct Read {
    BoundColumn column;
    bool presence = false;
};

void addRead(std::vector<Read> &reads, const BoundColumn &c, bool presence)
{
    for (Read &r : reads)
        if (r.column.table == c.table && r.column.field == c.field) {
            r.presence = r.presence && presence;
            return;
        }
    reads.push_back({c, presence});
}

std::vector<Read> readsOf(const std::vector<Read> &reads, const std::vector<std::size_t> &tables)
{
    std::vector<Read> out;
    for (const Read &r : reads)
        if (std::find(tables.begin(), tables.end(), r.column.table) != tables.end())
            out.push_back(r);
    return out;
}

// Codes the values of a column so that two records get one code only when their values are
// alike in every comparison: numbers by their stored bits, texts by a number given to each
// distinct text, NULL apart from every value.
class Coder {
public:
    Coder(const Read &read, const BoundQuery &query)
        : column_(read.column), presence_(read.presence), table_(*query.tables[column_.table].table)
    {
    }

    std::int64_t code(std::uint32_t row)
    {
        if (const dbf::NumericColumn *n = column_.numeric) {
            if (presence_)
                return n->isNull(row);
            switch (n->storage()) {
            case dbf::NumericColumn::Storage::Int16:
                return n->int16Data()[row];
            case dbf::NumericColumn::Storage::Int32:
                return n->int32Data()[row];
            case dbf::NumericColumn::Storage::Int64:
                return n->int64Data()[row];
            case dbf::NumericColumn::Storage::Double:
                break;
            }
            return std::bit_cast<std::int64_t>(n->doubleData()[row]);
        }
        const Value v = cellValue(table_, row, column_.field, column_.type, nullptr);
        if (v.null)
            return -1;
        if (presence_)
            return 0;
        if (column_.type == ValueType::Logical)
            return v.logical;
        return texts_.emplace(v.text, std::int64_t(texts_.size())).first->second;
    }

private:
    BoundColumn column_;
    bool presence_;
    const dbf::Table &table_;
    Dictionary texts_;
};

// Dense numbers for keys of `width` codes, in the order they were first added.
class KeyMap {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit KeyMap(std::size_t width) : width_(width), slots_(16, kNone) {}
    std::size_t size() const { return count_; }

    // The key's number; a new one, size() before the call, when it was not there.
    std::uint32_t add(const std::int64_t *key)
    {
        std::size_t at = slotOf(key);
        if (slots_[at] != kNone)
            return slots_[at];
        keys_.insert(keys_.end(), key, key + width_);
        slots_[at] = static_cast<std::uint32_t>(count_++);
        if (2 * count_ > slots_.size())
            grow();
        return static_cast<std::uint32_t>(count_ - 1);
    }
    std::uint32_t find(const std::int64_t *key) const { return slots_[slotOf(key)]; }

private:
    // The slot that holds the key, or the free slot where it would go.
    std::size_t slotOf(const std::int64_t *key) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = dbf::KeyIndex::hash(key, width_) & mask;; at = (at + 1) & mask) {
            const std::uint32_t id = slots_[at];
            // Keys of no column are all equal (and memcmp may not be given their null data).
            if (id == kNone || width_ == 0 ||
                std::memcmp(keys_.data() + std::size_t(id) * width_, key, width_ * sizeof *key) ==
                    0)
                return at;
        }
    }
    void grow()
    {
        slots_.assign(slots_.size() * 2, kNone);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t id = 0; id < count_; ++id) {
            std::size_t at = dbf::KeyIndex::hash(keys_.data() + id * width_, width_) & mask;
            while (slots_[at] != kNone)
                at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(id);
        }
    }

    std::size_t width_;
    std::size_t count_ = 0;
    std::vector<std::int64_t> keys_;
    std::vector<std::uint32_t> slots_;
};

// Groups of joined rows: one row of each group (rows[table][g], for the node's tables) and
// how many rows it stands for.
struct Groups {
    std::vector<std::vector<std::uint32_t>> rows;
    std::vector<Weight> weights;
    std::size_t size() const { return weights.size(); }
};

// Puts rows into groups by the codes of `reads`.
class Grouper {
public:
    Grouper(const std::vector<Read> &reads, const std::vector<std::size_t> &tables,
            const BoundQuery &query)
        : tables_(tables), map_(reads.size()), key_(reads.size())
    {
        for (const Read &r : reads) {
            coders_.emplace_back(r, query);
            readTables_.push_back(r.column.table);
        }
        out_.rows.resize(query.tables.size());
    }

    // Row `at` of `rows` (by table), standing for `weight` rows.
    void add(const std::vector<std::vector<std::uint32_t>> &rows, std::size_t at, Weight weight)
    {
        for (std::size_t j = 0; j < coders_.size(); ++j)
            key_[j] = coders_[j].code(rows[readTables_[j]][at]);
        const std::uint32_t id = map_.add(key_.data());
        if (id < out_.size()) {
            out_.weights[id] = plus(out_.weights[id], weight);
            return;
        }
        for (std::size_t t : tables_)
            out_.rows[t].push_back(rows[t][at]);
        out_.weights.push_back(weight);
    }
    Groups take() { return std::move(out_); }

private:
    const std::vector<std::size_t> &tables_;
    std::vector<Coder> coders_;
    std::vector<std::size_t> readTables_;
    KeyMap map_;
    std::vector<std::int64_t> key_;
    Groups out_;
};

// The groups of `node`'s rows by what `above` reads of them. `most` becomes at least the rows
// that each join below yields before its own conditions, the rows a run would step through.
// Throws Error when a join would pair more than kMaxJoinRows groups.
Groups groupsOf(const PlanNode &node, const std::vector<Read> &above, const BoundQuery &query,
                std::uint64_t &most)
{
    const std::vector<Read> reads = readsOf(above, node.tables);
    const std::size_t tableCount = query.tables.size();
    const std::size_t build = node.scan.table;
    std::vector<std::vector<std::uint32_t>> one(tableCount, std::vector<std::uint32_t>(1));
    if (node.kind == PlanNode::Kind::Scan) {
        ScanExecutor scan(query, node.scan);
        std::vector<std::vector<std::uint32_t>> rows(tableCount);
        rows[build] = scan.all();
        Grouper grouper(reads, node.tables, query);
        for (std::size_t i = 0; i < rows[build].size(); ++i)
            grouper.add(rows, i, 1);
        return grouper.take();
    }

    // What the rows below must keep apart: what is read above, this join's key parts on
    // their side and the columns of its conditions.
    std::vector<Read> below = reads;
    for (const KeyPart &k : node.keys)
        addRead(below, k.probe, false);
    for (const BoundCondition *c : node.residual)
        for (const BoundOperand *o : {&c->left, &c->right})
            if (o->isColumn)
                addRead(below, o->column, false);
    const Groups probe = groupsOf(*node.child, below, query, most);

    // The build side's groups, by key and by what is read of its table afterwards; groups
    // of one key are a class, which a probe group meets whole.
    const std::size_t parts = node.keys.size();
    const std::vector<Read> buildReads = readsOf(below, {build});
    const dbf::Table &table = *query.tables[build].table;
    std::vector<Dictionary> dictionaries(parts);
    std::vector<Coder> coders;
    for (const Read &r : buildReads)
        coders.emplace_back(r, query);
    KeyMap full(parts + coders.size());
    KeyMap classes(parts);
    std::vector<std::uint32_t> buildRows;
    std::vector<Weight> buildWeights;
    std::vector<std::uint32_t> classOf;
    std::vector<std::int64_t> key(parts + coders.size());
    {
        ScanExecutor scan(query, node.scan);
        for (std::uint32_t r : scan.all()) {
            bool null = false;
            for (std::size_t p = 0; p < parts && !null; ++p) {
                const KeyPart &k = node.keys[p];
                const Value v = cellValue(table, r, k.build.field, k.build.type, k.build.numeric);
                null = v.null;
                if (!null)
                    key[p] = buildCode(k.encoding, v, dictionaries[p]);
            }
            if (null)
                continue;
            for (std::size_t j = 0; j < coders.size(); ++j)
                key[parts + j] = coders[j].code(r);
            const std::uint32_t id = full.add(key.data());
            if (id < buildRows.size()) {
                ++buildWeights[id];
                continue;
            }
            buildRows.push_back(r);
            buildWeights.push_back(1);
            classOf.push_back(classes.add(key.data()));
        }
    }
    std::vector<std::uint32_t> classStart(classes.size() + 1, 0);
    std::vector<Weight> classWeight(classes.size(), 0);
    for (std::size_t g = 0; g < classOf.size(); ++g) {
        ++classStart[classOf[g] + 1];
        classWeight[classOf[g]] = plus(classWeight[classOf[g]], buildWeights[g]);
    }
    for (std::size_t c = 0; c < classes.size(); ++c)
        classStart[c + 1] += classStart[c];
    std::vector<std::uint32_t> classGroups(classOf.size());
    {
        std::vector<std::uint32_t> at(classStart.begin(), classStart.end() - 1);
        for (std::size_t g = 0; g < classOf.size(); ++g)
            classGroups[at[classOf[g]]++] = static_cast<std::uint32_t>(g);
    }

    // Each probe group's class, and what the join would yield, before any pair is made.
    std::vector<std::uint32_t> probeClass(probe.size(), KeyMap::kNone);
    std::uint64_t pairs = 0;
    Weight rows = 0;
    for (std::size_t i = 0; i < probe.size(); ++i) {
        bool valid = true;
        for (std::size_t p = 0; p < parts && valid; ++p) {
            const KeyPart &k = node.keys[p];
            const dbf::Table &t = *query.tables[k.probe.table].table;
            const Value v = cellValue(t, probe.rows[k.probe.table][i], k.probe.field, k.probe.type,
                                      k.probe.numeric);
            valid = !v.null && probeCode(k.encoding, v, dictionaries[p], key[p]);
        }
        if (!valid)
            continue;
        const std::uint32_t c = classes.find(key.data());
        if (c == KeyMap::kNone)
            continue;
        probeClass[i] = c;
        pairs += classStart[c + 1] - classStart[c];
        rows = plus(rows, times(probe.weights[i], classWeight[c]));
    }
    most = std::max(most, rows);
    if (pairs > kMaxJoinRows)
        tooLarge();
    // A cross join with conditions of its own is bounded by its pairs of rows, as when it runs.
    if (node.kind == PlanNode::Kind::CrossJoin && !node.residual.empty() && rows > kMaxCrossPairs)
        crossJoinTooLarge();

    std::vector<TupleFilter> residual;
    for (const BoundCondition *c : node.residual)
        residual.emplace_back(*c, query);
    const auto &probeTables = node.child->tables;
    Grouper grouper(reads, node.tables, query);
    for (std::size_t i = 0; i < probe.size(); ++i) {
        const std::uint32_t c = probeClass[i];
        if (c == KeyMap::kNone)
            continue;
        for (std::size_t t : probeTables)
            one[t][0] = probe.rows[t][i];
        for (std::uint32_t at = classStart[c]; at < classStart[c + 1]; ++at) {
            const std::uint32_t g = classGroups[at];
            one[build][0] = buildRows[g];
            const bool holds = std::all_of(residual.begin(), residual.end(),
                                           [&](const TupleFilter &f) { return f.holds(one, 0); });
            if (holds)
                grouper.add(one, 0, times(probe.weights[i], buildWeights[g]));
        }
    }
    return grouper.take();
}

// The rows that `node` yields at most (`rows`), and the most that one of its joins yields
// before its own conditions (`most`), from the tables' sizes and the key indexes' longest
// runs of one key, before anything runs.
void bound(const PlanNode &node, const BoundQuery &query, Weight &rows, Weight &most, bool &linear)
{
    const dbf::Table &table = *query.tables[node.scan.table].table;
    const Weight buildRows = node.scan.seek ? node.scan.seekRows.size() : table.liveCount();
    if (node.kind == PlanNode::Kind::Scan) {
        rows = buildRows;
        return;
    }
    bound(*node.child, query, rows, most, linear);
    const Weight probeRows = rows;
    Weight perRow = buildRows;
    // A row meets at most the longest run of one key in the table's key index. Filters on the
    // built side only drop rows from such a run, so the index bounds a side that a join builds
    // itself from its filtered rows too; without that bound a filtered side would count as a
    // cross product and send a search through the exact count of its whole join.
    bool integerKeys = node.kind == PlanNode::Kind::HashJoin && !node.scan.seek;
    for (const KeyPart &k : node.keys)
        integerKeys = integerKeys && k.encoding == KeyEncoding::Integer;
    if (integerKeys) {
        std::vector<std::size_t> fields;
        for (const KeyPart &k : node.keys)
            fields.push_back(k.build.field);
        perRow = std::min<Weight>(buildRows, table.index(fields)->mostMatches());
    }
    rows = times(probeRows, perRow);
    most = std::max(most, rows);
    linear = linear && rows <= times(2, plus(probeRows, buildRows));
}

} // namespace

bool countsByGroups(const PlanNode &node, const BoundColumn *, const BoundQuery &query)
{
    if (node.kind == PlanNode::Kind::Scan)
        return false;
    Weight rows = 0;
    Weight most = 0;
    bool linear = true;
    bound(node, query, rows, most, linear);
    return !linear;
}

std::uint64_t countByGroups(const PlanNode &node, const BoundColumn *column,
                            const BoundQuery &query)
{
    std::vector<Read> reads;
    if (column)
        reads.push_back({*column, true});
    std::uint64_t most = 0;
    const Groups groups = groupsOf(node, reads, query, most);
    Weight count = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (column) {
            const std::uint32_t r = groups.rows[column->table][g];
            const bool null = column->numeric
                                  ? column->numeric->isNull(r)
                                  : query.tables[column->table].table->isNullText(r, column->field);
            if (null)
                continue;
        }
        count = plus(count, groups.weights[g]);
    }
    return count;
}

void checkJoinRows(const PlanNode &node, const BoundQuery &query)
{
    if (node.kind == PlanNode::Kind::Scan)
        return;
    Weight rows = 0;
    Weight most = 0;
    bool linear = true;
    bound(node, query, rows, most, linear);
    if (most <= kMaxJoinRows)
        return;
    most = 0;
    groupsOf(node, {}, query, most);
    if (most > kMaxJoinRows)
        tooLarge();
}

} // namespace engine::sql
