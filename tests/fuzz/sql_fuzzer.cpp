// Fuzz target of the SQL front end: the input is a query text (Windows-1251), optionally
// followed by parameters, each after a NUL byte as "NAME=text" (bound as text) or "NAME#123"
// (bound as an integer). It runs over the six small directory tables, and every cell of the
// result is read. engine::Error is the expected outcome for most inputs; anything else is a
// fault.
#include "directory_tables.h"
#include "engine/engine.h"
#include "engine/sql/parser.h"
#include "read_result.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path g_dir;
engine::Database *g_db = nullptr;

// More tables than this are cross joins that only measure patience (6^k rows), not faults.
constexpr std::size_t kMaxTables = 5;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = fs::temp_directory_path() / ("sql-fuzz-" + std::to_string(::getpid()));
    fuzzdir::writeDirectory(g_dir);
    g_db = new engine::Database(g_dir);
    std::atexit([] {
        delete g_db;
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t end = input.find('\0');
    const std::string_view sql = input.substr(0, end);
    engine::Parameters parameters;
    for (std::size_t at = end; at != std::string_view::npos && at < input.size();) {
        const std::size_t next = input.find('\0', at + 1);
        const std::string_view item = input.substr(at + 1, next - at - 1);
        at = next;
        const std::size_t mark = item.find_first_of("=#");
        if (mark == std::string_view::npos)
            continue;
        const std::string_view name = item.substr(0, mark);
        const std::string_view value = item.substr(mark + 1);
        if (item[mark] == '=') {
            parameters.setText(name, std::string(value));
        } else {
            std::int64_t v = 0;
            std::from_chars(value.data(), value.data() + value.size(), v);
            parameters.setInteger(name, v);
        }
    }
    try {
        if (engine::sql::parse(sql).from.size() > kMaxTables)
            return 0;
    } catch (const engine::Error &) {
    }
    try {
        const auto r = g_db->run(sql, parameters);
        readEveryCell(*r);
        for (std::size_t c = 0; c < r->columnCount(); ++c) {
            (void)r->columnName(c);
            (void)r->displayWidth(c);
            (void)r->findColumn(r->columnName(c));
        }
    } catch (const engine::Error &) {
    }
    try {
        (void)g_db->explain(sql, parameters);
    } catch (const engine::Error &) {
    }
    return 0;
}
