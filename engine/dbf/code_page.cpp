// Recognising DOS 866 texts in an unmarked table, following a .cpg file, and converting the
// texts to Windows-1251.
#include "code_page.h"

#include "engine/parallel/parallel.h"
#include "engine/text/cp1251_p.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <vector>

namespace engine::dbf {
namespace {

// Records per piece of the parallel passes: about half a megabyte of them.
std::size_t recordGrain(std::size_t recordLength)
{
    return std::max<std::size_t>(1024, (std::size_t(1) << 19) / recordLength);
}

// The page a .cpg file's text names: the digits of 1251 or 866 after an optional word of the
// usual ones, blanks, dashes and letter cases aside.
std::optional<CodePage> pageNamed(std::string_view text)
{
    std::string s;
    for (const char c : text)
        if (c != ' ' && c != '-' && c != '_')
            s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string_view word : {"WINDOWS", "ANSI", "CP", "IBM", "OEM", "DOS", "MS"})
        if (s.starts_with(word)) {
            s.erase(0, word.size());
            break;
        }
    if (s == "1251")
        return CodePage::Windows1251;
    if (s == "866")
        return CodePage::Dos866;
    return std::nullopt;
}

} // namespace

std::optional<PageFile> readPageFile(const std::filesystem::path &table)
{
    for (const char *extension : {".cpg", ".CPG"}) {
        std::filesystem::path file = table;
        file.replace_extension(extension);
        std::ifstream in(file, std::ios::binary);
        if (!in)
            continue;
        // A page name is a word or two; a file that holds more is no page file.
        char buf[64];
        in.read(buf, sizeof buf);
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == sizeof buf)
            return std::nullopt;
        std::string_view text(buf, n);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.remove_suffix(1);
        const auto page = pageNamed(text);
        if (!page)
            return std::nullopt;
        return PageFile{*page, file.filename().string(), std::string(text)};
    }
    return std::nullopt;
}

// Only bytes that are letters in one page and not in the other tell the two apart:
//   0x80-0xAF: А-Я and а-п in 866; in 1251 quotes, dashes and letters of other Slavic
//              languages, which Russian text holds few of;
//   0xC0-0xDF and 0xF2-0xFF but 0xFC: А-Я and т-я in 1251; in 866 box drawing and rare
//              symbols.
// 0xE0-0xEF (р-я in 866, а-п in 1251), 0xF0, 0xF1 and 0xFC (Ё, ё and № in 866, common р, с
// and ь in 1251), 0xB0-0xBF and ASCII say nothing. A table is taken for 866 when the bytes
// that speak for 866 are at least 95 % of those that speak for either page: a real 866 table
// then still reads as 866 with a little pseudo-graphics, and a 1251 table with its quotes and
// dashes, or one that mixes both pages, stays 1251, the default.
PageVotes countPageVotes(const char *records, std::uint32_t count, std::size_t length,
                         const std::vector<Field> &fields)
{
    // Counted in pieces of records, in parallel on a large table, and summed.
    const std::size_t pieces = parallel::piecesFor(count, recordGrain(length));
    std::vector<PageVotes> counts(pieces);
    parallel::forPieces(count, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        PageVotes c;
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
    PageVotes all;
    for (const PageVotes &c : counts) {
        all.for866 += c.for866;
        all.for1251 += c.for1251;
    }
    return all;
}

void convertCodePage(char *records, const Header &header, const PageFile *pageFile, TableInfo &info)
{
    const unsigned char language = header.language;
    const std::uint32_t recordCount = header.recordCount;
    const std::size_t recordLength = header.recordLength;
    bool dos866 = language == 0x26 || language == 0x65;
    if (pageFile && pageLeftOpen(language)) {
        dos866 = pageFile->page == CodePage::Dos866;
        info.pageFile = pageFile->name;
        info.pageFileText = pageFile->text;
    } else if (language == 0) {
        // Unmarked: dBASE III leaves the byte 0, and DOS programs wrote such tables in 866.
        // Every record's text fields are counted (one pass, done only for unmarked tables).
        info.codePageDetected = true;
        dos866 = countPageVotes(records, recordCount, recordLength, header.fields).dos866();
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
