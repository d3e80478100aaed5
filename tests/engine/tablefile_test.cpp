// The public face of one table file against the reader it stands on: every cell, every number,
// every empty cell and every note read through TableFile is what the reader's Table holds, over
// tables of each code page; the cells it must read as empty are named by their causes; the
// padding rule agrees with a plain loop over every short text of blanks, NULs and letters.
#include "engine/tablefile.h"

#include "engine/dbf/table.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine::TableFile;
using enginetest::TempDir;
using enginetest::w;
namespace fs = std::filesystem;

// Every field type, and cells that hold no number of their field: stars, a letter inside
// digits, a comma, more than 64 bits.
dbfwriter::Table mixedTable()
{
    dbfwriter::Table t;
    t.fields = {{"NAME", 'C', 12}, {"NARROW", 'N', 5}, {"WIDE", 'N', 20}, {"PRICE", 'N', 8, 2},
                {"BIN", 'I', 4},   {"BORN", 'D', 8},   {"OK", 'L', 1},    {"NOTE", 'M', 10}};
    t.records = {
        {w("ИВАНОВ"), "42", "123456789012", "1.50", "7", "19800101", "T", ""},
        {w("ПЕТРОВ  А"), "*****", "", "", "-3", "", "?", ""},
        {w(" СИДОРОВ"), "21A", "99999999999999999999", "1,5", "0", "20240230", "N", "1"},
        {"", "*****", "-5", "-0.25", "", "", " ", ""},
        {w("ЕЛКИН"), "", "0", "", "2147483647", "19991231", "y", ""},
    };
    t.deleted = {false, true, false, false, false};
    return t;
}

// What the reader made of the file, read back through the face, cell by cell.
void expectSameAsReader(const TableFile &face, const engine::dbf::Table &table)
{
    ASSERT_EQ(face.recordCount(), table.recordCount());
    EXPECT_EQ(face.liveCount(), table.liveCount());
    ASSERT_EQ(face.recordLength(), table.recordLength());
    ASSERT_EQ(face.fields().size(), table.fields().size());
    for (std::size_t f = 0; f < table.fields().size(); ++f) {
        const auto &mine = face.fields()[f];
        const auto &theirs = table.fields()[f];
        EXPECT_EQ(mine.name, theirs.name);
        EXPECT_EQ(mine.typeCode, theirs.typeCode);
        EXPECT_EQ(int(mine.type), int(theirs.type));
        EXPECT_EQ(mine.offset, theirs.offset);
        EXPECT_EQ(mine.length, theirs.length);
        EXPECT_EQ(mine.decimals, theirs.decimals);
        EXPECT_EQ(face.findField(theirs.name), std::optional<std::size_t>(f));
    }
    for (std::uint32_t r = 0; r < table.recordCount(); ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        EXPECT_EQ(face.isDeleted(r), table.isDeleted(r));
        EXPECT_EQ(std::string_view(face.record(r), face.recordLength()),
                  std::string_view(table.record(r), table.recordLength()));
        for (std::size_t f = 0; f < table.fields().size(); ++f) {
            SCOPED_TRACE("field " + table.fields()[f].name);
            EXPECT_EQ(face.raw(r, f), table.raw(r, f));
            EXPECT_EQ(face.text(r, f), table.text(r, f));
            if (!engine::dbf::isNumeric(table.fields()[f].type)) {
                EXPECT_EQ(face.isNullText(r, f), table.isNullText(r, f));
                continue;
            }
            const auto &numbers = face.numbers(f);
            const auto &column = table.numeric(f, {});
            EXPECT_EQ(int(numbers.storage()), int(column.storage()));
            EXPECT_EQ(numbers.isNull(r), column.isNull(r));
            if (column.isNull(r))
                continue;
            EXPECT_EQ(numbers.real(r), column.real(r));
            if (!column.isFloat()) {
                EXPECT_EQ(numbers.integer(r), column.integer(r));
            }
        }
    }
    const engine::dbf::TableInfo &info = table.info();
    ASSERT_EQ(face.emptyCellCount(), info.emptyCells.size());
    for (std::size_t i = 0; i < info.emptyCells.size(); ++i) {
        const TableFile::Cell cell = face.emptyCell(i);
        EXPECT_EQ(cell.record, info.emptyCells[i].record);
        EXPECT_EQ(cell.field, info.emptyCells[i].field);
        EXPECT_EQ(int(cell.why), int(info.emptyCells[i].why));
    }
    const TableFile::Notes &notes = face.notes();
    EXPECT_EQ(notes.version, info.version);
    EXPECT_EQ(notes.languageDriver, info.languageDriver);
    EXPECT_EQ(notes.dos866, info.dos866);
    EXPECT_EQ(notes.codePageDetected, info.codePageDetected);
    EXPECT_EQ(notes.pageFile, info.pageFile);
    EXPECT_EQ(notes.pageFileText, info.pageFileText);
    EXPECT_EQ(notes.updateYear, info.updateYear);
    EXPECT_EQ(notes.updateMonth, info.updateMonth);
    EXPECT_EQ(notes.updateDay, info.updateDay);
    EXPECT_EQ(notes.lenient, info.lenient);
}

// A Windows-1251 text written in DOS 866: its Russian letters but Ё, all that the names hold.
std::string to866(std::string_view cp1251)
{
    std::string out(cp1251);
    for (char &c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0xC0 && b <= 0xEF)
            c = char(b - 0xC0 + 0x80); // А..п
        else if (b >= 0xF0)
            c = char(b - 0xF0 + 0xE0); // р..я
    }
    return out;
}

TEST(TableFile, ReadsWhatTheReaderReadsInEachCodePage)
{
    struct Case {
        const char *what;
        std::uint8_t languageDriver;
        bool dos866;         // the texts are written in DOS 866
        const char *cpg;     // a .cpg file beside the table, or nullptr
        bool convertedTexts; // the reader converted the texts, so the file's records differ
    };
    const Case cases[] = {
        {"marked 1251", 0xC9, false, nullptr, false},
        {"marked 866", 0x26, true, nullptr, true},
        {"unmarked, 866 by its texts", 0x00, true, nullptr, true},
        {"0x57 with a .cpg file naming 1251", 0x57, false, "CP1251", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dbfwriter::Table t = mixedTable();
        t.languageDriver = c.languageDriver;
        if (c.dos866)
            for (auto &record : t.records)
                record[0] = to866(record[0]);
        const fs::path file = dir.path() / "Lico.dbf";
        enginetest::writeTable(file, t);
        if (c.cpg)
            enginetest::writeBytes(dir.path() / "Lico.cpg", c.cpg);

        const auto face = TableFile::open(file, "Data\\Lico.dbf");
        const auto table = engine::dbf::Table::load(file, "Data\\Lico.dbf");
        expectSameAsReader(*face, *table);

        EXPECT_EQ(face->notes().dos866, c.dos866);
        EXPECT_EQ(face->text(0, 0), w("ИВАНОВ"));
        // The records as the file holds them: the face's own, unless the reader converted them.
        EXPECT_EQ(face->fileRecords() == nullptr, c.convertedTexts);
        if (face->fileRecords()) {
            EXPECT_EQ(face->fileRecords(), face->record(0));
        }
        // The votes of the records the face holds (Windows-1251 after any conversion), and of
        // the file's own records.
        EXPECT_TRUE(face->pageVotes(face->record(0)).windows1251());
        const std::string image = dbfwriter::image(t);
        const std::size_t headerLength = static_cast<unsigned char>(image[8]) |
                                         std::size_t(static_cast<unsigned char>(image[9])) << 8;
        const auto fileVotes = face->pageVotes(image.data() + headerLength);
        EXPECT_EQ(fileVotes.dos866(), c.dos866);
        EXPECT_EQ(fileVotes.windows1251(), !c.dos866);
    }
}

TEST(TableFile, NamesTheCellsItReadsAsEmpty)
{
    TempDir dir;
    const fs::path file = dir.path() / "t.dbf";
    enginetest::writeTable(file, mixedTable());
    const auto face = TableFile::open(file, "t.dbf");
    const std::size_t narrow = *face->findField("narrow"), wide = *face->findField("Wide"),
                      price = *face->findField("PRICE");
    EXPECT_FALSE(face->findField("ABSENT"));

    std::vector<std::tuple<std::uint32_t, std::size_t, TableFile::EmptyCell>> cells;
    for (std::size_t i = 0; i < face->emptyCellCount(); ++i) {
        const TableFile::Cell c = face->emptyCell(i);
        cells.emplace_back(c.record, c.field, c.why);
    }
    // In record order, then field order; the deleted record's stars are not listed; blank
    // cells are NULL without being listed.
    using E = TableFile::EmptyCell;
    const decltype(cells) expected = {{2, narrow, E::NotANumber},
                                      {2, wide, E::OutOfRange},
                                      {2, price, E::NotANumber},
                                      {3, narrow, E::Stars}};
    EXPECT_EQ(cells, expected);
    EXPECT_TRUE(face->numbers(narrow).isNull(4));
    EXPECT_FALSE(face->numbers(wide).isNull(4));

    EXPECT_EQ(face->numbers(narrow).storage(), TableFile::Numbers::Storage::Int32);
    EXPECT_EQ(face->numbers(narrow).integer(0), 42);
    EXPECT_EQ(face->numbers(wide).storage(), TableFile::Numbers::Storage::Int64);
    EXPECT_EQ(face->numbers(wide).integer(0), 123456789012);
    EXPECT_EQ(face->numbers(wide).integer(3), -5);
    EXPECT_EQ(face->numbers(price).storage(), TableFile::Numbers::Storage::Double);
    EXPECT_EQ(face->numbers(price).real(3), -0.25);
    const std::size_t bin = *face->findField("BIN");
    EXPECT_EQ(face->numbers(bin).integer(4), 2147483647);
    EXPECT_EQ(face->recordCount() - face->liveCount(), 1u);
    EXPECT_TRUE(face->isDeleted(1));
    EXPECT_EQ(face->text(2, 0), w(" СИДОРОВ")); // leading blanks stay
    EXPECT_EQ(face->raw(2, 0), w(" СИДОРОВ    "));
}

TEST(TableFile, RefusesWhatItCannotRead)
{
    TempDir dir;
    const fs::path missing = dir.path() / "none.dbf";
    const fs::path shortFile = dir.path() / "short.dbf";
    enginetest::writeBytes(shortFile, std::string("\x03\x7C\x01\x01", 4));
    for (const fs::path &file : {missing, shortFile}) {
        SCOPED_TRACE(file.filename().string());
        try {
            TableFile::open(file, "Data\\Lico.dbf");
            ADD_FAILURE() << "opened";
        } catch (const engine::Error &e) {
            EXPECT_NE(std::string(e.what()).find("Data\\Lico.dbf"), std::string::npos) << e.what();
        }
    }
}

TEST(TableFile, WithoutPadDropsTrailingBlanksAndNulsOnly)
{
    // Every text of up to nine bytes over a blank, a NUL, a letter and the non-breaking blank
    // 0xA0 (whose low bits are a blank's), against a plain loop.
    const char alphabet[] = {' ', '\0', 'A', '\xA0'};
    for (std::size_t length = 0; length <= 9; ++length) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < length; ++i)
            count *= 4;
        std::string s(length, ' ');
        for (std::size_t n = 0; n < count; ++n) {
            for (std::size_t i = 0, m = n; i < length; ++i, m /= 4)
                s[i] = alphabet[m % 4];
            std::size_t end = s.size();
            while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\0'))
                --end;
            const std::string_view got = engine::withoutPad(s);
            ASSERT_EQ(got.data(), s.data());
            ASSERT_EQ(got.size(), end) << "text of " << length << " bytes, case " << n;
        }
    }
    // Longer texts: the last kept byte in each place of the last words.
    for (std::size_t length : {16u, 17u, 24u, 31u}) {
        for (std::size_t last = 0; last < length; ++last) {
            std::string s(length, ' ');
            s[last] = '\x01';
            if (last % 3 == 0 && last + 1 < length)
                s[last + 1] = '\0';
            ASSERT_EQ(engine::withoutPad(s).size(), last + 1) << length << " " << last;
        }
        EXPECT_TRUE(engine::withoutPad(std::string(length, '\0')).empty());
    }
}

} // namespace
