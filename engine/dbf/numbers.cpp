// The numbers of a table: the general number reader, the storage each numeric column gets and
// its migration when a value does not fit it, and the one pass over the records that parses
// every numeric field (and packs each record, when asked, see packing.h).
#include "numbers_p.h"

#include "bits.h"
#include "engine/text/cp1251.h"
#include "packing.h"
#include "table.h"
#include "table_p.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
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

// One numeric column while the records are read: where its values go, and how to read them.
struct Table::NumericBuild {
    const Field *field;
    std::size_t index; // of the field
    NumericColumn *col;
    bool exponent; // F: an exponent is allowed
    bool swar;     // digits with leading blanks are read eight bytes at a time
    bool plain;    // blanks, a minus and digits first take the simple integer loop
    bool exact;    // N without decimals: every integer must keep its exact value
    bool stopped = false;
    std::uint32_t stars = 0; // cells of '*' read as NULL
    std::uint32_t firstStar = 0;

    void take(Table &table, std::uint32_t r);
    void refuse(std::uint32_t r, std::string_view raw, std::string why);
};

// The column is refused whenever a query uses it; nothing more of it is read.
void Table::NumericBuild::refuse(std::uint32_t r, std::string_view raw, std::string why)
{
    col->corrupt_ = true;
    col->corruptRecord_ = r + 1;
    col->corruptText_ = std::string(trimmed(raw));
    col->corruptWhy_ = std::move(why);
    col->i32_ = {};
    col->i64_ = {};
    col->f64_ = {};
    stopped = true;
}

void Table::NumericBuild::take(Table &table, std::uint32_t r)
{
    const char *at = table.record(r) + field->offset;
    std::int64_t iv = 0;
    double dv = 0;
    if (swar) {
        const int got = parseDigits(at, field->length, iv);
        if (got == 0)
            return; // NULL: the column's initial value
        if (got > 0) {
            if (col->storage_ == NumericColumn::Storage::Int32)
                col->i32_[r] = static_cast<std::int32_t>(iv);
            else
                col->i64_[r] = iv;
            return;
        }
    }
    if (plain && col->storage_ != NumericColumn::Storage::Double) {
        bool null = false;
        if (parsePlainInteger(at, at + field->length, null, iv)) {
            if (null)
                return;
            if (col->storage_ == NumericColumn::Storage::Int32)
                col->i32_[r] = static_cast<std::int32_t>(iv);
            else
                col->i64_[r] = iv;
            return;
        }
    }
    // A double holds every integer up to 2^53 exactly, and not all of those above.
    constexpr std::int64_t kExactInDouble = std::int64_t(1) << 53;
    auto exactInDouble = [](std::int64_t v) { return v >= -kExactInDouble && v <= kExactInDouble; };
    const std::string_view raw(at, field->length);
    const Parse p = parseNumber(raw, exponent, iv, dv);
    switch (p) {
    case Parse::Null:
        return;
    case Parse::Stars:
        // dBASE fills a number too wide for its field with '*': the value is lost, so the
        // cell reads as empty, as a blank one does, and the rest of the table stays usable.
        if (stars++ == 0)
            firstStar = r;
        table.info_.starCells.push_back({r, index});
        return;
    case Parse::Bad:
        refuse(r, raw, "не число");
        return;
    case Parse::OutOfRange:
        refuse(r, raw, "число вне допустимых пределов");
        return;
    case Parse::Wide:
        // Beyond 64 bits: a field declared for integers cannot hold it exactly.
        if (exact) {
            refuse(r, raw, "число вне допустимых пределов");
            return;
        }
        break;
    case Parse::Integer:
        if (exact && col->storage_ == NumericColumn::Storage::Double && !exactInDouble(iv)) {
            refuse(r, raw, "целое число не хранится точно рядом с дробными");
            return;
        }
        break;
    case Parse::Real:
        break;
    }
    if (col->storage_ != NumericColumn::Storage::Double && p == Parse::Real) {
        // A fraction in a field declared without decimals: the whole column becomes floating
        // point, unless an integer read before would then lose its exact value.
        const std::uint32_t n = table.recordCount_;
        for (std::uint32_t q = 0; q < r; ++q)
            if (!col->isNull(q) && !exactInDouble(col->integer(q))) {
                refuse(r, raw, "дробное число среди целых, которые дробными не хранятся точно");
                return;
            }
        col->f64_.assign(n, std::numeric_limits<double>::quiet_NaN());
        for (std::uint32_t q = 0; q < r; ++q)
            if (!col->isNull(q))
                col->f64_[q] = col->real(q);
        col->i32_ = {};
        col->i64_ = {};
        col->storage_ = NumericColumn::Storage::Double;
        swar = false;
    }
    switch (col->storage_) {
    case NumericColumn::Storage::Int32:
        col->i32_[r] = static_cast<std::int32_t>(iv);
        break;
    case NumericColumn::Storage::Int64:
        col->i64_[r] = iv;
        break;
    case NumericColumn::Storage::Double:
        col->f64_[r] = dv;
        break;
    }
}

// Counts the live records and parses every numeric field of them in one pass over the records,
// so that a large table is read from memory once, not once per column.
void Table::readRecords(bool dropNumberBytes)
{
    const std::uint32_t n = recordCount_;
    std::vector<NumericBuild> builds;
    numeric_.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field &f = fields_[i];
        if (!isNumeric(f.type))
            continue;
        auto col = std::make_unique<NumericColumn>();
        if (f.type == FieldType::Integer) {
            // Four bytes, little endian: nothing to parse, every value valid.
            col->storage_ = NumericColumn::Storage::Int64;
            col->i64_.resize(n);
            for (std::uint32_t r = 0; r < n; ++r)
                col->i64_[r] = static_cast<std::int32_t>(bits::get32(record(r) + f.offset));
            numeric_[i] = std::move(col);
            continue;
        }
        const bool real = f.type == FieldType::Float || f.decimals > 0;
        if (real) {
            col->storage_ = NumericColumn::Storage::Double;
            col->f64_.assign(n, std::numeric_limits<double>::quiet_NaN());
        } else if (f.length <= 9) {
            col->storage_ = NumericColumn::Storage::Int32;
            col->i32_.assign(n, NumericColumn::kNull32);
        } else {
            col->storage_ = NumericColumn::Storage::Int64;
            col->i64_.assign(n, NumericColumn::kNull64);
        }
        // Up to 18 digits cannot overflow 64 bits.
        builds.push_back({&f, i, col.get(), f.type == FieldType::Float, !real && f.length <= 8,
                          !real && f.length <= 18, !real});
        numeric_[i] = std::move(col);
    }
    // The common field (up to 8 bytes, 32-bit storage) is read inline; the rest through take().
    struct Fast {
        std::uint32_t offset;
        std::uint32_t length;
        std::int32_t *values; // nullptr: take() for every record
    };
    std::vector<Fast> fast;
    auto refresh = [&](std::size_t i) {
        NumericBuild &b = builds[i];
        const bool inline32 =
            b.swar && !b.stopped && b.col->storage_ == NumericColumn::Storage::Int32;
        fast[i] = {b.field->offset, b.field->length, inline32 ? b.col->i32_.data() : nullptr};
    };
    fast.resize(builds.size());
    for (std::size_t i = 0; i < builds.size(); ++i)
        refresh(i);
    // Dropping the number bytes: each record is packed once it is parsed.
    const RecordPacking packing(fields_, recordLength_);
    const bool pack = dropNumberBytes && packing.active();
    char *const records = data_.get() + headerLength_;

    std::uint32_t live = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
        const char *rec = record(r);
        if (rec[0] == '*') {
            if (pack)
                packing.pack(records, rec, r);
            continue;
        }
        ++live;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            const Fast &f = fast[i];
            if (f.values) {
                std::int64_t v;
                const int got = parseDigits(rec + f.offset, f.length, v);
                if (got > 0) {
                    f.values[r] = static_cast<std::int32_t>(v);
                    continue;
                }
                if (got == 0)
                    continue;
            }
            if (!builds[i].stopped) {
                builds[i].take(*this, r);
                refresh(i); // the column may have become floating point, or corrupt
            }
        }
        if (pack)
            packing.pack(records, rec, r);
    }
    liveCount_ = live;
    // A refused column reads no cell as NULL.
    std::erase_if(info_.starCells,
                  [&](const TableInfo::Cell &c) { return numeric_[c.field]->corrupt_; });
    for (const NumericBuild &b : builds)
        if (b.stars > 0 && !b.stopped)
            info_.lenient.push_back("в поле " + text::toUtf8(b.field->name) +
                                    " звёздочки вместо числа в " + num(b.stars) +
                                    " записях (первая — запись " + num(b.firstStar + 1) +
                                    "): прочитаны как пустые");
    if (pack) {
        packing.relayout(fields_);
        recordLength_ = packing.packedLength();
        size_ = headerLength_ + std::size_t(n) * recordLength_;
        data_.shrink(size_);
        packed_ = true;
    }
}

} // namespace engine::dbf
