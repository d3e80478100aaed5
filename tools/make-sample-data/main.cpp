// make-sample-data: writes a sample telephone directory (six dBASE tables) into DIR/Data, for
// trying the program out, for tests and for the benchmarks.
//
// Exit codes: 0 success, 1 the folder or a table could not be written, 2 a usage error.
#include "generator.h"
#include "tools/cmdline/cmdline.h"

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

int fail(const std::string &message)
{
    std::cerr << "make-sample-data: " << message << "\n"
              << "Справка: make-sample-data --help\n";
    return 1;
}

// The command line is wrong: the one usage message of the tools, exit code 2.
int usage(const std::string &message)
{
    return cmdline::usageError("make-sample-data", message);
}

constexpr int kSubscribersOption = 256;
constexpr int kFaultsOption = 257;
constexpr int kMonthOption = 258;
constexpr int kVersionOption = 259;
constexpr int kHelpOption = 'h';

std::optional<int> parseCount(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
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
    std::optional<std::filesystem::path> directory;
    const cmdline::Parsed parsed = cmdline::parse(argc, argv,
                                                  {{kSubscribersOption, "subscribers", 0, true},
                                                   {kFaultsOption, "faults", 0, true},
                                                   {kMonthOption, "month", 0, true},
                                                   {kHelpOption, "help", 'h', false},
                                                   {kVersionOption, "version", 0, false}});
    if (!parsed.error.empty())
        return usage(parsed.error);
    for (const cmdline::Parsed::Given &o : parsed.options) {
        if (o.id == kHelpOption) {
            std::cout << kUsage;
            return 0;
        }
        if (o.id == kVersionOption) {
            std::cout << "make-sample-data " DIR_VERSION "\n";
            return 0;
        }
    }
    for (const cmdline::Parsed::Given &o : parsed.options) {
        const std::string_view value = o.value;
        if (o.id == kSubscribersOption) {
            const auto count = parseCount(value);
            if (!count)
                return usage("число абонентов должно быть целым от " +
                             std::to_string(sample::kMinSubscribers) + " до " +
                             std::to_string(sample::kMaxSubscribers) + ", а не \"" + o.value +
                             "\"");
            subscribers = *count;
        } else if (o.id == kFaultsOption) {
            if (value == "none")
                faults = sample::Faults::None;
            else if (value == "dropped")
                faults = sample::Faults::Dropped;
            else if (value == "all")
                faults = sample::Faults::All;
            else
                return usage("вид ошибочных строк - none, dropped или all, а не \"" + o.value +
                             "\"");
        } else if (o.id == kMonthOption) {
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), month);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
                month < 0 || month > sample::kMaxMonth)
                return usage("номер месяца должен быть целым от 0 до " +
                             std::to_string(sample::kMaxMonth) + ", а не \"" + o.value + "\"");
        }
    }
    if (parsed.operands.size() > 1)
        return usage("нужен один каталог, а указан ещё \"" + parsed.operands[1] + "\"");
    if (!parsed.operands.empty())
        directory = std::filesystem::path(parsed.operands[0]);
    if (!directory)
        return usage("не указан каталог");

    const auto data = *directory / "Data";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec)
        return fail("не удалось создать папку " + data.string() + ": " + ec.message());

    try {
        sample::generate(subscribers, data, faults, month);
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    return 0;
}
