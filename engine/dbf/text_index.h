// The index of a text field: for each text its live records hold (trailing pad blanks and NULs
// removed), the numbers of those records in ascending order. An equality with a constant then
// reads the few records that hold it instead of every record of the table.
//
// Ownership: its Table owns it (Table::textIndex), builds it once and never changes or moves
// it afterwards; the record lists that find() returns and the texts the index keeps are views
// of the index's arrays and of the table's record bytes, valid while the table lives.
#pragma once

#include "engine/memory/large.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace engine::dbf {

class Table;

class TextIndex {
public:
    // Over the live records of a C field of `table`.
    static std::unique_ptr<TextIndex> build(const Table &table, std::size_t field);

    // The live records whose text is `value` exactly, byte for byte, in ascending order; empty
    // when none is. A value that ends in a blank or a NUL matches no record, as no text ends
    // so once its padding is removed.
    std::span<const std::uint32_t> find(std::string_view value) const;
    // How many different texts the live records hold.
    std::size_t distinct() const { return values_.size(); }

private:
    struct Slot {
        std::uint32_t group = 0; // group number + 1; 0 for a free slot
        std::uint32_t tag = 0;   // the upper half of the text's hash
    };
    std::vector<Slot> slots_;              // open addressing, a power of two, at most half full
    std::vector<std::string_view> values_; // each group's text, a view of the table's bytes
    std::vector<std::uint32_t> start_;     // group g: rows_[start_[g], start_[g + 1])
    memory::LargeVector<std::uint32_t> rows_;
};

// A table's place for the index of one field (Table::textIndex): built at most once, by
// whichever thread asks first after the first ask, while any other waits for it.
struct TextIndexSlot {
    std::atomic<bool> asked{false};
    std::once_flag built;
    std::unique_ptr<TextIndex> index;
};

} // namespace engine::dbf
