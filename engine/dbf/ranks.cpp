// Building sort ranks: the distinct texts of a field gathered in a hash table of their own,
// their collation keys sorted by a radix sort of 8-byte chunks, each record given its rank.
#include "ranks.h"

#include "engine/parallel/parallel.h"
#include "engine/text/cp1251_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::dbf {
namespace {

// Sorts distinct keys (keys[keyStart[i], keyStart[i + 1]) is key i) into byte order and
// returns their numbers in that order. A most-significant-first sort by 8-byte chunks: sort by
// the first chunk as an integer, then each run of equal chunks by the next one. Far fewer byte
// comparisons than comparing whole keys when many texts share a long beginning.
std::vector<std::uint32_t> sortKeys(const std::string &keys,
                                    const std::vector<std::size_t> &keyStart)
{
    struct Item {
        std::uint64_t chunk;
        std::uint32_t id;
    };
    const std::size_t n = keyStart.size() - 1;
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i].id = static_cast<std::uint32_t>(i);
    auto chunkOf = [&](std::uint32_t id, std::size_t at) {
        const std::size_t begin = keyStart[id] + at;
        const std::size_t end = keyStart[id + 1];
        unsigned char bytes[8] = {};
        if (begin < end)
            std::memcpy(bytes, keys.data() + begin, std::min<std::size_t>(8, end - begin));
        std::uint64_t c = 0;
        for (unsigned char b : bytes)
            c = (c << 8) | b;
        return c;
    };
    // Explicit stack of (begin, end, byte offset) ranges still to sort.
    struct Range {
        std::size_t begin, end, at;
    };
    std::vector<Range> todo{{0, n, 0}};
    while (!todo.empty()) {
        const Range r = todo.back();
        todo.pop_back();
        for (std::size_t i = r.begin; i < r.end; ++i)
            items[i].chunk = chunkOf(items[i].id, r.at);
        std::sort(items.begin() + std::ptrdiff_t(r.begin), items.begin() + std::ptrdiff_t(r.end),
                  [](const Item &a, const Item &b) { return a.chunk < b.chunk; });
        for (std::size_t i = r.begin; i < r.end;) {
            std::size_t j = i + 1;
            bool longer = keyStart[items[i].id + 1] - keyStart[items[i].id] > r.at + 8;
            while (j < r.end && items[j].chunk == items[i].chunk) {
                longer = longer || keyStart[items[j].id + 1] - keyStart[items[j].id] > r.at + 8;
                ++j;
            }
            // Keys equal on every byte so far and none longer would be equal texts, which the
            // caller has already merged; only runs that go on need the next chunk.
            if (j - i > 1 && longer)
                todo.push_back({i, j, r.at + 8});
            i = j;
        }
    }
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = items[i].id;
    return order;
}

} // namespace

namespace {

// Distinct texts gathered in a hash table of their own: open addressing, grown as distinct
// texts come (a directory has far fewer distinct names than rows); each slot keeps the upper
// hash bits beside the id, so a probe rarely has to look at a text that is not the one sought.
class DistinctTexts {
public:
    // The id + 1 of `s` (hash `h`), added if new. Inline: it runs for every record.
    [[gnu::always_inline]] std::uint32_t add(std::string_view s, std::size_t h)
    {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const std::size_t mask = slots_.size() - 1;
        std::size_t b = h & mask;
        while (slots_[b].id != 0 && (slots_[b].tag != tag || texts_[slots_[b].id - 1] != s))
            b = (b + 1) & mask;
        if (slots_[b].id != 0)
            return slots_[b].id;
        texts_.push_back(s);
        hashes_.push_back(h);
        const auto id = static_cast<std::uint32_t>(texts_.size());
        slots_[b] = {id, tag};
        if (2 * texts_.size() > slots_.size())
            grow();
        return id;
    }
    const std::vector<std::string_view> &texts() const { return texts_; }
    const std::vector<std::size_t> &hashes() const { return hashes_; }
    void dropTable() { slots_ = std::vector<Slot>(); } // `= {}` would keep the memory

private:
    [[gnu::noinline]] void grow()
    {
        slots_.assign(slots_.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            std::size_t at = hashes_[i] & mask;
            while (slots_[at].id != 0)
                at = (at + 1) & mask;
            slots_[at] = {static_cast<std::uint32_t>(i + 1),
                          static_cast<std::uint32_t>(hashes_[i] >> 32)};
        }
    }

    struct Slot {
        std::uint32_t id = 0; // distinct id + 1; 0 for free
        std::uint32_t tag = 0;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(1024);
    std::vector<std::string_view> texts_;
    std::vector<std::size_t> hashes_; // of each distinct text, for growing
};

} // namespace

std::unique_ptr<RankColumn> buildRanks(const Table &table, std::size_t field)
{
    auto col = std::make_unique<RankColumn>();
    const std::uint32_t n = table.recordCount();
    const FieldType type = table.fields()[field].type;
    if (type != FieldType::Character && type != FieldType::Date) {
        col->rank.assign(n, 0);
        return col;
    }
    // Distinct values first (a directory repeats its surnames and street names a lot), then
    // one sort of the distinct values by prepared keys. Each piece of the records gathers its
    // own distinct texts in a table that stays in the cache, and puts each record's id + 1
    // among them (0 for NULL or deleted) where its rank will be; the pieces' texts are then
    // joined into one list, in piece order.
    col->rank.resize(n);
    std::uint32_t *const idOf = col->rank.data();
    const std::size_t pieces = parallel::piecesFor(n, 1 << 14);
    std::vector<DistinctTexts> local(pieces);
    const std::hash<std::string_view> hasher;
    parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        DistinctTexts &mine = local[p];
        for (std::size_t q = begin; q < end; ++q) {
            const auto r = static_cast<std::uint32_t>(q);
            if (table.isDeleted(r) || table.isNullText(r, field)) {
                idOf[r] = 0;
                continue;
            }
            const std::string_view s = table.text(r, field);
            idOf[r] = mine.add(s, hasher(s));
        }
        mine.dropTable();
    });
    // The id + 1 in the joined list of each piece's texts.
    std::vector<std::vector<std::uint32_t>> joined(pieces);
    DistinctTexts all;
    const DistinctTexts *distinctTexts = &local[0];
    if (pieces > 1) {
        for (std::size_t p = 0; p < pieces; ++p) {
            const auto &texts = local[p].texts();
            joined[p].resize(texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i)
                joined[p][i] = all.add(texts[i], local[p].hashes()[i]);
        }
        all.dropTable();
        distinctTexts = &all;
    }
    const std::vector<std::string_view> &distinct = distinctTexts->texts();
    std::string keys;
    std::vector<std::size_t> keyStart(distinct.size() + 1, 0);
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        keyStart[i] = keys.size();
        if (type == FieldType::Character)
            text::appendSortKey(distinct[i], keys);
        else
            keys.append(distinct[i]);
    }
    keyStart[distinct.size()] = keys.size();
    std::vector<std::uint32_t> order = sortKeys(keys, keyStart);
    std::vector<std::uint32_t> rankOf(distinct.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rankOf[order[i]] = static_cast<std::uint32_t>(i + 1);
    col->top = static_cast<std::uint32_t>(order.size());
    parallel::forPieces(n, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        const std::uint32_t *toJoined = pieces > 1 ? joined[p].data() : nullptr;
        for (std::size_t r = begin; r < end; ++r) {
            const std::uint32_t id = idOf[r];
            if (id != 0)
                idOf[r] = rankOf[(toJoined ? toJoined[id - 1] : id) - 1];
        }
    });
    return col;
}

} // namespace engine::dbf
