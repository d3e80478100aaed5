// Generation of the sample directory in three steps: the places (the town, the villages around
// it and their streets), the private subscribers with their telephones, and the enterprises with
// their departments and telephones. Every choice comes from one random sequence in a fixed
// order, which is what makes the output repeatable.
#include "generator.h"

#include "encoding.h"
#include "table_file.h"
#include "town.h"
#include "words.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace sample {
namespace {

using dbfwriter::Field;
using Rows = TableFile::Rows;

// splitmix64: small, fast, and the same on every platform and library version (the standard
// distributions are not).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, n); the modulo bias is far below anything a directory could show.
    std::uint32_t below(std::uint64_t n) { return static_cast<std::uint32_t>(next() % n); }
    int between(int low, int high)
    {
        return low + static_cast<int>(below(static_cast<std::uint64_t>(high - low + 1)));
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // True with the probability perTenThousand / 10000.
    bool chance(int perTenThousand)
    {
        return below(10000) < static_cast<std::uint32_t>(perTenThousand);
    }

    // An index into a list ordered from the most common entry down: half the draws uniform,
    // half crowded to the front, so the first entries are several times as common as the last.
    std::size_t skewed(std::size_t n)
    {
        const double u = unit();
        const double v = unit();
        const double x = u < 0.5 ? v : v * v;
        return std::min(n - 1, static_cast<std::size_t>(x * static_cast<double>(n)));
    }

private:
    std::uint64_t state_;
};

// FNV-1a: a stable hash, so that a property of a house (flats or not) is the same for every
// subscriber who lives in it, without drawing from the sequence.
std::uint64_t hashOf(std::string_view bytes, std::uint64_t h = 0xCBF29CE484222325ull)
{
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

constexpr std::uint64_t kSeed = 0x4C55474F56534B31ull;

// Rates of the rows that the views leave out, per ten thousand, and the indices of rows that
// carry each kind in every directory, however small, so that each kind is always present.
constexpr int kSecondPhoneRate = 1800;    // of subscribers
constexpr int kZeroPhoneRate = 70;        // of PayTLF rows
constexpr int kNoStreetRate = 70;         // of subscribers
constexpr int kNoLocalityRate = 50;       // of subscribers
constexpr int kOrphanPhoneRate = 70;      // of subscribers: a row of an account without one
constexpr int kFirmNoStreetRate = 100;    // of enterprises
constexpr int kFirmOrphanPhoneRate = 50;  // of enterprises
constexpr int kBlankFirmPhoneRate = 50;   // of MESTO rows
constexpr int kForcedNoStreet = 7;        // subscriber index
constexpr int kForcedNoLocality = 13;     // subscriber index
constexpr int kForcedZeroPhone = 19;      // subscriber index: gets a second row with 0
constexpr int kForcedOrphanPhone = 23;    // subscriber index
constexpr int kForcedFirmNoStreet = 3;    // enterprise index
constexpr int kForcedFirmOrphanPhone = 4; // enterprise index
constexpr std::size_t kForcedBlankPhones[] = {5, 11}; // MESTO row indices
constexpr int kMinFirms = 6;

// The tables' fields, as the directory stores them.
const std::vector<Field> &kLicoFields = town::fields(town::Table::Lico);
const std::vector<Field> &kPayTlfFields = town::fields(town::Table::PayTLF);
const std::vector<Field> &kUlicaFields = town::fields(town::Table::ULICA);
const std::vector<Field> &kPunktFields = town::fields(town::Table::Punkt);
const std::vector<Field> &kMestoFields = town::fields(town::Table::MESTO);
const std::vector<Field> &kFirmaFields = town::fields(town::Table::FIRMA);

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(toCp1251(text.substr(start, end - start)));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The female form of a surname given in the male form (UTF-8).
std::string femaleSurname(std::string_view male)
{
    for (const std::string_view tail : {"ОВ", "ЕВ", "ЁВ", "ИН", "ЫН"}) {
        if (endsWith(male, tail))
            return std::string(male) + "А";
    }
    for (const std::string_view tail : {"ИЙ", "ЫЙ", "ОЙ"}) {
        if (endsWith(male, tail))
            return std::string(male.substr(0, male.size() - tail.size())) + "АЯ";
    }
    return std::string(male); // КОВАЛЕНКО, ЧЕРНЫХ, ШЕВЧУК, КОВАЛЬ
}

// ---------------------------------------------------------------------------------------------
// Faulty rows

// What the chosen Faults ask for, and what one table's faults hand on to a later table.
struct FaultRows {
    Faults faults;
    std::string sharedNumber; // a PayTLF number that a MESTO row gets as well

    bool dropped() const { return faults != Faults::None; }
    bool all() const { return faults == Faults::All; }
};

// Windows-1251 letters: А..Я are 0xC0..0xDF with Ё at 0xA8, а..я 0x20 higher with ё at 0xB8.
std::string lowerCaseTail(std::string s)
{
    for (std::size_t i = 1; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xC0 && c <= 0xDF)
            s[i] = static_cast<char>(c + 0x20);
        else if (c == 0xA8)
            s[i] = '\xB8';
    }
    return s;
}

// The first Cyrillic letter of `s` that has a Latin twin (А В Е К М Н О Р С Т Х) written as
// that Latin letter; false when there is none.
bool latinTwin(std::string &s)
{
    const std::string_view cyrillic = "\xC0\xC2\xC5\xCA\xCC\xCD\xCE\xD0\xD1\xD2\xD5";
    const std::string_view latin = "ABEKMHOPCTX";
    for (char &c : s)
        if (const auto at = cyrillic.find(c); at != std::string_view::npos) {
            c = latin[at];
            return true;
        }
    return false;
}

// Rows of the subscribers' tables from which the faults start: past the forced rows of the
// dropped kinds, and within the smallest directory.
constexpr std::size_t kFirstFaultRow = 40;

// The kinds of repeats and texts of Faults::All in the subscribers' tables. They change only
// the first rows, which the tables still hold in memory when these run.
void addSubscriberFaults(Rows &lico)
{
    // A subscriber entered a second time under the account of the one before.
    auto shared = lico[kFirstFaultRow];
    shared[1] = toCp1251("СЕМЕНОВА");
    shared[2] = toCp1251("ОЛЬГА");
    shared[3] = toCp1251("ПЕТРОВНА");
    lico.insert(lico.begin() + std::ptrdiff_t(kFirstFaultRow) + 1, shared);

    // Texts: a Latin letter in a surname, a blank before a first name, a surname in lower case.
    for (std::size_t r = kFirstFaultRow + 3; r < lico.size(); ++r)
        if (latinTwin(lico[r][1]))
            break;
    for (std::size_t r = kFirstFaultRow + 5; r < lico.size(); ++r)
        if (lico[r][2].size() < 15) {
            lico[r][2].insert(0, " ");
            break;
        }
    lico[kFirstFaultRow + 7][1] = lowerCaseTail(lico[kFirstFaultRow + 7][1]);
}

// One number twice in PayTLF, and one that MESTO holds as well.
void addTelephoneFaults(Rows &payTlf, FaultRows &extra)
{
    std::vector<std::size_t> numbered;
    for (std::size_t r = kFirstFaultRow; r < payTlf.size() && numbered.size() < 3; ++r)
        if (payTlf[r][1] != "0")
            numbered.push_back(r);
    payTlf[numbered[1]][1] = payTlf[numbered[0]][1];
    extra.sharedNumber = payTlf[numbered[2]][1];
}

// ---------------------------------------------------------------------------------------------
// Places

struct Street {
    std::string name; // Windows-1251
    int houses = 0;   // highest house number
};

struct Locality {
    int code = 0;
    bool isTown = false;
    std::string name; // Windows-1251
    std::string kind;
    std::vector<Street> streets;     // the street code is the index + 1
    std::vector<double> cumulative;  // running sum of the streets' weights
    std::vector<std::uint64_t> keys; // of each street, the start of its houses' hash
};

struct Places {
    std::vector<Locality> localities; // the locality code is the index + 1; the town first
    std::vector<double> cumulative;   // running sum of the localities' shares of subscribers
    Locality lost; // a locality that Punkt no longer lists, whose streets are still in ULICA
};

// Every street name a town may have: the plain list, then "ПЕР. ЛЕНИНА" forms of the names
// that are not adjectives, then "2-Я САДОВАЯ" forms of those that are.
std::vector<std::string> streetPool()
{
    std::vector<std::string> pool;
    for (const auto name : words::kStreets)
        pool.push_back(toCp1251(name));
    for (const auto prefix : words::kStreetPrefixes) {
        const bool ordinal = prefix.front() >= '0' && prefix.front() <= '9';
        for (const auto name : words::kStreets) {
            const bool adjective = endsWith(name, "АЯ") || endsWith(name, "ЯЯ");
            const bool startsWithDigit = name.front() >= '0' && name.front() <= '9';
            if (ordinal == adjective && !startsWithDigit)
                pool.push_back(toCp1251(std::string(prefix) + std::string(name)));
        }
    }
    return pool;
}

// Streets of a town of more than two million subscribers are `scale` times as long, so that
// its houses do not fill up with dozens of families each.
void addStreets(Locality &loc, Random &rng, const std::vector<std::string> &names, int minHouses,
                int maxHouses, int scale)
{
    double sum = 0;
    for (const auto &name : names) {
        loc.keys.push_back(
            hashOf(std::to_string(loc.code) + '/' + std::to_string(loc.streets.size())));
        Street s{name, rng.between(minHouses * scale, maxHouses * scale)};
        // Longer streets have more subscribers; the factor keeps equal lengths from being equal.
        sum += static_cast<double>(s.houses) * (0.5 + rng.unit());
        loc.streets.push_back(std::move(s));
        loc.cumulative.push_back(sum);
    }
}

// Street names for a village: a random choice among the commonest names.
std::vector<std::string> villageStreetNames(Random &rng, std::size_t count)
{
    std::vector<std::string> names;
    const std::size_t choices = std::min(words::kStreets.size(), count + count / 3 + 4);
    for (std::size_t i = 0; i < choices; ++i)
        names.push_back(toCp1251(words::kStreets[i]));
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        std::swap(names[i], names[i + rng.below(names.size() - i)]);
    names.resize(std::min(count, names.size()));
    return names;
}

Places makePlaces(Random &rng, int subscribers)
{
    Places places;
    const double n = static_cast<double>(subscribers);
    const int localityCount =
        std::clamp(4 + static_cast<int>(std::lround(std::log2(n / 500.0))), 5, 15);

    const auto pool = streetPool();
    const std::size_t townStreets =
        std::min(pool.size(), static_cast<std::size_t>(40 + subscribers / 1800));
    const int scale = std::max(1, subscribers / 1000000);

    double shareSum = 0;
    for (int i = 0; i < localityCount; ++i) {
        Locality loc;
        loc.code = i + 1;
        loc.isTown = i == 0;
        loc.name = toCp1251(words::kLocalities[std::size_t(i)].name);
        loc.kind = toCp1251(words::kLocalities[std::size_t(i)].kind);
        if (loc.isTown) {
            addStreets(loc, rng, {pool.begin(), pool.begin() + std::ptrdiff_t(townStreets)}, 10,
                       120, scale);
            // A village weighs 5 on average, so the town holds about 55 % of the subscribers.
            shareSum += 6.0 * (localityCount - 1);
        } else {
            const auto count = std::size_t(18 + rng.between(0, 15) + subscribers / 25000);
            addStreets(loc, rng, villageStreetNames(rng, count), 5, 60, scale);
            shareSum += static_cast<double>(rng.between(2, 8));
        }
        places.cumulative.push_back(shareSum);
        places.localities.push_back(std::move(loc));
    }

    places.lost.code = localityCount + 1;
    addStreets(places.lost, rng, villageStreetNames(rng, 6), 5, 40, 1);
    return places;
}

std::size_t pickWeighted(const std::vector<double> &cumulative, Random &rng)
{
    const double x = rng.unit() * cumulative.back();
    const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), x);
    return std::min(cumulative.size() - 1, std::size_t(it - cumulative.begin()));
}

void writePlaces(const Places &places, const FaultRows &extra, const std::filesystem::path &data)
{
    TableFile punkt(data / "Punkt.dbf", kPunktFields);
    TableFile ulica(data / "ULICA.dbf", kUlicaFields);
    auto addStreetRows = [&ulica](const Locality &loc) {
        for (std::size_t s = 0; s < loc.streets.size(); ++s)
            ulica.add({Digits(std::uint64_t(loc.code)), Digits(s + 1), loc.streets[s].name});
    };
    for (const auto &loc : places.localities) {
        punkt.add({Digits(std::uint64_t(loc.code)), loc.name});
        addStreetRows(loc);
    }
    if (extra.dropped())
        addStreetRows(places.lost);
    if (extra.all()) {
        // A street code of the town given a second name.
        const auto &town = places.localities.front();
        ulica.add({Digits(std::uint64_t(town.code)), "2", toCp1251("ПРОЕКТИРУЕМАЯ")});
    }
    punkt.finish();
    ulica.finish();
}

// ---------------------------------------------------------------------------------------------
// Addresses and telephone numbers

const std::string kHouseLetters[] = {toCp1251("А"), toCp1251("Б"), toCp1251("В")};

// A short text built in place: a house or flat number.
class ShortText {
public:
    void number(std::uint64_t value)
    {
        size_ = std::size_t(std::to_chars(text_ + size_, text_ + sizeof text_, value).ptr - text_);
    }
    void append(std::string_view s)
    {
        std::memcpy(text_ + size_, s.data(), s.size());
        size_ += s.size();
    }
    operator std::string_view() const { return {text_, size_}; }

private:
    char text_[16];
    std::size_t size_ = 0;
};

// "12", "12А" or "12/2".
ShortText houseNumber(Random &rng, int houses)
{
    ShortText s;
    s.number(1 + rng.below(std::uint64_t(houses)));
    const auto r = rng.below(100);
    if (r < 8) {
        s.append(kHouseLetters[rng.below(3)]);
    } else if (r < 12) {
        s.append("/");
        s.number(2 + rng.below(4));
    }
    return s;
}

// The flat of a subscriber in that house: "" in a private house, else "5" or now and then "5А".
ShortText flatNumber(Random &rng, const Locality &loc, std::size_t street, std::string_view house)
{
    const std::uint64_t key = hashOf(house, loc.keys[street]);
    const bool blockOfFlats = key % 100 < (loc.isTown ? 55u : 6u);
    ShortText s;
    if (!blockOfFlats)
        return s;
    const auto flats = 8 + (key >> 8) % 140;
    s.number(1 + rng.below(flats));
    if (rng.chance(100))
        s.append(kHouseLetters[0]);
    return s;
}

// How many telephones a town gets, and how many numbers may be drawn for them at most.
struct Telephones {
    int secondPhoneRate = kSecondPhoneRate; // per ten thousand subscribers
    std::size_t enterprise = 0;             // enterprise telephones
    std::size_t numbers = 0;                // an upper bound of the numbers drawn
};

// Numbers up to seven digits that the largest towns draw from: 100000..9999999, and how many of
// them a town may use, so that drawing the last ones at random stays quick.
constexpr std::size_t kLargestSpan = 9900000;
constexpr std::size_t kNumberBudget = kLargestSpan / 100 * 95;

Telephones telephonesFor(int subscribers)
{
    const auto n = std::size_t(subscribers);
    Telephones t;
    // About one enterprise telephone for eight subscribers, and some even in the smallest town.
    t.enterprise = std::max<std::size_t>(40, n * 12 / 100);
    t.numbers = n * 5 / 4 + t.enterprise + 1000;
    if (t.numbers <= kNumberBudget)
        return t;
    // Past some seven million subscribers seven digits run short: the second telephones and
    // the enterprises' share shrink together, so that every subscriber keeps a number of his
    // own. What stays: one number each, the telephones of closed accounts (0.7 %) with room to
    // spare, and the enterprises' and second telephones' 30 % scaled to what is left.
    const std::size_t fixed = n + n / 50 + n / 200 + 1000;
    const double share = std::clamp(
        double(kNumberBudget - std::min(fixed, kNumberBudget)) / (0.30 * double(n)), 0.0, 1.0);
    t.secondPhoneRate = static_cast<int>(kSecondPhoneRate * share);
    t.enterprise = std::max<std::size_t>(40, static_cast<std::size_t>(0.12 * share * double(n)));
    t.numbers = fixed + n * std::size_t(t.secondPhoneRate) / 10000 + t.enterprise;
    return t;
}

// Telephone numbers, each handed out once, across private and enterprise telephones alike. A
// town of up to some three million subscribers has numbers of one length (5, 6 or 7 digits, not
// starting with 0 or 1), the shortest that leaves them sparse enough to be drawn quickly at
// random. A larger town draws from low..9999999, with low (at most 2000000) as high as leaves
// a fifth of that range unused (1436250 at five million subscribers); the largest towns reach
// down to 100000, so that some of their numbers have six digits.
class PhoneNumbers {
public:
    explicit PhoneNumbers(std::size_t needed)
    {
        std::uint32_t low = 20000;
        while (low < 2000000 && std::uint64_t(low) * 4 < needed * 3)
            low *= 10;
        low_ = low;
        span_ = low / 2 * 10 - low; // 20000..99999, 200000..999999, ...
        limit_ = span_ / 2;
        if (needed > limit_) {
            const std::size_t top = 10000000;
            low_ = std::uint32_t(std::clamp<std::size_t>(top - std::min(top, needed / 4 * 5),
                                                         top - kLargestSpan, 2000000));
            span_ = std::uint32_t(top - low_);
            limit_ = std::uint32_t(std::size_t(span_) / 100 * 96);
        }
        used_.assign(span_, false);
    }

    std::uint32_t draw(Random &rng)
    {
        if (++drawn_ > limit_)
            throw std::logic_error("телефонных номеров не хватает");
        for (;;) {
            const auto v = rng.below(span_);
            if (!used_[v]) {
                used_[v] = true;
                return low_ + v;
            }
        }
    }

    // A number for a later month: any number not yet handed out, from a sequence of its own.
    std::uint32_t drawExtra(Random &rng)
    {
        if (++drawn_ > span_ / 100 * 98)
            throw std::runtime_error("для этого месяца не хватает телефонных номеров");
        for (;;) {
            const auto v = rng.below(span_);
            if (!used_[v]) {
                used_[v] = true;
                return low_ + v;
            }
        }
    }

private:
    std::uint32_t low_ = 0;
    std::uint32_t span_ = 0;
    std::uint32_t limit_ = 0;
    std::uint32_t drawn_ = 0;
    std::vector<bool> used_;
};

// ---------------------------------------------------------------------------------------------
// Private subscribers

// A later month of the same town. Each month a few subscribers leave, move or get another
// number, and a few join; what happens to a subscriber in a month comes from a hash of the
// subscriber and the month, not from the town's random sequence, so month 0 is the town itself
// and month K+1 is month K with one more month of changes. The first subscribers, whose rows the
// faults edit, stay as they are.
constexpr int kMonthGoneRate = 100;   // per ten thousand subscribers a month
constexpr int kMonthMovedRate = 150;  // of subscribers a month
constexpr int kMonthNumberRate = 100; // of subscribers a month: the first telephone
constexpr int kMonthAddedRate = 120;  // of the town's subscribers, joining each month
constexpr int kFirstChangedSubscriber = 64;

// What has happened to one subscriber by the month.
struct Fate {
    bool gone = false;
    int moved = 0;      // the last month of a move, 0 if none
    int lastNumber = 0; // the last month of a new number, 0 if none
};

// The random sequence of one event: what, whom, which month.
Random eventRandom(std::uint64_t what, std::uint64_t who, int month)
{
    Random mixer(kSeed ^ (what * 0xD6E8FEB86659FD93ull) ^ (who * 0x9E3779B97F4A7C15ull) ^
                 (std::uint64_t(month) << 40));
    return Random(mixer.next());
}

enum : std::uint64_t { kFateEvent = 1, kAddressEvent, kNumberEvent, kNewcomerEvent };

Fate fateOf(std::size_t subscriber, int month, std::vector<int> *numberMonths)
{
    Fate f;
    if (subscriber < kFirstChangedSubscriber)
        return f;
    for (int m = 1; m <= month; ++m) {
        const auto r = eventRandom(kFateEvent, subscriber, m).below(10000);
        if (r < kMonthGoneRate) {
            f.gone = true;
            return f;
        }
        if (r < kMonthGoneRate + kMonthMovedRate) {
            f.moved = m;
        } else if (r < kMonthGoneRate + kMonthMovedRate + kMonthNumberRate) {
            f.lastNumber = m;
            if (numberMonths)
                numberMonths->push_back(m);
        }
    }
    return f;
}

// A telephone number drawn for a change of a later month, after all of the town's own.
struct NumberChange {
    int month;
    std::uint32_t subscriber;
    std::uint32_t account;
    bool shown; // the subscriber's number in the month asked for
};

struct People {
    std::vector<std::string> maleSurnames, femaleSurnames, femaleNames;
    std::vector<std::string> maleNames, sonPatronymics, daughterPatronymics;

    People()
    {
        for (const auto s : words::kSurnames) {
            maleSurnames.push_back(toCp1251(s));
            femaleSurnames.push_back(toCp1251(femaleSurname(s)));
        }
        for (const auto &m : words::kMaleNames) {
            maleNames.push_back(toCp1251(m.name));
            sonPatronymics.push_back(toCp1251(m.sonPatronymic));
            daughterPatronymics.push_back(toCp1251(m.daughterPatronymic));
        }
        for (const auto s : words::kFemaleNames)
            femaleNames.push_back(toCp1251(s));
    }

    struct Name {
        std::string_view fam, imia, otch;
    };
    // A subscriber's surname, first name and patronymic. The draws come in one fixed order, so
    // that a town and its later months come out the same every time.
    Name draw(Random &rng) const
    {
        const bool female = rng.chance(5500);
        const auto surname = rng.skewed(maleSurnames.size());
        const auto father = rng.skewed(maleNames.size());
        const std::string_view fam = female ? femaleSurnames[surname] : maleSurnames[surname];
        const std::string_view imia = female ? femaleNames[rng.skewed(femaleNames.size())]
                                             : maleNames[rng.skewed(maleNames.size())];
        const std::string_view otch = female ? daughterPatronymics[father] : sonPatronymics[father];
        return {fam, imia, otch};
    }
};

void writeSubscribers(const Places &places, const People &people, PhoneNumbers &phones, Random &rng,
                      int subscribers, int secondPhoneRate, FaultRows &extra,
                      const std::filesystem::path &data, int month,
                      const std::function<void()> &beforeFinish)
{
    // Without faults the random draws still happen, so that the rest of the directory is the
    // same; only their outcome is ignored.
    const bool dropped = extra.dropped();
    std::function<void(Rows &)> licoFaults, payTlfFaults;
    if (extra.all()) {
        licoFaults = addSubscriberFaults;
        payTlfFaults = [&extra](Rows &rows) { addTelephoneFaults(rows, extra); };
    }
    TableFile lico(data / "Lico.dbf", kLicoFields, licoFaults);
    TableFile payTlf(data / "PayTLF.dbf", kPayTlfFields, payTlfFaults);

    // A telephone left out (`shown` false) still draws its number, so the rest stays the same.
    auto addPhone = [&](std::uint32_t account, bool zero, bool shown = true) {
        if (zero) {
            if (shown)
                payTlf.add({Digits(account), "0"});
        } else {
            const Digits number(phones.draw(rng));
            if (shown)
                payTlf.add({Digits(account), number});
        }
    };
    std::vector<NumberChange> numberChanges;
    std::vector<int> numberMonths;

    std::uint32_t account = 10000000;
    for (int i = 0; i < subscribers; ++i) {
        account += 1 + (rng.chance(2500) ? rng.below(2) + 1 : 0);

        const auto [fam, imia, otch] = people.draw(rng);

        const Locality *loc = &places.localities[pickWeighted(places.cumulative, rng)];
        if ((i == kForcedNoLocality || rng.chance(kNoLocalityRate)) && dropped)
            loc = &places.lost;
        const auto street = pickWeighted(loc->cumulative, rng);
        const ShortText dom = houseNumber(rng, loc->streets[street].houses);
        const ShortText kv = flatNumber(rng, *loc, street, dom);
        std::size_t streetCode = street + 1;
        if (loc != &places.lost && (i == kForcedNoStreet || rng.chance(kNoStreetRate)) && dropped)
            streetCode = loc->streets.size() + 1 + rng.below(3); // a street since removed

        numberMonths.clear();
        const Fate fate = fateOf(std::size_t(i), month, &numberMonths);
        if (fate.moved != 0) {
            Random moving = eventRandom(kAddressEvent, std::size_t(i), fate.moved);
            const Locality &to = places.localities[pickWeighted(places.cumulative, moving)];
            const auto toStreet = pickWeighted(to.cumulative, moving);
            const ShortText toDom = houseNumber(moving, to.streets[toStreet].houses);
            const ShortText toKv = flatNumber(moving, to, toStreet, toDom);
            lico.add({Digits(account), fam, imia, otch, Digits(std::uint64_t(to.code)),
                      Digits(toStreet + 1), toDom, toKv});
        } else if (!fate.gone) {
            lico.add({Digits(account), fam, imia, otch, Digits(std::uint64_t(loc->code)),
                      Digits(streetCode), dom, kv});
        }

        const bool firstZero = rng.chance(kZeroPhoneRate) && dropped;
        const bool renumbered = fate.lastNumber != 0 && !firstZero;
        addPhone(account, firstZero, !fate.gone && !renumbered);
        for (const int m : numberMonths)
            numberChanges.push_back(
                {m, std::uint32_t(i), account, !fate.gone && renumbered && m == fate.lastNumber});
        if (i == kForcedZeroPhone)
            addPhone(account, dropped);
        else if (rng.chance(secondPhoneRate))
            addPhone(account, rng.chance(kZeroPhoneRate) && dropped, !fate.gone);
        if ((i == kForcedOrphanPhone || rng.chance(kOrphanPhoneRate)) && dropped) {
            ++account; // the telephone of a closed account, whose subscriber is gone
            addPhone(account, false);
        }
    }
    // The telephones' faults are known before the enterprises, which share a number with them.
    payTlf.editedRows();
    beforeFinish();

    // The later months' numbers, drawn after every number of the town itself, month by month:
    // the new numbers of the month, then the subscribers who joined in it.
    std::stable_sort(
        numberChanges.begin(), numberChanges.end(),
        [](const NumberChange &a, const NumberChange &b) { return a.month < b.month; });
    const auto joining = std::uint32_t(
        std::max<std::int64_t>(1, std::int64_t(subscribers) * kMonthAddedRate / 10000));
    std::size_t next = 0;
    for (int m = 1; m <= month; ++m) {
        for (; next < numberChanges.size() && numberChanges[next].month == m; ++next) {
            const NumberChange &c = numberChanges[next];
            Random numbering = eventRandom(kNumberEvent, c.subscriber, m);
            const Digits number(phones.drawExtra(numbering));
            if (c.shown)
                payTlf.add({Digits(c.account), number});
        }
        for (std::uint32_t j = 0; j < joining; ++j) {
            Random r = eventRandom(kNewcomerEvent, j, m);
            const std::uint32_t newAccount = account + 1 + std::uint32_t(m - 1) * joining + j;
            const auto [fam, imia, otch] = people.draw(r);
            const Locality &loc = places.localities[pickWeighted(places.cumulative, r)];
            const auto street = pickWeighted(loc.cumulative, r);
            const ShortText dom = houseNumber(r, loc.streets[street].houses);
            const ShortText kv = flatNumber(r, loc, street, dom);
            lico.add({Digits(newAccount), fam, imia, otch, Digits(std::uint64_t(loc.code)),
                      Digits(street + 1), dom, kv});
            payTlf.add({Digits(newAccount), Digits(phones.drawExtra(r))});
        }
    }
    lico.finish();
    payTlf.finish();
}

// ---------------------------------------------------------------------------------------------
// Enterprises

class EnterpriseWriter {
public:
    EnterpriseWriter(const Places &places, const People &people, PhoneNumbers &phones, Random &rng,
                     const FaultRows &extra, const std::filesystem::path &data)
        : places_(places), people_(people), phones_(phones), extra_(extra), rng_(rng),
          firma_(data / "FIRMA.dbf", kFirmaFields,
                 extra.all() ? [this](Rows &rows) { addFirmFaults(rows); }
                             : std::function<void(Rows &)>()),
          mesto_(data / "MESTO.dbf", kMestoFields,
                 extra.all() ? [this](Rows &rows) { addPlaceFaults(rows); }
                             : std::function<void(Rows &)>())
    {
        for (const auto &kind : words::kRepeatedKinds) {
            kindDepartments_.push_back(split(kind.departments, '|'));
            kindWeights_ += kind.weight;
        }
        kindNumbers_.assign(words::kRepeatedKinds.size(), 0);
        for (const auto d : words::kBusinessDepartments)
            businessDepartments_.push_back(toCp1251(d));
        for (const auto d : words::kTraderDepartments)
            traderDepartments_.push_back(toCp1251(d));
    }

    std::size_t telephones() const { return telephones_; }
    int enterprises() const { return enterprises_; }

    void addTownInstitution(const words::EnterpriseKind &kind)
    {
        add(toCp1251(kind.name), places_.localities.front(), split(kind.departments, '|'));
    }

    void addVillageCouncil(const Locality &village)
    {
        add(toCp1251("АДМИНИСТРАЦИЯ ") + village.kind + " " + village.name, village,
            {toCp1251("глава поселения"), toCp1251("бухгалтерия"), toCp1251("специалист")});
    }

    // One enterprise of a random kind: a numbered institution, a business or a trader.
    void addRandom()
    {
        const auto category = rng_.below(100);
        if (category < 45)
            addOfKind();
        else if (category < 85)
            addBusiness();
        else
            addTrader();
    }

    void finish()
    {
        // The telephone added by addPlaceFaults() is drawn last, after every other number.
        auto &places = mesto_.editedRows();
        if (secondSpelling_ != 0)
            places[secondSpelling_][1] = std::to_string(phones_.draw(rng_));
        firma_.finish();
        mesto_.finish();
    }

private:
    const Locality &village()
    {
        return places_.localities[1 + rng_.below(places_.localities.size() - 1)];
    }
    const Locality &anywhere()
    {
        return rng_.chance(6500) ? places_.localities.front() : village();
    }

    std::vector<std::string> chooseDepartments(const std::vector<std::string> &pool, int low,
                                               int high)
    {
        const auto count = std::min(pool.size(), std::size_t(rng_.between(low, high)));
        std::vector<std::size_t> order(pool.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        for (std::size_t i = 0; i < count; ++i)
            std::swap(order[i], order[i + rng_.below(order.size() - i)]);
        order.resize(count);
        std::sort(order.begin(), order.end()); // keep the pool's order: приёмная before склад
        std::vector<std::string> chosen;
        for (const auto i : order)
            chosen.push_back(pool[i]);
        return chosen;
    }

    void addOfKind()
    {
        auto pick = std::int64_t(rng_.below(std::uint64_t(kindWeights_)));
        std::size_t k = 0;
        while (pick >= words::kRepeatedKinds[k].weight)
            pick -= words::kRepeatedKinds[k++].weight;
        const auto &kind = words::kRepeatedKinds[k];
        const Locality &loc = kind.place == words::Place::Town      ? places_.localities.front()
                              : kind.place == words::Place::Village ? village()
                                                                    : anywhere();
        std::string name = toCp1251(kind.name);
        if (const auto at = name.find('#'); at != std::string::npos)
            name.replace(at, 1, std::to_string(++kindNumbers_[k]));
        if (const auto at = name.find('@'); at != std::string::npos)
            name.replace(at, 1, loc.name);
        add(std::move(name), loc,
            chooseDepartments(kindDepartments_[k], kind.minDepartments, kind.maxDepartments));
    }

    void addBusiness()
    {
        std::string name = toCp1251(words::kLegalForms[rng_.below(words::kLegalForms.size())]);
        name += toCp1251(words::kTradeNames[rng_.below(words::kTradeNames.size())]);
        name += toCp1251(words::kTradeSuffixes[rng_.below(words::kTradeSuffixes.size())]);
        add(std::move(name), anywhere(), chooseDepartments(businessDepartments_, 1, 5));
    }

    // "ИП СЕМЁНОВА О.П.": a surname and the initials of the first name and patronymic.
    void addTrader()
    {
        const bool female = rng_.chance(4500);
        const auto s = rng_.skewed(people_.maleSurnames.size());
        const std::string &first = female
                                       ? people_.femaleNames[rng_.below(people_.femaleNames.size())]
                                       : people_.maleNames[rng_.below(people_.maleNames.size())];
        const std::string &father = people_.maleNames[rng_.below(people_.maleNames.size())];
        std::string name = toCp1251("ИП ");
        name += female ? people_.femaleSurnames[s] : people_.maleSurnames[s];
        name += ' ';
        name += first.front();
        name += '.';
        name += father.front();
        name += '.';
        add(std::move(name), anywhere(), chooseDepartments(traderDepartments_, 1, 1));
    }

    void add(std::string name, const Locality &loc, const std::vector<std::string> &departments)
    {
        const int index = enterprises_++;
        account_ += 1 + (rng_.chance(2000) ? 1u : 0u);
        const auto street = pickWeighted(loc.cumulative, rng_);
        const ShortText dom = houseNumber(rng_, loc.streets[street].houses);
        std::size_t streetCode = street + 1;
        if ((index == kForcedFirmNoStreet || rng_.chance(kFirmNoStreetRate)) && extra_.dropped())
            streetCode = loc.streets.size() + 1 + rng_.below(3);
        firma_.add(
            {Digits(account_), name, Digits(std::uint64_t(loc.code)), Digits(streetCode), dom});

        for (const auto &department : departments) {
            const auto r = rng_.below(100);
            const int count = r < 72 ? 1 : r < 93 ? 2 : 3;
            for (int c = 0; c < count; ++c)
                addTelephone(account_, department);
        }
        if ((index == kForcedFirmOrphanPhone || rng_.chance(kFirmOrphanPhoneRate)) &&
            extra_.dropped()) {
            ++account_; // a telephone left behind by an enterprise that closed
            addTelephone(account_, departments.front());
        }
    }

    void addTelephone(std::uint32_t account, const std::string &department)
    {
        const auto row = mesto_.added();
        const bool blank = (std::find(std::begin(kForcedBlankPhones), std::end(kForcedBlankPhones),
                                      row) != std::end(kForcedBlankPhones) ||
                            rng_.chance(kBlankFirmPhoneRate)) &&
                           extra_.dropped();
        if (blank)
            mesto_.add({Digits(account), "", department});
        else
            mesto_.add({Digits(account), Digits(phones_.draw(rng_)), department});
        ++telephones_;
    }

    // The kinds of repeats and texts of Faults::All among the enterprises, in the first rows of
    // FIRMA and MESTO.
    void addFirmFaults(Rows &firms)
    {
        // An enterprise entered twice under one account, and a brand name with a Cyrillic Е
        // among its Latin letters.
        auto twice = firms[1];
        twice[1] = toCp1251("ФИЛИАЛ ") + twice[1].substr(0, 33);
        firms.insert(firms.begin() + 2, twice);
        const std::size_t brand = kForcedFirmOrphanPhone + 2;
        firms[brand][1] = toCp1251("ООО \"TЕLECOM\"");
        // Then a double blank in one name and a non-breaking space in the next.
        bool doubled = false;
        for (std::size_t r = 3; r < firms.size(); ++r) {
            const auto blank = firms[r][1].find(' ');
            if (r == brand || blank == std::string::npos || firms[r][1].size() >= 40)
                continue;
            if (doubled) {
                firms[r][1][blank] = '\xA0';
                break;
            }
            firms[r][1].insert(blank, " ");
            doubled = true;
        }
    }

    void addPlaceFaults(Rows &places)
    {
        // A department written with a capital, a number that PayTLF holds too, and a
        // department of one enterprise spelled once with Ё and once with Е.
        for (std::size_t r = 10; r < places.size(); ++r) {
            auto &first = places[r][2][0];
            const auto c = static_cast<unsigned char>(first);
            if (c >= 0xE0) {
                first = static_cast<char>(c - 0x20);
                break;
            }
        }
        for (std::size_t r = 20; r < places.size(); ++r)
            if (!places[r][1].empty()) {
                places[r][1] = extra_.sharedNumber;
                break;
            }
        for (std::size_t r = 0; r < places.size(); ++r) {
            std::string name = places[r][2];
            const auto yo = name.find('\xB8');
            if (yo == std::string::npos)
                continue;
            name[yo] = '\xE5';
            // Its number is drawn in finish().
            places.insert(places.begin() + std::ptrdiff_t(r) + 1, {places[r][0], "", name});
            secondSpelling_ = r + 1;
            break;
        }
    }

    const Places &places_;
    const People &people_;
    PhoneNumbers &phones_;
    const FaultRows &extra_;
    Random &rng_;
    TableFile firma_;
    TableFile mesto_;
    std::size_t secondSpelling_ = 0; // the MESTO row of a department spelled with Е, if any
    std::vector<std::vector<std::string>> kindDepartments_;
    std::vector<int> kindNumbers_;
    int kindWeights_ = 0;
    std::vector<std::string> businessDepartments_;
    std::vector<std::string> traderDepartments_;
    std::uint32_t account_ = 70000000;
    std::size_t telephones_ = 0;
    int enterprises_ = 0;
};

} // namespace

namespace {
// Writes the six tables' staged files.
void writeTables(int subscribers, const std::filesystem::path &data, Faults faults, int month);
} // namespace

void generate(int subscribers, const std::filesystem::path &data, Faults faults, int month)
{
    if (subscribers < kMinSubscribers || subscribers > kMaxSubscribers)
        throw std::invalid_argument("число абонентов вне допустимых пределов");
    if (month < 0 || month > kMaxMonth)
        throw std::invalid_argument("номер месяца вне допустимых пределов");

    // Every table is written to a file of its own beside it and renamed into place once all six
    // are written: a run that fails (a full disk) leaves the old tables as they were.
    const std::vector<std::filesystem::path> tables = {data / "Punkt.dbf", data / "ULICA.dbf",
                                                       data / "Lico.dbf",  data / "PayTLF.dbf",
                                                       data / "FIRMA.dbf", data / "MESTO.dbf"};
    try {
        writeTables(subscribers, data, faults, month);
        putInPlace(tables);
    } catch (...) {
        discardStaged(tables);
        throw;
    }
}

namespace {

void writeTables(int subscribers, const std::filesystem::path &data, Faults faults, int month)
{
    Random rng(kSeed);
    const People people;
    const Places places = makePlaces(rng, subscribers);
    FaultRows extra{faults, {}};
    writePlaces(places, extra, data);

    const Telephones telephones = telephonesFor(subscribers);
    const std::size_t enterpriseTelephones = telephones.enterprise;
    PhoneNumbers phones(telephones.numbers);

    // The enterprises are made while the subscribers' tables are still open, so that a later
    // month's numbers can be drawn after theirs.
    writeSubscribers(places, people, phones, rng, subscribers, telephones.secondPhoneRate, extra,
                     data, month, [&] {
                         EnterpriseWriter firms(places, people, phones, rng, extra, data);
                         std::size_t next = 0;
                         auto more = [&] {
                             return firms.telephones() < enterpriseTelephones ||
                                    firms.enterprises() < kMinFirms;
                         };
                         for (; more() && next < words::kTownInstitutions.size(); ++next)
                             firms.addTownInstitution(words::kTownInstitutions[next]);
                         for (std::size_t v = 1; more() && v < places.localities.size(); ++v)
                             firms.addVillageCouncil(places.localities[v]);
                         while (more())
                             firms.addRandom();
                         firms.finish();
                     });
}

} // namespace

} // namespace sample
