// The engine's one error type, with what went wrong and where. The ground floor of the engine:
// it includes nothing of it, so every part of the engine, from the table reader up, and every
// caller can throw and catch it.
//
// Messages (Error::what()) are UTF-8 Russian text.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

// What went wrong, for code that must tell failures apart; the message says it to the user.
enum class ErrorKind {
    FileMissing,    // a table file that is not there
    Unreadable,     // a table file that is there but cannot be read
    Corrupt,        // a file that is not a table this engine reads, or a field that holds no number
    BadPath,        // a table path that cannot name a file
    Syntax,         // a text that does not parse
    Unsupported,    // SQL that parses but that this engine does not run
    UnknownName,    // an alias or a column that the query's tables do not have
    DuplicateAlias, // one alias given to two tables
    TypeMismatch,   // a condition between values that cannot be compared
    Parameter,      // a parameter without a value
    Limit,          // beyond what the engine holds: a number, a text's size, a result's size
    OutOfMemory,    // the memory ran out while a query ran
    Internal,       // a fault of the engine itself
};

// Where the error lies, as far as it is known.
struct ErrorPlace {
    std::string file;       // the table's path as the query wrote it (UTF-8); empty when none
    std::size_t line = 0;   // 1-based line of the query text; 0 when not in the text
    std::size_t column = 0; // 1-based position in that line; 0 when not in the text
    bool operator==(const ErrorPlace &) const = default;
};

// The one error type of the engine: a table that cannot be read, a text that cannot run,
// a parameter without a value. The message is Russian (UTF-8) and names the file or the token;
// kind() and place() say the same for code.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string &message, ErrorPlace place = {})
        : std::runtime_error(message), kind_(kind), place_(std::move(place))
    {
    }
    ErrorKind kind() const { return kind_; }
    const ErrorPlace &place() const { return place_; }

private:
    ErrorKind kind_;
    ErrorPlace place_;
};

// The system's reason for an error number (errno), in Russian (UTF-8), for messages that name a
// file and why it could not be read or written; a number without a Russian text gives the C
// library's own text and the number.
std::string systemReason(int error);

} // namespace engine
