// The two forms of the check's report: a Russian text read top to bottom, grouped by cause,
// and TSV with one line per finding for a spreadsheet or a script. Both in UTF-8.
#pragma once

#include "check.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace dircheck {

// The stable name of a cause in the TSV ("phone-zero").
std::string_view causeCode(Cause cause);

// A table text (Windows-1251) for a report in UTF-8, control bytes shown as <0x1B>: a tab or
// line break in a cell keeps a TSV line whole, an escape byte cannot reach the terminal.
std::string visibleText(std::string_view cp1251);

// The text report: every table, then each cause with its count and up to `limit` of its rows
// (0: all of them).
std::string textReport(const std::filesystem::path &workingDirectory, const Tables &tables,
                       const CheckResult &result, std::size_t limit);

// A header line, then one line per finding, up to `limit` of each cause (0: all): table file,
// 1-based record number (empty for the whole table), cause code, field, explanation, and the
// record's fields in the table's order.
std::string tsvReport(const Tables &tables, const CheckResult &result, std::size_t limit);

} // namespace dircheck
