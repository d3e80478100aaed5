// One table file read for diagnosis: its field layout, its records with their deleted flags,
// each field's bytes, each numeric field's values, the cells that hold no number and why, and
// what the reader saw of the file. The administrator's check reads the tables through this, cell
// by cell, to name every one that does not hold a value; it reads them as the program does,
// through the same reader, with every byte of the records kept.
//
// The accessors a scan calls for each cell (record(), isDeleted(), raw(), text(), and
// Numbers' isNull(), integer(), real()) are inline over the table's bytes and parsed columns,
// as cheap as the reader's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

namespace dbf {
class Table;
}

// The bytes without their trailing pad blanks and NULs (leading ones stay).
inline std::string_view withoutPad(std::string_view s)
{
    // Eight bytes at a time from the end: most of a directory's fields are pad blanks. A byte
    // of a word is kept when it is neither a blank nor a NUL; the zero-byte test is exact, with
    // no carries between bytes.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    auto zeroBytes = [](std::uint64_t x) { return ~(((x & low7) + low7) | x | low7); };
    while (s.size() >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + s.size() - 8, 8);
        const std::uint64_t kept = ~(zeroBytes(w ^ 0x20 * ones) | zeroBytes(w)) & 0x80 * ones;
        if (kept != 0) {
            // Little endian: the highest byte that is neither blank nor NUL is the last.
            s.remove_suffix(7 - std::size_t(63 - __builtin_clzll(kept)) / 8);
            return s;
        }
        s.remove_suffix(8);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// Ownership: a TableFile shares the table the reader made of the file and frees it with itself;
// the views it hands out (records, fields' bytes, Numbers) stay valid while it lives. It never
// changes after open(), so threads may read it at once.
class TableFile {
public:
    enum class FieldType {
        Character, // C: text, blank padded
        Numeric,   // N: decimal text, right aligned
        Float,     // F: like N, an exponent allowed
        Integer,   // I: 4 bytes, little endian, signed
        Date,      // D: YYYYMMDD
        Logical,   // L: T/F/Y/N, "?" or blank for unknown
        Other,     // M and every other type: read as NULL
    };
    // N, F and I: the fields with a numeric column (numbers()).
    static bool isNumeric(FieldType type)
    {
        return type == FieldType::Numeric || type == FieldType::Float || type == FieldType::Integer;
    }

    struct Field {
        std::string name;    // as stored, up to the first NUL, trailing blanks removed
        char typeCode = 'C'; // the type letter as stored
        FieldType type = FieldType::Character;
        std::uint32_t offset = 0; // from the start of the record (the deletion flag is byte 0)
        std::uint32_t length = 0;
        std::uint8_t decimals = 0;
    };

    // Why a numeric cell that is not blank reads as NULL.
    enum class EmptyCell : std::uint8_t {
        Stars,      // only '*': what dBASE writes when a number does not fit its field
        NotANumber, // text that is no number ("21A1111", "1,5", a sign alone)
        OutOfRange, // beyond 64 bits in a field without decimals, or beyond a double ("1e400")
        Fraction,   // a fraction in a field without decimals whose integers a double would round
    };
    struct Cell {
        std::uint32_t record = 0; // 0-based record number
        std::size_t field = 0;    // index into fields()
        EmptyCell why = EmptyCell::Stars;
    };

    // What the reader saw of the file.
    struct Notes {
        unsigned char version = 0;        // the header's first byte
        unsigned char languageDriver = 0; // header byte 29 as stored
        bool dos866 = false;              // texts were converted from DOS 866 on reading
        // Byte 29 named no code page; the page was chosen from the text.
        bool codePageDetected = false;
        // Byte 29 named no code page and a .cpg file beside the table did: its name and text
        // ("Lico.cpg", "CP1251"); empty when none was followed.
        std::string pageFile, pageFileText;
        // The last update as the header gives it (year = byte 1 + 1900).
        int updateYear = 0, updateMonth = 0, updateDay = 0;
        // What was accepted leniently, Russian UTF-8, one line each.
        std::vector<std::string> lenient;
    };

    // The values of one numeric field (N, F or I) for every record, as the reader parsed them.
    // NULL is an all-blank cell or one that holds no number of its field (emptyCell()). The
    // storage is the reader's choice for the column: 16, 32 or 64-bit integers, or doubles for
    // decimals, exponents and fractions.
    class Numbers {
    public:
        // Int16: an N field of at most four bytes without decimals, which holds -999 to 9999.
        enum class Storage { Int16, Int32, Int64, Double };

        Numbers() = default;
        // Over arrays of as many rows as the table's records; only that of `storage` is read.
        Numbers(Storage storage, const std::int16_t *i16, const std::int32_t *i32,
                const std::int64_t *i64, const double *f64)
            : storage_(storage), i16_(i16), i32_(i32), i64_(i64), f64_(f64)
        {
        }

        Storage storage() const { return storage_; }
        bool isNull(std::uint32_t row) const
        {
            switch (storage_) {
            case Storage::Int16:
                return i16_[row] == kNull16;
            case Storage::Int32:
                return i32_[row] == kNull32;
            case Storage::Int64:
                return i64_[row] == kNull64;
            case Storage::Double:
                break;
            }
            return f64_[row] != f64_[row]; // NaN
        }
        // Integer storage only.
        std::int64_t integer(std::uint32_t row) const
        {
            switch (storage_) {
            case Storage::Int16:
                return i16_[row];
            case Storage::Int32:
                return i32_[row];
            case Storage::Int64:
            case Storage::Double:
                break;
            }
            return i64_[row];
        }
        double real(std::uint32_t row) const
        {
            switch (storage_) {
            case Storage::Int16:
                return double(i16_[row]);
            case Storage::Int32:
                return double(i32_[row]);
            case Storage::Int64:
                return double(i64_[row]);
            case Storage::Double:
                break;
            }
            return f64_[row];
        }

        static constexpr std::int16_t kNull16 = INT16_MIN;
        static constexpr std::int32_t kNull32 = INT32_MIN;
        static constexpr std::int64_t kNull64 = INT64_MIN;

    private:
        Storage storage_ = Storage::Int64;
        const std::int16_t *i16_ = nullptr;
        const std::int32_t *i32_ = nullptr;
        const std::int64_t *i64_ = nullptr;
        const double *f64_ = nullptr;
    };

    // What the texts of records say of their page: the bytes that are letters in one of
    // Windows-1251 and DOS 866 and not in the other, counted over every text field.
    struct PageVotes {
        std::uint64_t for866 = 0, for1251 = 0;
        // Plainly 866: its bytes are at least 95 % of those that speak for either page.
        bool dos866() const { return for866 > 0 && for866 >= 19 * for1251; }
        // Plainly 1251, by the same measure.
        bool windows1251() const { return for1251 > 0 && for1251 >= 19 * for866; }
    };

    // Reads the file read-only as the program reads a table (a .cpg file beside it followed
    // when the header names no page). Throws Error with `displayName` (the path as the query
    // texts write it, Windows-1251) when it cannot be read or is corrupt.
    static std::shared_ptr<const TableFile> open(const std::filesystem::path &file,
                                                 std::string_view displayName);

    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    const Notes &notes() const { return notes_; }
    // The numeric cells of live records that are not blank but read as NULL, in record order
    // and within a record in field order.
    std::size_t emptyCellCount() const { return emptyCellCount_; }
    Cell emptyCell(std::size_t i) const;

    std::uint32_t recordCount() const { return recordCount_; }
    std::uint32_t liveCount() const { return liveCount_; }
    std::size_t recordLength() const { return recordLength_; }
    // The record's bytes, recordLength() of them; byte 0 is the deletion flag. Texts of a DOS
    // 866 table are converted to Windows-1251.
    const char *record(std::uint32_t row) const
    {
        return records_ + std::size_t(row) * recordLength_;
    }
    bool isDeleted(std::uint32_t row) const { return record(row)[0] == '*'; }
    // The records as the file holds them, byte for byte; nullptr when the reader changed their
    // bytes (texts converted from DOS 866).
    const char *fileRecords() const { return fileRecords_; }

    const std::vector<Field> &fields() const { return fields_; }
    // Index of the field with that name (Windows-1251), compared without regard to case.
    std::optional<std::size_t> findField(std::string_view name) const;

    // The field's bytes; text() drops trailing blanks and NULs (leading ones stay).
    std::string_view raw(std::uint32_t row, std::size_t field) const
    {
        const Field &f = fields_[field];
        return {record(row) + f.offset, f.length};
    }
    std::string_view text(std::uint32_t row, std::size_t field) const
    {
        return withoutPad(raw(row, field));
    }
    // NULL test for C, D, L and Other fields (numeric fields: Numbers::isNull).
    bool isNullText(std::uint32_t row, std::size_t field) const;
    // The values of a numeric field (isNumeric() of its type).
    const Numbers &numbers(std::size_t field) const { return numbers_[field]; }

    // The votes of the texts of recordCount() records of recordLength() bytes at `records`
    // (this table's records, or the same records as read from the file), by this table's
    // text fields.
    PageVotes pageVotes(const char *records) const;

private:
    TableFile() = default;

    std::shared_ptr<const dbf::Table> table_;
    const char *records_ = nullptr;
    const char *fileRecords_ = nullptr;
    std::size_t recordLength_ = 0;
    std::uint32_t recordCount_ = 0;
    std::uint32_t liveCount_ = 0;
    std::size_t emptyCellCount_ = 0;
    std::vector<Field> fields_;
    std::vector<Numbers> numbers_; // by field; empty views for the fields that are not numeric
    Notes notes_;
};

} // namespace engine
