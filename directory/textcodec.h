// Windows-1251 text on the Qt side: table text and query parameters cross between QString
// (what widgets show and edits hold) and the single-byte texts of the engine here.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace directory {

// Decodes Windows-1251 bytes, one character a byte.
QString fromCp1251(std::string_view bytes);

// Encodes text as Windows-1251. A character that the code page cannot hold becomes '?', so an
// edit's text always reaches the engine as some value rather than failing the whole query.
std::string toCp1251(const QString &text);

// Encodes text as Windows-1251, or nullopt when some character has no place in the code page.
std::optional<std::string> toCp1251Exact(const QString &text);

} // namespace directory
