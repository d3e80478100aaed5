// Building a text field's index: one pass gives each live record the number of its text's
// group (distinct texts gathered in a hash table of their own, as for sort ranks), a second
// lays the records out group by group.
#include "text_index.h"

#include "table.h"

#include <functional>

namespace engine::dbf {

std::shared_ptr<TextIndex> TextIndex::build(const Table &table, std::size_t field)
{
    auto ix = std::make_shared<TextIndex>();
    const std::uint32_t n = table.recordCount();
    const std::hash<std::string_view> hasher;
    std::vector<std::size_t> hashes; // of each group's text, for growing the slots
    ix->slots_.assign(1024, Slot{});
    // Each record's group + 1, 0 for a deleted record.
    memory::LargeVector<std::uint32_t> groupOf(n);
    std::vector<std::uint32_t> count;
    for (std::uint32_t r = 0; r < n; ++r) {
        if (table.isDeleted(r)) {
            groupOf[r] = 0;
            continue;
        }
        const std::string_view s = table.text(r, field);
        const std::size_t h = hasher(s);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const std::size_t mask = ix->slots_.size() - 1;
        std::size_t b = h & mask;
        while (ix->slots_[b].group != 0 &&
               (ix->slots_[b].tag != tag || ix->values_[ix->slots_[b].group - 1] != s))
            b = (b + 1) & mask;
        if (ix->slots_[b].group != 0) {
            groupOf[r] = ix->slots_[b].group;
            ++count[groupOf[r] - 1];
            continue;
        }
        ix->values_.push_back(s);
        hashes.push_back(h);
        count.push_back(1);
        const auto group = static_cast<std::uint32_t>(ix->values_.size());
        ix->slots_[b] = {group, tag};
        groupOf[r] = group;
        if (2 * ix->values_.size() > ix->slots_.size()) {
            ix->slots_.assign(ix->slots_.size() * 2, Slot{});
            const std::size_t grown = ix->slots_.size() - 1;
            for (std::size_t g = 0; g < hashes.size(); ++g) {
                std::size_t at = hashes[g] & grown;
                while (ix->slots_[at].group != 0)
                    at = (at + 1) & grown;
                ix->slots_[at] = {static_cast<std::uint32_t>(g + 1),
                                  static_cast<std::uint32_t>(hashes[g] >> 32)};
            }
        }
    }
    ix->start_.assign(count.size() + 1, 0);
    for (std::size_t g = 0; g < count.size(); ++g)
        ix->start_[g + 1] = ix->start_[g] + count[g];
    ix->rows_.resize(ix->start_.back());
    // Records in ascending order, so each group's list ascends too.
    std::vector<std::uint32_t> next(ix->start_.begin(), ix->start_.end() - 1);
    for (std::uint32_t r = 0; r < n; ++r)
        if (groupOf[r] != 0)
            ix->rows_[next[groupOf[r] - 1]++] = r;
    return ix;
}

std::span<const std::uint32_t> TextIndex::find(std::string_view value) const
{
    const std::size_t h = std::hash<std::string_view>()(value);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t b = h & mask; slots_[b].group != 0; b = (b + 1) & mask) {
        const std::uint32_t g = slots_[b].group - 1;
        if (slots_[b].tag == tag && values_[g] == value)
            return {rows_.data() + start_[g], start_[g + 1] - start_[g]};
    }
    return {};
}

std::size_t TextIndex::bytes() const
{
    return slots_.capacity() * sizeof(Slot) + values_.capacity() * sizeof(std::string_view) +
           start_.capacity() * sizeof(std::uint32_t) + rows_.capacity() * sizeof(std::uint32_t);
}

// The table's side, here beside the index it keeps.
std::shared_ptr<const TextIndex> Table::textIndex(std::size_t field) const
{
    if (fields_[field].type != FieldType::Character)
        return nullptr;
    const std::lock_guard lock(derived_);
    if (!textAsked_[field]) {
        textAsked_[field] = true;
        return nullptr;
    }
    Kept<TextIndex> &kept = textIndexes_[field];
    kept.used = ++uses_;
    if (!kept.index) {
        kept.index = TextIndex::build(*this, field);
        kept.bytes = kept.index->bytes();
        indexBytes_ += kept.bytes;
        keepWithinBudget(kept.index.get());
    }
    return kept.index;
}

} // namespace engine::dbf
