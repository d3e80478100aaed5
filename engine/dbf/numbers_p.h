// The three readers of a numeric field's text, fastest first: eight bytes at a time
// (parseDigits), a plain integer (parsePlainInteger), and the general reader (parseNumber).
// Each returns the same value where it accepts a field; the faster ones hand what they do not
// take to the next.
#pragma once

#include "bits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::dbf {

inline bool blank(char c)
{
    return c == ' ' || c == '\0';
}

inline std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Integer: fits 64 bits without fraction or exponent. Real: a fraction or an exponent, or an
// integer beyond 64 bits (Wide). OutOfRange: beyond what a double holds. Stars: the field
// holds only '*', what dBASE writes when a number does not fit its width.
enum class Parse { Null, Integer, Real, Wide, OutOfRange, Stars, Bad };

// The common case of a narrow N field: blanks, an optional minus, digits, blanks. Returns
// false for anything else, which then goes through parseNumber.
inline bool parsePlainInteger(const char *p, const char *end, bool &null, std::int64_t &value)
{
    while (p < end && *p == ' ')
        ++p;
    if (p == end) {
        null = true;
        return true;
    }
    const bool negative = *p == '-';
    p += negative;
    const char *digits = p;
    std::int64_t v = 0;
    while (p < end && static_cast<unsigned>(*p - '0') < 10)
        v = v * 10 + (*p++ - '0');
    if (p == digits)
        return false;
    while (p < end && *p == ' ')
        ++p;
    if (p != end)
        return false;
    null = false;
    value = negative ? -v : v;
    return true;
}

// Whether each of the eight bytes of `w` is an ASCII digit.
[[gnu::always_inline]] inline bool eightDigits(std::uint64_t w)
{
    constexpr std::uint64_t ones = bits::kOnes;
    return (w & 0xF0 * ones) == 0x30 * ones && ((w + 0x06 * ones) & 0xF0 * ones) == 0x30 * ones;
}

// The number that eight ASCII digits (eightDigits) read as, the first byte the most
// significant: they fold pairwise into one number.
[[gnu::always_inline]] inline std::int64_t foldDigits(std::uint64_t w)
{
    w -= 0x30 * bits::kOnes;
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
    w = (w * 10000 + (w >> 32)) & 0xFFFFFFFFull;
    return static_cast<std::int64_t>(w);
}

// The common case of a numeric field of up to 8 bytes read eight bytes at a time: leading
// blanks, then only digits. Returns 1 with the value, 0 for an all-blank field (NULL), and -1
// for anything else (a sign, inner or trailing blanks, other bytes), which the byte-by-byte
// readers then take. Reads the 8 bytes that end where the field ends: a field lies after the
// header of at least 33 bytes, or in a block read of the file after the 8 bytes that the block
// leaves before its records, so they always lie inside the buffer.
[[gnu::always_inline]] inline int parseDigits(const char *field, std::size_t length,
                                              std::int64_t &value)
{
    constexpr std::uint64_t ones = bits::kOnes;
    std::uint64_t w;
    std::memcpy(&w, field + length - 8, 8);
    // The bytes before the field (the low ones: little endian) count as blanks.
    const std::uint64_t outside = length < 8 ? (std::uint64_t(1) << (8 * (8 - length))) - 1 : 0;
    w = (w & ~outside) | (0x20 * ones & outside);
    const std::uint64_t blanks = bits::zeroBytes(w ^ 0x20 * ones); // 0x80 in each blank byte
    // Blanks become '0'; then every byte must be a digit.
    const std::uint64_t z = w | (blanks >> 3);
    if (!eightDigits(z))
        return -1;
    // The blanks must all come first: 0xFF in each blank byte, a run from the lowest byte.
    const std::uint64_t run = (blanks >> 7) * 0xFF;
    if (run == ~std::uint64_t(0))
        return 0;
    if ((run & (run + 1)) != 0)
        return -1;
    value = foldDigits(z);
    return 1;
}

#if defined(__SSE2__)
// parseDigits for the same field of two records at once, in the 16 bytes of one SSE2 register:
// read() gives both values when parseDigits would give 1 for each, and false otherwise, when
// the two go through parseDigits one by one (a NULL, a sign, anything else). Reads what
// parseDigits reads.
class DigitPairs {
public:
    explicit DigitPairs(std::size_t length)
        : length_(length), keep_(_mm_set1_epi64x(static_cast<long long>(~outside(length)))),
          fill_(_mm_set1_epi64x(static_cast<long long>(0x20 * bits::kOnes & outside(length))))
    {
    }
    // `values`: 32-bit, or 16-bit for fields of at most four bytes, whose values fit them.
    template <class Value>
    [[gnu::always_inline]] bool read(const char *a, const char *b, Value *values) const
    {
        __m128i x =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + length_ - 8)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + length_ - 8)));
        x = _mm_or_si128(_mm_and_si128(x, keep_), fill_);
        // Blanks become 0, digits their value; every byte must then be at most 9.
        const __m128i blank = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
        const __m128i d = _mm_sub_epi8(_mm_or_si128(x, _mm_and_si128(blank, _mm_set1_epi8(0x10))),
                                       _mm_set1_epi8('0'));
        const __m128i digit =
            _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(9)), _mm_setzero_si128());
        // The blanks of each field must all come first (the low bits), and not fill it.
        const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(blank));
        const unsigned first = blanks & 0xFF, second = blanks >> 8;
        if (_mm_movemask_epi8(digit) != 0xFFFF ||
            ((first & (first + 1)) | (second & (second + 1))) || first == 0xFF || second == 0xFF)
            return false;
        // Pairs of digits, then fours, then the eight of each field (the first the most
        // significant).
        const __m128i pairs = _mm_add_epi16(
            _mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
            _mm_srli_epi16(d, 8));
        const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
        const __m128i eights =
            _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
        values[0] = static_cast<Value>(_mm_cvtsi128_si32(eights));
        values[1] = static_cast<Value>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 8)));
        return true;
    }

private:
    // The bytes before a field of `length` bytes among the eight read (the low ones).
    static std::uint64_t outside(std::size_t length)
    {
        return length < 8 ? (std::uint64_t(1) << (8 * (8 - length))) - 1 : 0;
    }
    std::size_t length_;
    __m128i keep_, fill_;
};
#endif

// Reads the text of an N or F field: blanks, an optional sign, digits with an optional point
// and (F only) an exponent. Integer when there is no fraction and no exponent and it fits.
Parse parseNumber(std::string_view raw, bool exponentAllowed, std::int64_t &integer, double &real);

// Whether the cell of an N field without decimals could change what its column becomes: it
// holds a point, or 16 digits and more (an integer beyond 2^53). Cells that cannot are read
// only for their value.
inline bool decides(const char *field, std::size_t length)
{
    return length >= 16 || std::memchr(field, '.', length) != nullptr;
}

// What such a cell says of its column beyond its value: an integer beyond 2^53 sets `big`, a
// fraction sets `fraction` (see Table::NumericBuild::finish()).
void noteDecisive(std::string_view raw, bool &big, bool &fraction);

} // namespace engine::dbf
