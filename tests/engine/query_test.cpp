// Queries over the small directory of fixture.h that need more than a text and its rows (those
// are the files of sql/, run by sql_test.cpp): cells read through the result, text order over
// a table of its own, result names, the plan, file lookup, the table cache, texts that ask for
// far more work than a directory needs, and the same rows on many threads.
#include "directory/views.h"
#include "engine/parallel/parallel.h"
#include "engine/sql/binder.h"
#include "engine/sql/executor.h"
#include "fixture.h"

#include <algorithm>

using namespace enginetest;

namespace {

// Puts eol between the lines and none after the last: {"A", "B"} with "\r\n" gives "A\r\nB". The
// separator depends on s being non-empty, so an empty first line would add no break of its own.
std::string joined(auto const &lines, const char *eol = "\n")
{
    std::string s;
    for (std::string_view l : lines) {
        if (!s.empty())
            s += eol;
        s += l;
    }
    return s;
}

// Gives each test, and each parameter of a parameterized test, its own copy of the small directory
// and its own Database, so that neither files nor cached tables pass from one test to the next.
class DirectoryTest : public ::testing::Test {
protected:
    // The Database is constructed before the tables are written. This works because a table's file
    // is looked up when a query names it, not when the Database is opened.
    DirectoryTest() : db(dir.path()) { writeDirectory(dir.path()); }
    // Must be declared before db: db is constructed from its path, and members are destroyed in
    // reverse order, so the Database is gone before the directory is removed.
    TempDir dir;
    engine::Database db;
};

// What the rows of sql/views.test and sql/count.test do not show: a cell read as an integer,
// and a NULL cell read as text and as an integer.
TEST_F(DirectoryTest, CellsReadAsIntegersThroughTheResult)
{
    const auto persons = db.run(joined(directory::kPrivateInitialLines));
    EXPECT_EQ(persons->integer(0, 0), 1999999);
    EXPECT_EQ(persons->integer(0, 1), std::nullopt);

    const auto enterprises = db.run(joined(directory::kEnterpriseInitialLines));
    EXPECT_TRUE(enterprises->isNull(0, 0));
    EXPECT_EQ(enterprises->text(0, 0), "");
    EXPECT_EQ(enterprises->integer(0, 0), std::nullopt);

    for (const auto &[sql, expected] : {std::pair{joined(directory::kCountInitialLines), 5},
                                        std::pair{std::string(directory::kPrivateCount), 5},
                                        std::pair{std::string(directory::kEnterpriseCount), 2}}) {
        const auto r = db.run(sql);
        ASSERT_EQ(r->rowCount(), 1u);
        EXPECT_EQ(r->integer(0, 0), expected) << sql;
    }
}

// COUNT(*) counts the rows of the join, empty values included: run alone, and from the rows of
// an open result of the same join, in the join's order or sorted.
TEST_F(DirectoryTest, CountOfEveryRowIsTheRowsOfTheJoin)
{
    for (const auto &[view, order] :
         {std::pair{std::string(directory::kPrivateView), " ORDER BY F.FAM"},
          std::pair{std::string(directory::kEnterpriseView), " ORDER BY F.NAME"}}) {
        const std::string count = "SELECT COUNT(*) " + view.substr(view.find("FROM"));
        const auto alone = db.run(count);
        ASSERT_EQ(alone->rowCount(), 1u);
        EXPECT_EQ(alone->columnName(0), "COUNT");
        const auto rows = static_cast<std::int64_t>(db.run(view)->rowCount());
        EXPECT_EQ(alone->integer(0, 0), rows) << view;
        {
            const auto sorted = db.run(view);
            EXPECT_EQ(db.run(count)->integer(0, 0), rows) << view;
        }
        const auto open = db.run(view);
        EXPECT_EQ(db.run(count)->integer(0, 0), rows) << view;
    }
    EXPECT_EQ(db.run("SELECT COUNT(*) FROM Data\\MESTO.dbf M WHERE M.NTLF = 1")->integer(0, 0), 0);
}

// Uses a table of its own, since the small directory has no mixed case, Latin letters or digits in
// one column. N holds the record's place in the file, which makes the order of ties visible.
TEST_F(DirectoryTest, TextSortIsRussianAlphabeticalCaseInsensitiveAndStable)
{
    using F = dbfwriter::Field;
    std::vector<std::vector<std::string>> records;
    int n = 0;
    for (const char *name : {"жуков", "ЕЖОВ", "Ёлкин", "еж", "ЁЛКИН", "ёлкин", "ЯКОВЛЕВ", "ABC",
                             "abc", "123", " ЕЖОВ", "ЕЖОВ"})
        records.push_back({w(name), std::to_string(++n)});
    // Written next to Data and not in it, so the query names the file without a folder. The two
    // equal names "ЕЖОВ" are records 2 and 12 and must come out in that order.
    writeTable(dir.path() / "S.dbf", table({F{"NAME", 'C', 10}, F{"N", 'N', 3}}, records));
    const auto r = db.run("SELECT S.NAME, S.N FROM S.dbf S ORDER BY S.NAME");
    // Blank before digits before Latin before Cyrillic; Ё right after Е; case only breaks
    // ties (upper-case bytes first); equal texts keep the order of the file.
    EXPECT_EQ(rowsOf(*r), (Rows{{" ЕЖОВ", "11"},
                                {"123", "10"},
                                {"ABC", "8"},
                                {"abc", "9"},
                                {"еж", "4"},
                                {"ЕЖОВ", "2"},
                                {"ЕЖОВ", "12"},
                                {"ЁЛКИН", "5"},
                                {"Ёлкин", "3"},
                                {"ёлкин", "6"},
                                {"жуков", "1"},
                                {"ЯКОВЛЕВ", "7"}}));
}

// A text parameter against a number column reads as the number it spells; one that spells no
// number matches nothing, with "=" and "<>" alike. N(6,0), N(6,1) and I hold the same values.
TEST(NumberColumns, TakeATextParameterAsTheNumberItSpells)
{
    TempDir dir;
    writeTable(dir.path() / "T.dbf",
               table({dbfwriter::Field{"K", 'N', 2}, dbfwriter::Field{"N", 'N', 6},
                      dbfwriter::Field{"R", 'N', 6, 1}, dbfwriter::Field{"I", 'I', 4}},
                     {{"1", "12", "12.0", "12"},
                      {"2", "-5", "-5.0", "-5"},
                      {"3", "", "", "0"},
                      {"4", "0", "0.5", "0"}}));
    engine::Database db(dir.path());
    struct Case {
        std::string text;
        Rows equal, unequal; // SELECT T.K ... = :P, <> :P, over N
    };
    const Case cases[] = {
        {"12", {{"1"}}, {{"2"}, {"4"}}},
        {"-5", {{"2"}}, {{"1"}, {"4"}}},
        {"12.00", {{"1"}}, {{"2"}, {"4"}}},
        {"0", {{"4"}}, {{"1"}, {"2"}}},
        {"12А", {}, {}},
        {" 12", {}, {}},
        {"12 ", {}, {}},
        {"", {}, {}},
        {"-", {}, {}},
        {"1e1", {}, {}},
        {"99999999999999999999", {}, {{"1"}, {"2"}, {"4"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("«" + c.text + "»");
        engine::Parameters p;
        p.setText("P", w(c.text));
        EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE T.N = :P", p)), c.equal);
        EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE :P <> T.N", p)), c.unequal);
    }
    engine::Parameters half;
    half.setText("P", "0.5");
    EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE T.R = :P", half)), (Rows{{"4"}}));
    EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE T.N = :P", half)), Rows{});
    engine::Parameters twelve;
    twelve.setText("P", "12");
    EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE T.R = :P AND T.I = :P", twelve)),
              (Rows{{"1"}}));
    // A literal text stays a type mismatch: the query's own text can be corrected.
    EXPECT_NE(errorOf(db, "SELECT T.K FROM T.dbf T WHERE T.N = '12'").find("Несовпадение типов"),
              std::string::npos);
}

// A number shows as the integer it is when its fraction is zero, whatever decimals its field
// declares, and otherwise the shortest way that reads back the same; sorting is by value.
TEST(NumberColumns, ShowWholeValuesAsIntegersAndFractionsShortest)
{
    TempDir dir;
    writeTable(dir.path() / "T.dbf",
               table({dbfwriter::Field{"NTLF", 'N', 10, 2}, dbfwriter::Field{"F", 'F', 20, 5}},
                     {{"211111.00", "0.10000"},
                      {"-0.00", "-12.50000"},
                      {"21.10", "1e20"},
                      {"0.01", "123456.78901"},
                      {"-3.50", "1e-7"}}));
    engine::Database db(dir.path());
    EXPECT_EQ(rowsOf(*db.run("SELECT T.NTLF, T.F FROM T.dbf T ORDER BY T.NTLF")),
              (Rows{{"-3.5", "1e-07"},
                    {"0", "-12.5"},
                    {"0.01", "123456.78901"},
                    {"21.1", "100000000000000000000"},
                    {"211111", "0.1"}}));
}

// Columns of N fields of four bytes (16 bits a row) join, filter, sort and count as their twins
// of five bytes (32 bits) and of one decimal (doubles) do, against columns of each width; a
// NULL of a narrow key meets no key of a wider column that holds the narrow NULL's bits, and
// a constant of those bits finds no NULL.
TEST(NumberColumns, NarrowOnesJoinFilterSortAndCountAsWiderOnes)
{
    using F = dbfwriter::Field;
    TempDir dir;
    writeTable(dir.path() / "A.dbf",
               table({F{"ID", 'N', 4}, F{"ID5", 'N', 5}, F{"K", 'N', 4}, F{"K5", 'N', 5},
                      F{"KD", 'N', 7, 1}, F{"W", 'N', 6}, F{"R", 'N', 6},
                      F{"NAME", 'C', 4}},
                     {{"1", "1", "-999", "-999", "-999.0", "-32768", "-32768", "a1"},
                      {"2", "2", "9999", "9999", "9999.0", "5", "-32768", "a2"},
                      {"3", "3", "", "", "", "3", "5", "a3"},
                      {"4", "4", "0", "0", "0.0", "7", "5", "a4"},
                      {"5", "5", "7", "7", "7.0", "9999", "9999", "a5"},
                      {"6", "6", "9999", "9999", "9999.0", "-999", "1", "a6"}}));
    writeTable(dir.path() / "B.dbf",
               table({F{"J", 'N', 4}, F{"J5", 'N', 5}, F{"K", 'N', 4}, F{"K5", 'N', 5},
                      F{"NAME", 'C', 4}},
                     {{"1", "1", "9999", "9999", "b1"},
                      {"", "", "-999", "-999", "b2"},
                      {"5", "5", "7", "7", "b3"},
                      {"9999", "9999", "", "", "b4"},
                      {"-999", "-999", "9999", "9999", "b5"},
                      {"2", "2", "0", "0", "b6"},
                      {"6", "6", "-999", "-999", "b7"}}));
    engine::Database db(dir.path());
    const std::string from = "FROM A.dbf A, B.dbf B WHERE ";
    const std::string pairs = "SELECT A.NAME, B.NAME " + from;
    struct Case {
        std::string narrow;               // a query over 16-bit columns
        std::vector<std::string> twins;   // the same query over wider columns
        Rows rows;
    };
    const Case cases[] = {
        // A unique rising key (a bit per slot) and a unique scattered one (a row per slot),
        // looked up straight from a narrow column.
        {pairs + "A.ID = B.J",
         {pairs + "A.ID5 = B.J5", pairs + "A.ID = B.J5",
          pairs + "A.ID5 = B.J"},
         {{"a1", "b1"}, {"a2", "b6"}, {"a5", "b3"}, {"a6", "b7"}}},
        {pairs + "A.W = B.J",
         {pairs + "A.W = B.J5"},
         {{"a2", "b3"}, {"a5", "b4"}, {"a6", "b5"}}},
        {pairs + "A.R = B.J", {pairs + "A.R = B.J5"},
         {{"a3", "b3"}, {"a4", "b3"}, {"a5", "b4"}, {"a6", "b1"}}},
        // Keys that repeat on both sides, of one part and of two.
        {pairs + "A.K = B.K",
         {pairs + "A.K5 = B.K5", pairs + "A.K = B.K5",
          pairs + "A.K5 = B.K", pairs + "A.KD = B.K"},
         {{"a1", "b2"}, {"a1", "b7"}, {"a2", "b1"}, {"a2", "b5"}, {"a4", "b6"}, {"a5", "b3"},
          {"a6", "b1"}, {"a6", "b5"}}},
        {pairs + "A.K = B.K AND A.ID = B.J",
         {pairs + "A.K5 = B.K5 AND A.ID5 = B.J5",
          pairs + "A.K = B.K5 AND A.ID = B.J",
          pairs + "A.K5 = B.K AND A.ID = B.J5"},
         {{"a5", "b3"}}},
        {"SELECT COUNT(B.K) " + from + "A.K = B.K",
         {"SELECT COUNT(B.K5) " + from + "A.K5 = B.K5", "SELECT COUNT(B.K) " + from + "A.KD = B.K"},
         {{"8"}}},
        {"SELECT COUNT(B.NAME) " + from + "A.ID = B.J AND B.K <> 0",
         {"SELECT COUNT(B.NAME) " + from + "A.ID5 = B.J5 AND B.K5 <> 0"},
         {{"3"}}},
        // Filters at the ends of the range and at the NULL's bits, and a sort with NULL first.
        {"SELECT A.NAME FROM A.dbf A WHERE A.K = 9999",
         {"SELECT A.NAME FROM A.dbf A WHERE A.K5 = 9999"},
         {{"a2"}, {"a6"}}},
        {"SELECT A.NAME FROM A.dbf A WHERE A.K = -999",
         {"SELECT A.NAME FROM A.dbf A WHERE A.K5 = -999"},
         {{"a1"}}},
        {"SELECT A.NAME FROM A.dbf A WHERE A.K <> 0",
         {"SELECT A.NAME FROM A.dbf A WHERE A.K5 <> 0"},
         {{"a1"}, {"a2"}, {"a5"}, {"a6"}}},
        {"SELECT A.NAME FROM A.dbf A WHERE A.K = -32768",
         {"SELECT A.NAME FROM A.dbf A WHERE A.K5 = -32768"},
         {}},
        {"SELECT A.NAME FROM A.dbf A WHERE A.K <> -32768",
         {"SELECT A.NAME FROM A.dbf A WHERE A.K5 <> -32768"},
         {{"a1"}, {"a2"}, {"a4"}, {"a5"}, {"a6"}}},
        {"SELECT A.NAME, A.K FROM A.dbf A ORDER BY A.K",
         {"SELECT A.NAME, A.K5 FROM A.dbf A ORDER BY A.K5",
          "SELECT A.NAME, A.KD FROM A.dbf A ORDER BY A.KD"},
         {{"a3", "<NULL>"}, {"a1", "-999"}, {"a4", "0"}, {"a5", "7"}, {"a2", "9999"},
          {"a6", "9999"}}},
    };
    auto run = [&](const std::string &text) {
        Rows rows = rowsOf(*db.run(text));
        if (text.find("ORDER BY") == std::string::npos)
            std::sort(rows.begin(), rows.end());
        return rows;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(run(c.narrow), c.rows);
        for (const std::string &twin : c.twins)
            EXPECT_EQ(run(twin), c.rows) << twin;
    }
}

// A count's joins carry on only what a later join, a condition or the count reads, and a
// count of a column that a condition compares with a constant counts no NULL. A: a NULL in
// the counted column V, a deleted record (a5) in a filtered scan; B: a deleted record (b5)
// whose key A's a6 would meet; C, read only by a condition over A and C at the last join.
TEST(Counts, CountLeavesOutOnlyWhatNothingReads)
{
    using F = dbfwriter::Field;
    TempDir dir;
    dbfwriter::Table a = table({F{"ID", 'N', 3}, F{"K", 'N', 3}, F{"V", 'N', 3}, F{"NAME", 'C', 2}},
                               {{"1", "1", "5", "x"},
                                {"2", "1", "", "y"},
                                {"3", "2", "0", "y"},
                                {"4", "0", "7", "z"},
                                {"5", "2", "", "x"},
                                {"6", "3", "9", "y"}});
    a.deleted = {false, false, false, false, true, false};
    writeTable(dir.path() / "A.dbf", a);
    dbfwriter::Table b =
        table({F{"J", 'N', 3}, F{"W", 'N', 3}},
              {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"6", "0"}, {"5", "5"}});
    b.deleted = {false, false, false, false, true, false};
    writeTable(dir.path() / "B.dbf", b);
    writeTable(dir.path() / "C.dbf", table({F{"W", 'N', 3}, F{"Y", 'N', 3}},
                                           {{"1", "4"}, {"2", "1"}, {"3", "1"}, {"4", "7"}}));
    engine::Database db(dir.path());
    const std::string ab = " FROM A.dbf A, B.dbf B WHERE A.ID = B.J";
    const std::string abc = " FROM A.dbf A, B.dbf B, C.dbf C WHERE A.ID = B.J AND B.W = C.W";
    const struct {
        std::string sql;
        std::int64_t count;
    } cases[] = {
        // The join meets a1 to a4 (a6 only the deleted b5); a2's V is NULL.
        {"SELECT COUNT(A.V)" + ab, 3},
        {"SELECT COUNT(*)" + ab, 4},
        // A filter on another column leaves the NULL to the count.
        {"SELECT COUNT(A.V)" + ab + " AND A.K <> 0", 2},
        // A filter on the counted column rejects the NULL itself.
        {"SELECT COUNT(A.V)" + ab + " AND A.V <> 0", 2},
        {"SELECT COUNT(A.V)" + ab + " AND A.V = 5", 1},
        {"SELECT COUNT(A.V)" + ab + " AND 0 <> A.V", 2},
        // A filtered scan over a deleted record.
        {"SELECT COUNT(*) FROM A.dbf A WHERE A.K <> 0", 4},
        {"SELECT COUNT(A.V) FROM A.dbf A WHERE A.K <> 0", 3},
        {"SELECT COUNT(A.V) FROM A.dbf A WHERE A.K = 2", 1},
        {"SELECT COUNT(*) FROM A.dbf A WHERE A.NAME = 'x'", 1},
        {"SELECT COUNT(A.V) FROM A.dbf A WHERE A.NAME <> 'y'", 2},
        // A's rows go on through the join of C for the count, or for a condition over A and C.
        {"SELECT COUNT(A.V)" + abc, 3},
        {"SELECT COUNT(B.W)" + abc + " AND A.V <> C.Y", 2},
        {"SELECT COUNT(*)" + abc + " AND A.V <> C.Y", 2},
        {"SELECT COUNT(C.Y)" + abc + " AND A.K = C.Y", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(db.run(c.sql)->integer(0, 0).value_or(-1), c.count) << db.explain(c.sql);
    }
}

// Names are compared without regard to case but keep their own spelling. B.NAME finds NAME_1 taken
// and becomes NAME_2; B.name_2 then clashes with that and becomes name_2_1; C.NAME finds 1 and 2
// taken and becomes NAME_3.
TEST_F(DirectoryTest, RepeatedNamesGetTheSmallestFreeNumber)
{
    using F = dbfwriter::Field;
    writeTable(
        dir.path() / "A.dbf",
        table({F{"NAME", 'C', 3}, F{"NAME_1", 'C', 3}, F{"name_2", 'C', 3}}, {{"a", "b", "c"}}));
    // One file under three aliases. With a single record the joins give one row, and just the
    // names matter.
    const auto r = db.run("SELECT A.NAME, A.NAME_1, B.NAME, B.name_2, C.NAME FROM A.dbf A, "
                          "A.dbf B, A.dbf C");
    EXPECT_EQ(namesOf(*r),
              (std::vector<std::string>{"NAME", "NAME_1", "NAME_2", "name_2_1", "NAME_3"}));
    // Looking up a column ignores case as well, and gives its zero-based position.
    EXPECT_EQ(r->findColumn("name_1"), 1u);
}

// Checks the plan and not the rows, because a slower plan would give the same rows and no other
// test of the small directory would notice.
TEST_F(DirectoryTest, JoinsAreHashJoinsWithFiltersPushedToTheirTable)
{
    const std::string plan = db.explain(joined(directory::kPrivateInitialLines));
    // Counts the places where word occurs in the plan. Searching goes on one character after each
    // hit, so it ends when find reports no more.
    auto count = [&](const std::string &word) {
        std::size_t n = 0;
        for (auto at = plan.find(word); at != std::string::npos; at = plan.find(word, at + 1))
            ++n;
        return n;
    };
    // Four tables need three joins, and none of them may fall back to a cross join.
    EXPECT_EQ(count("HashJoin"), 3u) << plan;
    EXPECT_EQ(count("CrossJoin"), 0u) << plan;
    // The telephone filter is applied while T is scanned, so number 0 is gone before any join.
    EXPECT_NE(plan.find("Scan T WHERE T.NTLF<>0"), std::string::npos) << plan;
    // A street is identified by locality and street code together, so both equalities must form
    // one key. Joining on the code alone would pair street 1 of one locality with subscribers of
    // another.
    EXPECT_NE(plan.find("HashJoin U ON U.PUNKT=F.PUNKT, U.ULICA=F.ULICA"), std::string::npos)
        << plan;
    // Each of the three joins names the index it uses. The blanks on both sides keep the search to
    // the whole word.
    EXPECT_EQ(count(" INDEX "), 3u) << plan;
    EXPECT_NE(plan.find("ULICA=F.ULICA INDEX U(PUNKT, ULICA)"), std::string::npos) << plan;
    // A filtered build side cannot use the table's index over all its records.
    const std::string filtered =
        db.explain("SELECT P.NAME FROM Data\\Punkt.dbf P, Data\\ULICA.dbf U "
                   "WHERE U.PUNKT = P.PUNKT AND P.NAME <> ''");
    EXPECT_NE(filtered.find("INDEX OWN"), std::string::npos) << filtered;
}

// Tables are named in queries as on Windows, while the file system may tell upper case from lower.
// None of the four spellings equals the path on disk. They also cover Cyrillic case, forward
// slashes, a doubled backslash and a "." folder.
TEST(FileLookup, FolderAndFileNamesIgnoreCase)
{
    TempDir dir;
    using F = dbfwriter::Field;
    writeTable(dir.path() / "dAtA" / "Данные" / "pUnKt.DbF",
               table({F{"PUNKT", 'N', 4}, F{"NAME", 'C', 25}}, {{"1", w("ГОРОД")}}));
    engine::Database db(dir.path());
    for (const char *path : {"Data\\ДАННЫЕ\\Punkt.dbf", "DATA\\данные\\PUNKT.dbf",
                             "data/Данные/punkt.DBF", "Data\\\\Данные\\.\\Punkt.dbf"}) {
        // The query is in Windows-1251 and the folder on disk is named in UTF-8, so the lookup has
        // to convert the name as well as ignore case.
        const auto r = db.run(w(std::string("SELECT P.NAME FROM ") + path + " P"));
        EXPECT_EQ(rowsOf(*r), (Rows{{"ГОРОД"}})) << path;
    }
}

// Two promises at once: a result never changes after it is returned, and a query never answers
// from a file that has since been replaced or removed.
TEST(TableCache, ResultStaysWhenTheFileIsRewrittenAndTheNextRunReadsTheNewFile)
{
    TempDir dir;
    using F = dbfwriter::Field;
    const auto file = dir.path() / "Data" / "Punkt.dbf";
    writeTable(file, table({F{"PUNKT", 'N', 4}, F{"NAME", 'C', 10}}, {{"1", w("ГОРОД")}}));
    engine::Database db(dir.path());
    const std::string sql = "SELECT P.PUNKT, P.NAME FROM Data\\Punkt.dbf P";
    // The same rows asked for again in other words: served from the rows joined before until
    // the file changes.
    const std::string count = "SELECT Count(P.PUNKT) FROM DATA\\PUNKT.DBF X, Data\\Punkt.dbf P "
                              "WHERE P.PUNKT=1 AND X.PUNKT=P.PUNKT";
    const std::string sorted = "SELECT P.NAME FROM Data\\Punkt.dbf X, Data\\Punkt.dbf P "
                               "WHERE P.Punkt=1 AND X.PUNKT=P.PUNKT ORDER BY P.NAME";
    // Held through the rewrite and the removal of the file, to show that a result does not depend
    // on the file once it has been returned.
    const auto before = db.run(sql);
    EXPECT_EQ(rowsOf(*db.run(count)), (Rows{{"1"}}));
    EXPECT_EQ(rowsOf(*db.run(sorted)), (Rows{{"ГОРОД"}}));
    // Same size, same inode, most likely the same modification time.
    writeTable(file, table({F{"PUNKT", 'N', 4}, F{"NAME", 'C', 10}}, {{"2", w("СЕЛО")}}));
    // The new content must be seen although size and, in all likelihood, time are unchanged. A
    // cache that compared just those two would answer with the old locality.
    EXPECT_EQ(rowsOf(*db.run(sql)), (Rows{{"2", "СЕЛО"}}));
    // The locality is now 2, so P.PUNKT=1 matches nothing. A count still gives one row, holding 0,
    // while the sorted query on the next line gives no rows at all.
    EXPECT_EQ(rowsOf(*db.run(count)), (Rows{{"0"}}));
    EXPECT_EQ(rowsOf(*db.run(sorted)), Rows{});
    EXPECT_EQ(rowsOf(*before), (Rows{{"1", "ГОРОД"}}));
    fs::remove(file);
    EXPECT_EQ(rowsOf(*before), (Rows{{"1", "ГОРОД"}}));
    // The table is still known from the earlier runs, yet the query must fail: a cached table does
    // not stand in for a missing file.
    const auto error = errorFrom(db, sql);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), engine::ErrorKind::FileMissing) << error->what();
}

// ---- texts that ask for far more work than a directory needs ------------------------------

// A table of 1,000 rows: X holds the row's number, but nothing in the first ten rows; T holds
// the number's digits, and the last row holds the smallest 64-bit integer as text.
class LargeTextTest : public ::testing::Test {
protected:
    // X is NULL in records 1 to 10 and holds 11 to 1000 in the rest, so it has 990 values. T is
    // never empty and so has 1000. Many of the results expected below are products of these two
    // numbers and the record count.
    LargeTextTest() : db(dir.path())
    {
        using F = dbfwriter::Field;
        std::vector<std::vector<std::string>> records;
        for (int i = 1; i < 1000; ++i)
            records.push_back({i <= 10 ? "" : std::to_string(i), std::to_string(i)});
        // Record 1000 is written apart because its T is not its number. X is still 1000, which is
        // how the tests recognise the record.
        records.push_back({"1000", "-9223372036854775808"});
        writeTable(dir.path() / "K.dbf", table({F{"X", 'N', 6}, F{"T", 'C', 20}}, records));
    }
    TempDir dir;
    engine::Database db;
};

// "K.dbf K0, K.dbf K1, ...": n copies of the table.
std::string copiesOfK(int n)
{
    // Each copy gets its own alias, K0 to K(n-1), over the same file, so a text can name many
    // tables while just one is written and read.
    std::string from;
    for (int i = 0; i < n; ++i)
        from += (i ? ", K.dbf K" : "K.dbf K") + std::to_string(i);
    return from;
}

// " AND K0.X = 11 AND K1.X = 11 ...": one row of each copy.
std::string eachCopyOneRow(int n)
{
    // Starts with AND, so it needs a condition before it. X = 11 holds for a single record, so
    // joining any number of such copies still gives one row.
    std::string where;
    for (int i = 0; i < n; ++i)
        where += " AND K" + std::to_string(i) + ".X = 11";
    return where;
}

// "K0.X = K1.X AND K1.X = K2.X ...": copies linked in a chain.
std::string chainOfCopies(int n)
{
    // n copies need n - 1 equalities, so the loop starts at 1 and a single copy gives an empty
    // text. Each copy is linked to the one before it.
    std::string where;
    for (int i = 1; i < n; ++i)
        where +=
            (i > 1 ? " AND K" : "K") + std::to_string(i - 1) + ".X = K" + std::to_string(i) + ".X";
    return where;
}

// "K0.T <> '1' AND K0.T <> '2' ...": n conditions, the last ones repeated.
std::string conditionsOnK0(int n)
{
    // The literals run from '1' to '256' and then stay at '256'. With n = 256 the records 1 to 256
    // are excluded. A condition more repeats the last one, so it changes no result and tests the
    // limit alone.
    std::string where;
    for (int i = 0; i < n; ++i)
        where += (i ? " AND K0.T <> '" : "K0.T <> '") + std::to_string(std::min(i, 255) + 1) + "'";
    return where;
}

std::string repeated(const std::string &text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// One text with either a result or the parts of a refusal. A non-empty error decides which of the
// two is checked.
struct LargeCase {
    const char *name;
    std::string sql;
    // Kept as text, so a count can be compared with its cell and a number of rows after
    // conversion.
    std::string result; // the count, or the number of rows; empty when refused
    std::vector<std::string> error;
};

void PrintTo(const LargeCase &c, std::ostream *os)
{
    *os << c.name;
}

class LargeCaseTest : public LargeTextTest, public ::testing::WithParamInterface<LargeCase> {};

// Each case gives a result that joining and keeping its rows could not give (10^15 rows would
// need petabytes), or is refused before any row is joined with a message that names the limit,
// or stands right at a limit and runs as any query does.
TEST_P(LargeCaseTest, EndsWithTheResultOrARefusalNamingTheLimit)
{
    const LargeCase &c = GetParam();
    if (!c.error.empty()) {
        expectLimitRefusal(db, c.sql, c.error);
        return;
    }
    const auto r = db.run(c.sql);
    if (r->columnCount() == 1 && r->columnName(0).starts_with("COUNT OF")) {
        EXPECT_EQ(rowsOf(*r), (Rows{{c.result}}));
    } else {
        EXPECT_EQ(std::to_string(r->rowCount()), c.result);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LargeCaseTest,
    ::testing::Values(
        // 990 values of K0.X times 1000^4 rows of the others.
        LargeCase{"CountOverUnlinkedTables",
                  "SELECT COUNT(K0.X) FROM " + copiesOfK(5),
                  "990000000000000",
                  {}},
        // One row of K0, 999 of K1, 990 values of K2: filters count on their own side.
        LargeCase{"CountOverFilteredUnlinkedTables",
                  "SELECT COUNT(K2.X) FROM " + copiesOfK(3) + " WHERE K0.X = 50 AND K1.T <> '7'",
                  "989010",
                  {}},
        // 1000^7 combinations: past a 64-bit count.
        LargeCase{"CountPastSixtyFourBits",
                  "SELECT COUNT(K0.X) FROM " + copiesOfK(7),
                  "",
                  {"Результат подсчёта слишком велик", "9223372036854775807"}},
        // A cross join with a condition of its own is counted row by row.
        LargeCase{"CountOverCrossJoinWithCondition",
                  "SELECT COUNT(K0.X) FROM " + copiesOfK(2) + " WHERE K0.X <> K1.X",
                  std::to_string(990 * 989),
                  {}},
        // 10^12 rows: refused from the tables' counts, before memory runs out.
        LargeCase{"RowsOfUnlinkedTables",
                  "SELECT K0.X, K3.T FROM " + copiesOfK(4),
                  "",
                  {"Соединение таблиц, не связанных равенством, слишком велико",
                   "20 миллионов пар строк"}},
        // Rows crossed with a hash join (990 rows) and two more tables: refused as well, while
        // their count is a product.
        LargeCase{"RowsOfAJoinCrossedWithTables",
                  "SELECT K0.X, K3.T FROM " + copiesOfK(4) + " WHERE K0.X = K1.X",
                  "",
                  {"20 миллионов пар строк"}},
        LargeCase{"CountOfAJoinCrossedWithTables",
                  "SELECT COUNT(K3.T) FROM " + copiesOfK(4) + " WHERE K0.X = K1.X",
                  "990000000",
                  {}},
        // A condition between K0 and K2 makes 1000^3 pairs to step through.
        LargeCase{"CountOverCrossJoinWithConditionPastTheLimit",
                  "SELECT COUNT(K0.X) FROM " + copiesOfK(3) + " WHERE K0.X <> K2.X",
                  "",
                  {"20 миллионов пар строк"}},
        LargeCase{"SixtyFourTablesOneRowEach",
                  "SELECT K0.X, K63.T FROM " + copiesOfK(64) + " WHERE K0.X = 11" +
                      eachCopyOneRow(64),
                  "1",
                  {}},
        LargeCase{"SixtyFourTablesJoinedInAChain",
                  "SELECT COUNT(K63.T) FROM " + copiesOfK(64) + " WHERE " + chainOfCopies(64),
                  "990",
                  {}},
        LargeCase{"TwoHundredFiftySixConditions",
                  "SELECT COUNT(K0.T) FROM K.dbf K0 WHERE " + conditionsOnK0(256),
                  "744",
                  {}},
        LargeCase{"TwoHundredFiftySevenConditions",
                  "SELECT COUNT(K0.T) FROM K.dbf K0 WHERE " + conditionsOnK0(257),
                  "",
                  {"Слишком много условий в WHERE", "не больше 256", "(строка 1, позиция 4540)"}},
        LargeCase{"SixtyFiveTables",
                  "SELECT K0.X FROM " + copiesOfK(65),
                  "",
                  {"Слишком много таблиц в FROM", "не больше 64", "(строка 1, позиция 712)"}},
        LargeCase{"FourThousandNinetySixColumns",
                  "SELECT K0.X" + repeated(", K0.T", 4095) + " FROM K.dbf K0",
                  "1000",
                  {}},
        LargeCase{
            "FourThousandNinetySevenColumns",
            "SELECT K0.X" + repeated(", K0.T", 4096) + " FROM K.dbf K0",
            "",
            {"Слишком много столбцов в SELECT", "не больше 4096", "(строка 1, позиция 24584)"}}),
    [](const auto &param) { return std::string(param.param.name); });

// The first equality and the 255 added by the loop make 256, just within the limit on conditions.
// They are written in both directions, and all must fall together into one key part.
TEST_F(LargeTextTest, AnEqualityWrittenManyTimesIsOneKeyPart)
{
    std::string where = "K0.X = K1.X";
    for (int i = 1; i < 256; ++i)
        where += i % 2 ? " AND K1.X = K0.X" : " AND K0.X = K1.X";
    const std::string sql = "SELECT COUNT(K1.X) FROM " + copiesOfK(2) + " WHERE " + where;
    // The whole plan is compared: one key part, no leftover condition, and the table's own index
    // on X.
    EXPECT_EQ(db.explain(sql), "HashJoin K1 ON K1.X=K0.X INDEX K1(X)\n  Scan K0\n");
    // A NULL key joins with nothing, so the ten records without X drop out and 990 remain.
    EXPECT_EQ(rowsOf(*db.run(sql)), (Rows{{"990"}}));
}

// Tests the naming first on its own, where the work can be counted, and then through a whole
// query.
TEST_F(LargeTextTest, ThousandsOfRepeatedColumnsAreNamedInLinearWork)
{
    engine::sql::ResultNames names;
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(names.add("NAME"), i ? "NAME_" + std::to_string(i) : "NAME");
    // Two lookups a name at the most. Trying the numbers from 1 again for each repeated name would
    // take about 8 million lookups for 4000 names.
    EXPECT_LE(names.lookups(), 2u * 4000);
    // A number that a column's own name holds is skipped, and the search goes on after it.
    engine::sql::ResultNames mixed;
    // The names are one group whatever their case. Name takes the free number 1; NAME then skips
    // 2, which a column already holds, and takes 3; name_3 clashes with that result and gets a
    // suffix of its own.
    EXPECT_EQ(mixed.add("name"), "name");
    EXPECT_EQ(mixed.add("NAME_2"), "NAME_2");
    EXPECT_EQ(mixed.add("Name"), "Name_1");
    EXPECT_EQ(mixed.add("NAME"), "NAME_3");
    EXPECT_EQ(mixed.add("name_3"), "name_3_1");

    // One column is already in the text, so the loop adds 3999. The first keeps the plain name X,
    // and the last becomes X_3999.
    std::string sql = "SELECT K0.X";
    for (int i = 1; i < 4000; ++i)
        sql += ", K0.X";
    const auto r = db.run(sql + " FROM K.dbf K0");
    ASSERT_EQ(r->columnCount(), 4000u);
    EXPECT_EQ(r->columnName(3999), "X_3999");
    EXPECT_EQ(r->findColumn("x_3999"), 3999u);
}

// Covers both ends of the range and the first value beyond each.
TEST_F(LargeTextTest, IntegerLiteralsCoverTheSixtyFourBitRangeExactly)
{
    const std::string from = "SELECT K0.X FROM K.dbf K0 WHERE ";
    // The smallest one compares exactly: with the text of its digits, and with every number.
    EXPECT_EQ(rowsOf(*db.run(from + "K0.T = -9223372036854775808")), (Rows{{"1000"}}));
    // A blank after the minus changes nothing. The digits alone, 9223372036854775808, are one too
    // large for a signed 64-bit integer, so sign and digits have to be judged together.
    EXPECT_EQ(rowsOf(*db.run(from + "K0.T = - 9223372036854775808")), (Rows{{"1000"}}));
    // Each of the 990 values of X differs from the literal. The ten NULLs are dropped, because
    // NULL <> a number is not true.
    EXPECT_EQ(db.run(from + "K0.X <> -9223372036854775808")->rowCount(), 990u);
    EXPECT_EQ(db.run(from + "K0.X = -9223372036854775808")->rowCount(), 0u);
    EXPECT_EQ(db.run(from + "K0.X <> 9223372036854775807")->rowCount(), 990u);
    EXPECT_EQ(db.run(from + "K0.T = 9223372036854775807")->rowCount(), 0u);
    // One step past each end, then values far outside. 18446744073709551616 is 2 to the power 64,
    // which would wrap to 0 in 64-bit arithmetic and so pass unnoticed if overflow were not
    // checked.
    for (const std::string outside : {"-9223372036854775809", "9223372036854775808",
                                      "-99999999999999999999", "18446744073709551616"}) {
        const auto error = errorFrom(db, from + "K0.X = " + outside);
        ASSERT_TRUE(error) << outside;
        const std::string message = error->what();
        EXPECT_NE(message.find("Число «" + outside + "» слишком"), std::string::npos) << message;
        EXPECT_NE(message.find("от -9223372036854775808 до 9223372036854775807"), std::string::npos)
            << message;
        EXPECT_EQ(error->kind(), engine::ErrorKind::Limit) << message;
        // "K0.X = " is seven characters, so the number starts at the eighth after from. For a
        // negative number the place is that of its minus sign.
        EXPECT_EQ(error->place().column, from.size() + 8) << message; // 1-based, at the number
    }
}

} // namespace

// A join's list of records takes as few bytes an item as its table's records need, and each
// item reads back as written, its neighbours untouched, at every width and its limits, whether
// written one by one or copied in runs.
TEST(RecordList, HoldsEachRecordInTheFewestBytes)
{
    const std::pair<std::uint32_t, unsigned> widths[] = {
        {1, 1},
        {256, 1},
        {257, 2},
        {65'536, 2},
        {65'537, 3},
        {1u << 24, 3},
        {(1u << 24) + 1, 4},
        {UINT32_MAX, 4},
    };
    for (const auto &[records, width] : widths) {
        engine::sql::RecordList list(5, records);
        EXPECT_EQ(list.width(), width) << records;
        const std::uint32_t top = records - 1;
        const std::uint32_t items[] = {top, 0, top, top / 2, top};
        for (std::size_t i : {1u, 3u, 0u, 4u, 2u}) // neighbours written after one another
            list.set(i, items[i]);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(list[i], items[i]) << records << ", item " << i;
        // The same items copied in two runs, the later one first, as two threads may.
        engine::sql::RecordList copied(5, records);
        copied.copy(2, items + 2, 3);
        copied.copy(0, items, 2);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(copied[i], items[i]) << records << ", copied item " << i;
    }
}

// ---- the same results on many threads as on one --------------------------------------------

// B: 150,000 records, enough for the scans, joins, counts and sorts to run in pieces. K links
// to D, empty in every 97th record; S is a text of few distinct values (many equal keys); V
// an integer of few values, empty in every 89th; W an integer whose values span more than 32
// bits; X an integer of some 140,000 values over 20 bits, empty in every 101st, so that it is
// sorted by bucket and then by its low bits; Y empty but in every 10th record, where it is an
// integer of 20 bits (one bucket holds most rows). Every 53rd record is deleted. D: 1,000 records,
// two for each key K of 0..499, whose NAME is one of the texts of B.S.
class ManyThreadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        using F = dbfwriter::Field;
        const char *texts[] = {"ЮГ", "АРКА", "ёж", "Бор", "арка", "ВЕТЕР", "", "Ель"};
        dbfwriter::Table b = table({F{"K", 'N', 6}, F{"S", 'C', 8}, F{"V", 'N', 4}, F{"W", 'N', 14},
                                    F{"X", 'N', 8}, F{"Y", 'N', 8}},
                                   {});
        for (std::uint64_t i = 0; i < 150'000; ++i) {
            const std::uint64_t h = i * 2654435761u % 1000003u;
            b.records.push_back({i % 97 == 0 ? "" : std::to_string(h % 500), w(texts[h % 8]),
                                 i % 89 == 0 ? "" : std::to_string(h % 13),
                                 std::to_string(h * 99991 % 100'000'000'000),
                                 i % 101 == 0 ? "" : std::to_string(h * 7 % 1'000'003),
                                 i % 10 != 0 ? "" : std::to_string(h * 13 % 1'000'003)});
            b.deleted.push_back(i % 53 == 0);
        }
        writeTable(dir->path() / "B.dbf", b);
        dbfwriter::Table d = table({F{"K", 'N', 4}, F{"NAME", 'C', 8}}, {});
        for (int i = 0; i < 1000; ++i)
            d.records.push_back({std::to_string(i % 500), w(texts[i * 7 % 8])});
        writeTable(dir->path() / "D.dbf", d);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static Rows run(const std::string &sql, int threads)
    {
        const engine::parallel::ScopedThreads pinned(threads);
        engine::Database db(dir->path());
        return rowsOf(*db.run(w(sql)));
    }
    static TempDir *dir;
};

TempDir *ManyThreadsTest::dir = nullptr;

TEST_F(ManyThreadsTest, EveryQueryGivesTheRowsOfOneThreadInTheSameOrder)
{
    const std::string join = " FROM B.dbf B, D.dbf D WHERE B.K=D.K";
    const std::string texts[] = {
        // joins on the table's own index, and on one built for a filtered or text key
        "SELECT B.K, B.S, D.NAME" + join,
        "SELECT B.K, D.NAME" + join + " AND D.NAME <> 'Бор'",
        "SELECT B.S, D.K FROM B.dbf B, D.dbf D WHERE B.S=D.NAME AND D.K = 3",
        // a large filtered build side, scanned in pieces itself
        "SELECT X.W, B.W FROM B.dbf X, B.dbf B WHERE X.K=B.K AND B.V = 4 AND B.S = 'ЮГ'",
        // a condition over both tables, and filters on the driving table alone
        "SELECT B.V, D.K" + join + " AND B.V <> D.K",
        "SELECT B.K, B.V FROM B.dbf B WHERE B.V <> 3 AND B.S = 'арка'",
        // sorts with many equal keys, NULLs, and keys wider than 32 bits
        "SELECT B.K, B.S, D.NAME" + join + " ORDER BY B.S",
        "SELECT B.K, B.V, D.NAME" + join + " ORDER BY B.V",
        "SELECT B.K, B.W FROM B.dbf B ORDER BY B.W",
        "SELECT B.K, B.X, D.NAME" + join + " ORDER BY B.X",
        "SELECT B.K, B.Y FROM B.dbf B ORDER BY B.Y",
        "SELECT B.K, D.NAME" + join + " ORDER BY D.NAME",
        // counts, over a join and over one table
        "SELECT COUNT(B.V)" + join,
        "SELECT COUNT(D.NAME)" + join + " AND B.S <> 'ЮГ'",
        "SELECT COUNT(B.K) FROM B.dbf B WHERE B.V <> 0",
    };
    for (const std::string &sql : texts) {
        const Rows one = run(sql, 1);
        ASSERT_GT(one.size(), 0u) << sql;
        EXPECT_EQ(run(sql, 8), one) << sql;
        EXPECT_EQ(run(sql, 3), one) << sql;
    }
}

// The sort of each thread count against a stable sort of the unsorted rows: equal keys keep the
// order of the join, NULL first. Keys of few values, of many values over 20 bits, and of one
// value for most rows.
TEST_F(ManyThreadsTest, SortIsStableOnEveryThreadCount)
{
    for (const std::string column : {"V", "X", "Y"}) {
        const std::string join =
            "SELECT B.K, B." + column + ", D.NAME FROM B.dbf B, D.dbf D WHERE B.K=D.K";
        Rows expected = run(join, 1);
        auto key = [](const std::vector<std::string> &row) {
            return row[1] == "<NULL>" ? -1 : std::stoi(row[1]);
        };
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const auto &a, const auto &b) { return key(a) < key(b); });
        for (const int threads : {1, 8})
            EXPECT_EQ(run(join + " ORDER BY B." + column, threads), expected)
                << column << ", " << threads << " threads";
    }
}

namespace {

// Every cell as text, read block by block through readRows and cellTextIn, one Rows reused for
// every block (asking for rows ahead of each, past the block's end too, as a writer does).
Rows blockRowsOf(const engine::Result &r, std::size_t blockRows, engine::Result::Rows &rows)
{
    Rows out;
    engine::Result::Scratch scratch;
    for (std::size_t begin = 0; begin < r.rowCount(); begin += blockRows) {
        const std::size_t end = std::min(r.rowCount(), begin + blockRows);
        r.readRows(begin, end, rows);
        for (std::size_t row = begin; row < end; ++row) {
            r.prefetchIn(rows, row + 16);
            std::vector<std::string> cells;
            for (std::size_t c = 0; c < r.columnCount(); ++c)
                cells.push_back(
                    engine::text::toUtf8(std::string(r.cellTextIn(rows, row, c, scratch))));
            out.push_back(std::move(cells));
        }
    }
    return out;
}

// The cells as text, NULL as the empty text (what cellText gives for it).
Rows textsOf(const engine::Result &r)
{
    Rows out = rowsOf(r);
    for (auto &cells : out)
        std::replace(cells.begin(), cells.end(), std::string("<NULL>"), std::string());
    return out;
}

} // namespace

// Blocks of rows read as the rows one by one, in the join's order and in two sorts that share
// the join's rows (one Database, the unsorted result open meanwhile), each as a Database of its
// own sorts them alone; a count, and a result without rows, through the same calls. Blocks of
// one row, of a few rows that end inside a run of equal keys, and of the whole result; lists of
// two and three bytes an item (D, B).
TEST_F(ManyThreadsTest, BlocksOfRowsReadAsTheRowsOneByOne)
{
    const std::string join =
        "SELECT B.K, B.S, B.V, B.W, D.NAME, D.K FROM B.dbf B, D.dbf D WHERE B.K=D.K";
    const std::string texts[] = {join, join + " ORDER BY B.S", join + " ORDER BY D.NAME",
                                 "SELECT COUNT(B.V) FROM B.dbf B",
                                 "SELECT B.K, D.NAME FROM B.dbf B, D.dbf D WHERE B.K=D.K AND "
                                 "B.V = 9999"};
    engine::Database shared(dir->path());
    std::vector<std::shared_ptr<const engine::Result>> open;
    for (const std::string &sql : texts)
        open.push_back(shared.run(w(sql)));
    engine::Result::Rows rows;
    for (std::size_t i = 0; i < open.size(); ++i) {
        engine::Database alone(dir->path());
        const Rows expected = textsOf(*alone.run(w(texts[i])));
        EXPECT_EQ(textsOf(*open[i]), expected) << texts[i];
        for (const std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(1) << 20})
            EXPECT_EQ(blockRowsOf(*open[i], block, rows), expected)
                << texts[i] << ", blocks of " << block;
    }
    EXPECT_EQ(open[0]->rowCount(), open[1]->rowCount());
    EXPECT_NE(textsOf(*open[1]), textsOf(*open[0]));
    EXPECT_EQ(open.back()->rowCount(), 0u);
}
