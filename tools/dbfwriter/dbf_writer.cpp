// dBASE image writer: header of 32 bytes, 32-byte field descriptors, terminator, fixed-length
// records each led by a deletion flag, end-of-file mark.
#include "dbf_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace dbfwriter {
namespace {

// Low byte first, whatever the byte order of the machine. The caller must have made s long enough,
// as nothing here grows it.
void put16(std::string &s, std::size_t at, unsigned v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}

void put32(std::string &s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

// The number always goes through four little-endian bytes, then width of them are copied: 258 in a
// field of 2 gives 02 01, and 1 in a field of 6 gives 01 and five zeros. An empty value is stored
// as 0, and text that does not start with a number makes std::stol throw.
char *putIntegerCell(char *at, const Field &field, std::string_view value)
{
    const auto width = std::size_t(field.length);
    std::string bytes(std::max<std::size_t>(width, 4), '\0');
    const auto v = value.empty() ? 0 : std::int32_t(std::stol(std::string(value)));
    put32(bytes, 0, std::uint32_t(v));
    std::copy_n(bytes.data(), width, at);
    return at + width;
}

std::string image(const Table &t)
{
    // Starts at 1 for the deletion flag. PayTLF, with fields of 8 and 7, gives records of 16 bytes
    // and a header of 32 + 64 + 1 = 97.
    std::size_t recordLength = 1;
    for (const auto &f : t.fields)
        recordLength += std::size_t(f.length);
    const std::size_t headerLength = 32 + 32 * t.fields.size() + 1;

    std::string out(headerLength, '\0');
    out[0] = char(t.version);
    // A fixed day rather than the clock's, so the same table always gives the same bytes.
    out[1] = char(126); // last update: 2026-12-21
    out[2] = char(12);
    out[3] = char(21);
    put32(out, 4, std::uint32_t(t.records.size()));
    put16(out, 8, unsigned(headerLength));
    put16(out, 10, unsigned(recordLength));
    out[29] = char(t.languageDriver);
    std::size_t at = 32;
    // Field offsets count from the start of the record, where the flag takes byte 0.
    std::size_t offset = 1;
    for (const auto &f : t.fields) {
        // At most 10 of the 11 name bytes are filled; the rest stay zero from the constructor and
        // end the name.
        std::memcpy(&out[at], f.name.data(), std::min<std::size_t>(f.name.size(), 10));
        out[at + 11] = f.type;
        put32(out, at + 12, std::uint32_t(offset));
        out[at + 16] = char(f.length);
        out[at + 17] = char(f.decimals);
        offset += std::size_t(f.length);
        at += 32;
    }
    out[at] = '\x0D';

    // The full size is set before the pointer is taken, since growing the string later could move
    // its buffer. The end mark is appended only after the last write through that pointer.
    out.resize(headerLength + recordLength * t.records.size());
    char *record = out.data() + headerLength;
    for (std::size_t r = 0; r < t.records.size(); ++r) {
        const auto &rec = t.records[r];
        *record++ = (r < t.deleted.size() && t.deleted[r]) ? '*' : ' ';
        // A record with fewer values than fields gets empty cells for the rest, which keeps every
        // record at recordLength.
        for (std::size_t i = 0; i < t.fields.size(); ++i)
            record = putCell(record, t.fields[i],
                             i < rec.size() ? std::string_view(rec[i]) : std::string_view());
    }
    out += '\x1A';
    return out;
}

void write(const std::filesystem::path &path, const Table &table)
{
    // Built before the file is opened, so a value that throws leaves an existing file at path
    // untouched.
    const std::string bytes = image(table);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot create " + path.string());
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace dbfwriter
