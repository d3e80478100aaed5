// The binder.
#include "binder.h"

#include "engine/text/cp1251.h"
#include "lexer.h"

#include <exception>
#include <map>
#include <utility>

namespace engine::sql {

// The set holds upper-case names, but the result keeps the letter case of `name`. For NAME, NAME,
// NAME_1 the results are NAME, NAME_1, NAME_1_1: the third name is already taken by the second, so
// it gets a suffix of its own.
std::string ResultNames::add(const std::string &name)
{
    const std::string upper = text::toUpper(name);
    ++lookups_;
    if (taken_.insert(upper).second)
        return name;
    // A name repeated for the first time starts from 0, so its first candidate ends in _1. The
    // reference stays valid through the loop because nothing is added to `next_` there.
    std::size_t &n = next_[upper];
    std::string candidate;
    do {
        candidate = upper + "_" + std::to_string(++n);
        ++lookups_;
    } while (taken_.count(candidate));
    taken_.insert(std::move(candidate));
    return name + "_" + std::to_string(n);
}

namespace {

// Query text is Windows-1251 and messages are UTF-8, so every name quoted in an error goes through
// here.
std::string utf8(std::string_view s)
{
    return text::toUtf8(s);
}

class Binder {
public:
    Binder(std::string_view sql, dbf::TableCache &cache, const std::filesystem::path &base,
           const Parameters &parameters)
        : sql_(sql), cache_(cache), base_(base), parameters_(parameters)
    {
    }

    BoundQuery bind(const SelectStatement &s)
    {
        // The tables are read concurrently, up to the first alias given twice: a table that
        // cannot be read is refused before an alias named after it, as in FROM order.
        const FromItem *twice = nullptr;
        std::vector<std::string_view> paths;
        for (const FromItem &item : s.from) {
            std::string alias = text::toUpper(item.alias);
            for (const std::string &taken : aliases_)
                if (taken == alias)
                    twice = &item;
            if (twice)
                break;
            paths.push_back(item.path);
            aliases_.push_back(std::move(alias));
        }
        std::vector<std::shared_ptr<const dbf::Table>> tables = open(s, paths, needs(s));
        if (twice)
            failAt(ErrorKind::DuplicateAlias, sql_, twice->offset,
                   "Псевдоним «" + utf8(twice->alias) + "» дан в FROM двум таблицам ");
        for (std::size_t i = 0; i < tables.size(); ++i) {
            BoundTable t;
            t.alias = s.from[i].alias;
            t.path = s.from[i].path;
            t.table = std::move(tables[i]);
            q_.tables.push_back(std::move(t));
        }

        q_.count = s.count;
        if (s.count && s.columns.empty()) {
            q_.countAll = true;
            OutputColumn out;
            out.name = "COUNT";
            out.width = 11;
            q_.outputs.push_back(std::move(out));
        }
        ResultNames names;
        for (const ColumnName &c : s.columns) {
            OutputColumn out;
            out.column = column(c);
            const dbf::Field &f = q_.tables[out.column.table].table->fields()[out.column.field];
            if (s.count) {
                out.name = "COUNT OF " + f.name;
                out.width = 11;
            } else {
                out.name = names.add(f.name);
                out.width = int(f.length);
            }
            q_.outputs.push_back(std::move(out));
        }

        for (const Condition &c : s.where) {
            BoundCondition b;
            b.left = operand(c.left);
            b.right = operand(c.right);
            b.equal = c.equal;
            numberParameter(b.left, c.left, b.right);
            numberParameter(b.right, c.right, b.left);
            if (!comparable(b.left.type(), b.left.isColumn, b.right.type(), b.right.isColumn))
                failAt(ErrorKind::TypeMismatch, sql_, c.offset,
                       "Несовпадение типов в условии «" + utf8(b.left.written) +
                           (c.equal ? " = " : " <> ") + utf8(b.right.written) + "»: " +
                           typeName(b.left.type()) + " и " + typeName(b.right.type()) + " ");
            q_.conditions.push_back(std::move(b));
        }

        if (s.orderBy)
            q_.orderBy = column(*s.orderBy);
        return std::move(q_);
    }

private:
    // What the query needs of each table opened: the fields it names, and the equalities of
    // one of its columns with a text (a string or a text parameter) that every row of the
    // query must satisfy. The table may then be read for this query alone, holding only the
    // records that hold those texts and only the fields the query names.
    std::vector<dbf::Needs> needs(const SelectStatement &s) const
    {
        std::vector<dbf::Needs> out(aliases_.size());
        for (dbf::Needs &n : out)
            n.fields.emplace();
        auto uses = [&](const ColumnName &c) {
            if (const auto t = tableOf(c.alias))
                out[*t].fields->push_back(c.column);
        };
        for (const ColumnName &c : s.columns)
            uses(c);
        if (s.orderBy)
            uses(*s.orderBy);
        for (const Condition &c : s.where) {
            for (const Operand *o : {&c.left, &c.right})
                if (o->kind == Operand::Kind::Column)
                    uses(o->column);
            if (!c.equal ||
                (c.left.kind == Operand::Kind::Column) == (c.right.kind == Operand::Kind::Column))
                continue;
            const Operand &col = c.left.kind == Operand::Kind::Column ? c.left : c.right;
            const Operand &other = c.left.kind == Operand::Kind::Column ? c.right : c.left;
            const std::string *constant = nullptr;
            if (other.kind == Operand::Kind::String) {
                constant = &other.text;
            } else if (other.kind == Operand::Kind::Parameter) {
                if (const Parameters::Value *v = parameters_.find(other.text))
                    constant = std::get_if<std::string>(v);
            }
            if (!constant)
                continue;
            if (const auto t = tableOf(col.column.alias))
                out[*t].keep.push_back({col.column.column, *constant});
        }
        return out;
    }

    // The tables of `paths`, read with what the query needs of each. A table that an equality
    // of two columns links to a table read holding only the records its texts (or keys) keep,
    // and that has no texts of its own, is read after it, holding only the records whose
    // linked field holds one of that column's values there: rounds of tables, each read
    // concurrently, from the tables with texts outwards along the equalities. When a round
    // refuses a table, all of them are opened as without rounds, so that the error is the one
    // of the first table, in FROM order, that cannot be read.
    std::vector<std::shared_ptr<const dbf::Table>> open(const SelectStatement &s,
                                                        const std::vector<std::string_view> &paths,
                                                        const std::vector<dbf::Needs> &needs)
    {
        const std::size_t n = paths.size();
        struct Link {
            std::size_t table[2];
            const ColumnName *column[2];
        };
        std::vector<Link> links;
        for (const Condition &c : s.where) {
            if (!c.equal || c.left.kind != Operand::Kind::Column ||
                c.right.kind != Operand::Kind::Column)
                continue;
            const auto a = tableOf(c.left.column.alias);
            const auto b = tableOf(c.right.column.alias);
            if (a && b && *a != *b && *a < n && *b < n)
                links.push_back({{*a, *b}, {&c.left.column, &c.right.column}});
        }
        constexpr std::size_t kUnlinked = SIZE_MAX;
        std::vector<std::size_t> round(n, kUnlinked);
        for (std::size_t t = 0; t < n; ++t)
            if (!needs[t].keep.empty())
                round[t] = 0;
        std::size_t rounds = 1;
        for (bool grew = true; grew; ++rounds) {
            grew = false;
            for (const Link &l : links)
                for (int side = 0; side < 2; ++side) {
                    const std::size_t from = l.table[side], to = l.table[1 - side];
                    if (round[from] == rounds - 1 && round[to] == kUnlinked &&
                        needs[to].keep.empty()) {
                        round[to] = rounds;
                        grew = true;
                    }
                }
        }
        --rounds;
        if (rounds == 1)
            return cache_.openAll(base_, paths, needs);
        for (std::size_t &r : round)
            if (r == kUnlinked)
                r = 0;

        std::vector<std::shared_ptr<const dbf::Table>> tables(n);
        std::map<std::pair<std::size_t, std::string>, std::shared_ptr<const dbf::KeySet>> sets;
        try {
            for (std::size_t r = 0; r < rounds; ++r) {
                std::vector<std::size_t> at;
                std::vector<std::string_view> roundPaths;
                std::vector<dbf::Needs> roundNeeds;
                for (std::size_t t = 0; t < n; ++t) {
                    if (round[t] != r)
                        continue;
                    at.push_back(t);
                    roundPaths.push_back(paths[t]);
                    roundNeeds.push_back(needs[t]);
                    if (r == 0)
                        continue;
                    for (const Link &l : links)
                        for (int side = 0; side < 2; ++side) {
                            const std::size_t from = l.table[1 - side];
                            if (l.table[side] != t || round[from] >= r)
                                continue;
                            // One set of each column, however many tables it links.
                            const auto key =
                                std::make_pair(from, text::toUpper(l.column[1 - side]->column));
                            auto found = sets.find(key);
                            if (found == sets.end())
                                found = sets.emplace(key, keysOf(*tables[from], key.second)).first;
                            if (found->second)
                                roundNeeds.back().keys.push_back(
                                    {l.column[side]->column, found->second});
                        }
                }
                auto opened = cache_.openAll(base_, roundPaths, roundNeeds);
                for (std::size_t i = 0; i < at.size(); ++i)
                    tables[at[i]] = std::move(opened[i]);
            }
        } catch (const std::exception &) {
            return cache_.openAll(base_, paths, needs);
        }
        return tables;
    }

    // The values of a numeric column of a table that holds only the records its query keeps,
    // for the keys of another table (dbf::KeyKeep): null when the table holds others too, or
    // the column is no integer column, or holds an integer that a double would round. Every
    // value the column holds counts, which takes in those of the query's rows.
    static std::shared_ptr<const dbf::KeySet> keysOf(const dbf::Table &table,
                                                     const std::string &column)
    {
        if (!table.filtered())
            return nullptr;
        const auto field = table.findField(column);
        if (!field || !dbf::isNumeric(table.fields()[*field].type))
            return nullptr;
        const dbf::NumericColumn &values = table.numeric(*field, {});
        const std::uint32_t rows = table.recordCount();
        std::vector<std::int64_t> found;
        found.reserve(rows);
        switch (values.storage()) {
        case dbf::NumericColumn::Storage::Int16:
            for (const std::int16_t *v = values.int16Data(), *end = v + rows; v != end; ++v)
                if (*v != dbf::NumericColumn::kNull16)
                    found.push_back(*v);
            break;
        case dbf::NumericColumn::Storage::Int32:
            for (const std::int32_t *v = values.int32Data(), *end = v + rows; v != end; ++v)
                if (*v != dbf::NumericColumn::kNull32)
                    found.push_back(*v);
            break;
        case dbf::NumericColumn::Storage::Int64: {
            constexpr std::int64_t kExact = std::int64_t(1) << 53;
            for (const std::int64_t *v = values.int64Data(), *end = v + rows; v != end; ++v) {
                if (*v == dbf::NumericColumn::kNull64)
                    continue;
                if (*v < -kExact || *v > kExact)
                    return nullptr;
                found.push_back(*v);
            }
            break;
        }
        case dbf::NumericColumn::Storage::Double:
            return nullptr;
        }
        return std::make_shared<const dbf::KeySet>(std::move(found));
    }

    // The table that an alias names (aliases are unique, compared without regard to case).
    std::optional<std::size_t> tableOf(const std::string &alias) const
    {
        const std::string key = text::toUpper(alias);
        for (std::size_t t = 0; t < aliases_.size(); ++t)
            if (aliases_[t] == key)
                return t;
        return std::nullopt;
    }

    BoundColumn column(const ColumnName &c)
    {
        if (const auto found = tableOf(c.alias)) {
            const std::size_t t = *found;
            const BoundTable &bt = q_.tables[t];
            const auto field = bt.table->findField(c.column);
            if (!field)
                failAt(ErrorKind::UnknownName, sql_, c.offset,
                       "Нет столбца «" + utf8(c.column) + "» в таблице " + utf8(bt.path) +
                           " (псевдоним " + utf8(bt.alias) + ") ");
            BoundColumn b;
            b.table = t;
            b.field = *field;
            b.written = c.written;
            const dbf::Field &f = bt.table->fields()[*field];
            if (dbf::isNumeric(f.type))
                b.numeric = &bt.table->numeric(*field, bt.path);
            b.type = typeOf(f, b.numeric);
            return b;
        }
        failAt(ErrorKind::UnknownName, sql_, c.offset,
               "Неизвестный псевдоним таблицы «" + utf8(c.alias) + "» в «" + utf8(c.written) +
                   "» ");
    }

    // A text parameter compared with a number column takes the number it spells, or NULL
    // when it spells none (value.h), so the search by house works whichever type the file
    // gave the field.
    static void numberParameter(BoundOperand &b, const Operand &o, const BoundOperand &other)
    {
        const ValueType t = other.type();
        if (o.kind != Operand::Kind::Parameter || b.constant.type != ValueType::Text ||
            !other.isColumn || (t != ValueType::Integer && t != ValueType::Float))
            return;
        b.constant = numberOfText(b.text);
        b.text.clear();
    }

    BoundOperand operand(const Operand &o)
    {
        BoundOperand b;
        b.written = o.written;
        switch (o.kind) {
        case Operand::Kind::Column:
            b.isColumn = true;
            b.column = column(o.column);
            break;
        case Operand::Kind::Integer:
            b.constant.type = ValueType::Integer;
            b.constant.integer = o.integer;
            // Both forms are kept because a double is exact only up to 2^53: 9007199254740993
            // becomes 9007199254740992 here, while `integer` keeps every digit.
            b.constant.real = double(o.integer);
            break;
        case Operand::Kind::String:
            b.constant.type = ValueType::Text;
            // The text stays in the operand, and constantValue() attaches it on each call.
            // `constant` alone has the type but not the text.
            b.text = o.text;
            break;
        case Operand::Kind::Parameter: {
            const Parameters::Value *v = parameters_.find(o.text);
            if (!v)
                failAt(ErrorKind::Parameter, sql_, o.offset,
                       "Не задано значение параметра «:" + utf8(o.text) + "» ");
            // The type follows the value supplied, not the query text, so the same query can pass
            // the type check with one value and fail with another.
            if (const auto *i = std::get_if<std::int64_t>(v)) {
                b.constant.type = ValueType::Integer;
                b.constant.integer = *i;
                b.constant.real = double(*i);
            } else {
                b.constant.type = ValueType::Text;
                b.text = std::get<std::string>(*v);
            }
            break;
        }
        }
        return b;
    }

    // The view and the references below borrow the caller's objects, which must outlive the
    // binder.
    std::string_view sql_;
    dbf::TableCache &cache_;
    const std::filesystem::path &base_;
    const Parameters &parameters_;
    BoundQuery q_;
    std::vector<std::string> aliases_; // of q_.tables, upper case
};

} // namespace

BoundQuery bind(const SelectStatement &statement, std::string_view sql, dbf::TableCache &cache,
                const std::filesystem::path &base, const Parameters &parameters)
{
    BoundQuery q = Binder(sql, cache, base, parameters).bind(statement);
    return q;
}

} // namespace engine::sql
