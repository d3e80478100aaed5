// Join keys of the check: a field's value in one record as a 64-bit key, and a map from keys to
// small per-key records that picks its layout from the range of the keys.
//
// Numeric fields give their value (a whole number as itself); text fields give an id from a
// dictionary shared by both sides of a join, so equal texts get equal ids. A directory's keys
// (accounts, telephone numbers, locality codes) are mostly dense ranges, where a plain array
// indexed by key is both the fastest and the smallest layout; other keys go to an open-addressing
// hash table.
#pragma once

#include "check.h"

#include <bit>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dircheck {

// Ids of the texts of one key domain (all the fields that join with one another).
using Dictionary = std::unordered_map<std::string_view, std::int64_t>;

// The key of one field for each record.
class KeyField {
public:
    // Throws engine::Error when the table has no such field or a numeric field is corrupt.
    KeyField(const LoadedTable &table, std::string_view name, Dictionary &dictionary);

    bool numeric() const { return column_ != nullptr; }
    std::size_t field() const { return field_; }
    const LoadedTable &table() const { return *table_; }

    // False for NULL (an empty numeric field), which joins nothing.
    bool get(std::uint32_t record, std::int64_t &key) const
    {
        if (!column_) {
            const std::string_view text = table_->table->text(record, field_);
            auto [it, added] = dictionary_->try_emplace(text, std::int64_t(dictionary_->size()));
            key = it->second;
            return true;
        }
        if (column_->isNull(record))
            return false;
        if (column_->storage() != engine::TableFile::Numbers::Storage::Double) {
            key = column_->integer(record);
            return true;
        }
        const double v = column_->real(record);
        // A whole value equals the integer of the same value; the bits of any other value
        // stand for it (no whole number a directory holds comes near those patterns).
        if (v > -9.2e18 && v < 9.2e18 && v == double(std::int64_t(v)))
            key = std::int64_t(v);
        else
            key = std::bit_cast<std::int64_t>(v);
        return true;
    }

private:
    const LoadedTable *table_;
    std::size_t field_;
    const engine::TableFile::Numbers *column_ = nullptr;
    Dictionary *dictionary_;
};

// Throws engine::Error when one of two joined fields is numeric and the other is not, as the
// engine refuses such a join.
void requireSameKind(const KeyField &a, const KeyField &b);

// Key -> V. V is zero-initialised for a new key and tells by present() whether it was set.
template <class V> class KeyMap {
public:
    // Chooses the layout for `count` keys between `low` and `high`.
    void plan(std::int64_t low, std::int64_t high, std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity * 3 < count * 4 + 4)
            capacity *= 2;
        const std::uint64_t span = count == 0 ? 0 : std::uint64_t(high) - std::uint64_t(low) + 1;
        const std::uint64_t hashBytes = capacity * (sizeof(std::int64_t) + sizeof(V));
        dense_ = count > 0 && span <= (1ull << 31) && span * sizeof(V) <= hashBytes * 3 / 2;
        low_ = low;
        if (dense_) {
            values_.assign(span, V{});
            return;
        }
        bits_ = std::countr_zero(capacity);
        keys_.assign(capacity, kEmpty);
        values_.assign(capacity, V{});
    }

    V &at(std::int64_t key)
    {
        if (dense_)
            return values_[std::size_t(std::uint64_t(key) - std::uint64_t(low_))];
        std::size_t slot = home(key);
        while (keys_[slot] != key && keys_[slot] != kEmpty)
            slot = (slot + 1) & (keys_.size() - 1);
        keys_[slot] = key;
        return values_[slot];
    }

    const V *find(std::int64_t key) const
    {
        if (dense_) {
            const std::uint64_t i = std::uint64_t(key) - std::uint64_t(low_);
            if (i >= values_.size() || !values_[std::size_t(i)].present())
                return nullptr;
            return &values_[std::size_t(i)];
        }
        if (keys_.empty())
            return nullptr;
        std::size_t slot = home(key);
        while (keys_[slot] != key) {
            if (keys_[slot] == kEmpty)
                return nullptr;
            slot = (slot + 1) & (keys_.size() - 1);
        }
        return values_[slot].present() ? &values_[slot] : nullptr;
    }
    V *find(std::int64_t key)
    {
        return const_cast<V *>(static_cast<const KeyMap *>(this)->find(key));
    }

private:
    // No key is INT64_MIN: a NULL is never a key, -0.0 is the whole number 0 and no text id
    // is negative.
    static constexpr std::int64_t kEmpty = INT64_MIN;

    std::size_t home(std::int64_t key) const
    {
        return std::size_t((std::uint64_t(key) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }

    bool dense_ = true;
    std::int64_t low_ = 0;
    int bits_ = 0;
    std::vector<std::int64_t> keys_;
    std::vector<V> values_;
};

// Counts of keys.
struct Count {
    std::uint32_t n = 0;
    bool present() const { return n != 0; }
};

} // namespace dircheck
