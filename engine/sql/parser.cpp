// The recursive-descent parser.
#include "parser.h"

#include "engine/error.h"
#include "engine/text/cp1251.h"
#include "engine/text/cp1251_p.h"
#include "lexer.h"

#include <array>
#include <limits>

namespace engine::sql {
namespace {

using text::upperAscii;

// Words of SQL that the language leaves out: met where they could start a clause or a
// condition, they fail as "not supported" rather than as a syntax error.
constexpr std::array<std::string_view, 33> kUnsupportedWords = {
    "OR",        "NOT",    "LIKE",    "IN",    "IS",    "BETWEEN", "DISTINCT", "ALL",   "AS",
    "GROUP",     "HAVING", "UNION",   "LIMIT", "JOIN",  "INNER",   "LEFT",     "RIGHT", "FULL",
    "OUTER",     "CROSS",  "NATURAL", "ON",    "DESC",  "INTO",    "EXISTS",   "NULL",  "CASE",
    "INTERSECT", "EXCEPT", "ESCAPE",  "UPPER", "LOWER", "TOP",
};

// The comparison is exact, so the caller passes the word already in upper case; "like" as typed in
// the query would not be found.
bool isUnsupportedWord(std::string_view upper)
{
    for (auto w : kUnsupportedWords)
        if (w == upper)
            return true;
    return false;
}

// Words that end an item of the FROM list or the query, so they cannot be an alias.
bool isClauseWord(std::string_view upper)
{
    // The unsupported words count too: in "FROM a.dbf LEFT ..." the word LEFT must not pass for
    // the alias of a.dbf. ASC and COUNT are not among them and can be aliases.
    return upper == "WHERE" || upper == "ORDER" || upper == "FROM" || upper == "SELECT" ||
           upper == "AND" || upper == "BY" || isUnsupportedWord(upper);
}

// Looks one token ahead: cur_ is the first token not yet consumed. Each parsing method starts with
// cur_ on its first token and leaves it on the first one after its part. The exception is the
// start of fromList(), where cur_ is still the FROM before the list. The first deviation throws,
// so no half-read statement gets out.
class Parser {
public:
    // Reading the first token here means that the constructor itself can throw Error.
    explicit Parser(std::string_view sql) : lexer_(sql), sql_(sql) { cur_ = lexer_.next(); }

    SelectStatement statement()
    {
        SelectStatement s;
        expectKeyword("SELECT");
        selectList(s);
        // FROM is checked but not stepped over: advance() would lex the table path as ordinary
        // tokens, while fromList() needs the lexer to stand right after FROM.
        if (!isKeyword("FROM"))
            unexpected("FROM или запятая");
        fromList(s);
        if (isKeyword("WHERE")) {
            advance();
            conditions(s);
        }
        if (isKeyword("ORDER")) {
            advance();
            expectKeyword("BY");
            s.orderBy = column("столбец сортировки");
            if (isKeyword("ASC")) {
                advance();
            } else if (isKeyword("DESC")) {
                // DESC is also among the unsupported words and would fail below anyway; catching
                // it here gives the more exact reason.
                unsupported("сортировка только по возрастанию");
            }
            if (cur_.kind == TokenKind::Comma)
                unsupported("сортировка только по одному столбцу");
        }
        // Whatever is left over fails, so nothing after the query is silently ignored. A final ";"
        // ends up here too, as a syntax error, since checkUnsupported() lets that operator pass.
        if (cur_.kind != TokenKind::End) {
            checkUnsupported();
            unexpected("конец запроса");
        }
        return s;
    }

private:
    void advance() { cur_ = lexer_.next(); }

    bool isKeyword(std::string_view word) const
    {
        // Keywords match in any letter case, provided `word` is given in upper case. The kind is
        // tested as well, so the string 'FROM' is no keyword.
        return cur_.kind == TokenKind::Identifier && upperAscii(cur_.text) == word;
    }

    void expectKeyword(std::string_view word)
    {
        if (!isKeyword(word))
            unexpected(std::string(word));
        advance();
    }

    // The query is in Windows-1251 and the messages are in UTF-8, so the token's text is converted
    // before it is joined to them.
    std::string shown(const Token &t) const { return "«" + text::toUtf8(t.text) + "»"; }

    [[noreturn]] void unexpected(const std::string &expected) const
    {
        // At the end of the text there is no token to quote, hence a message of its own. Both
        // messages end in a blank because failAt() puts the place straight after them.
        if (cur_.kind == TokenKind::End)
            failAt(ErrorKind::Syntax, sql_, cur_.offset,
                   "Синтаксическая ошибка: запрос оборвался, а ожидалось " + expected + " ");
        failAt(ErrorKind::Syntax, sql_, cur_.offset,
               "Синтаксическая ошибка: ожидалось " + expected + ", а встретилось " + shown(cur_) +
                   " ");
    }

    [[noreturn]] void unsupported(const std::string &why) const
    {
        failAt(ErrorKind::Unsupported, sql_, cur_.offset, "Не поддерживается: " + shown(cur_) + " ",
               ": " + why);
    }

    // Refuses the current token as "not supported" when it is a known piece of wider SQL.
    void checkUnsupported() const
    {
        // Returns quietly for any other token, so callers still make their own check afterwards.
        // Calling this first is what makes "not supported" win over a syntax error.
        if (cur_.kind == TokenKind::Identifier && isUnsupportedWord(upperAscii(cur_.text)))
            unsupported("в языке запросов нет этой конструкции");
        if (cur_.kind == TokenKind::Decimal)
            unsupported("числа только целые");
        if (cur_.kind == TokenKind::Operator) {
            const std::string_view op = cur_.text;
            if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "!=" || op == "==")
                unsupported("сравнения только «=» и «<>»");
            if (op == "*" || op == "+" || op == "-" || op == "/" || op == "%")
                unsupported("выражения не поддерживаются");
        }
    }

    ColumnName column(const std::string &what)
    {
        checkUnsupported();
        if (cur_.kind != TokenKind::Identifier || isClauseWord(upperAscii(cur_.text)))
            unexpected(what + " вида «псевдоним.столбец»");
        ColumnName c;
        c.alias = std::string(cur_.text);
        c.offset = cur_.offset;
        // Kept because the lexer cannot step back. unsupported() names cur_, so for
        // "SUBSTR(F.FAM)" the token is put back and the message points at SUBSTR, not at the
        // parenthesis.
        const Token first = cur_;
        advance();
        if (cur_.kind == TokenKind::LeftParen) {
            cur_ = first;
            unsupported("из функций есть только COUNT в списке SELECT");
        }
        if (cur_.kind != TokenKind::Dot) {
            cur_ = first;
            unsupported("столбец указывается с псевдонимом таблицы: «псевдоним.столбец»");
        }
        advance();
        if (cur_.kind == TokenKind::Operator && cur_.text == "*")
            unsupported("столбцы перечисляются по именам");
        // No clause-word check here: after the dot a word can only be a column name, so F.ORDER is
        // accepted.
        if (cur_.kind != TokenKind::Identifier)
            unexpected("имя столбца после «" + text::toUtf8(c.alias) + ".»");
        c.column = std::string(cur_.text);
        // Put together from the two names, so "F . FAM" becomes "F.FAM"; the letter case stays as
        // typed.
        c.written = c.alias + "." + c.column;
        advance();
        return c;
    }

    void selectList(SelectStatement &s)
    {
        if (isKeyword("COUNT")) {
            const Token countToken = cur_;
            advance();
            if (cur_.kind != TokenKind::LeftParen)
                unexpected("«(» после COUNT");
            advance();
            if (isKeyword("DISTINCT"))
                unsupported("в языке запросов нет этой конструкции");
            // COUNT(*) leaves the column list empty, while COUNT(F.FAM) puts its one column there;
            // the flag tells a count from a plain select list.
            s.count = true;
            if (cur_.kind == TokenKind::Operator && cur_.text == "*")
                advance(); // COUNT(*): the rows, whatever their values
            else
                s.columns.push_back(column("столбец"));
            if (cur_.kind != TokenKind::RightParen)
                unexpected("«)»");
            advance();
            if (cur_.kind == TokenKind::Comma)
                unsupported("COUNT не сочетается с другими столбцами");
            return;
        }
        // Must precede column(), which would refuse "*" as an arithmetic expression.
        if (cur_.kind == TokenKind::Operator && cur_.text == "*")
            unsupported("столбцы перечисляются по именам");
        s.columns.push_back(column("столбец"));
        while (cur_.kind == TokenKind::Comma) {
            advance();
            if (isKeyword("COUNT"))
                unsupported("COUNT не сочетается с другими столбцами");
            // Tested before the column is read: the 4096th is still accepted, and the 4097th fails
            // at its own first token.
            if (s.columns.size() == kMaxColumns)
                failAt(ErrorKind::Limit, sql_, cur_.offset,
                       "Слишком много столбцов в SELECT: в запросе их не больше " +
                           std::to_string(kMaxColumns) + " ");
            s.columns.push_back(column("столбец"));
        }
        // An AS after any column ends the loop above, so this one check serves the whole list.
        if (isKeyword("AS"))
            unsupported("столбцы не переименовываются");
    }

    void fromList(SelectStatement &s)
    {
        // The current token is FROM or a comma; the lexer stands right after it.
        while (true) {
            const Token p = lexer_.path();
            // cur_ is still FROM or the comma here, since path() does not touch it; the next token
            // is fetched so that the message names what stands in the path's place.
            if (p.value.empty()) {
                cur_ = lexer_.next();
                unexpected("путь к файлу таблицы");
            }
            FromItem item;
            item.path = p.value;
            item.offset = p.offset;
            advance();
            // The alias is mandatory. Unsupported words are refused first, so that JOIN here is
            // "not supported" while WHERE is a missing alias.
            if (cur_.kind != TokenKind::Identifier || isClauseWord(upperAscii(cur_.text))) {
                checkUnsupported();
                unexpected("псевдоним таблицы после «" + text::toUtf8(item.path) + "»");
            }
            item.alias = std::string(cur_.text);
            // The error points at the path of the table too many, since cur_ has already moved on
            // to its alias.
            if (s.from.size() == kMaxTables)
                failAt(ErrorKind::Limit, sql_, item.offset,
                       "Слишком много таблиц в FROM: в запросе их не больше " +
                           std::to_string(kMaxTables) + " ");
            s.from.push_back(std::move(item));
            // Lexes just the token after the alias. If that is a comma, the lexer stands right
            // behind it, as the next path() requires.
            advance();
            if (cur_.kind != TokenKind::Comma)
                break;
        }
        checkUnsupported();
    }

    Operand operand()
    {
        Operand o;
        o.offset = cur_.offset;
        bool negative = false;
        // The minus is handled before checkUnsupported(), which would refuse it as arithmetic. It
        // is a token of its own, so "- 5" reads as -5; before anything but an integer it is put
        // back to be named in the error.
        if (cur_.kind == TokenKind::Operator && cur_.text == "-") {
            const Token minus = cur_;
            advance();
            if (cur_.kind != TokenKind::Integer) {
                cur_ = minus;
                unsupported("выражения не поддерживаются");
            }
            negative = true;
        }
        checkUnsupported();
        switch (cur_.kind) {
        case TokenKind::Integer: {
            // A 64-bit integer: up to 2^63 - 1, and down to -2^63 with the minus.
            const std::uint64_t limit =
                std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
            std::uint64_t v = 0;
            for (char c : cur_.text) {
                const unsigned d = unsigned(c - '0');
                // Tests v * 10 + d <= limit without overflowing. With v = 922337203685477580, the
                // digit 7 passes, but 8 gives (limit - 8) / 10 = 922337203685477579 and fails;
                // with a minus the limit is one higher and 8 passes.
                if (v > (limit - d) / 10)
                    failAt(ErrorKind::Limit, sql_, o.offset,
                           "Число «" + std::string(negative ? "-" : "") + text::toUtf8(cur_.text) +
                               "» " + (negative ? "слишком мало" : "слишком велико") +
                               ": целые числа от -9223372036854775808 до 9223372036854775807 ");
                v = v * 10 + d;
            }
            o.kind = Operand::Kind::Integer;
            // Unsigned negation, then the two's-complement conversion: -2^63 has no positive
            // counterpart to negate.
            o.integer = static_cast<std::int64_t>(negative ? 0 - v : v);
            o.written = (negative ? "-" : "") + std::string(cur_.text);
            advance();
            return o;
        }
        case TokenKind::String:
            o.kind = Operand::Kind::String;
            o.text = cur_.value;
            o.written = "'" + cur_.value + "'";
            advance();
            return o;
        case TokenKind::Parameter:
            o.kind = Operand::Kind::Parameter;
            o.text = cur_.value;
            o.written = ":" + cur_.value;
            advance();
            return o;
        case TokenKind::Identifier:
            o.kind = Operand::Kind::Column;
            // column() steps past its own tokens, so unlike the other cases this one does not
            // advance.
            o.column = column("столбец");
            o.written = o.column.written;
            return o;
        case TokenKind::LeftParen:
            unsupported("скобки в условиях не поддерживаются");
        default:
            unexpected("столбец, целое число, строка или параметр");
        }
    }

    void conditions(SelectStatement &s)
    {
        while (true) {
            // Stands at the top of the loop so that 256 conditions pass and only a further AND
            // fails.
            if (s.where.size() == kMaxConditions)
                failAt(ErrorKind::Limit, sql_, cur_.offset,
                       "Слишком много условий в WHERE: в запросе их не больше " +
                           std::to_string(kMaxConditions) + " ");
            Condition c;
            c.left = operand();
            // Refuses "<", LIKE or "+" after the left side as unsupported before the check below
            // would call them syntax errors.
            checkUnsupported();
            // A condition's place is that of its comparison sign, not of its left side.
            c.offset = cur_.offset;
            if (cur_.kind == TokenKind::Equal)
                c.equal = true;
            else if (cur_.kind == TokenKind::NotEqual)
                c.equal = false;
            else
                unexpected("«=» или «<>»");
            advance();
            c.right = operand();
            s.where.push_back(std::move(c));
            if (!isKeyword("AND"))
                break;
            advance();
        }
        // Catches what follows the last condition, such as OR, or the "+" of "F.A = F.B + 1";
        // ORDER and the end of the text pass through to statement().
        checkUnsupported();
    }

    Lexer lexer_;
    std::string_view sql_;
    // Its text is a view into the query, so the query text must stay alive while the parser works.
    Token cur_;
};

} // namespace

SelectStatement parse(std::string_view sql)
{
    return Parser(sql).statement();
}

} // namespace engine::sql
