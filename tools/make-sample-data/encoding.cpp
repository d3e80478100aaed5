// UTF-8 decoding limited to one- and two-byte sequences plus the three-byte №, which is all that
// the word lists hold; Windows-1251 places А..я at 0xC0..0xFF in alphabet order.
#include "encoding.h"

#include <stdexcept>

namespace sample {

std::string toCp1251(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu;
            length = 3;
        } else {
            throw std::invalid_argument("invalid UTF-8 in word list");
        }
        if (i + length > utf8.size())
            throw std::invalid_argument("truncated UTF-8 in word list");
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("invalid UTF-8 in word list");
            code = (code << 6) | (next & 0x3Fu);
        }
        i += length;

        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code >= 0x410 && code <= 0x44F) // А..я
            out += static_cast<char>(0xC0 + (code - 0x410));
        else if (code == 0x401) // Ё
            out += static_cast<char>(0xA8);
        else if (code == 0x451) // ё
            out += static_cast<char>(0xB8);
        else if (code == 0x2116) // №
            out += static_cast<char>(0xB9);
        else
            throw std::invalid_argument("character outside Windows-1251 subset in word list");
    }
    return out;
}

} // namespace sample
