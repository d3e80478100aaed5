// The six tables of a town directory: their files and fields as the directory stores them, and
// a town given row by row, written as those tables. make-sample-data takes the layouts from here;
// the tests and the fuzz targets write their small towns with it.
#pragma once

#include "dbf_writer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace town {

// In the order the private view joins them, then the enterprise view.
enum class Table { Lico, PayTLF, ULICA, Punkt, MESTO, FIRMA };
inline constexpr std::array<Table, 6> kTables = {Table::Lico,  Table::PayTLF, Table::ULICA,
                                                 Table::Punkt, Table::MESTO,  Table::FIRMA};

// The file name in the folder Data ("Lico.dbf").
const char *fileName(Table table);
// The fields of the table as the directory stores them.
const std::vector<dbfwriter::Field> &fields(Table table);

// The rows of the six tables. Text is the type of the texts: std::string for the bytes to
// store, or any type that the writer is told how to turn into them (a QString of the window
// tests). A number kept as Text (a telephone, a house) may be blank or hold what no number is.
template <class Text> struct Person { // Lico.dbf
    int account;
    Text surname, name, patronymic;
    int locality, street;
    Text house, flat;
};
template <class Text> struct Phone { // PayTLF.dbf
    int account;
    Text number;
};
template <class Text> struct Street { // ULICA.dbf
    int locality, street;
    Text name;
};
template <class Text> struct Locality { // Punkt.dbf
    int locality;
    Text name;
};
template <class Text> struct Department { // MESTO.dbf
    int account;
    Text number;
    Text name;
};
template <class Text> struct Enterprise { // FIRMA.dbf
    int account;
    Text name;
    int locality, street;
    Text house;
};

// A field stored with another length than the directory gives it (a text wider than any the
// directory holds, a longer number).
struct Width {
    Table table;
    std::string field;
    int length;
};

template <class Text> struct Town {
    std::vector<Person<Text>> persons;
    std::vector<Phone<Text>> phones;
    std::vector<Street<Text>> streets;
    std::vector<Locality<Text>> localities;
    std::vector<Department<Text>> departments;
    std::vector<Enterprise<Text>> enterprises;
    // DOM and KV of Lico and DOM of FIRMA written as numbers, N(6,0) and N(5,0), as some
    // writers store them.
    bool numericAddresses = false;
    std::vector<Width> widths;
};

// A table with the name of its file.
using NamedTable = std::pair<std::string, dbfwriter::Table>;

// The empty table with the fields the town gives it: the directory's, with the town's knobs.
dbfwriter::Table layout(Table table, bool numericAddresses, const std::vector<Width> &widths);

// The town's six tables in the order of kTables; `bytes` turns a Text into the bytes to store.
template <class Text, class Bytes>
std::vector<NamedTable> tables(const Town<Text> &town, Bytes bytes)
{
    const auto number = [](int value) { return std::to_string(value); };
    std::vector<NamedTable> out;
    const auto add = [&](Table table, const auto &rows, auto cells) {
        dbfwriter::Table t = layout(table, town.numericAddresses, town.widths);
        for (const auto &row : rows)
            t.records.push_back(cells(row));
        out.emplace_back(fileName(table), std::move(t));
    };
    using Row = std::vector<std::string>;
    add(Table::Lico, town.persons, [&](const Person<Text> &p) {
        return Row{number(p.account),  bytes(p.surname), bytes(p.name),  bytes(p.patronymic),
                   number(p.locality), number(p.street), bytes(p.house), bytes(p.flat)};
    });
    add(Table::PayTLF, town.phones, [&](const Phone<Text> &p) {
        return Row{number(p.account), bytes(p.number)};
    });
    add(Table::ULICA, town.streets, [&](const Street<Text> &s) {
        return Row{number(s.locality), number(s.street), bytes(s.name)};
    });
    add(Table::Punkt, town.localities, [&](const Locality<Text> &l) {
        return Row{number(l.locality), bytes(l.name)};
    });
    add(Table::MESTO, town.departments, [&](const Department<Text> &d) {
        return Row{number(d.account), bytes(d.number), bytes(d.name)};
    });
    add(Table::FIRMA, town.enterprises, [&](const Enterprise<Text> &e) {
        return Row{number(e.account), bytes(e.name), number(e.locality), number(e.street),
                   bytes(e.house)};
    });
    return out;
}

// The tables of a town whose texts are the bytes to store.
std::vector<NamedTable> tables(const Town<std::string> &town);

// Writes each table into `folder` (created when missing) as the file of its name, but for the
// names in `leaveOut`. Throws std::runtime_error when a file cannot be written.
void write(const std::filesystem::path &folder, const std::vector<NamedTable> &tables,
           const std::vector<std::string> &leaveOut = {});

} // namespace town
