// The one command-line parser, over getopt_long.
#include "tools/cmdline/cmdline.h"

#include <getopt.h>

#include <cstdio>

namespace cmdline {

Parsed parse(int argc, char **argv, const std::vector<Option> &options)
{
    Parsed parsed;
    // ':' first: a missing value is told apart from an unknown option.
    std::string shorts = ":";
    std::vector<option> longs;
    for (const Option &o : options) {
        if (o.shortName) {
            shorts += o.shortName;
            if (o.takesValue)
                shorts += ':';
        }
        if (o.longName)
            longs.push_back(
                {o.longName, o.takesValue ? required_argument : no_argument, nullptr, o.id});
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    auto spelling = [&](int id) {
        for (const Option &o : options) {
            if (o.id == id)
                return o.longName ? "--" + std::string(o.longName)
                                  : "-" + std::string(1, o.shortName);
        }
        return std::string();
    };

    opterr = 0; // the messages are the program's own, in Russian
    optind = 0; // a fresh scan
    auto known = [&](int id) {
        for (const Option &o : options) {
            if (o.id == id)
                return true;
        }
        return false;
    };
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &index);
        if (c == -1)
            break;
        // After an error optind is past the word that held the option (GNU getopt moves the
        // operands it skipped out of the way).
        const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        const std::string written =
            word.rfind("--", 0) == 0 ? word.substr(0, word.find('=')) : std::string();
        if (c == '?') {
            if (optopt != 0 && known(optopt))
                parsed.error = "у параметра " + spelling(optopt) + " не бывает значения";
            else if (optopt != 0)
                parsed.error = "неизвестный параметр \"-" + std::string(1, char(optopt)) + "\"";
            else
                parsed.error = "неизвестный параметр \"" + written + "\"";
            return parsed;
        }
        if (c == ':') {
            parsed.error =
                "после " + (written.empty() ? spelling(optopt) : written) + " нет значения";
            return parsed;
        }
        parsed.options.push_back(
            {c, index >= 0 ? spelling(c) : "-" + std::string(1, char(c)), optarg ? optarg : ""});
    }
    for (int i = optind; i < argc; ++i)
        parsed.operands.emplace_back(argv[i]);
    return parsed;
}

int usageError(std::string_view program, const std::string &message)
{
    const std::string name(program);
    std::fprintf(stderr, "%s: %s\nСправка: %s --help\n", name.c_str(), message.c_str(),
                 name.c_str());
    return 2;
}

} // namespace cmdline
