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
        if (query.count) {
            std::size_t count = 0;
            if (!plan.empty) {
                auto root = sql::makeExecutor(*plan.root, query, {});
                root->init();
                count = sql::countValues(*root, query.outputs[0].column, query);
            }
            return std::make_shared<sql::CountResult>(query.outputs[0].name,
                                                      static_cast<std::int64_t>(count));
        }
        sql::RowSet rows;
        rows.rows.resize(query.tables.size());
        if (!plan.empty) {
            auto root = sql::makeExecutor(*plan.root, query, plan.keep);
            root->init();
            rows = sql::collect(*root, plan.keep, query.tables.size());
        }
        return std::make_shared<sql::RowResult>(std::move(query), std::move(rows));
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
