// The generated tables of over a megabyte that the large-table target's inputs patch, and the form
// of such an input. An input that begins with kPatchMark names one of the tables by the byte
// after the mark and then holds patches, each a u32 offset and a u16 length (little-endian)
// followed by that many bytes (fewer at the end of the input), which overwrite the table's bytes
// from the offset (taken modulo the table's size) on, never past its end. The table's header and
// a few of its records are changed that way, while the input stays a few hundred bytes: inputs
// of the tables themselves, a megabyte each, filled the corpus and the fuzzer's memory, which
// holds the corpus, by a megabyte a second.
#pragma once

#include "generator.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzzing {

struct GeneratedTable {
    int subscribers;
    const char *name;
};

// Lico.dbf of 15,000 subscribers (1.2 MB) and PayTLF.dbf of 60,000 (1.1 MB): over the 1 MiB
// from which the large-table paths are taken.
inline constexpr GeneratedTable kGeneratedTables[] = {{15000, "Lico.dbf"}, {60000, "PayTLF.dbf"}};
inline constexpr std::string_view kPatchMark = "GENERATED-TABLE:";

// The bytes of the table as the generator makes it, made in `scratch` (removed again).
inline std::string generatedTable(const GeneratedTable &table, const std::filesystem::path &scratch)
{
    const std::filesystem::path town = scratch / "generated-town";
    std::filesystem::create_directories(town);
    sample::generate(table.subscribers, town, sample::Faults::Dropped);
    std::ifstream in(town / table.name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove_all(town, ec);
    return bytes;
}

// Appends a patch of `bytes` at `offset` to an input.
inline void appendPatch(std::string &input, std::uint32_t offset, std::string_view bytes)
{
    for (int i = 0; i < 4; ++i)
        input += static_cast<char>(offset >> (8 * i));
    const auto length = static_cast<std::uint16_t>(bytes.size());
    input += static_cast<char>(length & 0xff);
    input += static_cast<char>(length >> 8);
    input += bytes.substr(0, length);
}

// The table of a patch input with its patches applied.
inline std::string patched(std::string table, std::string_view patches)
{
    while (patches.size() >= 6 && !table.empty()) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(patches[i]); };
        const std::uint32_t offset =
            byte(0) | byte(1) << 8 | byte(2) << 16 | static_cast<std::uint32_t>(byte(3)) << 24;
        const std::size_t length = byte(4) | byte(5) << 8;
        patches.remove_prefix(6);
        const std::string_view bytes = patches.substr(0, length);
        patches.remove_prefix(bytes.size());
        const std::size_t at = offset % table.size();
        table.replace(at, std::min(bytes.size(), table.size() - at),
                      bytes.substr(0, table.size() - at));
    }
    return table;
}

} // namespace fuzzing
