// The sort: one 64-bit key per row, prepared so that unsigned key order is the column's order
// (NULL first), then a stable LSD radix sort over the bytes in which the keys differ.
//
// Texts are not compared while sorting: each table keeps sort ranks of its text columns
// (equal texts, equal ranks, in collation order), so a text sort is an integer sort too.
#include "executors_p.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace engine::sql {
namespace {

std::uint64_t integerKey(std::int64_t v)
{
    return static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63);
}

std::uint64_t realKey(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

// Sorts values by their bits [lowByte*8, highByte*8) keeping the order of equal ones.
void radixSort(std::vector<std::uint64_t> &values, unsigned lowByte, unsigned highByte)
{
    std::vector<std::uint64_t> buffer(values.size());
    for (unsigned byte = lowByte; byte < highByte; ++byte) {
        const unsigned shift = byte * 8;
        std::array<std::size_t, 256> count{};
        for (std::uint64_t v : values)
            ++count[(v >> shift) & 0xFF];
        if (std::any_of(count.begin(), count.end(),
                        [&](std::size_t c) { return c == values.size(); }))
            continue; // every key has the same byte here
        std::size_t sum = 0;
        for (auto &c : count) {
            const std::size_t here = c;
            c = sum;
            sum += here;
        }
        for (std::uint64_t v : values)
            buffer[count[(v >> shift) & 0xFF]++] = v;
        values.swap(buffer);
    }
}

} // namespace

SortExecutor::SortExecutor(const BoundQuery &query, const PlanNode &node,
                           std::unique_ptr<Executor> child, std::vector<std::size_t> keep)
    : Executor(query, keep), node_(node), child_(std::move(child)), keep_(std::move(keep))
{
}

void SortExecutor::init()
{
    child_->init();
    const BoundColumn &key = node_.sortKey;
    const dbf::Table &table = *query_.tables[key.table].table;
    const dbf::RankColumn *ranks = nullptr;
    if (key.type == ValueType::Text || key.type == ValueType::Date)
        ranks = &table.ranks(key.field);

    sorted_ = {};
    sorted_.rows.resize(query_.tables.size());
    const std::size_t hint = child_->sizeHint();
    for (std::size_t t : keep_)
        sorted_.rows[t].reserve(hint);
    std::vector<std::uint64_t> keys;
    keys.reserve(hint);
    Batch b;
    while (child_->next(b)) {
        for (std::size_t t : keep_)
            sorted_.rows[t].insert(sorted_.rows[t].end(), b.rows[t].begin(), b.rows[t].end());
        const std::uint32_t *rows = b.rows[key.table].data();
        const std::size_t base = keys.size();
        keys.resize(base + b.size);
        std::uint64_t *k = keys.data() + base;
        switch (key.type) {
        case ValueType::Integer:
            for (std::size_t i = 0; i < b.size; ++i)
                k[i] = key.numeric->isNull(rows[i]) ? 0 : integerKey(key.numeric->integer(rows[i]));
            break;
        case ValueType::Float:
            for (std::size_t i = 0; i < b.size; ++i)
                k[i] = key.numeric->isNull(rows[i]) ? 0 : realKey(key.numeric->real(rows[i]));
            break;
        case ValueType::Text:
        case ValueType::Date:
            for (std::size_t i = 0; i < b.size; ++i)
                k[i] = ranks->rank[rows[i]];
            break;
        case ValueType::Logical:
            for (std::size_t i = 0; i < b.size; ++i) {
                const auto v = table.logical(rows[i], key.field);
                k[i] = v ? (*v ? 2 : 1) : 0;
            }
            break;
        }
        sorted_.count += b.size;
        if (sorted_.count >= std::size_t(UINT32_MAX))
            throw Error("Результат запроса слишком велик: больше 4 миллиардов строк");
    }
    child_.reset(); // the joins' hash tables are no longer needed

    const std::size_t n = sorted_.count;
    if (n > 1) {
        const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
        const std::uint64_t min = *lo;
        const std::uint64_t range = *hi - min;
        // After sorting, the low 32 bits of keys[i] are the position of the i-th row.
        if (range <= UINT32_MAX) {
            // Key above, position below: sorting the key bytes keeps equal keys in position
            // order, which is what makes the sort stable.
            for (std::size_t i = 0; i < n; ++i)
                keys[i] = ((keys[i] - min) << 32) | i;
            const auto bytes = static_cast<unsigned>((std::bit_width(range) + 7) / 8);
            radixSort(keys, 4, 4 + bytes);
        } else {
            std::vector<std::uint32_t> order(n);
            for (std::size_t i = 0; i < n; ++i)
                order[i] = static_cast<std::uint32_t>(i);
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b2) { return keys[a] < keys[b2]; });
            for (std::size_t i = 0; i < n; ++i)
                keys[i] = order[i];
        }
        std::vector<std::uint32_t> tmp;
        for (std::size_t t : keep_) {
            auto &rows = sorted_.rows[t];
            tmp.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                tmp[i] = rows[static_cast<std::uint32_t>(keys[i])];
            rows.swap(tmp);
            tmp = {}; // the old buffer may be larger than needed; let it go
        }
    } else {
        for (std::size_t t : keep_)
            sorted_.rows[t].shrink_to_fit();
    }
    pos_ = 0;
}

bool SortExecutor::next(Batch &batch)
{
    batch.size = 0;
    batch.rows.resize(query_.tables.size());
    if (pos_ >= sorted_.count)
        return false;
    const std::size_t end = std::min(sorted_.count, pos_ + kBatchSize);
    for (std::size_t t : keep_)
        batch.rows[t].assign(sorted_.rows[t].begin() + std::ptrdiff_t(pos_),
                             sorted_.rows[t].begin() + std::ptrdiff_t(end));
    batch.size = end - pos_;
    pos_ = end;
    return true;
}

bool SortExecutor::takeAll(const std::vector<std::size_t> &keep, RowSet &out)
{
    if (pos_ != 0 || keep != keep_)
        return false;
    out = std::move(sorted_);
    sorted_ = {};
    return true;
}

} // namespace engine::sql
