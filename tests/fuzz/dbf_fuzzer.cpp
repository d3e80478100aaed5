// Fuzz target of the table reader: the input is a whole table file. It is loaded, every field
// of every record is read through each derived column, and a query runs over it as a file
// on disk, so that the reader, the result cells and ORDER BY all meet the hostile bytes.
// engine::Error is the expected outcome for most inputs; anything else is a fault.
#include "engine/dbf/key_index.h"
#include "engine/dbf/table.h"
#include "engine/engine.h"
#include "read_result.h"
#include "read_table.h"
#include "scratch_dir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

bool plainName(const std::string &name)
{
    if (name.empty() || name.size() > 10)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return !(name[0] >= '0' && name[0] <= '9');
}

void runQueries(const engine::dbf::Table &t, const std::uint8_t *data, std::size_t size)
{
    std::string columns;
    std::vector<std::string> names;
    for (const auto &f : t.fields())
        if (plainName(f.name) && names.size() < 4) {
            names.push_back(f.name);
            columns += (columns.empty() ? "T." : ", T.") + f.name;
        }
    if (names.empty())
        return;
    {
        std::ofstream out(g_dir / "T.dbf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    // One query a run, an ordering or a count on a column, both picked by the input's size:
    // every column meets both across the corpus, and a run stays cheap.
    const std::string &column = names[size / 2 % names.size()];
    engine::Database db(g_dir);
    try {
        if (size % 2 == 0)
            readEveryCell(*db.run("SELECT " + columns + " FROM T.dbf T ORDER BY T." + column));
        else
            (void)db.run("SELECT COUNT(T." + column + ") FROM T.dbf T WHERE T." + column + " = T." +
                         column);
    } catch (const engine::Error &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = fuzzing::makeScratchDir("dbf-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    engine::memory::Buffer bytes(size + 1);
    std::memcpy(bytes.get(), data, size);
    std::shared_ptr<engine::dbf::Table> table;
    try {
        table = engine::dbf::Table::fromBytes(std::move(bytes), size, "T.dbf");
    } catch (const engine::Error &) {
        return 0;
    }
    try {
        readEverything(*table);
    } catch (const engine::Error &) {
    }
    // The same bytes read as a table that lets its number bytes go once parsed.
    engine::memory::Buffer again(size + 1);
    std::memcpy(again.get(), data, size);
    try {
        readEverything(*engine::dbf::Table::fromBytes(std::move(again), size, "T.dbf", true));
    } catch (const engine::Error &) {
    }
    runQueries(*table, data, size);
    return 0;
}
