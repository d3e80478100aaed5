// Differential test of the engine against SQLite: random small tables (NULL keys, deleted
// records, texts with leading and trailing blanks, digits that look like numbers) and random
// queries inside the part of the language where both must agree, run in both over the same
// rows and compared as multisets; with ORDER BY, our order is also checked (integer keys
// against SQLite's key sequence, texts by collate()). A failing case is shrunk (conditions,
// columns, rows) and printed as a reproducer. DIFF_SEED and DIFF_ROUNDS override the defaults.
//
// Where the two differ by design, the generator stays out: integer columns are never compared
// with text, and a blank character field is the empty text in both (it is never NULL here).
#include "fixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

using namespace enginetest;

namespace {

// One table: integer columns K (join key, 0..11, or rising from 0 up to some 600) and V (-3..3),
// text column S; nullopt is NULL.
struct Row {
    std::optional<int> k, v;
    std::string s; // Windows-1251, without trailing blanks
    bool deleted = false;
};
struct TableData {
    std::vector<Row> rows;
};

struct Operand {
    enum Kind { Column, Literal, Parameter } kind = Column;
    int table = 0;
    char column = 'K'; // K, V or S
    bool text = false; // a text literal or parameter
    std::int64_t integer = 0;
    std::string str;
    std::string name; // parameter
};
struct Cond {
    Operand l, r;
    bool equal = true;
};
struct Query {
    int tables = 1;
    bool count = false;
    std::vector<std::pair<int, char>> columns; // COUNT: the one counted column
    std::vector<Cond> where;
    std::optional<std::pair<int, char>> orderBy;
};
struct Case {
    std::vector<TableData> tables;
    Query query;
};

const char kAlias[] = {'A', 'B', 'C'};
// Texts chosen to meet the rules: exact bytes, leading blanks kept, digits against integers,
// Cyrillic and Ё for the collation, and the empty text.
const std::vector<std::string> kTexts = {"",      "a",      "A",    "ab", " a",    "12",
                                         " 12",   "12a",    "-3",   "0",  w("ёж"), w("еж"),
                                         w("Ёж"), w("жук"), w("Ж"), "b b"};

std::string columnText(int table, char column)
{
    return std::string(1, kAlias[table]) + "." + column;
}

std::string operandText(const Operand &o, bool sqlite)
{
    switch (o.kind) {
    case Operand::Column:
        return columnText(o.table, o.column);
    case Operand::Literal:
        return o.text ? "'" + o.str + "'" : std::to_string(o.integer);
    case Operand::Parameter:
        break;
    }
    (void)sqlite; // both write parameters as :NAME
    return ":" + o.name;
}

std::string queryText(const Query &q, bool sqlite)
{
    std::string s = "SELECT ";
    if (q.count) {
        s += "COUNT(" + columnText(q.columns[0].first, q.columns[0].second) + ")";
    } else {
        for (std::size_t i = 0; i < q.columns.size(); ++i)
            s += (i ? ", " : "") + columnText(q.columns[i].first, q.columns[i].second);
    }
    s += " FROM ";
    for (int t = 0; t < q.tables; ++t)
        s += std::string(t ? ", " : "") + (sqlite ? "t" : "") + kAlias[t] +
             (sqlite ? " " : ".dbf ") + kAlias[t];
    for (std::size_t i = 0; i < q.where.size(); ++i)
        s += (i ? " AND " : " WHERE ") + operandText(q.where[i].l, sqlite) +
             (q.where[i].equal ? " = " : " <> ") + operandText(q.where[i].r, sqlite);
    if (q.orderBy)
        s += " ORDER BY " + columnText(q.orderBy->first, q.orderBy->second);
    return s;
}

dbfwriter::Table toDbf(const TableData &t)
{
    using F = dbfwriter::Field;
    dbfwriter::Table out = table({F{"K", 'N', 3}, F{"V", 'N', 4}, F{"S", 'C', 6}}, {});
    for (const Row &r : t.rows) {
        out.records.push_back(
            {r.k ? std::to_string(*r.k) : "", r.v ? std::to_string(*r.v) : "", r.s});
        out.deleted.push_back(r.deleted);
    }
    return out;
}

class Sqlite {
public:
    Sqlite() { sqlite3_open(":memory:", &db_); }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;

    void exec(const std::string &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("sqlite: " + message + " in " + sql);
        }
    }
    void load(int index, const TableData &t)
    {
        const std::string name = std::string("t") + kAlias[index];
        exec("DROP TABLE IF EXISTS " + name + "; CREATE TABLE " + name +
             " (K INTEGER, V INTEGER, S TEXT)");
        sqlite3_stmt *st = prepare("INSERT INTO " + name + " VALUES (?, ?, ?)");
        exec("BEGIN");
        for (const Row &r : t.rows) {
            if (r.deleted)
                continue;
            r.k ? sqlite3_bind_int(st, 1, *r.k) : sqlite3_bind_null(st, 1);
            r.v ? sqlite3_bind_int(st, 2, *r.v) : sqlite3_bind_null(st, 2);
            sqlite3_bind_text(st, 3, r.s.data(), int(r.s.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        exec("COMMIT");
        sqlite3_finalize(st);
    }
    // Rows as cell texts, NULL as "NULL".
    Rows run(const std::string &sql, const std::vector<Operand> &parameters)
    {
        sqlite3_stmt *st = prepare(sql);
        for (const Operand &p : parameters) {
            const int at = sqlite3_bind_parameter_index(st, (":" + p.name).c_str());
            if (at == 0)
                continue;
            if (p.text)
                sqlite3_bind_text(st, at, p.str.data(), int(p.str.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_int64(st, at, p.integer);
        }
        Rows out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> cells;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    cells.push_back("NULL");
                } else {
                    const auto *p = sqlite3_column_text(st, c);
                    cells.emplace_back(reinterpret_cast<const char *>(p),
                                       std::size_t(sqlite3_column_bytes(st, c)));
                }
            }
            out.push_back(std::move(cells));
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3_stmt *prepare(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_) + " in " + sql);
        return st;
    }
    sqlite3 *db_ = nullptr;
};

std::vector<Operand> parametersOf(const Query &q)
{
    std::vector<Operand> out;
    for (const Cond &c : q.where)
        for (const Operand *o : {&c.l, &c.r})
            if (o->kind == Operand::Parameter)
                out.push_back(*o);
    return out;
}

bool isText(char column)
{
    return column == 'S';
}

// The first difference between our engine and SQLite, each over the same tables, on query q,
// or nullopt.
std::optional<std::string> compare(engine::Database &db, Sqlite &lite, const Query &q)
{
    engine::Parameters p;
    const std::vector<Operand> params = parametersOf(q);
    for (const Operand &o : params)
        o.text ? p.setText(o.name, o.str) : p.setInteger(o.name, o.integer);

    Rows ours;
    try {
        const auto r = db.run(queryText(q, false), p);
        for (std::size_t row = 0; row < r->rowCount(); ++row) {
            std::vector<std::string> cells;
            for (std::size_t col = 0; col < r->columnCount(); ++col)
                cells.push_back(r->isNull(row, col) ? "NULL" : r->text(row, col));
            ours.push_back(std::move(cells));
        }
    } catch (const engine::Error &e) {
        return std::string("our engine refused it: ") + e.what();
    }
    Rows theirs = lite.run(queryText(q, true), params);

    if (q.orderBy) {
        // The order column is always the last one selected.
        const std::size_t k = q.columns.size() - 1;
        const bool text = isText(q.orderBy->second);
        for (std::size_t i = 1; i < ours.size(); ++i) {
            const std::string &a = ours[i - 1][k];
            const std::string &b = ours[i][k];
            const bool ordered =
                text ? engine::text::collate(a, b) <= 0
                     : (a == "NULL" || (b != "NULL" && std::stoll(a) <= std::stoll(b)));
            if (!ordered)
                return "rows " + std::to_string(i - 1) + " and " + std::to_string(i) +
                       " out of order: " + engine::text::toUtf8(a) + " before " +
                       engine::text::toUtf8(b);
        }
        if (!text) {
            std::vector<std::string> ka, kb;
            for (const auto &r : ours)
                ka.push_back(r[k]);
            for (const auto &r : theirs)
                kb.push_back(r[k]);
            if (ka != kb && ka.size() == kb.size())
                return std::string("the order keys differ from SQLite's");
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    if (ours != theirs) {
        std::ostringstream s;
        s << "ours " << ours.size() << " rows, SQLite " << theirs.size() << " rows";
        for (std::size_t i = 0; i < std::max(ours.size(), theirs.size()); ++i) {
            const auto cells = [](const Rows &rows, std::size_t at) {
                std::string out;
                if (at < rows.size())
                    for (const auto &cell : rows[at])
                        out += "|" + engine::text::toUtf8(cell);
                return out;
            };
            if (i >= ours.size() || i >= theirs.size() || ours[i] != theirs[i]) {
                s << "; first difference at sorted row " << i << ": ours " << cells(ours, i)
                  << ", SQLite " << cells(theirs, i);
                break;
            }
        }
        return s.str();
    }
    return std::nullopt;
}

// The same for a whole case, its tables written afresh.
std::optional<std::string> difference(const Case &c)
{
    TempDir dir;
    Sqlite lite;
    for (std::size_t t = 0; t < c.tables.size(); ++t) {
        writeTable(dir.path() / (std::string(1, kAlias[t]) + ".dbf"), toDbf(c.tables[t]));
        lite.load(int(t), c.tables[t]);
    }
    engine::Database db(dir.path());
    return compare(db, lite, c.query);
}

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    // A table of random keys, or (one in four) one whose keys rise from record to record as
    // a table's own key does, from 0 with gaps, half of those without NULL keys or deleted
    // records.
    TableData table()
    {
        TableData t;
        const int n = 20 + pick(180);
        const bool rising = chance(25);
        const bool clean = rising && chance(50);
        int key = -1;
        for (int i = 0; i < n; ++i) {
            Row r;
            if (rising) {
                key += 1 + (chance(30) ? pick(3) : 0);
                if (clean || !chance(10))
                    r.k = key;
            } else if (!chance(15)) {
                r.k = pick(12);
            }
            if (!chance(20))
                r.v = pick(7) - 3;
            r.s = kTexts[std::size_t(pick(int(kTexts.size())))];
            r.deleted = !clean && chance(5);
            t.rows.push_back(std::move(r));
        }
        return t;
    }

    Operand column(int tables)
    {
        Operand o;
        o.table = pick(tables);
        o.column = "KVS"[pick(3)];
        return o;
    }

    // A literal or a parameter that may meet `column`: an integer for K and V, a text or
    // (a third of the time) an integer for S.
    Operand constantFor(const Operand &column)
    {
        Operand o;
        o.kind = chance(50) ? Operand::Literal : Operand::Parameter;
        o.text = isText(column.column) && !chance(33);
        if (o.text) {
            o.str = kTexts[std::size_t(pick(int(kTexts.size())))];
            if (chance(10))
                o.str += " "; // a trailing blank in a constant counts
        } else {
            o.integer = isText(column.column) ? std::vector<int>{12, -3, 0, 7}[std::size_t(pick(4))]
                                              : pick(9) - 4;
        }
        o.name = "P" + std::to_string(++parameters_);
        return o;
    }

    Query query()
    {
        Query q;
        parameters_ = 0;
        q.tables = 1 + pick(3);
        // Joins: each further table on K = K, or V = V, with one of the earlier ones; a
        // two-table query now and then as a cross join.
        for (int t = 1; t < q.tables; ++t) {
            if (q.tables == 2 && chance(10))
                break;
            Cond c;
            c.l.table = t;
            c.r.table = pick(t);
            c.l.column = c.r.column = "KVS"[pick(3)];
            q.where.push_back(c);
        }
        const int extra = pick(4);
        for (int i = 0; i < extra; ++i) {
            Cond c;
            c.l = column(q.tables);
            c.equal = chance(50);
            if (chance(20)) {
                c.r = column(q.tables);
                c.r.column = isText(c.l.column) ? 'S' : "KV"[pick(2)];
            } else {
                c.r = constantFor(c.l);
            }
            if (chance(20))
                std::swap(c.l, c.r);
            q.where.push_back(c);
        }
        q.count = chance(15);
        const int n = q.count ? 1 : 1 + pick(3);
        for (int i = 0; i < n; ++i) {
            const Operand o = column(q.tables);
            q.columns.emplace_back(o.table, o.column);
        }
        if (!q.count && chance(60)) {
            const Operand o = column(q.tables);
            q.orderBy = std::pair{o.table, o.column};
            q.columns.push_back(*q.orderBy);
        }
        return q;
    }

private:
    std::mt19937 rng_;
    int parameters_ = 0;
};

std::string describe(const Case &c)
{
    std::ostringstream s;
    s << "query: " << engine::text::toUtf8(queryText(c.query, false)) << "\n";
    for (const Operand &p : parametersOf(c.query))
        s << "  :" << p.name << " = "
          << (p.text ? "'" + engine::text::toUtf8(p.str) + "'" : std::to_string(p.integer)) << "\n";
    for (std::size_t t = 0; t < c.tables.size(); ++t) {
        s << kAlias[t] << ".dbf (K N(3), V N(4), S C(6)):\n";
        for (const Row &r : c.tables[t].rows)
            s << "  " << (r.deleted ? "* " : "") << (r.k ? std::to_string(*r.k) : "NULL") << " | "
              << (r.v ? std::to_string(*r.v) : "NULL") << " | '" << engine::text::toUtf8(r.s)
              << "'\n";
    }
    return s.str();
}

// Greedy shrinking: drop tables the query does not use, conditions, selected columns and the
// order, then rows (halves first, then one by one), keeping each step that still fails.
Case shrink(Case c)
{
    const auto fails = [](const Case &x) { return difference(x).has_value(); };
    c.tables.resize(std::size_t(c.query.tables));
    for (std::size_t i = c.query.where.size(); i-- > 0;) {
        Case t = c;
        t.query.where.erase(t.query.where.begin() + long(i));
        if (fails(t))
            c = t;
    }
    if (c.query.orderBy) {
        Case t = c;
        t.query.orderBy.reset();
        t.query.columns.pop_back();
        if (fails(t))
            c = t;
    }
    for (std::size_t i = c.query.columns.size(); i-- > 0 && c.query.columns.size() > 1;) {
        Case t = c;
        if (t.query.orderBy && i == t.query.columns.size() - 1)
            continue;
        t.query.columns.erase(t.query.columns.begin() + long(i));
        if (fails(t))
            c = t;
    }
    for (auto &tab : c.tables) {
        for (std::size_t chunk = tab.rows.size() / 2; chunk >= 1; chunk /= 2) {
            for (std::size_t at = 0; at + chunk <= tab.rows.size();) {
                Case t = c;
                auto &rows = t.tables[std::size_t(&tab - c.tables.data())].rows;
                rows.erase(rows.begin() + long(at), rows.begin() + long(at + chunk));
                if (fails(t))
                    c = t;
                else
                    at += chunk;
            }
        }
    }
    return c;
}

TEST(Differential, AgreesWithSqlite)
{
    const char *seedText = std::getenv("DIFF_SEED");
    const char *roundsText = std::getenv("DIFF_ROUNDS");
    const unsigned seed = seedText ? unsigned(std::stoul(seedText)) : 20261221u;
    const int rounds = roundsText ? std::stoi(roundsText) : 40;
    constexpr int kQueriesPerRound = 100;
    Generator gen(seed);
    int queries = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<TableData> tables = {gen.table(), gen.table(), gen.table()};
        TempDir dir;
        Sqlite lite;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            writeTable(dir.path() / (std::string(1, kAlias[t]) + ".dbf"), toDbf(tables[t]));
            lite.load(int(t), tables[t]);
        }
        engine::Database db(dir.path());
        for (int i = 0; i < kQueriesPerRound; ++i) {
            // A query of rows is also counted, first, so that the count is made from the
            // tables (from groups of rows where a join repeats keys), not from the rows of an
            // open result of the same join.
            const Query q = gen.query();
            std::vector<Query> variants;
            if (!q.count) {
                Query counted = q;
                counted.count = true;
                counted.columns.resize(1);
                counted.orderBy.reset();
                variants.push_back(std::move(counted));
            }
            variants.push_back(q);
            for (const Query &v : variants) {
                const Case c{tables, v};
                ++queries;
                if (compare(db, lite, c.query)) {
                    const Case small = shrink(c);
                    FAIL() << "seed " << seed << ", round " << round << ", query " << i << ": "
                           << difference(small).value_or("(no longer fails once shrunk)")
                           << "\nsmallest reproducer found:\n"
                           << describe(small);
                }
            }
        }
    }
    std::cout << "differential: " << queries << " queries agreed with SQLite (seed " << seed
              << ")\n";
    RecordProperty("queries", queries);
}

} // namespace
