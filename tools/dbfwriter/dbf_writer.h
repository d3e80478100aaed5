// Writes small dBASE tables: used by the sample-data generator and by tests that need fixtures.
// The program itself never writes a table; this library is linked only into tools and tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dbfwriter {

struct Field {
    std::string name; // up to 10 ASCII characters
    char type = 'C';  // C, N, F, I, D, L, M ...
    int length = 10;  // bytes in a record (I: 4)
    int decimals = 0;
};

struct Table {
    std::uint8_t version = 0x03;        // 0x03 dBASE III, 0x04 dBASE IV/7 family, 0x05 dBASE V ...
    std::uint8_t languageDriver = 0xC9; // 0xC9 Windows-1251, 0x26/0x65 DOS 866
    std::vector<Field> fields;
    // Each record: one value per field, as the bytes to store (left-justified and blank-padded
    // for C, right-justified for N/F, 4 little-endian bytes for I, handled by the writer).
    std::vector<std::vector<std::string>> records;
    std::vector<bool> deleted; // optional, same size as records when given
};

// The I field's part of putCell.
char *putIntegerCell(char *at, const Field &field, std::string_view value);

// Writes a cell of the field into its field.length bytes at `at`, as image() stores it: the
// value cut to the field, numbers (N, F) to the right and other texts to the left, padded with
// blanks; an I field holds the number as 4 little-endian bytes. Returns where the next field
// starts. Inline, as make-sample-data writes every cell of its millions of rows through it.
inline char *putCell(char *at, const Field &field, std::string_view value)
{
    if (field.type == 'I')
        return putIntegerCell(at, field, value);
    const auto width = std::size_t(field.length);
    value = value.substr(0, width);
    if (field.type == 'N' || field.type == 'F') {
        std::copy(value.begin(), value.end(), std::fill_n(at, width - value.size(), ' '));
    } else {
        std::fill_n(std::copy(value.begin(), value.end(), at), width - value.size(), ' ');
    }
    return at + width;
}

// The file image of a table: header, field descriptors, 0x0D, records, 0x1A.
std::string image(const Table &table);

// Writes image(table) to path (created or replaced). Throws std::runtime_error on failure.
void write(const std::filesystem::path &path, const Table &table);

} // namespace dbfwriter
