// The engine's query-to-rows cases, kept as text in the files of tests/engine/sql/ (one file
// per topic) and run over the small directory of fixture.h, each record one test named
// engine.sql.FILE.LABEL. A record is a query and the rows it gives, or a query and the error it
// ends in:
//
//   # a comment
//   query LABEL
//   :NAME text VALUE             a parameter, bound as Windows-1251 text (also: integer VALUE)
//   SELECT ...                   the text, one or more lines joined by line feeds
//   ----
//   names: NTLF | FAM            the result's column names, in order
//   types: integer | text        their types, all of them
//   widths: 7 | 20               their display widths, all of them
//   2000001 | ИВАНОВ             the rows, each cell as text, NULL for a null cell
//
//   error LABEL
//   SELECT ...
//   ----
//   kind: Syntax                 the error's kind
//   place: line 1, column 8      or: place: file Data\FIRMA2.dbf
//   message: Синтаксическая      a part of the message; one line for each part
//
// Instead of the rows a query record may say `count: N` (only how many rows) or
// `column NAME: a | b` (one column's cells, in order; nothing after the colon for none); without
// them the rows are compared, and no row line means no rows. A cell that is empty, starts or ends
// with a blank, holds "|" or starts with a double quote, or reads NULL as a text, is written in
// double quotes. Texts are written in UTF-8 and run as Windows-1251. {PrivateView} and the other
// names of PLACEHOLDERS stand for the program's own texts, so the files run them as the program
// does; {CR}, {LF} and {TAB} for those characters, {BLANK} for a blank that a line cannot end in.
//
// A record whose text starts with the line `directory large` runs over the large directory
// instead (writeLargeDirectory: large enough for the plans that start from a search), three
// times on one database: the first run reads the records, the second builds the text indexes it
// asks for, the third reads them; every run must give what the record says. Its lines
// `plan: PART` each name a part of the plan's description (Database::explain, after the runs)
// that the query must take, so that the record keeps testing the path it was written for.
#include "directory/views.h"
#include "fixture.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

#ifndef DIR_SQL_TESTS
#error "DIR_SQL_TESTS names the folder of the .test files"
#endif

using namespace enginetest;

namespace {

std::string joined(auto const &lines, const char *eol)
{
    std::string s;
    for (std::string_view l : lines) {
        if (!s.empty())
            s += eol;
        s += l;
    }
    return s;
}

std::string sortText(const directory::SortOrder &o)
{
    return std::string(directory::viewText(o.view)) + " " + std::string(o.clause);
}

const std::map<std::string, std::string> &placeholders()
{
    static const std::map<std::string, std::string> names = {
        {"CR", "\r"},
        {"LF", "\n"},
        {"TAB", "\t"},
        {"BLANK", " "},
        {"PrivateInitial", joined(directory::kPrivateInitialLines, "\n")},
        {"PrivateInitialCrLf", joined(directory::kPrivateInitialLines, "\r\n")},
        {"EnterpriseInitial", joined(directory::kEnterpriseInitialLines, "\n")},
        {"EnterpriseInitialCrLf", joined(directory::kEnterpriseInitialLines, "\r\n")},
        {"CountInitial", joined(directory::kCountInitialLines, "\n")},
        {"CountInitialCrLf", joined(directory::kCountInitialLines, "\r\n")},
        {"PrivateView", std::string(directory::kPrivateView)},
        {"EnterpriseView", std::string(directory::kEnterpriseView)},
        {"PrivateCount", std::string(directory::kPrivateCount)},
        {"EnterpriseCount", std::string(directory::kEnterpriseCount)},
        {"CountColumn", std::string(directory::kCountColumn)},
        {"SortPrivateByPhone", sortText(directory::kSortPrivateByPhone)},
        {"SortPrivateBySurname", sortText(directory::kSortPrivateBySurname)},
        {"SortPrivateByStreet", sortText(directory::kSortPrivateByStreet)},
        {"SortPrivateByLocality", sortText(directory::kSortPrivateByLocality)},
        {"SortEnterpriseByPhone", sortText(directory::kSortEnterpriseByPhone)},
        {"SortEnterpriseByDepartment", sortText(directory::kSortEnterpriseByDepartment)},
        {"SortEnterpriseByEnterprise", sortText(directory::kSortEnterpriseByEnterprise)},
        {"SortEnterpriseByStreet", sortText(directory::kSortEnterpriseByStreet)},
    };
    return names;
}

const std::map<std::string, engine::ErrorKind> kKinds = {
    {"FileMissing", engine::ErrorKind::FileMissing},
    {"Unreadable", engine::ErrorKind::Unreadable},
    {"Corrupt", engine::ErrorKind::Corrupt},
    {"BadPath", engine::ErrorKind::BadPath},
    {"Syntax", engine::ErrorKind::Syntax},
    {"Unsupported", engine::ErrorKind::Unsupported},
    {"UnknownName", engine::ErrorKind::UnknownName},
    {"DuplicateAlias", engine::ErrorKind::DuplicateAlias},
    {"TypeMismatch", engine::ErrorKind::TypeMismatch},
    {"Parameter", engine::ErrorKind::Parameter},
    {"Limit", engine::ErrorKind::Limit},
    {"OutOfMemory", engine::ErrorKind::OutOfMemory},
    {"Internal", engine::ErrorKind::Internal},
};

const std::map<std::string, engine::ColumnType> kTypes = {
    {"integer", engine::ColumnType::Integer}, {"float", engine::ColumnType::Float},
    {"text", engine::ColumnType::Text},       {"date", engine::ColumnType::Date},
    {"logical", engine::ColumnType::Logical},
};

struct Record {
    std::string file;
    int line = 0;
    std::string label;
    bool error = false;
    bool large = false; // over writeLargeDirectory, three runs
    std::vector<std::pair<std::string, std::variant<std::string, std::int64_t>>> parameters;
    std::string sql;
    // A query's result.
    std::optional<std::vector<std::string>> names, types, widths;
    std::optional<std::size_t> count;
    std::vector<std::pair<std::string, std::vector<std::string>>> columns;
    Rows rows;
    std::vector<std::string> plan; // parts of the plan's description
    // An error.
    std::optional<engine::ErrorKind> kind;
    std::optional<engine::ErrorPlace> place;
    std::vector<std::string> messages;
};

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return "";
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

std::string expanded(const std::string &line)
{
    std::string out;
    for (std::size_t at = 0; at < line.size();) {
        const auto open = line.find('{', at);
        if (open == std::string::npos) {
            out += line.substr(at);
            break;
        }
        const auto close = line.find('}', open);
        if (close == std::string::npos)
            throw ParseError("a \"{\" without \"}\"");
        const std::string name = line.substr(open + 1, close - open - 1);
        const auto found = placeholders().find(name);
        if (found == placeholders().end())
            throw ParseError("no text named {" + name + "}");
        out += line.substr(at, open - at) + found->second;
        at = close + 1;
    }
    return out;
}

// One cell: in double quotes as written, else trimmed.
std::string cell(const std::string &text)
{
    const std::string t = trimmed(text);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        return t.substr(1, t.size() - 2);
    if (t == "NULL")
        return "<NULL>";
    return t;
}

// The cells of a line, split at each "|" outside double quotes.
std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (c == '|' && !quoted) {
            out.push_back(cell(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (quoted)
        throw ParseError("a double quote that is not closed");
    out.push_back(cell(current));
    return out;
}

std::size_t number(const std::string &text)
{
    const std::string t = trimmed(text);
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ParseError("not a number: " + t);
    return std::stoull(t);
}

std::int64_t integer(const std::string &text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw ParseError("not a 64-bit integer: " + text);
    return value;
}

bool startsWith(const std::string &s, std::string_view prefix, std::string &rest)
{
    if (!s.starts_with(prefix))
        return false;
    rest = s.substr(prefix.size());
    return true;
}

void expectation(Record &r, const std::string &line)
{
    std::string rest;
    if (r.error) {
        if (startsWith(line, "kind:", rest)) {
            const auto found = kKinds.find(trimmed(rest));
            if (found == kKinds.end())
                throw ParseError("no error kind " + trimmed(rest));
            r.kind = found->second;
        } else if (startsWith(line, "place: file ", rest)) {
            r.place = engine::ErrorPlace{trimmed(rest), 0, 0};
        } else if (startsWith(line, "place: line ", rest)) {
            const auto comma = rest.find(", column ");
            if (comma == std::string::npos)
                throw ParseError("a place is \"line L, column C\" or \"file F\"");
            r.place = engine::ErrorPlace{"", number(rest.substr(0, comma)),
                                         number(rest.substr(comma + 9))};
        } else if (startsWith(line, "message:", rest)) {
            r.messages.push_back(trimmed(rest));
        } else {
            throw ParseError("an error record expects kind:, place: or message: lines");
        }
        return;
    }
    if (startsWith(line, "names:", rest)) {
        r.names = cells(rest);
    } else if (startsWith(line, "types:", rest)) {
        r.types = cells(rest);
        for (const auto &t : *r.types)
            if (!kTypes.contains(t))
                throw ParseError("no column type " + t);
    } else if (startsWith(line, "widths:", rest)) {
        r.widths = cells(rest);
        for (const auto &width : *r.widths)
            number(width);
    } else if (startsWith(line, "plan:", rest)) {
        r.plan.push_back(trimmed(rest));
    } else if (startsWith(line, "count:", rest)) {
        r.count = number(rest);
    } else if (startsWith(line, "column ", rest)) {
        const auto colon = rest.find(':');
        if (colon == std::string::npos)
            throw ParseError("a column line is \"column NAME: a | b\"");
        const std::string values = rest.substr(colon + 1);
        r.columns.emplace_back(trimmed(rest.substr(0, colon)), trimmed(values).empty()
                                                                   ? std::vector<std::string>{}
                                                                   : cells(values));
    } else {
        r.rows.push_back(cells(line));
    }
}

std::vector<Record> readFile(const fs::path &path)
{
    std::ifstream in(path);
    if (!in)
        throw ParseError("cannot read " + path.string());
    std::vector<Record> records;
    enum { Between, Text, Expected } state = Between;
    std::string line;
    int number = 0;
    auto fail = [&](const std::string &why) {
        throw ParseError(path.filename().string() + ":" + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++number;
        try {
            if (state == Between) {
                if (trimmed(line).empty() || line.starts_with('#'))
                    continue;
                Record r;
                r.file = path.filename().string();
                r.line = number;
                std::string rest;
                if (startsWith(line, "query ", rest)) {
                    r.error = false;
                } else if (startsWith(line, "error ", rest)) {
                    r.error = true;
                } else {
                    fail("a record starts with \"query LABEL\" or \"error LABEL\"");
                }
                r.label = trimmed(rest);
                if (r.label.empty() ||
                    !std::all_of(r.label.begin(), r.label.end(),
                                 [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
                    fail("a label is letters, digits and \"_\"");
                for (const Record &other : records)
                    if (other.label == r.label)
                        fail("the label " + r.label + " is taken (line " +
                             std::to_string(other.line) + ")");
                records.push_back(std::move(r));
                state = Text;
            } else if (state == Text) {
                Record &r = records.back();
                std::string rest;
                if (line == "----") {
                    if (r.sql.empty())
                        fail("a record without a query text");
                    state = Expected;
                } else if (r.sql.empty() && r.parameters.empty() && line == "directory large") {
                    r.large = true;
                } else if (r.sql.empty() && startsWith(line, ":", rest)) {
                    std::istringstream words(rest);
                    std::string name, type;
                    words >> name >> type;
                    std::string value;
                    std::getline(words, value);
                    value = cell(expanded(value));
                    if (type == "text")
                        r.parameters.emplace_back(name, w(value));
                    else if (type == "integer")
                        r.parameters.emplace_back(name, integer(value));
                    else
                        fail("a parameter is \":NAME text VALUE\" or \":NAME integer VALUE\"");
                } else if (trimmed(line).empty()) {
                    fail(r.sql.empty() ? "a record without a query text"
                                       : "a blank line before the \"----\" line");
                } else {
                    r.sql += (r.sql.empty() ? "" : "\n") + expanded(line);
                }
            } else {
                if (trimmed(line).empty()) {
                    state = Between;
                    continue;
                }
                expectation(records.back(), expanded(line));
            }
        } catch (const ParseError &e) {
            const std::string what = e.what();
            if (what.starts_with(path.filename().string() + ":"))
                throw;
            fail(what);
        } catch (const std::exception &e) {
            // A value that is no number or not Windows-1251.
            fail(e.what());
        }
    }
    if (state == Text)
        fail("the last record has no \"----\" line");
    for (const Record &r : records) {
        if (!r.rows.empty() && (r.count || !r.columns.empty()))
            throw ParseError(r.file + ":" + std::to_string(r.line) +
                             ": a record gives its rows, or count: or column lines, not both");
        if (r.error && (!r.kind || !r.place))
            throw ParseError(r.file + ":" + std::to_string(r.line) +
                             ": an error record names its kind and its place");
        if (!r.plan.empty() && !r.large)
            throw ParseError(r.file + ":" + std::to_string(r.line) +
                             ": plan: lines belong to records over the large directory");
    }
    return records;
}

// The small directory with 3000 more subscribers, each with two telephones: enough records for
// a text index of Lico and for a plan that starts from a search. The n-th of them (from 0)
// lives at МИРА in ГОРОД, house 100 + n % 50, flat n % 1000; the even ones are КУЗНЕЦОВ, the
// odd ones СМИРНОВ, all ОЛЕГ ОЛЕГОВИЧ. Their telephones 5000000 + 2n and 5000000 + 2n + 1 are
// in PayTLF the other way round, the last subscriber's first, so that the order of a pass
// (by PayTLF's records) is not the order in which a search finds the subscribers. The files are
// dated two hours back, as settled files are.
void writeLargeDirectory(const fs::path &dir)
{
    constexpr int kMore = 3000;
    town::Town<std::string> t = directoryTown();
    for (int n = 0; n < kMore; ++n)
        t.persons.push_back({1000 + n, w(n % 2 ? "СМИРНОВ" : "КУЗНЕЦОВ"), w("ОЛЕГ"), w("ОЛЕГОВИЧ"),
                             1, 2, std::to_string(100 + n % 50), std::to_string(n % 1000)});
    for (int n = kMore - 1; n >= 0; --n)
        for (int k = 0; k < 2; ++k)
            t.phones.push_back({1000 + n, std::to_string(5000000 + 2 * n + k)});
    town::write(dir / "Data", town::tables(t));
    for (const auto &entry : fs::directory_iterator(dir / "Data"))
        if (entry.is_regular_file())
            fs::last_write_time(entry.path(),
                                fs::file_time_type::clock::now() - std::chrono::hours(2));
}

class SqlCase : public ::testing::Test {
public:
    explicit SqlCase(Record record) : record_(std::move(record)) {}

    void TestBody() override
    {
        TempDir dir;
        if (record_.large)
            writeLargeDirectory(dir.path());
        else
            writeDirectory(dir.path());
        // A folder with a table's name, for a table that is there but cannot be read.
        fs::create_directories(dir.path() / "Data" / "Folder.dbf");
        engine::Database db(dir.path());
        const Record &r = record_;
        SCOPED_TRACE(r.file + ":" + std::to_string(r.line) + ": " + r.label);
        engine::Parameters p;
        for (const auto &[name, value] : r.parameters) {
            if (const auto *s = std::get_if<std::string>(&value))
                p.setText(name, *s);
            else
                p.setInteger(name, std::get<std::int64_t>(value));
        }
        const std::string sql = w(r.sql);
        if (r.error) {
            const auto error = errorFrom(db, sql, p);
            ASSERT_TRUE(error) << "the query ran";
            const std::string message = error->what();
            for (const auto &part : r.messages)
                EXPECT_NE(message.find(part), std::string::npos) << message << "\nlacks: " << part;
            EXPECT_EQ(error->kind(), *r.kind) << message;
            EXPECT_EQ(error->place(), *r.place) << message;
            return;
        }
        for (int run = 0; run < (r.large ? 3 : 1); ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            check(*db.run(sql, p));
        }
        if (!r.plan.empty()) {
            const std::string plan = db.explain(sql, p);
            for (const auto &part : r.plan)
                EXPECT_NE(plan.find(part), std::string::npos) << plan << "lacks: " << part;
        }
    }

private:
    // The result against the record's names, types, widths and rows.
    void check(const engine::Result &result) const
    {
        const Record &r = record_;
        if (r.names) {
            EXPECT_EQ(namesOf(result), *r.names);
        }
        if (r.types) {
            std::vector<std::string> types;
            for (std::size_t c = 0; c < result.columnCount(); ++c) {
                const auto found =
                    std::find_if(kTypes.begin(), kTypes.end(), [&](const auto &entry) {
                        return entry.second == result.columnType(c);
                    });
                types.push_back(found->first);
            }
            EXPECT_EQ(types, *r.types);
        }
        if (r.widths) {
            std::vector<std::string> widths;
            for (std::size_t c = 0; c < result.columnCount(); ++c)
                widths.push_back(std::to_string(result.displayWidth(c)));
            EXPECT_EQ(widths, *r.widths);
        }
        if (r.count) {
            EXPECT_EQ(result.rowCount(), *r.count);
        }
        const Rows rows = rowsOf(result);
        for (const auto &[name, expected] : r.columns) {
            const auto c = result.findColumn(name);
            ASSERT_TRUE(c.has_value()) << "no column " << name;
            std::vector<std::string> cellsOf;
            for (const auto &row : rows)
                cellsOf.push_back(row[*c]);
            EXPECT_EQ(cellsOf, expected) << "column " << name;
        }
        if (!r.count && r.columns.empty()) {
            EXPECT_EQ(rows, r.rows);
        }
    }

    Record record_;
};

// A file that cannot be read as records fails as one test that says where.
class BadFile : public ::testing::Test {
public:
    explicit BadFile(std::string why) : why_(std::move(why)) {}
    void TestBody() override { FAIL() << why_; }

private:
    std::string why_;
};

void registerFiles()
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(DIR_SQL_TESTS))
        if (entry.path().extension() == ".test")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        ::testing::RegisterTest("sql", "files", nullptr, nullptr, __FILE__, __LINE__,
                                [] { return new BadFile("no .test files in " DIR_SQL_TESTS); });
        return;
    }
    for (const fs::path &file : files) {
        const std::string topic = file.stem().string();
        try {
            for (Record &r : readFile(file)) {
                const std::string label = r.label;
                const int line = r.line;
                ::testing::RegisterTest(("sql." + topic).c_str(), label.c_str(), nullptr, nullptr,
                                        file.c_str(), line,
                                        [r = std::move(r)] { return new SqlCase(r); });
            }
        } catch (const ParseError &e) {
            const std::string why = e.what();
            ::testing::RegisterTest(("sql." + topic).c_str(), "file", nullptr, nullptr,
                                    file.c_str(), 0, [why] { return new BadFile(why); });
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    registerFiles();
    return RUN_ALL_TESTS();
}
