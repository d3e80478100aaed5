// The fixed header of a dBASE file and its field descriptors: read and checked against the
// bytes the file holds, before a single record is looked at.
#pragma once

#include "table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::dbf {

struct Header {
    std::uint32_t recordCount = 0;
    std::size_t headerLength = 0;
    std::size_t recordLength = 0; // with the deletion flag
    std::vector<Field> fields;    // offsets set, from the start of a record
    unsigned char language = 0;   // byte 29, the language driver
    // Version 4 with the 32-byte descriptors of dBASE IV rather than the 48 of dBASE 7.
    bool shortDescriptors = false;
};

// Reads the header of the `size` bytes at `d`. Throws Error naming `displayName` when it does
// not describe records that fit in those bytes. With `held`, `d` holds only the first `held`
// of them (at least the header), and descriptors are looked for only there.
Header readHeader(const char *d, std::size_t size, std::string_view displayName,
                  std::size_t held = SIZE_MAX);

// Fills the header's part of `info`: version, language byte, date of the last update, and
// what was accepted leniently about the header and the end of the records (`fileSize` is
// the size of the whole file; `endMark`: the byte after the records, looked at only when the
// file holds exactly one; `pageFile`: a .cpg file names the page the byte leaves open).
void describeHeader(const char *d, const Header &header, std::uint64_t fileSize, char endMark,
                    bool pageFile, TableInfo &info);

} // namespace engine::dbf
