// Loading and validating a dBASE file, and the columns derived from its records.
#include "table.h"

#include "engine/engine.h"
#include "engine/text/cp1251.h"
#include "engine/text/cp1251_p.h"
#include "key_index.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::dbf {
namespace {

std::uint32_t get16(const char *p)
{
    return std::uint32_t(static_cast<unsigned char>(p[0])) |
           std::uint32_t(static_cast<unsigned char>(p[1])) << 8;
}

std::uint32_t get32(const char *p)
{
    return get16(p) | get16(p + 2) << 16;
}

[[noreturn]] void corrupt(std::string_view displayName, const std::string &cause)
{
    ErrorPlace place;
    place.file = text::toUtf8(displayName);
    throw Error(ErrorKind::Corrupt, "Файл таблицы повреждён: " + place.file + ": " + cause, place);
}

std::string num(std::uint64_t v)
{
    return std::to_string(v);
}

std::string hex(unsigned char v)
{
    const char *digits = "0123456789ABCDEF";
    return {digits[v >> 4], digits[v & 0x0F]};
}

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

bool blank(char c)
{
    return c == ' ' || c == '\0';
}

std::string_view trimmed(std::string_view s)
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
bool parsePlainInteger(const char *p, const char *end, bool &null, std::int64_t &value)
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

// Bytes equal to zero get 0x80, all others 0: exact, with no carries between bytes.
std::uint64_t zeroBytes(std::uint64_t x)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & low7) + low7) | x | low7);
}

// The common case of a numeric field of up to 8 bytes read eight bytes at a time: leading
// blanks, then only digits. Returns 1 with the value, 0 for an all-blank field (NULL), and -1
// for anything else (a sign, inner or trailing blanks, other bytes), which the byte-by-byte
// readers then take. Reads the 8 bytes that end where the field ends: a field lies after the
// header of at least 33 bytes, so they always lie inside the file's buffer.
[[gnu::always_inline]] inline int parseDigits(const char *field, std::size_t length,
                                              std::int64_t &value)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    std::uint64_t w;
    std::memcpy(&w, field + length - 8, 8);
    // The bytes before the field (the low ones: little endian) count as blanks.
    const std::uint64_t outside = length < 8 ? (std::uint64_t(1) << (8 * (8 - length))) - 1 : 0;
    w = (w & ~outside) | (0x20 * ones & outside);
    const std::uint64_t blanks = zeroBytes(w ^ 0x20 * ones); // 0x80 in each blank byte
    // Blanks become '0'; then every byte must be a digit.
    const std::uint64_t z = w | (blanks >> 3);
    if ((z & 0xF0 * ones) != 0x30 * ones || ((z + 0x06 * ones) & 0xF0 * ones) != 0x30 * ones)
        return -1;
    // The blanks must all come first: 0xFF in each blank byte, a run from the lowest byte.
    const std::uint64_t run = (blanks >> 7) * 0xFF;
    if (run == ~std::uint64_t(0))
        return 0;
    if ((run & (run + 1)) != 0)
        return -1;
    // The eight digits (the first one the most significant) fold pairwise into one number.
    w = z - 0x30 * ones;
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
    w = (w * 10000 + (w >> 32)) & 0xFFFFFFFFull;
    value = static_cast<std::int64_t>(w);
    return 1;
}

// Whether a number text (digits, an optional point and exponent, no sign) that a double cannot
// hold is too large rather than too small: its decimal exponent is positive.
bool tooLarge(std::string_view body)
{
    std::int64_t place = 0; // the exponent of the first significant digit, before the exponent
    std::size_t i = 0;
    std::int64_t intDigits = 0;
    bool seen = false;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
        seen = seen || body[i] != '0';
        intDigits += seen;
    }
    place = intDigits;
    if (i < body.size() && body[i] == '.') {
        for (++i; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
            if (seen)
                continue;
            if (body[i] != '0')
                seen = true;
            else
                --place;
        }
    }
    std::int64_t exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        const bool negative = i < body.size() && body[i] == '-';
        i += i < body.size() && (body[i] == '+' || body[i] == '-');
        for (; i < body.size(); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (body[i] - '0'), 1 << 20);
        if (negative)
            exponent = -exponent;
    }
    return place + exponent > 0;
}

// Reads the text of an N or F field: blanks, an optional sign, digits with an optional point
// and (F only) an exponent. Integer when there is no fraction and no exponent and it fits.
Parse parseNumber(std::string_view raw, bool exponentAllowed, std::int64_t &integer, double &real)
{
    const std::string_view s = trimmed(raw);
    if (s.empty())
        return Parse::Null;
    std::size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        const unsigned d = unsigned(s[i] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + d;
    }
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
            fraction = fraction || s[i] != '0';
    }
    if (digits == 0)
        return s.find_first_not_of('*') == std::string_view::npos ? Parse::Stars : Parse::Bad;
    bool exponent = false;
    if (exponentAllowed && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            ++expDigits;
        if (expDigits == 0)
            return Parse::Bad;
        exponent = true;
    }
    if (i != s.size())
        return Parse::Bad;
    if (!fraction && !exponent && !overflow &&
        magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        integer =
            negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        real = static_cast<double>(integer);
        return Parse::Integer;
    }
    const std::string_view body = s.substr(s[0] == '+' || s[0] == '-' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double; from_chars leaves v as it was. A value too
        // small (1e-400) is zero to a double's precision; one too large has no value here.
        if (tooLarge(body))
            return Parse::OutOfRange;
        v = 0;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return Parse::Bad;
    }
    real = negative ? -v : v;
    return !fraction && !exponent ? Parse::Wide : Parse::Real;
}

// Sorts distinct keys (keys[keyStart[i], keyStart[i + 1]) is key i) into byte order and
// returns their numbers in that order. A most-significant-first sort by 8-byte chunks: sort by
// the first chunk as an integer, then each run of equal chunks by the next one. Far fewer byte
// comparisons than comparing whole keys when many texts share a long beginning.
std::vector<std::uint32_t> sortKeys(const std::string &keys,
                                    const std::vector<std::size_t> &keyStart)
{
    struct Item {
        std::uint64_t chunk;
        std::uint32_t id;
    };
    const std::size_t n = keyStart.size() - 1;
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i].id = static_cast<std::uint32_t>(i);
    auto chunkOf = [&](std::uint32_t id, std::size_t at) {
        const std::size_t begin = keyStart[id] + at;
        const std::size_t end = keyStart[id + 1];
        unsigned char bytes[8] = {};
        if (begin < end)
            std::memcpy(bytes, keys.data() + begin, std::min<std::size_t>(8, end - begin));
        std::uint64_t c = 0;
        for (unsigned char b : bytes)
            c = (c << 8) | b;
        return c;
    };
    // Explicit stack of (begin, end, byte offset) ranges still to sort.
    struct Range {
        std::size_t begin, end, at;
    };
    std::vector<Range> todo{{0, n, 0}};
    while (!todo.empty()) {
        const Range r = todo.back();
        todo.pop_back();
        for (std::size_t i = r.begin; i < r.end; ++i)
            items[i].chunk = chunkOf(items[i].id, r.at);
        std::sort(items.begin() + std::ptrdiff_t(r.begin), items.begin() + std::ptrdiff_t(r.end),
                  [](const Item &a, const Item &b) { return a.chunk < b.chunk; });
        for (std::size_t i = r.begin; i < r.end;) {
            std::size_t j = i + 1;
            bool longer = keyStart[items[i].id + 1] - keyStart[items[i].id] > r.at + 8;
            while (j < r.end && items[j].chunk == items[i].chunk) {
                longer = longer || keyStart[items[j].id + 1] - keyStart[items[j].id] > r.at + 8;
                ++j;
            }
            // Keys equal on every byte so far and none longer would be equal texts, which the
            // caller has already merged; only runs that go on need the next chunk.
            if (j - i > 1 && longer)
                todo.push_back({i, j, r.at + 8});
            i = j;
        }
    }
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = items[i].id;
    return order;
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
    std::uint64_t for866 = 0;
    std::uint64_t for1251 = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
        const char *rec = records + std::size_t(r) * length;
        for (const Field &f : fields) {
            if (f.type != FieldType::Character)
                continue;
            for (std::size_t i = 0; i < f.length; ++i) {
                const auto b = static_cast<unsigned char>(rec[f.offset + i]);
                for866 += b >= 0x80 && b <= 0xAF;
                for1251 += (b >= 0xC0 && b <= 0xDF) || (b >= 0xF2 && b != 0xFC);
            }
        }
    }
    return for866 > 0 && for866 >= 19 * for1251; // 95 %: 19 bytes for 866 to each for 1251
}

} // namespace

FileIdentity identityOf(const struct ::stat &st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

Table::~Table() = default;

std::shared_ptr<Table> Table::load(const std::filesystem::path &file, std::string_view displayName,
                                   FileIdentity *identity,
                                   bool (*dropNumberBytesIf)(const FileIdentity &))
{
    // The path as the query wrote it, then the absolute folder where it was looked for.
    std::error_code ec;
    ErrorPlace place;
    place.file = text::toUtf8(displayName);
    const std::string name =
        place.file + " (папка " + std::filesystem::absolute(file, ec).parent_path().string() + ")";
    auto unreadable = [&](int err) -> Error {
        std::string why;
        switch (err) {
        case EACCES:
        case EPERM:
            why = "нет прав на чтение";
            break;
        case EISDIR:
            why = "это папка, а не файл";
            break;
        default:
            why = std::strerror(err);
        }
        return Error(ErrorKind::Unreadable, "Файл таблицы не читается: " + name + ": " + why,
                     place);
    };
    // O_NONBLOCK keeps open() from waiting on a FIFO; it has no effect on regular files.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error(ErrorKind::FileMissing, "Файл таблицы не найден: " + name, place);
        throw unreadable(errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw unreadable(errno);
    if (S_ISDIR(st.st_mode))
        throw unreadable(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw Error(ErrorKind::Unreadable,
                    "Файл таблицы не читается: " + name + ": это не обычный файл", place);
    // Only what the header says the table holds is read: the header, the records and the end
    // mark. A file may carry more past them (dBASE leaves old bytes there after a pack; a
    // hostile one may be gigabytes of holes), and none of it is needed. Up to 64 KiB are read
    // whatever the header says, so that a corrupt header is still described by what follows
    // it (descriptors running past the header's length, say).
    auto readAt = [&](char *to, std::size_t want, std::size_t from) {
        std::size_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(fd, to + done, want - done, off_t(from + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw unreadable(errno);
            }
            if (n == 0)
                break; // the file shrank while being read: validate what there is
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t wanted = fileSize;
    char head[32];
    if (readAt(head, sizeof head, 0) == sizeof head) {
        const std::uint64_t covered =
            get16(head + 8) + std::uint64_t(get32(head + 4)) * get16(head + 10) + 1;
        wanted = std::min(fileSize, std::max<std::uint64_t>(covered, 64 * 1024 + 1));
    }
    if (wanted >= std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    const auto expected = static_cast<std::size_t>(wanted);
    memory::Buffer bytes(expected + 1);
    const std::size_t got = readAt(bytes.get(), expected, 0);
    const FileIdentity read = identityOf(st);
    if (identity)
        *identity = read;
    return parse(std::move(bytes), got, std::max<std::uint64_t>(fileSize, got), displayName,
                 dropNumberBytesIf && dropNumberBytesIf(read));
}

std::shared_ptr<Table> Table::fromBytes(memory::Buffer bytes, std::size_t size,
                                        std::string_view displayName, bool dropNumberBytes)
{
    return parse(std::move(bytes), size, size, displayName, dropNumberBytes);
}

std::shared_ptr<Table> Table::parse(memory::Buffer bytes, std::size_t size, std::uint64_t fileSize,
                                    std::string_view displayName, bool dropNumberBytes)
{
    const char *d = bytes.get();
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
        fault = readFields(d, size, headerLength, kLayout7, fields);
        if (fault) {
            std::vector<Field> short3;
            auto fault3 = readFields(d, size, headerLength, kLayout3, short3);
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
        fault = readFields(d, size, headerLength, kLayout3, fields);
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

    auto table = std::shared_ptr<Table>(new Table());
    table->size_ = size;
    table->headerLength_ = headerLength;
    table->recordLength_ = recordLength;
    table->recordCount_ = recordCount;
    table->fields_ = std::move(fields);
    table->data_ = std::move(bytes); // the block moves with the Buffer: d still points into it
    table->ranks_.resize(table->fields_.size());

    TableInfo &info = table->info_;
    const unsigned char language = static_cast<unsigned char>(d[29]);
    info.version = static_cast<unsigned char>(d[0]);
    info.languageDriver = language;
    info.updateYear = 1900 + static_cast<unsigned char>(d[1]);
    info.updateMonth = static_cast<unsigned char>(d[2]);
    info.updateDay = static_cast<unsigned char>(d[3]);
    if (shortDescriptors)
        info.lenient.push_back("версия 4 с описаниями полей по 32 байта, как у dBASE IV");
    if (language != 0 && language != 0xC9 && language != 0x26 && language != 0x65)
        info.lenient.push_back("байт кодовой страницы 0x" + hex(language) +
                               " не означает ни 866, ни 1251: тексты прочитаны как Windows-1251");
    for (const Field &f : table->fields_)
        if (f.type == FieldType::Other)
            info.lenient.push_back("поле " + text::toUtf8(f.name) + " типа " +
                                   text::toUtf8(std::string(1, f.typeCode)) +
                                   " не читается: значения пустые");
    if (fileSize == needed)
        info.lenient.push_back("нет байта 0x1A, завершающего записи");
    else if (fileSize > needed + 1 || d[needed] != '\x1A')
        info.lenient.push_back("после записей ещё " + num(fileSize - needed) +
                               " байт: они не используются");
    char *data = table->data_.get();
    bool dos866 = language == 0x26 || language == 0x65;
    if (language == 0) {
        // Unmarked: dBASE III leaves the byte 0, and DOS programs wrote such tables in 866.
        info.codePageDetected = true;
        dos866 = looksLikeDos866(data + headerLength, recordCount, recordLength, table->fields_);
        if (dos866)
            info.lenient.push_back(
                "байт кодовой страницы 0: тексты по виду в DOS 866 и прочитаны в ней");
    }
    const unsigned char *map866 = text::cp866Table();
    if (dos866) {
        for (std::uint32_t r = 0; r < recordCount; ++r) {
            char *rec = data + headerLength + std::size_t(r) * recordLength;
            for (const auto &f : table->fields_)
                if (f.type == FieldType::Character)
                    for (std::size_t i = 0; i < f.length; ++i)
                        rec[f.offset + i] = static_cast<char>(
                            map866[static_cast<unsigned char>(rec[f.offset + i])]);
        }
    }
    info.dos866 = dos866;
    table->readRecords(dropNumberBytes);
    return table;
}

std::optional<std::size_t> Table::findField(std::string_view name) const
{
    const std::string key = text::toUpper(name);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (text::toUpper(fields_[i].name) == key)
            return i;
    return std::nullopt;
}

bool Table::isNullText(std::uint32_t row, std::size_t field) const
{
    switch (fields_[field].type) {
    case FieldType::Character:
        return false;
    case FieldType::Date:
        return text(row, field).empty();
    case FieldType::Logical:
        return !logical(row, field).has_value();
    default:
        return true;
    }
}

std::optional<bool> Table::logical(std::uint32_t row, std::size_t field) const
{
    const std::string_view s = raw(row, field);
    if (s.empty())
        return std::nullopt;
    switch (s[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
        return false;
    default:
        return std::nullopt;
    }
}

const NumericColumn &Table::numeric(std::size_t field, std::string_view displayName) const
{
    const NumericColumn &col = *numeric_[field];
    if (col.corrupt_)
        corrupt(displayName, "в поле " + text::toUtf8(fields_[field].name) + " записи " +
                                 num(col.corruptRecord_) + " " + col.corruptWhy_ + ": «" +
                                 text::toUtf8(col.corruptText_) + "»");
    return col;
}

// One numeric column while the records are read: where its values go, and how to read them.
struct Table::NumericBuild {
    const Field *field;
    std::size_t index; // of the field
    NumericColumn *col;
    bool exponent; // F: an exponent is allowed
    bool swar;     // digits with leading blanks are read eight bytes at a time
    bool plain;    // blanks, a minus and digits first take the simple integer loop
    bool exact;    // N without decimals: every integer must keep its exact value
    bool stopped = false;
    std::uint32_t stars = 0; // cells of '*' read as NULL
    std::uint32_t firstStar = 0;

    void take(Table &table, std::uint32_t r);
    void refuse(std::uint32_t r, std::string_view raw, std::string why);
};

// The column is refused whenever a query uses it; nothing more of it is read.
void Table::NumericBuild::refuse(std::uint32_t r, std::string_view raw, std::string why)
{
    col->corrupt_ = true;
    col->corruptRecord_ = r + 1;
    col->corruptText_ = std::string(trimmed(raw));
    col->corruptWhy_ = std::move(why);
    col->i32_ = {};
    col->i64_ = {};
    col->f64_ = {};
    stopped = true;
}

void Table::NumericBuild::take(Table &table, std::uint32_t r)
{
    const char *at = table.record(r) + field->offset;
    std::int64_t iv = 0;
    double dv = 0;
    if (swar) {
        const int got = parseDigits(at, field->length, iv);
        if (got == 0)
            return; // NULL: the column's initial value
        if (got > 0) {
            if (col->storage_ == NumericColumn::Storage::Int32)
                col->i32_[r] = static_cast<std::int32_t>(iv);
            else
                col->i64_[r] = iv;
            return;
        }
    }
    if (plain && col->storage_ != NumericColumn::Storage::Double) {
        bool null = false;
        if (parsePlainInteger(at, at + field->length, null, iv)) {
            if (null)
                return;
            if (col->storage_ == NumericColumn::Storage::Int32)
                col->i32_[r] = static_cast<std::int32_t>(iv);
            else
                col->i64_[r] = iv;
            return;
        }
    }
    // A double holds every integer up to 2^53 exactly, and not all of those above.
    constexpr std::int64_t kExactInDouble = std::int64_t(1) << 53;
    auto exactInDouble = [](std::int64_t v) { return v >= -kExactInDouble && v <= kExactInDouble; };
    const std::string_view raw(at, field->length);
    const Parse p = parseNumber(raw, exponent, iv, dv);
    switch (p) {
    case Parse::Null:
        return;
    case Parse::Stars:
        // dBASE fills a number too wide for its field with '*': the value is lost, so the
        // cell reads as empty, as a blank one does, and the rest of the table stays usable.
        if (stars++ == 0)
            firstStar = r;
        table.info_.starCells.push_back({r, index});
        return;
    case Parse::Bad:
        refuse(r, raw, "не число");
        return;
    case Parse::OutOfRange:
        refuse(r, raw, "число вне допустимых пределов");
        return;
    case Parse::Wide:
        // Beyond 64 bits: a field declared for integers cannot hold it exactly.
        if (exact) {
            refuse(r, raw, "число вне допустимых пределов");
            return;
        }
        break;
    case Parse::Integer:
        if (exact && col->storage_ == NumericColumn::Storage::Double && !exactInDouble(iv)) {
            refuse(r, raw, "целое число не хранится точно рядом с дробными");
            return;
        }
        break;
    case Parse::Real:
        break;
    }
    if (col->storage_ != NumericColumn::Storage::Double && p == Parse::Real) {
        // A fraction in a field declared without decimals: the whole column becomes floating
        // point, unless an integer read before would then lose its exact value.
        const std::uint32_t n = table.recordCount_;
        for (std::uint32_t q = 0; q < r; ++q)
            if (!col->isNull(q) && !exactInDouble(col->integer(q))) {
                refuse(r, raw, "дробное число среди целых, которые дробными не хранятся точно");
                return;
            }
        col->f64_.assign(n, std::numeric_limits<double>::quiet_NaN());
        for (std::uint32_t q = 0; q < r; ++q)
            if (!col->isNull(q))
                col->f64_[q] = col->real(q);
        col->i32_ = {};
        col->i64_ = {};
        col->storage_ = NumericColumn::Storage::Double;
        swar = false;
    }
    switch (col->storage_) {
    case NumericColumn::Storage::Int32:
        col->i32_[r] = static_cast<std::int32_t>(iv);
        break;
    case NumericColumn::Storage::Int64:
        col->i64_[r] = iv;
        break;
    case NumericColumn::Storage::Double:
        col->f64_[r] = dv;
        break;
    }
}

// Counts the live records and parses every numeric field of them in one pass over the records,
// so that a large table is read from memory once, not once per column.
void Table::readRecords(bool dropNumberBytes)
{
    const std::uint32_t n = recordCount_;
    std::vector<NumericBuild> builds;
    numeric_.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field &f = fields_[i];
        if (!isNumeric(f.type))
            continue;
        auto col = std::make_unique<NumericColumn>();
        if (f.type == FieldType::Integer) {
            // Four bytes, little endian: nothing to parse, every value valid.
            col->storage_ = NumericColumn::Storage::Int64;
            col->i64_.resize(n);
            for (std::uint32_t r = 0; r < n; ++r)
                col->i64_[r] = static_cast<std::int32_t>(get32(record(r) + f.offset));
            numeric_[i] = std::move(col);
            continue;
        }
        const bool real = f.type == FieldType::Float || f.decimals > 0;
        if (real) {
            col->storage_ = NumericColumn::Storage::Double;
            col->f64_.assign(n, std::numeric_limits<double>::quiet_NaN());
        } else if (f.length <= 9) {
            col->storage_ = NumericColumn::Storage::Int32;
            col->i32_.assign(n, NumericColumn::kNull32);
        } else {
            col->storage_ = NumericColumn::Storage::Int64;
            col->i64_.assign(n, NumericColumn::kNull64);
        }
        // Up to 18 digits cannot overflow 64 bits.
        builds.push_back({&f, i, col.get(), f.type == FieldType::Float, !real && f.length <= 8,
                          !real && f.length <= 18, !real});
        numeric_[i] = std::move(col);
    }
    // The common field (up to 8 bytes, 32-bit storage) is read inline; the rest through take().
    struct Fast {
        std::uint32_t offset;
        std::uint32_t length;
        std::int32_t *values; // nullptr: take() for every record
    };
    std::vector<Fast> fast;
    auto refresh = [&](std::size_t i) {
        NumericBuild &b = builds[i];
        const bool inline32 =
            b.swar && !b.stopped && b.col->storage_ == NumericColumn::Storage::Int32;
        fast[i] = {b.field->offset, b.field->length, inline32 ? b.col->i32_.data() : nullptr};
    };
    fast.resize(builds.size());
    for (std::size_t i = 0; i < builds.size(); ++i)
        refresh(i);
    // Dropping the number bytes: each record, once parsed, is packed to the deletion flag and
    // the other fields, at its place in the packed layout. That place never lies beyond the
    // record's own, nor reaches the next record, so one forward pass packs them all.
    struct Kept {
        std::uint32_t from, to, length;
    };
    std::vector<Kept> kept;
    std::size_t packedLength = 1;
    if (dropNumberBytes) {
        for (const Field &f : fields_) {
            if (!isNumeric(f.type)) {
                kept.push_back({f.offset, static_cast<std::uint32_t>(packedLength), f.length});
                packedLength += f.length;
            }
        }
        dropNumberBytes = packedLength < recordLength_;
    }
    char *const packedStart = data_.get() + headerLength_;
    auto pack = [&](std::uint32_t r) {
        const char *from = record(r);
        char *to = packedStart + std::size_t(r) * packedLength;
        to[0] = from[0];
        for (const Kept &k : kept)
            std::memmove(to + k.to, from + k.from, k.length);
    };

    std::uint32_t live = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
        const char *rec = record(r);
        if (rec[0] == '*') {
            if (dropNumberBytes)
                pack(r);
            continue;
        }
        ++live;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            const Fast &f = fast[i];
            if (f.values) {
                std::int64_t v;
                const int got = parseDigits(rec + f.offset, f.length, v);
                if (got > 0) {
                    f.values[r] = static_cast<std::int32_t>(v);
                    continue;
                }
                if (got == 0)
                    continue;
            }
            if (!builds[i].stopped) {
                builds[i].take(*this, r);
                refresh(i); // the column may have become floating point, or corrupt
            }
        }
        if (dropNumberBytes)
            pack(r);
    }
    liveCount_ = live;
    // A refused column reads no cell as NULL.
    std::erase_if(info_.starCells,
                  [&](const TableInfo::Cell &c) { return numeric_[c.field]->corrupt_; });
    for (const NumericBuild &b : builds)
        if (b.stars > 0 && !b.stopped)
            info_.lenient.push_back("в поле " + text::toUtf8(b.field->name) +
                                    " звёздочки вместо числа в " + num(b.stars) +
                                    " записях (первая — запись " + num(b.firstStar + 1) +
                                    "): прочитаны как пустые");
    if (dropNumberBytes) {
        std::size_t k = 0;
        for (Field &f : fields_) {
            f.dropped = isNumeric(f.type);
            if (!f.dropped)
                f.offset = kept[k++].to;
        }
        recordLength_ = packedLength;
        size_ = headerLength_ + std::size_t(n) * packedLength;
        data_.shrink(size_);
    }
}

const RankColumn &Table::ranks(std::size_t field) const
{
    auto &slot = ranks_[field];
    if (slot)
        return *slot;
    auto col = std::make_unique<RankColumn>();
    const std::uint32_t n = recordCount_;
    col->rank.assign(n, 0);
    const FieldType type = fields_[field].type;
    if (type == FieldType::Character || type == FieldType::Date) {
        // Distinct values first (a directory repeats its surnames and street names a lot),
        // then one sort of the distinct values by prepared keys.
        std::vector<std::string_view> distinct;
        // Each record's distinct id + 1 (0 for NULL or deleted) goes where its rank will be.
        auto &idOf = col->rank;
        // Open addressing, grown as distinct texts come (a directory has far fewer distinct
        // names than rows); each slot keeps the upper hash bits beside the id, so a probe
        // rarely has to look at a text that is not the one sought.
        struct Slot {
            std::uint32_t id = 0; // distinct id + 1; 0 for free
            std::uint32_t tag = 0;
        };
        std::vector<Slot> slots(1024);
        std::vector<std::size_t> hashes; // of each distinct text, for growing
        const std::hash<std::string_view> hasher;
        auto place = [&](std::size_t h) {
            std::size_t b = h & (slots.size() - 1);
            while (slots[b].id != 0)
                b = (b + 1) & (slots.size() - 1);
            return b;
        };
        for (std::uint32_t r = 0; r < n; ++r) {
            if (isDeleted(r) || isNullText(r, field))
                continue;
            const std::string_view s = text(r, field);
            const std::size_t h = hasher(s);
            const auto tag = static_cast<std::uint32_t>(h >> 32);
            const std::size_t mask = slots.size() - 1;
            std::size_t b = h & mask;
            while (slots[b].id != 0 && (slots[b].tag != tag || distinct[slots[b].id - 1] != s))
                b = (b + 1) & mask;
            if (slots[b].id != 0) {
                idOf[r] = slots[b].id;
                continue;
            }
            distinct.push_back(s);
            hashes.push_back(h);
            const auto id = static_cast<std::uint32_t>(distinct.size());
            slots[b] = {id, tag};
            idOf[r] = id;
            if (2 * distinct.size() > slots.size()) {
                slots.assign(slots.size() * 2, Slot{});
                for (std::size_t i = 0; i < distinct.size(); ++i)
                    slots[place(hashes[i])] = {static_cast<std::uint32_t>(i + 1),
                                               static_cast<std::uint32_t>(hashes[i] >> 32)};
            }
        }
        hashes = {};
        slots = {};
        std::string keys;
        std::vector<std::size_t> keyStart(distinct.size() + 1, 0);
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            keyStart[i] = keys.size();
            if (type == FieldType::Character)
                text::appendSortKey(distinct[i], keys);
            else
                keys.append(distinct[i]);
        }
        keyStart[distinct.size()] = keys.size();
        std::vector<std::uint32_t> order = sortKeys(keys, keyStart);
        std::vector<std::uint32_t> rankOf(distinct.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            rankOf[order[i]] = static_cast<std::uint32_t>(i + 1);
        for (std::uint32_t r = 0; r < n; ++r)
            if (idOf[r] != 0)
                idOf[r] = rankOf[idOf[r] - 1];
    }
    slot = std::move(col);
    return *slot;
}

const KeyIndex &Table::index(const std::vector<std::size_t> &fields) const
{
    auto &slot = indexes_[fields];
    if (slot)
        return *slot;
    std::vector<const NumericColumn *> cols;
    for (std::size_t f : fields)
        cols.push_back(numeric_[f].get());
    memory::LargeVector<std::uint32_t> rows;
    rows.reserve(liveCount_);
    for (std::uint32_t r = 0; r < recordCount_; ++r) {
        if (isDeleted(r))
            continue;
        bool null = false;
        for (const auto *c : cols)
            null = null || c->isNull(r);
        if (!null)
            rows.push_back(r);
    }
    const std::uint32_t *rowData = rows.data();
    auto keyOf = [&cols, rowData](std::size_t i, std::size_t part) {
        return cols[part]->integer(rowData[i]);
    };
    // Moving the vector keeps its buffer, so rowData stays valid inside the index.
    slot = std::make_unique<KeyIndex>(KeyIndex::build(std::move(rows), cols.size(), keyOf));
    return *slot;
}

} // namespace engine::dbf
