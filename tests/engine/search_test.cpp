// Searches through text indexes and plans that start from the rows a search finds: they give
// the rows that a pass over the tables gives, in the same order.
#include "directory/views.h"
#include "engine/dbf/key_index.h"
#include "engine/dbf/table.h"
#include "engine/dbf/table_cache.h"
#include "engine/dbf/text_index.h"
#include "engine/sql/binder.h"
#include "engine/sql/executor.h"
#include "engine/sql/join_order.h"
#include "engine/sql/parser.h"
#include "engine/sql/plan.h"
#include "fixture.h"

#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace enginetest;
using F = dbfwriter::Field;
namespace sql = engine::sql;

// Planner settings that reach every index and every plan from a search on small tables, and
// settings that reach none of them: the pass over the tables.
const sql::PlanOptions kEager{0, 0, 0};
const sql::PlanOptions kPass{UINT32_MAX, UINT32_MAX, 16};

// The joined rows of one query under the settings, in the order the engine keeps them: one
// list of record numbers per row. The query is planned twice, since a text index is built the
// second time it is asked for.
struct Joined {
    std::vector<std::vector<std::uint32_t>> rows;
    std::string plan;
};

Joined join(engine::dbf::TableCache &cache, const fs::path &dir, const std::string &text,
            const engine::Parameters &parameters, const sql::PlanOptions &options)
{
    const sql::SelectStatement statement = sql::parse(text);
    const sql::BoundQuery query = sql::bind(statement, text, cache, dir, parameters);
    (void)sql::makePlan(query, options);
    const sql::Plan plan = sql::makePlan(query, options);
    Joined out;
    out.plan = sql::describe(plan, query);
    auto root = sql::makeExecutor(sql::joinRoot(plan), query);
    root->init();
    sql::RowSet set = sql::collect(*root, query);
    sql::restoreJoinOrder(set, plan.joinOrder);
    for (std::size_t i = 0; i < set.count; ++i) {
        std::vector<std::uint32_t> row;
        for (const auto &list : set.rows)
            if (!list.empty())
                row.push_back(list[i]);
        out.rows.push_back(std::move(row));
    }
    return out;
}

TEST(TextIndex, FindsWhatThePassFinds)
{
    // One C(8) field: padding, leading blanks, a NUL inside, Cyrillic, an all-blank field, a
    // field filled to its last byte, and deleted records that hold a searched text.
    TempDir dir;
    std::vector<std::vector<std::string>> records;
    std::vector<bool> deleted;
    const std::vector<std::string> texts = {
        w("ИВАНОВ"), w("ИВАНОВ  "), "  " + w("ИВАНОВ"),      w("ИВАНОВА"),
        "",          "        ",    w("ИВАНОВИЧ"),           "12",
        " 12",       w("12А"),      std::string("AB\0C", 4), "AB",
        w("ёлка"),   w("ЁЛКА")};
    for (int i = 0; i < 300; ++i) {
        records.push_back({std::to_string(i), texts[std::size_t(i) % texts.size()]});
        deleted.push_back(i % 11 == 3);
    }
    dbfwriter::Table t = table({F{"N", 'N', 4}, F{"S", 'C', 8}}, records);
    t.deleted = deleted;
    writeTable(dir.path() / "T.dbf", t);

    struct Case {
        std::string value;
        bool integer = false;
    };
    const std::vector<Case> cases = {
        {w("ИВАНОВ")},  // with its padded twin
        {w("ИВАНОВ ")}, // a trailing blank in a constant matches nothing
        {"  " + w("ИВАНОВ")},
        {""},            // the empty and the all-blank field
        {w("ИВАНОВИЧ")}, // fills the field
        {w("ИВАНОВИЧИ")},
        {w("ИВАНО")}, // a beginning is not the text
        {"12", true}, // an integer constant: its digits, not " 12"
        {std::string("AB\0C", 4)},
        {"AB"},
        {w("ёлка")},
        {w("ПЕТРОВ")}, // absent
    };
    engine::dbf::TableCache cache;
    auto table = cache.open(dir.path(), "T.dbf");
    const auto index = engine::dbf::TextIndex::build(*table, 1);
    EXPECT_EQ(index->distinct(), 12u); // the padded twin and the blank fields are one text each
    for (const Case &c : cases) {
        engine::Parameters p;
        if (c.integer)
            p.setInteger("V", std::stoll(c.value));
        else
            p.setText("V", c.value);
        const std::string text = "SELECT T.N FROM T.dbf T WHERE T.S = :V";
        const Joined pass = join(cache, dir.path(), text, p, kPass);
        const Joined indexed = join(cache, dir.path(), text, p, kEager);
        SCOPED_TRACE(engine::text::toUtf8(c.value));
        EXPECT_NE(indexed.plan.find("TEXT INDEX T(S)"), std::string::npos) << indexed.plan;
        EXPECT_EQ(pass.plan.find("TEXT INDEX"), std::string::npos) << pass.plan;
        EXPECT_EQ(indexed.rows, pass.rows);
        EXPECT_EQ(index->find(c.value).size(), pass.rows.size());
    }
    // The cases that must find something do, and those that must not do not.
    auto count = [&](const std::string &v) { return index->find(v).size(); };
    EXPECT_GT(count(w("ИВАНОВ")), count(w("ИВАНОВА")));
    EXPECT_GT(count(""), count("AB"));
    EXPECT_GT(count(std::string("AB\0C", 4)), 0u);
    EXPECT_EQ(count(w("ИВАНОВ ")), 0u);
    EXPECT_EQ(count(w("ИВАНО")), 0u);
    EXPECT_EQ(count(w("ПЕТРОВ")), 0u);
    EXPECT_NE(count(w("ёлка")), 0u);
    for (std::uint32_t r : index->find(w("ИВАНОВ")))
        EXPECT_FALSE(table->isDeleted(r));
}

// Random tables of K, V (integers) and S (texts), joined on K or V, searched by equalities
// with constants: the plan that starts from a search gives the pass's rows in its order.
TEST(SearchPlan, AgreesWithThePassRowForRow)
{
    const std::vector<std::string> kTexts = {w("ИВАНОВ"), w("ПЕТРОВ"), "A", "", w("ёж"), "12"};
    std::mt19937 rng(20261221);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int seeks = 0;
    for (int round = 0; round < 60; ++round) {
        TempDir dir;
        const int tables = 2 + pick(3);
        for (int t = 0; t < tables; ++t) {
            std::vector<std::vector<std::string>> records;
            std::vector<bool> deleted;
            const int n = 20 + pick(t == 0 ? 2000 : 300);
            for (int i = 0; i < n; ++i) {
                records.push_back({pick(10) == 0 ? "" : std::to_string(pick(t == 0 ? 300 : 40)),
                                   pick(8) == 0 ? "" : std::to_string(pick(20)),
                                   kTexts[std::size_t(pick(int(kTexts.size())))]});
                deleted.push_back(pick(20) == 0);
            }
            dbfwriter::Table d = table({F{"K", 'N', 4}, F{"V", 'N', 3}, F{"S", 'C', 6}}, records);
            d.deleted = deleted;
            writeTable(dir.path() / ("T" + std::to_string(t) + ".dbf"), d);
        }
        std::string text = "SELECT T0.K FROM T0.dbf T0";
        for (int t = 1; t < tables; ++t)
            text += ", T" + std::to_string(t) + ".dbf T" + std::to_string(t);
        std::string where;
        auto add = [&](const std::string &c) {
            where += (where.empty() ? " WHERE " : " AND ") + c;
        };
        for (int t = 1; t < tables; ++t) {
            const std::string column = pick(3) == 0 ? "V" : "K";
            add("T" + std::to_string(t) + "." + column + "=T" + std::to_string(pick(t)) + "." +
                column);
        }
        engine::Parameters p;
        const int searches = 1 + pick(3);
        for (int s = 0; s < searches; ++s) {
            const std::string alias = "T" + std::to_string(pick(tables));
            const std::string name = "P" + std::to_string(s);
            switch (pick(4)) {
            case 0:
                add(alias + ".K=:" + name);
                p.setInteger(name, pick(40));
                break;
            case 1:
                add(alias + ".S=:" + name);
                p.setInteger(name, 12);
                break;
            default:
                add(alias + ".S=:" + name);
                p.setText(name, kTexts[std::size_t(pick(int(kTexts.size())))]);
            }
        }
        if (pick(3) == 0)
            add("T" + std::to_string(pick(tables)) + ".V<>3");
        text += where;
        // Both plans over the same whole tables, whose record numbers they give: a search's
        // first read of a file would otherwise keep only the records it finds.
        engine::dbf::TableCache cache;
        for (int t = 0; t < tables; ++t)
            cache.open(dir.path(), "T" + std::to_string(t) + ".dbf");
        const Joined pass = join(cache, dir.path(), text, p, kPass);
        const Joined search = join(cache, dir.path(), text, p, kEager);
        seeks += search.plan.find("Reorder") != std::string::npos;
        ASSERT_EQ(search.rows, pass.rows) << text << "\n" << search.plan << "\n" << pass.plan;
    }
    EXPECT_GT(seeks, 10); // the plans compared were mostly other plans
}

// A town of some thousands of subscribers in the layout of the directory's tables.
void writeTown(const fs::path &dir, int subscribers, int generation)
{
    // One subscriber in a hundred is an ИВАНОВ (which one, by the generation); the others have
    // surnames of a few dozen each.
    auto surname = [&](int i) {
        if ((i + generation) % 100 == 0)
            return w("ИВАНОВ");
        return w(i % 2 ? "ПЕТРОВА" : "СИДОРОВ") + std::to_string((i * 7 + generation) % 97);
    };
    town::Town<std::string> t;
    for (int i = 0; i < subscribers; ++i) {
        const int street = (i * 31 + generation) % 40;
        t.persons.push_back({1000 + i, surname(i), w(i % 3 ? "АННА" : "ИВАН"), "", 1 + street % 3,
                             street, std::to_string(i % 50), ""});
        for (int k = 0; k < 1 + i % 3; ++k)
            t.phones.push_back(
                {1000 + i, std::to_string(k == 2 ? 0 : 2000000 + (i * 977 + k) % 90000)});
    }
    for (int s = 0; s < 40; ++s)
        t.streets.push_back(
            {1 + s % 3, s, w(s % 2 ? "СОВЕТСКАЯ" : "МИРА") + std::to_string(s / 4)});
    t.localities = {{1, w("ГОРОД")}, {2, w("СЕЛО")}, {3, w("ХУТОР")}};
    town::write(dir / "DATA", town::tables(t));
    for (const town::Table table : town::kTables)
        fs::last_write_time(dir / "DATA" / town::fileName(table),
                            fs::file_time_type::clock::now() - std::chrono::hours(2) +
                                std::chrono::minutes(generation));
}

const std::string kView = "SELECT T.NTLF, F.FAM, F.IMIA, U.NAME, F.DOM, P.NAME FROM "
                          "DATA\\Lico.dbf F, DATA\\PayTLF.dbf T, DATA\\ULICA.dbf U, "
                          "DATA\\Punkt.dbf P WHERE F.LSCHET=T.LSCHET AND U.PUNKT=F.PUNKT AND "
                          "U.ULICA=F.ULICA AND P.Punkt=F.Punkt AND T.NTLF<>0";

TEST(SearchPlan, TheViewNarrowedIsTheViewsRowsThatMatch)
{
    // The search texts as the search window writes them, on a Database that keeps its tables:
    // the first run reads the records, the second builds the text index, the third uses it.
    // Each gives the rows of the whole view, in the view's order, that hold the value sought.
    TempDir dir;
    writeTown(dir.path(), 6000, 0);
    engine::Database db(dir.path());
    const Rows view = rowsOf(*db.run(kView + " ORDER BY T.NTLF"));
    struct Case {
        std::string condition;
        std::string value;
        std::size_t column; // in the view
    };
    const std::vector<Case> cases = {
        {" AND F.FAM=:V", w("ИВАНОВ"), 1}, {" AND F.IMIA=:V", w("ИВАН"), 2},
        {" AND U.NAME=:V", w("МИРА3"), 3}, {" AND F.DOM=:V", "7", 4},
        {" AND P.NAME=:V", w("СЕЛО"), 5},  {" AND T.NTLF=:V", "2000977", 0},
        {" AND F.FAM=:V", w("ПЕТРОВ"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.condition);
        Rows expected;
        for (const auto &row : view)
            if (row[c.column] == engine::text::toUtf8(c.value))
                expected.push_back(row);
        engine::Parameters p;
        if (c.column == 0)
            p.setInteger("V", std::stoll(c.value));
        else
            p.setText("V", c.value);
        const std::string text = kView + c.condition + " ORDER BY T.NTLF";
        for (int run = 0; run < 3; ++run)
            EXPECT_EQ(rowsOf(*db.run(text, p)), expected) << "run " << run;
    }
    const std::string plan = db.explain(kView + " AND F.FAM=:V ORDER BY T.NTLF", [] {
        engine::Parameters p;
        p.setText("V", w("ИВАНОВ"));
        return p;
    }());
    EXPECT_NE(plan.find("TEXT INDEX F(FAM)"), std::string::npos) << plan;
    EXPECT_NE(plan.find("Reorder T, F"), std::string::npos) << plan;
}

TEST(SearchPlan, ATableReplacedOnDiskIsSearchedAnew)
{
    // The index belongs to the table that was read: a file written again is a new table, and
    // the search finds what the new file holds, while a result of the old one keeps its rows.
    TempDir dir;
    writeTown(dir.path(), 5000, 0);
    engine::Database db(dir.path());
    engine::Parameters p;
    p.setText("V", w("ИВАНОВ"));
    const std::string text = kView + " AND F.FAM=:V ORDER BY T.NTLF";
    std::shared_ptr<const engine::Result> old;
    for (int run = 0; run < 3; ++run)
        old = db.run(text, p);
    const Rows before = rowsOf(*old);
    writeTown(dir.path(), 5000, 1);
    const Rows after = rowsOf(*db.run(text, p));
    Rows expected;
    for (const auto &row : rowsOf(*db.run(kView + " ORDER BY T.NTLF")))
        if (row[1] == engine::text::toUtf8(w("ИВАНОВ")))
            expected.push_back(row);
    EXPECT_EQ(after, expected);
    EXPECT_NE(after, before);
    EXPECT_EQ(rowsOf(*old), before);
}

// ---- the indexes a table keeps within their budget ------------------------------------------

// 50,000 records of three C fields whose every text differs (an index of one of them holds
// more than the budget of the table's indexes, so each new one lets go of the others) and a
// numeric key N = the record number.
class IndexBudgetTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kRecords = 50'000;
    static std::string textOf(int field, std::uint32_t r)
    {
        return std::string(1, char('A' + field)) + std::to_string(r);
    }
    void SetUp() override
    {
        std::vector<std::vector<std::string>> records;
        for (std::uint32_t r = 0; r < kRecords; ++r)
            records.push_back({textOf(0, r), textOf(1, r), textOf(2, r), std::to_string(r)});
        writeTable(
            dir.path() / "T.dbf",
            table({F{"A", 'C', 8}, F{"B", 'C', 8}, F{"C", 'C', 8}, F{"N", 'N', 6}}, records));
        t = cache.open(dir.path(), "T.dbf");
    }
    // The text index of `field`, asked for twice: the first ask builds nothing.
    std::shared_ptr<const engine::dbf::TextIndex> textIndex(std::size_t field)
    {
        (void)t->textIndex(field);
        return t->textIndex(field);
    }
    static bool finds(const engine::dbf::TextIndex &index, int field, std::uint32_t r)
    {
        const auto rows = index.find(textOf(field, r));
        return rows.size() == 1 && rows[0] == r;
    }
    TempDir dir;
    engine::dbf::TableCache cache;
    std::shared_ptr<const engine::dbf::Table> t;
};

TEST_F(IndexBudgetTest, TheOldestIndexesAreLetGoAndWhoHoldsOneKeepsReadingIt)
{
    const std::size_t budget = std::max<std::size_t>(
        kRecords * engine::dbf::Table::kIndexBytesPerRecord, std::size_t(1) << 20);
    const auto a = textIndex(0);
    ASSERT_TRUE(a);
    ASSERT_GT(a->bytes(), budget / 2); // two of them are over the budget
    EXPECT_EQ(t->indexBytes(), a->bytes());
    t->numeric(3, "T.dbf");
    const auto key = t->index({3});
    const auto b = textIndex(1);
    ASSERT_TRUE(b);
    // The table let go of A's index, the one used longest ago, and kept what fits.
    EXPECT_LE(t->indexBytes(), std::max(budget, b->bytes()));
    const auto c = textIndex(2);
    EXPECT_FALSE(t->hasIndex({3}));
    EXPECT_EQ(t->indexBytes(), c->bytes());
    // Those let go still read as they did for whoever holds them.
    for (const std::uint32_t r : {0u, 777u, kRecords - 1}) {
        EXPECT_TRUE(finds(*a, 0, r)) << r;
        EXPECT_TRUE(finds(*b, 1, r)) << r;
        const std::int64_t k = r;
        const std::uint32_t h = key->first(&k);
        ASSERT_NE(h, engine::dbf::KeyIndex::kEnd) << r;
        EXPECT_EQ(key->row(h), r);
    }
    // Asked for again, an index let go is built anew (at once: it was asked for before).
    const auto again = t->textIndex(0);
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), a.get());
    EXPECT_TRUE(finds(*again, 0, 4242));
}

TEST_F(IndexBudgetTest, APlanReadsTheRowsOfAnIndexTheTableLetGoMeanwhile)
{
    // A plan that starts from the rows a text index found holds that index: the table letting
    // go of it before the plan runs changes nothing of what the plan reads.
    const std::string text = "SELECT T.N FROM T.dbf T WHERE T.A = 'A31337'";
    const sql::SelectStatement statement = sql::parse(text);
    const sql::BoundQuery query = sql::bind(statement, text, cache, dir.path(), {});
    (void)sql::makePlan(query, kEager);
    const sql::Plan plan = sql::makePlan(query, kEager);
    ASSERT_NE(sql::describe(plan, query).find("TEXT INDEX T(A)"), std::string::npos);
    (void)textIndex(1); // lets go of A's index
    (void)textIndex(2);
    auto root = sql::makeExecutor(sql::joinRoot(plan), query);
    root->init();
    const sql::RowSet set = sql::collect(*root, query);
    ASSERT_EQ(set.count, 1u);
    EXPECT_EQ(set.rows[0][0], 31337u);
}

TEST_F(IndexBudgetTest, ThreadsAskingAtOnceEachReadTheIndexTheyGet)
{
    // Every ask may build an index and let go of another that a thread is reading.
    t->numeric(3, "T.dbf");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < 12; ++j) {
                const int field = (i + j) % 4;
                const auto r = static_cast<std::uint32_t>((i * 7919 + j * 104729) % kRecords);
                if (field == 3) {
                    const auto key = t->index({3});
                    const std::int64_t k = r;
                    wrong += key->row(key->first(&k)) != r;
                } else if (const auto index = t->textIndex(std::size_t(field))) {
                    wrong += !finds(*index, field, r);
                }
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(t->indexBytes(), std::size_t(4) << 20);
}

} // namespace

namespace {

// A search read without the whole table (its first ask of a file parses the numbers of only
// the records that hold its texts) gives the rows and cells that the whole table gives,
// whatever the records it skips hold: cells that are no number, or an integer too wide for a
// double, which makes the fractions of its column NULL in the records that match as well.
TEST(SearchRead, TheRecordsItSkipsChangeNothing)
{
    struct Case {
        const char *what;
        std::vector<std::vector<std::string>> others; // N, W, S of records that do not match
        std::string fraction;                         // W of the matching "9.5" as read
    };
    const std::vector<Case> cases = {
        {"no numbers", {{"21A1", "**", w("ПЕТРОВ")}, {"1,5", "-", w("СИДОРОВ")}}, "9.5"},
        {"a wide integer", {{"4", "9007199254740993", w("ПЕТРОВ")}}, "<NULL>"},
        {"nothing else", {}, "9.5"},
    };
    // A Windows-1251 table keeps only the records that match; one whose page is recognised
    // from its texts keeps them all, the numbers of the others left NULL.
    for (const std::uint8_t language : {std::uint8_t(0xC9), std::uint8_t(0)})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language ? "" : ", unmarked"));
            TempDir dir;
            std::vector<std::vector<std::string>> records = {
                {"1", "12", w("ИВАНОВ")}, {"4", "5", w("ИВАНОВ")}, {"12", "  9.5", w("ИВАНОВ")}};
            for (const auto &r : c.others)
                records.insert(records.begin() + 1, r);
            dbfwriter::Table t = table({F{"N", 'N', 6}, F{"W", 'N', 17}, F{"S", 'C', 10}}, records);
            t.languageDriver = language;
            writeTable(dir.path() / "T.dbf", t);
            writeTable(dir.path() / "K.dbf",
                       table({F{"N", 'N', 6}, F{"NAME", 'C', 8}},
                             {{"1", "one"}, {"4", "four"}, {"12", "twelve"}}));
            const std::string text = "SELECT T.N, T.W, K.NAME FROM T.dbf T, K.dbf K "
                                     "WHERE T.S = :S AND K.N = T.N ORDER BY T.N";
            engine::Parameters p;
            p.setText("S", w("ИВАНОВ"));

            engine::Database alone(dir.path());
            const Rows searched = rowsOf(*alone.run(text, p));
            engine::Database whole(dir.path());
            whole.run("SELECT T.N FROM T.dbf T");
            EXPECT_EQ(searched, rowsOf(*whole.run(text, p)));
            EXPECT_EQ(searched,
                      (Rows{{"1", "12", "one"}, {"4", "5", "four"}, {"12", c.fraction, "twelve"}}));
        }
}

// Of the records a search leaves out, a fraction in a field without decimals still makes its
// column floating point, as in the whole table, wherever the point lies in the field; a point
// in the field before it does not.
TEST(SearchRead, AFractionItLeavesOutStillDecidesTheColumn)
{
    struct Case {
        std::string skipped; // N of the record that does not match
        bool floating;
    };
    const std::vector<Case> cases = {
        {"2.5", true},   {".125", true}, // the point the field's first byte
        {"99.5", true},                  // and its last but one
        {"125.", false},                 // a point with no fraction: an integer
        {"12", false},   {"", false},
    };
    for (const std::uint8_t language : {std::uint8_t(0xC9), std::uint8_t(0)})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.skipped + (language ? "" : ", unmarked"));
            TempDir dir;
            dbfwriter::Table t = table({F{"A", 'C', 3}, F{"N", 'N', 4}, F{"S", 'C', 8}},
                                       {{"1.2", "7", w("ИВАНОВ")}, {"3.4", c.skipped, "X"}});
            t.languageDriver = language;
            writeTable(dir.path() / "T.dbf", t);
            engine::dbf::TableCache cache;
            const auto alone =
                cache.open(dir.path(), "T.dbf", {{{"S", w("ИВАНОВ")}}, std::nullopt});
            ASSERT_TRUE(alone->partial());
            EXPECT_EQ(alone->numeric(1, "T.dbf").isFloat(), c.floating);
            EXPECT_EQ(alone->numeric(1, "T.dbf").real(0), 7);
        }
}

// The first ask of a file with texts reads it for that query alone: the live records that hold
// them, in file order (a Windows-1251 table), or every record with the numbers of the others
// left NULL (a table whose page is recognised from its texts). The second ask reads the whole
// table and keeps it, and so does an ask without texts.
// An ask that names some fields only holds those and the numbers.
TEST(SearchRead, OnlyTheFirstAskOfAFileIsReadAlone)
{
    TempDir dir;
    dbfwriter::Table t = table({F{"N", 'N', 4}, F{"S", 'C', 8}}, {{"1", w("ИВАНОВ")},
                                                                  {"2", w("ПЕТРОВ")},
                                                                  {"3", w("ИВАНОВ")},
                                                                  {"4", w("ИВАНОВ")},
                                                                  {"5", w("ИВАНОВА")}});
    t.deleted = {false, false, true, false, false};
    writeTable(dir.path() / "T.dbf", t);
    t.languageDriver = 0;
    writeTable(dir.path() / "U.dbf", t);
    engine::dbf::TableCache cache;
    const engine::dbf::Needs keep{{{"s", w("ИВАНОВ")}}, std::nullopt};
    const auto first = cache.open(dir.path(), "T.dbf", keep);
    EXPECT_TRUE(first->partial());
    EXPECT_FALSE(first->fileBytes());
    ASSERT_EQ(first->recordCount(), 2u);
    EXPECT_EQ(first->liveCount(), 2u);
    EXPECT_EQ(first->numeric(0, "T.dbf").integer(0), 1);
    EXPECT_EQ(first->numeric(0, "T.dbf").integer(1), 4);
    EXPECT_EQ(first->text(1, 1), w("ИВАНОВ"));

    const auto unmarked = cache.open(dir.path(), "U.dbf", keep);
    EXPECT_TRUE(unmarked->partial());
    ASSERT_EQ(unmarked->recordCount(), 5u);
    EXPECT_EQ(unmarked->liveCount(), 4u);
    EXPECT_EQ(unmarked->numeric(0, "U.dbf").integer(3), 4);
    EXPECT_TRUE(unmarked->numeric(0, "U.dbf").isNull(1)); // not parsed
    EXPECT_TRUE(unmarked->numeric(0, "U.dbf").isNull(4));

    const auto second = cache.open(dir.path(), "T.dbf", keep);
    EXPECT_FALSE(second->partial());
    EXPECT_EQ(second->numeric(0, "T.dbf").integer(1), 2);
    EXPECT_EQ(cache.open(dir.path(), "T.dbf", keep), second); // kept
    EXPECT_EQ(cache.open(dir.path(), "T.dbf"), second);

    // A name that is no C field, or a text in a numeric field, keeps every record whole.
    engine::dbf::TableCache other;
    EXPECT_FALSE(
        other.open(dir.path(), "T.dbf", {{{"N", "1"}, {"NONE", "x"}}, std::nullopt})->partial());

    // A query that names only some fields: every record in its place, with the numbers and
    // the fields named, the others read as empty.
    engine::dbf::TableCache third;
    const auto numbers = third.open(dir.path(), "T.dbf", {{}, std::vector<std::string>{"n"}});
    EXPECT_TRUE(numbers->partial());
    ASSERT_EQ(numbers->recordCount(), 5u);
    EXPECT_EQ(numbers->liveCount(), 4u);
    EXPECT_TRUE(numbers->isDeleted(2));
    EXPECT_EQ(numbers->numeric(0, "T.dbf").integer(4), 5);
    EXPECT_EQ(numbers->raw(4, 1), "");
    EXPECT_EQ(numbers->recordLength(), 5u); // the flag and N: S is not held

    // One that names every field and no text needs the whole table, which is kept at once.
    engine::dbf::TableCache fourth;
    const auto all = fourth.open(dir.path(), "T.dbf", {{}, std::vector<std::string>{"N", "s"}});
    EXPECT_FALSE(all->partial());
    EXPECT_EQ(fourth.open(dir.path(), "T.dbf"), all);
}

// A table that an equality links to a searched one, and that has no texts of its own, is read
// after it, holding only the records whose account is among those the search found; the rows
// are those of the whole tables, in their order. Accounts written differently but equal as
// numbers join; blank accounts, text and deleted records never do; accounts far apart are
// looked up as well as close ones; and of the records left out, a cell that changes what its
// column becomes still does. The search finds many more subscribers than telephones, so that a
// plan weighing the telephones by what was read would drive by the subscribers and put the
// two rows of telephone 5 the other way round.
TEST(SearchRead, ATableLinkedToTheSearchedOneHoldsOnlyTheAccountsFound)
{
    using Records = std::vector<std::vector<std::string>>;
    struct Case {
        const char *what;
        Records subscribers, phones; // added to those below
        std::string fraction;        // W of telephone 007 as read
        Rows extra;                  // rows after those below
        std::uint32_t held;          // telephone records the search holds
    };
    const std::vector<Case> cases = {
        {"nothing else", {}, {}, "9.5", {}, 5},
        {"a wide integer left out", {}, {{"9", "6", "9007199254740993"}}, "<NULL>", {}, 5},
        {"a fraction left out", {}, {{"9", "6.5", "4"}}, "9.5", {}, 5},
        {"a fraction in an account", {}, {{"9.5", "6", "4"}}, "9.5", {}, 6},
        {"accounts far apart",
         {{"99999999", w("ИВАНОВ")}},
         {{"99999999", "7", "5"}},
         "9.5",
         {{"7", "99999999", "5"}},
         6},
    };
    const std::string text = "SELECT T.NTLF, F.LSCHET, T.W FROM F.dbf F, T.dbf T "
                             "WHERE F.LSCHET = T.LSCHET AND F.FAM = :S ORDER BY T.NTLF";
    engine::Parameters p;
    p.setText("S", w("ИВАНОВ"));
    // Both tables read through the block, or either one recognised from its texts (read
    // whole); the telephones' accounts of eight digits or wider.
    struct Layout {
        std::uint8_t subscriberPage, phonePage, accountWidth;
    };
    const std::vector<Layout> layouts = {
        {0xC9, 0xC9, 8}, {0xC9, 0xC9, 12}, {0, 0xC9, 8}, {0xC9, 0, 8}};
    for (const auto &[subscriberPage, phonePage, accountWidth] : layouts)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(subscriberPage) + "/" +
                         std::to_string(phonePage) + " N" + std::to_string(accountWidth));
            TempDir dir;
            Records subscribers = {{"3", w("ИВАНОВ")}, {"7", w("ИВАНОВ")}, {"3", w("ПЕТРОВ")},
                                   {"1", w("ИВАНОВ")}, {"", w("ИВАНОВ")},  {"9", w("ПЕТРОВ")}};
            for (int i = 0; i < 1000; ++i) // no telephones
                subscribers.push_back({std::to_string(1000 + i), w("ИВАНОВ")});
            subscribers.insert(subscribers.end(), c.subscribers.begin(), c.subscribers.end());
            Records phones = {{"     007", "5", "9.5"}, {"3", "5", "1"}, {"+1", "2", "2"},
                              {"", "4", "1"},           {"9", "6", "1"}, {"12A", "8", "1"},
                              {"1", "3", "1"},          {"3", "1", "3"}};
            phones.insert(phones.end(), c.phones.begin(), c.phones.end());
            for (int i = 0; i < 50; ++i) // another subscriber's
                phones.push_back({"9", std::to_string(100 + i), "1"});
            dbfwriter::Table f = table({F{"LSCHET", 'N', 8}, F{"FAM", 'C', 10}}, subscribers);
            f.languageDriver = subscriberPage;
            writeTable(dir.path() / "F.dbf", f);
            dbfwriter::Table t =
                table({F{"LSCHET", 'N', accountWidth}, F{"NTLF", 'N', 7}, F{"W", 'N', 17}}, phones);
            t.deleted.assign(phones.size(), false);
            t.deleted[6] = true; // account 1's telephone 3
            t.languageDriver = phonePage;
            writeTable(dir.path() / "T.dbf", t);

            engine::dbf::TableCache cache;
            const sql::BoundQuery bound = sql::bind(sql::parse(text), text, cache, dir.path(), p);
            const engine::dbf::Table &phonesRead = *bound.tables[1].table;
            EXPECT_EQ(phonesRead.partial(), phonePage != 0);
            EXPECT_EQ(phonesRead.recordCount(), phonePage ? c.held : std::uint32_t(phones.size()));

            engine::Database alone(dir.path());
            const Rows searched = rowsOf(*alone.run(text, p));
            engine::Database whole(dir.path());
            whole.run("SELECT F.LSCHET, T.NTLF FROM F.dbf F, T.dbf T");
            EXPECT_EQ(searched, rowsOf(*whole.run(text, p)));
            Rows expected = {
                {"1", "3", "3"}, {"2", "1", "2"}, {"5", "7", c.fraction}, {"5", "3", "1"}};
            expected.insert(expected.end(), c.extra.begin(), c.extra.end());
            EXPECT_EQ(searched, expected);
        }
}

} // namespace
