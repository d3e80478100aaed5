// The table's bit tricks in one place: little-endian reads of header numbers, and tests over
// eight bytes at a time for the loops that run over every record.
#pragma once

#include <cstdint>

namespace engine::dbf::bits {

// 0x01 in every byte; multiplied by a byte value, that value in every byte.
inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Bytes equal to zero get 0x80, all others 0: exact, with no carries between bytes.
inline std::uint64_t zeroBytes(std::uint64_t x)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & low7) + low7) | x | low7);
}

// The bits set in x. Written out rather than std::popcount: the build targets every x86-64,
// where that is a call into the compiler's library, not one instruction.
inline unsigned count(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((x * kOnes) >> 56);
}

inline std::uint32_t get16(const char *p)
{
    return std::uint32_t(static_cast<unsigned char>(p[0])) |
           std::uint32_t(static_cast<unsigned char>(p[1])) << 8;
}

inline std::uint32_t get32(const char *p)
{
    return get16(p) | get16(p + 2) << 16;
}

} // namespace engine::dbf::bits
