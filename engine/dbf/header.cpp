// Reading and checking a dBASE header: the version byte, the sizes, the field descriptors in
// the layouts of dBASE III to V and of dBASE 7.
#include "header.h"

#include "bits.h"
#include "engine/text/cp1251.h"
#include "table_p.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace engine::dbf {
namespace {

using bits::get16;
using bits::get32;

// The first header byte: its low three bits are the format level, 3 for dBASE III, 4 for
// dBASE IV and 7, 5 for dBASE V, 6 for a dBASE IV SQL table, 2 for FoxBASE (laid out like
// III); the high bits flag memo files and the like. Visual FoxPro writes 0x30 to 0x32. Any
// other byte is not a table this reader knows, most likely not a table at all.
bool knownVersion(unsigned char v)
{
    const unsigned level = v & 0x07;
    return (level >= 2 && level <= 6) || (v >= 0x30 && v <= 0x32);
}

FieldType fieldType(char code)
{
    switch (code) {
    case 'C':
        return FieldType::Character;
    case 'N':
        return FieldType::Numeric;
    case 'F':
        return FieldType::Float;
    case 'I':
        return FieldType::Integer;
    case 'D':
        return FieldType::Date;
    case 'L':
        return FieldType::Logical;
    default:
        return FieldType::Other;
    }
}

// The field descriptor array in one of its two layouts: dBASE III/IV/V (descriptors of 32
// bytes from offset 32) or dBASE 7 (32-byte header, 32-byte language driver name, 4 reserved
// bytes, then descriptors of 48 bytes from offset 68). Returns the cause when it does not fit.
struct Layout {
    std::size_t start;
    std::size_t size;
    std::size_t nameLength;
    std::size_t typeAt;
    std::size_t lengthAt;
    std::size_t decimalsAt;
};
constexpr Layout kLayout3{32, 32, 11, 11, 16, 17};
constexpr Layout kLayout7{68, 48, 32, 32, 33, 34};

std::optional<std::string> readFields(const char *data, std::size_t size, std::size_t headerLength,
                                      const Layout &layout, std::vector<Field> &fields)
{
    fields.clear();
    std::size_t p = layout.start;
    bool terminated = false;
    while (p < headerLength) {
        if (data[p] == '\x0D') {
            terminated = true;
            break;
        }
        if (p + layout.size > headerLength)
            break;
        Field f;
        const char *d = data + p;
        std::size_t n = 0;
        while (n < layout.nameLength && d[n] != '\0')
            ++n;
        f.name.assign(d, n);
        while (!f.name.empty() && f.name.back() == ' ')
            f.name.pop_back();
        f.typeCode = d[layout.typeAt];
        f.type = fieldType(f.typeCode);
        f.length = static_cast<unsigned char>(d[layout.lengthAt]);
        f.decimals = static_cast<unsigned char>(d[layout.decimalsAt]);
        fields.push_back(std::move(f));
        p += layout.size;
    }
    if (!terminated) {
        // Either the header length is too small for the descriptors or the terminator is gone:
        // look on, descriptor by descriptor, for a terminator beyond the header.
        for (std::size_t q = p; q < size; q += layout.size)
            if (data[q] == '\x0D')
                return "описания полей выходят за пределы заголовка длиной " + num(headerLength) +
                       " байт";
        return "нет байта 0x0D, завершающего описания полей";
    }
    if (fields.empty())
        return std::string("в заголовке нет ни одного поля");
    return std::nullopt;
}

} // namespace

Header readHeader(const char *d, std::size_t size, std::string_view displayName, std::size_t held)
{
    const std::size_t looked = std::min(size, held); // where a descriptor may be looked for
    if (size < 32)
        corrupt(displayName, "заголовок короче 32 байт (в файле " + num(size) + " байт)");
    if (!knownVersion(static_cast<unsigned char>(d[0])))
        corrupt(displayName, "неизвестная версия формата dBASE (первый байт 0x" +
                                 hex(static_cast<unsigned char>(d[0])) + ")");
    const std::uint32_t recordCount = get32(d + 4);
    const std::size_t headerLength = get16(d + 8);
    const std::size_t recordLength = get16(d + 10);
    if (headerLength > size)
        corrupt(displayName, "длина заголовка (" + num(headerLength) +
                                 " байт) больше размера файла (" + num(size) + " байт)");

    std::vector<Field> fields;
    std::optional<std::string> fault;
    bool shortDescriptors = false;
    if ((static_cast<unsigned char>(d[0]) & 0x07) == 4) {
        // Version 4 is dBASE 7 with its longer descriptors, but some writers use it for
        // dBASE IV files with the short ones: take whichever layout the header holds.
        fault = readFields(d, looked, headerLength, kLayout7, fields);
        if (fault) {
            std::vector<Field> short3;
            auto fault3 = readFields(d, looked, headerLength, kLayout3, short3);
            if (!fault3) {
                fields = std::move(short3);
                fault.reset();
                shortDescriptors = true;
            } else if (headerLength < kLayout7.start + 1 ||
                       (headerLength - kLayout7.start - 1) % kLayout7.size != 0) {
                fault = std::move(fault3);
            }
        }
    } else {
        fault = readFields(d, looked, headerLength, kLayout3, fields);
    }
    if (fault)
        corrupt(displayName, *fault);

    std::uint64_t sum = 1; // the deletion flag
    for (auto &f : fields) {
        f.offset = static_cast<std::uint32_t>(sum);
        sum += f.length;
        if (f.length == 0)
            corrupt(displayName, "поле " + text::toUtf8(f.name) + " длиной 0 байт");
        if (f.type == FieldType::Integer && f.length != 4)
            corrupt(displayName, "поле " + text::toUtf8(f.name) + " типа I длиной " +
                                     num(f.length) + " байт, а не 4");
    }
    if (sum != recordLength)
        corrupt(displayName, "длина записи в заголовке (" + num(recordLength) +
                                 " байт) не равна сумме длин полей с признаком удаления (" +
                                 num(sum) + " байт)");
    const std::uint64_t needed = headerLength + std::uint64_t(recordCount) * recordLength;
    if (needed > size)
        corrupt(displayName, "число записей (" + num(recordCount) +
                                 ") больше, чем вмещает файл: нужно " + num(needed) +
                                 " байт, а в файле " + num(size));

    Header header;
    header.recordCount = recordCount;
    header.headerLength = headerLength;
    header.recordLength = recordLength;
    header.fields = std::move(fields);
    header.language = static_cast<unsigned char>(d[29]);
    header.shortDescriptors = shortDescriptors;
    return header;
}

void describeHeader(const char *d, const Header &header, std::uint64_t fileSize, char endMark,
                    bool pageFile, TableInfo &info)
{
    const unsigned char language = header.language;
    const std::uint64_t needed =
        header.headerLength + std::uint64_t(header.recordCount) * header.recordLength;
    info.version = static_cast<unsigned char>(d[0]);
    info.languageDriver = language;
    info.updateYear = 1900 + static_cast<unsigned char>(d[1]);
    info.updateMonth = static_cast<unsigned char>(d[2]);
    info.updateDay = static_cast<unsigned char>(d[3]);
    if (header.shortDescriptors)
        info.lenient.push_back("версия 4 с описаниями полей по 32 байта, как у dBASE IV");
    if (language != 0 && language != 0xC9 && language != 0x26 && language != 0x65 &&
        !(pageFile && language == 0x57))
        info.lenient.push_back("байт кодовой страницы 0x" + hex(language) +
                               " не означает ни 866, ни 1251: тексты прочитаны как Windows-1251");
    for (const Field &f : header.fields)
        if (f.type == FieldType::Other)
            info.lenient.push_back("поле " + text::toUtf8(f.name) + " типа " +
                                   text::toUtf8(std::string(1, f.typeCode)) +
                                   " не читается: значения пустые");
    if (fileSize == needed)
        info.lenient.push_back("нет байта 0x1A, завершающего записи");
    else if (fileSize > needed + 1 || endMark != '\x1A')
        info.lenient.push_back("после записей ещё " + num(fileSize - needed) +
                               " байт: они не используются");
}

} // namespace engine::dbf
