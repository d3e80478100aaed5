// Windows-1251 helpers for the engine's own use: raw tables for fast loops and sort keys.
#pragma once

#include <string>
#include <string_view>

namespace engine::text {

// 256 primary sort weights, equal for the two cases of a letter; all weights are at least 1.
const unsigned char *primaryWeights();

// 256-entry DOS 866 to Windows-1251 table (see cp866ToCp1251).
const unsigned char *cp866Table();

// ASCII letters upper-cased, every other byte kept: for keywords, aliases and parameter names,
// which match without regard to case.
std::string upperAscii(std::string_view s);

// Appends the UTF-8 form of Windows-1251 text to out.
void appendUtf8(std::string_view cp1251, std::string &out);

// Appends a key whose byte order (memcmp, shorter first on a common prefix) equals the order
// of collate(): the primary weights, a 0 byte, then the text's own bytes.
void appendSortKey(std::string_view cp1251, std::string &out);

} // namespace engine::text
