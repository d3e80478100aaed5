// Packing: letting go of the bytes of the numeric fields once their values are parsed.
//
// What it drops: the bytes of every N, F and I field. Their values live on in the table's
// numeric columns, and raw() of such a field reads as empty from then on (Field::dropped).
// What it keeps: each record's deletion flag and its other fields, in their order, moved to
// the front of the record's packed place; Field::offset and the record length then give the
// packed layout. A subscriber table shrinks by a fifth, a telephone table to almost nothing.
//
// Who may still point at the bytes: nobody. Packing runs while the table is read, before the
// Table is handed to anyone; the views that results and sorts take later are taken of the
// packed records and stay valid, since the records never move again.
#pragma once

#include "table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace engine::dbf {

class RecordPacking {
public:
    // The packed layout of records of `recordLength` bytes with these fields. Not active when
    // there is nothing to drop.
    RecordPacking(const std::vector<Field> &fields, std::size_t recordLength)
    {
        for (const Field &f : fields) {
            if (!isNumeric(f.type) && !f.dropped) {
                const Kept k{f.offset, static_cast<std::uint32_t>(packedLength_), f.length};
                kept_.push_back(k);
                packedLength_ += f.length;
                // Fields that follow each other in the record move as one block.
                if (!runs_.empty() && runs_.back().from + runs_.back().length == k.from)
                    runs_.back().length += k.length;
                else
                    runs_.push_back(k);
            }
        }
        active_ = packedLength_ < recordLength;
    }

    bool active() const { return active_; }
    std::size_t packedLength() const { return packedLength_; }

    // Moves record `row`, read at `from`, to its packed place in the records at `records`.
    // That place never lies beyond the record's own, nor reaches the next record, so packing
    // the records in order, each once it is parsed, packs them all in one forward pass.
    void pack(char *records, const char *from, std::uint32_t row) const
    {
        char *to = records + std::size_t(row) * packedLength_;
        to[0] = from[0];
        for (const Kept &k : runs_)
            std::memmove(to + k.to, from + k.from, k.length);
    }

    // Once every record is packed: marks the numeric fields dropped and gives the others
    // their packed offsets (a field dropped before stays so).
    void relayout(std::vector<Field> &fields) const
    {
        std::size_t k = 0;
        for (Field &f : fields) {
            f.dropped = f.dropped || isNumeric(f.type);
            if (!f.dropped)
                f.offset = kept_[k++].to;
        }
    }

private:
    struct Kept {
        std::uint32_t from, to, length;
    };
    std::vector<Kept> kept_;       // one for each field kept, in field order
    std::vector<Kept> runs_;       // the same, adjacent fields joined
    std::size_t packedLength_ = 1; // the deletion flag
    bool active_ = false;
};

} // namespace engine::dbf
