// Scan, hash join and cross join executors, the factory, and draining a plan into a result.
#include "engine/engine.h"
#include "executors_p.h"

#include "engine/parallel/parallel.h"

#include <algorithm>
#include <bit>

namespace engine::sql {
namespace {

void clearRows(Batch &batch, const std::vector<std::size_t> &tables, std::size_t tableCount)
{
    batch.size = 0;
    batch.rows.resize(tableCount);
    for (std::size_t t : tables) {
        batch.rows[t].clear();
        batch.rows[t].reserve(kBatchSize);
    }
}

std::uint64_t countUpTo64(const PlanNode &node, const BoundColumn *column, const BoundQuery &query);

// The fewest rows of a result that a piece of a count over it reads.
constexpr std::size_t kCountGrain = 1 << 16;

// Result sizes are counted in 32-bit row positions.
void checkSize(std::size_t rows)
{
    if (rows >= std::size_t(UINT32_MAX))
        throw Error(ErrorKind::Limit, "Результат запроса слишком велик: больше 4 миллиардов строк");
}

} // namespace

void crossJoinTooLarge()
{
    throw Error(ErrorKind::Limit,
                "Соединение таблиц, не связанных равенством, слишком велико: больше " +
                    std::to_string(kMaxCrossPairs / 1'000'000) + " миллионов пар строк");
}

// ---- scan ------------------------------------------------------------------------------

ScanExecutor::ScanExecutor(const BoundQuery &query, const ScanPlan &plan)
    : Executor(query, {plan.table}), plan_(plan)
{
}

void ScanExecutor::init()
{
    cursor_ = 0;
    end_ = drivingRecords();
    auto filters = std::make_shared<std::vector<std::unique_ptr<RowFilter>>>();
    for (const BoundCondition *c : plan_.filters)
        if (c != plan_.seek) // every record the index finds holds it
            filters->push_back(RowFilter::make(*c, query_));
    filters_ = std::move(filters);
}

// A scan that reads a text index drives by the positions of the records it found, a full scan
// by record numbers; either way a piece reads [begin, end) of them, in order.
std::uint32_t ScanExecutor::drivingRecords() const
{
    if (plan_.seek)
        return static_cast<std::uint32_t>(plan_.seekRows.size());
    return query_.tables[plan_.table].table->recordCount();
}

std::unique_ptr<Executor> ScanExecutor::piece(std::uint32_t begin, std::uint32_t end) const
{
    return scanPiece(begin, end);
}

std::unique_ptr<ScanExecutor> ScanExecutor::scanPiece(std::uint32_t begin, std::uint32_t end) const
{
    auto scan = std::make_unique<ScanExecutor>(query_, plan_);
    scan->filters_ = filters_;
    scan->cursor_ = begin;
    scan->end_ = end;
    return scan;
}

bool ScanExecutor::next(Batch &batch)
{
    const dbf::Table &table = *query_.tables[plan_.table].table;
    const std::uint32_t n = end_;
    clearRows(batch, tables_, query_.tables.size());
    auto &rows = batch.rows[plan_.table];
    // The candidates of one batch through the filters from `first` on; whether any is left.
    const auto keep = [&](std::size_t count, std::size_t first = 0) {
        for (std::size_t f = first; f < filters_->size(); ++f)
            count = (*filters_)[f]->apply(rows.data(), count);
        rows.resize(count);
        batch.size = count;
        return count > 0;
    };
    if (plan_.seek) {
        // Only the live records that the text index found, in their order.
        const auto found = plan_.seekRows;
        while (cursor_ < n) {
            const std::size_t count = std::min<std::size_t>(kBatchSize, n - cursor_);
            rows.assign(found.begin() + cursor_, found.begin() + cursor_ + count);
            cursor_ += static_cast<std::uint32_t>(count);
            if (keep(count))
                return true;
        }
        return false;
    }
    if (!filters_->empty() && table.liveCount() == table.recordCount()) {
        // No record is deleted: a batch's candidates are consecutive records, which the first
        // filter reads as one range.
        while (cursor_ < n) {
            rows.resize(kBatchSize);
            const std::size_t count = std::min<std::size_t>(kBatchSize, n - cursor_);
            const std::size_t kept = filters_->front()->applyRange(cursor_, count, rows.data());
            cursor_ += static_cast<std::uint32_t>(count);
            if (keep(kept, 1))
                return true;
        }
        return false;
    }
    while (cursor_ < n) {
        rows.resize(kBatchSize);
        std::size_t count = 0;
        while (cursor_ < n && count < kBatchSize) {
            rows[count] = cursor_;
            count += !table.isDeleted(cursor_);
            ++cursor_;
        }
        if (keep(count))
            return true;
    }
    return false;
}

// Every live record when nothing filters them, and at most that when something does: the
// common filters (a telephone that is not 0) keep most, and a large reservation that stays
// untouched costs no memory, only addresses (collect gives back what a selective one left).
std::size_t ScanExecutor::sizeHint() const
{
    if (plan_.seek)
        return plan_.seekRows.size();
    return query_.tables[plan_.table].table->liveCount();
}

std::vector<std::uint32_t> ScanExecutor::all()
{
    init();
    auto drainRows = [&](ScanExecutor &scan, std::vector<std::uint32_t> &out) {
        Batch b;
        while (scan.next(b))
            out.insert(out.end(), b.rows[plan_.table].begin(), b.rows[plan_.table].end());
    };
    const std::size_t records = drivingRecords();
    const std::size_t pieces = parallel::piecesFor(records, kPieceRecords);
    std::vector<std::uint32_t> out;
    if (pieces <= 1) {
        drainRows(*this, out);
        return out;
    }
    // A large build side is scanned in pieces, their rows joined in record order.
    std::vector<std::vector<std::uint32_t>> parts(pieces);
    parallel::forPieces(records, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        const auto scan = piece(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
        drainRows(static_cast<ScanExecutor &>(*scan), parts[p]);
    });
    std::size_t total = 0;
    for (const auto &part : parts)
        total += part.size();
    out.reserve(total);
    for (auto &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
        part = std::vector<std::uint32_t>(); // `= {}` would only clear it
    }
    return out;
}

// ---- hash join ---------------------------------------------------------------------------

HashJoinExecutor::HashJoinExecutor(const BoundQuery &query, const PlanNode &node,
                                   std::unique_ptr<Executor> child,
                                   std::optional<std::vector<std::size_t>> carried)
    : Executor(query, carried ? std::move(*carried) : node.tables), node_(node),
      child_(std::move(child))
{
    buildCarried_ = std::find(tables_.begin(), tables_.end(), node.scan.table) != tables_.end();
    for (std::size_t t : child_->outputTables())
        if (std::find(tables_.begin(), tables_.end(), t) != tables_.end())
            copied_.push_back(t);
    for (const BoundCondition *c : node.residual)
        residual_.emplace_back(*c, query);
}

void HashJoinExecutor::init()
{
    child_->init();
    const std::size_t parts = node_.keys.size();
    const dbf::Table &table = *query_.tables[node_.scan.table].table;
    auto build = std::make_shared<Build>();

    if (usesTableIndex(node_)) {
        std::vector<std::size_t> fields;
        for (const KeyPart &k : node_.keys)
            fields.push_back(k.build.field);
        build->index = table.index(fields);
    } else {
        ScanExecutor scan(query_, node_.scan);
        std::vector<std::uint32_t> candidates = scan.all();
        build->dictionaries.assign(parts, {});
        memory::LargeVector<std::uint32_t> rows;
        std::vector<std::int64_t> codes;
        rows.reserve(candidates.size());
        codes.reserve(candidates.size() * parts);
        for (std::uint32_t r : candidates) {
            bool null = false;
            for (std::size_t p = 0; p < parts && !null; ++p) {
                const KeyPart &k = node_.keys[p];
                const Value v = cellValue(table, r, k.build.field, k.build.type, k.build.numeric);
                null = v.null;
                if (null)
                    break;
                codes.push_back(buildCode(k.encoding, v, build->dictionaries[p]));
            }
            if (null) {
                codes.resize(rows.size() * parts);
                continue;
            }
            rows.push_back(r);
        }
        const std::int64_t *codeData = codes.data();
        build->index = std::make_shared<const dbf::KeyIndex>(dbf::KeyIndex::build(
            std::move(rows), parts,
            [codeData, parts](std::size_t i, std::size_t p) { return codeData[i * parts + p]; }));
    }
    build_ = std::move(build);
    startProbing();
}

void HashJoinExecutor::startProbing()
{
    in_ = {};
    inPos_ = 0;
    handle_ = 0;
    done_ = false;
    // Integer keys of 32 and 16-bit columns into a unique index: looked up straight from the
    // columns.
    columns_.clear();
    bool direct = build_->index->unique();
    for (const KeyPart &k : node_.keys) {
        direct = direct && k.encoding == KeyEncoding::Integer && k.probe.numeric;
        if (!direct)
            break;
        const dbf::NumericColumn &column = *k.probe.numeric;
        if (column.storage() == dbf::NumericColumn::Storage::Int32)
            columns_.emplace_back(column.int32Data(), nullptr);
        else if (column.storage() == dbf::NumericColumn::Storage::Int16)
            columns_.emplace_back(column.int16Data(), nullptr);
        else
            direct = false;
    }
    if (!direct)
        columns_.clear();
}

std::unique_ptr<Executor> HashJoinExecutor::piece(std::uint32_t begin, std::uint32_t end) const
{
    auto join =
        std::make_unique<HashJoinExecutor>(query_, node_, child_->piece(begin, end), tables_);
    join->build_ = build_;
    join->startProbing();
    return join;
}

void HashJoinExecutor::computeProbeKeys()
{
    const std::size_t parts = node_.keys.size();
    const std::size_t n = in_.size;
    codes_.resize(n * parts);
    valid_.assign(n, 1);
    for (std::size_t p = 0; p < parts; ++p) {
        const KeyPart &k = node_.keys[p];
        const std::uint32_t *rows = in_.rows[k.probe.table].data();
        std::int64_t *codes = codes_.data() + p;
        // Integer keys straight from the column's array, a NULL by the array's own marker.
        auto fromArray = [&](const auto *values, auto null) {
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = values[rows[i]];
                codes[i * parts] = v;
                valid_[i] &= v != null;
            }
        };
        if (k.encoding == KeyEncoding::Integer) {
            switch (k.probe.numeric->storage()) {
            case dbf::NumericColumn::Storage::Int16:
                fromArray(k.probe.numeric->int16Data(), dbf::NumericColumn::kNull16);
                continue;
            case dbf::NumericColumn::Storage::Int32:
                fromArray(k.probe.numeric->int32Data(), dbf::NumericColumn::kNull32);
                continue;
            case dbf::NumericColumn::Storage::Int64:
                fromArray(k.probe.numeric->int64Data(), dbf::NumericColumn::kNull64);
                continue;
            case dbf::NumericColumn::Storage::Double:
                break;
            }
        }
        const dbf::Table &table = *query_.tables[k.probe.table].table;
        for (std::size_t i = 0; i < n; ++i) {
            const Value v = cellValue(table, rows[i], k.probe.field, k.probe.type, k.probe.numeric);
            if (v.null) {
                valid_[i] = 0;
                continue;
            }
            if (!probeCode(k.encoding, v, build_->dictionaries[p], codes[i * parts]))
                valid_[i] = 0;
        }
    }
}

bool HashJoinExecutor::next(Batch &out)
{
    const std::size_t build = node_.scan.table;
    const auto &probeTables = copied_;
    const std::size_t parts = node_.keys.size();
    const dbf::KeyIndex &index = *build_->index;
    out.size = 0;
    out.rows.resize(query_.tables.size());
    for (std::size_t t : tables_)
        out.rows[t].resize(kBatchSize);
    out.rows[build].resize(kBatchSize); // written by the loop of several matches, carried or not
    while (!done_) {
        if (inPos_ >= in_.size) {
            if (!child_->next(in_)) {
                done_ = true;
                break;
            }
            if (columns_.empty())
                computeProbeKeys();
            inPos_ = 0;
            handle_ = 0;
        }
        std::size_t produced = 0;
        std::uint32_t *buildRows = out.rows[build].data();
        if (index.unique() && inPos_ == 0) {
            // One match at most per probe row, so the whole input batch fits the output: find
            // the matches first, then copy each probe table's rows as one column.
            selected_.resize(in_.size);
            if (!columns_.empty()) {
                for (std::size_t p = 0; p < columns_.size(); ++p)
                    columns_[p].rows = in_.rows[node_.keys[p].probe.table].data();
                produced = index.findEachOf(columns_.data(), in_.size, selected_.data(),
                                            buildCarried_ ? buildRows : nullptr);
            } else {
                produced = index.findEach(codes_.data(), valid_.data(), in_.size, selected_.data(),
                                          buildCarried_ ? buildRows : nullptr);
            }
            for (std::size_t t : probeTables) {
                const std::uint32_t *from = in_.rows[t].data();
                std::uint32_t *to = out.rows[t].data();
                for (std::size_t j = 0; j < produced; ++j)
                    to[j] = from[selected_[j]];
            }
            inPos_ = in_.size;
        }
        for (; inPos_ < in_.size; ++inPos_) {
            if (!valid_[inPos_])
                continue;
            const std::int64_t *key = &codes_[inPos_ * parts];
            if (handle_ == dbf::KeyIndex::kEnd)
                handle_ = index.first(key);
            for (; handle_ != dbf::KeyIndex::kEnd; handle_ = index.next(handle_)) {
                if (produced == kBatchSize)
                    break;
                if (!index.matches(handle_, key))
                    continue;
                for (std::size_t t : probeTables)
                    out.rows[t][produced] = in_.rows[t][inPos_];
                buildRows[produced] = index.row(handle_);
                ++produced;
            }
            if (handle_ != dbf::KeyIndex::kEnd)
                break; // the batch is full; go on from this match next time
        }
        if (!residual_.empty()) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < produced; ++i) {
                bool ok = true;
                for (const auto &f : residual_)
                    ok = ok && f.holds(out.rows, i);
                if (ok) {
                    for (std::size_t t : tables_)
                        out.rows[t][kept] = out.rows[t][i];
                    ++kept;
                }
            }
            produced = kept;
        }
        if (produced > 0) {
            for (std::size_t t : tables_)
                out.rows[t].resize(produced);
            out.size = produced;
            return true;
        }
    }
    for (std::size_t t : tables_)
        out.rows[t].clear();
    return false;
}

// ---- cross join --------------------------------------------------------------------------

CrossJoinExecutor::CrossJoinExecutor(const BoundQuery &query, const PlanNode &node,
                                     std::unique_ptr<Executor> child)
    : Executor(query, node.tables), node_(node), child_(std::move(child))
{
    for (const BoundCondition *c : node.residual)
        residual_.emplace_back(*c, query);
}

void CrossJoinExecutor::init()
{
    child_->init();
    ScanExecutor scan(query_, node_.scan);
    build_ = scan.all();
    // Every pair of rows is one step, and without a condition of its own one row of the
    // result: refused before the first step when there are too many, from the count of the
    // probe side (a product where it is a cross join itself, else counted by running it).
    if (!build_.empty()) {
        const std::uint64_t probe = countUpTo64(*node_.child, nullptr, query_);
        std::uint64_t pairs = 0;
        if (__builtin_mul_overflow(probe, std::uint64_t(build_.size()), &pairs) ||
            pairs > kMaxCrossPairs)
            crossJoinTooLarge();
    }
    in_ = {};
    inPos_ = 0;
    buildPos_ = 0;
    done_ = build_.empty();
}

bool CrossJoinExecutor::next(Batch &out)
{
    const std::size_t build = node_.scan.table;
    const auto &probeTables = child_->outputTables();
    clearRows(out, tables_, query_.tables.size());
    while (!done_) {
        if (inPos_ >= in_.size) {
            if (!child_->next(in_)) {
                done_ = true;
                break;
            }
            inPos_ = 0;
            buildPos_ = 0;
        }
        std::size_t produced = 0;
        while (inPos_ < in_.size && produced < kBatchSize) {
            bool ok = true;
            for (std::size_t t : probeTables)
                out.rows[t].push_back(in_.rows[t][inPos_]);
            out.rows[build].push_back(build_[buildPos_]);
            for (const auto &f : residual_)
                ok = ok && f.holds(out.rows, produced);
            if (ok) {
                ++produced;
            } else {
                for (std::size_t t : tables_)
                    out.rows[t].pop_back();
            }
            if (++buildPos_ == build_.size()) {
                buildPos_ = 0;
                ++inPos_;
            }
        }
        out.size = produced;
        if (produced > 0)
            return true;
    }
    return false;
}

// ---- factory and draining -------------------------------------------------------------------

std::unique_ptr<Executor> makeExecutor(const PlanNode &node, const BoundQuery &query)
{
    switch (node.kind) {
    case PlanNode::Kind::Scan:
        return std::make_unique<ScanExecutor>(query, node.scan);
    case PlanNode::Kind::HashJoin:
        return std::make_unique<HashJoinExecutor>(query, node, makeExecutor(*node.child, query));
    case PlanNode::Kind::CrossJoin:
        return std::make_unique<CrossJoinExecutor>(query, node, makeExecutor(*node.child, query));
    case PlanNode::Kind::Sort:
        break;
    }
    throw Error(ErrorKind::Internal,
                "Внутренняя ошибка: сортировка не выполняется как шаг соединения");
}

namespace {

// Rows of a join as they come: four bytes an item, with the highest record of each list.
struct Drained {
    std::size_t count = 0;
    std::vector<RowList> rows;       // indexed by FROM table
    std::vector<std::uint32_t> tops; // the highest record in each list
};

// Appends every row of `root` to `out`, room for `reserve` rows made first.
void drain(Executor &root, Drained &out, std::size_t tableCount, std::size_t reserve)
{
    out.rows.resize(tableCount);
    out.tops.assign(tableCount, 0);
    const auto &tables = root.outputTables();
    for (std::size_t t : tables)
        out.rows[t].reserve(reserve);
    Batch b;
    while (root.next(b)) {
        for (std::size_t t : tables) {
            out.rows[t].insert(out.rows[t].end(), b.rows[t].begin(), b.rows[t].end());
            for (std::size_t i = 0; i < b.size; ++i)
                out.tops[t] = std::max(out.tops[t], b.rows[t][i]);
        }
        out.count += b.size;
        checkSize(out.count);
    }
}

} // namespace

RowSet collect(Executor &root, const BoundQuery &query)
{
    const std::size_t tableCount = query.tables.size();
    RowSet out;
    out.rows.resize(tableCount);
    const auto &tables = root.outputTables();
    const std::size_t records = root.drivingRecords();
    const std::size_t pieces =
        root.splittable() ? parallel::piecesFor(records, kPieceRecords) : std::size_t(1);
    // Each piece keeps its rows in lists of its own, four bytes an item; they are then copied
    // into the narrow lists of the result side by side, a table at a time, each piece's list
    // let go once copied. A piece's lists get room for a large block at least, so that each is
    // mapped on its own and goes back to the system when it is let go: from the heap, where a
    // thread's freed blocks stay with the process, the join would hold its rows twice over at
    // its end.
    std::vector<Drained> parts(pieces);
    if (pieces <= 1) {
        drain(root, parts[0], tableCount, root.sizeHint());
    } else {
        const std::size_t hint = root.sizeHint();
        constexpr std::size_t kLeast = memory::kLargeBlock / sizeof(std::uint32_t);
        parallel::forPieces(
            records, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
                const auto piece =
                    root.piece(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
                drain(*piece, parts[p], tableCount,
                      std::max(kLeast, static_cast<std::size_t>(std::uint64_t(hint) *
                                                                (end - begin) / records)));
            });
    }
    std::vector<std::size_t> offsets(pieces);
    for (std::size_t p = 0; p < pieces; ++p) {
        offsets[p] = out.count;
        out.count += parts[p].count;
        checkSize(out.count);
    }
    for (std::size_t t : tables) {
        std::uint32_t top = 0;
        for (const Drained &part : parts)
            top = std::max(top, part.tops[t]);
        RecordList to(out.count, top == UINT32_MAX ? top : top + 1);
        parallel::forPieces(pieces, pieces, [&](std::size_t p, std::size_t, std::size_t) {
            RowList &from = parts[p].rows[t];
            to.copy(offsets[p], from.data(), from.size());
            from = RowList(); // its memory goes now (`= {}` would only clear it)
        });
        out.rows[t] = std::move(to);
    }
    return out;
}

namespace {

void addTable(std::vector<std::size_t> &tables, std::size_t t)
{
    if (std::find(tables.begin(), tables.end(), t) == tables.end())
        tables.push_back(t);
}

// The executors of `node` for a count, which reads nothing of the rows but the tables in
// `needed`: each hash join carries on only the tables that the joins above it read (their
// key parts and conditions), `needed` and the tables of its own conditions, so that no join
// copies record numbers that nothing reads.
std::unique_ptr<Executor> makeCountExecutor(const PlanNode &node, const BoundQuery &query,
                                            std::vector<std::size_t> needed)
{
    if (node.kind != PlanNode::Kind::HashJoin)
        return makeExecutor(node, query);
    for (const BoundCondition *c : node.residual)
        for (const BoundOperand *o : {&c->left, &c->right})
            if (o->isColumn)
                addTable(needed, o->column.table);
    std::vector<std::size_t> below = needed;
    for (const KeyPart &k : node.keys)
        addTable(below, k.probe.table);
    std::vector<std::size_t> carried;
    for (std::size_t t : node.tables)
        if (std::find(needed.begin(), needed.end(), t) != needed.end())
            carried.push_back(t);
    return std::make_unique<HashJoinExecutor>(
        query, node, makeCountExecutor(*node.child, query, std::move(below)), std::move(carried));
}

// Runs `root` (after init()) to its end, counting the rows of each batch in which `column` holds a
// value (every row when `column` is null).
std::uint64_t countBatches(Executor &root, const BoundColumn *column, const BoundQuery &query)
{
    std::uint64_t count = 0;
    Batch b;
    while (root.next(b)) {
        if (!column) {
            count += b.size;
            continue;
        }
        const std::uint32_t *rows = b.rows[column->table].data();
        if (column->numeric) {
            for (std::size_t i = 0; i < b.size; ++i)
                count += !column->numeric->isNull(rows[i]);
        } else {
            const dbf::Table &table = *query.tables[column->table].table;
            for (std::size_t i = 0; i < b.size; ++i)
                count += !table.isNullText(rows[i], column->field);
        }
    }
    return count;
}

// countRows(), with UINT64_MAX for every count from there up. A count of all rows is kept in
// the node, so that nested cross joins, each counting what lies below it, count each node once.
std::uint64_t countUpTo64(const PlanNode &node, const BoundColumn *column, const BoundQuery &query)
{
    if (!column && node.rowCount)
        return *node.rowCount;
    std::uint64_t count = 0;
    if ((node.kind != PlanNode::Kind::CrossJoin || !node.residual.empty()) &&
        countsByGroups(node, column, query)) {
        count = countByGroups(node, column, query);
    } else if (node.kind != PlanNode::Kind::CrossJoin || !node.residual.empty()) {
        const auto root = makeCountExecutor(node, query,
                                            column ? std::vector<std::size_t>{column->table}
                                                   : std::vector<std::size_t>{});
        root->init();
        const std::size_t records = root->drivingRecords();
        const std::size_t pieces =
            root->splittable() ? parallel::piecesFor(records, kPieceRecords) : std::size_t(1);
        if (pieces <= 1) {
            count = countBatches(*root, column, query);
        } else {
            std::vector<std::uint64_t> counts(pieces);
            parallel::forPieces(
                records, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
                    const auto piece = root->piece(static_cast<std::uint32_t>(begin),
                                                   static_cast<std::uint32_t>(end));
                    counts[p] = countBatches(*piece, column, query);
                });
            for (std::uint64_t c : counts)
                count += c; // each piece's count is below 2^32 rows of a batch stream
        }
    } else {
        // Every row of one side meets every row of the other: the counted column's values on
        // its side times all rows on the other.
        const bool onBuildSide = column && column->table == node.scan.table;
        ScanExecutor build(query, node.scan);
        build.init();
        const std::uint64_t buildCount = countBatches(build, onBuildSide ? column : nullptr, query);
        const std::uint64_t probeCount =
            buildCount == 0 ? 0 : countUpTo64(*node.child, onBuildSide ? nullptr : column, query);
        if (__builtin_mul_overflow(probeCount, buildCount, &count))
            count = UINT64_MAX;
    }
    if (!column)
        node.rowCount = count;
    return count;
}

} // namespace

std::uint64_t countRows(const PlanNode &node, const BoundColumn *column, const BoundQuery &query)
{
    // A numeric column that a condition compares with a constant holds a value in every row
    // that is counted (a comparison with NULL never holds, and the condition filters the
    // column's own table, below every join that reaches it): its rows are counted alike.
    if (column && column->numeric)
        for (const BoundCondition &c : query.conditions) {
            const auto isColumn = [&](const BoundOperand &o) {
                return o.isColumn && o.column.table == column->table &&
                       o.column.field == column->field;
            };
            if ((isColumn(c.left) && !c.right.isColumn) ||
                (isColumn(c.right) && !c.left.isColumn)) {
                column = nullptr;
                break;
            }
        }
    const std::uint64_t count = countUpTo64(node, column, query);
    if (count > std::uint64_t(INT64_MAX))
        throw Error(ErrorKind::Limit,
                    "Результат подсчёта слишком велик: больше " + std::to_string(INT64_MAX));
    return count;
}

std::size_t countValues(const RowSet &set, const BoundColumn &column, const BoundQuery &query)
{
    const dbf::Table &table = *query.tables[column.table].table;
    const RecordList &rows = set.rows[column.table];
    const std::size_t pieces = parallel::piecesFor(set.count, kCountGrain);
    std::vector<std::size_t> counts(pieces);
    parallel::forPieces(set.count, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        if (column.numeric) {
            for (std::size_t i = begin; i < end; ++i)
                count += !column.numeric->isNull(rows[i]);
        } else {
            for (std::size_t i = begin; i < end; ++i)
                count += !table.isNullText(rows[i], column.field);
        }
        counts[p] = count;
    });
    std::size_t count = 0;
    for (std::size_t c : counts)
        count += c;
    return count;
}

} // namespace engine::sql
