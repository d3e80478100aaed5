// UTF-8 to Windows-1251 for the generator's own word lists, through the engine's code page.
// A text the page cannot hold is a mistake in the lists and is reported as one.
#pragma once

#include <string>
#include <string_view>

namespace sample {

// Converts UTF-8 text to Windows-1251. Throws std::invalid_argument for malformed UTF-8 or a
// character that Windows-1251 lacks.
std::string toCp1251(std::string_view utf8);

} // namespace sample
