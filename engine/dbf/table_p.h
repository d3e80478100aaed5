// What the table's own files share: the error for a corrupt file and the way its messages
// write numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::dbf {

// Throws the engine's Error for a corrupt table file: "Файл таблицы повреждён: NAME: CAUSE".
[[noreturn]] void corrupt(std::string_view displayName, const std::string &cause);

// A number in a message: decimal, and a byte as two hex digits.
std::string num(std::uint64_t v);
std::string hex(unsigned char v);

} // namespace engine::dbf
