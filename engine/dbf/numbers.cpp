// The numbers of a table: the general number reader, the storage each numeric column gets and
// its migration when a value does not fit it, and the one pass over the records that parses
// every numeric field (and packs each record, when asked, see packing.h).
#include "numbers_p.h"

#include "bits.h"
#include "engine/parallel/parallel.h"
#include "engine/text/cp1251.h"
#include "packing.h"
#include "table.h"
#include "table_p.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::dbf {
namespace {

// Whether a number text (digits, an optional point and exponent, no sign) that a double cannot
// hold is too large rather than too small: its decimal exponent is positive.
bool tooLarge(std::string_view body)
{
    std::int64_t place = 0; // the exponent of the first significant digit, before the exponent
    std::size_t i = 0;
    std::int64_t intDigits = 0;
    bool seen = false;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
        seen = seen || body[i] != '0';
        intDigits += seen;
    }
    place = intDigits;
    if (i < body.size() && body[i] == '.') {
        for (++i; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
            if (seen)
                continue;
            if (body[i] != '0')
                seen = true;
            else
                --place;
        }
    }
    std::int64_t exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        const bool negative = i < body.size() && body[i] == '-';
        i += i < body.size() && (body[i] == '+' || body[i] == '-');
        for (; i < body.size(); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (body[i] - '0'), 1 << 20);
        if (negative)
            exponent = -exponent;
    }
    return place + exponent > 0;
}

} // namespace

Parse parseNumber(std::string_view raw, bool exponentAllowed, std::int64_t &integer, double &real)
{
    const std::string_view s = trimmed(raw);
    if (s.empty())
        return Parse::Null;
    std::size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        const unsigned d = unsigned(s[i] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + d;
    }
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
            fraction = fraction || s[i] != '0';
    }
    if (digits == 0)
        return s.find_first_not_of('*') == std::string_view::npos ? Parse::Stars : Parse::Bad;
    bool exponent = false;
    if (exponentAllowed && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            ++expDigits;
        if (expDigits == 0)
            return Parse::Bad;
        exponent = true;
    }
    if (i != s.size())
        return Parse::Bad;
    if (!fraction && !exponent && !overflow &&
        magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        integer =
            negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        real = static_cast<double>(integer);
        return Parse::Integer;
    }
    const std::string_view body = s.substr(s[0] == '+' || s[0] == '-' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double; from_chars leaves v as it was. A value too
        // small (1e-400) is zero to a double's precision; one too large has no value here.
        if (tooLarge(body))
            return Parse::OutOfRange;
        v = 0;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return Parse::Bad;
    }
    real = negative ? -v : v;
    return !fraction && !exponent ? Parse::Wide : Parse::Real;
}

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A double holds every integer up to 2^53 exactly, and not all of those above.
constexpr std::int64_t kExactInDouble = std::int64_t(1) << 53;

bool exactInDouble(std::int64_t v)
{
    return v >= -kExactInDouble && v <= kExactInDouble;
}

} // namespace

void noteDecisive(std::string_view raw, bool &big, bool &fraction)
{
    std::int64_t iv = 0;
    double dv = 0;
    switch (parseNumber(raw, false, iv, dv)) {
    case Parse::Integer:
        big = big || !exactInDouble(iv);
        break;
    case Parse::Real:
        fraction = true;
        break;
    default:
        break;
    }
}

namespace {

// The one rule for a cell that holds something other than a number its field can hold: it
// reads as NULL, as a blank cell does, and the table lists it with its cause; the rest of the
// table stays usable. `exact`: a field without decimals, whose integers must keep their exact
// value. Returns nothing for a cell that holds a value (or is blank).
std::optional<EmptyCell> emptyCause(Parse p, bool exact)
{
    switch (p) {
    case Parse::Stars:
        return EmptyCell::Stars; // dBASE's mark of a number too wide for its field
    case Parse::Bad:
        return EmptyCell::NotANumber;
    case Parse::OutOfRange:
        return EmptyCell::OutOfRange;
    case Parse::Wide:
        // Beyond 64 bits: a field declared for integers cannot hold it exactly.
        if (exact)
            return EmptyCell::OutOfRange;
        return std::nullopt;
    case Parse::Null:
    case Parse::Integer:
    case Parse::Real:
        break;
    }
    return std::nullopt;
}

// What the table's summary line says of a column's cells of one cause.
const char *emptyCauseText(EmptyCell why)
{
    switch (why) {
    case EmptyCell::Stars:
        return "звёздочки вместо числа";
    case EmptyCell::NotANumber:
        return "не число";
    case EmptyCell::OutOfRange:
        return "число вне допустимых пределов";
    case EmptyCell::Fraction:
        return "дробное число среди целых, которые дробными не хранятся точно,";
    }
    return "";
}

constexpr std::size_t kEmptyCauses = std::size_t(EmptyCell::Fraction) + 1;

// The records are read in pieces of about this many bytes: small enough that a piece's stretch
// of every column stays in the cache while its records are read.
constexpr std::size_t kPieceBytes = std::size_t(1) << 19;
// Records read from the file pass through blocks of about this size, which stay in the cache.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

} // namespace

// One numeric column while the records are read: where its values go, and how to read them.
// The records are read in pieces (in parallel where the table is large), each writing the
// values of its own rows into the column's arrays in the storage the column starts with; what
// that storage cannot take is noted per piece, and finish() then makes of the notes, in record
// order, exactly the column that one pass over the records in order makes.
struct Table::NumericBuild {
    // What one piece found in the column beyond the values it wrote.
    struct ColumnPiece {
        bool null = false;     // a live record read as NULL
        bool big = false;      // integer storage: an integer beyond 2^53
        bool fraction = false; // integer storage: a fraction in a record left out (SeenCells)
        std::vector<std::pair<std::uint32_t, double>>
            reals; // integer storage: cells with a fraction, in record order
        std::vector<std::pair<std::uint32_t, EmptyCell>> empty; // cells read as NULL, in order
    };
    struct Piece {
        std::uint32_t begin = 0, end = 0;
        std::uint32_t live = 0;
        std::vector<ColumnPiece> columns; // by build
        std::vector<std::uint32_t> deleted; // with `noteDeleted`: the deleted records
    };

    const Field *field;
    std::size_t index; // of the field
    NumericColumn *col;
    bool exponent; // F: an exponent is allowed
    bool swar;     // digits with leading blanks are read eight bytes at a time
    bool plain;    // blanks, a minus and digits first take the simple integer loop
    bool exact;    // N without decimals: every integer must keep its exact value

    bool integerStorage() const { return col->storage_ != NumericColumn::Storage::Double; }
    void store(std::uint32_t r, std::int64_t v) const
    {
        switch (col->storage_) {
        case NumericColumn::Storage::Int16:
            col->i16_[r] = static_cast<std::int16_t>(v); // four bytes hold -999 to 9999
            return;
        case NumericColumn::Storage::Int32:
            col->i32_[r] = static_cast<std::int32_t>(v);
            return;
        case NumericColumn::Storage::Int64:
        case NumericColumn::Storage::Double:
            break;
        }
        col->i64_[r] = v;
    }
    // Row r reads as NULL. Every row of the column is written once, by a value or by this: the
    // arrays are not cleared first, so their pages are first touched by the pass that fills
    // them.
    void storeNull(std::uint32_t r) const;
    void null(std::uint32_t r, ColumnPiece &cp) const
    {
        storeNull(r);
        cp.null = true;
    }
    void integer(std::uint32_t r, std::int64_t v, ColumnPiece &cp) const;
    void take(const char *at, std::uint32_t r, ColumnPiece &cp) const;
    void finish(std::vector<Piece> &pieces, std::size_t b, std::uint32_t n) const;

    // A text that a record must hold for its numbers to be parsed (Table::load's `keep`).
    struct Keep {
        std::uint32_t offset, length;
        std::string_view constant;
    };

    static void readPiece(Table &table, Piece &piece, const std::vector<NumericBuild> &builds,
                          const std::vector<std::size_t> &integers, const RecordPacking *packing,
                          const std::vector<Keep> &keeps, const char *source,
                          bool noteDeleted = false);
};

void Table::NumericBuild::storeNull(std::uint32_t r) const
{
    switch (col->storage_) {
    case NumericColumn::Storage::Int16:
        col->i16_[r] = NumericColumn::kNull16;
        break;
    case NumericColumn::Storage::Int32:
        col->i32_[r] = NumericColumn::kNull32;
        break;
    case NumericColumn::Storage::Int64:
        col->i64_[r] = NumericColumn::kNull64;
        break;
    case NumericColumn::Storage::Double:
        col->f64_[r] = std::numeric_limits<double>::quiet_NaN();
        break;
    }
}

void Table::NumericBuild::integer(std::uint32_t r, std::int64_t v, ColumnPiece &cp) const
{
    store(r, v);
    cp.big = cp.big || !exactInDouble(v);
}

void Table::NumericBuild::take(const char *at, std::uint32_t r, ColumnPiece &cp) const
{
    std::int64_t iv = 0;
    double dv = 0;
    const std::string_view raw(at, field->length);
    if (swar) {
        const int got = parseDigits(at, field->length, iv);
        if (got == 0) {
            null(r, cp);
            return;
        }
        if (got > 0) {
            store(r, iv);
            return;
        }
    }
    if (plain) { // integer storage only
        bool null = false;
        if (parsePlainInteger(at, at + field->length, null, iv)) {
            if (null)
                this->null(r, cp);
            else
                integer(r, iv, cp);
            return;
        }
    }
    const Parse p = parseNumber(raw, exponent, iv, dv);
    if (const auto why = emptyCause(p, exact)) {
        cp.empty.emplace_back(r, *why);
        null(r, cp);
        return;
    }
    switch (p) {
    case Parse::Null:
        null(r, cp);
        return;
    case Parse::Integer:
        if (integerStorage()) {
            integer(r, iv, cp);
            return;
        }
        break;
    case Parse::Real:
        if (integerStorage()) {
            // A fraction in a field declared without decimals: finish() decides what the
            // column becomes (NULL here, unless it turns floating point).
            cp.reals.emplace_back(r, dv);
            null(r, cp);
            return;
        }
        break;
    default:
        break;
    }
    col->f64_[r] = dv;
}

// A fraction in a field declared without decimals makes the whole column floating point,
// unless an integer of it would then lose its exact value: then the integers stay as they are
// and the fractions read as NULL.
void Table::NumericBuild::finish(std::vector<Piece> &pieces, std::size_t b, std::uint32_t n) const
{
    bool reals = false, big = false;
    for (const Piece &piece : pieces) {
        reals = reals || !piece.columns[b].reals.empty() || piece.columns[b].fraction;
        big = big || piece.columns[b].big;
    }
    if (!reals)
        return;
    if (big) {
        for (Piece &piece : pieces) {
            ColumnPiece &cp = piece.columns[b];
            for (const auto &[r, v] : cp.reals)
                cp.empty.emplace_back(r, EmptyCell::Fraction);
            std::sort(cp.empty.begin(), cp.empty.end());
            cp.reals = decltype(cp.reals)(); // a new vector: assigning {} would keep the memory
        }
        return;
    }
    col->f64_.resize(n);
    double *const to = col->f64_.data();
    parallel::forRanges(n, 1 << 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t q = begin; q < end; ++q) {
            const auto r = static_cast<std::uint32_t>(q);
            to[q] = col->isNull(r) ? std::numeric_limits<double>::quiet_NaN() : col->real(r);
        }
    });
    for (const Piece &piece : pieces)
        for (const auto &[r, v] : piece.columns[b].reals)
            to[r] = v;
    // New vectors: assigning {} would empty them and keep their memory for the table's life.
    col->i16_ = decltype(col->i16_)();
    col->i32_ = decltype(col->i32_)();
    col->i64_ = decltype(col->i64_)();
    col->storage_ = NumericColumn::Storage::Double;
}

// Reads the piece's records: counts the live ones, parses every numeric field of them and,
// with `packing`, packs each record once it is parsed. Without `keeps` the fields are parsed a
// column at a time over the piece (a piece's records stay in the cache meanwhile: a block read
// of the file, or some half a megabyte of the table), the narrow ones two records at a time,
// and the records are then counted and packed. With `keeps`, each record is read once: one
// that fails them is checked against its texts first and its numbers stay NULL. With
// `noteDeleted` (without `keeps`), the deleted records are listed in the piece.
void Table::NumericBuild::readPiece(Table &table, Piece &piece,
                                    const std::vector<NumericBuild> &builds,
                                    const std::vector<std::size_t> &integers,
                                    const RecordPacking *packing, const std::vector<Keep> &keeps,
                                    const char *source, bool noteDeleted)
{
    const std::uint32_t begin = piece.begin;
    const std::uint32_t end = piece.end;
    // The piece's records: in the table's buffer, or in `source` (a block read of the file).
    const char *const first = source ? source : table.record(begin);
    const std::size_t length = table.recordLength_;
    auto recordAt = [first, begin, length](std::uint32_t r) {
        return first + std::size_t(r - begin) * length;
    };
    piece.columns.resize(builds.size());
    // Four bytes, little endian: nothing to parse, every value valid.
    for (std::size_t f : integers) {
        std::int64_t *values = table.numeric_[f]->i64_.data();
        const std::uint32_t offset = table.fields_[f].offset;
        for (std::uint32_t r = begin; r < end; ++r)
            values[r] = static_cast<std::int32_t>(bits::get32(recordAt(r) + offset));
    }
    // The common field (up to 8 bytes, 16 or 32-bit storage) is read inline; the rest through
    // take().
    struct Fast {
        std::uint32_t offset;
        std::uint32_t length;
        std::int32_t *values; // 32-bit storage read inline
        std::int16_t *narrow; // 16-bit storage read inline
        bool inlined() const { return values || narrow; }
        void store(std::uint32_t r, std::int64_t v) const
        {
            if (narrow)
                narrow[r] = static_cast<std::int16_t>(v);
            else
                values[r] = static_cast<std::int32_t>(v);
        }
        void storeNull(std::uint32_t r) const
        {
            if (narrow)
                narrow[r] = NumericColumn::kNull16;
            else
                values[r] = NumericColumn::kNull32;
        }
    };
    std::vector<Fast> fast(builds.size());
    // Of a record that fails a kept text, only the cells that could change what their column
    // becomes are parsed (finish()): in a field without decimals, a fraction (it holds a point)
    // or an integer beyond 2^53 (16 digits or more).
    std::vector<std::size_t> decisive;
    for (std::size_t i = 0; i < builds.size(); ++i) {
        const NumericBuild &b = builds[i];
        const bool inline32 = b.swar && b.col->storage_ == NumericColumn::Storage::Int32;
        const bool inline16 = b.swar && b.col->storage_ == NumericColumn::Storage::Int16;
        fast[i] = {b.field->offset, b.field->length, inline32 ? b.col->i32_.data() : nullptr,
                   inline16 ? b.col->i16_.data() : nullptr};
        if (b.integerStorage())
            decisive.push_back(i);
    }
    char *const records = table.data_.get() + table.headerLength_;
    std::uint32_t live = 0;
    if (keeps.empty()) {
        // Every record's numbers are read, a column at a time: each loop reads one field of
        // consecutive records, with nothing that changes from one record to the next but the
        // record. A deleted record's cells are read as any other and then made NULL below;
        // only a cell that the fast reading does not take is looked at for its record's mark
        // first, so that a deleted record's cell is never noted.
        for (std::size_t i = 0; i < builds.size(); ++i) {
            const NumericBuild &b = builds[i];
            ColumnPiece &cp = piece.columns[i];
            const std::uint32_t offset = fast[i].offset;
            const std::uint32_t width = fast[i].length;
            const char *rec = first;
            // One column of 16 or 32-bit values, whose NULL is `nullValue`.
            auto inlineColumn = [&](auto *const values, const auto nullValue) {
                using Value = std::remove_const_t<decltype(nullValue)>;
                bool null = false;
                auto one = [&](std::uint32_t r, const char *at) {
                    std::int64_t v;
                    const int got = parseDigits(at + offset, width, v);
                    if (got > 0) {
                        values[r] = static_cast<Value>(v);
                    } else if (got == 0) {
                        values[r] = nullValue;
                        null = true;
                    } else if (at[0] == '*') {
                        values[r] = nullValue;
                    } else {
                        b.take(at + offset, r, cp);
                    }
                };
                std::uint32_t r = begin;
#if defined(__SSE2__)
                // Two records at a time; a pair the pair reader does not take goes one by one.
                const DigitPairs pairs(width);
                for (; end - r >= 2; r += 2, rec += 2 * length) {
                    if (!pairs.read(rec + offset, rec + length + offset, values + r)) {
                        one(r, rec);
                        one(r + 1, rec + length);
                    }
                }
#endif
                for (; r < end; ++r, rec += length)
                    one(r, rec);
                cp.null = cp.null || null;
            };
            if (std::int32_t *const values = fast[i].values) {
                inlineColumn(values, NumericColumn::kNull32);
                continue;
            }
            if (std::int16_t *const values = fast[i].narrow) {
                inlineColumn(values, NumericColumn::kNull16);
                continue;
            }
            for (std::uint32_t r = begin; r < end; ++r, rec += length) {
                if (rec[0] == '*')
                    b.storeNull(r);
                else
                    b.take(rec + offset, r, cp);
            }
        }
        if (!packing && !noteDeleted) {
            // The live records counted without a branch, four marks a step; only a piece with
            // deleted records is walked again to make their numbers NULL.
            const char *rec = first;
            std::uint32_t r = begin;
            std::uint32_t l0 = 0, l1 = 0, l2 = 0, l3 = 0;
            for (; end - r >= 4; r += 4, rec += 4 * length) {
                l0 += rec[0] != '*';
                l1 += rec[length] != '*';
                l2 += rec[2 * length] != '*';
                l3 += rec[3 * length] != '*';
            }
            for (; r < end; ++r, rec += length)
                l0 += rec[0] != '*';
            live = l0 + l1 + l2 + l3;
            if (live != end - begin) {
                rec = first;
                for (r = begin; r < end; ++r, rec += length)
                    if (rec[0] == '*')
                        for (const NumericBuild &b : builds)
                            b.storeNull(r);
            }
            piece.live = live;
            return;
        }
        const char *rec = first;
        for (std::uint32_t r = begin; r < end; ++r, rec += length) {
            if (rec[0] == '*') {
                for (const NumericBuild &b : builds)
                    b.storeNull(r);
                if (noteDeleted)
                    piece.deleted.push_back(r);
            } else {
                ++live;
            }
            if (packing)
                packing->pack(records, rec, r);
        }
        piece.live = live;
        return;
    }
    for (std::uint32_t r = begin; r < end; ++r) {
        const char *rec = recordAt(r);
        if (rec[0] == '*') {
            for (const NumericBuild &b : builds)
                b.storeNull(r);
            if (packing)
                packing->pack(records, rec, r);
            continue;
        }
        ++live;
        bool kept = true;
        for (const Keep &k : keeps)
            kept = kept && mayEqual(rec + k.offset, k.length, k.constant);
        if (!kept) {
            for (std::size_t i = 0; i < builds.size(); ++i)
                builds[i].null(r, piece.columns[i]);
            for (std::size_t i : decisive) {
                const Fast &f = fast[i];
                if (decides(rec + f.offset, f.length))
                    builds[i].take(rec + f.offset, r, piece.columns[i]);
            }
            if (packing)
                packing->pack(records, rec, r);
            continue;
        }
        for (std::size_t i = 0; i < fast.size(); ++i) {
            Fast &f = fast[i];
            if (f.inlined()) {
                std::int64_t v;
                const int got = parseDigits(rec + f.offset, f.length, v);
                if (got > 0) {
                    f.store(r, v);
                    continue;
                }
                if (got == 0) {
                    f.storeNull(r);
                    piece.columns[i].null = true;
                    continue;
                }
            }
            builds[i].take(rec + f.offset, r, piece.columns[i]);
        }
        if (packing)
            packing->pack(records, rec, r);
    }
    piece.live = live;
}

// Counts the live records and parses every numeric field, in pieces of records that run in
// parallel where the table is large enough. Packing moves each record to a place before its
// own, which may lie in the records of an earlier piece: pieces running together therefore
// take rounds of records whose packed places all lie before the round's first record, so no
// piece overwrites a record that another has yet to read.
bool Table::readRecords(bool dropNumberBytes, const std::vector<TextKeep> &keep,
                        const std::vector<SeenCells> &seen, const RecordSource *source)
{
    const std::uint32_t n = recordCount_;
    std::vector<NumericBuild::Keep> keeps;
    for (const TextKeep &k : keep)
        if (const auto at = findField(k.field); at && fields_[*at].type == FieldType::Character)
            keeps.push_back({fields_[*at].offset, fields_[*at].length, k.constant});
    std::vector<NumericBuild> builds;
    std::vector<std::size_t> integers;
    numeric_.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field &f = fields_[i];
        if (!isNumeric(f.type))
            continue;
        auto col = std::make_unique<NumericColumn>();
        if (f.type == FieldType::Integer) {
            col->storage_ = NumericColumn::Storage::Int64;
            col->nulls_ = false; // four bytes always hold a number
            col->i64_.resize(n);
            integers.push_back(i);
            numeric_[i] = std::move(col);
            continue;
        }
        const bool real = f.type == FieldType::Float || f.decimals > 0;
        if (real) {
            col->storage_ = NumericColumn::Storage::Double;
            col->f64_.resize(n);
        } else if (f.length <= 4) {
            // At most four bytes: -999 to 9999, whatever the cell holds.
            col->storage_ = NumericColumn::Storage::Int16;
            col->i16_.resize(n);
        } else if (f.length <= 9) {
            col->storage_ = NumericColumn::Storage::Int32;
            col->i32_.resize(n);
        } else {
            col->storage_ = NumericColumn::Storage::Int64;
            col->i64_.resize(n);
        }
        // Up to 18 digits cannot overflow 64 bits.
        builds.push_back({&f, i, col.get(), f.type == FieldType::Float, !real && f.length <= 8,
                          !real && f.length <= 18, !real});
        numeric_[i] = std::move(col);
    }
    // Dropping the number bytes: each record is packed once it is parsed. Records that keep
    // nothing but the deletion flag are not packed one by one: the flags are written once all
    // are read, where a record is deleted, and of a table without deleted records, whose
    // records then all read alike, one record is kept for all (see the end).
    const RecordPacking packing(fields_, recordLength_);
    const bool pack = dropNumberBytes && packing.active();
    const bool flagsOnly = pack && packing.packedLength() == 1 && keeps.empty() && n > 0;
    const RecordPacking *const packEach = pack && !flagsOnly ? &packing : nullptr;

    const std::size_t grain = std::max<std::size_t>(1024, kPieceBytes / recordLength_);
    std::vector<NumericBuild::Piece> pieces;
    auto round = [&](std::uint32_t begin, std::uint32_t end, std::size_t count) {
        const std::size_t first = pieces.size();
        pieces.resize(first + count);
        parallel::forPieces(end - begin, count, [&](std::size_t p, std::size_t lo, std::size_t hi) {
            NumericBuild::Piece &piece = pieces[first + p];
            piece.begin = begin + static_cast<std::uint32_t>(lo);
            piece.end = begin + static_cast<std::uint32_t>(hi);
            NumericBuild::readPiece(*this, piece, builds, integers, packEach, keeps, nullptr,
                                    flagsOnly);
        });
    };
    auto piecesOf = [grain](std::size_t rows) { return std::max<std::size_t>(1, rows / grain); };
    if (source) {
        // From the file, block by block, each block a piece of its own: the records are
        // packed into the table's buffer, which never held them whole, so no piece can
        // overwrite what another has yet to read.
        const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / recordLength_);
        const std::size_t blocks =
            std::max<std::size_t>(1, (std::size_t(n) + perBlock - 1) / perBlock);
        pieces.resize(blocks);
        std::vector<std::uint8_t> whole(blocks, 1);
        const std::size_t runs =
            parallel::piecesFor(blocks, std::max<std::size_t>(1, grain / perBlock));
        parallel::forPieces(blocks, runs, [&](std::size_t, std::size_t lo, std::size_t hi) {
            // Eight bytes before the records: the numbers are read eight bytes at a time up to
            // where a field ends (parseDigits), which reaches before the first record.
            constexpr std::size_t before = 8;
            std::unique_ptr<char[]> buffer(
                new char[before + std::min<std::size_t>(n, perBlock) * recordLength_]);
            std::memset(buffer.get(), ' ', before);
            char *const block = buffer.get() + before;
            for (std::size_t b = lo; b < hi; ++b) {
                NumericBuild::Piece &piece = pieces[b];
                piece.begin = static_cast<std::uint32_t>(b * perBlock);
                piece.end =
                    static_cast<std::uint32_t>(std::min<std::size_t>(n, (b + 1) * perBlock));
                const std::size_t bytes = std::size_t(piece.end - piece.begin) * recordLength_;
                if (source->readAt(block, bytes,
                                   source->start + std::size_t(piece.begin) * recordLength_) !=
                    bytes) {
                    whole[b] = 0;
                    piece.end = piece.begin;
                }
                NumericBuild::readPiece(*this, piece, builds, integers, packEach, keeps, block,
                                        flagsOnly);
            }
        });
        if (std::find(whole.begin(), whole.end(), 0) != whole.end())
            return false;
    } else if (!packEach || parallel::threads() == 1 || !parallel::worthSpreading(n, grain)) {
        // Without packing the pieces are independent; one thread reads them in order, which
        // packs them safely one after another.
        round(0, n, piecesOf(n));
    } else {
        std::uint64_t begin = grain;
        round(0, static_cast<std::uint32_t>(begin), 1);
        while (begin < n) {
            const std::uint64_t limit = begin * recordLength_ / packing.packedLength();
            const std::uint64_t end = std::min<std::uint64_t>(n, std::max(limit, begin + 1));
            round(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end),
                  end > limit ? 1 : piecesOf(end - begin));
            begin = end;
        }
    }

    std::uint32_t live = 0;
    for (const NumericBuild::Piece &piece : pieces)
        live += piece.live;
    liveCount_ = live;
    partial_ = partial_ || (!keeps.empty() && !builds.empty());
    filtered_ = filtered_ || (!keeps.empty() && !builds.empty());
    for (std::size_t b = 0; b < builds.size(); ++b) {
        builds[b].col->nulls_ =
            std::any_of(pieces.begin(), pieces.end(),
                        [b](const NumericBuild::Piece &piece) { return piece.columns[b].null; });
        if (!seen.empty() && !pieces.empty() && builds[b].integerStorage()) {
            pieces.front().columns[b].big |= seen[builds[b].index].big;
            pieces.front().columns[b].fraction = seen[builds[b].index].fraction;
        }
        builds[b].finish(pieces, b, n);
    }
    // The cells read as NULL in record order, and within a record in field order.
    for (const NumericBuild::Piece &piece : pieces) {
        const std::size_t from = info_.emptyCells.size();
        for (std::size_t b = 0; b < builds.size(); ++b)
            for (const auto &[r, why] : piece.columns[b].empty)
                info_.emptyCells.push_back({r, builds[b].index, why});
        std::sort(info_.emptyCells.begin() + std::ptrdiff_t(from), info_.emptyCells.end(),
                  [](const TableInfo::Cell &a, const TableInfo::Cell &c) {
                      return a.record != c.record ? a.record < c.record : a.field < c.field;
                  });
    }
    // One line for each column and cause.
    for (std::size_t b = 0; b < builds.size(); ++b) {
        std::uint32_t count[kEmptyCauses] = {};
        std::uint32_t first[kEmptyCauses];
        std::fill(std::begin(first), std::end(first), kNone);
        for (const NumericBuild::Piece &piece : pieces)
            for (const auto &[r, why] : piece.columns[b].empty) {
                const std::size_t c = std::size_t(why);
                first[c] = std::min(first[c], r);
                ++count[c];
            }
        for (std::size_t c = 0; c < kEmptyCauses; ++c)
            if (count[c] > 0)
                info_.lenient.push_back("в поле " + text::toUtf8(builds[b].field->name) + " " +
                                        emptyCauseText(EmptyCell(c)) + " в " + num(count[c]) +
                                        " записях (первая — запись " + num(first[c] + 1) +
                                        "): прочитаны как пустые");
    }
    if (pack) {
        packing.relayout(fields_);
        recordLength_ = packing.packedLength();
        size_ = headerLength_ + std::size_t(n) * recordLength_;
        if (flagsOnly) {
            // Every record is its deletion flag: a blank, or '*' where the record is deleted.
            // Without deleted records they all read alike, and share one blank: the records'
            // length becomes 0 and the table holds one byte of them whatever their number.
            char *const flags = data_.get() + headerLength_;
            std::size_t deleted = 0;
            for (const NumericBuild::Piece &piece : pieces)
                deleted += piece.deleted.size();
            if (deleted == 0) {
                flags[0] = ' ';
                recordLength_ = 0;
                size_ = headerLength_ + 1;
            } else {
                std::memset(flags, ' ', n);
                for (const NumericBuild::Piece &piece : pieces)
                    for (const std::uint32_t r : piece.deleted)
                        flags[r] = '*';
            }
        }
        data_.shrink(size_);
        packed_ = true;
    }
    return true;
}

} // namespace engine::dbf
