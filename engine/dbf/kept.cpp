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

// A text a record must hold. `head` and `mask`: its first bytes (up to 8) as the field's
// first eight bytes hold them, compared in one go before the whole text; a mask of 0 where
// the field's first eight bytes do not all lie within the record.
struct KeptField {
    std::uint32_t offset, length;
    std::string_view constant;
    std::uint64_t head = 0, mask = 0;
};

inline bool mayHold(const char *rec, const KeptField &k)
{
    std::uint64_t first;
    std::memcpy(&first, rec + k.offset, 8);
    return (first & k.mask) == k.head && mayEqual(rec + k.offset, k.length, k.constant);
}

// A key a record must hold, with the bitmap of its values at hand (`bits` null when they are
// a list).
struct KeptKey {
    std::uint32_t offset, length;
    const KeySet *values;
    std::int64_t least = 0;
    const std::uint64_t *bits = nullptr;
    std::size_t words = 0;

    bool contains(std::int64_t v) const
    {
        if (!bits)
            return values->contains(v);
        const std::uint64_t at = std::uint64_t(v) - std::uint64_t(least);
        return at / 64 < words && (bits[at / 64] >> (at % 64) & 1) != 0;
    }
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
            return k.contains(v);
        if (got == 0)
            return false;
    }
    bool null = false;
    if (parsePlainInteger(field, field + k.length, null, v))
        return !null && k.contains(v);
    double real = 0;
    switch (parseNumber({field, k.length}, false, v, real)) {
    case Parse::Null:
        return false;
    case Parse::Integer:
        return k.contains(v);
    default:
        return true;
    }
}

// parseDigits of a field of eight bytes, with the same result, its common case first: eight
// digits, which need no look for blanks.
inline int fullDigits(const char *field, std::int64_t &value)
{
    std::uint64_t w;
    std::memcpy(&w, field, 8);
    if (!eightDigits(w))
        return parseDigits(field, 8, value);
    value = foldDigits(w);
    return 1;
}

// The live records of `n` records of `length` bytes at `block` that may hold `key` go to
// `keep`, the others to `leaveOut` when `noteLeftOut`; returns how many are live. One key of
// up to 8 digits looked up in its bitmap, its field read inline, on its own so that the
// compiler keeps what it reads in registers.
template <class Keep, class LeaveOut>
std::uint32_t scanByKey(const char *block, std::size_t n, std::size_t length, const KeptKey key,
                        const Keep &keep, const LeaveOut &leaveOut, bool noteLeftOut)
{
    std::uint32_t live = 0;
    const std::uint64_t least = std::uint64_t(key.least);
    const std::uint64_t *const bits = key.bits;
    const std::size_t words = key.words;
    const bool full = key.length == 8;
    const char *const end = block + n * length;
    for (const char *rec = block; rec != end; rec += length) {
        if (rec[0] == '*')
            continue;
        ++live;
        std::int64_t v = 0;
        const int got =
            full ? fullDigits(rec + key.offset, v) : parseDigits(rec + key.offset, key.length, v);
        bool holds;
        if (got > 0) {
            const std::uint64_t at = std::uint64_t(v) - least;
            holds = at / 64 < words && (bits[at / 64] >> (at % 64) & 1) != 0;
        } else {
            holds = got < 0 && mayHoldKey(rec, key);
        }
        if (holds)
            keep(rec);
        else if (noteLeftOut)
            leaveOut(rec);
    }
    return live;
}

// scanByKey for one text instead (a search): its first eight bytes compared in one go.
template <class Keep, class LeaveOut>
std::uint32_t scanByText(const char *block, std::size_t n, std::size_t length, const KeptField text,
                         const Keep &keep, const LeaveOut &leaveOut, bool noteLeftOut)
{
    std::uint32_t live = 0;
    const char *const end = block + n * length;
    for (const char *rec = block; rec != end; rec += length) {
        if (rec[0] == '*')
            continue;
        ++live;
        if (mayHold(rec, text))
            keep(rec);
        else if (noteLeftOut)
            leaveOut(rec);
    }
    return live;
}

// Adjacent bytes of a record.
struct Span {
    std::uint32_t from, length;
};

// Whether the span of the record holds a point, eight bytes at a time: the last eight end
// where the span ends, the bytes before it masked off, so they may reach up to 7 bytes before
// the record (the block leaves 8 there).
inline bool holdsPoint(const char *rec, Span span)
{
    const char *const p = rec + span.from;
    constexpr std::uint64_t points = '.' * bits::kOnes;
    std::uint64_t w;
    std::uint32_t i = 0;
    for (; i + 8 < span.length; i += 8) {
        std::memcpy(&w, p + i, 8);
        if (bits::zeroBytes(w ^ points) != 0)
            return true;
    }
    std::memcpy(&w, p + span.length - 8, 8);
    const std::uint32_t outside = 8 - (span.length - i); // bytes of w before those left
    return (bits::zeroBytes(w ^ points) >> (8 * outside)) != 0;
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
            i && header.fields[*i].type == FieldType::Character) {
            const Field &f = header.fields[*i];
            KeptField kept{f.offset, f.length, k.constant};
            if (f.offset + 8 <= header.recordLength) {
                const std::size_t n = std::min<std::size_t>(8, k.constant.size());
                std::memcpy(&kept.head, k.constant.data(), n);
                kept.mask = n == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * n)) - 1;
            }
            texts.push_back(kept);
        }
    // Keys of N fields without decimals that hold at most 18 digits, which the plain readers
    // take whole.
    std::vector<KeptKey> keys;
    for (const KeyKeep &k : needs.keys)
        if (const auto i = dbf::findField(header.fields, k.field); i && k.values) {
            const Field &f = header.fields[*i];
            if (f.type == FieldType::Numeric && f.decimals == 0 && f.length >= 1 && f.length <= 18)
                keys.push_back({f.offset, f.length, k.values.get(), k.values->least(),
                                k.values->bitmap().empty() ? nullptr : k.values->bitmap().data(),
                                k.values->bitmap().size()});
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
    // those that hold a point, looked for in the block first, then in the runs of such fields
    // at once (most hold none), and those wide enough for an integer beyond 2^53.
    std::vector<std::size_t> decisive, wide;
    std::vector<Span> pointRuns;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const Field &f = header.fields[i];
        if (f.type != FieldType::Numeric || f.decimals != 0)
            continue;
        if (f.length >= 16) {
            wide.push_back(i);
            continue;
        }
        decisive.push_back(i);
        if (!pointRuns.empty() && pointRuns.back().from + pointRuns.back().length == f.offset)
            pointRuns.back().length += f.length;
        else if (f.length > 0)
            pointRuns.push_back({f.offset, f.length});
    }

    const std::size_t pieces = parallel::piecesFor(std::size_t(count) * length, kPieceBytes);
    // Without texts and keys every record is held, in its place: the pieces write straight
    // into the table's buffer.
    memory::Buffer direct;
    if (!filtered)
        direct = memory::Buffer(start + std::size_t(count) * heldLength + 1);
    std::vector<KeptPiece> found(pieces);
    parallel::forPieces(count, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        KeptPiece &piece = found[p];
        std::uint32_t live = 0;
        piece.seen.resize(header.fields.size());
        auto copy = [&](const char *rec, char *to) {
            for (const Run &run : runs) {
                std::memcpy(to, rec + run.from, run.length);
                to += run.length;
            }
        };
        const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / length);
        // Eight bytes before the records and after them: numbers and points are looked for
        // eight bytes at a time up to where a field ends (parseDigits, holdsPoint), which may
        // reach before the first record, and a text's first eight bytes from where its field
        // begins, which may reach past the last.
        constexpr std::size_t pad = 8;
        const std::size_t blockBytes = std::min(end - begin, perBlock) * length;
        std::unique_ptr<char[]> buffer(new char[pad + blockBytes + pad]);
        std::memset(buffer.get(), ' ', pad);
        std::memset(buffer.get() + pad + blockBytes, ' ', pad);
        char *const block = buffer.get() + pad;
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
            // A block without a point anywhere (the common case) has no cell that decides by
            // its point: one look over all of it spares each record left out its own.
            const bool points =
                !pointRuns.empty() && std::memchr(block, '.', n * length) != nullptr;
            auto keep = [&](const char *rec) {
                piece.records.resize(piece.records.size() + heldLength);
                copy(rec, piece.records.data() + piece.records.size() - heldLength);
            };
            auto leaveOut = [&](const char *rec) {
                auto note = [&](std::size_t i) {
                    const Field &f = header.fields[i];
                    noteDecisive({rec + f.offset, f.length}, piece.seen[i].big,
                                 piece.seen[i].fraction);
                };
                for (std::size_t i : wide)
                    note(i);
                if (!points || std::none_of(pointRuns.begin(), pointRuns.end(),
                                            [rec](Span run) { return holdsPoint(rec, run); }))
                    return;
                for (std::size_t i : decisive)
                    if (decides(rec + header.fields[i].offset, header.fields[i].length))
                        note(i);
            };
            const bool noteLeftOut = points || !wide.empty();
            if (texts.empty() && keys.size() == 1 && keys.front().bits &&
                keys.front().length <= 8) {
                // One key of up to 8 digits looked up in a bitmap (a table linked to a
                // search): its field read inline.
                live += scanByKey(block, n, length, keys.front(), keep, leaveOut, noteLeftOut);
                continue;
            }
            if (texts.size() == 1 && keys.empty()) {
                live += scanByText(block, n, length, texts.front(), keep, leaveOut, noteLeftOut);
                continue;
            }
            for (std::size_t r = 0; r < n; ++r) {
                const char *rec = block + r * length;
                if (rec[0] == '*')
                    continue;
                ++live;
                bool holds = true;
                for (const KeptField &k : texts)
                    holds = holds && mayHold(rec, k);
                for (const KeptKey &k : keys)
                    holds = holds && mayHoldKey(rec, k);
                if (holds)
                    keep(rec);
                else if (noteLeftOut)
                    leaveOut(rec);
            }
        }
        piece.live = live;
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
