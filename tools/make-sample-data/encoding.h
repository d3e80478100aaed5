// UTF-8 to Windows-1251 for the generator's own word lists: ASCII, the Russian alphabet with
// Ё/ё, and the sign №. Anything else is a mistake in the lists and is reported as one.
#pragma once

#include <string>
#include <string_view>

namespace sample {

// Converts UTF-8 text to Windows-1251. Throws std::invalid_argument for malformed UTF-8 or a
// character outside the set above.
std::string toCp1251(std::string_view utf8);

} // namespace sample
