// Database, Parameters and the shared parts of Result; run() drives the pipeline
// parse -> bind -> plan -> execute.
#include "engine.h"

#include "dbf/table_cache.h"
#include "sql/binder.h"
#include "sql/executor.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "sql/result_p.h"
#include "text/cp1251.h"
#include "text/cp1251_p.h"

#include <algorithm>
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
    dbf::TableCache cache;

    // The rows of the latest joins, newest first. A directory asks for the same join again and
    // again: the count of a view, each sort of it, a report over it; so those cost one join.
    // An entry keeps its tables alive, so their identities in its signature stay unique.
    struct Join {
        std::string signature;
        std::vector<std::shared_ptr<const dbf::Table>> tables;
        std::shared_ptr<const sql::RowSet> rows;
    };
    static constexpr std::size_t kJoinsKept = 3;
    std::vector<Join> joins;

    std::shared_ptr<const sql::RowSet> joinRows(const sql::Plan &plan,
                                                const sql::BoundQuery &query)
    {
        std::string signature = sql::joinSignature(plan, query);
        for (std::size_t i = 0; i < joins.size(); ++i) {
            if (joins[i].signature == signature) {
                std::rotate(joins.begin(), joins.begin() + std::ptrdiff_t(i),
                            joins.begin() + std::ptrdiff_t(i) + 1);
                return joins.front().rows;
            }
        }
        // Entries over tables that were read again since can never be asked for again.
        std::erase_if(joins, [&](const Join &j) {
            return std::any_of(j.tables.begin(), j.tables.end(),
                               [&](const auto &t) { return !cache.holds(t.get()); });
        });
        auto root = sql::makeExecutor(sql::joinRoot(plan), query);
        root->init();
        auto rows = std::make_shared<const sql::RowSet>(sql::collect(*root, query.tables.size()));
        Join entry{std::move(signature), {}, rows};
        for (const sql::BoundTable &b : query.tables)
            entry.tables.push_back(b.table);
        if (joins.size() == kJoinsKept)
            joins.pop_back();
        joins.insert(joins.begin(), std::move(entry));
        return rows;
    }

    template <class Body> auto guarded(Body body)
    {
        // The engine's callers handle Error only: whatever else fails inside becomes one.
        try {
            return body();
        } catch (const Error &) {
            throw;
        } catch (const std::bad_alloc &) {
            throw Error("Недостаточно памяти для выполнения запроса");
        } catch (const std::exception &e) {
            throw Error(std::string("Внутренняя ошибка при выполнении запроса: ") + e.what());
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
        sql::BoundQuery query = sql::bind(statement, sql, impl_->cache, impl_->dir, parameters);
        const sql::Plan plan = sql::makePlan(query);
        std::shared_ptr<const sql::RowSet> rows;
        if (plan.empty) {
            auto none = std::make_shared<sql::RowSet>();
            none->rows.resize(query.tables.size());
            rows = std::move(none);
        } else {
            rows = impl_->joinRows(plan, query);
        }
        if (query.count) {
            const std::size_t count = sql::countValues(*rows, query.outputs[0].column, query);
            return std::make_shared<sql::CountResult>(query.outputs[0].name,
                                                      static_cast<std::int64_t>(count));
        }
        memory::LargeVector<std::uint32_t> order;
        if (query.orderBy)
            order = sql::sortOrder(*rows, *query.orderBy, query);
        return std::make_shared<sql::RowResult>(query, std::move(rows), std::move(order));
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

} // namespace engine
