// Fuzz target of the SQL front end: the input is a query text (Windows-1251), optionally
// followed by parameters, each after a NUL byte as "NAME=text" (bound as text) or "NAME#123"
// (bound as an integer). It runs over the small directory tables, and every cell of the
// result is read. engine::Error is the expected outcome for most inputs; anything else is a
// fault. Texts whose joins would only take long (see `bounded`) are skipped.
#include "directory_tables.h"
#include "engine/engine.h"
#include "engine/sql/parser.h"
#include "read_result.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path g_dir;
engine::Database *g_db = nullptr;

// Joins whose rows could pass this only measure patience, not faults: the product of the row
// counts of the FROM list's tables (a table the directory lacks counted as the largest), and
// that times the result's columns for the cells read.
constexpr std::uint64_t kMaxJoinedRows = 50000;
constexpr std::uint64_t kMaxCells = 2000000;

std::vector<std::pair<std::string, std::uint64_t>> g_rows; // upper-case file name, rows

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Whether the statement's joins stay within the bounds above.
bool bounded(const engine::sql::SelectStatement &s)
{
    std::uint64_t largest = 1;
    for (const auto &[name, rows] : g_rows)
        largest = std::max(largest, rows);
    std::uint64_t joined = 1;
    for (const auto &item : s.from) {
        const std::string name = upper(item.path.substr(item.path.find_last_of("\\/") + 1));
        std::uint64_t rows = largest;
        for (const auto &[known, count] : g_rows)
            if (known == name)
                rows = count;
        joined *= std::max<std::uint64_t>(rows, 1);
        if (joined > kMaxJoinedRows)
            return false;
    }
    return joined * std::max<std::size_t>(s.columns.size(), 1) <= kMaxCells;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = fs::temp_directory_path() / ("sql-fuzz-" + std::to_string(::getpid()));
    fuzzdir::writeDirectory(g_dir);
    for (const auto &[name, t] : fuzzdir::directoryTables())
        g_rows.emplace_back(upper(name), t.records.size());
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
        if (!bounded(engine::sql::parse(sql)))
            return 0;
    } catch (const engine::Error &) {
    }
    try {
        const auto r = g_db->run(sql, parameters);
        readEveryCell(*r);
        const std::size_t n = r->columnCount();
        for (std::size_t c = 0; c < n; ++c) {
            (void)r->columnName(c);
            (void)r->displayWidth(c);
            // A lookup by name passes over the columns; the first and the last few are looked
            // up, as a grid looks up its handful, so thousands of columns stay linear.
            if (c < 8 || c + 8 >= n)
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
