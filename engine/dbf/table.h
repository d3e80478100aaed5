// A dBASE table held in memory: the validated header, the field layout, the records, and the
// columns derived from them (parsed numbers when it is read; text sort ranks and key indexes
// on first use).
//
// The file is read once with ordinary read-only I/O and never written: its header, and then only
// the records the header declares (bytes past them are not read). Every offset used later was
// checked against the bytes read when the table was loaded, so no access can run past the
// buffer whatever the file held. A Table never changes after load except for its derived
// columns, each of which is built once and then stays at the same address for the table's life,
// so results may keep pointers into them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

#include "bits.h"
#include "engine/memory/large.h"
#include "engine/tablefile.h"

namespace engine::dbf {

class KeyIndex;
class TextIndex;
struct PageFile;

enum class FieldType {
    Character, // C: text, blank padded
    Numeric,   // N: decimal text, right aligned
    Float,     // F: like N, an exponent allowed
    Integer,   // I: 4 bytes, little endian, signed
    Date,      // D: YYYYMMDD
    Logical,   // L: T/F/Y/N, "?" or blank for unknown
    Other,     // M and every other type: read as NULL
};

// N, F and I: the fields parsed into a NumericColumn.
inline bool isNumeric(FieldType type)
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
    // A numeric field whose bytes the table no longer holds (see Table::load): its values are
    // in its numeric column, and its raw bytes read as empty.
    bool dropped = false;
};

// A numeric field (N, F, I) parsed for every live record. NULL is an all-blank field, or one
// that holds no number of its field (see EmptyCell). Storage is chosen per column: 16-bit for
// N fields of at most four bytes without decimals (-999 to 9999: a town's settlements and
// streets), 32-bit for the other narrow N fields without decimals (8 bytes per row would double
// the memory of a million-row key column), 64-bit for wider integers and I, and double for
// decimals, exponents, or a
// fraction in a field declared without decimals. An N field without decimals keeps every
// integer exact: a value beyond 64 bits reads as NULL, and so does a fraction beside an
// integer that a double would round.
//
// Ownership: its Table owns it (Table::numeric_) and frees it with itself. It is built while
// the table is read, before anyone sees the table, and never changes afterwards, so the
// pointers that bound queries, filters and results keep to it and to its arrays stay valid
// for as long as they hold the table.
class NumericColumn {
public:
    // The reader's columns and the public face's views of them are one type of values, so the
    // accessors live once, in the view (inline, over the arrays as they are now).
    using Storage = TableFile::Numbers::Storage;
    Storage storage() const { return storage_; }
    bool isFloat() const { return storage_ == Storage::Double; }
    TableFile::Numbers view() const
    {
        return {storage_, i16_.data(), i32_.data(), i64_.data(), f64_.data()};
    }
    bool isNull(std::uint32_t row) const { return view().isNull(row); }
    // Integer storage only.
    std::int64_t integer(std::uint32_t row) const { return view().integer(row); }
    double real(std::uint32_t row) const { return view().real(row); }
    const std::int16_t *int16Data() const { return i16_.data(); }
    const std::int32_t *int32Data() const { return i32_.data(); }
    const std::int64_t *int64Data() const { return i64_.data(); }
    const double *doubleData() const { return f64_.data(); }
    // Whether a live record may read as NULL; false only when every live record holds a value.
    bool mayHoldNull() const { return nulls_; }

    static constexpr std::int16_t kNull16 = TableFile::Numbers::kNull16;
    static constexpr std::int32_t kNull32 = TableFile::Numbers::kNull32;
    static constexpr std::int64_t kNull64 = TableFile::Numbers::kNull64;

private:
    friend class Table;
    Storage storage_ = Storage::Int64;
    bool nulls_ = true;
    // Sized uninitialised: the pieces of the records that fill them write every row.
    memory::UninitVector<std::int16_t> i16_;
    memory::UninitVector<std::int32_t> i32_;
    memory::UninitVector<std::int64_t> i64_;
    memory::UninitVector<double> f64_; // NaN for NULL
};

// Sort ranks of a text or date field: equal bytes get equal ranks, and ranks follow the text
// order (collation for text, byte order for dates). NULL fields get rank 0, values start at 1.
//
// Ownership: its Table owns it (Table::ranks_), builds it on first use and then never changes
// or moves it; a sort reads `rank` while it holds the table, and nothing keeps a pointer to it
// beyond that.
struct RankColumn {
    memory::UninitVector<std::uint32_t> rank; // sized uninitialised: every row is written
    std::uint32_t top = 0;                    // the highest rank: how many distinct values
};

// Identity of a file's content as the file system reports it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The identity of what fstat() or stat() reported.
FileIdentity identityOf(const struct ::stat &st);

// Why a numeric cell that is not blank reads as NULL. Such a cell drops out of a query where a
// blank one would (it never reads as 0), and the rest of the table reads as usual.
enum class EmptyCell : std::uint8_t {
    Stars,      // only '*': what dBASE writes when a number does not fit its field
    NotANumber, // text that is no number ("21A1111", "1,5", a sign alone)
    OutOfRange, // beyond 64 bits in a field without decimals, or beyond a double ("1e400")
    Fraction,   // a fraction in a field without decimals whose integers a double would round
};

// What the reader saw of a table file, for diagnosis tools.
struct TableInfo {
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
    struct Cell {
        std::uint32_t record; // 0-based record number
        std::size_t field;    // index into fields()
        EmptyCell why = EmptyCell::Stars;
    };
    // The numeric cells of live records that are not blank but read as NULL, in record order
    // and within a record in field order.
    std::vector<Cell> emptyCells;
};

// An equality of a C field with a text that every row of a query must satisfy (`FAM='ИВАНОВ'`):
// a record whose field fails it can never reach that query's result, so the table read for
// that query alone need not hold it nor parse its numbers (see Table::load). The field is named as
// the query wrote it; a name that is no C field of the table is ignored.
struct TextKeep {
    std::string field;    // Windows-1251, compared without regard to case
    std::string constant; // the text's bytes, Windows-1251
};

// A set of integers, looked up once for every record of a table as it is read: a bitmap over
// the range of the values when that is at most kBitmapBits wide, a sorted list otherwise.
class KeySet {
public:
    static constexpr std::uint64_t kBitmapBits = std::uint64_t(1) << 26;

    explicit KeySet(std::vector<std::int64_t> values)
    {
        if (values.empty())
            return;
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        lo_ = *lo;
        const std::uint64_t span = std::uint64_t(*hi) - std::uint64_t(lo_);
        if (span < kBitmapBits) {
            bits_.assign(std::size_t(span / 64 + 1), 0);
            for (const std::int64_t v : values) {
                const std::uint64_t at = std::uint64_t(v) - std::uint64_t(lo_);
                bits_[std::size_t(at / 64)] |= std::uint64_t(1) << (at % 64);
            }
        } else {
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            sorted_ = std::move(values);
        }
    }
    bool contains(std::int64_t v) const
    {
        if (!bits_.empty()) {
            const std::uint64_t at = std::uint64_t(v) - std::uint64_t(lo_);
            return at / 64 < bits_.size() && (bits_[std::size_t(at / 64)] >> (at % 64) & 1) != 0;
        }
        return std::binary_search(sorted_.begin(), sorted_.end(), v);
    }
    // The bitmap, word by word from the least value (empty when the values are a list).
    std::int64_t least() const { return lo_; }
    const std::vector<std::uint64_t> &bitmap() const { return bits_; }

private:
    std::int64_t lo_ = 0;
    std::vector<std::uint64_t> bits_;  // bit v - lo_ for each value v
    std::vector<std::int64_t> sorted_; // when the range is too wide for the bitmap
};

// An equality of an N field without decimals with a column of another table that every row of
// a query must satisfy (`T.LSCHET=F.LSCHET`), once that other table has been read holding only
// the records its conditions can keep: a record whose field holds an integer outside `values`
// (the integers of that column, none beyond 2^53 in magnitude, so that a double compares
// them exactly), or is blank, can never reach that query's result
// either, so the table read for that query alone need not hold it. A record whose field holds
// anything else (a fraction, a sign, text) is held and left to the query. The field is named
// as the query wrote it; a name that is no such field of the table is ignored.
struct KeyKeep {
    std::string field; // Windows-1251, compared without regard to case
    std::shared_ptr<const KeySet> values;
};

// What one query needs of a table: the texts all its rows hold, the keys they hold, and the
// fields it names.
struct Needs {
    std::vector<TextKeep> keep;
    // Windows-1251, compared without regard to case; every field when not given.
    std::optional<std::vector<std::string>> fields;
    std::vector<KeyKeep> keys = {};
    bool whole() const { return keep.empty() && keys.empty() && !fields; }
};

// What the records that a partial table left out held in a numeric field without decimals
// that decides what its column becomes (an integer column turns floating point for a
// fraction, unless it holds an integer that a double would round).
struct SeenCells {
    bool big = false;      // an integer beyond 2^53
    bool fraction = false; // a fraction
};

// Whether a field's bytes can equal `constant` by the rule of a text comparison: the field
// starts with the constant and only pad blanks and NULs follow it. A field that fails this
// fails the equality, whether it is compared as bytes or as its text without the pad.
inline bool mayEqual(const char *field, std::size_t length, std::string_view constant)
{
    const std::size_t c = constant.size();
    if (c > length || std::memcmp(field, constant.data(), c) != 0)
        return false;
    for (std::size_t k = c; k < length; ++k)
        if (field[k] != ' ' && field[k] != '\0')
            return false;
    return true;
}

// Index of the field of `fields` with that name, compared without regard to case.
std::optional<std::size_t> findField(const std::vector<Field> &fields, std::string_view name);

// Ownership: a Table is shared (std::shared_ptr) by the table cache's entry, by every bound
// query that reads it and by every result made from it; it is freed with the last of them, so
// a file rewritten or replaced on disk only makes the cache drop its share, and open results
// keep the table they read. The Table alone owns its bytes (data_, a memory::Buffer) and its
// derived columns (numeric_, ranks_), and frees them with itself; its key and text indexes it
// shares with the queries that read them (index(), textIndex()). Views into the
// bytes (record(), raw(), text(), heldBytes(), the text columns of a result) are valid while
// the Table lives: the bytes never move, and the one change to them, packing the records when
// the number bytes are dropped (packing.h), happens while the table is read, before anyone
// sees it.
//
// The file is split by job: header.cpp reads the header, code_page.cpp the DOS 866 texts,
// numbers.cpp the numeric fields (and packs the records), kept.cpp the records that one query
// keeps, ranks.cpp and indexes.cpp build the derived columns that this class keeps.
class Table {
public:
    // Validates the header against the size of `bytes` and takes them over. Throws Error with
    // `displayName` (the path as the query wrote it, Windows-1251) when the file is corrupt.
    // With `dropNumberBytes`, the bytes of the numeric fields are let go once parsed: the
    // records are packed without them and the buffer shrinks (a subscriber table by a fifth,
    // a telephone table to almost nothing). fileBytes() is then empty.
    static std::shared_ptr<Table> fromBytes(memory::Buffer bytes, std::size_t size,
                                            std::string_view displayName,
                                            bool dropNumberBytes = false);
    // Reads the file read-only; throws Error when it cannot be read or is corrupt. The number
    // bytes are dropped when `dropNumberBytesIf` says so of the file's identity as read; a
    // Windows-1251 file whose header holds then passes through a small block, its numbers
    // parsed there, and only the rest of each record is written into the table (kept.cpp),
    // which comes out as the whole file read and packed in place would. When the header names
    // no code page, a .cpg file beside the table that names one is followed.
    //
    // With `needs` (not whole()), the table serves one query whose rows all satisfy its
    // equalities and that reads only its fields, and is partial(). A Windows-1251 file whose
    // header holds is read in pieces through a small block (kept.cpp), and the table holds
    // of each record its numeric fields and the fields named (the others read as empty,
    // Field::dropped), and, with texts or keys, only the live records that hold them, in file
    // order and numbered from 0: the others cost neither memory nor number parsing. Any other
    // file is read whole, the numbers of a live record that fails a text are not parsed and
    // read as NULL, and the keys are not looked at. Either way, of a record that fails, the cells
    // that could change what their column becomes (a fraction, or an integer too wide for a double,
    // in a field without decimals) are still looked at, so every record that passes reads exactly
    // as in the whole table. A partial table's record numbers are its own (a row of a result
    // is the same record of the file, not the same number), info().emptyCells and the
    // lenient lines about cells cover only the records parsed, and it is shared with no
    // other query.
    static std::shared_ptr<Table> load(const std::filesystem::path &file,
                                       std::string_view displayName,
                                       FileIdentity *identity = nullptr,
                                       bool (*dropNumberBytesIf)(const FileIdentity &) = nullptr,
                                       const Needs &needs = {});

    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // The bytes the table holds: the file's header and records as read, with a DOS 866 table's
    // texts converted to Windows-1251 and, when the number bytes were dropped, the records
    // packed. For measuring what a table keeps in memory.
    std::string_view heldBytes() const { return {data_.get(), size_}; }
    // The file's content as read, byte for byte; nullopt when the table changed its bytes
    // (texts converted from DOS 866, records packed) or holds some of the records (partial()).
    std::optional<std::string_view> fileBytes() const
    {
        if (info_.dos866 || packed_ || partial_)
            return std::nullopt;
        return heldBytes();
    }
    // What the reader saw of the file and what it accepted leniently.
    const TableInfo &info() const { return info_; }
    // The numbers were parsed only for the records that hold the texts given to load().
    bool partial() const { return partial_; }
    // The table holds only the records that hold the texts and keys given to load(), or
    // reads the numbers of the others as NULL: its numbers are those of its query's rows.
    bool filtered() const { return filtered_; }

    std::uint32_t recordCount() const { return recordCount_; }
    std::uint32_t liveCount() const { return liveCount_; }
    // The live records that plans weigh the table by: liveCount(), except for a table read
    // holding only the records with the keys of load()'s `needs`, which is weighed as the
    // whole file's live records. The keys come from the rows of another table, so such a
    // table gets the plan of the whole one, and its rows come out in the same order.
    std::uint32_t weighedLive() const { return weighedLive_ ? *weighedLive_ : liveCount_; }
    // 0 when the records, their number bytes dropped, kept nothing but the deletion flag and
    // none was deleted: they all read alike, and record() gives each the one blank they share.
    std::size_t recordLength() const { return recordLength_; }
    bool isDeleted(std::uint32_t row) const { return record(row)[0] == '*'; }
    const char *record(std::uint32_t row) const
    {
        return data_.get() + headerLength_ + std::size_t(row) * recordLength_;
    }

    const std::vector<Field> &fields() const { return fields_; }
    // Index of the field with that name, compared without regard to case.
    std::optional<std::size_t> findField(std::string_view name) const
    {
        return dbf::findField(fields_, name);
    }

    // The field's bytes; text() drops trailing blanks (leading ones stay).
    std::string_view raw(std::uint32_t row, std::size_t field) const
    {
        const Field &f = fields_[field];
        if (f.dropped)
            return {};
        return {record(row) + f.offset, f.length};
    }
    std::string_view text(std::uint32_t row, std::size_t field) const
    {
        return engine::withoutPad(raw(row, field));
    }
    // NULL test for C, D, L and Other fields (numeric fields: NumericColumn::isNull).
    bool isNullText(std::uint32_t row, std::size_t field) const;
    // L field: nullopt when unknown.
    std::optional<bool> logical(std::uint32_t row, std::size_t field) const;

    // The parsed numeric field (N, F or I), built when the table is read. A cell that holds no
    // number of its field reads as NULL (info().emptyCells lists them), so a table whose header
    // and lengths are sound never fails here (`displayName` is not used).
    const NumericColumn &numeric(std::size_t field, std::string_view displayName) const;
    // The derived columns and indexes below are built on first use: the one change behind the
    // const interface (ranks_, indexes_ and textIndexes_ are mutable). Threads may ask at once:
    // each is built under derived_, by the first thread that needs it, while the others that
    // ask for anything derived of this table wait, so a column or index is never built twice
    // at the same time.
    //
    // Sort ranks of a C or D field, built on first use and kept for the table's life: a rank
    // column once built never changes or moves.
    const RankColumn &ranks(std::size_t field) const;
    // Index over all live records on integer-stored numeric fields, built on first use. The
    // fields' numeric columns must have been built (numeric()) and be integer-stored. Shared:
    // the table keeps it while its indexes fit their budget (kIndexBytesPerRecord), and
    // whoever reads it (a join while it runs) holds it, so that the table letting it go never
    // frees what a query reads.
    std::shared_ptr<const KeyIndex> index(const std::vector<std::size_t> &fields) const;
    // Whether the table keeps index(fields) now.
    bool hasIndex(const std::vector<std::size_t> &fields) const;
    // The index of a C field's texts over the live records (text_index.h), for equalities with
    // a constant; null for other fields. The first ask also gets null and builds nothing,
    // since one query reads the records faster than it builds an index; the next ones get it,
    // built once. Shared and kept as index() is: a plan that reads rows from it holds it.
    std::shared_ptr<const TextIndex> textIndex(std::size_t field) const;
    // The bytes of the key and text indexes the table keeps now. Their total stays within
    // kIndexBytesPerRecord for each record: when a new index takes it above, the ones used
    // longest ago are let go (built again when next asked for), though never the new one.
    std::size_t indexBytes() const;
    // The budget of a table's indexes: six lists of a row number per record, room for the key
    // index that the views' joins look up and several fields' text indexes at once.
    static constexpr std::size_t kIndexBytesPerRecord = 24;

private:
    struct NumericBuild;
    Table() = default;
    // Takes the fields over and makes room for the columns derived from them.
    void takeFields(std::vector<Field> fields);
    // fromBytes() for `size` bytes read of a file of `fileSize` bytes.
    // `pageFile`: the .cpg file beside the table, when there is one.
    static std::shared_ptr<Table> parse(memory::Buffer bytes, std::size_t size,
                                        std::uint64_t fileSize, std::string_view displayName,
                                        bool dropNumberBytes, const PageFile *pageFile,
                                        const Needs &needs);
    // Reads `bytes` of the file from `offset` into `to`; returns how many it got.
    using ReadAt = std::function<std::size_t(char *to, std::size_t bytes, std::size_t offset)>;
    // load() with `keep` of a file of `fileSize` bytes whose header declares `expected` bytes
    // of header and records (kept.cpp); nullptr when the file must be read whole instead.
    static std::shared_ptr<Table> readKept(const ReadAt &readAt, std::size_t expected,
                                           std::uint64_t fileSize, std::string_view displayName,
                                           bool dropNumberBytes, const Needs &needs);
    // Where readRecords() reads the records when the table's buffer does not hold them: the
    // file, whose records begin at `start`.
    struct RecordSource {
        const ReadAt &readAt;
        std::size_t start;
    };
    // Parses the numbers of the records (and packs them, with `dropNumberBytes`). `seen`: by
    // field, empty or one for each field. With `source`, the records are read from it into
    // the table's buffer packed (`dropNumberBytes` must hold and packing be active); false
    // when it gave fewer bytes than the records take.
    bool readRecords(bool dropNumberBytes, const std::vector<TextKeep> &keep,
                     const std::vector<SeenCells> &seen = {}, const RecordSource *source = nullptr);

    memory::Buffer data_;
    std::size_t size_ = 0;
    std::size_t headerLength_ = 0;
    std::size_t recordLength_ = 0;
    std::uint32_t recordCount_ = 0;
    std::uint32_t liveCount_ = 0;
    bool packed_ = false;                      // the number bytes were dropped
    bool partial_ = false;                     // see partial()
    bool filtered_ = false;                    // see filtered()
    std::optional<std::uint32_t> weighedLive_; // see weighedLive()
    TableInfo info_;
    std::vector<Field> fields_;

    // An index the table keeps, with its size and when it was last handed out.
    template <class Index> struct Kept {
        std::shared_ptr<const Index> index;
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };
    // Under derived_: counts a new index in, then lets go of those used longest ago, all but
    // `keep`, while the indexes hold more than their budget.
    void keepWithinBudget(const void *keep) const;

    std::vector<std::unique_ptr<NumericColumn>> numeric_;
    // Built on first use by ranks(), index() and textIndex(), see there; all under derived_.
    mutable std::vector<std::unique_ptr<RankColumn>> ranks_;
    mutable std::map<std::vector<std::size_t>, Kept<KeyIndex>> indexes_;
    mutable std::vector<Kept<TextIndex>> textIndexes_; // one per field
    mutable std::vector<bool> textAsked_;              // one per field: asked for once
    mutable std::size_t indexBytes_ = 0;               // of the indexes kept
    mutable std::uint64_t uses_ = 0;                   // a clock of the indexes handed out
    mutable std::mutex derived_;
};

} // namespace engine::dbf
