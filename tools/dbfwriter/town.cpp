#include "town.h"

#include <stdexcept>

namespace town {

const char *fileName(Table table)
{
    switch (table) {
    case Table::Lico:
        return "Lico.dbf";
    case Table::PayTLF:
        return "PayTLF.dbf";
    case Table::ULICA:
        return "ULICA.dbf";
    case Table::Punkt:
        return "Punkt.dbf";
    case Table::MESTO:
        return "MESTO.dbf";
    case Table::FIRMA:
        return "FIRMA.dbf";
    }
    throw std::invalid_argument("no such table");
}

const std::vector<dbfwriter::Field> &fields(Table table)
{
    using F = dbfwriter::Field;
    static const std::vector<F> lico = {{"LSCHET", 'N', 8}, {"FAM", 'C', 20},  {"IMIA", 'C', 15},
                                        {"OTCH", 'C', 20},  {"PUNKT", 'N', 4}, {"ULICA", 'N', 4},
                                        {"DOM", 'C', 6},    {"KV", 'C', 5}};
    static const std::vector<F> payTlf = {{"LSCHET", 'N', 8}, {"NTLF", 'N', 7}};
    static const std::vector<F> ulica = {{"PUNKT", 'N', 4}, {"ULICA", 'N', 4}, {"NAME", 'C', 30}};
    static const std::vector<F> punkt = {{"PUNKT", 'N', 4}, {"NAME", 'C', 25}};
    static const std::vector<F> mesto = {{"LSCHET", 'N', 8}, {"NTLF", 'N', 7}, {"NAME", 'C', 40}};
    static const std::vector<F> firma = {{"LSCHET", 'N', 8},
                                         {"NAME", 'C', 40},
                                         {"PUNKT", 'N', 4},
                                         {"ULICA", 'N', 4},
                                         {"DOM", 'C', 6}};
    switch (table) {
    case Table::Lico:
        return lico;
    case Table::PayTLF:
        return payTlf;
    case Table::ULICA:
        return ulica;
    case Table::Punkt:
        return punkt;
    case Table::MESTO:
        return mesto;
    case Table::FIRMA:
        return firma;
    }
    throw std::invalid_argument("no such table");
}

dbfwriter::Table layout(Table table, bool numericAddresses, const std::vector<Width> &widths)
{
    dbfwriter::Table t;
    t.fields = fields(table);
    for (auto &f : t.fields) {
        const bool address = (table == Table::Lico && (f.name == "DOM" || f.name == "KV")) ||
                             (table == Table::FIRMA && f.name == "DOM");
        if (numericAddresses && address)
            f.type = 'N';
    }
    for (const Width &w : widths) {
        if (w.table != table)
            continue;
        bool found = false;
        for (auto &f : t.fields) {
            if (f.name == w.field) {
                f.length = w.length;
                found = true;
            }
        }
        // A misspelt field would leave the table as it was and the test passing on nothing.
        if (!found)
            throw std::invalid_argument(std::string(fileName(table)) + " has no field " + w.field);
    }
    return t;
}

std::vector<NamedTable> tables(const Town<std::string> &town)
{
    return tables(town, [](const std::string &bytes) { return bytes; });
}

void write(const std::filesystem::path &folder, const std::vector<NamedTable> &tables,
           const std::vector<std::string> &leaveOut)
{
    std::filesystem::create_directories(folder);
    for (const auto &[name, table] : tables) {
        bool left = false;
        for (const auto &l : leaveOut)
            left = left || l == name;
        if (!left)
            dbfwriter::write(folder / name, table);
    }
}

} // namespace town
