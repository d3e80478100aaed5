// Writes small dBASE tables: used by the sample-data generator and by tests that need fixtures.
// The program itself never writes a table; this library is linked only into tools and tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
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

// The file image of a table: header, field descriptors, 0x0D, records, 0x1A.
std::string image(const Table &table);

// Writes image(table) to path (created or replaced). Throws std::runtime_error on failure.
void write(const std::filesystem::path &path, const Table &table);

} // namespace dbfwriter
