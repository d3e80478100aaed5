// dirquery: runs one query through the engine and prints the result as UTF-8 TSV.
//
//   dirquery -C DIR [-t NAME=TEXT]... [-i NAME=INT]... 'SQL TEXT'
//
// Exit codes: 0 success, 1 the query failed or the result could not be written, 2 a usage error
// (the command line itself is wrong).
// The query text and -t values arrive in UTF-8 and go to the engine in Windows-1251; the
// result's texts come back in Windows-1251 and are printed in UTF-8.
#include "engine/engine.h"
#include "engine/parallel/parallel.h"
#include "engine/text/cp1251.h"
#include "tools/cmdline/cmdline.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    "Значение ключа пишется слитно (-Cпапка) или отдельным словом (-C папка);\n"
    "после -- всё считается текстом запроса, даже если начинается с минуса.\n"
    "\n"
    "Текст запроса может занимать несколько строк. Первая строка вывода - имена столбцов\n"
    "результата, дальше по строке на каждую запись в порядке результата: числа цифрами\n"
    "(с нулевой дробной частью - как целые), даты как 2026-12-21, пустое значение (NULL)\n"
    "- пустым полем, тексты без хвостовых пробелов. COUNT(*) считает строки.\n"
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

// The command line is wrong: the one usage message of the tools, exit code 2.
int usage(const std::string &message)
{
    return cmdline::usageError("dirquery", message);
}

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

// A D field's YYYYMMDD as YYYY-MM-DD in `buf`; empty for 00000000 (what some writers put in
// a blank date); any other text as it stands.
std::string_view dateText(std::string_view raw, char (&buf)[10])
{
    if (raw.size() != 8 || raw.find_first_not_of("0123456789") != std::string_view::npos)
        return raw;
    if (raw == "00000000")
        return {};
    std::memcpy(buf, raw.data(), 4);
    buf[4] = '-';
    std::memcpy(buf + 5, raw.data() + 4, 2);
    buf[7] = '-';
    std::memcpy(buf + 8, raw.data() + 6, 2);
    return {buf, 10};
}

// Output to a pipe goes through the pipe's buffer, 64 KiB unless asked otherwise: the writer
// then waits for the reader every 64 KiB, and both sides are woken thousands of times a second. A
// pipe of 1 MiB, the most an ordinary user may ask for by default, takes several blocks of rows
// at once. A pipe that is larger already, or that cannot be widened, stays as it is.
void widenPipe(int fd)
{
    constexpr int kPipeBytes = 1 << 20;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    const int now = ::fcntl(fd, F_GETPIPE_SZ);
    if (now >= 0 && now < kPipeBytes)
        (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

constexpr int kHelpOption = 'h';
constexpr int kVersionOption = 256;

// Text of formatted rows: bytes[0, used). The string is only grown, never shrunk, so a
// buffer reused for the next block touches no new memory. Each on a cache line of its own:
// `used` changes with every cell, and the threads that fill neighbouring buffers would
// otherwise pass one line back and forth.
struct alignas(64) Block {
    std::string bytes;
    std::size_t used = 0;
    engine::Result::Rows rows; // the block's rows as the result reads them
};

// Appends a cell's Windows-1251 text to `out` in UTF-8 (at most three bytes a byte), then
// `end` (tab or line break); a line break inside the text becomes a blank.
inline void putCell(Block &out, std::string_view cp1251, char end)
{
    const std::size_t most = 3 * cp1251.size() + 1;
    if (out.used + most > out.bytes.size())
        out.bytes.resize(std::max({2 * out.bytes.size(), out.used + most, std::size_t(1) << 16}));
    char *to = engine::text::writeUtf8(cp1251, out.bytes.data() + out.used,
                                       engine::text::LineBreaks::AsBlank);
    *to++ = end;
    out.used = static_cast<std::size_t>(to - out.bytes.data());
}

// Formats rows [begin, end) of the result into `out`, replacing what it held; the columns
// marked in `dates` are dates, printed as YYYY-MM-DD.
void formatRows(const engine::Result &result, const std::vector<bool> &dates, std::size_t begin,
                std::size_t end, Block &out)
{
    char date[10];
    out.used = 0;
    engine::Result::Scratch scratch;
    const std::size_t columns = result.columnCount();
    result.readRows(begin, end, out.rows);
    // A sorted result visits its tables' records in random order: asking some rows ahead
    // hides most of the memory latency.
    constexpr std::size_t kAhead = 16;
    for (std::size_t r = begin; r < std::min(end, begin + kAhead); ++r)
        result.prefetchIn(out.rows, r);
    for (std::size_t r = begin; r < end; ++r) {
        result.prefetchIn(out.rows, r + kAhead);
        for (std::size_t c = 0; c < columns; ++c) {
            std::string_view text = result.cellTextIn(out.rows, r, c, scratch);
            if (dates[c])
                text = dateText(text, date);
            putCell(out, text, c + 1 == columns ? '\n' : '\t');
        }
    }
}

int run(int argc, char **argv)
{
    const cmdline::Parsed parsed = cmdline::parse(argc, argv,
                                                  {{'C', nullptr, 'C', true},
                                                   {'t', nullptr, 't', true},
                                                   {'i', nullptr, 'i', true},
                                                   {kHelpOption, "help", 'h', false},
                                                   {kVersionOption, "version", 0, false}});
    if (!parsed.error.empty())
        return usage(parsed.error);
    const char *dir = nullptr;
    engine::Parameters parameters;
    for (const cmdline::Parsed::Given &o : parsed.options) {
        if (o.id == kHelpOption) {
            std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
            return 0;
        }
        if (o.id == kVersionOption) {
            std::fputs("dirquery " DIR_VERSION "\n", stdout);
            return 0;
        }
    }
    for (const cmdline::Parsed::Given &o : parsed.options) {
        if (o.id == 'C') {
            dir = o.value.c_str();
            continue;
        }
        std::string_view name;
        std::string_view v;
        if (!splitBinding(o.value, name, v))
            return usage("ожидалось ИМЯ=ЗНАЧЕНИЕ после " + o.spelled + ": " + o.value);
        if (o.id == 't') {
            auto text = engine::text::fromUtf8(v);
            if (!text)
                return usage("в значении параметра " + std::string(name) +
                             " есть символ, которого нет в кодировке Windows-1251");
            parameters.setText(name, std::move(*text));
        } else {
            std::int64_t n = 0;
            std::string_view digits = v;
            if (!digits.empty() && digits[0] == '+')
                digits.remove_prefix(1);
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
                return usage("значение параметра " + std::string(name) +
                             " не целое число: " + std::string(v));
            parameters.setInteger(name, n);
        }
    }
    if (parsed.operands.size() > 1)
        return usage("текст запроса указан дважды");
    const char *sqlText = parsed.operands.empty() ? nullptr : parsed.operands[0].c_str();
    if (!dir)
        return usage("не указана рабочая папка -C");
    if (!sqlText)
        return usage("не указан текст запроса");
    const auto sql = engine::text::fromUtf8(sqlText);
    if (!sql)
        return usage("в тексте запроса есть символ, которого нет в кодировке "
                     "Windows-1251, или он не в UTF-8");

    std::shared_ptr<const engine::Result> result;
    try {
        engine::Database db(dir);
        result = db.run(*sql, parameters);
    } catch (const engine::Error &e) {
        return fail(e.what());
    }

    widenPipe(STDOUT_FILENO);

    // The rows are formatted in blocks of consecutive rows on the engine's threads, each block
    // into a buffer of its own, and the buffers are written in row order as soon as each is
    // ready and the one before it is written, so the output is the same whatever the number of
    // threads and no thread waits for a whole round of blocks. The buffers of the blocks under
    // way are kept and reused, so after the first blocks no fresh memory is touched, and a
    // block is small enough to stay in its core's cache until it is written.
    const std::size_t columns = result->columnCount();
    const std::size_t rows = result->rowCount();
    Block header;
    std::vector<bool> dates(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        putCell(header, result->columnName(c), c + 1 == columns ? '\n' : '\t');
        dates[c] = result->columnType(c) == engine::ColumnType::Date;
    }
    // The reason of the write that failed, taken where it failed: errno is the thread's own,
    // and a block may be written on any of the engine's threads.
    int writeError = 0;
    auto put = [&](const Block &block) {
        if (std::fwrite(block.bytes.data(), 1, block.used, stdout) == block.used)
            return true;
        writeError = errno;
        return false;
    };
    if (put(header)) {
        constexpr std::size_t kBlockRows = 1024;
        const std::size_t blocks = (rows + kBlockRows - 1) / kBlockRows;
        std::vector<Block> buffers(4 * std::size_t(engine::parallel::threads()));
        engine::parallel::inOrder(
            blocks, buffers.size(),
            [&](std::size_t b, std::size_t slot) {
                const std::size_t begin = b * kBlockRows;
                formatRows(*result, dates, begin, std::min(rows, begin + kBlockRows),
                           buffers[slot]);
            },
            [&](std::size_t, std::size_t slot) { return put(buffers[slot]); });
    }
    if (writeError == 0 && std::fflush(stdout) != 0)
        writeError = errno;
    if (writeError == 0 && std::ferror(stdout))
        writeError = EIO;
    if (writeError != 0)
        return fail("dirquery: не удалось записать результат: " +
                    engine::systemReason(writeError));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv);
}
