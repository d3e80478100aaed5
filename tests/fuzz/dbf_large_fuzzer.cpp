// Fuzz target of large tables: the input is a table file whose header may claim more records
// than it holds; its records are repeated until the table has as many as the header claims
// (at most 1.25 MiB or 20,000 records), so a small input makes a table of a megabyte. The table
// is taken apart with its number bytes dropped and its records packed, the path that only
// tables over a megabyte take, and then read through a database as a file dated an hour back,
// the way a settled directory is read, which takes the same path. While the results of the
// first queries are open, the file is replaced by another table and queried again; the open
// results must still read exactly as before. (Every derived column of a table is read by the
// table-file target; here the table's size is the point.) engine::Error is the expected
// outcome for most inputs; anything else, or a changed result, is a fault.
//
// An input may also name one of the generated tables of over a megabyte and patch its header and
// a few of its records (see generated_tables.h); the patched table is then taken as an input
// table is.
#include "engine/dbf/table.h"
#include "engine/engine.h"
#include "generated_tables.h"
#include "read_result.h"
#include "scratch_dir.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path g_dir;
std::vector<std::string> g_generated; // the tables of kGeneratedTables

// The most a table is grown to: past the 1 MiB from which the large-table paths are taken
// where records are 53 bytes or longer (as a subscriber's or an enterprise's are), and few
// enough records for tens of executions a second.
constexpr std::size_t kMaxRecordBytes = std::size_t(5) << 18; // 1.25 MiB
constexpr std::size_t kMaxRecords = 20000;

std::uint32_t get16(const std::uint8_t *p)
{
    return p[0] | p[1] << 8;
}

std::uint32_t get32(const std::uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

void put32(std::string &s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// The input with its records repeated up to `records`, the header's count set to that, and
// whatever followed the input's last whole record (the end mark) after them.
std::string grown(const std::uint8_t *data, std::size_t size, std::size_t header,
                  std::size_t length, std::uint32_t records)
{
    const std::size_t present = (size - header) / length;
    std::string image(reinterpret_cast<const char *>(data), header);
    image.reserve(header + std::size_t(records) * length + 16);
    put32(image, 4, records);
    const char *first = reinterpret_cast<const char *>(data) + header;
    for (std::size_t done = 0; done < records;) {
        const std::size_t n = std::min<std::size_t>(present, records - done);
        image.append(first, n * length);
        done += n;
    }
    image.append(first + present * length, size - header - present * length);
    return image;
}

void writeFile(const fs::path &file, const std::string &bytes, std::time_t mtime)
{
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

std::string digest(const engine::Result &r)
{
    std::string cells;
    for (std::size_t row = 0; row < r.rowCount(); ++row)
        for (std::size_t c = 0; c < r.columnCount(); ++c) {
            r.appendText(row, c, cells);
            cells += '\t';
        }
    return cells;
}

bool plainName(const std::string &name)
{
    if (name.empty() || name.size() > 10 || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// Takes the table: grown, parsed, queried, replaced. `choice` picks the ordering column.
void fuzzTable(const std::uint8_t *data, std::size_t size, std::size_t choice)
{
    if (size < 32)
        return;
    const std::size_t header = get16(data + 8);
    const std::size_t length = get16(data + 10);
    if (length == 0 || header > size || (size - header) / length == 0)
        return; // nothing to repeat: the table-file target covers such headers
    const std::size_t present = (size - header) / length;
    const std::uint32_t records = static_cast<std::uint32_t>(std::max<std::size_t>(
        present, std::min({std::size_t(get32(data + 4)), kMaxRecordBytes / length, kMaxRecords})));
    const std::string image = grown(data, size, header, length, records);

    std::shared_ptr<engine::dbf::Table> table;
    try {
        engine::memory::Buffer bytes(image.size() + 1);
        std::memcpy(bytes.get(), image.data(), image.size());
        table = engine::dbf::Table::fromBytes(std::move(bytes), image.size(), "T.dbf", true);
    } catch (const engine::Error &) {
    }
    if (!table)
        return;

    std::string columns;
    std::vector<std::string> names;
    for (const auto &f : table->fields())
        if (plainName(f.name) && names.size() < 3) {
            names.push_back(f.name);
            columns += (columns.empty() ? "T." : ", T.") + f.name;
        }
    table.reset();
    if (names.empty())
        return;

    const fs::path file = g_dir / "T.dbf";
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    writeFile(file, image, hourAgo);
    engine::Database db(g_dir);
    // An ordering on a column the input picks (its size does), and a count.
    const std::string &order = names[choice % names.size()];
    std::vector<std::pair<std::shared_ptr<const engine::Result>, std::string>> open;
    for (const std::string &sql :
         {"SELECT " + columns + " FROM T.dbf T ORDER BY T." + order,
          "SELECT COUNT(T." + order + ") FROM T.dbf T WHERE T." + order + " = T." + order}) {
        try {
            auto r = db.run(sql);
            std::string cells = digest(*r);
            open.emplace_back(std::move(r), std::move(cells));
        } catch (const engine::Error &) {
        }
    }
    if (open.empty())
        return;

    // Another table in its place: the first half of the records, another date.
    const std::uint32_t half = records / 2;
    writeFile(file, grown(data, size, header, length, half == 0 ? 1 : half), hourAgo - 60);
    try {
        readEveryCell(*db.run("SELECT " + columns + " FROM T.dbf T ORDER BY T." + order));
    } catch (const engine::Error &) {
    }
    for (const auto &[result, cells] : open)
        if (digest(*result) != cells) {
            std::fprintf(stderr, "an open result changed when its table was replaced\n");
            std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = fuzzing::makeScratchDir("dbf-large-fuzz");
    for (const auto &table : fuzzing::kGeneratedTables)
        g_generated.push_back(fuzzing::generatedTable(table, g_dir));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string_view mark = fuzzing::kPatchMark;
    if (input.size() > mark.size() && input.substr(0, mark.size()) == mark) {
        const std::string table =
            fuzzing::patched(g_generated[std::uint8_t(input[mark.size()]) % g_generated.size()],
                             input.substr(mark.size() + 1));
        fuzzTable(reinterpret_cast<const std::uint8_t *>(table.data()), table.size(), size);
    } else {
        fuzzTable(data, size, size);
    }
    return 0;
}
