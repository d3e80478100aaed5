// The sort: one key per row, prepared so that unsigned key order is the column's order (NULL
// first). Keys below 2^32 (every text, date and logical key, and numbers that span less) go
// to buckets by their high bits in one stable pass over the rows, and each bucket is then
// sorted by its low bits in the cache, the buckets spread over the threads; wider keys are
// compared. The rows themselves are not moved: the sort yields the order in which a result
// visits them.
//
// Texts are not compared while sorting: each table keeps sort ranks of its text columns
// (equal texts, equal ranks, in collation order), so a text sort is an integer sort too.
#include "executor.h"

#include "engine/error.h"
#include "engine/parallel/parallel.h"

#include <algorithm>
#include <array>
#include <bit>

namespace engine::sql {
namespace {

// Key 0 is NULL; every value maps above it.
std::uint64_t integerKey(std::int64_t v)
{
    return static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63);
}

std::uint64_t realKey(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

// The fewest rows that a piece of a parallel sort handles.
constexpr std::size_t kSortGrain = 1 << 16;

// Counts of each value of the four bytes of a 32-bit key.
using Histogram = std::array<std::array<std::size_t, 256>, 4>;

// Sorts items, each a key (below 2^32) in its high half and its position in its low half, by
// key, keeping positions of equal keys in order, and returns the positions: an LSD radix sort
// over the bytes in which the keys differ. The keys travel with their positions, so every pass
// reads its input in order and none looks a key up at random, however large the sort.
//
// The items are cut into `pieces` (those of parallel::forPieces over them) and `counts` holds
// each piece's counts of the items as given. A pass scatters the pieces side by side, each
// from its own offsets: piece p's items of a byte value go after those of pieces before it, so
// the sort stays stable. A byte that is the same in every key costs no pass of its own.
RowList radixOrder(FillVector<std::uint64_t> items, std::size_t pieces,
                   std::vector<Histogram> counts)
{
    const std::size_t n = items.size();
    Histogram total{};
    for (const Histogram &c : counts)
        for (unsigned byte = 0; byte < 4; ++byte)
            for (unsigned v = 0; v < 256; ++v)
                total[byte][v] += c[byte][v];
    std::vector<unsigned> passes;
    for (unsigned byte = 0; byte < 4; ++byte)
        if (std::none_of(total[byte].begin(), total[byte].end(),
                         [&](std::size_t c) { return c == n; }))
            passes.push_back(byte);

    RowList order(n);
    if (passes.empty()) {
        parallel::forRanges(n, kSortGrain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                order[i] = static_cast<std::uint32_t>(i);
        });
        return order;
    }
    FillVector<std::uint64_t> buffer;
    std::vector<std::array<std::size_t, 256>> offsets(pieces);
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        const unsigned shift = 32 + passes[pass] * 8;
        // The pieces' counts of this byte, for the items in their present order: as given
        // before the first pass, and the same for one piece, which is all of them.
        if (pass > 0 && pieces > 1)
            parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
                auto &c = counts[p][passes[pass]];
                c.fill(0);
                for (std::size_t i = begin; i < end; ++i)
                    ++c[(items[i] >> shift) & 0xFF];
            });
        std::size_t sum = 0;
        for (unsigned v = 0; v < 256; ++v)
            for (std::size_t p = 0; p < pieces; ++p) {
                offsets[p][v] = sum;
                sum += counts[p][passes[pass]][v];
            }
        if (pass + 1 == passes.size()) {
            // The last pass writes the positions alone, in their final order.
            parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
                auto &offset = offsets[p];
                for (std::size_t i = begin; i < end; ++i)
                    order[offset[(items[i] >> shift) & 0xFF]++] =
                        static_cast<std::uint32_t>(items[i]);
            });
            break;
        }
        buffer.resize(n);
        parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
            auto &offset = offsets[p];
            for (std::size_t i = begin; i < end; ++i)
                buffer[offset[(items[i] >> shift) & 0xFF]++] = items[i];
        });
        items.swap(buffer);
    }
    return order;
}

// Keys of at most this many bits are sorted by bucketOrder with one bucket a value (2,048 at
// most, whose counts for every piece of the rows stay small).
constexpr unsigned kBucketBits = 11;

// The high bits that choose the bucket of a wider key in bucketOrder: 512 buckets. The pass
// that puts the rows into buckets writes two lists at as many places at once, each in a page
// of its own on a large sort, so fewer buckets keep those writes in the cache; 512 buckets
// still spread over the threads, and at 6 million rows each holds some 11,000 rows (90 KB as
// sorted), which the cache holds too. Measured at 5.8 million rows of 24-bit keys on one core,
// the sort took 65 ms with 2,048 buckets, 62 with 1,024, 54 with 512 and 61 with 256.
constexpr unsigned kSplitBits = 9;

// Sorts the items of one bucket (the key's low bits in the high half, the position, ascending,
// in the low half) by key, keeping positions of equal keys in order, and writes the positions
// to `to`, which the items do not overlap. The bucket fits the cache: an LSD radix sort over the
// key bytes that differ, through `scratch`, or for a few items a plain sort (items are distinct,
// positions ascending, so that is stable too).
void sortBucket(std::uint64_t *items, std::size_t m, unsigned keyBits, std::uint32_t *to,
                std::vector<std::uint64_t> &scratch)
{
    if (m <= 64) {
        std::sort(items, items + m);
        for (std::size_t i = 0; i < m; ++i)
            to[i] = static_cast<std::uint32_t>(items[i]);
        return;
    }
    const unsigned bytes = (keyBits + 7) / 8;
    std::array<std::array<std::uint32_t, 256>, 3> counts{};
    for (std::size_t i = 0; i < m; ++i)
        for (unsigned byte = 0; byte < bytes; ++byte)
            ++counts[byte][(items[i] >> (32 + byte * 8)) & 0xFF];
    std::array<unsigned, 3> passes{};
    unsigned passCount = 0;
    for (unsigned byte = 0; byte < bytes; ++byte)
        if (std::none_of(counts[byte].begin(), counts[byte].end(),
                         [&](std::uint32_t c) { return c == m; }))
            passes[passCount++] = byte;
    if (passCount == 0) {
        for (std::size_t i = 0; i < m; ++i)
            to[i] = static_cast<std::uint32_t>(items[i]);
        return;
    }
    if (scratch.size() < m)
        scratch.resize(m);
    std::uint64_t *from = items;
    std::uint64_t *into = scratch.data();
    for (unsigned pass = 0; pass < passCount; ++pass) {
        const unsigned shift = 32 + passes[pass] * 8;
        std::array<std::uint32_t, 256> offset;
        std::uint32_t sum = 0;
        for (unsigned v = 0; v < 256; ++v) {
            offset[v] = sum;
            sum += counts[passes[pass]][v];
        }
        if (pass + 1 == passCount) {
            for (std::size_t i = 0; i < m; ++i)
                to[offset[(from[i] >> shift) & 0xFF]++] = static_cast<std::uint32_t>(from[i]);
            return;
        }
        for (std::size_t i = 0; i < m; ++i)
            into[offset[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, into);
    }
}

// bucketOrder's second part, for keys wider than a bucket: puts the positions into their
// buckets, each bucket's starting at `at` for each piece, with the keys' `low` bits (as `Low`)
// beside them, then sorts each bucket by those bits, the buckets spread over the threads.
template <class Low, class Key32>
void sortBuckets(RowList &order, std::vector<std::vector<std::size_t>> &at,
                 const std::vector<std::size_t> &bucketStart, unsigned low, std::size_t pieces,
                 const Key32 &key32)
{
    const std::size_t n = order.size();
    const std::size_t buckets = bucketStart.size() - 1;
    const std::uint32_t lowMask = (std::uint32_t(1) << low) - 1;
    FillVector<Low> lowKeys(n);
    parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        std::size_t *offset = at[p].data();
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t k = key32(i);
            const std::size_t to = offset[k >> low]++;
            order[to] = static_cast<std::uint32_t>(i);
            lowKeys[to] = static_cast<Low>(k & lowMask);
        }
    });
    at = std::vector<std::vector<std::size_t>>();
    parallel::forRanges(buckets, 16, [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint64_t> items;
        std::vector<std::uint64_t> scratch;
        for (std::size_t b = begin; b < end; ++b) {
            std::uint32_t *positions = order.data() + bucketStart[b];
            const Low *keys = lowKeys.data() + bucketStart[b];
            const std::size_t m = bucketStart[b + 1] - bucketStart[b];
            if (m < 2)
                continue;
            items.resize(m);
            for (std::size_t j = 0; j < m; ++j)
                items[j] = std::uint64_t(keys[j]) << 32 | positions[j];
            sortBucket(items.data(), m, low, positions, scratch);
        }
    });
}

// The order of n keys below 2^32 (key32(i), at most `top`), stable: the positions go to buckets
// by the keys' high bits (kSplitBits of them) in one pass over the rows, in their pieces,
// straight into the order they end in, with the keys' remaining low bits beside them, and each
// bucket is then sorted in place by those bits, the buckets spread over the threads. A key of
// few values (ranks of a few thousand names, at most kBucketBits bits) has a bucket for each
// value and is sorted by that one pass alone. Besides the order, the sort holds the low
// bits (2 or 4 bytes a row) while it sorts the buckets. Empty when most rows fall into one
// bucket (one value and a few others): its sort would be left to one thread.
template <class Key32>
RowList bucketOrder(std::size_t n, std::uint32_t top, std::size_t pieces, const Key32 &key32)
{
    const unsigned bits = static_cast<unsigned>(std::bit_width(top));
    const unsigned low = bits > kBucketBits ? bits - kSplitBits : 0;
    const std::size_t buckets = (std::size_t(top) >> low) + 1;
    // Each piece's count of each bucket, then where its rows of each bucket go: after those of
    // the pieces before it, so that the sort stays stable.
    std::vector<std::vector<std::size_t>> at(pieces, std::vector<std::size_t>(buckets, 0));
    parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        std::size_t *count = at[p].data();
        for (std::size_t i = begin; i < end; ++i)
            ++count[key32(i) >> low];
    });
    std::vector<std::size_t> bucketStart(buckets + 1, 0);
    std::size_t largest = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        std::size_t sum = bucketStart[b];
        for (std::size_t p = 0; p < pieces; ++p) {
            const std::size_t c = at[p][b];
            at[p][b] = sum;
            sum += c;
        }
        bucketStart[b + 1] = sum;
        largest = std::max(largest, sum - bucketStart[b]);
    }
    RowList order;
    if (low > 0 && largest > n / 2 && parallel::worthSpreading(n, kSortGrain))
        return order;
    order.resize(n);
    if (low == 0) {
        // One value per bucket: the positions go to their places at once.
        parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
            std::size_t *offset = at[p].data();
            for (std::size_t i = begin; i < end; ++i)
                order[offset[key32(i)]++] = static_cast<std::uint32_t>(i);
        });
        return order;
    }
    // The keys' low bits go beside the positions, so that sorting a bucket reads both in order
    // rather than looking each key up again at random; in two bytes a row when they fit (a
    // key of up to 25 bits, such as a telephone number of seven digits), else four.
    if (low <= 16)
        sortBuckets<std::uint16_t>(order, at, bucketStart, low, pieces, key32);
    else
        sortBuckets<std::uint32_t>(order, at, bucketStart, low, pieces, key32);
    return order;
}

} // namespace

RowList sortOrder(const RowSet &rowSet, const BoundColumn &key, const BoundQuery &query)
{
    const std::size_t n = rowSet.count;
    const dbf::Table &table = *query.tables[key.table].table;
    const RecordList &rows = rowSet.rows[key.table];
    // The ranks are the table's (built once, kept for its life); the keys and orders below are
    // this call's own and freed when it returns, but for the order it returns.
    const std::uint32_t *rank = key.type == ValueType::Text || key.type == ValueType::Date
                                    ? table.ranks(key.field).rank.data()
                                    : nullptr;
    // The prepared key of row i: unsigned order is the column's order; 0 is NULL.
    auto keyOf = [&](std::size_t i) -> std::uint64_t {
        const std::uint32_t r = rows[i];
        switch (key.type) {
        case ValueType::Integer:
            return key.numeric->isNull(r) ? 0 : integerKey(key.numeric->integer(r));
        case ValueType::Float:
            return key.numeric->isNull(r) ? 0 : realKey(key.numeric->real(r));
        case ValueType::Text:
        case ValueType::Date:
            return rank[r];
        case ValueType::Logical: {
            const auto v = table.logical(r, key.field);
            return v ? (*v ? 2 : 1) : 0;
        }
        }
        return 0;
    };

    // The values' range, NULL apart: NULL keeps key 0 and the values move down to start at 1,
    // so that a column's keys fit 32 bits whenever its values span less than that, NULLs or not.
    // Only the range is kept: the keys are looked up again by the passes below, which costs
    // less than a list of every key in memory beside the sort's own. A range that holds every
    // key will do, so the ranks' own (1 to their highest) and an integer column's over all its
    // records, read in order, spare the rows a pass of lookups at random whenever it fits 32
    // bits.
    const std::size_t pieces = parallel::piecesFor(n, kSortGrain);
    std::uint64_t lo = UINT64_MAX;
    std::uint64_t hi = 0;
    auto rangeOf = [&](std::size_t count, auto &&keyAt) {
        const std::size_t parts = parallel::piecesFor(count, kSortGrain);
        std::vector<std::uint64_t> los(parts, UINT64_MAX);
        std::vector<std::uint64_t> his(parts, 0);
        parallel::forPieces(count, parts, [&](std::size_t p, std::size_t begin, std::size_t end) {
            std::uint64_t l = UINT64_MAX;
            std::uint64_t h = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint64_t k = keyAt(i);
                if (k != 0) {
                    l = std::min(l, k);
                    h = std::max(h, k);
                }
            }
            los[p] = l;
            his[p] = h;
        });
        lo = *std::min_element(los.begin(), los.end());
        hi = *std::max_element(his.begin(), his.end());
    };
    if (rank) {
        const std::uint32_t top = table.ranks(key.field).top;
        if (top > 0) {
            lo = 1;
            hi = top;
        }
    } else {
        // (only for rows of a good part of the table: a few rows are looked up faster)
        const bool most = std::uint64_t(n) * 4 >= table.recordCount();
        if (key.type == ValueType::Integer && most) {
            const dbf::NumericColumn &column = *key.numeric;
            rangeOf(table.recordCount(), [&column](std::size_t r) -> std::uint64_t {
                const auto row = static_cast<std::uint32_t>(r);
                return column.isNull(row) ? 0 : integerKey(column.integer(row));
            });
        }
        if (key.type != ValueType::Integer || !most || (lo <= hi && hi - lo >= UINT32_MAX))
            rangeOf(n, keyOf);
    }
    if (lo > hi || hi - lo < UINT32_MAX) {
        auto key32 = [&](std::size_t i) {
            const std::uint64_t k = keyOf(i);
            return k == 0 ? std::uint32_t(0) : static_cast<std::uint32_t>(k - lo + 1);
        };
        const std::uint32_t top = lo > hi ? 0 : static_cast<std::uint32_t>(hi - lo + 1);
        if (RowList order = bucketOrder(n, top, pieces, key32); !order.empty() || n == 0)
            return order;
        // Most rows share one bucket: an LSD sort of all the keys, which keeps every pass
        // spread over the threads.
        FillVector<std::uint64_t> items(n);
        std::vector<Histogram> counts(pieces);
        parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
            Histogram &c = counts[p];
            for (auto &byte : c)
                byte.fill(0);
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t k = key32(i);
                items[i] = std::uint64_t(k) << 32 | i;
                for (unsigned byte = 0; byte < 4; ++byte)
                    ++c[byte][(k >> (byte * 8)) & 0xFF];
            }
        });
        return radixOrder(std::move(items), pieces, std::move(counts));
    }
    FillVector<std::uint64_t> items(n);
    parallel::forRanges(n, kSortGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            items[i] = keyOf(i);
    });
    // Keys of more than 32 bits: a comparison sort, equal keys in the order of their positions.
    RowList order(n);
    parallel::forRanges(n, kSortGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            order[i] = static_cast<std::uint32_t>(i);
    });
    parallel::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return items[a] < items[b] || (items[a] == items[b] && a < b);
    });
    return order;
}

} // namespace engine::sql
