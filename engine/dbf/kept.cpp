// Reading a Windows-1251 file through a small block, in pieces, for a query that needs only part
// of it (Table::load's `needs`), or for a settled file whose number bytes are dropped. Of each
// record the table holds its numeric fields and the fields the query names, and with texts or
// keys only the live records that hold them, in file order: what is left out costs neither
// memory nor number parsing. A settled file's numbers are parsed straight from the block, and only
// the rest of each record is written into the table, packed.
#include "table.h"

#include "code_page.h"
#include "engine/error.h"
#include "engine/parallel/parallel.h"
#include "engine/text/cp1251.h"
#include "header.h"
#include "numbers_p.h"
#include "packing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace engine::dbf {
namespace {

// Each piece reads its records through a block of about this size, which stays in the cache.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
// Pieces of at least this many bytes of records.
constexpr std::size_t kPieceBytes = std::size_t(4) << 20;

struct KeptField {
    std::uint32_t offset, length;
    std::string_view constant;
};

struct KeptKey {
    std::uint32_t offset, length;
    const KeySet *values;
};

// Whether a record may hold one of the key's values, read as the numbers of the whole table
// read it: false for a blank field and for an integer that is not among them, true for any
// other text, which the query then reads as the whole table would.
inline bool mayHoldKey(const char *rec, const KeptKey &k)
{
    const char *field = rec + k.offset;
    std::int64_t v = 0;
    if (k.length <= 8) {
        const int got = parseDigits(field, k.length, v);
        if (got > 0)
            return k.values->contains(v);
        if (got == 0)
            return false;
    }
    bool null = false;
    if (parsePlainInteger(field, field + k.length, null, v))
        return !null && k.values->contains(v);
    double real = 0;
    switch (parseNumber({field, k.length}, false, v, real)) {
    case Parse::Null:
        return false;
    case Parse::Integer:
        return k.values->contains(v);
    default:
        return true;
    }
}

// Whether the bytes hold a point: a short record eight bytes at a time, which costs less
// than the call of memchr.
inline bool holdsPoint(const char *p, std::size_t n)
{
    if (n > 32)
        return std::memchr(p, '.', n) != nullptr;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (bits::zeroBytes(w ^ ('.' * bits::kOnes)) != 0)
            return true;
    }
    for (; i < n; ++i)
        if (p[i] == '.')
            return true;
    return false;
}

// What one piece of the records kept and saw.
struct KeptPiece {
    std::vector<char> records;   // the records kept, whole, in file order
    std::vector<SeenCells> seen; // by field: the decisive cells of the records left out
    std::uint32_t live = 0;      // the live records read, held or not
    bool whole = true;           // every byte of the piece was read
};

} // namespace

std::shared_ptr<Table> Table::readKept(const ReadAt &readAt, std::size_t expected,
                                       std::uint64_t fileSize, std::string_view displayName,
                                       bool dropNumberBytes, const Needs &needs)
{
    // The header, and what a corrupt one is described by, lies in the first 64 KiB. Whatever
    // is unusual (a header that does not hold, a page to convert or to recognise from the
    // texts, a file that shrinks meanwhile) is left to the reading of the whole file, which
    // describes it.
    const std::size_t held = std::min<std::size_t>(expected, 64 * 1024 + 1);
    std::vector<char> head(held + 1);
    if (readAt(head.data(), held, 0) != held)
        return nullptr;
    Header header;
    try {
        header = readHeader(head.data(), expected, displayName, held);
    } catch (const Error &) {
        return nullptr;
    }
    const unsigned char language = header.language;
    if (pageLeftOpen(language) || language == 0x26 || language == 0x65)
        return nullptr;
    std::vector<KeptField> texts;
    for (const TextKeep &k : needs.keep)
        if (const auto i = dbf::findField(header.fields, k.field);
            i && header.fields[*i].type == FieldType::Character)
            texts.push_back({header.fields[*i].offset, header.fields[*i].length, k.constant});
    // Keys of N fields without decimals that hold at most 18 digits, which the plain readers
    // take whole.
    std::vector<KeptKey> keys;
    for (const KeyKeep &k : needs.keys)
        if (const auto i = dbf::findField(header.fields, k.field); i && k.values) {
            const Field &f = header.fields[*i];
            if (f.type == FieldType::Numeric && f.decimals == 0 && f.length >= 1 &&
                f.length <= 18)
                keys.push_back({f.offset, f.length, k.values.get()});
        }
    const bool filtered = !texts.empty() || !keys.empty();
    // The fields held: every numeric one (its numbers are parsed from the records held), and
    // of the others those that the query names. They are copied in runs of adjacent fields.
    const std::size_t fieldCount = header.fields.size();
    std::vector<bool> hold(fieldCount, true);
    bool dropsSome = false;
    if (needs.fields)
        for (std::size_t i = 0; i < fieldCount; ++i) {
            const Field &f = header.fields[i];
            if (isNumeric(f.type))
                continue;
            const std::string name = text::toUpper(f.name);
            hold[i] = std::any_of(needs.fields->begin(), needs.fields->end(),
                                  [&](const std::string &n) { return text::toUpper(n) == name; });
            dropsSome = dropsSome || !hold[i];
        }
    // The byte after the records, which says whether they end as they should.
    const std::size_t length = header.recordLength;
    const std::uint32_t count = header.recordCount;
    const std::size_t start = header.headerLength;
    const std::uint64_t needed = start + std::uint64_t(count) * length;
    char endMark = '\x1A';
    if (fileSize == needed + 1 && readAt(&endMark, 1, needed) != 1)
        return nullptr;
    // The table over `bytes` (the header's place left for it), holding `records` records.
    auto made = [&](memory::Buffer bytes, std::uint32_t records, std::size_t recordLength,
                    std::vector<Field> fields) {
        auto table = std::shared_ptr<Table>(new Table());
        table->data_ = std::move(bytes);
        std::memcpy(table->data_.get(), head.data(), start);
        table->size_ = start + std::size_t(records) * recordLength;
        table->headerLength_ = start;
        table->recordLength_ = recordLength;
        table->recordCount_ = records;
        table->partial_ = filtered || dropsSome;
        table->filtered_ = filtered;
        describeHeader(table->data_.get(), header, fileSize, endMark, false, table->info_);
        header.recordCount = records;
        header.recordLength = recordLength;
        header.fields = fields;
        convertCodePage(table->data_.get() + start, header, nullptr, table->info_);
        table->takeFields(std::move(fields));
        return table;
    };
    // Every record, its number bytes dropped: the numbers are parsed from the block, and only
    // the rest of each record is written into the table, packed.
    if (!filtered && dropNumberBytes) {
        std::vector<Field> fields = header.fields;
        for (std::size_t i = 0; i < fieldCount; ++i)
            fields[i].dropped = !hold[i];
        const RecordPacking packing(fields, length);
        if (packing.active()) {
            auto table =
                made(memory::Buffer(start + std::size_t(count) * packing.packedLength() + 1), count,
                     length, fields);
            const RecordSource source{readAt, start};
            if (!table->readRecords(true, {}, {}, &source))
                return nullptr;
            return table;
        }
    }
    if (!filtered && !dropsSome)
        return nullptr;
    struct Run {
        std::uint32_t from, length;
    };
    std::vector<Run> runs = {{0, 1}}; // the deletion flag
    std::vector<std::uint32_t> heldAt(fieldCount, 0);
    std::uint32_t heldLength = 1;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const Field &f = header.fields[i];
        if (!hold[i])
            continue;
        heldAt[i] = heldLength;
        heldLength += f.length;
        if (runs.back().from + runs.back().length == f.offset)
            runs.back().length += f.length;
        else
            runs.push_back({f.offset, f.length});
    }
    // Fields whose cells in the records left out may still decide what their column becomes:
    // those that hold a point, looked for in the whole record at once first (most hold none),
    // and those wide enough for an integer beyond 2^53.
    std::vector<std::size_t> decisive, wide;
    for (std::size_t i = 0; i < header.fields.size(); ++i)
        if (header.fields[i].type == FieldType::Numeric && header.fields[i].decimals == 0)
            (header.fields[i].length >= 16 ? wide : decisive).push_back(i);

    const std::size_t pieces = parallel::piecesFor(std::size_t(count) * length, kPieceBytes);
    // Without texts and keys every record is held, in its place: the pieces write straight
    // into the table's buffer.
    memory::Buffer direct;
    if (!filtered)
        direct = memory::Buffer(start + std::size_t(count) * heldLength + 1);
    std::vector<KeptPiece> found(pieces);
    parallel::forPieces(count, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        KeptPiece &piece = found[p];
        piece.seen.resize(header.fields.size());
        auto copy = [&](const char *rec, char *to) {
            for (const Run &run : runs) {
                std::memcpy(to, rec + run.from, run.length);
                to += run.length;
            }
        };
        const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / length);
        // Eight bytes before the records: a key is read eight bytes at a time up to where its
        // field ends (parseDigits), which may reach before the first record.
        constexpr std::size_t before = 8;
        std::unique_ptr<char[]> buffer(new char[before + std::min(end - begin, perBlock) * length]);
        std::memset(buffer.get(), ' ', before);
        char *const block = buffer.get() + before;
        for (std::size_t from = begin; from < end && piece.whole; from += perBlock) {
            const std::size_t n = std::min(perBlock, end - from);
            if (readAt(block, n * length, start + from * length) != n * length) {
                piece.whole = false;
                break;
            }
            if (!filtered) {
                char *to = direct.get() + start + from * heldLength;
                for (std::size_t r = 0; r < n; ++r, to += heldLength)
                    copy(block + r * length, to);
                continue;
            }
            for (std::size_t r = 0; r < n; ++r) {
                const char *rec = block + r * length;
                if (rec[0] == '*')
                    continue;
                ++piece.live;
                bool holds = true;
                for (const KeptField &k : texts)
                    holds = holds && mayEqual(rec + k.offset, k.length, k.constant);
                for (const KeptKey &k : keys)
                    holds = holds && mayHoldKey(rec, k);
                if (holds) {
                    piece.records.resize(piece.records.size() + heldLength);
                    copy(rec, piece.records.data() + piece.records.size() - heldLength);
                    continue;
                }
                auto note = [&](std::size_t i) {
                    const Field &f = header.fields[i];
                    noteDecisive({rec + f.offset, f.length}, piece.seen[i].big,
                                 piece.seen[i].fraction);
                };
                for (std::size_t i : wide)
                    note(i);
                if (decisive.empty() || !holdsPoint(rec, length))
                    continue;
                for (std::size_t i : decisive)
                    if (decides(rec + header.fields[i].offset, header.fields[i].length))
                        note(i);
            }
        }
    });
    std::size_t keptBytes = 0;
    std::uint32_t live = 0;
    std::vector<SeenCells> seen(header.fields.size());
    for (const KeptPiece &piece : found) {
        if (!piece.whole)
            return nullptr;
        keptBytes += piece.records.size();
        live += piece.live;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            seen[i].big = seen[i].big || piece.seen[i].big;
            seen[i].fraction = seen[i].fraction || piece.seen[i].fraction;
        }
    }

    const std::uint32_t heldCount =
        !filtered ? count : static_cast<std::uint32_t>(keptBytes / heldLength);
    memory::Buffer bytes = !filtered ? std::move(direct) : memory::Buffer(start + keptBytes + 1);
    std::size_t at = start;
    for (KeptPiece &piece : found) {
        if (piece.records.empty())
            continue;
        std::memcpy(bytes.get() + at, piece.records.data(), piece.records.size());
        at += piece.records.size();
        piece.records = decltype(piece.records)(); // freed, not only emptied
    }
    std::vector<Field> fields = header.fields;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        fields[i].dropped = !hold[i];
        fields[i].offset = heldAt[i];
    }
    auto table = made(std::move(bytes), heldCount, heldLength, std::move(fields));
    table->readRecords(dropNumberBytes, {}, seen);
    if (!keys.empty())
        table->weighedLive_ = live;
    return table;
}

} // namespace engine::dbf
