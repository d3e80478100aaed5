// Building sort ranks: the distinct texts of a field gathered in a hash table of their own,
// their collation keys sorted by a radix sort of 8-byte chunks, each record given its rank.
#include "ranks.h"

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

std::unique_ptr<RankColumn> buildRanks(const Table &table, std::size_t field)
{
    auto col = std::make_unique<RankColumn>();
    const std::uint32_t n = table.recordCount();
    col->rank.assign(n, 0);
    const FieldType type = table.fields()[field].type;
    if (type == FieldType::Character || type == FieldType::Date) {
        // Distinct values first (a directory repeats its surnames and street names a lot),
        // then one sort of the distinct values by prepared keys.
        std::vector<std::string_view> distinct;
        // Each record's distinct id + 1 (0 for NULL or deleted) goes where its rank will be.
        auto &idOf = col->rank;
        // Open addressing, grown as distinct texts come (a directory has far fewer distinct
        // names than rows); each slot keeps the upper hash bits beside the id, so a probe
        // rarely has to look at a text that is not the one sought.
        struct Slot {
            std::uint32_t id = 0; // distinct id + 1; 0 for free
            std::uint32_t tag = 0;
        };
        std::vector<Slot> slots(1024);
        std::vector<std::size_t> hashes; // of each distinct text, for growing
        const std::hash<std::string_view> hasher;
        auto place = [&](std::size_t h) {
            std::size_t b = h & (slots.size() - 1);
            while (slots[b].id != 0)
                b = (b + 1) & (slots.size() - 1);
            return b;
        };
        for (std::uint32_t r = 0; r < n; ++r) {
            if (table.isDeleted(r) || table.isNullText(r, field))
                continue;
            const std::string_view s = table.text(r, field);
            const std::size_t h = hasher(s);
            const auto tag = static_cast<std::uint32_t>(h >> 32);
            const std::size_t mask = slots.size() - 1;
            std::size_t b = h & mask;
            while (slots[b].id != 0 && (slots[b].tag != tag || distinct[slots[b].id - 1] != s))
                b = (b + 1) & mask;
            if (slots[b].id != 0) {
                idOf[r] = slots[b].id;
                continue;
            }
            distinct.push_back(s);
            hashes.push_back(h);
            const auto id = static_cast<std::uint32_t>(distinct.size());
            slots[b] = {id, tag};
            idOf[r] = id;
            if (2 * distinct.size() > slots.size()) {
                slots.assign(slots.size() * 2, Slot{});
                for (std::size_t i = 0; i < distinct.size(); ++i)
                    slots[place(hashes[i])] = {static_cast<std::uint32_t>(i + 1),
                                               static_cast<std::uint32_t>(hashes[i] >> 32)};
            }
        }
        hashes = {};
        slots = {};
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
        for (std::uint32_t r = 0; r < n; ++r)
            if (idOf[r] != 0)
                idOf[r] = rankOf[idOf[r] - 1];
    }
    return col;
}

} // namespace engine::dbf
