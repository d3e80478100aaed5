// The index of a text field: for each text its live records hold (trailing pad blanks and NULs
// removed), the numbers of those records in ascending order. An equality with a constant then
// reads the few records that hold it instead of every record of the table.
//
// Ownership: its Table builds it (Table::textIndex) and shares it with the plans that read rows
// from it; it never changes once built, and it is freed with the last of them. The record
// lists that find() returns are views of the index's arrays, valid while the index lives; the
// texts it keeps are views of the table's record bytes, valid while the table lives.
#pragma once

#include "engine/memory/large.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace engine::dbf {

class Table;

class TextIndex {
public:
    // Over the live records of a C field of `table`.
    static std::shared_ptr<TextIndex> build(const Table &table, std::size_t field);

    // The live records whose text is `value` exactly, byte for byte, in ascending order; empty
    // when none is. A value that ends in a blank or a NUL matches no record, as no text ends
    // so once its padding is removed.
    std::span<const std::uint32_t> find(std::string_view value) const;
    // How many different texts the live records hold.
    std::size_t distinct() const { return values_.size(); }
    // The bytes its arrays hold.
    std::size_t bytes() const;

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

} // namespace engine::dbf
