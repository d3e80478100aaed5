// Hostile texts over generated towns, through the engine's interface, in a process whose
// address space is limited to 2 GB: joins on a key with few values whose rows would number in
// the billions, as a count and as rows, and a select list of a million columns. Each must end
// with the right count or with a refusal that names the limit, never by running out of memory
// (CTest's timeout catches one that would walk its rows instead).
//
// The expected counts are worked out here from each locality's number of subscribers, not by
// the engine's joins.
#include "fixture.h"

#include <sys/resource.h>

#include <cstdlib>
#include <map>

using namespace enginetest;

namespace {

// The town of `subscribers` made by the generator, once per process.
const fs::path &town(int subscribers)
{
    static std::map<int, std::unique_ptr<TempDir>> towns;
    auto &dir = towns[subscribers];
    if (!dir) {
        dir = std::make_unique<TempDir>();
        const std::string command = std::string(MAKE_SAMPLE_DATA) + " --subscribers " +
                                    std::to_string(subscribers) + " '" + dir->path().string() +
                                    "' >/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the generator failed: " + command);
    }
    return dir->path();
}

// "FROM Data\Lico.dbf A0, ... WHERE A0.PUNKT=A1.PUNKT AND ...": n copies in a chain.
std::string chain(int n)
{
    std::string from, where;
    for (int i = 0; i < n; ++i) {
        from += (i ? ", " : "") + std::string("Data\\Lico.dbf A") + std::to_string(i);
        if (i > 0)
            where += (i > 1 ? " AND A" : "A") + std::to_string(i - 1) + ".PUNKT=A" +
                     std::to_string(i) + ".PUNKT";
    }
    return " FROM " + from + " WHERE " + where;
}

// COUNT(A0.LSCHET) over n copies chained by PUNKT: for each locality, its subscribers with an
// account times its subscribers to the power n - 1 (a NULL locality meets nothing).
std::string chainCount(const fs::path &dir, int n)
{
    engine::Database db(dir);
    const auto r = db.run("SELECT F.PUNKT, F.LSCHET FROM Data\\Lico.dbf F");
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> localities;
    for (std::size_t row = 0; row < r->rowCount(); ++row) {
        if (r->isNull(row, 0))
            continue;
        auto &[all, counted] = localities[r->text(row, 0)];
        ++all;
        counted += !r->isNull(row, 1);
    }
    std::uint64_t total = 0;
    for (const auto &[punkt, sizes] : localities) {
        std::uint64_t term = sizes.second;
        for (int i = 1; i < n; ++i)
            term *= sizes.first;
        total += term;
    }
    return std::to_string(total);
}

std::string millionColumns()
{
    std::string sql = "SELECT F.LSCHET";
    for (int i = 1; i < 1'000'000; ++i)
        sql += ", F.LSCHET";
    return sql + " FROM Data\\Lico.dbf F";
}

struct HostileText {
    const char *name;
    int subscribers;
    std::string sql;
    int copies = 0; // a count over a chain of that many copies: its expected value
    std::vector<std::string> error;
};

void PrintTo(const HostileText &c, std::ostream *os)
{
    *os << c.name;
}

class HostileTextTest : public ::testing::TestWithParam<HostileText> {};

const std::vector<std::string> kJoinLimit = {"Соединение таблиц слишком велико",
                                             "больше 50 миллионов строк"};

TEST_P(HostileTextTest, EndsWithTheCountOrARefusalNamingTheLimit)
{
    const HostileText &c = GetParam();
    const fs::path &dir = town(c.subscribers);
    engine::Database db(dir);
    if (!c.error.empty()) {
        expectLimitRefusal(db, c.sql, c.error);
        return;
    }
    EXPECT_EQ(rowsOf(*db.run(c.sql)), (Rows{{chainCount(dir, c.copies)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    ::testing::Values(
        HostileText{"FiveCopiesCounted", 100, "SELECT COUNT(A0.LSCHET)" + chain(5), 5, {}},
        HostileText{"SixCopiesCounted", 100, "SELECT COUNT(A0.LSCHET)" + chain(6), 6, {}},
        HostileText{"FiveCopiesAsRows", 100, "SELECT A0.LSCHET, A4.FAM" + chain(5), 0, kJoinLimit},
        HostileText{"SixCopiesAsRows", 100, "SELECT A0.LSCHET, A5.FAM" + chain(6), 0, kJoinLimit},
        HostileText{"SelfJoinCounted", 100000, "SELECT COUNT(A0.LSCHET)" + chain(2), 2, {}},
        HostileText{"SelfJoinAsRows", 100000, "SELECT A0.LSCHET" + chain(2), 0, kJoinLimit},
        HostileText{"SelfJoinSortedRows", 100000,
                    "SELECT A0.LSCHET, A1.FAM" + chain(2) + " ORDER BY A1.FAM", 0, kJoinLimit},
        HostileText{"AMillionColumns",
                    100,
                    millionColumns(),
                    0,
                    {"Слишком много столбцов в SELECT", "не больше 4096"}}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace

int main(int argc, char **argv)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory takes terabytes of address space; only the plain build
    // runs under the limit.
    const rlimit limit{rlim_t(2) << 30, rlim_t(2) << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 1;
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
