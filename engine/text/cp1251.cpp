// Windows-1251 tables: the Unicode code point of every byte, letter cases, the primary sort
// weights, and the DOS 866 to 1251 mapping. All tables are built once from the code point table.
#include "engine/text/cp1251.h"
#include "cp1251_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace engine::text {
namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98 (0x98 unassigned)
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

// Code points of DOS 866 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Russian alphabet in upper case; the other Cyrillic letters of the page sort after it.
constexpr std::string_view kRussianUpper = "\xC0\xC1\xC2\xC3\xC4\xC5\xA8\xC6\xC7\xC8\xC9\xCA\xCB"
                                           "\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8"
                                           "\xD9\xDA\xDB\xDC\xDD\xDE\xDF";

struct Tables {
    std::array<char16_t, 256> unicode{};
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> weight{};
    std::array<unsigned char, 256> from866{};
    // UTF-8 of every byte: up to three bytes low first, their count in the top byte; the
    // second table has tab and line breaks as a blank.
    std::array<std::uint32_t, 256> utf8{};
    std::array<std::uint32_t, 256> utf8OneLine{};
    std::vector<std::pair<char32_t, unsigned char>> reverse; // sorted by code point, bytes >= 0x80

    Tables()
    {
        for (int b = 0; b < 256; ++b)
            unicode[b] = b < 0x80   ? char16_t(b)
                         : b < 0xC0 ? kHigh[b - 0x80]
                                    : char16_t(0x0410 + (b - 0xC0));
        for (int b = 0x80; b < 256; ++b)
            if (unicode[b] != 0xFFFD)
                reverse.emplace_back(unicode[b], static_cast<unsigned char>(b));
        std::sort(reverse.begin(), reverse.end());

        // Letter cases through the code points: Latin a-z, Cyrillic U+0430..U+045F and U+0491.
        for (int b = 0; b < 256; ++b) {
            upper[b] = lower[b] = static_cast<unsigned char>(b);
        }
        for (int b = 0; b < 256; ++b) {
            const char32_t cp = unicode[b];
            char32_t up = cp;
            if (cp >= 'a' && cp <= 'z')
                up = cp - 0x20;
            else if (cp >= 0x0430 && cp <= 0x044F)
                up = cp - 0x20;
            else if (cp >= 0x0450 && cp <= 0x045F)
                up = cp - 0x50;
            else if (cp == 0x0491)
                up = 0x0490;
            if (up != cp) {
                const auto u = fromUnicode(up);
                upper[b] = *u;
                lower[*u] = static_cast<unsigned char>(b);
            }
        }

        // Primary weights: punctuation and everything else that is no letter or digit by byte
        // value, then digits, Latin letters, the Russian alphabet, other Cyrillic letters.
        // Weight 0 is left free so that a sort key can use it as a separator.
        unsigned char next = 1;
        auto isLetterOrDigit = [this](int b) {
            return (b >= '0' && b <= '9') || upper[b] != lower[b];
        };
        for (int b = 0; b < 256; ++b)
            if (!isLetterOrDigit(b))
                weight[b] = next++;
        for (int b = '0'; b <= '9'; ++b)
            weight[b] = next++;
        for (int b = 'A'; b <= 'Z'; ++b)
            weight[b] = weight[b + 0x20] = next++;
        for (char c : kRussianUpper) {
            const auto b = static_cast<unsigned char>(c);
            weight[b] = weight[lower[b]] = next++;
        }
        for (int b = 0x80; b < 0xC0; ++b)
            if (upper[b] == b && lower[b] != b && weight[b] == 0)
                weight[b] = weight[lower[b]] = next++;

        for (int b = 0; b < 128; ++b)
            from866[b] = static_cast<unsigned char>(b);
        for (int b = 0x80; b < 256; ++b)
            from866[b] = fromUnicode(kCp866[b - 0x80]).value_or('?');

        for (int b = 0; b < 256; ++b) {
            utf8[b] = utf8Entry(unicode[b]);
            const bool lineBreak = b == '\t' || b == '\n' || b == '\r';
            utf8OneLine[b] = lineBreak ? utf8Entry(' ') : utf8[b];
        }
    }

    static std::uint32_t utf8Entry(char32_t cp)
    {
        if (cp < 0x80)
            return 1u << 24 | cp;
        if (cp < 0x800)
            return 2u << 24 | (0x80 | (cp & 0x3F)) << 8 | (0xC0 | (cp >> 6));
        return 3u << 24 | (0x80 | (cp & 0x3F)) << 16 | (0x80 | ((cp >> 6) & 0x3F)) << 8 |
               (0xE0 | (cp >> 12));
    }

    std::optional<unsigned char> find(char32_t cp) const
    {
        if (cp < 0x80)
            return static_cast<unsigned char>(cp);
        auto it =
            std::lower_bound(reverse.begin(), reverse.end(), cp,
                             [](const auto &entry, char32_t key) { return entry.first < key; });
        if (it != reverse.end() && it->first == cp)
            return it->second;
        return std::nullopt;
    }

    // fromUnicode is needed while the tables are being built.
    std::optional<unsigned char> fromUnicode(char32_t cp) const { return find(cp); }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

} // namespace

char16_t toUnicode(unsigned char byte)
{
    return tables().unicode[byte];
}

std::optional<unsigned char> fromUnicode(char32_t codePoint)
{
    return tables().find(codePoint);
}

std::string toUtf8(std::string_view cp1251)
{
    std::string out;
    appendUtf8(cp1251, out);
    return out;
}

void appendUtf8(std::string_view cp1251, std::string &out)
{
    const std::size_t used = out.size();
    out.resize(used + 3 * cp1251.size());
    char *end = writeUtf8(cp1251, out.data() + used);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

namespace {

// Byte by byte: each byte stores its entry's bytes and moves on by their count.
char *writeEach(const std::uint32_t *entry, const char *p, const char *end, char *to)
{
    for (; p < end; ++p) {
        const std::uint32_t e = entry[static_cast<unsigned char>(*p)];
        std::memcpy(to, &e, 3); // little endian: the first byte first
        to += e >> 24;
    }
    return to;
}

} // namespace

char *writeUtf8(std::string_view cp1251, char *to, LineBreaks lineBreaks)
{
    const std::uint32_t *entry =
        lineBreaks == LineBreaks::Keep ? tables().utf8.data() : tables().utf8OneLine.data();
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const char *p = cp1251.data();
    const char *end = p + cp1251.size();
    // Eight bytes at a time where they are all plain ASCII without a control byte (copied as
    // they are) or all letters from А to я (two bytes each, so every one's place is known).
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w & 0x80 * ones) == 0 && ((w - 0x20 * ones) & ~w & 0x80 * ones) == 0) {
            std::memcpy(to, p, 8);
            to += 8;
            p += 8;
            continue;
        }
        if ((w & 0xC0 * ones) == 0xC0 * ones) {
            for (int i = 0; i < 8; ++i) {
                const std::uint32_t e = entry[static_cast<unsigned char>(p[i])];
                std::memcpy(to + 2 * i, &e, 2);
            }
            to += 16;
            p += 8;
            continue;
        }
        to = writeEach(entry, p, p + 8, to);
        p += 8;
    }
    return writeEach(entry, p, end, to);
}

std::optional<std::string> fromUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + len > utf8.size())
            return std::nullopt;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        const auto byte = fromUnicode(cp);
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
        i += len;
    }
    return out;
}

unsigned char cp866ToCp1251(unsigned char byte)
{
    return tables().from866[byte];
}

const unsigned char *cp866Table()
{
    return tables().from866.data();
}

std::string toUpper(std::string_view cp1251)
{
    const auto &t = tables().upper;
    std::string out(cp1251);
    for (char &c : out)
        c = static_cast<char>(t[static_cast<unsigned char>(c)]);
    return out;
}

std::string toLower(std::string_view cp1251)
{
    const auto &t = tables().lower;
    std::string out(cp1251);
    for (char &c : out)
        c = static_cast<char>(t[static_cast<unsigned char>(c)]);
    return out;
}

namespace {

char16_t changeCase(char16_t character, const std::array<unsigned char, 256> &change)
{
    const auto byte = tables().find(character);
    return byte ? toUnicode(change[*byte]) : character;
}

} // namespace

char16_t toUpper(char16_t character)
{
    return changeCase(character, tables().upper);
}

char16_t toLower(char16_t character)
{
    return changeCase(character, tables().lower);
}

const unsigned char *primaryWeights()
{
    return tables().weight.data();
}

int collate(std::string_view a, std::string_view b)
{
    const unsigned char *w = primaryWeights();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned wa = w[static_cast<unsigned char>(a[i])];
        const unsigned wb = w[static_cast<unsigned char>(b[i])];
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void appendSortKey(std::string_view cp1251, std::string &out)
{
    const unsigned char *w = primaryWeights();
    for (char c : cp1251)
        out += static_cast<char>(w[static_cast<unsigned char>(c)]);
    out += '\0';
    out.append(cp1251);
}

} // namespace engine::text
