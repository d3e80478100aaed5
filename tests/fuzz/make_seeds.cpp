// Writes the seed corpora of the fuzz targets: the directory tables in their real layouts and
// a few header variants (dBASE IV and V, DOS 866, deleted rows, every field type) for the
// table-file target, and the program's query texts, sort texts and search conditions with
// their parameters for the query target. Usage: make_seeds OUTDIR (creates OUTDIR/dbf_fuzzer
// and OUTDIR/sql_fuzzer).
#include "directory/views.h"
#include "directory_tables.h"

#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

void put(const fs::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

template <std::size_t N> std::string joined(const std::array<std::string_view, N> &lines)
{
    std::string out;
    for (const auto &l : lines)
        out += std::string(l) + "\r\n";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_seeds OUTDIR\n";
        return 2;
    }
    const fs::path dbf = fs::path(argv[1]) / "dbf_fuzzer";
    const fs::path sql = fs::path(argv[1]) / "sql_fuzzer";
    fs::create_directories(dbf);
    fs::create_directories(sql);

    int n = 0;
    for (auto [name, t] : fuzzdir::directoryTables()) {
        put(dbf / name, dbfwriter::image(t));
        t.deleted.assign(t.records.size(), false);
        t.deleted[0] = true;
        t.version = 0x04;
        t.languageDriver = 0x26;
        put(dbf / ("dos866-" + name), dbfwriter::image(t));
        ++n;
    }
    using F = dbfwriter::Field;
    auto all = fuzzdir::table(
        {F{"C", 'C', 6}, F{"N", 'N', 8, 2}, F{"F", 'F', 10, 3}, F{"I", 'I', 4}, F{"D", 'D', 8},
         F{"L", 'L', 1}, F{"M", 'M', 10}, F{"W", 'N', 20}},
        {{" lead ", "-12.50", "1.5e3", "-7", "20240131", "T", "0000000012", "12345678901234567890"},
         {"", "", "", "0", "", "?", "", ""}});
    all.version = 0x05;
    put(dbf / "every-type.dbf", dbfwriter::image(all));
    std::string noEnd = dbfwriter::image(all);
    noEnd.pop_back();
    put(dbf / "no-end-mark.dbf", noEnd);

    using namespace directory;
    const std::string texts[] = {
        joined(kPrivateInitialLines), joined(kEnterpriseInitialLines), joined(kCountInitialLines),
        std::string(kPrivateCount),   std::string(kEnterpriseCount),
    };
    int q = 0;
    for (const auto &t : texts)
        put(sql / ("text" + std::to_string(q++)), t);
    for (const auto &o : kSortOrders)
        put(sql / ("sort" + std::to_string(q++)),
            std::string(viewText(o.view)) + " " + std::string(o.clause));
    // Search queries as the search dialog builds them: the view text, conditions on
    // parameters, the ordering; parameter values after NUL bytes.
    const std::string searches[] = {
        std::string(kPrivateView) + " AND T.NTLF=:NTLF ORDER BY T.NTLF" + '\0' + "NTLF#2000001",
        std::string(kPrivateView) + " AND F.FAM=:FAM AND F.DOM=:DOM ORDER BY F.FAM" + '\0' +
            "FAM=\xC8\xC2\xC0\xCD\xCE\xC2" + '\0' + "DOM=12",
        std::string(kPrivateView) + " AND U.NAME=:UL AND F.DOM=:DOM ORDER BY T.NTLF" + '\0' +
            "UL=LENINA" + '\0' + "DOM#12",
        std::string(kEnterpriseView) + " AND M.NAME=:OTD AND F.NAME<>'X' ORDER BY M.NTLF" + '\0' +
            "OTD=sklad",
        std::string(kEnterpriseView) + " AND P.NAME=:PN AND M.NTLF<>0 ORDER BY U.NAME" + '\0' +
            "PN=",
    };
    for (const auto &t : searches)
        put(sql / ("search" + std::to_string(q++)), t);
    std::cout << "seeds: " << dbf.string() << " (" << 2 * n + 2 << "), " << sql.string() << " ("
              << q << ")\n";
    return 0;
}
