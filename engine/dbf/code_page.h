// The code page of a table's texts: Windows-1251 as the program uses it, or DOS 866, named
// by the header's language byte, by a .cpg file beside the table when the byte names no page,
// or, failing both, recognised from the texts themselves.
#pragma once

#include "header.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine::dbf {

enum class CodePage : std::uint8_t { Windows1251, Dos866 };

// A .cpg file that names a table's page, as GDAL and shapelib write one beside the table.
struct PageFile {
    CodePage page = CodePage::Windows1251;
    std::string name; // the file's name, "Lico.cpg"
    std::string text; // what it says, without blanks around it, "CP1251"
};

// Whether the language byte leaves the page open: 0 names none, and 0x57 is what some writers
// put whatever their texts are. Only then is a .cpg file followed.
inline bool pageLeftOpen(unsigned char language)
{
    return language == 0 || language == 0x57;
}

// The .cpg file of `table` (its name with .cpg or .CPG for its extension), when there is one
// that names 1251 or 866 ("1251", "CP1251", "Windows-1251", "ANSI 1251", "866", "CP866",
// "IBM866", "OEM 866"...); nullopt when there is none, it cannot be read, or it names another
// page.
std::optional<PageFile> readPageFile(const std::filesystem::path &table);

// What the texts of records say of their page: the bytes that are letters in one page and not
// in the other (see code_page.cpp), counted over every text field of `count` records of
// `length` bytes at `records`.
struct PageVotes {
    std::uint64_t for866 = 0, for1251 = 0;
    // Plainly 866: its bytes are at least 95 % of those that speak for either page.
    bool dos866() const { return for866 > 0 && for866 >= 19 * for1251; }
    // Plainly 1251, by the same measure.
    bool windows1251() const { return for1251 > 0 && for1251 >= 19 * for866; }
};
PageVotes countPageVotes(const char *records, std::uint32_t count, std::size_t length,
                         const std::vector<Field> &fields);

// Converts the text fields of the records at `records` from DOS 866 to Windows-1251 in place
// when the header names 866, or names no page and `pageFile` (when given) names 866, or
// neither says and the texts look like 866; records what it decided in `info` (dos866,
// codePageDetected, the page file followed, a lenient line for a page recognised as 866).
void convertCodePage(char *records, const Header &header, const PageFile *pageFile,
                     TableInfo &info);

} // namespace engine::dbf
