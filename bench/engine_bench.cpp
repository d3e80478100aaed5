// engine-bench: times the query engine on one directory (a folder holding Data/ with the six
// tables) and prints one table: the start-up queries in a fresh Database and one by one, the
// eight sorts, one equality search per view, a read of every cell of each view, then the peak
// memory against the size of the tables.
//
// Each figure is the median (and the minimum) of several runs after one warm-up run. Apart from
// the fresh-Database line, all queries share one Database, so its table cache is warm, and the
// two views stay open, as in the program after start-up. A result is released after its clock
// has stopped.
#include "directory/views.h"
#include "engine/engine.h"
#include "engine/text/cp1251.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTables[] = {"Lico.dbf",  "PayTLF.dbf", "ULICA.dbf",
                                        "Punkt.dbf", "MESTO.dbf",  "FIRMA.dbf"};

constexpr std::size_t kLabelWidth = 56;

// Things a run made that must outlive its clock (results, a Database); dropped after timing.
using Keep = std::vector<std::shared_ptr<const void>>;
using Run = std::function<std::size_t(Keep &)>; // returns the number of result rows

std::string joinLines(const auto &lines)
{
    std::string text;
    for (const auto line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

std::string cp1251(std::string_view utf8)
{
    const auto converted = engine::text::fromUtf8(utf8);
    if (!converted)
        throw std::runtime_error("not convertible to Windows-1251");
    return *converted;
}

double megabytes(std::uintmax_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

std::string fileSize(std::uintmax_t bytes)
{
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", megabytes(bytes));
    return text;
}

// The label padded with blanks to `width` characters; labels are UTF-8, where printf's widths
// would count bytes.
std::string padded(std::string_view label, std::size_t width)
{
    std::size_t characters = 0;
    for (const char c : label)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return std::string(label) + std::string(width > characters ? width - characters : 0, ' ');
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The record count from a dBASE header (bytes 4..7, little-endian).
std::uint32_t recordCount(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char header[8] = {};
    in.read(reinterpret_cast<char *>(header), sizeof header);
    return std::uint32_t(header[4]) | std::uint32_t(header[5]) << 8 |
           std::uint32_t(header[6]) << 16 | std::uint32_t(header[7]) << 24;
}

class Bench {
public:
    explicit Bench(int runs) : runs_(runs) {}

    void section(std::string_view title) { std::printf("%s\n", std::string(title).c_str()); }

    // Returns the median, or 0 when the run failed.
    double measure(std::string_view label, const Run &run)
    {
        std::vector<double> ms;
        std::size_t rows = 0;
        try {
            for (int i = 0; i <= runs_; ++i) { // run 0 is the warm-up
                Keep keep;
                const auto start = std::chrono::steady_clock::now();
                rows = run(keep);
                const auto stop = std::chrono::steady_clock::now();
                keep.clear();
                if (i > 0)
                    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            }
        } catch (const std::exception &e) {
            std::printf("  %s  failed: %s\n", padded(label, kLabelWidth).c_str(), e.what());
            ++failures_;
            return 0;
        }
        std::sort(ms.begin(), ms.end());
        const auto mid = ms.size() / 2;
        const double median = ms.size() % 2 ? ms[mid] : (ms[mid - 1] + ms[mid]) / 2;
        std::printf("  %s %10s %10.2f %10.2f\n", padded(label, kLabelWidth).c_str(),
                    grouped(rows).c_str(), median, ms.front());
        return median;
    }

    // A failure outside measure(), printed by the caller.
    void failed() { ++failures_; }
    int failures() const { return failures_; }

private:
    int runs_;
    int failures_ = 0;
};

// Where the cell reads go, so that the compiler cannot drop them.
volatile std::size_t cellSink = 0;

std::size_t touchEveryCell(const engine::Result &result)
{
    std::size_t bytes = 0;
    engine::Result::Scratch scratch;
    for (std::size_t r = 0; r < result.rowCount(); ++r) {
        result.prefetch(r + 16);
        for (std::size_t c = 0; c < result.columnCount(); ++c)
            bytes += result.cellText(r, c, scratch).size();
    }
    return bytes;
}

// The same cells read as dirquery writes them: in blocks of rows, each looked up once.
std::size_t touchEveryCellInBlocks(const engine::Result &result)
{
    constexpr std::size_t kBlockRows = 1024;
    std::size_t bytes = 0;
    engine::Result::Scratch scratch;
    engine::Result::Rows rows;
    for (std::size_t begin = 0; begin < result.rowCount(); begin += kBlockRows) {
        const std::size_t end = std::min(result.rowCount(), begin + kBlockRows);
        result.readRows(begin, end, rows);
        for (std::size_t r = begin; r < std::min(end, begin + 16); ++r)
            result.prefetchIn(rows, r);
        for (std::size_t r = begin; r < end; ++r) {
            result.prefetchIn(rows, r + 16);
            for (std::size_t c = 0; c < result.columnCount(); ++c)
                bytes += result.cellTextIn(rows, r, c, scratch).size();
        }
    }
    return bytes;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: engine-bench [--runs N] DIR   (DIR holds Data/ with the six tables)\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!arg.starts_with("-") && dir.empty())
            dir = arg;
        else
            return usage();
    }
    if (dir.empty())
        return usage();

    std::uintmax_t totalBytes = 0;
    std::string sizes;
    for (const auto name : kTables) {
        std::error_code ec;
        const auto bytes = fs::file_size(dir / "Data" / name, ec);
        if (ec) {
            std::fprintf(stderr, "engine-bench: cannot read %s: %s\n",
                         (dir / "Data" / name).c_str(), ec.message().c_str());
            return 1;
        }
        totalBytes += bytes;
        if (!sizes.empty())
            sizes += ", ";
        sizes += std::string(name.substr(0, name.size() - 4)) + " " + fileSize(bytes);
    }

    using namespace directory;
    const std::string privateInitial = joinLines(kPrivateInitialLines);
    const std::string enterpriseInitial = joinLines(kEnterpriseInitialLines);
    const std::string privateCount = joinLines(kCountInitialLines);
    const std::string enterpriseCount(kEnterpriseCount);

    std::printf("\n== %s subscribers, %s enterprise telephones: %s ==\n",
                grouped(recordCount(dir / "Data" / "Lico.dbf")).c_str(),
                grouped(recordCount(dir / "Data" / "MESTO.dbf")).c_str(), dir.c_str());
    std::printf("tables: %s; total %.1f MB\n", sizes.c_str(), megabytes(totalBytes));
    std::printf("times in ms: median and minimum of %d runs after 1 warm-up\n\n", runs);
    std::printf("  %s %10s %10s %10s\n", padded("query", kLabelWidth).c_str(), "rows", "median",
                "min");

    Bench bench(runs);

    // The floor: the six files' bytes read from the page cache into one buffer used again
    // and again, so nothing but the copy from the cache is counted.
    bench.section("floor");
    const double floor =
        bench.measure("reading the six files (page cache, one buffer)", [&](Keep &) {
            static std::vector<char> buffer(1 << 20);
            std::size_t bytes = 0;
            for (const auto name : kTables) {
                const int fd = ::open((dir / "Data" / name).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    throw std::runtime_error("cannot open " + std::string(name));
                ssize_t n;
                while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
                    bytes += static_cast<std::size_t>(n);
                ::close(fd);
            }
            return bytes == totalBytes ? std::size_t(6) : std::size_t(0);
        });

    // As at program start: a new Database reads every table (warm page cache, cold table
    // cache) and keeps the four results open.
    bench.section("start-up");
    const double startup =
        bench.measure("all four start-up queries, fresh Database", [&](Keep &keep) {
            auto db = std::make_shared<engine::Database>(dir);
            keep.push_back(db);
            std::size_t rows = 0;
            for (const auto *text :
                 {&privateInitial, &enterpriseInitial, &privateCount, &enterpriseCount}) {
                auto result = db->run(*text);
                rows += result->rowCount();
                keep.push_back(result);
            }
            return rows;
        });
    const double startupPeak = peakMegabytes();
    if (floor > 0)
        std::printf("  (the four together: %.1f x the floor)\n", startup / floor);

    // From here on, as in the program after start-up: both views stay open while the other
    // queries run (a count is then served from the view's rows, a sort joins anew).
    engine::Database db(dir);
    std::vector<std::shared_ptr<const engine::Result>> views;
    try {
        views.push_back(db.run(privateInitial));
        views.push_back(db.run(enterpriseInitial));
        std::printf("  (counts: private %s, enterprises %s)\n",
                    db.run(privateCount)->text(0, 0).c_str(),
                    db.run(enterpriseCount)->text(0, 0).c_str());
    } catch (const std::exception &e) {
        std::printf("  (start-up failed: %s)\n", e.what());
        bench.failed();
    }
    auto query = [&db](std::string text, engine::Parameters parameters = {}) -> Run {
        return [&db, text = std::move(text), parameters = std::move(parameters)](Keep &keep) {
            auto result = db.run(text, parameters);
            keep.push_back(result);
            return result->rowCount();
        };
    };
    bench.measure("Query1 initial text (private view by telephone)", query(privateInitial));
    bench.measure("Query2 initial text (enterprises view by telephone)", query(enterpriseInitial));
    bench.measure("Query3 initial text (private count)", query(privateCount));
    bench.measure("enterprises count", query(enterpriseCount));

    bench.section("sorts (view text + clause)");
    for (const auto &order : kSortOrders) {
        const std::string label =
            std::string(order.view == View::Private ? "private " : "enterprises ") +
            std::string(order.clause);
        bench.measure(label,
                      query(std::string(viewText(order.view)) + " " + std::string(order.clause)));
    }

    // The search window's queries as the program runs them after start-up: the view text, one
    // condition per criterion, ordered by telephone; the previous search's result is let go
    // first, as the view's query closes before it opens again. Each run asks for another
    // value (the Database keeps the rows of the joins that open results hold, so a value asked
    // again while its result is open would cost nothing). The values are the cells of eight
    // rows spread over the private view, so they are what a user would find there; the
    // surnames and departments are the most frequent ones, the searches with the most rows.
    bench.section("searches in the running program (another value each run)");
    struct Criterion {
        const char *label;
        std::string condition; // " AND X=:NAME"
        const char *name;
        bool integer;
        std::vector<std::string> values; // UTF-8 texts or decimal digits
    };
    std::vector<Criterion> criteria = {
        {"private, surname",
         " AND F.FAM=:SURNAME",
         "SURNAME",
         false,
         {"ИВАНОВА", "ИВАНОВ", "СМИРНОВА", "СМИРНОВ", "КУЗНЕЦОВА", "ПОПОВА", "КУЗНЕЦОВ",
          "ВАСИЛЬЕВА"}},
        {"private, telephone", " AND T.NTLF=:PHONE", "PHONE", true, {}},
        {"private, first name", " AND F.IMIA=:FIRSTNAME", "FIRSTNAME", false, {}},
        {"private, street", " AND U.NAME=:STREET", "STREET", false, {}},
        {"private, street and house", " AND U.NAME=:STREET AND F.DOM=:HOUSE", "", false, {}},
        {"private, locality", " AND P.NAME=:LOCALITY", "LOCALITY", false, {}},
    };
    if (!views.empty()) {
        const engine::Result &view = *views[0];
        const std::size_t n = view.rowCount();
        for (std::size_t i = 0; i < 8 && n > 0; ++i) {
            const std::size_t row = (2 * i + 1) * n / 16;
            criteria[1].values.push_back(view.text(row, 0));
            criteria[2].values.push_back(engine::text::toUtf8(view.text(row, 2)));
            criteria[3].values.push_back(engine::text::toUtf8(view.text(row, 4)));
            criteria[4].values.push_back(engine::text::toUtf8(view.text(row, 4)) + '\t' +
                                         engine::text::toUtf8(view.text(row, 5)));
            criteria[5].values.push_back(engine::text::toUtf8(view.text(row, 7)));
        }
    }
    std::shared_ptr<const engine::Result> lastSearch;
    auto search = [&db, &lastSearch](std::string text, const Criterion &c) -> Run {
        auto next = std::make_shared<std::size_t>(0);
        return [&db, &lastSearch, text = std::move(text), c, next](Keep &) {
            const std::string &value = c.values[(*next)++ % c.values.size()];
            engine::Parameters parameters;
            if (c.integer) {
                parameters.setInteger(c.name, std::stoll(value));
            } else if (*c.name == 0) { // street TAB house
                const auto tab = value.find('\t');
                parameters.setText("STREET", cp1251(value.substr(0, tab)));
                parameters.setText("HOUSE", cp1251(value.substr(tab + 1)));
            } else {
                parameters.setText(c.name, cp1251(value));
            }
            lastSearch = nullptr;
            lastSearch = db.run(text, parameters);
            return lastSearch->rowCount();
        };
    };
    for (const Criterion &c : criteria)
        if (!c.values.empty())
            bench.measure(c.label,
                          search(std::string(kPrivateView) + c.condition + " ORDER BY T.NTLF", c));
    lastSearch = nullptr;
    // The enterprises view: SELECT M.NTLF, M.NAME, F.NAME, U.NAME, F.DOM, P.NAME.
    std::vector<Criterion> enterpriseCriteria = {
        {"enterprises, department",
         " AND M.NAME=:DEPARTMENT",
         "DEPARTMENT",
         false,
         {"склад", "бухгалтерия", "директор", "приёмная", "магазин", "заведующая", "отдел продаж",
          "главный бухгалтер"}},
        {"enterprises, telephone", " AND M.NTLF=:PHONE", "PHONE", true, {}},
        {"enterprises, enterprise", " AND F.NAME=:ENTERPRISE", "ENTERPRISE", false, {}},
        {"enterprises, street", " AND U.NAME=:STREET", "STREET", false, {}},
        {"enterprises, locality", " AND P.NAME=:LOCALITY", "LOCALITY", false, {}},
    };
    if (views.size() > 1) {
        const engine::Result &view = *views[1];
        const std::size_t n = view.rowCount();
        for (std::size_t i = 0; i < 8 && n > 0; ++i) {
            const std::size_t row = (2 * i + 1) * n / 16;
            enterpriseCriteria[1].values.push_back(view.text(row, 0));
            enterpriseCriteria[2].values.push_back(engine::text::toUtf8(view.text(row, 2)));
            enterpriseCriteria[3].values.push_back(engine::text::toUtf8(view.text(row, 3)));
            enterpriseCriteria[4].values.push_back(engine::text::toUtf8(view.text(row, 5)));
        }
    }
    for (const Criterion &c : enterpriseCriteria)
        if (!c.values.empty() && !c.values[0].empty())
            bench.measure(
                c.label,
                search(std::string(kEnterpriseView) + c.condition + " ORDER BY M.NTLF", c));
    lastSearch = nullptr;

    // Every cell read one by one, and in blocks of rows as dirquery writes them.
    struct CellReader {
        const char *section;
        const char *suffix;
        std::size_t (*touch)(const engine::Result &);
    };
    for (const CellReader &reader :
         {CellReader{"reading every cell with cellText() (query included)", "", touchEveryCell},
          CellReader{"reading every cell in blocks of rows, as dirquery does (query included)",
                     " in blocks", touchEveryCellInBlocks}}) {
        bench.section(reader.section);
        for (const auto *text : {&privateInitial, &enterpriseInitial}) {
            const bool isPrivate = text == &privateInitial;
            bench.measure(std::string(isPrivate ? "Query1" : "Query2") +
                              " initial text + every cell" + reader.suffix,
                          [&db, text, touch = reader.touch](Keep &keep) {
                              auto result = db.run(*text);
                              keep.push_back(result);
                              cellSink = touch(*result);
                              return result->rowCount();
                          });
        }
    }

    const double overallPeak = peakMegabytes();
    const double tables = megabytes(totalBytes);
    std::printf("\npeak memory (ru_maxrss): %.1f MB after the start-up line (%.1f x tables), "
                "%.1f MB overall (%.1f x tables)\n",
                startupPeak, startupPeak / tables, overallPeak, overallPeak / tables);
    if (bench.failures() > 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "engine-bench: %d of the timed queries failed (marked above)\n",
                     bench.failures());
        return 1;
    }
    return 0;
}
