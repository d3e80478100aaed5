// Lexer of the query language: turns a query text (Windows-1251) into tokens on demand.
//
// Blanks, tabs and line breaks separate tokens and are otherwise ignored. Table paths are not
// ordinary tokens ("Data\Lico.dbf" holds backslashes and dots), so the parser asks for one with
// path() right after FROM or a comma of the FROM list.
#pragma once

#include "engine/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::sql {

enum class TokenKind {
    End,
    Identifier, // letters, digits, '_' and '$', not starting with a digit
    Integer,    // decimal digits
    Decimal,    // digits with a point: recognised only to be refused
    String,     // 'text', '' inside for one quote; value() holds the text
    Parameter,  // :NAME; value() holds NAME
    Path,       // only from path(); value() holds the path without quotes
    Comma,
    Dot,
    LeftParen,
    RightParen,
    Equal,
    NotEqual, // <>
    Operator, // every other operator: < > <= >= != * + - / ; etc., refused by the parser
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text; // the token as written
    std::string value;     // String, Parameter, Path: the value
    std::size_t offset = 0;
};

class Lexer {
public:
    explicit Lexer(std::string_view sql) : sql_(sql) {}

    // The next token; throws Error on an unterminated string or a character outside the
    // language.
    Token next();
    // A table path: up to the next blank, comma or end, or a path in double quotes.
    Token path();

    std::string_view sql() const { return sql_; }

private:
    void skipBlanks();

    std::string_view sql_;
    std::size_t pos_ = 0;
};

// The line and position of a byte offset in the text, both counted from 1.
ErrorPlace placeIn(std::string_view sql, std::size_t offset);
// "(строка L, позиция C)" of a byte offset.
std::string placeOf(std::string_view sql, std::size_t offset);
// Throws Error of `kind` at `offset`: `message`, the place as placeOf() writes it, then `tail`.
[[noreturn]] void failAt(ErrorKind kind, std::string_view sql, std::size_t offset,
                         const std::string &message, const std::string &tail = {});

} // namespace engine::sql
