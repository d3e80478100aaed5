// The word lists' UTF-8 converted to Windows-1251 by the engine's code page table.
#include "encoding.h"

#include "engine/text/cp1251.h"

#include <stdexcept>
#include <utility>

namespace sample {

std::string toCp1251(std::string_view utf8)
{
    auto converted = engine::text::fromUtf8(utf8);
    if (!converted)
        throw std::invalid_argument("word list text is not UTF-8 that Windows-1251 can hold");
    return std::move(*converted);
}

} // namespace sample
