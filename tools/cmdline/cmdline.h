// The one command-line parser of the tools and the launcher, over getopt_long from the C
// library, so every program reads its command line by the same rules: "-Cdir" and "-C dir",
// "--opt=value" and "--opt value", options before or after the operands, "--" ending the
// options, a unique beginning of a long option standing for it. A usage error is told in one
// Russian form, "PROGRAM: message" and "Справка: PROGRAM --help" on the standard error stream,
// with exit code 2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

struct Option {
    int id;               // what the program calls it; the short letter when it has one
    const char *longName; // without "--"; nullptr when there is none
    char shortName;       // 0 when there is none
    bool takesValue;
};

struct Parsed {
    struct Given {
        int id;
        std::string spelled; // as written, for messages: "-C" or "--format"
        std::string value;
    };
    std::vector<Given> options; // in the order given
    std::vector<std::string> operands;
    std::string error; // empty when the command line is well formed
};

Parsed parse(int argc, char **argv, const std::vector<Option> &options);

// The usage error's message in the one form; returns the exit code 2.
int usageError(std::string_view program, const std::string &message);

} // namespace cmdline
