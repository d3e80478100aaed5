// Two months compared one after the other, so that only one set of tables is in memory at a
// time: the month in place is read first and kept as a compact copy of its two lists (the texts
// of each column once, in a dictionary, and for each row the ids of its cells, its telephone
// and the rows sorted by telephone); its tables are then let go, and each row of this month's
// lists is looked up by its telephone among last month's rows. Rows found equal on both sides
// are unchanged; what is left over is grouped by telephone into changed, added and removed rows.
#include "compare.h"
#include "report.h"

#include "directory/views.h"
#include "engine/engine.h"
#include "engine/parallel/parallel.h"
#include "engine/text/cp1251.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/resource.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dircheck {
namespace {

using engine::Result;

// The telephones and accounts of the listed rows, for the telephones that moved to another
// account; the views do not show the account.
constexpr std::string_view kPrivateAccounts =
    "SELECT T.NTLF, T.LSCHET FROM  Data\\PayTLF.dbf T WHERE T.NTLF<>0";
constexpr std::string_view kEnterpriseAccounts = "SELECT M.NTLF, M.LSCHET FROM Data\\MESTO.dbf M";

// ---------------------------------------------------------------------------------------------
// Texts kept after their tables are gone

// The distinct texts of one column, each copied once, and their ids.
class Dictionary {
public:
    std::uint32_t id(std::string_view text)
    {
        if (const auto it = ids_.find(text); it != ids_.end())
            return it->second;
        const std::string_view kept = keep(text);
        const auto id = std::uint32_t(texts_.size());
        texts_.push_back(kept);
        ids_.emplace(kept, id);
        return id;
    }
    std::optional<std::uint32_t> find(std::string_view text) const
    {
        const auto it = ids_.find(text);
        if (it == ids_.end())
            return std::nullopt;
        return it->second;
    }
    std::string_view text(std::uint32_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::string_view keep(std::string_view text)
    {
        if (text.size() > room_) {
            const std::size_t size = std::max<std::size_t>(text.size(), 64 * 1024);
            blocks_.push_back(std::make_unique<char[]>(size));
            at_ = blocks_.back().get();
            room_ = size;
        }
        std::copy(text.begin(), text.end(), at_);
        const std::string_view kept(at_, text.size());
        at_ += text.size();
        room_ -= text.size();
        return kept;
    }

    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<std::string_view> texts_;
    std::vector<std::unique_ptr<char[]>> blocks_; // never moved: the views point into them
    char *at_ = nullptr;
    std::size_t room_ = 0;
};

// A telephone as a key: the number itself when the cell holds a whole number from 0 up;
// anything else (an empty number, a text) as -1 - its id among the odd telephones' texts.
constexpr std::int64_t kUnknownPhone = INT64_MIN; // a text last month did not have

struct PhoneKeys {
    Dictionary odd;

    std::int64_t make(const Result &r, std::size_t row, Result::Scratch &scratch)
    {
        if (const auto v = r.integer(row, 0); v && *v >= 0)
            return *v;
        return -1 - std::int64_t(odd.id(r.cellText(row, 0, scratch)));
    }
    std::int64_t find(const Result &r, std::size_t row, Result::Scratch &scratch) const
    {
        if (const auto v = r.integer(row, 0); v && *v >= 0)
            return *v;
        const auto id = odd.find(r.cellText(row, 0, scratch));
        return id ? -1 - std::int64_t(*id) : kUnknownPhone;
    }
    std::string text(std::int64_t key) const
    {
        return key >= 0 ? std::to_string(key) : std::string(odd.text(std::uint32_t(-1 - key)));
    }
};

// ---------------------------------------------------------------------------------------------
// The lists

// What one list shows: its columns after the telephone, which of them tell who holds the
// telephone (the rest tell where it is), and which one names the locality and the enterprise.
struct ListShape {
    std::string_view code;  // in the TSV
    std::string_view title; // in the text report
    std::size_t cells;      // columns after the telephone
    std::size_t whoCells;   // the first columns: the subscriber or the department and enterprise
    std::size_t locality;   // cell index of the locality's name
    std::optional<std::size_t> enterprise;
    std::string_view whoChanged;
};

constexpr ListShape kPrivateShape{"private",    "СПИСОК АБОНЕНТОВ", 7, 3, 6,
                                  std::nullopt, "Сменился абонент"};
constexpr ListShape kEnterpriseShape{
    "enterprise", "СПИСОК ПРЕДПРИЯТИЙ", 5, 2, 4, 1, "Сменилось предприятие или отдел"};

constexpr std::uint32_t kNoRow = 0xFFFFFFFF;

// The text ids of one column, two bytes each while the column has few texts.
class IdColumn {
public:
    explicit IdColumn(std::size_t rows = 0) : narrow_(rows) {}

    void set(std::size_t row, std::uint32_t id)
    {
        if (wide_.empty() && id <= 0xFFFF) {
            narrow_[row] = std::uint16_t(id);
            return;
        }
        if (wide_.empty()) {
            wide_.assign(narrow_.begin(), narrow_.end());
            narrow_ = decltype(narrow_)(); // freed, not only emptied
        }
        wide_[row] = id;
    }
    std::uint32_t operator[](std::size_t row) const
    {
        return wide_.empty() ? narrow_[row] : wide_[row];
    }

private:
    std::vector<std::uint16_t> narrow_;
    std::vector<std::uint32_t> wide_;
};

// Last month's list, kept after its tables are gone.
struct OldList {
    std::vector<Dictionary> dictionaries; // one per cell column
    std::vector<IdColumn> cells;          // [column][row]: text id
    PhoneKeys phones;
    std::vector<std::int64_t> sortedPhones; // the telephones in order
    std::vector<std::uint32_t> order;       // the rows in that order (equal telephones by row)

    // Where each range of telephones starts in sortedPhones, so that a look-up searches a few
    // rows instead of all of them.
    std::vector<std::uint32_t> buckets;
    std::int64_t lowest = 0;
    int shift = 0;

    std::size_t rows() const { return order.size(); }
    // The first position in sortedPhones of `phone`, or where it would be.
    std::size_t position(std::int64_t phone) const
    {
        if (buckets.empty() || phone < lowest)
            return 0;
        const std::uint64_t b = std::uint64_t(phone - lowest) >> shift;
        if (b + 1 >= buckets.size())
            return b + 1 == buckets.size() ? search(buckets[b], rows(), phone) : rows();
        return search(buckets[b], buckets[b + 1], phone);
    }
    std::size_t search(std::size_t from, std::size_t to, std::int64_t phone) const
    {
        return std::size_t(std::lower_bound(sortedPhones.begin() + std::ptrdiff_t(from),
                                            sortedPhones.begin() + std::ptrdiff_t(to), phone) -
                           sortedPhones.begin());
    }
    std::string_view text(std::size_t column, std::uint32_t row) const
    {
        return dictionaries[column].text(cells[column][row]);
    }
};

OldList keepList(const Result &r, const ListShape &shape)
{
    const std::size_t n = r.rowCount();
    if (n >= kNoRow)
        throw engine::Error(engine::ErrorKind::Limit, "в списке больше 4 миллиардов строк");
    OldList list;
    list.dictionaries.resize(shape.cells);
    list.cells.resize(shape.cells);
    std::vector<std::int64_t> phones(n);
    // One job per column: each fills a dictionary and a vector of its own.
    engine::parallel::forRanges(shape.cells + 1, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) {
            Result::Scratch scratch;
            if (c == shape.cells) {
                for (std::size_t row = 0; row < n; ++row)
                    phones[row] = list.phones.make(r, row, scratch);
                continue;
            }
            IdColumn ids(n);
            Dictionary &d = list.dictionaries[c];
            for (std::size_t row = 0; row < n; ++row)
                ids.set(row, d.id(r.cellText(row, c + 1, scratch)));
            list.cells[c] = std::move(ids);
        }
    });
    list.order.resize(n);
    if (std::all_of(phones.begin(), phones.end(),
                    [](std::int64_t p) { return p >= 0 && p <= 0xFFFFFFFF; })) {
        // Telephone and row in one word: a plain sort of numbers, several times as fast, done
        // in the telephones' own vector, which then holds them in order.
        for (std::size_t i = 0; i < n; ++i)
            phones[i] = std::int64_t(std::uint64_t(phones[i]) << 32 | i);
        engine::parallel::sort(phones.begin(), phones.end(), [](std::int64_t a, std::int64_t b) {
            return std::uint64_t(a) < std::uint64_t(b);
        });
        for (std::size_t i = 0; i < n; ++i) {
            list.order[i] = std::uint32_t(std::uint64_t(phones[i]) & 0xFFFFFFFF);
            phones[i] = std::int64_t(std::uint64_t(phones[i]) >> 32);
        }
        list.sortedPhones = std::move(phones);
    } else {
        list.sortedPhones.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            list.order[i] = std::uint32_t(i);
        engine::parallel::sort(list.order.begin(), list.order.end(),
                               [&phones](std::uint32_t a, std::uint32_t b) {
                                   return phones[a] != phones[b] ? phones[a] < phones[b] : a < b;
                               });
        for (std::size_t i = 0; i < n; ++i)
            list.sortedPhones[i] = phones[list.order[i]];
    }
    if (n > 0) {
        // About one bucket for four rows, up to a million buckets.
        list.lowest = list.sortedPhones.front();
        const auto span = std::uint64_t(list.sortedPhones.back() - list.lowest);
        const std::uint64_t wanted = std::clamp<std::uint64_t>(n / 4, 1, 1 << 20);
        while ((span >> list.shift) >= wanted)
            ++list.shift;
        list.buckets.resize(std::size_t(span >> list.shift) + 1);
        std::size_t k = 0;
        for (std::size_t b = 0; b < list.buckets.size(); ++b) {
            while (k < n && (std::uint64_t(list.sortedPhones[k] - list.lowest) >> list.shift) < b)
                ++k;
            list.buckets[b] = std::uint32_t(k);
        }
    }
    return list;
}

// A row left over on one side or both: a telephone whose rows differ.
struct Change {
    std::int64_t phone;
    std::uint32_t oldRow = kNoRow;
    std::uint32_t newRow = kNoRow;
};

// Telephones per locality or per enterprise, last month and this month.
using Counts = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Counts of texts: the first few in a short list searched in turn (a town has a few dozen
// localities at most), the rest in a hash table.
class PieceCounts {
public:
    void add(std::string_view text)
    {
        for (auto &[t, n] : few_)
            if (t == text) {
                ++n;
                return;
            }
        if (few_.size() < 32) {
            few_.emplace_back(std::string(text), 1);
            return;
        }
        if (const auto it = many_.find(text); it != many_.end())
            ++it->second;
        else
            many_.emplace(std::string(text), 1);
    }
    template <class F> void each(F &&f) const
    {
        for (const auto &[t, n] : few_)
            f(t, n);
        for (const auto &[t, n] : many_)
            f(t, n);
    }

private:
    std::vector<std::pair<std::string, std::uint64_t>> few_;
    std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> many_;
};

struct ListDiff {
    std::vector<Change> removed, added, who, where;
};

// This month's list against last month's: every new row looks for an equal old row of its
// telephone that no other new row has taken.
ListDiff compareList(const OldList &old, const Result &r, const ListShape &shape,
                     Counts &localities, Counts *enterprises)
{
    const std::size_t n = r.rowCount();
    if (n >= kNoRow)
        throw engine::Error(engine::ErrorKind::Limit, "в списке больше 4 миллиардов строк");
    std::vector<std::uint8_t> taken(old.rows(), 0);
    const std::size_t pieces = engine::parallel::piecesFor(n, 16384);
    std::vector<std::vector<std::pair<std::int64_t, std::uint32_t>>> leftOver(pieces);
    std::vector<PieceCounts> pieceLocalities(pieces), pieceEnterprises(pieces);
    engine::parallel::forPieces(
        n, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
            std::vector<Result::Scratch> scratch(shape.cells + 1);
            std::vector<std::string_view> cells(shape.cells);

            for (std::size_t row = begin; row < end; ++row) {
                for (std::size_t c = 0; c < shape.cells; ++c)
                    cells[c] = r.cellText(row, c + 1, scratch[c + 1]);
                pieceLocalities[piece].add(cells[shape.locality]);
                if (shape.enterprise)
                    pieceEnterprises[piece].add(cells[*shape.enterprise]);
                const std::int64_t phone = old.phones.find(r, row, scratch[0]);
                std::size_t k = old.position(phone);
                bool found = false;
                for (; !found && k < old.rows() && old.sortedPhones[k] == phone; ++k) {
                    const std::uint32_t o = old.order[k];
                    std::atomic_ref<std::uint8_t> flag(taken[o]);
                    if (flag.load(std::memory_order_relaxed))
                        continue;
                    bool equal = true;
                    for (std::size_t c = 0; equal && c < shape.cells; ++c)
                        equal = old.text(c, o) == cells[c];
                    std::uint8_t expected = 0;
                    found = equal && flag.compare_exchange_strong(expected, 1);
                }
                if (!found)
                    leftOver[piece].emplace_back(phone, std::uint32_t(row));
            }
        });

    // The counts of both months.
    for (const PieceCounts &p : pieceLocalities)
        p.each([&](const std::string &text, std::uint64_t k) { localities[text].second += k; });
    for (const PieceCounts &p : pieceEnterprises)
        p.each([&](const std::string &text, std::uint64_t k) { (*enterprises)[text].second += k; });
    {
        std::vector<std::uint64_t> perId(old.dictionaries[shape.locality].size(), 0);
        for (std::size_t row = 0; row < old.rows(); ++row)
            ++perId[old.cells[shape.locality][row]];
        for (std::size_t id = 0; id < perId.size(); ++id)
            localities[std::string(old.dictionaries[shape.locality].text(std::uint32_t(id)))]
                .first += perId[id];
    }
    if (shape.enterprise) {
        const Dictionary &d = old.dictionaries[*shape.enterprise];
        std::vector<std::uint64_t> perId(d.size(), 0);
        for (std::size_t row = 0; row < old.rows(); ++row)
            ++perId[old.cells[*shape.enterprise][row]];
        for (std::size_t id = 0; id < perId.size(); ++id)
            (*enterprises)[std::string(d.text(std::uint32_t(id)))].first += perId[id];
    }

    // What is left on both sides, by telephone: pairs of rows of one telephone are changes,
    // the rest rows removed or added.
    std::vector<std::pair<std::int64_t, std::uint32_t>> newLeft;
    for (const auto &p : leftOver)
        newLeft.insert(newLeft.end(), p.begin(), p.end());
    std::sort(newLeft.begin(), newLeft.end());
    std::vector<std::pair<std::int64_t, std::uint32_t>> oldLeft;
    for (std::size_t k = 0; k < old.rows(); ++k)
        if (!taken[old.order[k]])
            oldLeft.emplace_back(old.sortedPhones[k], old.order[k]);

    ListDiff diff;
    std::size_t i = 0, j = 0;
    while (i < oldLeft.size() || j < newLeft.size()) {
        if (j == newLeft.size() || (i < oldLeft.size() && oldLeft[i].first < newLeft[j].first)) {
            diff.removed.push_back({oldLeft[i].first, oldLeft[i].second, kNoRow});
            ++i;
            continue;
        }
        if (i == oldLeft.size() || newLeft[j].first < oldLeft[i].first ||
            newLeft[j].first == kUnknownPhone) {
            diff.added.push_back({newLeft[j].first, kNoRow, newLeft[j].second});
            ++j;
            continue;
        }
        // The same telephone on both sides.
        const std::int64_t phone = oldLeft[i].first;
        Change c{phone, oldLeft[i].second, newLeft[j].second};
        ++i;
        ++j;
        Result::Scratch scratch;
        bool who = false;
        for (std::size_t k = 0; !who && k < shape.whoCells; ++k)
            who = old.text(k, c.oldRow) != r.cellText(c.newRow, k + 1, scratch);
        (who ? diff.who : diff.where).push_back(c);
    }
    return diff;
}

// ---------------------------------------------------------------------------------------------
// Accounts

// Telephones and their accounts in telephone order: a pair in eight bytes while both fit in 32
// bits, as a directory's do, in sixteen otherwise.
class AccountList {
public:
    void add(std::int64_t phone, std::int64_t account)
    {
        if (wide_.empty() && phone >= 0 && phone <= 0xFFFFFFFF && account >= 0 &&
            account <= 0xFFFFFFFF) {
            narrow_.push_back(std::uint64_t(phone) << 32 | std::uint64_t(account));
            return;
        }
        if (wide_.empty()) {
            for (std::size_t i = 0; i < narrow_.size(); ++i)
                wide_.push_back(at(i));
            narrow_ = decltype(narrow_)(); // freed, not only emptied
        }
        wide_.emplace_back(phone, account);
    }
    // Appends the pairs of `other`.
    void take(AccountList &other)
    {
        if (wide_.empty() && other.wide_.empty()) {
            narrow_.insert(narrow_.end(), other.narrow_.begin(), other.narrow_.end());
        } else {
            for (std::size_t i = 0; i < other.size(); ++i)
                add(other.at(i).first, other.at(i).second);
        }
        other = {};
    }
    void sort()
    {
        engine::parallel::sort(narrow_.begin(), narrow_.end(), std::less<>());
        engine::parallel::sort(wide_.begin(), wide_.end(), std::less<>());
    }
    std::size_t size() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
    std::pair<std::int64_t, std::int64_t> at(std::size_t i) const
    {
        if (!wide_.empty())
            return wide_[i];
        return {std::int64_t(narrow_[i] >> 32), std::int64_t(narrow_[i] & 0xFFFFFFFF)};
    }

private:
    std::vector<std::uint64_t> narrow_;
    std::vector<std::pair<std::int64_t, std::int64_t>> wide_;
};

// The telephone and account of each row of an accounts text. An account that is not a whole
// number (a text field) is read from its digits.
AccountList accountsOf(const Result &r)
{
    const std::size_t n = r.rowCount();
    const std::size_t pieces = engine::parallel::piecesFor(n, 65536);
    std::vector<AccountList> lists(pieces);
    engine::parallel::forPieces(
        n, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
            Result::Scratch scratch;
            for (std::size_t row = begin; row < end; ++row) {
                const auto phone = r.integer(row, 0);
                if (!phone || *phone < 0 || r.isNull(row, 1))
                    continue;
                std::optional<std::int64_t> account = r.integer(row, 1);
                if (!account) {
                    std::string_view t = r.cellText(row, 1, scratch);
                    while (!t.empty() && t.front() == ' ')
                        t.remove_prefix(1);
                    std::int64_t v = 0;
                    const auto [last, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
                    if (ec != std::errc() || last != t.data() + t.size())
                        continue;
                    account = v;
                }
                lists[piece].add(*phone, *account);
            }
        });
    AccountList list;
    for (AccountList &piece : lists)
        list.take(piece);
    list.sort();
    return list;
}

struct AccountChange {
    std::int64_t phone;
    std::vector<std::int64_t> before, after;
};

std::vector<AccountChange> accountChanges(const AccountList &before, const AccountList &after)
{
    std::vector<AccountChange> changes;
    std::size_t i = 0, j = 0;
    while (i < before.size() && j < after.size()) {
        const std::int64_t a = before.at(i).first, b = after.at(j).first;
        if (a != b) {
            (a < b ? i : j)++;
            continue;
        }
        AccountChange c{a, {}, {}};
        for (; i < before.size() && before.at(i).first == a; ++i)
            c.before.push_back(before.at(i).second);
        for (; j < after.size() && after.at(j).first == a; ++j)
            c.after.push_back(after.at(j).second);
        if (c.before != c.after)
            changes.push_back(std::move(c));
    }
    return changes;
}

// ---------------------------------------------------------------------------------------------
// Reading a month

std::shared_ptr<const Result> run(engine::Database &db, std::string_view sql)
{
    return db.run(sql);
}

std::int64_t countOf(engine::Database &db, std::string_view sql)
{
    const auto r = run(db, sql);
    const auto column = r->findColumn(directory::kCountColumn);
    if (r->rowCount() != 1 || !column)
        return 0;
    return r->integer(0, *column).value_or(0);
}

[[noreturn]] void unreadable(const std::filesystem::path &folder, bool current,
                             const std::exception &e)
{
    throw MonthUnreadable(std::string(current ? "новый месяц" : "прошлый месяц") + ", папка " +
                          folder.string() + ": " + e.what());
}

struct OldMonth {
    OldList privateList, enterpriseList;
    AccountList privateAccounts, enterpriseAccounts;
    std::int64_t privateCount = 0, enterpriseCount = 0;
};

OldMonth readOld(const std::filesystem::path &folder)
{
    try {
        engine::Database db(folder);
        OldMonth m;
        // The counts while the views are open, as in the program: served from the views' rows.
        {
            const auto privateView = run(db, directory::kPrivateView);
            const auto enterpriseView = run(db, directory::kEnterpriseView);
            m.privateCount = countOf(db, directory::kPrivateCount);
            m.enterpriseCount = countOf(db, directory::kEnterpriseCount);
            m.enterpriseList = keepList(*enterpriseView, kEnterpriseShape);
            m.privateList = keepList(*privateView, kPrivateShape);
        }
        m.privateAccounts = accountsOf(*run(db, kPrivateAccounts));
        m.enterpriseAccounts = accountsOf(*run(db, kEnterpriseAccounts));
        return m;
    } catch (const engine::Error &e) {
        unreadable(folder, false, e);
    }
}

// ---------------------------------------------------------------------------------------------
// The report

// A table text for the report in UTF-8, control bytes shown as <0x1B>.
std::string utf8(std::string_view cp1251)
{
    return visibleText(cp1251);
}

// A text for a TSV cell: tabs and line breaks as blanks.
std::string tsvCell(std::string s)
{
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

std::string signedNumber(std::int64_t v)
{
    return v > 0 ? "+" + std::to_string(v) : v < 0 ? "−" + std::to_string(-v) : "0";
}

std::string accountsText(const std::vector<std::int64_t> &accounts)
{
    std::string out;
    for (const std::int64_t a : accounts)
        out += (out.empty() ? "" : ", ") + std::to_string(a);
    return out;
}

constexpr std::string_view kStatusPrefix = "Количество записей - ";

struct Drop {
    bool locality;
    std::string name; // UTF-8
    std::uint64_t before, after;
};

class Report {
public:
    Report(bool tsv, std::size_t limit) : tsv_(tsv), limit_(limit) {}

    std::string out;
    std::size_t changes = 0;    // rows and accounts
    bool countsChanged = false; // a count per locality or enterprise, or in the status bar

    std::size_t shown(std::size_t n) const { return limit_ == 0 ? n : std::min(n, limit_); }
    bool tsv() const { return tsv_; }

    void more(std::size_t shownRows, std::size_t all)
    {
        if (!tsv_ && shownRows < all)
            out += "    ... и ещё " + std::to_string(all - shownRows) + "\n";
    }

    void tsvLine(std::string_view code, std::string_view list, const std::string &key,
                 const std::string &before, const std::string &after, const std::string &diff)
    {
        out += std::string(code) + '\t' + std::string(list) + '\t' + tsvCell(key) + '\t' +
               tsvCell(before) + '\t' + tsvCell(after) + '\t' + diff + '\n';
    }

private:
    bool tsv_;
    std::size_t limit_;
};

// The row as the list shows it, cells separated by " | ".
std::string oldRowText(const OldList &old, const ListShape &shape, const Change &change)
{
    std::string out = utf8(old.phones.text(change.phone));
    for (std::size_t c = 0; c < shape.cells; ++c)
        out += " | " + utf8(old.text(c, change.oldRow));
    return out;
}

std::string newRowText(const Result &r, const ListShape &shape, std::uint32_t row)
{
    std::string out = utf8(r.text(row, 0));
    for (std::size_t c = 0; c < shape.cells; ++c)
        out += " | " + utf8(r.text(row, c + 1));
    return out;
}

void writeList(Report &rep, const ListShape &shape, const OldList &old, const Result &now,
               const ListDiff &diff, const std::vector<AccountChange> &accounts)
{
    struct Group {
        std::string_view code, title;
        const std::vector<Change> *changes;
    };
    const Group groups[] = {
        {"row-removed", "Строки убраны", &diff.removed},
        {"row-added", "Строки добавлены", &diff.added},
        {shape.enterprise ? "enterprise-changed" : "subscriber-changed", shape.whoChanged,
         &diff.who},
        {"address-changed", "Сменился адрес", &diff.where},
    };
    if (!rep.tsv()) {
        const std::size_t all = diff.removed.size() + diff.added.size() + diff.who.size() +
                                diff.where.size() + accounts.size();
        rep.out += "\n" + std::string(shape.title) + ": изменений " + std::to_string(all) +
                   (all == 0 ? ", строки те же\n" : "\n");
    }
    for (const Group &g : groups) {
        const auto &list = *g.changes;
        rep.changes += list.size();
        if (!rep.tsv() && !list.empty())
            rep.out += "\n  " + std::string(g.title) + " — " + std::to_string(list.size()) + "\n";
        const std::size_t n = rep.shown(list.size());
        for (std::size_t i = 0; i < n; ++i) {
            const Change &c = list[i];
            const std::string before =
                c.oldRow == kNoRow ? std::string() : oldRowText(old, shape, c);
            const std::string after =
                c.newRow == kNoRow ? std::string() : newRowText(now, shape, c.newRow);
            if (rep.tsv()) {
                const std::string key = c.newRow == kNoRow ? utf8(old.phones.text(c.phone))
                                                           : utf8(now.text(c.newRow, 0));
                rep.tsvLine(g.code, shape.code, key, before, after, "");
            } else if (c.oldRow == kNoRow) {
                rep.out += "    " + after + "\n";
            } else if (c.newRow == kNoRow) {
                rep.out += "    " + before + "\n";
            } else {
                rep.out += "    было:  " + before + "\n    стало: " + after + "\n";
            }
        }
        rep.more(n, list.size());
    }
    rep.changes += accounts.size();
    if (!rep.tsv() && !accounts.empty())
        rep.out += "\n  Телефон перешёл на другой лицевой счёт — " +
                   std::to_string(accounts.size()) + "\n";
    const std::size_t n = rep.shown(accounts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const AccountChange &a = accounts[i];
        if (rep.tsv())
            rep.tsvLine("account-changed", shape.code, std::to_string(a.phone),
                        accountsText(a.before), accountsText(a.after), "");
        else
            rep.out += "    " + std::to_string(a.phone) + ": счёт " + accountsText(a.before) +
                       " → " + accountsText(a.after) + "\n";
    }
    rep.more(n, accounts.size());
}

// Per locality or per enterprise: the ones whose count changed, the largest changes first.
void writeCounts(Report &rep, std::string_view code, std::string_view title, const Counts &counts,
                 bool all)
{
    std::vector<const Counts::value_type *> changed;
    for (const auto &entry : counts)
        if (all || entry.second.first != entry.second.second)
            changed.push_back(&entry);
    auto change = [](const Counts::value_type *e) {
        return std::int64_t(e->second.second) - std::int64_t(e->second.first);
    };
    std::stable_sort(changed.begin(), changed.end(), [&](auto *a, auto *b) {
        if (all)
            return a->second.first > b->second.first;
        const auto ca = change(a), cb = change(b);
        return (ca < 0 ? -ca : ca) > (cb < 0 ? -cb : cb);
    });
    std::size_t different = 0;
    for (const auto *e : changed)
        different += e->second.first != e->second.second;
    rep.countsChanged |= different != 0;
    if (!rep.tsv())
        rep.out += "\n" + std::string(title) + ": изменилось у " + std::to_string(different) + "\n";
    const std::size_t n = all ? changed.size() : rep.shown(changed.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto *e = changed[i];
        const std::string name = utf8(e->first);
        if (rep.tsv()) {
            if (e->second.first != e->second.second)
                rep.tsvLine(code, "", name, std::to_string(e->second.first),
                            std::to_string(e->second.second), signedNumber(change(e)));
            continue;
        }
        rep.out += "    " + (name.empty() ? std::string("(без названия)") : name) + ": было " +
                   std::to_string(e->second.first) + ", стало " + std::to_string(e->second.second) +
                   (change(e) != 0 ? " (" + signedNumber(change(e)) + ")" : std::string()) + "\n";
    }
    if (!all)
        rep.more(n, changed.size());
}

// A drop that may be an export cut short: a locality that lost more than a tenth of its
// telephones, an enterprise that lost all of them.
std::vector<Drop> dropsOf(const Counts &localities, const Counts &enterprises)
{
    std::vector<Drop> drops;
    for (const auto &[name, c] : localities)
        if (c.first > 0 && (c.first - std::min(c.first, c.second)) * 10 > c.first)
            drops.push_back({true, utf8(name), c.first, c.second});
    for (const auto &[name, c] : enterprises)
        if (c.first > 0 && c.second == 0)
            drops.push_back({false, utf8(name), c.first, c.second});
    std::stable_sort(drops.begin(), drops.end(), [](const Drop &a, const Drop &b) {
        if (a.locality != b.locality)
            return a.locality;
        return a.before - a.after > b.before - b.after;
    });
    return drops;
}

} // namespace

Comparison compareMonths(const std::filesystem::path &current,
                         const std::filesystem::path &previous, bool tsv, std::size_t limit)
{
    // Last month first, kept compact; its tables go before this month's are read.
    OldMonth old = readOld(previous);
    try {
        engine::Database db(current);
        // The accounts first, so that both months' lists of them are gone before the views run.
        const auto privateAccounts =
            accountChanges(old.privateAccounts, accountsOf(*run(db, kPrivateAccounts)));
        const auto enterpriseAccounts =
            accountChanges(old.enterpriseAccounts, accountsOf(*run(db, kEnterpriseAccounts)));
        old.privateAccounts = {};
        old.enterpriseAccounts = {};
        const auto privateList = run(db, directory::kPrivateView);
        const auto enterpriseList = run(db, directory::kEnterpriseView);
        const std::int64_t privateCount = countOf(db, directory::kPrivateCount);
        const std::int64_t enterpriseCount = countOf(db, directory::kEnterpriseCount);

        Counts localities, enterprises;
        const ListDiff privateDiff =
            compareList(old.privateList, *privateList, kPrivateShape, localities, nullptr);
        const ListDiff enterpriseDiff = compareList(old.enterpriseList, *enterpriseList,
                                                    kEnterpriseShape, localities, &enterprises);
        const std::vector<Drop> drops = dropsOf(localities, enterprises);

        Report rep(tsv, limit);
        if (tsv) {
            rep.out = "изменение\tсписок\tключ\tбыло\tстало\tразница\n";
        } else {
            rep.out = "Сравнение таблиц справочника\n  новый месяц:   " + current.string() +
                      "\n  прошлый месяц: " + previous.string() + "\n";
        }
        if (!drops.empty() && !tsv)
            rep.out +=
                "\nВНИМАНИЕ: ТЕЛЕФОНОВ СТАЛО НАМНОГО МЕНЬШЕ, ВОЗМОЖНО, ВЫГРУЗКА ОБОРВАЛАСЬ: " +
                std::to_string(drops.size()) + "\n";
        for (const Drop &d : drops) {
            const std::string what = (d.locality ? "населённый пункт " : "предприятие ") + d.name;
            const auto diff = std::int64_t(d.after) - std::int64_t(d.before);
            if (tsv)
                rep.tsvLine(d.locality ? "drop-locality" : "drop-enterprise", "", d.name,
                            std::to_string(d.before), std::to_string(d.after), signedNumber(diff));
            else
                rep.out += "    " + what + ": было " + std::to_string(d.before) + ", стало " +
                           std::to_string(d.after) + " (" + signedNumber(diff) + ", " +
                           std::to_string((d.before - d.after) * 100 / d.before) + " %)\n";
        }

        writeList(rep, kPrivateShape, old.privateList, *privateList, privateDiff, privateAccounts);
        writeList(rep, kEnterpriseShape, old.enterpriseList, *enterpriseList, enterpriseDiff,
                  enterpriseAccounts);
        writeCounts(rep, "locality-count", "ТЕЛЕФОНЫ ПО НАСЕЛЁННЫМ ПУНКТАМ", localities, true);
        writeCounts(rep, "enterprise-count", "ТЕЛЕФОНЫ ПО ПРЕДПРИЯТИЯМ", enterprises, false);

        const std::pair<std::string_view, std::pair<std::int64_t, std::int64_t>> status[] = {
            {"private", {old.privateCount, privateCount}},
            {"enterprise", {old.enterpriseCount, enterpriseCount}},
        };
        if (!tsv)
            rep.out += "\nСТРОКА СОСТОЯНИЯ\n";
        for (const auto &[list, c] : status) {
            const std::string before = std::string(kStatusPrefix) + std::to_string(c.first);
            const std::string after = std::string(kStatusPrefix) + std::to_string(c.second);
            rep.countsChanged |= c.first != c.second;
            if (tsv) {
                if (c.first != c.second)
                    rep.tsvLine("status-count", list, "", before, after,
                                signedNumber(c.second - c.first));
                continue;
            }
            rep.out += std::string(list == "private" ? "  абоненты:    \"" : "  предприятия: \"") +
                       before + "\" → \"" + after + "\"\n";
        }
        if (!tsv)
            rep.out += rep.changes == 0 && !rep.countsChanged
                           ? "\nИзменений нет: списки и их счёт те же.\n"
                           : "\nВсего изменений в списках: " + std::to_string(rep.changes) + ".\n";
        return {std::move(rep.out), rep.changes != 0 || rep.countsChanged, !drops.empty()};
    } catch (const engine::Error &e) {
        unreadable(current, true, e);
    }
}

} // namespace dircheck
