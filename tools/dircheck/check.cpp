// The check itself: each table is read once for its keys and once for its texts, the joins of
// the two views are done with key maps, and each finding is kept as a few numbers (its record,
// field and details), so that even a table where every row is at fault costs little memory.
#include "check.h"

#include "engine/engine.h"
#include "engine/paths.h"
#include "engine/text/cp1251.h"
#include "keys.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace dircheck {

using Table = engine::TableFile;
using FieldType = Table::FieldType;

namespace {

struct TableName {
    const char *fileName;
    const char *queryPath;
};
// The order has to follow the values of TableId: loadTables() fills tables[i] from entry i, and
// Checker reads the same array through index(id).
constexpr TableName kNames[kTableCount] = {
    {"Lico.dbf", "Data\\Lico.dbf"},   {"PayTLF.dbf", "Data\\PayTLF.dbf"},
    {"ULICA.dbf", "Data\\ULICA.dbf"}, {"Punkt.dbf", "Data\\Punkt.dbf"},
    {"MESTO.dbf", "Data\\MESTO.dbf"}, {"FIRMA.dbf", "Data\\FIRMA.dbf"},
};

std::size_t index(TableId id)
{
    return std::size_t(id);
}

std::size_t index(Cause cause)
{
    return std::size_t(cause);
}

// ---------------------------------------------------------------------------------------------
// Texts

// Classes of Windows-1251 bytes for the text checks.
enum : std::uint8_t {
    // Each class is a bit of its own, so OR-ing the classes of a text tells in one byte which of
    // them occur. The combined masks below then test several at once: kLower is 8 | 32 = 40.
    kBlank = 1,
    kDigit = 2,
    kLatinUpper = 4,
    kLatinLower = 8,
    kCyrillicUpper = 16,
    kCyrillicLower = 32,
    kPunctuation = 64,
    kForeign = 128, // control bytes, symbols, letters of other alphabets than Russian and Latin
    kLatin = kLatinUpper | kLatinLower,
    kCyrillic = kCyrillicUpper | kCyrillicLower,
    kLower = kLatinLower | kCyrillicLower,
    kLetter = kLatin | kCyrillic,
};

struct ByteClasses {
    std::uint8_t of[256];

    ByteClasses()
    {
        // Every byte starts as foreign and the later steps overwrite what they know. The order
        // counts: the run 0x21 to 0x7E makes digits and Latin letters punctuation first, and the
        // loops after it give them their own classes.
        for (int b = 0; b < 256; ++b)
            of[b] = kForeign;
        of[' '] = kBlank;
        for (int b = 0x21; b < 0x7F; ++b)
            of[b] = kPunctuation; // every printable ASCII sign can be typed as it is
        for (int b = '0'; b <= '9'; ++b)
            of[b] = kDigit;
        for (int b = 'A'; b <= 'Z'; ++b) {
            of[b] = kLatinUpper;
            of[b + 32] = kLatinLower;
        }
        // Russian capitals and small letters lie 32 apart here as the Latin ones do, 0xC0 with
        // 0xE0. Ё and ё stand outside this block and are set singly.
        for (int b = 0xC0; b <= 0xDF; ++b) {
            of[b] = kCyrillicUpper;
            of[b + 32] = kCyrillicLower;
        }
        of[0xA8] = kCyrillicUpper; // Ё
        of[0xB8] = kCyrillicLower; // ё
        // The punctuation of the page beyond ASCII: ‚ „ … † ‡ ‰ ‹ ‘ ’ “ ” • – — › § « ¶ · »,
        // and №, which Russian addresses use as a sign of their own.
        for (const int b : {0x82, 0x84, 0x85, 0x86, 0x87, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94,
                            0x95, 0x96, 0x97, 0x9B, 0xA7, 0xAB, 0xB6, 0xB7, 0xBB, 0xB9})
            of[b] = kPunctuation;
    }
};

const ByteClasses kClasses;

std::uint8_t classOf(char c)
{
    // Where char is signed, a Cyrillic byte such as 0xC0 is negative, so without the cast it would
    // index before the array.
    return kClasses.of[static_cast<unsigned char>(c)];
}

// What one text holds; positions are 1-based, 0 when there is nothing.
struct TextScan {
    bool letters = false;
    bool lower = false;
    bool upper = false;
    std::uint32_t foreignAt = 0;
    std::uint32_t blankAt = 0;
    bool doubleBlank = false;
    std::uint32_t mixedAt = 0;
    bool latinInCyrillic = false;
};

// Classifies the whole text in one pass, then looks for a position only when the collected bits
// say there is one to find. An ordinary text therefore skips the foreign and mixed-word loops.
TextScan scanText(std::string_view s)
{
    TextScan scan;
    std::uint8_t all = 0;
    for (const char c : s)
        all |= classOf(c);
    scan.letters = (all & kLetter) != 0;
    scan.lower = (all & kLower) != 0;
    scan.upper = (all & (kLatinUpper | kCyrillicUpper)) != 0;
    // A leading blank takes precedence: a text starting with two blanks gives blankAt 1 and
    // doubleBlank false. For "А  Б" find() returns 1, so blankAt is 2 and doubleBlank is true.
    if (!s.empty() && s[0] == ' ')
        scan.blankAt = 1;
    else if (const auto at = s.find("  "); at != std::string_view::npos) {
        scan.blankAt = std::uint32_t(at + 1);
        scan.doubleBlank = true;
    }
    if (all & kForeign) {
        for (std::size_t i = 0; i < s.size(); ++i)
            if (classOf(s[i]) & kForeign) {
                scan.foreignAt = std::uint32_t(i + 1);
                break;
            }
    }
    if ((all & kLatin) && (all & kCyrillic)) {
        // Words are runs of letters; the first word holding letters of both alphabets counts,
        // and the letters of the alphabet it has fewer of are the ones out of place.
        std::size_t i = 0;
        // Stops at the first mixed word. "ЛЕНИНA" ending in a Latin A has five Cyrillic letters
        // and one Latin, so latinInCyrillic is true and mixedAt is 6. Equal counts also go to
        // latinInCyrillic. A digit, blank or hyphen ends a word, so letters of the two alphabets
        // on either side of it do not mix.
        while (i < s.size() && !scan.mixedAt) {
            if (!(classOf(s[i]) & kLetter)) {
                ++i;
                continue;
            }
            std::size_t latin = 0, cyrillic = 0, firstLatin = 0, firstCyrillic = 0;
            for (; i < s.size() && (classOf(s[i]) & kLetter); ++i) {
                if (classOf(s[i]) & kLatin) {
                    if (latin++ == 0)
                        firstLatin = i + 1;
                } else if (cyrillic++ == 0) {
                    firstCyrillic = i + 1;
                }
            }
            if (latin && cyrillic) {
                scan.latinInCyrillic = cyrillic >= latin;
                scan.mixedAt = std::uint32_t(scan.latinInCyrillic ? firstLatin : firstCyrillic);
            }
        }
    }
    return scan;
}

// The text with Ё and ё written as Е and е.
std::string withoutYo(std::string_view s)
{
    // The replacement is byte for byte, so the length and the positions of the other letters stay
    // the same, and so does the case.
    std::string out(s);
    for (char &c : out) {
        if (c == '\xA8')
            c = '\xC5';
        else if (c == '\xB8')
            c = '\xE5';
    }
    return out;
}

bool hasYo(std::string_view s)
{
    return s.find_first_of("\xA8\xB8") != std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------

std::size_t requireField(const LoadedTable &t, std::string_view name)
{
    // A missing field ends the whole check with an exception, as nothing in this file catches it
    // past loadTables(). Callers can use the returned position without testing it.
    const auto field = t.table->findField(name);
    if (!field)
        throw engine::Error(engine::ErrorKind::UnknownName,
                            "В таблице " + engine::text::toUtf8(t.queryPath) + " нет поля " +
                                std::string(name) + ", которое читают списки справочника");
    return *field;
}

// The min, max and number of the keys of the live records.
struct KeyRange {
    // The limits start crossed, so the first key sets both. Without keys they stay crossed and
    // count is 0.
    std::int64_t low = INT64_MAX, high = INT64_MIN;
    std::size_t count = 0;

    void add(std::int64_t k)
    {
        low = std::min(low, k);
        high = std::max(high, k);
        ++count;
    }
};

KeyRange rangeOf(const KeyField &keys)
{
    KeyRange range;
    const Table &t = *keys.table().table;
    std::int64_t k;
    // Deleted records and records whose key cannot be had are passed over, as they are in the
    // loops that fill the maps, so the plan made from this range covers the same keys.
    for (std::uint32_t r = 0; r < t.recordCount(); ++r)
        if (!t.isDeleted(r) && keys.get(r, k))
            range.add(k);
    return range;
}

// Streets: pairs (PUNKT, ULICA). Two codes that fit 32 bits each (every real directory's) are
// packed into one key; a table holding wider codes keeps its pairs in an ordered map instead.
class StreetKeys {
public:
    // Counts the pairs in the ordered map and packs them at the same time, because only the end of
    // the table tells whether some code was too wide. One wide code settles it for the whole
    // table: the packed keys are then dropped. Otherwise the ordered map is emptied and the packed
    // keys are counted in map_.
    void build(const KeyField &punkt, const KeyField &ulica)
    {
        const Table &t = *punkt.table().table;
        std::vector<std::int64_t> packed;
        KeyRange range;
        for (std::uint32_t r = 0; r < t.recordCount(); ++r) {
            std::int64_t p, u;
            if (t.isDeleted(r) || !punkt.get(r, p) || !ulica.get(r, u))
                continue;
            if (!fits(p) || !fits(u))
                wide_ = true;
            ++wideCounts_[{p, u}];
            packed.push_back(pack(p, u));
            range.add(packed.back());
        }
        if (wide_)
            return;
        wideCounts_.clear();
        map_.plan(range.low, range.high, range.count);
        for (const std::int64_t k : packed)
            ++map_.at(k).n;
    }

    std::uint32_t count(std::int64_t p, std::int64_t u) const
    {
        if (wide_) {
            const auto it = wideCounts_.find({p, u});
            return it == wideCounts_.end() ? 0 : it->second;
        }
        // The table was found to hold only 32-bit codes, so a wider one matches nothing. It must
        // not be packed: 2^32 + 1 as a street code would be cut to 1 and find another street.
        if (!fits(p) || !fits(u))
            return 0;
        const Count *c = map_.find(pack(p, u));
        return c ? c->n : 0;
    }

private:
    static bool fits(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
    // Puts p in the high half and u in the low half: (1, 2) gives 2^32 + 2 = 4294967298. u is
    // narrowed to 32 unsigned bits first, since the sign bits of a negative code would otherwise
    // overwrite the half that belongs to p.
    static std::int64_t pack(std::int64_t p, std::int64_t u)
    {
        return std::int64_t(std::uint64_t(p) << 32 | std::uint32_t(u));
    }

    bool wide_ = false;
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint32_t> wideCounts_;
    KeyMap<Count> map_;
};

// An account of the subscribers or of the enterprises.
struct Account {
    std::uint32_t n = 0;      // records holding it
    std::uint32_t weight = 0; // view rows each telephone of it gives (streets x localities)
    bool phone = false;       // it has a telephone other than 0 (subscribers)
    bool present() const { return n != 0; }
};

// Telephone numbers: rows in PayTLF and in MESTO, each count stopping at 255.
struct Phone {
    std::uint8_t inPayTlf = 0;
    std::uint8_t inMesto = 0;
    bool present() const { return inPayTlf != 0 || inMesto != 0; }
    // The bytes are added as int, so two full counters give 510 and do not wrap round.
    bool repeated() const { return inPayTlf + inMesto > 1; }
};

// Stopping at 255 matters because a wrapped counter would come back to 0 and a much repeated
// number would look absent.
void bump(std::uint8_t &n)
{
    if (n < 255)
        ++n;
}

// Adds in 64 bits and caps the result: 4294967290 + 10 gives 4294967295. The largest `b` passed
// here is a product of two 32-bit counts, and that plus a 32-bit `a` still fits in 64 bits.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint64_t b)
{
    return std::uint32_t(std::min<std::uint64_t>(0xFFFFFFFFu, a + b));
}

class Checker {
public:
    explicit Checker(const Tables &tables) : t_(tables) {}

    // The order is binding. subscribers() and enterprises() dereference the key columns places()
    // creates, and yoSpellings() needs sharedLico_, sharedFirma_ and yoPlaces_ filled. result_ is
    // moved out at the end, so a Checker serves for one run.
    CheckResult run()
    {
        readerFindings();
        places();
        subscribers();
        enterprises();
        phones();
        texts();
        yoSpellings();
        return std::move(result_);
    }

private:
    const Table &table(TableId id) const { return *t_[index(id)].table; }
    const LoadedTable &loaded(TableId id) const { return t_[index(id)]; }

    // Files the finding under its cause. `record` counts from 0, and the meaning of `a` and `b`
    // depends on the cause: for a code defined twice `a` is the number of records holding it.
    void add(Cause cause, TableId table, std::uint32_t record, std::uint16_t field = kNoField,
             std::uint32_t a = 0, std::uint32_t b = 0)
    {
        result_.findings[index(cause)].push_back({record, table, field, a, b});
    }

    // What the reader accepted leniently and the numeric cells it read as empty: those of '*'
    // and those that hold no number of their field, each under its own cause.
    void readerFindings()
    {
        for (std::size_t i = 0; i < kTableCount; ++i) {
            const auto &notes = t_[i].table->notes();
            for (std::size_t l = 0; l < notes.lenient.size(); ++l)
                add(Cause::Lenient, TableId(i), kNoRecord, kNoField, std::uint32_t(l));
            if (const auto looks = pageOtherThanRead(t_[i]))
                add(Cause::CodePageMark, TableId(i), kNoRecord, kNoField, *looks);
            for (std::size_t c = 0; c < t_[i].table->emptyCellCount(); ++c) {
                const Table::Cell cell = t_[i].table->emptyCell(c);
                if (cell.why == Table::EmptyCell::Stars)
                    add(Cause::StarCell, TableId(i), cell.record, std::uint16_t(cell.field));
                else
                    add(Cause::BadNumber, TableId(i), cell.record, std::uint16_t(cell.field),
                        std::uint32_t(cell.why));
            }
        }
    }

    // Whether the texts of a table whose page was named (by its header or a .cpg file) look
    // plainly like the other page, by the test that chooses the page of an unmarked table,
    // run over the bytes as the file holds them: 1 for DOS 866 under a Windows-1251 mark, 0
    // for the reverse, nullopt when they agree or say nothing.
    static std::optional<std::uint32_t> pageOtherThanRead(const LoadedTable &lt)
    {
        const Table &t = *lt.table;
        const auto &notes = t.notes();
        if (notes.codePageDetected || t.recordCount() == 0)
            return std::nullopt;
        // The records as the file holds them: the table's own bytes unless it converted them.
        const std::size_t records = std::size_t(t.recordCount()) * t.recordLength();
        std::string read;
        const char *at = nullptr;
        if (t.fileRecords()) {
            at = t.fileRecords();
        } else {
            std::ifstream in(lt.path, std::ios::binary);
            char head[10];
            if (!in.read(head, sizeof head))
                return std::nullopt;
            const std::size_t headerLength = static_cast<unsigned char>(head[8]) |
                                             std::size_t(static_cast<unsigned char>(head[9])) << 8;
            read.resize(records);
            in.seekg(std::streamoff(headerLength));
            if (!in.read(read.data(), std::streamsize(records)))
                return std::nullopt;
            at = read.data();
        }
        const auto votes = t.pageVotes(at);
        if (notes.dos866 ? votes.windows1251() : votes.dos866())
            return notes.dos866 ? 0u : 1u;
        return std::nullopt;
    }

    // Localities and streets, and the codes defined twice.
    void places()
    {
        const Table &punkt = table(TableId::Punkt);
        // The one dictionary localities_ goes to every PUNKT column and streets_ to every ULICA
        // column, because the keys of these columns are compared with each other across tables.
        punktCode_ = std::make_unique<KeyField>(loaded(TableId::Punkt), "PUNKT", localities_);
        const KeyRange range = rangeOf(*punktCode_);
        localityCount_.plan(range.low, range.high, range.count);
        std::int64_t k;
        for (std::uint32_t r = 0; r < punkt.recordCount(); ++r)
            if (!punkt.isDeleted(r) && punktCode_->get(r, k))
                ++localityCount_.at(k).n;
        // A second pass is needed because the counts are final only after the first. Every holder
        // of a repeated code is reported, the first one too: a code in three records gives three
        // findings, each with 3 in `a`.
        for (std::uint32_t r = 0; r < punkt.recordCount(); ++r)
            if (!punkt.isDeleted(r) && punktCode_->get(r, k) && localityCount_.at(k).n > 1)
                add(Cause::LocalityTwice, TableId::Punkt, r, kNoField, localityCount_.at(k).n);

        const Table &ulica = table(TableId::Ulica);
        ulicaPunkt_ = std::make_unique<KeyField>(loaded(TableId::Ulica), "PUNKT", localities_);
        ulicaCode_ = std::make_unique<KeyField>(loaded(TableId::Ulica), "ULICA", streets_);
        // Has to come before the codes of the two tables are matched: a number and a text would
        // never be equal, and every address would look wrong.
        requireSameKind(*punktCode_, *ulicaPunkt_);
        streetCount_.build(*ulicaPunkt_, *ulicaCode_);
        for (std::uint32_t r = 0; r < ulica.recordCount(); ++r) {
            std::int64_t p, u;
            if (ulica.isDeleted(r) || !ulicaPunkt_->get(r, p) || !ulicaCode_->get(r, u))
                continue;
            if (const auto n = streetCount_.count(p, u); n > 1)
                add(Cause::StreetTwice, TableId::Ulica, r, kNoField, n);
        }
    }

    // The view rows one subscriber or enterprise gives for each telephone, and the findings of
    // a missing street or locality.
    std::uint64_t addressWeight(TableId id, const KeyField &punkt, const KeyField &ulica,
                                std::uint32_t r, Cause noStreet, Cause noLocality)
    {
        std::int64_t p = 0, u = 0;
        const bool hasP = punkt.get(r, p);
        const bool hasU = ulica.get(r, u);
        // A street is looked up only with both codes present. A record without a locality code
        // therefore gets both findings, while one without a street code can still have its
        // locality found.
        const std::uint32_t streets = hasP && hasU ? streetCount_.count(p, u) : 0;
        const Count *locality = hasP ? localityCount_.find(p) : nullptr;
        if (streets == 0)
            add(noStreet, id, r);
        if (!locality)
            add(noLocality, id, r);
        // Each matching street row joins with each matching locality row: a street defined twice
        // in a locality defined once gives 2 x 1 = 2 view rows for each telephone. No locality
        // means no rows, whatever the street count.
        return locality ? std::uint64_t(streets) * locality->n : 0;
    }

    // The accounts of a holder table (subscribers or enterprises): how many live records hold
    // each and how many list rows their addresses make. A record on a street or in a locality
    // that does not exist is reported under `noStreet` or `noLocality`.
    KeyMap<Account> holderAccounts(TableId id, const KeyField &account, const KeyField &punkt,
                                   const KeyField &ulica, Cause noStreet, Cause noLocality)
    {
        const Table &holders = *loaded(id).table;
        KeyMap<Account> accounts;
        const KeyRange range = rangeOf(account);
        accounts.plan(range.low, range.high, range.count);
        std::int64_t k;
        for (std::uint32_t r = 0; r < holders.recordCount(); ++r) {
            if (holders.isDeleted(r))
                continue;
            // Comes before the account is read, so that a record without a usable account still
            // has its address checked.
            const std::uint64_t weight = addressWeight(id, punkt, ulica, r, noStreet, noLocality);
            if (account.get(r, k)) {
                Account &a = accounts.at(k);
                ++a.n;
                // Records sharing an account add up, since a telephone joins with each of them:
                // two records of weight 1 make every telephone of the account count as 2 rows.
                a.weight = saturatingAdd(a.weight, weight);
            }
        }
        return accounts;
    }

    void subscribers()
    {
        const LoadedTable &licoT = loaded(TableId::Lico);
        const Table &lico = *licoT.table;
        const KeyField account(licoT, "LSCHET", privateAccounts_);
        const KeyField punkt(licoT, "PUNKT", localities_);
        const KeyField ulica(licoT, "ULICA", streets_);
        requireSameKind(punkt, *punktCode_);
        requireSameKind(ulica, *ulicaCode_);

        KeyMap<Account> accounts =
            holderAccounts(TableId::Lico, account, punkt, ulica, Cause::SubscriberNoStreet,
                           Cause::SubscriberNoLocality);
        std::int64_t k;

        const LoadedTable &payT = loaded(TableId::PayTlf);
        const Table &pay = *payT.table;
        const KeyField payAccount(payT, "LSCHET", privateAccounts_);
        requireSameKind(account, payAccount);
        const std::size_t ntlf = requireField(payT, "NTLF");
        if (!Table::isNumeric(pay.fields()[ntlf].type))
            throw engine::Error(engine::ErrorKind::TypeMismatch,
                                "В таблице " + engine::text::toUtf8(payT.queryPath) +
                                    " поле NTLF не числовое: списки сравнивают его с числом 0");
        const auto &number = pay.numbers(ntlf);
        for (std::uint32_t r = 0; r < pay.recordCount(); ++r) {
            if (pay.isDeleted(r))
                continue;
            Account *a = payAccount.get(r, k) ? accounts.find(k) : nullptr;
            if (!a)
                add(Cause::PhoneUnknownAccount, TableId::PayTlf, r);
            if (number.isNull(r) || number.real(r) == 0) {
                add(Cause::PhoneZero, TableId::PayTlf, r);
                continue;
            }
            if (a) {
                a->phone = true;
                result_.privateRows += a->weight;
            }
        }

        for (std::uint32_t r = 0; r < lico.recordCount(); ++r) {
            if (lico.isDeleted(r))
                continue;
            const Account *a = account.get(r, k) ? accounts.find(k) : nullptr;
            if (a && a->n > 1) {
                add(Cause::AccountTwiceLico, TableId::Lico, r, kNoField, a->n);
                sharedLico_.push_back({k, r});
            }
            if (!a || !a->phone)
                add(Cause::SubscriberNoPhone, TableId::Lico, r);
        }
    }

    void enterprises()
    {
        const LoadedTable &firmaT = loaded(TableId::Firma);
        const Table &firma = *firmaT.table;
        const KeyField account(firmaT, "LSCHET", firmAccounts_);
        const KeyField punkt(firmaT, "PUNKT", localities_);
        const KeyField ulica(firmaT, "ULICA", streets_);
        requireSameKind(punkt, *punktCode_);
        requireSameKind(ulica, *ulicaCode_);

        KeyMap<Account> accounts = holderAccounts(TableId::Firma, account, punkt, ulica,
                                                  Cause::FirmNoStreet, Cause::FirmNoLocality);
        std::int64_t k;
        for (std::uint32_t r = 0; r < firma.recordCount(); ++r) {
            if (firma.isDeleted(r) || !account.get(r, k))
                continue;
            if (const Account *a = accounts.find(k); a && a->n > 1) {
                add(Cause::AccountTwiceFirma, TableId::Firma, r, kNoField, a->n);
                sharedFirma_.push_back({k, r});
            }
        }

        const LoadedTable &mestoT = loaded(TableId::Mesto);
        const Table &mesto = *mestoT.table;
        const KeyField placeAccount(mestoT, "LSCHET", firmAccounts_);
        requireSameKind(account, placeAccount);
        const std::size_t ntlf = requireField(mestoT, "NTLF");
        const std::size_t name = requireField(mestoT, "NAME");
        const bool numericPhone = Table::isNumeric(mesto.fields()[ntlf].type);
        const Table::Numbers *number = numericPhone ? &mesto.numbers(ntlf) : nullptr;
        for (std::uint32_t r = 0; r < mesto.recordCount(); ++r) {
            if (mesto.isDeleted(r))
                continue;
            const bool hasKey = placeAccount.get(r, k);
            const Account *a = hasKey ? accounts.find(k) : nullptr;
            if (!a)
                add(Cause::PlaceUnknownFirm, TableId::Mesto, r);
            const bool noNumber = number ? number->isNull(r) : mesto.isNullText(r, ntlf);
            if (noNumber)
                add(Cause::PlaceNoPhone, TableId::Mesto, r);
            if (a) {
                result_.enterpriseRows += a->weight;
                if (!noNumber)
                    result_.enterpriseCounted += a->weight;
            }
            if (hasKey && hasYo(mesto.text(r, name)))
                yoPlaceAccounts_.insert(k);
        }
        // The rows of every account with a Ё in a department, for the spelling check.
        for (std::uint32_t r = 0; r < mesto.recordCount(); ++r)
            if (!mesto.isDeleted(r) && placeAccount.get(r, k) && yoPlaceAccounts_.count(k))
                yoPlaces_.push_back({k, r});
    }

    // The same telephone number in two rows of one table or in both.
    void phones()
    {
        const LoadedTable &payT = loaded(TableId::PayTlf);
        const LoadedTable &mestoT = loaded(TableId::Mesto);
        const std::size_t payField = requireField(payT, "NTLF");
        const std::size_t mestoField = requireField(mestoT, "NTLF");
        const auto *payNumber = &payT.table->numbers(payField);
        // A number kept as text in MESTO is left out: it never equals a number of PayTLF.
        const auto *mestoNumber = Table::isNumeric(mestoT.table->fields()[mestoField].type)
                                      ? &mestoT.table->numbers(mestoField)
                                      : nullptr;

        // A number as a key: whole numbers as themselves, others by their bits.
        auto keyOf = [](const Table::Numbers &c, std::uint32_t r, std::int64_t &k) {
            if (c.isNull(r))
                return false;
            const double v = c.real(r);
            if (v == 0)
                return false;
            if (c.storage() != Table::Numbers::Storage::Double)
                k = c.integer(r);
            else if (v > -9.2e18 && v < 9.2e18 && v == double(std::int64_t(v)))
                k = std::int64_t(v);
            else
                k = std::bit_cast<std::int64_t>(v);
            return true;
        };
        KeyRange range;
        std::int64_t k;
        auto scan = [&](const LoadedTable &lt, const Table::Numbers *c, auto &&f) {
            const Table &tb = *lt.table;
            for (std::uint32_t r = 0; c && r < tb.recordCount(); ++r)
                if (!tb.isDeleted(r) && keyOf(*c, r, k))
                    f(r);
        };
        scan(payT, payNumber, [&](std::uint32_t) { range.add(k); });
        scan(mestoT, mestoNumber, [&](std::uint32_t) { range.add(k); });
        KeyMap<Phone> phones;
        phones.plan(range.low, range.high, range.count);
        scan(payT, payNumber, [&](std::uint32_t) { bump(phones.at(k).inPayTlf); });
        scan(mestoT, mestoNumber, [&](std::uint32_t) { bump(phones.at(k).inMesto); });
        auto report = [&](TableId id, std::uint32_t r) {
            const Phone &p = *phones.find(k);
            if (p.repeated())
                add(Cause::PhoneTwice, id, r, kNoField, p.inPayTlf, p.inMesto);
        };
        scan(payT, payNumber, [&](std::uint32_t r) { report(TableId::PayTlf, r); });
        scan(mestoT, mestoNumber, [&](std::uint32_t r) { report(TableId::Mesto, r); });
    }

    // How the search compares a column: its criterion upper-cased (names, streets, localities,
    // enterprises), lower-cased (departments), or as typed (houses and flats).
    enum class Compared { InUpperCase, InLowerCase, AsTyped };

    // The texts the lists show and the search compares.
    void texts()
    {
        using C = std::pair<const char *, Compared>;
        constexpr Compared upper = Compared::InUpperCase, asTyped = Compared::AsTyped;
        const std::pair<TableId, std::vector<C>> columns[] = {
            {TableId::Lico,
             {{"FAM", upper}, {"IMIA", upper}, {"OTCH", upper}, {"DOM", asTyped}, {"KV", asTyped}}},
            {TableId::Ulica, {{"NAME", upper}}},
            {TableId::Punkt, {{"NAME", upper}}},
            {TableId::Mesto, {{"NAME", Compared::InLowerCase}}},
            {TableId::Firma, {{"NAME", upper}, {"DOM", asTyped}}},
        };
        // Findings of one cause are kept in table and record order: collect per table, then
        // merge the columns by record.
        for (const auto &[id, names] : columns) {
            // checkColumn() goes down one column at a time, so findings of one cause would
            // otherwise stand column after column instead of record after record.
            std::array<std::vector<Finding>, kCauseCount> found;
            for (const auto &[name, compared] : names) {
                const std::size_t field = requireField(loaded(id), name);
                if (table(id).fields()[field].type == FieldType::Character)
                    checkColumn(id, field, compared, found);
            }
            for (std::size_t c = 0; c < kCauseCount; ++c) {
                // The sort has to be stable: two findings in one record then keep the column order
                // given above, FAM before IMIA.
                std::stable_sort(
                    found[c].begin(), found[c].end(),
                    [](const Finding &x, const Finding &y) { return x.record < y.record; });
                auto &to = result_.findings[c];
                to.insert(to.end(), found[c].begin(), found[c].end());
            }
        }
    }

    // Looks at one text column and adds its findings to `found`. Lower case is the one matter not
    // settled row by row: for columns compared as typed it depends on how common it is in the
    // whole column, so those rows are set aside until the end.
    void checkColumn(TableId id, std::size_t field, Compared compared,
                     std::array<std::vector<Finding>, kCauseCount> &found)
    {
        const Table &tb = table(id);
        const auto f = std::uint16_t(field);
        // With 30 rows holding letters, 3 rows with small ones are reported (3 x 10 <= 30); with
        // 29 they are not. In the InUpperCase case there is no such limit, and `b` is 1 to tell
        // the two kinds apart.
        std::vector<std::uint32_t> lowerRows;
        std::size_t letterRows = 0;
        for (std::uint32_t r = 0; r < tb.recordCount(); ++r) {
            if (tb.isDeleted(r))
                continue;
            const std::string_view s = tb.text(r, field);
            const TextScan scan = scanText(s);
            if (scan.letters)
                ++letterRows;
            if (scan.lower)
                lowerRows.push_back(r);
            if (scan.upper && compared == Compared::InLowerCase)
                found[index(Cause::UpperCase)].push_back({r, id, f});
            // `a` keeps the position and `b` the byte found there. Positions count from 1, hence
            // the - 1 when the text is indexed.
            if (scan.mixedAt)
                found[index(scan.latinInCyrillic ? Cause::LatinInCyrillic : Cause::CyrillicInLatin)]
                    .push_back(
                        {r, id, f, scan.mixedAt, static_cast<unsigned char>(s[scan.mixedAt - 1])});
            // `b` is 1 for a double blank inside the text and 0 for a leading one.
            if (scan.blankAt)
                found[index(Cause::Blanks)].push_back({r, id, f, scan.blankAt, scan.doubleBlank});
            if (scan.foreignAt)
                found[index(Cause::ForeignChar)].push_back(
                    {r, id, f, scan.foreignAt, static_cast<unsigned char>(s[scan.foreignAt - 1])});
        }
        // A criterion upper-cased by the search never meets a lower-case letter. A column
        // compared as typed counts as upper case when at most one row in ten with letters has
        // a lower-case one; a column of mixed or lower-case texts is then left alone.
        if (compared == Compared::InUpperCase)
            for (const std::uint32_t r : lowerRows)
                found[index(Cause::LowerCase)].push_back({r, id, f, 0, 1});
        else if (compared == Compared::AsTyped && lowerRows.size() * 10 <= letterRows)
            for (const std::uint32_t r : lowerRows)
                found[index(Cause::LowerCase)].push_back({r, id, f});
    }

    // Rows of one account whose texts differ only in Ё against Е.
    void yoSpellings()
    {
        std::vector<Finding> found;
        auto groups = [&](TableId id, std::vector<std::pair<std::int64_t, std::uint32_t>> &rows,
                          const std::vector<const char *> &names) {
            // Brings the rows of an account together. Being stable, it keeps them in record order,
            // so the first spelling seen is the one in the lowest record.
            std::stable_sort(rows.begin(), rows.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
            std::vector<std::size_t> fields;
            for (const char *name : names) {
                const std::size_t field = requireField(loaded(id), name);
                if (table(id).fields()[field].type == FieldType::Character)
                    fields.push_back(field);
            }
            const Table &tb = table(id);
            // Each turn handles one run of equal accounts, [begin, end), so spellings are never
            // compared between accounts.
            for (std::size_t begin = 0; begin < rows.size();) {
                std::size_t end = begin + 1;
                while (end < rows.size() && rows[end].first == rows[begin].first)
                    ++end;
                // Each text with its Ё written as Е, against the first spelling of it seen:
                // a row spelled otherwise is told with that first row, and the first row once
                // with it.
                for (const std::size_t field : fields) {
                    struct First {
                        std::string_view text;
                        std::uint32_t record;
                        bool told;
                    };
                    std::unordered_map<std::string, First> first;
                    for (std::size_t i = begin; i < end; ++i) {
                        const std::uint32_t r = rows[i].second;
                        const std::string_view text = tb.text(r, field);
                        // A text with neither Ё nor Е has only one possible spelling, so it need
                        // not enter the map.
                        if (text.find_first_of("\xA8\xB8\xC5\xE5") == std::string_view::npos)
                            continue;
                        // The key is the text with Е, the value the text as written: "КОВАЛЁВ" and
                        // "КОВАЛЕВ" meet under "КОВАЛЕВ". try_emplace leaves an entry already
                        // there alone, so `it` leads to the first spelling.
                        auto [it, added] =
                            first.try_emplace(withoutYo(text), First{text, r, false});
                        if (added || it->second.text == text)
                            continue;
                        const auto f = std::uint16_t(field);
                        // `a` is the number of the other record counted from 1. With КОВАЛЁВ in
                        // record 4 and КОВАЛЕВ in 7 and 9, all counted from 0, the findings are 7
                        // with a = 5, 4 with a = 8, and 9 with a = 5; `told` keeps record 4 from
                        // being reported again.
                        found.push_back({r, id, f, it->second.record + 1});
                        if (!it->second.told)
                            found.push_back({it->second.record, id, f, r + 1});
                        it->second.told = true;
                    }
                }
                begin = end;
            }
            // The groups were visited by account, so the findings have to be put back into record
            // order. `found` is emptied afterwards because the three calls below share it.
            std::stable_sort(found.begin(), found.end(), [](const Finding &x, const Finding &y) {
                return x.record < y.record;
            });
            auto &to = result_.findings[index(Cause::YoSpelling)];
            to.insert(to.end(), found.begin(), found.end());
            found.clear();
        };
        groups(TableId::Lico, sharedLico_, {"FAM", "IMIA", "OTCH"});
        groups(TableId::Mesto, yoPlaces_, {"NAME"});
        groups(TableId::Firma, sharedFirma_, {"NAME"});
    }

    // Held by reference, so the tables must outlive the Checker.
    const Tables &t_;
    CheckResult result_;
    // The key columns keep pointers to these dictionaries, so they are declared first and
    // destroyed last.
    Dictionary localities_, streets_, privateAccounts_, firmAccounts_;
    // Pointers because places() creates them, not the constructor; until it has run they are null.
    std::unique_ptr<KeyField> punktCode_, ulicaPunkt_, ulicaCode_;
    KeyMap<Count> localityCount_;
    StreetKeys streetCount_;
    // (account, record) of the rows whose account another row shares.
    std::vector<std::pair<std::int64_t, std::uint32_t>> sharedLico_, sharedFirma_, yoPlaces_;
    std::unordered_set<std::int64_t> yoPlaceAccounts_;
};

} // namespace

KeyField::KeyField(const LoadedTable &table, std::string_view name, Dictionary &dictionary)
    : table_(&table), field_(requireField(table, name)), dictionary_(&dictionary)
{
    if (Table::isNumeric(table.table->fields()[field_].type))
        column_ = &table.table->numbers(field_);
}

// Throws unless both columns are numeric or both are text. The message names the two with their
// kinds, so the user can see which table differs.
void requireSameKind(const KeyField &a, const KeyField &b)
{
    if (a.numeric() == b.numeric())
        return;
    auto describe = [](const KeyField &k) {
        const auto &f = k.table().table->fields()[k.field()];
        return engine::text::toUtf8(k.table().queryPath) + "." + engine::text::toUtf8(f.name) +
               (k.numeric() ? " (число)" : " (текст)");
    };
    throw engine::Error(engine::ErrorKind::TypeMismatch,
                        "Несовпадение типов полей, по которым списки соединяют таблицы: " +
                            describe(a) + " и " + describe(b));
}

std::size_t CheckResult::total() const
{
    std::size_t n = 0;
    for (const auto &f : findings)
        n += f.size();
    return n;
}

Tables loadTables(const std::filesystem::path &workingDirectory, std::vector<std::string> &errors)
{
    Tables tables;
    for (std::size_t i = 0; i < kTableCount; ++i) {
        LoadedTable &t = tables[i];
        t.fileName = kNames[i].fileName;
        t.queryPath = kNames[i].queryPath;
        try {
            const auto path = engine::dbf::resolvePath(workingDirectory, t.queryPath);
            if (!path)
                engine::dbf::throwNotFound(workingDirectory, t.queryPath);
            t.path = *path;
            t.table = Table::open(*path, t.queryPath);
        } catch (const engine::Error &e) {
            // A folder that cannot be read is said once, not for each of its tables.
            if (std::find(errors.begin(), errors.end(), e.what()) == errors.end())
                errors.push_back(e.what());
        }
    }
    return tables;
}

std::vector<std::string> spellingWarnings(const std::filesystem::path &workingDirectory)
{
    std::vector<std::string> warnings;
    for (const TableName &name : kNames) {
        const std::string_view path = name.queryPath;
        std::filesystem::path folder = workingDirectory;
        for (std::size_t at = 0; at <= path.size();) {
            const std::size_t slash = std::min(path.find('\\', at), path.size());
            const std::string_view part = path.substr(at, slash - at);
            const bool table = slash == path.size();
            const auto names = engine::dbf::spellings(folder, part);
            if (names.size() > 1) {
                std::error_code ec;
                std::string warning =
                    "Предупреждение: в папке " + std::filesystem::absolute(folder, ec).string() +
                    (table ? " несколько написаний таблицы " : " несколько написаний папки ") +
                    engine::text::toUtf8(part) + ":";
                for (std::size_t i = 0; i < names.size(); ++i)
                    warning += (i ? ", " : " ") + names[i];
                warning += "; читается " + names.front();
                if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
                    warnings.push_back(std::move(warning));
            }
            if (names.empty())
                break;
            folder /= names.front();
            at = slash + 1;
        }
    }
    return warnings;
}

// Dereferences every table, so it may be called only when loadTables() has added no errors. It
// throws engine::Error when a needed field is missing or joined columns differ in kind.
CheckResult check(const Tables &tables)
{
    return Checker(tables).run();
}

} // namespace dircheck
