// dirquery: runs one query through the engine and prints the result as UTF-8 TSV.
//
//   dirquery -C DIR [-t NAME=TEXT]... [-i NAME=INT]... 'SQL TEXT'
//
// Exit codes: 0 success, 1 the query failed or the result could not be written, 2 a usage error
// (the command line itself is wrong).
// The query text and -t values arrive in UTF-8 and go to the engine in Windows-1251; the
// result's texts come back in Windows-1251 and are printed in UTF-8.
#include "engine/engine.h"
#include "engine/text/cp1251.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kHelp =
    "Использование: dirquery -C ПАПКА [-t ИМЯ=ТЕКСТ]... [-i ИМЯ=ЧИСЛО]... 'ТЕКСТ ЗАПРОСА'\n"
    "\n"
    "Выполняет один запрос к таблицам dBASE, как это делает справочник, и печатает\n"
    "результат на стандартный вывод в UTF-8, поля через табуляцию (TSV).\n"
    "\n"
    "  -C ПАПКА        рабочая папка: пути таблиц в запросе отсчитываются от неё\n"
    "  -t ИМЯ=ТЕКСТ    задаёт параметру :ИМЯ текстовое значение (в UTF-8; символ, которого\n"
    "                  нет в кодировке Windows-1251, считается ошибкой)\n"
    "  -i ИМЯ=ЧИСЛО    задаёт параметру :ИМЯ целое значение\n"
    "  --version       версия программы\n"
    "  --help          эта справка\n"
    "\n"
    "Текст запроса может занимать несколько строк. Первая строка вывода - имена столбцов\n"
    "результата, дальше по строке на каждую запись в порядке результата: целые числа\n"
    "цифрами, пустое значение (NULL) - пустым полем, тексты без хвостовых пробелов.\n"
    "Табуляция или перевод строки внутри текста печатается как пробел.\n"
    "\n"
    "Код возврата 0 при успехе; 1, если запрос не выполнен или результат не записан; 2 при\n"
    "неверных параметрах. Сообщение об ошибке - в стандартном потоке ошибок.\n";

int fail(const std::string &message)
{
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

// The command line is wrong: the message as for any failure, exit code 2.
int usage(const std::string &message)
{
    fail(message);
    return 2;
}

// UTF-8 of every Windows-1251 byte, with tab and line breaks printed as a blank: each entry
// holds the (up to three) bytes low first and their count in the top byte.
struct Utf8Table {
    std::array<std::uint32_t, 256> entry{};

    Utf8Table()
    {
        for (int b = 0; b < 256; ++b) {
            char32_t cp = engine::text::toUnicode(static_cast<unsigned char>(b));
            if (cp == '\t' || cp == '\n' || cp == '\r')
                cp = ' ';
            if (cp < 0x80)
                entry[b] = 1u << 24 | cp;
            else if (cp < 0x800)
                entry[b] = 2u << 24 | (0x80 | (cp & 0x3F)) << 8 | (0xC0 | (cp >> 6));
            else
                entry[b] = 3u << 24 | (0x80 | (cp & 0x3F)) << 16 |
                           (0x80 | ((cp >> 6) & 0x3F)) << 8 | (0xE0 | (cp >> 12));
        }
    }

    // Writes the UTF-8 of cp1251 at `to` and returns the end; `to` needs room for 3 bytes per
    // byte and one more. Eight bytes at a time where they are all plain ASCII (copied as they
    // are) or all letters from А to я (two bytes each, so every one's place is known).
    char *write(std::string_view cp1251, char *to) const
    {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        const char *p = cp1251.data();
        const char *end = p + cp1251.size();
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // ASCII without a control byte (tab and line breaks become blanks below).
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
            to = writeBytes(p, p + 8, to);
            p += 8;
        }
        return writeBytes(p, end, to);
    }

private:
    // Byte by byte: each byte stores its entry's bytes and moves on by their count.
    char *writeBytes(const char *p, const char *end, char *to) const
    {
        for (; p < end; ++p) {
            const std::uint32_t e = entry[static_cast<unsigned char>(*p)];
            std::memcpy(to, &e, 3); // little endian: the first byte first
            to += e >> 24;
        }
        return to;
    }
};

// NAME=VALUE of -t and -i; false when there is no '=' or no name.
bool splitBinding(std::string_view arg, std::string_view &name, std::string_view &value)
{
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return false;
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    if (!name.empty() && name[0] == ':')
        name.remove_prefix(1);
    return !name.empty();
}

int run(int argc, char **argv)
{
    const char *dir = nullptr;
    const char *sqlText = nullptr;
    engine::Parameters parameters;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs("dirquery " DIR_VERSION "\n", stdout);
            return 0;
        }
        if (arg == "-C" || arg == "-t" || arg == "-i") {
            if (i + 1 >= argc)
                return usage("dirquery: после " + std::string(arg) + " нет значения (см. --help)");
            const std::string_view value = argv[++i];
            if (arg == "-C") {
                dir = argv[i];
                continue;
            }
            std::string_view name;
            std::string_view v;
            if (!splitBinding(value, name, v))
                return usage("dirquery: ожидалось ИМЯ=ЗНАЧЕНИЕ после " + std::string(arg) + ": " +
                             std::string(value));
            if (arg == "-t") {
                auto text = engine::text::fromUtf8(v);
                if (!text)
                    return usage("dirquery: в значении параметра " + std::string(name) +
                                 " есть символ, которого нет в кодировке Windows-1251");
                parameters.setText(name, std::move(*text));
            } else {
                std::int64_t n = 0;
                std::string_view digits = v;
                if (!digits.empty() && digits[0] == '+')
                    digits.remove_prefix(1);
                const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
                if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
                    return usage("dirquery: значение параметра " + std::string(name) +
                                 " не целое число: " + std::string(v));
                parameters.setInteger(name, n);
            }
            continue;
        }
        if (!arg.empty() && arg[0] == '-' && arg.size() > 1)
            return usage("dirquery: неизвестный ключ " + std::string(arg) + " (см. --help)");
        if (sqlText)
            return usage("dirquery: текст запроса указан дважды (см. --help)");
        sqlText = argv[i];
    }
    if (!dir)
        return usage("dirquery: не указана рабочая папка -C (см. --help)");
    if (!sqlText)
        return usage("dirquery: не указан текст запроса (см. --help)");
    const auto sql = engine::text::fromUtf8(sqlText);
    if (!sql)
        return usage("dirquery: в тексте запроса есть символ, которого нет в кодировке "
                     "Windows-1251, или он не в UTF-8");

    std::shared_ptr<const engine::Result> result;
    try {
        engine::Database db(dir);
        result = db.run(*sql, parameters);
    } catch (const engine::Error &e) {
        return fail(e.what());
    }

    static const Utf8Table utf8;
    // Output goes through one buffer written in large blocks; each cell's Windows-1251 text is
    // converted byte by byte through a table straight into it.
    constexpr std::size_t kBlock = 1 << 20;
    std::string out(kBlock + 4096, '\0');
    std::size_t used = 0;
    engine::Result::Scratch scratch;
    auto flush = [&] {
        std::fwrite(out.data(), 1, used, stdout);
        used = 0;
    };
    // A cell's text, converted; `end` (tab or line break) is written as it is.
    auto put = [&](std::string_view cp1251, char end) {
        if (used + 3 * cp1251.size() + 2 > out.size()) {
            flush();
            if (3 * cp1251.size() + 2 > out.size())
                out.resize(3 * cp1251.size() + 2);
        }
        used = static_cast<std::size_t>(utf8.write(cp1251, out.data() + used) - out.data());
        out[used++] = end;
    };
    const std::size_t columns = result->columnCount();
    for (std::size_t c = 0; c < columns; ++c)
        put(result->columnName(c), c + 1 == columns ? '\n' : '\t');
    const std::size_t rows = result->rowCount();
    constexpr std::size_t kAhead = 16;
    for (std::size_t r = 0; r < kAhead; ++r)
        result->prefetch(r);
    for (std::size_t r = 0; r < rows; ++r) {
        result->prefetch(r + kAhead);
        for (std::size_t c = 0; c < columns; ++c)
            put(result->cellText(r, c, scratch), c + 1 == columns ? '\n' : '\t');
        if (used > kBlock)
            flush();
    }
    flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail("dirquery: не удалось записать результат: " +
                    std::string(std::strerror(errno)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv);
}
