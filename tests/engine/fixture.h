// Helpers of the engine tests: a scratch directory, Windows-1251 literals written in UTF-8,
// the small directory that shows every edge case of the two views, and results as text.
#pragma once

#include "dbf_writer.h"
#include "engine/engine.h"
#include "engine/text/cp1251.h"
#include "town.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;

// Windows-1251 bytes of a UTF-8 literal.
inline std::string w(const std::string &utf8)
{
    auto s = engine::text::fromUtf8(utf8);
    if (!s)
        throw std::runtime_error("not representable in Windows-1251: " + utf8);
    return *s;
}

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir()
    {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("engine-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

inline void writeBytes(const fs::path &file, const std::string &bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline dbfwriter::Table table(std::vector<dbfwriter::Field> fields,
                              std::vector<std::vector<std::string>> records)
{
    dbfwriter::Table t;
    t.fields = std::move(fields);
    t.records = std::move(records);
    return t;
}

inline void writeTable(const fs::path &file, const dbfwriter::Table &t)
{
    fs::create_directories(file.parent_path());
    dbfwriter::write(file, t);
}

// The small directory that shows every edge case of the two views. What each row shows:
//  private persons: Иванов has two telephones and shows twice; Петров's telephone 0 shows
//  nowhere; Сидоров lives on street 1 of locality 2, Иванов on street 1 of locality 1: one
//  code, two streets; Ёлкин's street (1, 9) does not exist and Ежов's locality 7 does not
//  (street (7, 1) does), so neither shows; telephone 2000008 has no subscriber.
//  enterprises: department "бухгалтерия" has no telephone, shows (first, by telephone) but
//  is not counted; АТП's street does not exist; "охрана" belongs to no enterprise.
inline town::Town<std::string> directoryTown()
{
    town::Town<std::string> t;
    t.persons = {
        {1, w("ИВАНОВ"), w("ИВАН"), w("ИВАНОВИЧ"), 1, 1, "12", "5"},
        {2, w("ПЕТРОВ"), w("ПЕТР"), w("ПЕТРОВИЧ"), 1, 2, w("12А"), "1"},
        {3, w("СИДОРОВ"), w("СИДОР"), w("СИДОРОВИЧ"), 2, 1, " 12", ""},
        {4, w("ЁЛКИН"), w("ЁЖИК"), w("ЁЛКИНИЧ"), 1, 9, "1", "1"},
        {5, w("ЕЖОВ"), w("ЕГОР"), w("ЕГОРОВИЧ"), 7, 1, "1", "1"},
        {7, w("АНДРЕЕВ"), w("АНДРЕЙ"), w("АНДРЕЕВИЧ"), 2, 1, "3", "9"},
    };
    t.phones = {{1, "2000002"}, {1, "2000001"}, {2, "0"},        {2, "2000003"}, {3, "2000005"},
                {4, "2000006"}, {5, "2000007"}, {99, "2000008"}, {7, "1999999"}};
    t.streets = {
        {1, 1, w("СОВЕТСКАЯ")}, {1, 2, w("МИРА")}, {2, 1, w("ЛЕНИНА")}, {7, 1, w("ЛЕСНАЯ")}};
    t.localities = {{1, w("ГОРОД")}, {2, w("СЕЛО")}};
    t.departments = {{10, "3000001", w("приёмная")},
                     {10, "", w("бухгалтерия")},
                     {11, "3000002", w("склад")},
                     {12, "3000003", w("охрана")},
                     {13, "3000004", w("касса")}};
    t.enterprises = {
        {10, w("ЗАВОД"), 1, 1, "3"}, {11, w("АТП"), 1, 9, "4"}, {13, w("БАНК"), 2, 1, "7"}};
    return t;
}

// The six tables of directoryTown() in dir/Data.
inline void writeDirectory(const fs::path &dir)
{
    town::write(dir / "Data", town::tables(directoryTown()));
}

using Rows = std::vector<std::vector<std::string>>;

// Every cell as UTF-8 text, NULL as "<NULL>".
inline Rows rowsOf(const engine::Result &r)
{
    Rows out;
    for (std::size_t row = 0; row < r.rowCount(); ++row) {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < r.columnCount(); ++c)
            cells.push_back(r.isNull(row, c) ? "<NULL>" : engine::text::toUtf8(r.text(row, c)));
        out.push_back(std::move(cells));
    }
    return out;
}

inline std::vector<std::string> namesOf(const engine::Result &r)
{
    std::vector<std::string> out;
    for (std::size_t c = 0; c < r.columnCount(); ++c)
        out.push_back(r.columnName(c));
    return out;
}

} // namespace enginetest

namespace engine {
// Readable in a failed comparison.
inline void PrintTo(const ErrorPlace &place, std::ostream *os)
{
    *os << "{file \"" << place.file << "\", line " << place.line << ", column " << place.column
        << "}";
}
} // namespace engine

namespace enginetest {

// The Error that running sql throws, or nullopt when it runs.
inline std::optional<engine::Error> errorFrom(engine::Database &db, const std::string &sql,
                                              const engine::Parameters &p = {})
{
    try {
        db.run(sql, p);
    } catch (const engine::Error &e) {
        return e;
    }
    return std::nullopt;
}

// Checks that running sql is refused as past one of the engine's limits, with a message that
// holds every one of `parts`.
inline void expectLimitRefusal(engine::Database &db, const std::string &sql,
                               const std::vector<std::string> &parts)
{
    const auto error = errorFrom(db, sql);
    ASSERT_TRUE(error) << "the query ran";
    const std::string message = error->what();
    for (const auto &part : parts)
        EXPECT_NE(message.find(part), std::string::npos) << message << "\nlacks: " << part;
    EXPECT_EQ(error->kind(), engine::ErrorKind::Limit) << message;
}

// The message of the Error that running sql throws, or "" when it runs.
inline std::string errorOf(engine::Database &db, const std::string &sql,
                           const engine::Parameters &p = {})
{
    try {
        db.run(sql, p);
    } catch (const engine::Error &e) {
        return e.what();
    }
    return "";
}

} // namespace enginetest
