// Recognising DOS 866 texts in an unmarked table and converting them to Windows-1251.
#include "code_page.h"

#include "engine/parallel/parallel.h"
#include "engine/text/cp1251_p.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace engine::dbf {
namespace {

// Records per piece of the parallel passes: about half a megabyte of them.
std::size_t recordGrain(std::size_t recordLength)
{
    return std::max<std::size_t>(1024, (std::size_t(1) << 19) / recordLength);
}

// Whether the texts of an unmarked table are plainly DOS Cyrillic (code page 866) rather than
// Windows-1251. Only bytes that are letters in one page and not in the other tell them apart:
//   0x80-0xAF: А-Я and а-п in 866; in 1251 quotes, dashes and letters of other Slavic
//              languages, which Russian text holds few of;
//   0xC0-0xDF and 0xF2-0xFF but 0xFC: А-Я and т-я in 1251; in 866 box drawing and rare
//              symbols.
// 0xE0-0xEF (р-я in 866, а-п in 1251), 0xF0, 0xF1 and 0xFC (Ё, ё and № in 866, common р, с
// and ь in 1251), 0xB0-0xBF and ASCII say nothing. The table is 866 when the bytes that speak
// for 866 are at least 95 % of those that speak for either page: a real 866 table then still
// reads as 866 with a little pseudo-graphics, and a 1251 table with its quotes and dashes, or
// one that mixes both pages, stays 1251, the default. Every record's text fields are counted
// (one pass, done only for unmarked tables).
bool looksLikeDos866(const char *records, std::uint32_t count, std::size_t length,
                     const std::vector<Field> &fields)
{
    // Counted in pieces of records, in parallel on a large table, and summed.
    struct Counts {
        std::uint64_t for866 = 0, for1251 = 0;
    };
    const std::size_t pieces = parallel::piecesFor(count, recordGrain(length));
    std::vector<Counts> counts(pieces);
    parallel::forPieces(count, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        Counts c;
        for (std::size_t r = begin; r < end; ++r) {
            const char *rec = records + r * length;
            for (const Field &f : fields) {
                if (f.type != FieldType::Character)
                    continue;
                for (std::size_t i = 0; i < f.length; ++i) {
                    const auto b = static_cast<unsigned char>(rec[f.offset + i]);
                    c.for866 += b >= 0x80 && b <= 0xAF;
                    c.for1251 += (b >= 0xC0 && b <= 0xDF) || (b >= 0xF2 && b != 0xFC);
                }
            }
        }
        counts[p] = c;
    });
    std::uint64_t for866 = 0;
    std::uint64_t for1251 = 0;
    for (const Counts &c : counts) {
        for866 += c.for866;
        for1251 += c.for1251;
    }
    return for866 > 0 && for866 >= 19 * for1251; // 95 %: 19 bytes for 866 to each for 1251
}

} // namespace

void convertCodePage(char *records, const Header &header, TableInfo &info)
{
    const unsigned char language = header.language;
    const std::uint32_t recordCount = header.recordCount;
    const std::size_t recordLength = header.recordLength;
    bool dos866 = language == 0x26 || language == 0x65;
    if (language == 0) {
        // Unmarked: dBASE III leaves the byte 0, and DOS programs wrote such tables in 866.
        info.codePageDetected = true;
        dos866 = looksLikeDos866(records, recordCount, recordLength, header.fields);
        if (dos866)
            info.lenient.push_back(
                "байт кодовой страницы 0: тексты по виду в DOS 866 и прочитаны в ней");
    }
    const unsigned char *map866 = text::cp866Table();
    if (dos866) {
        parallel::forRanges(
            recordCount, recordGrain(recordLength), [&](std::size_t begin, std::size_t end) {
                for (std::size_t r = begin; r < end; ++r) {
                    char *rec = records + r * recordLength;
                    for (const auto &f : header.fields)
                        if (f.type == FieldType::Character)
                            for (std::size_t i = 0; i < f.length; ++i)
                                rec[f.offset + i] = static_cast<char>(
                                    map866[static_cast<unsigned char>(rec[f.offset + i])]);
                }
            });
    }
    info.dos866 = dos866;
}

} // namespace engine::dbf
