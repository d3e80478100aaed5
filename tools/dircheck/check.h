// The administrator's check of the six directory tables: what the reader saw of each file, the
// rows that the two views leave out, the rows that multiply or collide, and the texts that make
// a search miss. Nothing here writes anything; the tables are read as the program reads them.
#pragma once

#include "engine/tablefile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dircheck {

// The six tables, in the order the report lists them.
enum class TableId : std::uint8_t { Lico, PayTlf, Ulica, Punkt, Mesto, Firma };
inline constexpr std::size_t kTableCount = 6;

struct LoadedTable {
    std::string fileName;       // "Lico.dbf", as the program's query texts spell it
    std::string queryPath;      // "Data\\Lico.dbf", the name in the reader's messages
    std::filesystem::path path; // the file actually opened (the spelling found on disk)
    std::shared_ptr<const engine::TableFile> table;
};

using Tables = std::array<LoadedTable, kTableCount>;

// Reads the six tables under `workingDirectory` (its folder Data, names matched without regard
// to case). Every table that cannot be read adds the reader's message to `errors` (UTF-8); the
// result then holds only the tables that could be read.
Tables loadTables(const std::filesystem::path &workingDirectory, std::vector<std::string> &errors);

// A warning for each folder on the tables' paths that holds several spellings of one name
// (lico.dbf and LICO.DBF): it names the spellings and the one that is read, the first in byte
// order.
std::vector<std::string> spellingWarnings(const std::filesystem::path &workingDirectory);

// What a finding is about. The order is the order of the report.
enum class Cause : std::uint8_t {
    // What the reader saw of one table.
    Lenient,      // a header or field the reader accepted leniently; a: index into notes().lenient
    StarCell,     // a numeric cell of '*' read as empty
    BadNumber,    // a numeric cell that holds no number of its field, read as empty; a: the
                  // reader's engine::TableFile::EmptyCell
    CodePageMark, // the texts look like the other page than the one the table is read in (by
                  // its header's mark or its .cpg file); a: 1 when they look like DOS 866
    // Rows the views leave out.
    PhoneUnknownAccount,  // PayTLF row whose account no subscriber holds
    SubscriberNoPhone,    // subscriber whose account has no telephone other than 0
    PhoneZero,            // PayTLF row with telephone 0 or none
    SubscriberNoStreet,   // subscriber whose (PUNKT, ULICA) names no street
    SubscriberNoLocality, // subscriber whose PUNKT names no locality
    PlaceUnknownFirm,     // MESTO row whose account no enterprise holds
    FirmNoStreet,         // enterprise whose (PUNKT, ULICA) names no street
    FirmNoLocality,       // enterprise whose PUNKT names no locality
    PlaceNoPhone,         // MESTO row without a number: shown, but not counted
    // Rows that multiply or collide.
    AccountTwiceLico,  // a: how many subscribers hold the account
    AccountTwiceFirma, // a: how many enterprises hold the account
    PhoneTwice,        // a: rows of the number in PayTLF, b: in MESTO (both at most 255)
    StreetTwice,       // a: how many rows define the pair
    LocalityTwice,     // a: how many rows define the code
    // Texts that make a search miss; field: the field, a: 1-based position, b: the byte.
    LatinInCyrillic,
    CyrillicInLatin,
    Blanks,      // b: 0 a blank at the start, 1 two blanks in a row
    LowerCase,   // lower-case letters where the search compares in upper case (b: 1) or
                 // where the rest of the column is upper case (b: 0)
    UpperCase,   // upper-case letters where the search compares in lower case (departments)
    ForeignChar, // a byte outside the letters, digits and punctuation
    YoSpelling,  // a: 1-based record of a row of the same account spelled with the other letter
};
inline constexpr std::size_t kCauseCount = std::size_t(Cause::YoSpelling) + 1;

inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;
inline constexpr std::uint16_t kNoField = 0xFFFF;

struct Finding {
    std::uint32_t record = kNoRecord; // 0-based record number, or kNoRecord
    TableId table = TableId::Lico;
    std::uint16_t field = kNoField; // index into the table's fields, or kNoField
    std::uint32_t a = 0, b = 0;     // what the cause says
};

struct CheckResult {
    std::array<std::vector<Finding>, kCauseCount> findings; // each in table and record order
    std::uint64_t privateRows = 0;       // rows of the private-persons list (= its count)
    std::uint64_t enterpriseRows = 0;    // rows of the enterprises list
    std::uint64_t enterpriseCounted = 0; // its count in the status bar (rows with a number)

    std::size_t total() const;
};

// Checks the six tables (all of them loaded). Throws engine::Error when a table lacks a field
// the views name or joins a text field to a numeric one: the program could not open its views
// either.
CheckResult check(const Tables &tables);

} // namespace dircheck
