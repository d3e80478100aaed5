// The comparison of two months of the directory: this month's tables against the ones in place,
// read with the program's query texts, so that the two lists, their counts and the status bar
// are compared as the program shows them. Reads both folders, writes nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace dircheck {

// A table of one of the two folders cannot be read; the message (UTF-8) names the folder.
class MonthUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Comparison {
    std::string report; // UTF-8
    bool changed = false;
    bool drop = false; // a locality lost more than a tenth of its telephones, or an enterprise all
};

// Compares the tables under `current` (this month) with those under `previous` (the month in
// place). `limit`: rows shown of each group (0: all). Throws MonthUnreadable.
Comparison compareMonths(const std::filesystem::path &current,
                         const std::filesystem::path &previous, bool tsv, std::size_t limit);

} // namespace dircheck
