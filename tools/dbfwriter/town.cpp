// The layouts of the six tables, and the town's knobs applied to them.
#include "town.h"

#include <iterator>
#include <stdexcept>

namespace town {

namespace {

struct Layout {
    const char *file;
    std::vector<dbfwriter::Field> fields;
};

// The six tables in the order of Table.
const Layout &layoutOf(Table table)
{
    // Built on the first call and kept until the program ends, so the references and names handed
    // out from it stay valid.
    static const Layout layouts[] = {
        {"Lico.dbf",
         {{"LSCHET", 'N', 8},
          {"FAM", 'C', 20},
          {"IMIA", 'C', 15},
          {"OTCH", 'C', 20},
          {"PUNKT", 'N', 4},
          {"ULICA", 'N', 4},
          {"DOM", 'C', 6},
          {"KV", 'C', 5}}},
        {"PayTLF.dbf", {{"LSCHET", 'N', 8}, {"NTLF", 'N', 7}}},
        {"ULICA.dbf", {{"PUNKT", 'N', 4}, {"ULICA", 'N', 4}, {"NAME", 'C', 30}}},
        {"Punkt.dbf", {{"PUNKT", 'N', 4}, {"NAME", 'C', 25}}},
        {"MESTO.dbf", {{"LSCHET", 'N', 8}, {"NTLF", 'N', 7}, {"NAME", 'C', 40}}},
        {"FIRMA.dbf",
         {{"LSCHET", 'N', 8},
          {"NAME", 'C', 40},
          {"PUNKT", 'N', 4},
          {"ULICA", 'N', 4},
          {"DOM", 'C', 6}}},
    };
    // Checks the number of tables only. Their order must follow the enum by hand, because the enum
    // value is the index below.
    static_assert(std::size(layouts) == kTables.size());
    return layouts[static_cast<std::size_t>(table)];
}

} // namespace

const char *fileName(Table table)
{
    return layoutOf(table).file;
}

const std::vector<dbfwriter::Field> &fields(Table table)
{
    return layoutOf(table).fields;
}

// Works on a copy of the stored fields, so the knobs of one town never reach another. The type is
// changed first and the length after it, independently: a numeric DOM of Lico keeps length 6
// unless a width names it.
dbfwriter::Table layout(Table table, bool numericAddresses, const std::vector<Width> &widths)
{
    dbfwriter::Table t;
    t.fields = fields(table);
    for (auto &f : t.fields) {
        // The table is part of the test so that only these three fields turn numeric; codes such
        // as ULICA are numbers already.
        const bool address = (table == Table::Lico && (f.name == "DOM" || f.name == "KV")) ||
                             (table == Table::FIRMA && f.name == "DOM");
        if (numericAddresses && address)
            f.type = 'N';
    }
    // The caller passes the same list for each of the six tables, so entries for other tables are
    // skipped, not refused. When two entries name one field, the later one wins.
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
    // The texts are already the bytes to store, so the conversion hands them back unchanged and
    // the template in the header does the rest.
    return tables(town, [](const std::string &bytes) { return bytes; });
}

// Names in leaveOut must match the file name exactly, case included; one that matches no table is
// ignored. Leaving a table out only skips the writing: a file of that name already in the folder
// stays there.
void write(const std::filesystem::path &folder, const std::vector<NamedTable> &tables,
           const std::vector<std::string> &leaveOut)
{
    // An existing folder is no error, so a town can be written again over an earlier one.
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
