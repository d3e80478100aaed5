// Writes the seed corpora of the fuzz targets: the directory tables in their real layouts and
// a few header variants (dBASE IV and V, DOS 866, deleted rows, every field type) for the
// table-file target; the same tables with headers that claim a million records, and patches
// of the generated tables over a megabyte, for the large-table target; and the program's query
// texts, sort texts and search conditions with their parameters, and texts with thousands of result
// columns, a FROM list at the engine's limit and past it, and as many conditions, for the query
// target. Usage: make_seeds OUTDIR (creates OUTDIR/dbf_fuzzer, OUTDIR/dbf_large_fuzzer and
// OUTDIR/sql_fuzzer).
#include "directory/views.h"
#include "directory_tables.h"
#include "generated_tables.h"

#include <cstdint>
#include <filesystem>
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

// The table image with a header that claims 1,000,000 records.
std::string claimingMillion(std::string image)
{
    const std::uint32_t million = 1000000;
    for (int i = 0; i < 4; ++i)
        image[4 + i] = static_cast<char>(million >> (8 * i));
    return image;
}

// "PREFIX1, PREFIX2, ..., PREFIXn" with SEPARATOR between the items.
std::string list(int n, const std::string &prefix, const std::string &separator, bool numbered)
{
    std::string out;
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            out += separator;
        out += prefix;
        if (numbered)
            out += std::to_string(i);
    }
    return out;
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
    const fs::path large = fs::path(argv[1]) / "dbf_large_fuzzer";
    const fs::path sql = fs::path(argv[1]) / "sql_fuzzer";
    fs::create_directories(dbf);
    fs::create_directories(large);
    fs::create_directories(sql);

    int n = 0;
    for (auto [name, t] : fuzzdir::directoryTables()) {
        put(dbf / name, dbfwriter::image(t));
        put(large / name, claimingMillion(dbfwriter::image(t)));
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
    put(large / "every-type.dbf", claimingMillion(dbfwriter::image(all)));
    // The generated tables over a megabyte, patched: their own header, and their own header
    // and the middle record with its first field blanked.
    const fs::path scratch = fs::path(argv[1]) / "scratch";
    int generated = 0;
    for (const auto &table : fuzzing::kGeneratedTables) {
        const std::string bytes = fuzzing::generatedTable(table, scratch);
        const std::size_t header = std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8;
        const std::size_t length = std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8;
        const std::size_t middle = header + (bytes.size() - header) / length / 2 * length;
        std::string input(fuzzing::kPatchMark);
        input += static_cast<char>(generated);
        fuzzing::appendPatch(input, 0, std::string_view(bytes).substr(0, header));
        put(large / ("generated-" + std::string(table.name)), input);
        fuzzing::appendPatch(input, std::uint32_t(middle), std::string(length / 2, ' '));
        put(large / ("generated-record-" + std::string(table.name)), input);
        ++generated;
    }
    fs::remove_all(scratch);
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
    // Long lists: 4,000 result columns; 64 tables (the most a FROM list holds) and 65, each the
    // one-row table, linked by a condition each or not at all; 256 conditions and 257.
    const std::string tables64 = list(64, "Data\\ONE.dbf T", ", ", true);
    const std::string links = [] {
        std::string out;
        for (int i = 2; i <= 64; ++i)
            out += (i > 2 ? " AND T1.PUNKT=T" : "T1.PUNKT=T") + std::to_string(i) + ".PUNKT";
        return out;
    }();
    const std::string longs[] = {
        "SELECT " + list(4000, "P.NAME", ", ", false) + " FROM Data\\Punkt.dbf P",
        "SELECT " + list(500, "P.NAME", ",", false) + " FROM Data\\Punkt.dbf P ORDER BY P.NAME",
        "SELECT T1.NAME, T64.NAME FROM " + tables64 + " WHERE " + links + " ORDER BY T1.NAME",
        "SELECT COUNT(T1.PUNKT) FROM " + tables64,
        "SELECT T1.NAME FROM " + tables64 + ", Data\\ONE.dbf T65",
        "SELECT P.NAME FROM Data\\Punkt.dbf P WHERE " + list(256, "P.PUNKT=1", " AND ", false),
        "SELECT P.NAME FROM Data\\Punkt.dbf P WHERE " + list(257, "P.NAME<>'X'", " AND ", false),
    };
    for (const auto &t : longs)
        put(sql / ("long" + std::to_string(q++)), t);
    std::cout << "seeds: " << dbf.string() << " (" << 2 * n + 2 << "), " << large.string() << " ("
              << n + 1 + 2 * generated << "), " << sql.string() << " (" << q << ")\n";
    return 0;
}
