// The six tables of the town directory in their real layouts, a few rows each, and a table of
// one row, for the fuzz targets: seeds of the table-file targets and the fixed directory that
// query texts run over (where the one-row table lets a long FROM list stay cheap).
// Texts are Windows-1251 bytes, written as escapes so that this file stays plain ASCII.
#pragma once

#include "dbf_writer.h"
#include "town.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fuzzdir {

using F = dbfwriter::Field;

inline dbfwriter::Table table(std::vector<F> fields, std::vector<std::vector<std::string>> rows)
{
    dbfwriter::Table t;
    t.fields = std::move(fields);
    t.records = std::move(rows);
    return t;
}

// File name in Data/ and table, in the order of the private view and then the enterprises,
// then the one-row table.
inline std::vector<std::pair<std::string, dbfwriter::Table>> directoryTables()
{
    const std::string ivanov = "\xC8\xC2\xC0\xCD\xCE\xC2"; // ИВАНОВ
    const std::string yolkin = "\xA8\xCB\xCA\xC8\xCD";     // ЁЛКИН
    const std::string street = "\xCC\xC8\xD0\xC0";         // МИРА
    const std::string place = "\xC3\xCE\xD0\xCE\xC4";      // ГОРОД
    const std::string office = "\xEA\xE0\xF1\xF1\xE0";     // касса
    town::Town<std::string> t;
    t.persons = {{1, ivanov, "IVAN", "IVANOVICH", 1, 1, "12", "5"},
                 {2, yolkin, "", "", 1, 2, "12\xC0", ""},
                 {3, "PETROV", "P", "P", 2, 1, " 12", "1"}};
    t.phones = {{1, "2000002"}, {1, "2000001"}, {2, "0"}, {3, ""}};
    t.streets = {{1, 1, street}, {1, 2, "LENINA"}, {2, 1, street}};
    t.localities = {{1, place}, {2, ""}};
    t.departments = {{10, "3000001", office}, {10, "", "sklad"}, {11, "3", ""}};
    t.enterprises = {{10, "ZAVOD", 1, 1, "3"}, {11, "ATP", 2, 9, "4"}};
    auto out = town::tables(t);
    out.emplace_back("ONE.dbf", table({F{"PUNKT", 'N', 4}, F{"NAME", 'C', 10}}, {{"1", "ONE"}}));
    return out;
}

// Writes the tables into dir/Data.
inline void writeDirectory(const std::filesystem::path &dir)
{
    town::write(dir / "Data", directoryTables());
}

} // namespace fuzzdir
