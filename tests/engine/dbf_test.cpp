// Reading dBASE files: the header variants and code pages, deleted rows, the field types, and
// corrupt files, each refused with a message that names the file and what is wrong.
#include "fixture.h"

#include "engine/dbf/bits.h"
#include "engine/dbf/key_index.h"
#include "engine/dbf/table.h"
#include "engine/dbf/table_cache.h"
#include "engine/parallel/parallel.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <map>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace enginetest;

namespace {

using F = dbfwriter::Field;

// UTF-8 text in DOS code page 866, by glibc's iconv.
std::string cp866(const std::string &utf8)
{
    iconv_t cd = iconv_open("CP866", "UTF-8");
    std::string in = utf8;
    std::string out(in.size(), '\0');
    char *pin = in.data();
    char *pout = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// The same table in the dBASE 7 layout: 68 header bytes (the last 36 the language driver name
// and a reserved word), then 48-byte field descriptors.
std::string toDbase7(const std::string &image)
{
    const auto u16 = [&](std::size_t at) {
        return std::size_t(static_cast<unsigned char>(image[at])) |
               std::size_t(static_cast<unsigned char>(image[at + 1])) << 8;
    };
    const std::size_t oldHeader = u16(8);
    const std::size_t fields = (oldHeader - 33) / 32;
    const std::size_t header = 68 + 48 * fields + 1;
    std::string out(header, '\0');
    out.replace(0, 32, image, 0, 32);
    out[8] = static_cast<char>(header & 0xFF);
    out[9] = static_cast<char>(header >> 8);
    out.replace(32, 8, "DB866RU0");
    for (std::size_t i = 0; i < fields; ++i) {
        const std::size_t from = 32 + 32 * i;
        const std::size_t to = 68 + 48 * i;
        out.replace(to, 11, image, from, 11);
        out[to + 32] = image[from + 11]; // type
        out[to + 33] = image[from + 16]; // length
        out[to + 34] = image[from + 17]; // decimals
    }
    out[header - 1] = '\x0D';
    return out + image.substr(oldHeader);
}

struct Variant {
    const char *name;
    std::uint8_t version;
    std::uint8_t language;
    bool dbase7 = false;
    bool withoutEndMark = false;
};

void PrintTo(const Variant &v, std::ostream *os)
{
    *os << v.name;
}

class HeaderVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(HeaderVariantTest, ReadsTextNumbersAndSkipsDeletedRows)
{
    const Variant &v = GetParam();
    const bool dos = v.language == 0x26 || v.language == 0x65;
    auto text = [&](const std::string &utf8) { return dos ? cp866(utf8) : w(utf8); };
    dbfwriter::Table t =
        table({F{"NAME", 'C', 12}, F{"NUM", 'N', 5}},
              {{text("Ёлка и ёж"), "42"}, {text("удалена"), "1"}, {text("  Щука №"), "-7"}});
    t.version = v.version;
    t.languageDriver = v.language;
    t.deleted = {false, true, false};
    std::string image = dbfwriter::image(t);
    if (v.dbase7)
        image = toDbase7(image);
    if (v.withoutEndMark)
        image.pop_back();
    TempDir dir;
    writeBytes(dir.path() / "T.dbf", image);
    engine::Database db(dir.path());
    const auto r = db.run("SELECT T.NAME, T.NUM FROM T.dbf T");
    EXPECT_EQ(rowsOf(*r), (Rows{{"Ёлка и ёж", "42"}, {"  Щука №", "-7"}}));
    EXPECT_EQ(db.run("SELECT COUNT(T.NUM) FROM T.dbf T")->integer(0, 0), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderVariantTest,
    ::testing::Values(Variant{"dBase3", 0x03, 0xC9}, Variant{"dBase3NoLanguage", 0x03, 0x00},
                      Variant{"dBase3Memo", 0x83, 0xC9}, Variant{"dBase4", 0x04, 0xC9},
                      Variant{"dBase4Memo", 0x8B, 0xC9}, Variant{"dBase4Sql", 0x8E, 0xC9},
                      Variant{"dBase5", 0x05, 0xC9}, Variant{"FoxPro", 0xF5, 0xC9},
                      Variant{"dBase7", 0x04, 0xC9, true}, Variant{"dBase7Memo", 0x8C, 0xC9, true},
                      Variant{"Dos866", 0x03, 0x26}, Variant{"Dos866Russian", 0x03, 0x65},
                      Variant{"dBase7Dos866", 0x04, 0x26, true},
                      Variant{"WithoutEndMark", 0x03, 0xC9, false, true},
                      // A language driver of another page (1252, 437) or none at all: the
                      // texts are read as Windows-1251, the default page.
                      Variant{"CodePage1252ReadsAs1251", 0x03, 0x57},
                      Variant{"CodePage437ReadsAs1251", 0x03, 0x01}, Variant{"FoxBase", 0x02, 0xC9},
                      Variant{"VisualFoxPro", 0x30, 0xC9}),
    [](const auto &param) { return std::string(param.param.name); });

// A .cpg file beside the table names its page where the header's byte leaves it open (0, or
// the 0x57 that some writers put whatever their texts are), and only there.
struct PageFileCase {
    const char *name;
    std::uint8_t language;
    bool dos866Texts;
    const char *cpgName; // nullptr: none
    std::string cpg;
    bool readAs866;
    bool followed;
};

void PrintTo(const PageFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageFileTest : public ::testing::TestWithParam<PageFileCase> {};

TEST_P(PageFileTest, IsFollowedWhereTheHeaderNamesNoPage)
{
    const PageFileCase &c = GetParam();
    const std::string text = "Ёлка и ёж, ПРОСПЕКТ";
    dbfwriter::Table t = table({F{"NAME", 'C', 30}}, {{c.dos866Texts ? cp866(text) : w(text)}});
    t.languageDriver = c.language;
    TempDir dir;
    writeTable(dir.path() / "T.dbf", t);
    if (c.cpgName)
        writeBytes(dir.path() / c.cpgName, c.cpg);
    const auto read = engine::dbf::Table::load(dir.path() / "T.dbf", "T.dbf");
    EXPECT_EQ(read->info().dos866, c.readAs866);
    EXPECT_EQ(read->info().pageFile, c.followed ? c.cpgName : "");
    engine::Database db(dir.path());
    const std::string shown = rowsOf(*db.run("SELECT T.NAME FROM T.dbf T"))[0][0];
    EXPECT_EQ(shown == text, c.readAs866 == c.dos866Texts) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, PageFileTest,
    ::testing::Values(
        PageFileCase{"Mark57Cpg866", 0x57, true, "T.cpg", "866", true, true},
        PageFileCase{"Mark57Cpg1251", 0x57, false, "T.cpg", "ANSI 1251\r\n", false, true},
        PageFileCase{"Mark57Without", 0x57, true, nullptr, "", false, false},
        PageFileCase{"UnmarkedCpgOverTheGuess", 0x00, true, "T.cpg", "CP1251", false, true},
        PageFileCase{"UnmarkedCpgUpperCase", 0x00, true, "T.CPG", "cp866", true, true},
        PageFileCase{"UnmarkedIbm866", 0x00, true, "T.cpg", " IBM866\n", true, true},
        PageFileCase{"UnmarkedOtherPageGuesses", 0x00, true, "T.cpg", "UTF-8", true, false},
        PageFileCase{"MarkedTableIgnoresIt", 0xC9, false, "T.cpg", "866", false, false},
        PageFileCase{"Marked866IgnoresIt", 0x26, true, "T.cpg", "1251", true, false}),
    [](const auto &param) { return std::string(param.param.name); });

// The table read from a file's image held in memory; `packed`: its number bytes dropped.
std::shared_ptr<engine::dbf::Table> tableOf(const std::string &image, bool packed = false)
{
    engine::memory::Buffer bytes(image.size() + 1);
    std::memcpy(bytes.get(), image.data(), image.size());
    return engine::dbf::Table::fromBytes(std::move(bytes), image.size(), "T.dbf", packed);
}

engine::dbf::TableInfo infoOf(const std::string &image)
{
    return tableOf(image)->info();
}

TEST(Info, TellsWhatTheHeaderSaysAndWhatWasAcceptedLeniently)
{
    dbfwriter::Table t = table({F{"A", 'C', 3}, F{"M", 'M', 10}}, {{"x", ""}});
    t.version = 0x83;
    t.languageDriver = 0x57;
    const std::string image = dbfwriter::image(t);
    const auto info = infoOf(image + "tail");
    EXPECT_EQ(info.version, 0x83);
    EXPECT_EQ(info.languageDriver, 0x57);
    EXPECT_FALSE(info.dos866);
    EXPECT_EQ((std::vector<int>{info.updateYear, info.updateMonth, info.updateDay}),
              (std::vector<int>{2026, 12, 21}));
    EXPECT_EQ(info.lenient,
              (std::vector<std::string>{
                  "байт кодовой страницы 0x57 не означает ни 866, ни 1251: тексты прочитаны как "
                  "Windows-1251",
                  "поле M типа M не читается: значения пустые",
                  "после записей ещё 5 байт: они не используются"}));
    t.languageDriver = 0x26;
    t.fields.pop_back();
    t.records = {{"x"}};
    const std::string dos = dbfwriter::image(t);
    const auto plain = infoOf(dos.substr(0, dos.size() - 1)); // without the end mark
    EXPECT_TRUE(plain.dos866);
    EXPECT_EQ(plain.lenient, (std::vector<std::string>{"нет байта 0x1A, завершающего записи"}));
    EXPECT_TRUE(infoOf(dos).lenient.empty());
}

struct UnmarkedCase {
    const char *name;
    std::vector<std::string> cells; // bytes as stored
    bool dos866;                    // read as DOS 866
    std::string first;              // the first cell as read, UTF-8
};

void PrintTo(const UnmarkedCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnmarkedCodePageTest : public ::testing::TestWithParam<UnmarkedCase> {};

TEST_P(UnmarkedCodePageTest, IsChosenFromTheTexts)
{
    const UnmarkedCase &c = GetParam();
    std::vector<std::vector<std::string>> records;
    for (const auto &cell : c.cells)
        records.push_back({cell, "1"});
    dbfwriter::Table t = table({F{"NAME", 'C', 20}, F{"N", 'N', 3}}, records);
    t.languageDriver = 0;
    const std::string image = dbfwriter::image(t);
    EXPECT_EQ(infoOf(image).dos866, c.dos866);
    EXPECT_TRUE(infoOf(image).codePageDetected);
    TempDir dir;
    writeBytes(dir.path() / "T.dbf", image);
    engine::Database db(dir.path());
    EXPECT_EQ(rowsOf(*db.run("SELECT T.NAME FROM T.dbf T"))[0][0], c.first);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, UnmarkedCodePageTest,
    ::testing::Values(
        UnmarkedCase{
            "Dos866Capitals", {cp866("ЛУГОВСК"), cp866("ул. СОВЕТСКАЯ, 1")}, true, "ЛУГОВСК"},
        UnmarkedCase{"Dos866Small", {cp866("приёмная"), cp866("склад №2")}, true, "приёмная"},
        UnmarkedCase{"Windows1251", {w("ЛУГОВСК"), w("приёмная «Рога»")}, false, "ЛУГОВСК"},
        // Half of the records in each page: not plainly DOS, so the default page.
        UnmarkedCase{"Mixed", {w("СОВЕТСКАЯ"), cp866("ЛУГОВСК")}, false, "СОВЕТСКАЯ"},
        UnmarkedCase{"LatinOnly", {"Main street", "12-A"}, false, "Main street"}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(Records, DeletedRowsTakePartInNothing)
{
    TempDir dir;
    dbfwriter::Table a = table({F{"K", 'N', 3}, F{"NAME", 'C', 5}, F{"N", 'N', 3}},
                               {{"1", "one", "x"}, {"1", "uno", "1"}, {"2", "two", "2"}});
    a.deleted = {true, false, true}; // the first also holds a bad number: it is never read
    writeTable(dir.path() / "A.dbf", a);
    writeTable(dir.path() / "B.dbf", table({F{"K", 'N', 3}}, {{"1"}, {"2"}}));
    engine::Database db(dir.path());
    EXPECT_EQ(rowsOf(*db.run("SELECT A.NAME, A.N FROM A.dbf A, B.dbf B WHERE A.K = B.K")),
              (Rows{{"uno", "1"}}));
    EXPECT_EQ(rowsOf(*db.run("SELECT A.NAME FROM A.dbf A ORDER BY A.NAME")), (Rows{{"uno"}}));
}

TEST(Fields, EveryTypeReadsAsItsValue)
{
    TempDir dir;
    writeTable(dir.path() / "T.dbf",
               table({F{"C", 'C', 6}, F{"N", 'N', 8, 2}, F{"F", 'F', 10, 3}, F{"I", 'I', 4},
                      F{"D", 'D', 8}, F{"L", 'L', 1}, F{"M", 'M', 10}, F{"W", 'F', 20}},
                     {{" lead ", "-12.50", "1.5e3", "-7", "20240131", "T", "0000000012",
                       "12345678901234567890"},
                      {"", "", "", "0", "", "?", "", ""},
                      {"x", "3.00", "-0.25", "2147483647", "19991231", "n", "", "-42"}}));
    engine::Database db(dir.path());
    const auto r = db.run("SELECT T.C, T.N, T.F, T.I, T.D, T.L, T.M, T.W FROM T.dbf T");
    EXPECT_EQ(
        rowsOf(*r),
        (Rows{{" lead", "-12.5", "1500", "-7", "20240131", "T", "<NULL>", "12345678901234567168"},
              {"", "<NULL>", "<NULL>", "0", "<NULL>", "<NULL>", "<NULL>", "<NULL>"},
              {"x", "3", "-0.25", "2147483647", "19991231", "F", "<NULL>", "-42"}}));
    using T = engine::ColumnType;
    EXPECT_EQ(
        (std::vector<T>{r->columnType(0), r->columnType(1), r->columnType(2), r->columnType(3),
                        r->columnType(4), r->columnType(5), r->columnType(6), r->columnType(7)}),
        (std::vector<T>{T::Text, T::Float, T::Float, T::Integer, T::Date, T::Logical, T::Text,
                        T::Float}));           // a float field beyond 64 bits keeps its double
    EXPECT_EQ(r->integer(2, 1), 3);            // whole-valued
    EXPECT_EQ(r->integer(0, 1), std::nullopt); // -12.50
    EXPECT_EQ(r->integer(2, 3), 2147483647);
    EXPECT_EQ(r->integer(0, 0), std::nullopt); // text
    EXPECT_EQ(r->displayWidth(1), 8);

    auto ordered = [&](const char *col) {
        Rows out;
        for (auto &row :
             rowsOf(*db.run(std::string("SELECT T.") + col + " FROM T.dbf T ORDER BY T." + col)))
            out.push_back(row);
        return out;
    };
    EXPECT_EQ(ordered("N"), (Rows{{"<NULL>"}, {"-12.5"}, {"3"}}));
    EXPECT_EQ(ordered("D"), (Rows{{"<NULL>"}, {"19991231"}, {"20240131"}}));
    EXPECT_EQ(ordered("L"), (Rows{{"<NULL>"}, {"F"}, {"T"}}));
    EXPECT_EQ(ordered("I"), (Rows{{"-7"}, {"0"}, {"2147483647"}}));
    // A float compares with an integer as a number.
    EXPECT_EQ(db.run("SELECT T.C FROM T.dbf T WHERE T.N = 3")->rowCount(), 1u);
    EXPECT_EQ(db.run("SELECT T.C FROM T.dbf T WHERE T.D = T.D AND T.L = T.L")->rowCount(), 2u);
}

// One numeric column N of a small table, one file per case: how its cells read, which of them
// read as empty and why, and which records an equality finds.
using engine::dbf::EmptyCell;
using Empty = std::vector<std::pair<std::uint32_t, EmptyCell>>; // 0-based record, cause

struct NumberCase {
    const char *name;
    F field;
    std::vector<std::string> cells;
    Rows shown;               // SELECT T.N in record order
    Empty empty = {};         // the cells read as NULL though not blank
    std::string equalTo = ""; // a literal: the records whose N equals it...
    Rows matching = {};       // ...as SELECT T.K
};

void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << c.name;
}

class NumberRuleTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRuleTest, ReadsExactlyOrAsEmptyNeverAsZero)
{
    const NumberCase &c = GetParam();
    std::vector<std::vector<std::string>> records;
    for (std::size_t i = 0; i < c.cells.size(); ++i)
        records.push_back({std::to_string(i + 1), c.cells[i]});
    F field = c.field;
    field.name = "N";
    TempDir dir;
    writeTable(dir.path() / "T.dbf", table({F{"K", 'N', 3}, field}, records));
    engine::Database db(dir.path());
    EXPECT_EQ(rowsOf(*db.run("SELECT T.N FROM T.dbf T")), c.shown);
    Empty empty;
    const auto read = engine::dbf::Table::load(dir.path() / "T.dbf", "T.dbf");
    for (const auto &cell : read->info().emptyCells) {
        EXPECT_EQ(cell.field, 1u);
        empty.emplace_back(cell.record, cell.why);
    }
    EXPECT_EQ(empty, c.empty);
    // An empty cell is no 0: it matches neither "= 0" nor "<> 0".
    Rows zero, notZero;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        if (c.shown[i][0] == "0")
            zero.push_back({std::to_string(i + 1)});
        else if (c.shown[i][0] != "<NULL>")
            notZero.push_back({std::to_string(i + 1)});
    }
    EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE T.N = 0")), zero);
    EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE T.N <> 0")), notZero);
    if (!c.equalTo.empty()) {
        EXPECT_EQ(rowsOf(*db.run("SELECT T.K FROM T.dbf T WHERE T.N = " + c.equalTo)), c.matching);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberRuleTest,
    ::testing::Values(
        // 2^53 + 1 is the first integer a double cannot hold: it must stay itself.
        NumberCase{"IntegersBeyondDoublePrecisionStayExact",
                   F{"", 'N', 20},
                   {"9007199254740993", "9007199254740992", "-9223372036854775807"},
                   {{"9007199254740993"}, {"9007199254740992"}, {"-9223372036854775807"}},
                   {},
                   "9007199254740993",
                   {{"1"}}},
        NumberCase{"IntegerBeyond64BitsReadsAsEmpty",
                   F{"", 'N', 20},
                   {"42", "12345678901234567890", "9007199254740993"},
                   {{"42"}, {"<NULL>"}, {"9007199254740993"}},
                   {{1, EmptyCell::OutOfRange}}},
        // The smallest 64-bit value is not taken for a number either.
        NumberCase{"SmallestInteger",
                   F{"", 'N', 20},
                   {"-9223372036854775808", "0"},
                   {{"<NULL>"}, {"0"}},
                   {{0, EmptyCell::OutOfRange}}},
        NumberCase{"FloatBeyondDoubleReadsAsEmpty",
                   F{"", 'F', 10, 2},
                   {"1.5", "1e400", "-0.1E+401"},
                   {{"1.5"}, {"<NULL>"}, {"<NULL>"}},
                   {{1, EmptyCell::OutOfRange}, {2, EmptyCell::OutOfRange}}},
        NumberCase{"FloatBelowDoubleIsZero",
                   F{"", 'F', 10},
                   {"1e-400", "2.5"},
                   {{"0"}, {"2.5"}},
                   {},
                   "0",
                   {{"1"}}},
        // A typing slip in a telephone, a letter O for a zero, a comma for a point, a sign or
        // a point alone, an exponent where the field allows none, stars among digits.
        NumberCase{"TextThatIsNoNumberReadsAsEmpty",
                   F{"", 'N', 7},
                   {"21A1111", "1O", "1,5", "-", ".", "1e5", "12**", "0", "2111111"},
                   {{"<NULL>"},
                    {"<NULL>"},
                    {"<NULL>"},
                    {"<NULL>"},
                    {"<NULL>"},
                    {"<NULL>"},
                    {"<NULL>"},
                    {"0"},
                    {"2111111"}},
                   {{0, EmptyCell::NotANumber},
                    {1, EmptyCell::NotANumber},
                    {2, EmptyCell::NotANumber},
                    {3, EmptyCell::NotANumber},
                    {4, EmptyCell::NotANumber},
                    {5, EmptyCell::NotANumber},
                    {6, EmptyCell::NotANumber}},
                   "2111111",
                   {{"9"}}},
        NumberCase{"TextThatIsNoNumberInAWideField",
                   F{"", 'N', 12, 2},
                   {"12 345", "+-1", "7.25"},
                   {{"<NULL>"}, {"<NULL>"}, {"7.25"}},
                   {{0, EmptyCell::NotANumber}, {1, EmptyCell::NotANumber}}},
        NumberCase{"FractionInIntegerFieldMakesItFloat",
                   F{"", 'N', 20},
                   {"7", "1.5", "9007199254740992"},
                   {{"7"}, {"1.5"}, {"9007199254740992"}},
                   {},
                   "7",
                   {{"1"}}},
        // Beside an integer a double would round, the fractions are what cannot be kept.
        NumberCase{"FractionAfterAnIntegerTooExactForDouble",
                   F{"", 'N', 20},
                   {"9007199254740993", "1.5"},
                   {{"9007199254740993"}, {"<NULL>"}},
                   {{1, EmptyCell::Fraction}},
                   "9007199254740993",
                   {{"1"}}},
        NumberCase{"IntegerTooExactForDoubleAfterAFraction",
                   F{"", 'N', 20},
                   {"1.5", "-9007199254740993", "0.5"},
                   {{"<NULL>"}, {"-9007199254740993"}, {"<NULL>"}},
                   {{0, EmptyCell::Fraction}, {2, EmptyCell::Fraction}}},
        NumberCase{"StarsReadAsNull",
                   F{"", 'N', 5},
                   {"*****", "12", "  ***", "", "**"},
                   {{"<NULL>"}, {"12"}, {"<NULL>"}, {"<NULL>"}, {"<NULL>"}},
                   {{0, EmptyCell::Stars}, {2, EmptyCell::Stars}, {4, EmptyCell::Stars}},
                   "12",
                   {{"2"}}},
        NumberCase{"StarsInFloatField",
                   F{"", 'F', 8, 2},
                   {"********", "0.50"},
                   {{"<NULL>"}, {"0.5"}},
                   {{0, EmptyCell::Stars}}}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(Fields, EmptyCellsAreListedInRecordOrderWithALinePerColumnAndCause)
{
    auto t = table({F{"A", 'N', 3}, F{"B", 'N', 3}, F{"C", 'N', 3}},
                   {{"***", "1", "***"}, {"2", "***", "x"}, {"***", "3", "***"}, {"1", "2", "1y"}});
    t.deleted = {false, false, true, false};
    const std::string image = dbfwriter::image(t);
    const auto read = tableOf(image);
    std::vector<std::tuple<std::uint32_t, std::size_t, EmptyCell>> cells;
    for (const auto &c : read->info().emptyCells)
        cells.emplace_back(c.record, c.field, c.why);
    // The deleted record is not read.
    EXPECT_EQ(cells, (std::vector<std::tuple<std::uint32_t, std::size_t, EmptyCell>>{
                         {0, 0, EmptyCell::Stars},
                         {0, 2, EmptyCell::Stars},
                         {1, 1, EmptyCell::Stars},
                         {1, 2, EmptyCell::NotANumber},
                         {3, 2, EmptyCell::NotANumber}}));
    EXPECT_EQ(read->info().lenient,
              (std::vector<std::string>{
                  "в поле A звёздочки вместо числа в 1 записях (первая — запись 1): прочитаны как "
                  "пустые",
                  "в поле B звёздочки вместо числа в 1 записях (первая — запись 2): прочитаны как "
                  "пустые",
                  "в поле C звёздочки вместо числа в 1 записях (первая — запись 1): прочитаны как "
                  "пустые",
                  "в поле C не число в 2 записях (первая — запись 2): прочитаны как пустые"}));
}

TEST(Fields, NumbersReadWhateverTheirAlignment)
{
    // Fields up to 8 bytes take a fast path for digits after leading blanks; every other
    // layout (a sign, trailing blanks, zeros in front) must read the same as there.
    TempDir dir;
    writeTable(dir.path() / "T.dbf",
               table({F{"A", 'N', 1}, F{"B", 'N', 4}, F{"C", 'N', 8}, F{"D", 'N', 12}},
                     {{"7", "  12", "99999999", "123456789012"},
                      {" ", "12  ", "       0", "          -5"},
                      {"0", " -12", "-0000001", "            "},
                      {"9", "0012", "1234567 ", "   000000042"},
                      {" ", "    ", "        ", " 12345678901"}}));
    engine::Database db(dir.path());
    EXPECT_EQ(rowsOf(*db.run("SELECT T.A, T.B, T.C, T.D FROM T.dbf T")),
              (Rows{{"7", "12", "99999999", "123456789012"},
                    {"<NULL>", "12", "0", "-5"},
                    {"0", "-12", "-1", "<NULL>"},
                    {"9", "12", "1234567", "42"},
                    {"<NULL>", "<NULL>", "<NULL>", "12345678901"}}));
}

TEST(Fields, TextsLoseTrailingBlanksAndNulsOnly)
{
    // Trailing pad is dropped eight bytes at a time, so place the last kept byte at every
    // position of an eight-byte word, with NULs and blanks mixed in the pad.
    TempDir dir;
    const std::vector<std::string> values = {"a",         "ab",
                                             "abc",       "abcd",
                                             "abcde",     "abcdef",
                                             "abcdefg",   "abcdefgh",
                                             "abcdefghi", std::string("x y\0 \0", 6),
                                             "        z", " ",
                                             "",          "1234567890123456789"};
    std::vector<std::vector<std::string>> records;
    for (const auto &v : values)
        records.push_back({v});
    writeTable(dir.path() / "T.dbf", table({F{"C", 'C', 20}}, records));
    engine::Database db(dir.path());
    Rows expected;
    for (std::string v : values) {
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0'))
            v.pop_back();
        expected.push_back({v});
    }
    EXPECT_EQ(rowsOf(*db.run("SELECT T.C FROM T.dbf T")), expected);
}

TEST(Fields, DroppingTheNumberBytesKeepsEveryValue)
{
    // A table read long after its file was written lets its number bytes go once parsed and
    // packs its records; every value must read as from the whole records.
    auto t = table({F{"C", 'C', 5}, F{"N", 'N', 6, 2}, F{"L", 'L', 1}, F{"I", 'I', 4},
                    F{"K", 'N', 4}, F{"D", 'D', 8}, F{"BAD", 'N', 3}, F{"M", 'M', 10}},
                   {{"ab", "-1.50", "T", "7", "  12", "20240131", "1", "x"},
                    {"", "", "?", "-3", "", "", "2", ""},
                    {"cd e", "3", "n", "0", "9999", "19991231", "x", "y"}});
    t.deleted = {false, true, false};
    const std::string image = dbfwriter::image(t);
    auto read = [&](bool drop) { return tableOf(image, drop); };
    const auto whole = read(false);
    const auto packed = read(true);
    EXPECT_LT(packed->heldBytes().size(), whole->heldBytes().size());
    ASSERT_EQ(packed->recordCount(), 3u);
    EXPECT_EQ(packed->liveCount(), 2u);
    for (std::uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(packed->isDeleted(r), whole->isDeleted(r)) << r;
        for (std::size_t f = 0; f < whole->fields().size(); ++f) {
            const auto type = whole->fields()[f].type;
            if (type == engine::dbf::FieldType::Numeric ||
                type == engine::dbf::FieldType::Integer) {
                const auto &a = whole->numeric(f, "T.dbf");
                const auto &b = packed->numeric(f, "T.dbf");
                EXPECT_EQ(a.isNull(r), b.isNull(r)) << r << " " << f;
                if (!a.isNull(r)) {
                    EXPECT_EQ(a.real(r), b.real(r)) << r << " " << f;
                }
                EXPECT_EQ(packed->text(r, f), ""); // the bytes are gone, never misread
                continue;
            }
            EXPECT_EQ(packed->text(r, f), whole->text(r, f)) << r << " " << f;
            EXPECT_EQ(packed->isNullText(r, f), whole->isNullText(r, f)) << r << " " << f;
            EXPECT_EQ(packed->logical(r, f), whole->logical(r, f)) << r << " " << f;
        }
    }
}

TEST(Fields, PackingALargeTableGivesBackOnlyPagesItOwns)
{
    // Packing a table of more than a megabyte returns the pages past its packed records to the
    // system, which may hand them to another mapping at once. Destroying the table afterwards
    // must leave such a mapping alone.
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < 40000; ++i)
        records.push_back({"NAME" + std::to_string(i), std::to_string(i), std::to_string(i % 7)});
    const std::string image =
        dbfwriter::image(table({F{"C", 'C', 12}, F{"N", 'N', 10}, F{"K", 'N', 8}}, records));
    ASSERT_GT(image.size(), engine::memory::kLargeBlock);
    auto packed = tableOf(image, true);
    ASSERT_EQ(packed->text(39999, 0), "NAME39999");

    const long page = ::sysconf(_SC_PAGESIZE);
    const auto end =
        reinterpret_cast<std::uintptr_t>(packed->heldBytes().data()) + packed->heldBytes().size();
    auto *const freed = reinterpret_cast<char *>((end + page - 1) & ~std::uintptr_t(page - 1));
    void *mine = ::mmap(freed, std::size_t(page), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Where the range given back is kept reserved the page cannot go there, which is sound too.
    const bool placed = mine == freed;
    if (placed)
        std::memset(mine, 'x', std::size_t(page));
    else if (mine != MAP_FAILED)
        ::munmap(mine, std::size_t(page)); // an old kernel took the address as a hint only
    packed.reset();
    if (placed) {
        unsigned char resident = 0;
        ASSERT_EQ(::mincore(freed, std::size_t(page), &resident), 0)
            << "the table's destructor unmapped a page it did not own";
        EXPECT_EQ(static_cast<volatile char *>(freed)[page - 1], 'x');
        ::munmap(freed, std::size_t(page));
    }
}

struct Corruption {
    const char *name;
    std::function<void(std::string &)> edit;
    std::string query;
    std::string cause;
};

void put16(std::string &s, std::size_t at, unsigned v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

// A table of two fields, A C(5) and B N(3), with two records: header 97 bytes, records 9.
std::string goodImage()
{
    return dbfwriter::image(table({F{"A", 'C', 5}, F{"B", 'N', 3}}, {{"x", "1"}, {"y", "2"}}));
}

void PrintTo(const Corruption &c, std::ostream *os)
{
    *os << c.name;
}

class CorruptFileTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptFileTest, IsRefusedNamingFileAndCause)
{
    TempDir dir;
    std::string image = goodImage();
    GetParam().edit(image);
    writeBytes(dir.path() / "Data" / "T.dbf", image);
    engine::Database db(dir.path());
    const std::string sql = GetParam().query;
    for (int attempt = 0; attempt < 2; ++attempt) { // the second run fails as the first did
        const auto error = errorFrom(db, sql);
        ASSERT_TRUE(error) << "the query ran";
        const std::string message = error->what();
        EXPECT_EQ(message.rfind("Файл таблицы повреждён: Data\\T.dbf: ", 0), 0u) << message;
        EXPECT_NE(message.find(GetParam().cause), std::string::npos) << message;
        EXPECT_EQ(error->kind(), engine::ErrorKind::Corrupt) << message;
        EXPECT_EQ(error->place().file, "Data\\T.dbf") << message;
    }
}

const std::string kSelectA = "SELECT T.A FROM Data\\T.dbf T";

INSTANTIATE_TEST_SUITE_P(
    Corrupt, CorruptFileTest,
    ::testing::Values(
        Corruption{"ShortHeader", [](std::string &s) { s.resize(20); }, kSelectA,
                   "заголовок короче 32 байт"},
        Corruption{"HeaderLongerThanFile", [](std::string &s) { put16(s, 8, 5000); }, kSelectA,
                   "длина заголовка (5000 байт) больше размера файла (116 байт)"},
        Corruption{"DescriptorsPastHeader", [](std::string &s) { put16(s, 8, 65); }, kSelectA,
                   "описания полей выходят за пределы заголовка длиной 65 байт"},
        Corruption{"NoTerminator", [](std::string &s) { s[96] = ' '; }, kSelectA,
                   "нет байта 0x0D, завершающего описания полей"},
        Corruption{"RecordLengthMismatch", [](std::string &s) { put16(s, 10, 20); }, kSelectA,
                   "длина записи в заголовке (20 байт) не равна сумме длин полей"},
        Corruption{"MoreRecordsThanTheFileHolds", [](std::string &s) { put16(s, 4, 1000); },
                   kSelectA, "число записей (1000) больше, чем вмещает файл"},
        Corruption{"NoFields",
                   [](std::string &s) {
                       s = s.substr(0, 32) + "\x0D";
                       put16(s, 8, 33);
                       put16(s, 10, 1);
                       put16(s, 4, 0);
                   },
                   kSelectA, "в заголовке нет ни одного поля"},
        Corruption{"IntegerFieldNotFourBytes",
                   [](std::string &s) {
                       s[32 + 32 + 11] = 'I'; // B becomes I(3)
                   },
                   kSelectA, "поле B типа I длиной 3 байт, а не 4"},
        Corruption{"FieldOfLengthZero",
                   [](std::string &s) {
                       s[32 + 16] = 0; // A becomes C(0)
                       put16(s, 10, 4);
                   },
                   kSelectA, "поле A длиной 0 байт"},
        Corruption{"UnknownVersion", [](std::string &s) { s[0] = '\x01'; }, kSelectA,
                   "неизвестная версия формата dBASE (первый байт 0x01)"},
        Corruption{"TextFileNamedDbf",
                   [](std::string &s) { s = "Hello, this is a letter, not a table.\n"; }, kSelectA,
                   "неизвестная версия формата dBASE (первый байт 0x48)"}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(Fields, LengthOf255ReadsWhole)
{
    TempDir dir;
    const std::string longText(255, 'x');
    writeTable(dir.path() / "T.dbf",
               table({F{"C", 'C', 255}, F{"N", 'N', 255}}, {{longText, "42"}, {"", ""}}));
    engine::Database db(dir.path());
    EXPECT_EQ(rowsOf(*db.run("SELECT T.C, T.N FROM T.dbf T")),
              (Rows{{longText, "42"}, {"", "<NULL>"}}));
    EXPECT_EQ(db.run("SELECT T.C FROM T.dbf T WHERE T.N = 42")->rowCount(), 1u);
}

// The message of running sql over dir with the rights of an ordinary user: as root, permission
// bits stop no read, so the query runs in a child process that has given up root first.
std::string errorAsOrdinaryUser(const fs::path &dir, const std::string &sql)
{
    if (::geteuid() != 0) {
        engine::Database db(dir);
        return errorOf(db, sql);
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string message = "could not give up root";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            engine::Database db(dir);
            message = errorOf(db, sql);
        }
        (void)!::write(pipeEnds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buf, sizeof buf)) > 0;)
        message.append(buf, std::size_t(n));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return message;
}

TEST(HostileFile, WithoutReadPermissionIsRefused)
{
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all); // an ordinary user may look in
    writeBytes(dir.path() / "T.dbf", goodImage());
    fs::permissions(dir.path() / "T.dbf", fs::perms::none);
    EXPECT_EQ(errorAsOrdinaryUser(dir.path(), "SELECT T.A FROM T.dbf T"),
              "Файл таблицы не читается: T.dbf (папка " + fs::canonical(dir.path()).string() +
                  "): нет прав на чтение");
}

TEST(HostileFile, TruncatedOrOverwrittenWhileShownKeepsTheResultAndTheNextRunSaysWhy)
{
    TempDir dir;
    const fs::path file = dir.path() / "Data" / "T.dbf";
    writeBytes(file, goodImage());
    engine::Database db(dir.path());
    const std::string sql = "SELECT T.A, T.B FROM Data\\T.dbf T";
    const auto shown = db.run(sql);
    const Rows rows{{"x", "1"}, {"y", "2"}};
    ASSERT_EQ(rowsOf(*shown), rows);

    fs::resize_file(file, 97 + 9); // one record of two left
    EXPECT_NE(errorOf(db, sql).find("число записей (2) больше, чем вмещает файл"),
              std::string::npos);
    EXPECT_EQ(rowsOf(*shown), rows);

    writeBytes(file, std::string(200, '\0')); // overwritten with zeros in place
    EXPECT_NE(errorOf(db, sql).find("неизвестная версия формата dBASE (первый байт 0x00)"),
              std::string::npos);
    EXPECT_EQ(rowsOf(*shown), rows);

    writeBytes(file, goodImage());
    EXPECT_EQ(rowsOf(*db.run(sql)), rows);
}

TEST(HostileFile, BytesPastTheRecordsAreNeitherReadNorShown)
{
    // A three-record table followed by 2 GB of holes, and one followed by a second table's
    // bytes: each reads as its header says, and what follows costs nothing.
    TempDir dir;
    const std::string image = dbfwriter::image(
        table({F{"A", 'C', 5}, F{"B", 'N', 3}}, {{"x", "1"}, {"y", "2"}, {"z", "3"}}));
    writeBytes(dir.path() / "HOLES.dbf", image);
    fs::resize_file(dir.path() / "HOLES.dbf", std::uintmax_t(2) << 30);
    writeBytes(dir.path() / "TWICE.dbf", image + image);
    engine::Database db(dir.path());
    for (const char *name : {"HOLES", "TWICE"}) {
        EXPECT_EQ(rowsOf(*db.run(std::string("SELECT T.A, T.B FROM ") + name + ".dbf T")),
                  (Rows{{"x", "1"}, {"y", "2"}, {"z", "3"}}))
            << name;
    }
    const auto holes = engine::dbf::Table::load(dir.path() / "HOLES.dbf", "HOLES.dbf");
    EXPECT_LE(holes->heldBytes().size(), 64u * 1024 + 1);
    EXPECT_EQ(holes->info().lenient,
              (std::vector<std::string>{"после записей ещё " +
                                        std::to_string((std::uint64_t(2) << 30) - 97 - 27) +
                                        " байт: они не используются"}));
}

TEST(Paths, EverySpellingOpensTheSameFile)
{
    // Two folders and two files whose names differ only in case: whichever spelling a query
    // uses, one rule picks the same entry (the smallest name in byte order: "DATA", "PUNKT.DBF").
    TempDir dir;
    writeTable(dir.path() / "DATA" / "PUNKT.DBF", table({F{"N", 'C', 5}}, {{"upper"}}));
    writeTable(dir.path() / "DATA" / "Punkt.dbf", table({F{"N", 'C', 5}}, {{"mixed"}}));
    writeTable(dir.path() / "Data" / "PUNKT.DBF", table({F{"N", 'C', 5}}, {{"other"}}));
    engine::Database db(dir.path());
    for (const char *spelling : {"Data\\Punkt.dbf", "Data\\PUNKT.dbf", "DATA\\PUNKT.DBF",
                                 "data/punkt.dbf", "Data\\.\\Punkt.dbf"}) {
        EXPECT_EQ(rowsOf(*db.run(std::string("SELECT P.N FROM ") + spelling + " P")),
                  (Rows{{"upper"}}))
            << spelling;
        EXPECT_EQ(engine::dbf::resolvePath(dir.path(), spelling).value().lexically_normal(),
                  dir.path() / "DATA" / "PUNKT.DBF")
            << spelling;
    }
}

TEST(Paths, AFolderChangedAfterALookupIsListedAgain)
{
    // The cache keeps a quiet folder's listing; an entry added or removed there since must
    // count at the next run, even with the folder's time set back.
    TempDir dir;
    const fs::path data = dir.path() / "Data";
    writeTable(data / "t.dbf", table({F{"N", 'C', 5}}, {{"small"}}));
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(data, old);
    engine::Database db(dir.path());
    const std::string sql = "SELECT T.N FROM Data\\T.dbf T";
    EXPECT_EQ(rowsOf(*db.run(sql)), (Rows{{"small"}}));
    writeTable(data / "T.DBF", table({F{"N", 'C', 5}}, {{"large"}}));
    fs::last_write_time(data, old);
    EXPECT_EQ(rowsOf(*db.run(sql)), (Rows{{"large"}}));
    fs::remove(data / "T.DBF");
    fs::remove(data / "t.dbf");
    fs::last_write_time(data, old);
    const auto error = errorFrom(db, sql);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), engine::ErrorKind::FileMissing) << error->what();
}

TEST(Paths, MessagesNameTheAbsoluteFolderSearched)
{
    TempDir dir;
    writeDirectory(dir.path());
    fs::create_directories(dir.path() / "Data" / "Folder.dbf");
    const std::string root = fs::canonical(dir.path()).string();
    struct Case {
        std::string sql;
        std::string message;
    };
    const Case cases[] = {
        {"SELECT F.NAME FROM data\\FIRMA2.dbf F",
         "Файл таблицы не найден: data\\FIRMA2.dbf (папка " + root + "/Data)"},
        {"SELECT F.NAME FROM Архив\\Год\\FIRMA.dbf F",
         "Файл таблицы не найден: Архив\\Год\\FIRMA.dbf (папка " + root + "/Архив/Год)"},
        {"SELECT F.NAME FROM FIRMA.dbf F",
         "Файл таблицы не найден: FIRMA.dbf (папка " + root + ")"},
        {"SELECT F.NAME FROM Data\\Folder.dbf F",
         "Файл таблицы не читается: Data\\Folder.dbf (папка " + root +
             "/Data): это папка, а не файл"},
        {std::string("SELECT F.NAME FROM Data\\FIRMA.dbf\0x F", 37),
         "Недопустимый путь к таблице: в нём нулевой байт после «Data\\FIRMA.dbf»"},
    };
    // Relative to the working directory as the program is started: the folder is still whole.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    engine::Database db(".");
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(db, w(c.sql)), c.message) << c.sql;
    fs::current_path(before);
}

TEST(HostileFile, LargeTableRewrittenOrReplacedWhileResultsAreOpenKeepsThem)
{
    // Tables of more than a megabyte, read long after they were written, take the path that
    // packs their records and gives pages back. Results of every kind (rows, a sort by ranks,
    // a join through a key index) stay open while the files are rewritten in place and then
    // replaced by a rename; each keeps the rows it had, and each new run sees the new files.
    TempDir dir;
    const fs::path people = dir.path() / "Data" / "P.dbf";
    const fs::path phones = dir.path() / "Data" / "T.dbf";
    auto write = [&](const fs::path &file, const dbfwriter::Table &t) {
        writeTable(file, t);
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    auto generation = [&](int g, const fs::path &peopleFile, const fs::path &phonesFile) {
        std::vector<std::vector<std::string>> p, t;
        for (int i = 0; i < 40000 + g * 1000; ++i) {
            p.push_back({std::to_string(i), "NAME" + std::to_string((i * 7919 + g) % 40000),
                         std::to_string(i % 97)});
            t.push_back({std::to_string(2000000 + i + g), std::to_string(i)});
        }
        write(peopleFile, table({F{"K", 'N', 8}, F{"NAME", 'C', 24}, F{"GROUPNO", 'N', 4}}, p));
        write(phonesFile, table({F{"NTLF", 'N', 7}, F{"K", 'N', 8}}, t));
        ASSERT_GT(fs::file_size(peopleFile), engine::memory::kLargeBlock);
    };
    // The search first: its first read of each file keeps only the records it finds.
    const std::vector<std::string> texts = {
        "SELECT P.K, P.GROUPNO FROM Data\\P.dbf P WHERE P.NAME = 'NAME7'",
        "SELECT P.NAME, P.GROUPNO FROM Data\\P.dbf P",
        "SELECT P.NAME, P.K FROM Data\\P.dbf P ORDER BY P.NAME",
        "SELECT T.NTLF, P.NAME FROM Data\\T.dbf T, Data\\P.dbf P WHERE T.K = P.K ORDER BY T.NTLF",
        "SELECT COUNT(T.NTLF) FROM Data\\T.dbf T, Data\\P.dbf P WHERE T.K = P.K"};
    generation(0, people, phones);
    engine::Database db(dir.path());
    std::vector<std::shared_ptr<const engine::Result>> open;
    std::vector<Rows> seen;
    std::vector<std::string> counts;
    auto runAll = [&] {
        for (const auto &sql : texts) {
            open.push_back(db.run(sql));
            seen.push_back(rowsOf(*open.back()));
        }
        counts.push_back(seen.back()[0][0]);
    };
    runAll();
    generation(1, people, phones); // rewritten in place: same files, new content
    runAll();
    generation(2, people.parent_path() / "P.new", phones.parent_path() / "T.new");
    fs::rename(people.parent_path() / "P.new", people); // replaced: new files under old names
    fs::rename(phones.parent_path() / "T.new", phones);
    open.erase(open.begin()); // one result of the first files goes while the others stay
    seen.erase(seen.begin());
    runAll();
    ASSERT_EQ(open.size(), 3 * texts.size() - 1);
    for (std::size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(rowsOf(*open[i]), seen[i]) << i;
    // The first files' tables go with their last results; what the later ones hold, possibly
    // placed where those tables gave pages back, stays whole.
    open.erase(open.begin(), open.begin() + std::ptrdiff_t(texts.size() - 1));
    seen.erase(seen.begin(), seen.begin() + std::ptrdiff_t(texts.size() - 1));
    runAll();
    for (std::size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(rowsOf(*open[i]), seen[i]) << i;
    // Each generation gave its own rows: 40,000, 41,000, 42,000 people.
    EXPECT_EQ(counts, (std::vector<std::string>{"40000", "41000", "42000", "42000"}));
}

// Records of a table that the reader cuts into many pieces (over 4 MB, with 121-byte records),
// each column with the events that change what it becomes, placed in early and late pieces;
// keys that repeat (REP) and keys that do not (K, I); texts that repeat (NAME) and texts that
// seldom do (U).
dbfwriter::Table piecedTable(std::size_t n)
{
    const std::size_t late = n - 3; // in the last piece
    std::vector<std::vector<std::string>> records;
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string k = i % 97 == 5 ? "***" : i % 13 == 0 ? "" : std::to_string(i * 7);
        // BIG becomes floating point for one fraction near the end.
        const std::string big = i == late ? "1.5" : std::to_string(i * 1000003);
        // MIX holds an integer no double keeps exactly near the start, so its late fraction
        // reads as empty; FRB has its fraction early and the inexact integer late.
        const std::string mix = i == late ? "2.25"
                                : i == 5  ? "9007199254740993"
                                          : std::to_string(-17 - int(i));
        const std::string frb = i == 3      ? "0.5"
                                : i == late ? "9007199254740995"
                                            : std::to_string(42 + i);
        // BAD has stars early and text that is no number late.
        const std::string bad = i == late ? "x" : i % 1000 == 1 ? "******" : std::to_string(i);
        records.push_back({"N" + std::to_string(i % 1000), k, big, mix, frb, bad,
                           std::to_string(i) + ".25", std::to_string(int(i) - 500),
                           std::to_string(i) + "e-3", std::to_string(i / 2),
                           i % 11 == 0 ? "" : std::to_string(i * 7919 % 100003)});
    }
    auto t = table({F{"NAME", 'C', 4}, F{"K", 'N', 8}, F{"BIG", 'N', 18}, F{"MIX", 'N', 18},
                    F{"FRB", 'N', 18}, F{"BAD", 'N', 6}, F{"R", 'N', 12, 2}, F{"I", 'I', 4},
                    F{"FL", 'F', 20}, F{"REP", 'N', 6}, F{"U", 'C', 6}},
                   std::move(records));
    t.deleted.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        t.deleted[i] = i % 31 == 7;
    return t;
}

// Writes the table dated an hour ago, so that the readers take it as settled and read it
// through the block, not whole.
void writeSettled(const fs::path &path, const dbfwriter::Table &t)
{
    writeTable(path, t);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// What a query could see of a table, cell by cell, with its numbers' storage and faults.
std::string everything(const engine::dbf::Table &t)
{
    using engine::dbf::NumericColumn;
    std::string out = std::to_string(t.recordCount()) + " " + std::to_string(t.liveCount()) + " " +
                      std::to_string(t.heldBytes().size()) + "\n";
    out += std::string(t.heldBytes()); // packed or converted, byte for byte
    for (const auto &line : t.info().lenient)
        out += line + "\n";
    for (const auto &c : t.info().emptyCells)
        out += std::to_string(c.record) + ":" + std::to_string(c.field) + ":" +
               std::to_string(int(c.why)) + " ";
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
        if (!engine::dbf::isNumeric(t.fields()[f].type)) {
            out += "\nranks:";
            for (const std::uint32_t rank : t.ranks(f).rank)
                out += " " + std::to_string(rank);
            continue;
        }
        const NumericColumn *col = nullptr;
        try {
            col = &t.numeric(f, "T.dbf");
        } catch (const engine::Error &e) {
            out += std::string("\n") + e.what();
            continue;
        }
        out += "\nstorage " + std::to_string(int(col->storage())) + ":";
        for (std::uint32_t r = 0; r < t.recordCount(); ++r) {
            if (col->isNull(r))
                out += " -";
            else if (col->isFloat())
                out += " " + std::to_string(col->real(r));
            else
                out += " " + std::to_string(col->integer(r));
        }
        if (col->isFloat())
            continue;
        // The key index on the field: the rows each live record's key finds, in order.
        const auto held = t.index({f});
        const engine::dbf::KeyIndex &index = *held;
        out += "\nindex" + std::string(index.unique() ? " unique:" : ":");
        for (std::uint32_t r = 0; r < t.recordCount(); ++r) {
            if (t.isDeleted(r) || col->isNull(r))
                continue;
            const std::int64_t key = col->integer(r);
            for (auto h = index.first(&key); h != engine::dbf::KeyIndex::kEnd; h = index.next(h))
                if (index.matches(h, &key))
                    out += " " + std::to_string(index.row(h));
            out += ";";
        }
    }
    return out;
}

// A key index finds, for every key, the rows given with it in the order given, whichever way
// it lays them out: keys given once, keys given once and rising with the entries (one bit per
// slot), keys repeated over rows in the order of their keys (entry e is then row e, and no
// list of rows is kept) or in another order, rows with gaps, and keys too far apart to be
// indexed by value. Built over entries that are their rows, it finds the same without a list;
// a unique one finds a batch of keys as one key at a time does. On one thread, and on eight
// over pieces of the entries, whose keys may rise within each piece and fall between two.
// A table whose records keep nothing but the deletion flag once their numbers are parsed (a
// telephone table) holds one flag for all its records when none is deleted, and each record's
// flag otherwise: packed in place or through the block, on one thread and on eight, every
// record reads as live or deleted as in the file, and queries count and join its rows alike.
TEST(Fields, RecordsOfNothingButTheirFlagKeepOneForAllWhenNoneIsDeleted)
{
    constexpr std::uint32_t n = 50011;
    const std::vector<std::pair<const char *, std::vector<std::uint32_t>>> deletions = {
        {"none deleted", {}},
        {"the first deleted", {0}},
        {"some deleted", {1, 4999, n / 2, n - 1}}};
    for (const auto &[what, deleted] : deletions) {
        SCOPED_TRACE(what);
        std::vector<std::vector<std::string>> records;
        for (std::uint32_t i = 0; i < n; ++i)
            records.push_back({std::to_string(3 * i + 1), std::to_string(i % 100)});
        dbfwriter::Table t = table({F{"K", 'N', 8}, F{"J", 'N', 4}}, std::move(records));
        t.deleted.assign(n, false);
        for (const std::uint32_t r : deleted)
            t.deleted[r] = true;
        TempDir dir;
        writeSettled(dir.path() / "T.dbf", t);
        writeTable(dir.path() / "J.dbf", table({F{"J", 'N', 4}, F{"NAME", 'C', 4}},
                                               {{"7", "sev"}, {"99", "nin"}, {"100", "non"}}));
        const std::string image = dbfwriter::image(t);
        const std::size_t header = 32 + 2 * 32 + 1;
        for (const int threads : {1, 8}) {
            engine::parallel::ScopedThreads pinned(threads);
            const std::shared_ptr<const engine::dbf::Table> inPlace = tableOf(image, true);
            engine::dbf::TableCache cache;
            const auto streamed = cache.open(dir.path(), "T.dbf", {{}, {{"K", "J"}}});
            for (const auto &read : {inPlace, streamed}) {
                SCOPED_TRACE((read == inPlace ? "in place, " : "through the block, ") +
                             std::to_string(threads) + " threads");
                ASSERT_EQ(read->recordCount(), n);
                EXPECT_EQ(read->liveCount(), n - deleted.size());
                EXPECT_EQ(read->heldBytes().size(), header + (deleted.empty() ? 1 : n));
                std::size_t wrong = 0;
                const auto &k = read->numeric(0, "T.dbf");
                for (std::uint32_t r = 0; r < n; ++r) {
                    wrong += read->isDeleted(r) != bool(t.deleted[r]);
                    wrong += k.isNull(r) != bool(t.deleted[r]);
                    wrong += !t.deleted[r] && k.integer(r) != 3 * std::int64_t(r) + 1;
                }
                EXPECT_EQ(wrong, 0u);
            }
            engine::Database db(dir.path());
            std::int64_t sevens = 0;
            for (std::uint32_t r = 0; r < n; ++r)
                sevens += !t.deleted[r] && (r % 100 == 7 || r % 100 == 99);
            EXPECT_EQ(db.run("SELECT COUNT(T.K) FROM T.dbf T")->integer(0, 0),
                      std::int64_t(n - deleted.size()));
            EXPECT_EQ(
                db.run("SELECT COUNT(*) FROM T.dbf T, J.dbf J WHERE J.J = T.J")->integer(0, 0),
                sevens);
            for (const std::uint32_t r : {99u, 4999u}) { // J = 99
                const std::string k = std::to_string(3 * r + 1);
                EXPECT_EQ(rowsOf(*db.run("SELECT J.NAME, T.K FROM T.dbf T, J.dbf J WHERE "
                                         "J.J = T.J AND T.K = " +
                                         k)),
                          t.deleted[r] ? Rows{} : (Rows{{"nin", k}}))
                    << r;
            }
        }
    }
}

TEST(KeyIndex, FindsEveryRowOfAKeyInTheOrderGiven)
{
    struct Case {
        const char *name;
        std::function<std::uint32_t(std::uint32_t)> row; // of entry i
        std::function<std::int64_t(std::uint32_t)> key;  // of entry i
        // The most bytes the index may hold for each entry, without a list of rows where the
        // entries are the rows; 0: no bound.
        double most = 0;
    };
    for (const auto &[n, threads] : {std::pair<std::uint32_t, int>{1000, 1}, {70000, 8}}) {
        engine::parallel::ScopedThreads pinned(threads);
        const std::vector<Case> cases = {
            {"unique", [](std::uint32_t i) { return i; },
             [n = n](std::uint32_t i) { return std::int64_t(7919) * i % n; }},
            // Slots from -6 on, three of every eight taken: a bit each, not a number each.
            {"unique, rising", [](std::uint32_t i) { return i; },
             [](std::uint32_t i) { return std::int64_t(i / 3 * 8 + i % 3) - 6; }, 1},
            {"unique, rising, rows with gaps", [](std::uint32_t i) { return 3 * i + 2; },
             [n = n](std::uint32_t i) { return std::int64_t(i) * 2 + (i > n / 2 ? 1 : 0); }, 5},
            // Every slot taken, entries the rows: a bit each as well.
            {"unique, rising, every slot taken", [](std::uint32_t i) { return i; },
             [](std::uint32_t i) { return std::int64_t(i) + 1; }, 1},
            // No slot left empty: a number per slot holds less than the list and the bits.
            {"unique, rising, every slot taken, rows with gaps",
             [](std::uint32_t i) { return 2 * i; }, [](std::uint32_t i) { return i; }, 4},
            {"unique, rising but for the last two", [](std::uint32_t i) { return i; },
             [n = n](std::uint32_t i) { return i == n - 2   ? n
                                               : i == n - 1 ? n - 1
                                                            : i; }},
            // On eight threads the fall lies where two pieces of the entries meet.
            {"unique, rising in each half", [](std::uint32_t i) { return i; },
             [n = n](std::uint32_t i) { return i < n / 2 ? i + n : i; }},
            {"repeated, in key order", [](std::uint32_t i) { return i; },
             [](std::uint32_t i) { return 5 + i / 3; }},
            {"repeated, in key order but for one row", [](std::uint32_t i) { return i; },
             [n = n](std::uint32_t i) { return i == n * 3 / 5 ? 0 : 5 + i / 3; }},
            {"repeated, another order", [](std::uint32_t i) { return i; },
             [](std::uint32_t i) { return i % 97; }},
            {"repeated, rows with gaps", [](std::uint32_t i) { return 2 * i + 1; },
             [](std::uint32_t i) { return i / 4; }},
            {"far apart", [](std::uint32_t i) { return i; },
             [](std::uint32_t i) { return std::int64_t(i % 50) * 1'000'000'007; }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " entries");
            engine::memory::LargeVector<std::uint32_t> rows(n);
            std::map<std::int64_t, std::vector<std::uint32_t>> expected;
            for (std::uint32_t i = 0; i < n; ++i) {
                rows[i] = c.row(i);
                expected[c.key(i)].push_back(rows[i]);
            }
            const auto ix =
                engine::dbf::KeyIndex::build(std::move(rows), 1, [&](std::size_t i, std::size_t) {
                    return c.key(static_cast<std::uint32_t>(i));
                });
            std::size_t most = 0;
            for (const auto &[key, want] : expected) {
                std::vector<std::uint32_t> got;
                for (auto h = ix.first(&key); h != engine::dbf::KeyIndex::kEnd; h = ix.next(h))
                    if (ix.matches(h, &key))
                        got.push_back(ix.row(h));
                EXPECT_EQ(got, want) << key;
                most = std::max(most, want.size());
            }
            EXPECT_GE(ix.mostMatches(), most);
            EXPECT_EQ(ix.unique(), most == 1);
            const std::int64_t absent = -3;
            for (auto h = ix.first(&absent); h != engine::dbf::KeyIndex::kEnd; h = ix.next(h))
                EXPECT_FALSE(ix.matches(h, &absent));

            // Every key from below the least to past the greatest in one batch, every fifth
            // marked invalid, through an index of the entries given or of the rows.
            auto batch = [&](const engine::dbf::KeyIndex &index) {
                std::vector<std::int64_t> keys;
                for (std::int64_t k = expected.begin()->first - 8;
                     k < expected.rbegin()->first + 100; ++k)
                    keys.push_back(k);
                std::vector<std::uint8_t> valid(keys.size());
                std::vector<std::uint32_t> wantAt, wantRows;
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    valid[i] = i % 5 != 0;
                    const auto found = expected.find(keys[i]);
                    if (valid[i] && found != expected.end()) {
                        wantAt.push_back(std::uint32_t(i));
                        wantRows.push_back(found->second.front());
                    }
                }
                std::vector<std::uint32_t> at(keys.size()), got(keys.size());
                at.resize(
                    index.findEach(keys.data(), valid.data(), keys.size(), at.data(), got.data()));
                got.resize(at.size());
                EXPECT_EQ(at, wantAt);
                EXPECT_EQ(got, wantRows);
                // The same keys read from a 32-bit column through rows in reverse, the invalid
                // ones NULL there.
                std::vector<std::int32_t> column(keys.size());
                std::vector<std::uint32_t> through(keys.size());
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    through[i] = std::uint32_t(keys.size() - 1 - i);
                    column[through[i]] =
                        valid[i] ? std::int32_t(keys[i]) : engine::dbf::NumericColumn::kNull32;
                }
                auto expectFound = [&](const engine::dbf::KeyIndex::KeyColumn &part,
                                       const char *from) {
                    at.assign(keys.size(), 0);
                    got.assign(keys.size(), 0);
                    at.resize(index.findEachOf(&part, keys.size(), at.data(), got.data()));
                    got.resize(at.size());
                    EXPECT_EQ(at, wantAt) << from;
                    EXPECT_EQ(got, wantRows) << from;
                };
                expectFound({column.data(), through.data()}, "from a column");
                // And from a 16-bit column, where the keys fit one.
                if (std::all_of(keys.begin(), keys.end(),
                                [](std::int64_t k) { return k > INT16_MIN && k <= INT16_MAX; })) {
                    std::vector<std::int16_t> narrow(keys.size());
                    for (std::size_t i = 0; i < keys.size(); ++i)
                        narrow[i] = column[i] == engine::dbf::NumericColumn::kNull32
                                        ? engine::dbf::NumericColumn::kNull16
                                        : std::int16_t(column[i]);
                    expectFound({narrow.data(), through.data()}, "from a 16-bit column");
                }
            };
            if (ix.unique())
                batch(ix);

            bool entriesAreRows = true;
            for (std::uint32_t i = 0; i < n; ++i)
                entriesAreRows = entriesAreRows && c.row(i) == i;
            if (!entriesAreRows) {
                if (c.most > 0) {
                    EXPECT_LE(double(ix.bytes()), c.most * n);
                }
                continue;
            }
            const auto overRows =
                engine::dbf::KeyIndex::buildOverRows(n, 1, [&](std::size_t i, std::size_t) {
                    return c.key(static_cast<std::uint32_t>(i));
                });
            for (const auto &[key, want] : expected) {
                std::vector<std::uint32_t> got;
                for (auto h = overRows.first(&key); h != engine::dbf::KeyIndex::kEnd;
                     h = overRows.next(h))
                    if (overRows.matches(h, &key))
                        got.push_back(overRows.row(h));
                EXPECT_EQ(got, want) << "without a list, " << key;
            }
            EXPECT_EQ(overRows.unique(), ix.unique());
            if (overRows.unique())
                batch(overRows);
            EXPECT_LE(double(overRows.bytes()), c.most > 0 ? c.most * n : double(ix.bytes()));
        }
    }
}

// A unique index on two parts finds a batch of keys read from two 32-bit columns as it finds
// each key alone; a NULL in either part finds nothing, even where a wider column gave the index
// the key that NULL is stored as.
TEST(KeyIndex, FindsKeysOfTwoPartsStraightFromTheirColumns)
{
    constexpr std::int32_t null = engine::dbf::NumericColumn::kNull32;
    engine::memory::LargeVector<std::uint32_t> rows(100);
    for (std::uint32_t i = 0; i < 100; ++i)
        rows[i] = 3 * i;
    const auto ix =
        engine::dbf::KeyIndex::build(std::move(rows), 2, [](std::size_t i, std::size_t p) {
            return p == 0 ? std::int64_t(null) + std::int64_t(i / 10) : std::int64_t(2 * (i % 10));
        });
    ASSERT_TRUE(ix.unique());
    std::vector<std::int32_t> a, b;
    for (std::int32_t x = 0; x <= 11; ++x)
        for (std::int32_t y = -1; y <= 20; ++y) {
            a.push_back(null + x); // x = 0: NULL
            b.push_back(y == 4 ? null : y);
        }
    std::vector<std::uint32_t> wantAt, wantRows;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::int64_t key[] = {a[i], b[i]};
        const std::uint32_t h = ix.first(key);
        if (a[i] != null && b[i] != null && h != engine::dbf::KeyIndex::kEnd) {
            wantAt.push_back(std::uint32_t(i));
            wantRows.push_back(ix.row(h));
        }
    }
    // 9 x 9: of the keys, those whose parts the probes do not hold as NULL.
    ASSERT_EQ(wantAt.size(), 81u);
    std::vector<std::uint32_t> identity(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        identity[i] = std::uint32_t(i);
    const engine::dbf::KeyIndex::KeyColumn parts[] = {{a.data(), identity.data()},
                                                      {b.data(), identity.data()}};
    std::vector<std::uint32_t> at(a.size()), got(a.size());
    at.resize(ix.findEachOf(parts, a.size(), at.data(), got.data()));
    got.resize(at.size());
    EXPECT_EQ(at, wantAt);
    EXPECT_EQ(got, wantRows);
}

// The count of bits that a ranked index uses where the processor has no instruction for it
// (this machine may never take that path) agrees with the standard one.
TEST(KeyIndex, CountsBitsAsTheInstructionDoes)
{
    std::vector<std::uint64_t> words = {0, ~std::uint64_t(0), 0x5555555555555555ull,
                                        0x8000000000000001ull};
    for (int b = 0; b < 64; ++b) {
        words.push_back(std::uint64_t(1) << b);
        words.push_back((std::uint64_t(1) << b) - 1);
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000; ++i)
        words.push_back(random());
    for (const std::uint64_t x : words)
        EXPECT_EQ(engine::dbf::bits::count(x), unsigned(std::popcount(x))) << x;
}

// A numeric column's arrays are not cleared before its records are read: every row is written
// once, a deleted record's as NULL. A column learns whether any live record reads as NULL, and
// a key column where none does and no record is deleted is indexed without a list of its rows;
// a NULL anywhere (the first record, a piece in the middle, the last record) keeps its record
// out of the index, whichever way the table is read, on one thread and on eight.
TEST(ParallelReading, ANullAnywhereInAKeyColumnIsSeenAndLeftOutOfTheIndex)
{
    constexpr std::uint32_t n = 40009; // some ten pieces of records
    const std::vector<std::pair<const char *, std::optional<std::uint32_t>>> blanks = {
        {"no NULL", std::nullopt},
        {"NULL first", 0},
        {"NULL in the middle", n / 2 + 17},
        {"NULL last", n - 1}};
    enum class Reader { Whole, Packed, Block, Part };
    const std::vector<std::pair<const char *, Reader>> readers = {
        {"whole", Reader::Whole},
        {"packed in place", Reader::Packed},
        {"through the block, packed", Reader::Block},
        {"the fields named", Reader::Part}};
    for (const bool deleted : {false, true})
        for (const auto &[blankName, blank] : blanks) {
            std::vector<std::vector<std::string>> records;
            for (std::uint32_t i = 0; i < n; ++i)
                records.push_back({"N", i == blank ? "" : std::to_string(3 * i + 1),
                                   std::to_string(i % 1000), std::string(90, 'x')});
            dbfwriter::Table t =
                table({F{"NAME", 'C', 4}, F{"K", 'N', 8}, F{"J", 'N', 6}, F{"FILL", 'C', 90}},
                      std::move(records));
            t.deleted.assign(n, false);
            for (std::uint32_t i = 0; deleted && i < n; ++i)
                t.deleted[i] = i % 31 == 7;
            TempDir dir;
            writeSettled(dir.path() / "Old.dbf", t);
            writeTable(dir.path() / "New.dbf", t);
            const std::string image = dbfwriter::image(t);
            for (const auto &[readerName, reader] : readers)
                for (const int threads : {1, 8}) {
                    SCOPED_TRACE(std::string(blankName) + (deleted ? ", records deleted, " : ", ") +
                                 readerName + ", " + std::to_string(threads) + " threads");
                    engine::parallel::ScopedThreads pinned(threads);
                    engine::dbf::TableCache cache;
                    std::shared_ptr<const engine::dbf::Table> read;
                    if (reader == Reader::Whole || reader == Reader::Packed) {
                        read = tableOf(image, reader == Reader::Packed);
                    } else {
                        read =
                            cache.open(dir.path(), reader == Reader::Block ? "Old.dbf" : "New.dbf",
                                       {{}, std::vector<std::string>{"K", "J"}});
                    }
                    const auto &k = read->numeric(1, "T.dbf");
                    const auto &j = read->numeric(2, "T.dbf");
                    EXPECT_EQ(k.mayHoldNull(), blank.has_value());
                    EXPECT_FALSE(j.mayHoldNull());
                    const auto index = read->index({1});
                    EXPECT_TRUE(index->unique());
                    const std::int64_t null = engine::dbf::NumericColumn::kNull32;
                    EXPECT_EQ(index->first(&null), engine::dbf::KeyIndex::kEnd);
                    std::size_t wrong = 0;
                    for (std::uint32_t r = 0; r < n; ++r) {
                        const bool gone = t.deleted[r] || r == blank;
                        wrong += k.isNull(r) != gone;
                        wrong += j.isNull(r) != bool(t.deleted[r]);
                        const std::int64_t key = 3 * std::int64_t(r) + 1;
                        const std::uint32_t h = index->first(&key);
                        wrong += gone ? h != engine::dbf::KeyIndex::kEnd
                                      : h == engine::dbf::KeyIndex::kEnd || index->row(h) != r;
                    }
                    EXPECT_EQ(wrong, 0u);
                    // Without a list of rows, a bit for each of the 3n slots.
                    if (!blank && !deleted) {
                        EXPECT_LT(index->bytes(), std::size_t(n));
                    }
                }
        }
}

TEST(ParallelReading, GivesTheTableOneThreadReads)
{
    // Tables of many pieces (a count that is no multiple of the piece size), and one below a
    // piece, read with and without dropping the number bytes: on one thread and on eight.
    for (const std::size_t n : {std::size_t(40009), std::size_t(100)}) {
        const std::string image = dbfwriter::image(piecedTable(n));
        for (const bool drop : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (drop ? " records, packed" : " records"));
            // The table, and all of it as seen with its indexes built on as many threads.
            auto read = [&](int threads) {
                engine::parallel::ScopedThreads pinned(threads);
                auto t = tableOf(image, drop);
                return std::make_pair(t, everything(*t));
            };
            const auto [one, seenByOne] = read(1);
            const auto [eight, seenByEight] = read(8);
            EXPECT_EQ(seenByEight, seenByOne);
            EXPECT_NE(seenByOne.find("index unique:"), std::string::npos);
            EXPECT_NE(seenByOne.find("index:"), std::string::npos);

            // What the late cells made of their columns, named by their record.
            const std::string late = std::to_string(n - 2);
            EXPECT_EQ(one->numeric(2, "T.dbf").storage(),
                      engine::dbf::NumericColumn::Storage::Double);
            EXPECT_EQ(one->numeric(2, "T.dbf").real(std::uint32_t(n - 3)), 1.5);
            // The cells that read as empty, each under its cause, whatever piece they lie in.
            auto emptyIn = [&](std::size_t field) {
                std::vector<std::pair<std::uint32_t, EmptyCell>> out;
                for (const auto &c : eight->info().emptyCells)
                    if (c.field == field && c.why != EmptyCell::Stars)
                        out.emplace_back(c.record + 1, c.why);
                return out;
            };
            const auto at = std::uint32_t(n - 2);
            EXPECT_EQ(emptyIn(3), (std::vector<std::pair<std::uint32_t, EmptyCell>>{
                                      {at, EmptyCell::Fraction}}));
            EXPECT_EQ(emptyIn(4),
                      (std::vector<std::pair<std::uint32_t, EmptyCell>>{{4, EmptyCell::Fraction}}));
            EXPECT_EQ(emptyIn(5), (std::vector<std::pair<std::uint32_t, EmptyCell>>{
                                      {at, EmptyCell::NotANumber}}));
            EXPECT_TRUE(eight->numeric(5, "T.dbf").isNull(at - 1));
            EXPECT_FALSE(eight->numeric(5, "T.dbf").isNull(at - 2));
        }
    }
}

TEST(ParallelReading, ASettledFileReadThroughTheBlockIsTheTablePackedInPlace)
{
    // A settled file that a query reads whole has its numbers parsed from the block it passes
    // through and only the rest of each record written into the table: the same table, byte
    // for byte and cell for cell, as the whole file read and packed in place, on one thread
    // and on eight, with many pieces and with one.
    for (const std::size_t n : {std::size_t(80009), std::size_t(100)}) {
        SCOPED_TRACE(n);
        TempDir dir;
        const dbfwriter::Table t = piecedTable(n);
        writeSettled(dir.path() / "T.dbf", t);
        const std::string image = dbfwriter::image(t);
        const auto inPlace = tableOf(image, true);
        std::vector<std::string> names;
        for (const auto &f : inPlace->fields())
            names.push_back(f.name);
        for (const int threads : {1, 8}) {
            engine::parallel::ScopedThreads pinned(threads);
            engine::dbf::TableCache cache;
            const auto streamed = cache.open(dir.path(), "T.dbf", {{}, names});
            EXPECT_FALSE(streamed->partial());
            EXPECT_EQ(everything(*streamed), everything(*inPlace)) << threads;
            EXPECT_EQ(cache.open(dir.path(), "T.dbf"), streamed); // kept
        }
    }
}

TEST(ParallelReading, ASearchReadAloneGivesWhatTheWholeTableGives)
{
    // A search's first read of a file of several pieces keeps only the records that hold its
    // text, on one thread and on eight; what the records it leaves out hold still decides
    // what each column becomes: MIX holds an integer no double keeps exactly in record 6
    // (N5, left out), so the fraction of record 80007 (N6, kept, in the last piece) reads as
    // empty, as it does in the whole table.
    TempDir dir;
    writeTable(dir.path() / "T.dbf", piecedTable(80009));
    ASSERT_GT(fs::file_size(dir.path() / "T.dbf"), std::size_t(8) << 20);
    const std::string text = "SELECT T.K, T.BIG, T.MIX, T.FRB, T.BAD, T.R, T.I, T.FL, T.REP, "
                             "T.U FROM T.dbf T WHERE T.NAME = 'N6' AND T.U <> 'x'";
    engine::Database whole(dir.path());
    whole.run("SELECT T.K FROM T.dbf T");
    const Rows expected = rowsOf(*whole.run(text));
    ASSERT_EQ(expected.size(), 78u); // 80 hold the text, 2 of them deleted
    EXPECT_EQ(expected.back()[2], "<NULL>");
    for (const int threads : {1, 8}) {
        engine::parallel::ScopedThreads pinned(threads);
        engine::Database alone(dir.path());
        EXPECT_EQ(rowsOf(*alone.run(text)), expected) << threads;
    }
}

TEST(ParallelReading, ThreadsAskingAtOnceShareOneTableAndItsColumns)
{
    // Eight threads open one large file under two spellings and ask for its ranks and its key
    // index at once, and whether that index is built yet (as the planner does) while another
    // may be building it: one table, and each derived column built once.
    TempDir dir;
    writeTable(dir.path() / "T.dbf", piecedTable(40009));
    engine::dbf::TableCache cache;
    const auto both = cache.openAll(dir.path(), {"T.dbf", "t.DBF"});
    ASSERT_EQ(both[0], both[1]);
    engine::dbf::TableCache fresh;
    struct Seen {
        const engine::dbf::Table *table = nullptr;
        const void *ranks = nullptr;
        const void *index = nullptr;
    };
    std::vector<Seen> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            const auto t = fresh.open(dir.path(), i % 2 ? "T.dbf" : "t.dbf");
            t->numeric(1, "T.dbf");
            const bool before = t->hasIndex({1});
            seen[i] = {t.get(), &t->ranks(0), t->index({1}).get()};
            EXPECT_TRUE(t->hasIndex({1})) << "built before: " << before;
        });
    for (auto &t : threads)
        t.join();
    for (const Seen &s : seen) {
        EXPECT_EQ(s.table, seen[0].table);
        EXPECT_EQ(s.ranks, seen[0].ranks);
        EXPECT_EQ(s.index, seen[0].index);
    }
}

// An N field of four bytes without decimals is held in 16 bits a row, and reads cell for cell
// as the same cells in a five-byte field (32 bits a row) do, whichever way the table is read:
// its extremes and NULLs, the cells that read as empty with their cause, and the fraction that
// makes it floating point, late in the table or in a record that a search leaves out.
TEST(NarrowNumbers, ReadAsTheSameCellsInAWiderFieldWhateverTheReader)
{
    constexpr std::uint32_t n = 60011; // many pieces of records, and two of the block reader
    const std::uint32_t late = n - 3;
    const std::vector<std::string> plain = {"-999", "9999", "0",    "",   "  -5", "+12",
                                            "7  ",  "1.00", "0042", "-0", "  18", "-1"};
    std::vector<std::vector<std::string>> records;
    for (std::uint32_t i = 0; i < n; ++i) {
        // P: values across the whole range and every way of writing them; Q: a fraction late;
        // B: stars early and text late; S: a fraction in a record that the search leaves out.
        const std::string p =
            i % 7 == 3 ? plain[i / 7 % plain.size()] : std::to_string(int(i % 10999) - 999);
        const std::string q = i == late ? "1.5" : std::to_string(i % 1000);
        const std::string b = i == 1001    ? "****"
                              : i == late  ? "12A4"
                              : i % 5 == 0 ? ""
                                           : "-" + std::to_string(i % 1000);
        const std::string name = i % 1000 == 6 ? "N6" : "M" + std::to_string(i % 10);
        const std::string f = name != "N6" && i == n / 2 ? "2.5" : std::to_string(i % 100);
        records.push_back({name, std::string(60, 'x'), p, p, q, q, b, b, f, f});
    }
    dbfwriter::Table t = table({F{"NAME", 'C', 4}, F{"FILL", 'C', 60}, F{"P4", 'N', 4},
                                F{"P5", 'N', 5}, F{"Q4", 'N', 4}, F{"Q5", 'N', 5}, F{"B4", 'N', 4},
                                F{"B5", 'N', 5}, F{"S4", 'N', 4}, F{"S5", 'N', 5}},
                               std::move(records));
    t.deleted.assign(n, false);
    for (std::uint32_t i = 0; i < n; ++i)
        t.deleted[i] = i % 29 == 11;
    TempDir dir;
    writeSettled(dir.path() / "Old.dbf", t);
    writeTable(dir.path() / "New.dbf", t);
    const std::string image = dbfwriter::image(t);
    t.languageDriver = 0; // its page recognised from the texts: read whole
    writeTable(dir.path() / "Unmarked.dbf", t);
    using Storage = engine::dbf::NumericColumn::Storage;
    const std::vector<std::string> names = {"P4", "P5", "Q4", "Q5", "B4", "B5", "S4", "S5"};
    std::vector<std::int64_t> keys;
    for (std::int64_t k = -999; k <= 9999; k += 3)
        keys.push_back(k);
    const auto keySet = std::make_shared<const engine::dbf::KeySet>(keys);
    enum class Reader { Whole, Packed, Block, Fields, Search, SearchUnmarked, Keys };
    const std::vector<std::pair<const char *, Reader>> readers = {
        {"whole", Reader::Whole},
        {"packed in place", Reader::Packed},
        {"through the block, packed", Reader::Block},
        {"the fields named", Reader::Fields},
        {"a search", Reader::Search},
        {"a search of a file without its page", Reader::SearchUnmarked},
        {"the keys of another table", Reader::Keys}};
    for (const auto &[readerName, reader] : readers)
        for (const int threads : {1, 8}) {
            SCOPED_TRACE(std::string(readerName) + ", " + std::to_string(threads) + " threads");
            engine::parallel::ScopedThreads pinned(threads);
            engine::dbf::TableCache cache;
            std::shared_ptr<const engine::dbf::Table> read;
            if (reader == Reader::Whole || reader == Reader::Packed) {
                read = tableOf(image, reader == Reader::Packed);
            } else if (reader == Reader::Block || reader == Reader::Fields) {
                read = cache.open(dir.path(), reader == Reader::Block ? "Old.dbf" : "New.dbf",
                                  {{}, names});
            } else if (reader == Reader::Search) {
                read = cache.open(dir.path(), "New.dbf", {{{"NAME", "N6"}}, names});
                ASSERT_TRUE(read->partial());
                ASSERT_LT(read->recordCount(), 100u);
            } else if (reader == Reader::SearchUnmarked) {
                read = cache.open(dir.path(), "Unmarked.dbf", {{{"NAME", "N6"}}, names});
                ASSERT_TRUE(read->partial());
                ASSERT_EQ(read->recordCount(), n);
                EXPECT_EQ(read->numeric(2, "T.dbf").integer(6), 6 - 999);
            } else {
                read = cache.open(dir.path(), "New.dbf", {{}, names, {{"P4", keySet}}});
                ASSERT_TRUE(read->partial());
                ASSERT_LT(read->recordCount(), n / 2);
            }
            const engine::dbf::Table &r = *read;
            for (std::size_t f = 2; f < 10; f += 2) {
                SCOPED_TRACE(r.fields()[f].name);
                const auto &narrow = r.numeric(f, "T.dbf");
                const auto &wide = r.numeric(f + 1, "T.dbf");
                EXPECT_EQ(narrow.storage(),
                          wide.storage() == Storage::Int32 ? Storage::Int16 : wide.storage());
                EXPECT_EQ(narrow.mayHoldNull(), wide.mayHoldNull());
                std::size_t differ = 0;
                for (std::uint32_t row = 0; row < r.recordCount(); ++row) {
                    differ += narrow.isNull(row) != wide.isNull(row);
                    differ += !wide.isNull(row) && narrow.real(row) != wide.real(row);
                    differ += !wide.isNull(row) && !wide.isFloat() &&
                              narrow.integer(row) != wide.integer(row);
                }
                EXPECT_EQ(differ, 0u);
                std::vector<std::pair<std::uint32_t, EmptyCell>> emptyNarrow, emptyWide;
                for (const auto &c : r.info().emptyCells) {
                    if (c.field == f)
                        emptyNarrow.emplace_back(c.record, c.why);
                    if (c.field == f + 1)
                        emptyWide.emplace_back(c.record, c.why);
                }
                EXPECT_EQ(emptyNarrow, emptyWide);
                if (!narrow.isFloat()) {
                    // The key index over the narrow column finds each live row by its value.
                    const auto index = r.index({f});
                    std::size_t lost = 0;
                    for (std::uint32_t row = 0; row < r.recordCount(); ++row) {
                        if (r.isDeleted(row) || narrow.isNull(row))
                            continue;
                        const std::int64_t key = narrow.integer(row);
                        bool found = false;
                        for (auto h = index->first(&key); h != engine::dbf::KeyIndex::kEnd;
                             h = index->next(h))
                            found = found || (index->matches(h, &key) && index->row(h) == row);
                        lost += !found;
                    }
                    EXPECT_EQ(lost, 0u);
                }
            }
            // What the late and the left-out cells made of their columns.
            EXPECT_TRUE(r.numeric(4, "T.dbf").isFloat());
            EXPECT_TRUE(r.numeric(8, "T.dbf").isFloat());
            EXPECT_FALSE(r.numeric(2, "T.dbf").isFloat());
            EXPECT_FALSE(r.numeric(6, "T.dbf").isFloat());
            if (reader != Reader::Search && reader != Reader::SearchUnmarked &&
                reader != Reader::Keys) {
                EXPECT_EQ(r.numeric(4, "T.dbf").real(late), 1.5);
                EXPECT_EQ(r.numeric(2, "T.dbf").integer(3), -999);
                EXPECT_EQ(r.numeric(2, "T.dbf").integer(10), 9999);
                EXPECT_TRUE(r.numeric(2, "T.dbf").isNull(24)); // blank
                EXPECT_EQ(r.numeric(2, "T.dbf").integer(38), 12);
                std::vector<std::pair<std::uint32_t, EmptyCell>> bad;
                for (const auto &c : r.info().emptyCells)
                    if (c.field == 6)
                        bad.emplace_back(c.record, c.why);
                EXPECT_EQ(bad, (std::vector<std::pair<std::uint32_t, EmptyCell>>{
                                   {1001, EmptyCell::Stars}, {late, EmptyCell::NotANumber}}));
            }
        }
}

TEST(EmptyNumber, DropsOutWhereverTheQueryTouchesTheColumn)
{
    TempDir dir;
    writeTable(dir.path() / "T.dbf",
               table({F{"A", 'C', 5}, F{"B", 'N', 3}}, {{"x", "1"}, {"y", "1O"}, {"z", "0"}}));
    engine::Database db(dir.path());
    EXPECT_EQ(rowsOf(*db.run("SELECT T.A, T.B FROM T.dbf T ORDER BY T.B")),
              (Rows{{"y", "<NULL>"}, {"z", "0"}, {"x", "1"}}));
    EXPECT_EQ(db.run("SELECT COUNT(T.B) FROM T.dbf T")->integer(0, 0), 2);
    EXPECT_EQ(rowsOf(*db.run("SELECT T.A FROM T.dbf T WHERE T.B = 0")), (Rows{{"z"}}));
    EXPECT_EQ(rowsOf(*db.run("SELECT T.A FROM T.dbf T WHERE T.B = T.B")), (Rows{{"x"}, {"z"}}));
}

} // namespace
