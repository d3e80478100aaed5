// dircheck: the administrator's check of the six directory tables, over the same reader as the
// program. Reads the tables, writes nothing but its report on standard output.
//
//   dircheck [-C DIR] [--format text|tsv] [--limit N]
#include "check.h"
#include "compare.h"
#include "report.h"

#include "engine/engine.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#ifndef DIRCHECK_VERSION
// Stands in when the build sets no DIRCHECK_VERSION. It has to be a string literal, because
// --version joins it to the program's name at compile time.
#define DIRCHECK_VERSION "0"
#endif

namespace {

// Exit codes.
constexpr int kClean = 0;
// Shared by both modes: the check returns it when it has at least one finding, the comparison when
// something changed without a drop.
constexpr int kFound = 1;
// Returned from usage(), so a wrong parameter ends the run before a table is read.
constexpr int kUsage = 2;
// Also what main() returns when an exception escapes run(), so a run that broke off is not taken
// for one that found nothing.
constexpr int kUnreadable = 3;
constexpr int kNotWritten = 4;
// Comes from the comparison alone and outranks kFound: a month with both changes and a drop
// returns 5, not 1.
constexpr int kDrop = 5;

// Printed as is by --help. It repeats the exit codes and the default limits set in run(), so a
// change to either has to be made here too.
constexpr std::string_view kHelp =
    "Использование: dircheck [-C ПАПКА] [--format text|tsv] [--limit N]\n"
    "               dircheck [-C НОВАЯ] --against ПРОШЛАЯ [--format text|tsv] [--limit N]\n"
    "\n"
    "Проверяет таблицы справочника в папке Data рабочей папки так же, как их читает\n"
    "справочник, и печатает отчёт в UTF-8 на стандартный вывод. Ничего не записывает.\n"
    "\n"
    "Отчёт говорит:\n"
    "  - о каждой таблице: какой файл открыт, формат, кодовая страница, число записей и\n"
    "    удалённых записей, дата последнего изменения, что принято с допущением, какие\n"
    "    числовые поля (из звёздочек или не числа) прочитаны как пустые;\n"
    "  - какие строки не попадают в списки и почему (телефон неизвестного лицевого\n"
    "    счёта, абонент без телефона, телефон 0, нет улицы или пункта, ...);\n"
    "  - какие строки повторяются: лицевой счёт у двух абонентов, один номер дважды,\n"
    "    улица, определённая дважды;\n"
    "  - какие тексты мешают поиску: латинские буквы в русском слове, лишние пробелы,\n"
    "    строчные буквы, посторонние знаки, Ё и Е в записях одного счёта.\n"
    "\n"
    "  -C ПАПКА           рабочая папка, в которой лежит папка Data (по умолчанию текущая)\n"
    "  --format text|tsv  text (по умолчанию) - отчёт для чтения, по причинам;\n"
    "                     tsv - по строке на каждую находку, поля через табуляцию\n"
    "  --limit N          сколько строк показать по каждой причине; 0 - все\n"
    "                     (по умолчанию 20 в отчёте text и все в tsv)\n"
    "  --against ПРОШЛАЯ  не проверять, а сравнить с таблицами прошлого месяца в папке\n"
    "                     ПРОШЛАЯ: строки списков убраны, добавлены, изменены, телефоны\n"
    "                     на другом счёте, телефоны по пунктам и предприятиям, строка\n"
    "                     состояния; резкое падение телефонов пункта или предприятия -\n"
    "                     первым\n"
    "  --help             эта справка\n"
    "  --version          версия программы\n"
    "\n"
    "Код возврата: 0 - ничего не найдено; 1 - найдено и напечатано; 2 - ошибка в\n"
    "параметрах; 3 - таблица не читается (сообщение в стандартном потоке ошибок);\n"
    "4 - отчёт не удалось записать. При сравнении: 0 - ничего не изменилось;\n"
    "1 - изменения напечатаны; 5 - телефонов пункта убавилось больше чем на десятую\n"
    "часть или у предприятия не осталось ни одного; 2, 3, 4 - как выше.\n";

// Returns the exit code as well as printing, so that run() can report a wrong parameter and leave
// in one statement.
int usage(const std::string &message)
{
    std::fprintf(stderr, "dircheck: %s (см. dircheck --help)\n", message.c_str());
    return kUsage;
}

// The working folder as the report names it: absolute, without "." or a trailing separator.
std::filesystem::path shownPath(const std::string &dir)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(dir, ec).lexically_normal();
    // The folder's name serves the report's heading here, so a failure to make it absolute is no
    // error: the name is shown as it was typed.
    if (ec)
        return dir;
    // After normalising, "data/." becomes "data/", which has no file name; its parent path is
    // "data". The root is left out of this, having no name of its own to fall back to.
    if (!p.has_filename() && p != p.root_path())
        p = p.parent_path();
    return p;
}

// This month's tables in `dir` against last month's in `against`.
int compare(const std::string &dir, const std::string &against, bool tsv, std::size_t limit)
{
    // Declared outside the try block because the report is written after it, when both months have
    // been read and compared in full.
    dircheck::Comparison c;
    try {
        c = dircheck::compareMonths(shownPath(dir), shownPath(against), tsv, limit);
    } catch (const dircheck::MonthUnreadable &e) {
        // The message already names the folder at fault, so nothing is added about which of the
        // two months it was.
        std::fprintf(stderr, "dircheck: %s\n", e.what());
        return kUnreadable;
    }
    // Output is buffered, so fwrite can succeed while the disk is full; the error then shows up at
    // fflush. Both are tested before an exit code that promises a written report.
    if (std::fwrite(c.report.data(), 1, c.report.size(), stdout) != c.report.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dircheck: не удалось записать отчёт: %s\n", std::strerror(errno));
        return kNotWritten;
    }
    // The drop is asked for first, since a drop is a change as well and would otherwise come out
    // as kFound.
    return c.drop ? kDrop : c.changed ? kFound : kClean;
}

int run(int argc, char **argv)
{
    // Defaults: the current folder, the text report and 20 rows for each cause. A repeated
    // parameter replaces its earlier value.
    std::string dir = ".";
    std::string against;
    bool tsv = false;
    // Kept apart from the number because the default depends on the format, and --format may come
    // after --limit. It also keeps an explicit --limit 20 with tsv from being taken for the
    // default.
    bool limitGiven = false;
    std::size_t limit = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Parameters are handled from left to right, so a wrong one before --help still ends in a
        // usage error, and those after it are not looked at.
        if (arg == "--help" || arg == "-h") {
            std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
            return kClean;
        }
        if (arg == "--version") {
            std::puts("dircheck " DIRCHECK_VERSION);
            return kClean;
        }
        // "--name VALUE" or "--name=VALUE".
        auto value = [&](std::string_view name, std::string_view &v) {
            // The value is the next argument, whatever it looks like, and moving i past it keeps
            // the loop from reading it again as a parameter. At the end of the line there is none,
            // and the caller reports that.
            if (arg == name) {
                if (i + 1 >= argc)
                    return false;
                v = argv[++i];
                return true;
            }
            // Skips the name and the "=": for "--limit=5" the name has 7 characters, so the value
            // starts at 8. The caller lets an argument through only if it equals a name or has "="
            // right after it, so the position is within the text.
            v = arg.substr(name.size() + 1);
            return true;
        };
        std::string_view v;
        if (arg == "-C" || arg == "--format" || arg.starts_with("--format=") || arg == "--limit" ||
            arg.starts_with("--limit=") || arg == "--against" || arg.starts_with("--against=")) {
            const std::string_view name = arg.starts_with("--format")    ? "--format"
                                          : arg.starts_with("--limit")   ? "--limit"
                                          : arg.starts_with("--against") ? "--against"
                                                                         : "-C";
            if (!value(name, v))
                return usage("после " + std::string(name) + " нет значения");
            if (name == "-C") {
                // An empty value is refused by name instead of being passed on as a path.
                if (v.empty())
                    return usage("пустое имя папки после -C");
                dir = std::string(v);
            } else if (name == "--against") {
                if (v.empty())
                    return usage("пустое имя папки после --against");
                against = std::string(v);
            } else if (name == "--format") {
                if (v != "text" && v != "tsv")
                    return usage("формат отчёта - text или tsv, а не \"" + std::string(v) + "\"");
                tsv = v == "tsv";
            } else {
                // The whole value must be digits: "12x" stops before its end, "-1" and "" give no
                // number, and a number too large for size_t sets ec. Each of these is a usage
                // error, and 0 is accepted as "all".
                std::size_t n = 0;
                const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
                    return usage("после --limit нужно целое число от 0, а не \"" + std::string(v) +
                                 "\"");
                limit = n;
                limitGiven = true;
            }
            continue;
        }
        return usage("неизвестный параметр \"" + std::string(arg) + "\"");
    }
    // Decided after the loop, when both the format and the presence of --limit are known: tsv
    // without a limit gives all findings, text keeps 20.
    if (tsv && !limitGiven)
        limit = 0;
    // An empty text means that --against was not given, since the loop refuses an empty name. The
    // comparison replaces the check, so the spelling warnings and findings below are not produced.
    if (!against.empty())
        return compare(dir, against, tsv, limit);

    // Warnings go to standard error, which keeps the report on standard output free of them, and
    // they do not affect the exit code.
    for (const std::string &w : dircheck::spellingWarnings(dir))
        std::fprintf(stderr, "%s\n", w.c_str());
    std::vector<std::string> errors;
    const dircheck::Tables tables = dircheck::loadTables(dir, errors);
    // Each collected message is printed before leaving, so that one run shows the trouble with
    // several tables. The check does not start with errors present.
    if (!errors.empty()) {
        for (const std::string &e : errors)
            std::fprintf(stderr, "%s\n", e.c_str());
        return kUnreadable;
    }
    std::string report;
    std::size_t found = 0;
    // The report is built inside the try as well, as it reads the tables again for its texts.
    // Nothing has been written by then, so an error leaves standard output empty.
    try {
        const dircheck::CheckResult result = dircheck::check(tables);
        found = result.total();
        report = tsv ? dircheck::tsvReport(tables, result, limit)
                     : dircheck::textReport(shownPath(dir), tables, result, limit);
    } catch (const engine::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kUnreadable;
    }
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dircheck: не удалось записать отчёт: %s\n", std::strerror(errno));
        return kNotWritten;
    }
    // Depends on the number of findings, not on the rows printed: a limit shortens the report but
    // does not change the code.
    return found ? kFound : kClean;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        // The last resort for what run() does not handle itself. Lack of memory is caught first
        // and gets a fixed text, which needs no further allocation.
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("dircheck: не хватило памяти\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dircheck: %s\n", e.what());
    }
    return kUnreadable;
}
