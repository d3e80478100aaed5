// Database, Parameters and the shared parts of Result; run() drives the pipeline
// parse -> bind -> plan -> execute.
#include "engine/engine.h"

#include "dbf/table_cache.h"
#include "engine/text/cp1251.h"
#include "sql/binder.h"
#include "sql/executor.h"
#include "sql/join_order.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "sql/result_p.h"
#include "text/cp1251_p.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace engine {

using text::upperAscii;

void Parameters::setText(std::string_view name, std::string cp1251Text)
{
    auto key = upperAscii(name);
    for (auto &[n, v] : values_)
        if (n == key) {
            v = std::move(cp1251Text);
            return;
        }
    values_.emplace_back(std::move(key), std::move(cp1251Text));
}

void Parameters::setInteger(std::string_view name, std::int64_t value)
{
    auto key = upperAscii(name);
    for (auto &[n, v] : values_)
        if (n == key) {
            v = value;
            return;
        }
    values_.emplace_back(std::move(key), value);
}

const Parameters::Value *Parameters::find(std::string_view name) const
{
    const auto key = upperAscii(name);
    for (const auto &[n, v] : values_)
        if (n == key)
            return &v;
    return nullptr;
}

std::optional<std::size_t> Result::findColumn(std::string_view name) const
{
    const auto key = text::toUpper(name);
    for (std::size_t c = 0; c < columnCount(); ++c)
        if (text::toUpper(columnName(c)) == key)
            return c;
    return std::nullopt;
}

struct Database::Impl {
    std::filesystem::path dir;
    // The tables read so far. Queries and results hold the tables they read by shared
    // ownership, so a table that the cache lets go (its file changed, or the Database is
    // destroyed) lives on, unchanged, until the last result over it goes.
    dbf::TableCache cache;

    // The joined rows that open results hold, by the signature of their join. A directory
    // asks for the same join again and again: the count of a view right after the view, each
    // sort of it, a report over it. The rows are kept in the order of the join, which a sort
    // starts from and which a sorted result visits through an order of its own, so every
    // result of a join, sorted or not, serves the next one. An entry holds its rows weakly, so
    // it costs no memory of its own, frees nothing, and lasts as long as a result that uses
    // them (a window's view query holds its view's unsorted result while a search is shown,
    // for the sort that brings the view back); expired entries are dropped at the next lookup. The
    // tables' identities (addresses) in the signature stay unique meanwhile, since the rows hold
    // their tables (RowSet::tables).
    struct Join {
        std::string signature;
        std::weak_ptr<const sql::RowSet> rows;
    };
    std::vector<Join> joins;
    std::uint64_t joinsMade = 0;

    std::shared_ptr<const sql::RowSet> findJoin(const std::string &signature)
    {
        std::erase_if(joins, [](const Join &j) { return j.rows.expired(); });
        for (const Join &j : joins)
            if (j.signature == signature)
                if (auto rows = j.rows.lock())
                    return rows;
        return nullptr;
    }

    std::shared_ptr<const Result> run(const sql::BoundQuery &query)
    {
        const sql::Plan plan = sql::makePlan(query);
        if (plan.empty) {
            if (query.count)
                return std::make_shared<sql::CountResult>(query.outputs[0].name, 0);
            auto none = std::make_shared<sql::RowSet>();
            none->rows.resize(query.tables.size());
            return std::make_shared<sql::RowResult>(query, std::move(none));
        }
        std::string signature = sql::joinSignature(plan, query);
        auto join = [&] {
            auto root = sql::makeExecutor(sql::joinRoot(plan), query);
            root->init();
            sql::checkJoinRows(sql::joinRoot(plan), query);
            ++joinsMade;
            auto rows = std::make_shared<sql::RowSet>(sql::collect(*root, query));
            sql::restoreJoinOrder(*rows, plan.joinOrder);
            for (const sql::BoundTable &t : query.tables)
                rows->tables.push_back(t.table);
            return rows;
        };

        if (query.count) {
            // From the rows of an open result of the same join when there is one; else the
            // join runs and is counted as it goes, keeping no rows.
            // COUNT(*) counts the rows, the others the values of their column.
            const sql::BoundColumn *counted = query.countAll ? nullptr : &query.outputs[0].column;
            const auto rows = findJoin(signature);
            const std::uint64_t count =
                rows ? (counted ? sql::countValues(*rows, *counted, query) : rows->count)
                     : sql::countRows(sql::joinRoot(plan), counted, query);
            return std::make_shared<sql::CountResult>(query.outputs[0].name,
                                                      static_cast<std::int64_t>(count));
        }
        std::shared_ptr<const sql::RowSet> rows = findJoin(signature);
        if (!rows) {
            rows = join();
            joins.push_back({std::move(signature), rows});
        }
        if (!query.orderBy)
            return std::make_shared<sql::RowResult>(query, std::move(rows));
        // Sorted: the join's rows as they are, visited in the order of the sort.
        auto order =
            std::make_shared<const sql::RowList>(sql::sortOrder(*rows, *query.orderBy, query));
        return std::make_shared<sql::RowResult>(query, std::move(rows), std::move(order));
    }

    template <class Body> auto guarded(Body body)
    {
        // The engine's callers handle Error only: whatever else fails inside becomes one.
        try {
            return body();
        } catch (const Error &) {
            throw;
        } catch (const std::bad_alloc &) {
            throw Error(ErrorKind::OutOfMemory, "Недостаточно памяти для выполнения запроса");
        } catch (const std::exception &e) {
            throw Error(ErrorKind::Internal,
                        std::string("Внутренняя ошибка при выполнении запроса: ") + e.what());
        }
    }
};

Database::Database(std::filesystem::path workingDirectory) : impl_(std::make_unique<Impl>())
{
    impl_->dir = std::move(workingDirectory);
}

Database::~Database() = default;

const std::filesystem::path &Database::workingDirectory() const
{
    return impl_->dir;
}

std::shared_ptr<const Result> Database::run(std::string_view sql, const Parameters &parameters)
{
    return impl_->guarded([&]() -> std::shared_ptr<const Result> {
        const sql::SelectStatement statement = sql::parse(sql);
        const sql::BoundQuery query =
            sql::bind(statement, sql, impl_->cache, impl_->dir, parameters);
        return impl_->run(query);
    });
}

std::string Database::explain(std::string_view sql, const Parameters &parameters)
{
    return impl_->guarded([&] {
        const sql::SelectStatement statement = sql::parse(sql);
        const sql::BoundQuery query =
            sql::bind(statement, sql, impl_->cache, impl_->dir, parameters);
        return sql::describe(sql::makePlan(query), query);
    });
}

std::uint64_t Database::joinsMade() const
{
    return impl_->joinsMade;
}

bool Database::keepsTablesOf(const Result &result) const
{
    const auto *rows = dynamic_cast<const sql::RowResult *>(&result);
    if (!rows)
        return true; // a count holds no table
    return std::ranges::all_of(rows->tables(), [&](const std::shared_ptr<const dbf::Table> &t) {
        return impl_->cache.keeps(*t);
    });
}

} // namespace engine
