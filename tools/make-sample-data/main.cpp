// make-sample-data: writes a sample telephone directory (six dBASE tables) into DIR/Data, for
// trying the program out, for tests and for the benchmarks.
//
// Exit codes: 0 success, 1 the folder or a table could not be written, 2 a usage error.
#include "generator.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Turns a command line into one call of sample::generate(). main() reads the arguments from left
// to right into local variables that start at the defaults, and the first wrong one ends the run
// through usage(). Only when the whole line has been accepted is DIR/Data created and the
// generator started, so a usage error leaves the disk untouched. Failures after that point go
// through fail(). The limits and defaults in this help text are typed in by hand, so a change to
// the constants in generator.h must be repeated here.
constexpr std::string_view kUsage =
    "Использование: make-sample-data [--subscribers N] [--faults ВИД] [--month K] КАТАЛОГ\n"
    "\n"
    "Записывает в КАТАЛОГ/Data справочник телефонов небольшого города: таблицы dBASE\n"
    "Lico.dbf, PayTLF.dbf, ULICA.dbf, Punkt.dbf, MESTO.dbf и FIRMA.dbf (Windows-1251).\n"
    "Недостающие папки создаются, прежние таблицы заменяются. При одном и том же N\n"
    "таблицы всегда одинаковы до байта.\n"
    "\n"
    "  --subscribers N  число абонентов, от 100 до 9000000 (по умолчанию 5000);\n"
    "                   телефонов предприятий около 12 % от него; в городе больше\n"
    "                   7 миллионов абонентов вторых телефонов и телефонов предприятий\n"
    "                   меньше, чтобы всем хватило номеров не длиннее семи цифр\n"
    "  --faults ВИД     какие ошибочные строки добавить:\n"
    "                   dropped (по умолчанию) - строки, которые списки не показывают:\n"
    "                     телефон 0, нет улицы или пункта, телефон без абонента,\n"
    "                     предприятие на несуществующей улице, телефон предприятия\n"
    "                     без номера;\n"
    "                   all - ещё и по нескольку повторов (счёт у двух абонентов и у двух\n"
    "                     предприятий, номер дважды, улица, определённая дважды) и\n"
    "                     текстов, мешающих поиску (латинская буква в фамилии, лишние\n"
    "                     пробелы, строчные буквы в фамилии, прописная в отделе,\n"
    "                     неразрывный пробел, Ё и Е);\n"
    "                   none - никаких: все строки попадают в списки\n"
    "  --month K        тот же город через K месяцев, от 0 до 24 (по умолчанию 0):\n"
    "                   каждый месяц около 1 % абонентов выбывает, 1,5 % переезжает,\n"
    "                   1 % получает другой номер и 1,2 % прибавляется; при одних и тех\n"
    "                   же N и K таблицы одинаковы до байта\n"
    "  --version        версия программы\n"
    "  --help           показать эту справку\n"
    "\n"
    "Код возврата 0 при успехе; 1, если папку или таблицу не удалось записать; 2 при\n"
    "неверных параметрах.\n";

// Returns the exit code as well as printing, so that main() can report and leave in one statement.
// The message goes to stderr, while the help and the version go to stdout.
int fail(const std::string &message)
{
    std::cerr << "make-sample-data: " << message << "\n"
              << "Справка: make-sample-data --help\n";
    return 1;
}

// The command line is wrong: the same message, exit code 2.
int usage(const std::string &message)
{
    // The 1 that fail() returns is dropped here; only its printing is wanted.
    fail(message);
    return 2;
}

// The whole text must be a decimal number in range: "5000" gives 5000, while "5000x", "+5000", "
// 5000", an empty text and "99" give nullopt.
std::optional<int> parseCount(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops without an error at the first character that is not a digit, so for "5000x"
    // only the comparison of end with the end of the text catches the rest. A number too large for
    // int is reported through ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < sample::kMinSubscribers ||
        value > sample::kMaxSubscribers)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    int subscribers = sample::kDefaultSubscribers;
    int month = 0;
    sample::Faults faults = sample::Faults::Dropped;
    // Stays empty until a folder is named, which is how a second folder and a missing one are both
    // noticed.
    std::optional<std::filesystem::path> directory;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Answered as soon as it is reached: arguments after it are not looked at, but a wrong one
        // before it has already ended the run with code 2.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "make-sample-data " DIR_VERSION "\n";
            return 0;
        }
        if (arg == "--subscribers" || arg.starts_with("--subscribers=")) {
            std::string_view value;
            if (arg == "--subscribers") {
                if (i + 1 == argc)
                    return usage("после --subscribers нужно число абонентов");
                // Steps over the value so that the loop does not read it again as a folder. The
                // next argument is taken whatever it looks like, so "--subscribers --help" is a
                // wrong count, not a request for help.
                value = argv[++i];
            } else {
                // "--subscribers=" with nothing after it gives an empty value, which parseCount()
                // refuses.
                value = arg.substr(std::string_view("--subscribers=").size());
            }
            const auto count = parseCount(value);
            if (!count)
                return usage("число абонентов должно быть целым от " +
                             std::to_string(sample::kMinSubscribers) + " до " +
                             std::to_string(sample::kMaxSubscribers) + ", а не \"" +
                             std::string(value) + "\"");
            // A repeated option replaces the earlier value, so the last one counts.
            subscribers = *count;
        } else if (arg == "--faults" || arg.starts_with("--faults=")) {
            std::string_view value;
            if (arg == "--faults") {
                if (i + 1 == argc)
                    return usage("после --faults нужен вид: none, dropped или all");
                value = argv[++i];
            } else {
                value = arg.substr(std::string_view("--faults=").size());
            }
            // The match is exact, so "All" or an empty value is a usage error.
            if (value == "none")
                faults = sample::Faults::None;
            else if (value == "dropped")
                faults = sample::Faults::Dropped;
            else if (value == "all")
                faults = sample::Faults::All;
            else
                return usage("вид ошибочных строк - none, dropped или all, а не \"" +
                             std::string(value) + "\"");
        } else if (arg == "--month" || arg.starts_with("--month=")) {
            std::string_view value;
            if (arg == "--month") {
                if (i + 1 == argc)
                    return usage("после --month нужен номер месяца");
                value = argv[++i];
            } else {
                value = arg.substr(std::string_view("--month=").size());
            }
            // Parses straight into month; a value that is then refused is never used, because the
            // branch returns.
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), month);
            // "-1" parses as a number and is refused by the range check, "3x" by the position of
            // end; "0" and "24" are both accepted.
            if (ec != std::errc() || end != value.data() + value.size() || month < 0 ||
                month > sample::kMaxMonth)
                return usage("номер месяца должен быть целым от 0 до " +
                             std::to_string(sample::kMaxMonth) + ", а не \"" + std::string(value) +
                             "\"");
        } else if (arg.starts_with("-") && arg != "-") {
            // A lone "-" does not come here: it is taken as a folder of that name.
            return usage("неизвестный параметр \"" + std::string(arg) + "\"");
        } else if (directory) {
            return usage("нужен один каталог, а указан ещё \"" + std::string(arg) + "\"");
        } else {
            directory = std::filesystem::path(arg);
        }
    }
    if (!directory)
        return usage("не указан каталог");

    const auto data = *directory / "Data";
    std::error_code ec;
    // Makes the missing parent folders too, and a folder that already exists is not an error.
    // generate() needs the folder to be there before it starts.
    std::filesystem::create_directories(data, ec);
    if (ec)
        return fail("не удалось создать папку " + data.string() + ": " + ec.message());

    try {
        sample::generate(subscribers, data, faults, month);
    } catch (const std::exception &e) {
        // Ends with code 1 for whatever standard exception generate() lets out, including the
        // std::logic_error that TableFile::add() throws for a text too long for its field.
        return fail(e.what());
    }
    return 0;
}
