// The lexer: character classes and token rules.
#include "lexer.h"

#include "engine/error.h"
#include "engine/text/cp1251.h"

namespace engine::sql {
namespace {

// The explicit list keeps the answer independent of the locale and is well defined for bytes from
// 0x80, which may be negative as char.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Identifiers may hold Latin letters and, for field names in Russian, any byte from 0x80.
bool isIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Digits and '$' may continue a name but not start one, so "1a" is read as the integer 1 followed
// by the identifier a.
bool isIdentPart(char c)
{
    return isIdentStart(c) || isDigit(c) || c == '$';
}

} // namespace

ErrorPlace placeIn(std::string_view sql, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < sql.size(); ++i) {
        if (sql[i] == '\n') {
            ++line;
            column = 1;
        } else if (sql[i] != '\r') {
            ++column;
        }
    }
    ErrorPlace place;
    place.line = line;
    place.column = column;
    return place;
}

std::string placeOf(std::string_view sql, std::size_t offset)
{
    const ErrorPlace place = placeIn(sql, offset);
    return "(строка " + std::to_string(place.line) + ", позиция " + std::to_string(place.column) +
           ")";
}

// The place is appended directly to the message, so a message has to end with its own space. The
// error also carries the place as numbers, apart from the text.
void failAt(ErrorKind kind, std::string_view sql, std::size_t offset, const std::string &message,
            const std::string &tail)
{
    throw Error(kind, message + placeOf(sql, offset) + tail, placeIn(sql, offset));
}

void Lexer::skipBlanks()
{
    while (pos_ < sql_.size() && isBlank(sql_[pos_]))
        ++pos_;
}

// Each call consumes one token. At the end of the input pos_ stays put, so further calls keep
// returning End.
Token Lexer::next()
{
    skipBlanks();
    Token t;
    t.offset = pos_;
    if (pos_ >= sql_.size()) {
        t.kind = TokenKind::End;
        return t;
    }
    const std::size_t start = pos_;
    const char c = sql_[pos_];
    // The text runs from start to pos_, so pos_ must already be past the token when this is
    // called.
    auto finish = [&](TokenKind kind) {
        t.kind = kind;
        t.text = sql_.substr(start, pos_ - start);
        return t;
    };

    if (isIdentStart(c)) {
        while (pos_ < sql_.size() && isIdentPart(sql_[pos_]))
            ++pos_;
        return finish(TokenKind::Identifier);
    }
    if (isDigit(c)) {
        while (pos_ < sql_.size() && isDigit(sql_[pos_]))
            ++pos_;
        // A dot belongs to the number only when a digit follows: "1.5" is one Decimal, while "1."
        // gives Integer and then Dot.
        if (pos_ + 1 < sql_.size() && sql_[pos_] == '.' && isDigit(sql_[pos_ + 1])) {
            ++pos_;
            while (pos_ < sql_.size() && isDigit(sql_[pos_]))
                ++pos_;
            return finish(TokenKind::Decimal);
        }
        return finish(TokenKind::Integer);
    }
    if (c == '\'') {
        ++pos_;
        std::string value;
        while (true) {
            // The error points at the opening quote, since pos_ is by now at the end of the input.
            if (pos_ >= sql_.size())
                failAt(ErrorKind::Syntax, sql_, start,
                       "Синтаксическая ошибка: строка в кавычках не закрыта ");
            if (sql_[pos_] == '\'') {
                // A doubled quote stands for one quote and must be tested before the closing one:
                // 'a''b' gives the value a'b, while the token's text keeps all its quotes.
                if (pos_ + 1 < sql_.size() && sql_[pos_ + 1] == '\'') {
                    value += '\'';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            value += sql_[pos_++];
        }
        t.value = std::move(value);
        return finish(TokenKind::String);
    }
    if (c == ':') {
        ++pos_;
        // The name may start with a digit, so ":1" is a valid parameter.
        while (pos_ < sql_.size() && isIdentPart(sql_[pos_]))
            ++pos_;
        if (pos_ == start + 1)
            failAt(ErrorKind::Syntax, sql_, start,
                   "Синтаксическая ошибка: после «:» нет имени параметра ");
        t.value = std::string(sql_.substr(start + 1, pos_ - start - 1));
        return finish(TokenKind::Parameter);
    }
    // The first character is consumed here, so the cases below look at the second one through
    // sql_[pos_].
    ++pos_;
    switch (c) {
    case ',':
        return finish(TokenKind::Comma);
    case '.':
        return finish(TokenKind::Dot);
    case '(':
        return finish(TokenKind::LeftParen);
    case ')':
        return finish(TokenKind::RightParen);
    case '=':
        if (pos_ < sql_.size() && sql_[pos_] == '=')
            ++pos_;
        // Only a single '=' is Equal; "==" has length 2 and becomes an Operator.
        return finish(pos_ - start == 1 ? TokenKind::Equal : TokenKind::Operator);
    case '<':
        if (pos_ < sql_.size() && sql_[pos_] == '>') {
            ++pos_;
            return finish(TokenKind::NotEqual);
        }
        if (pos_ < sql_.size() && sql_[pos_] == '=')
            ++pos_;
        return finish(TokenKind::Operator);
    // "!=" is an Operator, unlike "<>", which has its own kind NotEqual.
    case '>':
    case '!':
        if (pos_ < sql_.size() && sql_[pos_] == '=')
            ++pos_;
        return finish(TokenKind::Operator);
    case '*':
    case '+':
    case '-':
    case '/':
    case '%':
    case '|':
    case ';':
    case '"':
        return finish(TokenKind::Operator);
    default:
        break;
    }
    const std::string shown = text::toUtf8(sql_.substr(start, 1));
    failAt(ErrorKind::Syntax, sql_, start,
           "Синтаксическая ошибка: недопустимый символ «" + shown + "» ");
}

// Called in place of next() where a path is expected, because next() would split it at dots and
// slashes. An unquoted path ends at a blank or comma, and is empty without an error when one of
// these or the end comes at once.
Token Lexer::path()
{
    skipBlanks();
    Token t;
    t.offset = pos_;
    t.kind = TokenKind::Path;
    const std::size_t start = pos_;
    if (pos_ < sql_.size() && sql_[pos_] == '"') {
        ++pos_;
        while (pos_ < sql_.size() && sql_[pos_] != '"')
            ++pos_;
        if (pos_ >= sql_.size())
            failAt(ErrorKind::Syntax, sql_, start,
                   "Синтаксическая ошибка: путь в кавычках не закрыт ");
        // Taken before the closing quote is passed, so the value has neither quote. Nothing
        // escapes a quote inside the path.
        t.value = std::string(sql_.substr(start + 1, pos_ - start - 1));
        ++pos_;
    } else {
        while (pos_ < sql_.size() && !isBlank(sql_[pos_]) && sql_[pos_] != ',')
            ++pos_;
        t.value = std::string(sql_.substr(start, pos_ - start));
    }
    t.text = sql_.substr(start, pos_ - start);
    return t;
}

} // namespace engine::sql
