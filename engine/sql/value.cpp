// Comparison of values.
#include "value.h"

#include <charconv>

namespace engine::sql {

bool comparable(ValueType a, bool aColumn, ValueType b, bool bColumn)
{
    auto numeric = [](ValueType t) { return t == ValueType::Integer || t == ValueType::Float; };
    if (numeric(a) && numeric(b))
        return true;
    // The flag of the integer side decides: text against the constant 12 passes, against an
    // integer column it is refused. Float against Text matches neither test and is refused by the
    // final a == b.
    if (a == ValueType::Text && b == ValueType::Integer)
        return !bColumn;
    if (a == ValueType::Integer && b == ValueType::Text)
        return !aColumn;
    return a == b;
}

// The result starts as a NULL Float, and each early return hands that back as "no number". The
// scan must cover the whole text before from_chars runs, since from_chars stops quietly after a
// valid prefix and would read "12x" as 12.
Value numberOfText(std::string_view text)
{
    Value v;
    v.type = ValueType::Float;
    v.null = true;
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // Catches "", "-" and ".5": at least one digit must come before a point.
    if (i == digits)
        return v;
    if (i == text.size()) {
        std::int64_t n = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
        if (r.ec == std::errc()) {
            v.type = ValueType::Integer;
            v.null = false;
            v.integer = n;
            // real is filled too, because equals compares an Integer with a Float through real.
            v.real = double(n);
            return v;
        }
        // Beyond 64 bits: compared as a floating value, as a wide number cell is.
    } else if (text[i] == '.') {
        // Steps past the point, so "12." leaves i == point and stays NULL, while "12.50" reaches
        // the end and becomes 12.5.
        const std::size_t point = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == point || i != text.size())
            return v;
    } else {
        return v;
    }
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
        v.null = false;
        v.real = d;
    }
    return v;
}

std::string decimal(std::int64_t v)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<bool> equals(const Value &a, const Value &b)
{
    if (a.null || b.null)
        return std::nullopt;
    // Must come before the mixed case: as doubles, 9007199254740993 and 9007199254740992 would be
    // equal.
    if (a.type == ValueType::Integer && b.type == ValueType::Integer)
        return a.integer == b.integer;
    if ((a.type == ValueType::Integer || a.type == ValueType::Float) &&
        (b.type == ValueType::Integer || b.type == ValueType::Float))
        return a.real == b.real;
    // The integer is turned into text, not the reverse, so "012" does not equal 12.
    if (a.type == ValueType::Text && b.type == ValueType::Integer)
        return a.text == decimal(b.integer);
    if (a.type == ValueType::Integer && b.type == ValueType::Text)
        return b.text == decimal(a.integer);
    // Testing one side is enough for pairs that comparable accepts, where a Logical meets only a
    // Logical.
    if (a.type == ValueType::Logical)
        return a.logical == b.logical;
    return a.text == b.text;
}

const char *typeName(ValueType type)
{
    switch (type) {
    case ValueType::Integer:
        return "целое число";
    case ValueType::Float:
        return "дробное число";
    case ValueType::Text:
        return "текст";
    case ValueType::Date:
        return "дата";
    case ValueType::Logical:
        return "логическое значение";
    }
    return "";
}

ValueType typeOf(const dbf::Field &field, const dbf::NumericColumn *numeric)
{
    switch (field.type) {
    case dbf::FieldType::Numeric:
    case dbf::FieldType::Float:
    case dbf::FieldType::Integer:
        // Without a numeric column the answer is Integer.
        return numeric && numeric->isFloat() ? ValueType::Float : ValueType::Integer;
    case dbf::FieldType::Date:
        return ValueType::Date;
    case dbf::FieldType::Logical:
        return ValueType::Logical;
    case dbf::FieldType::Character:
    case dbf::FieldType::Other:
        break;
    }
    return ValueType::Text;
}

Value cellValue(const dbf::Table &table, std::uint32_t row, std::size_t field, ValueType type,
                const dbf::NumericColumn *numeric)
{
    Value v;
    v.type = type;
    switch (type) {
    case ValueType::Integer:
        // numeric is dereferenced unchecked here and for Float, so it must be non-null for both
        // types.
        v.null = numeric->isNull(row);
        if (!v.null) {
            v.integer = numeric->integer(row);
            v.real = double(v.integer);
        }
        break;
    case ValueType::Float:
        v.null = numeric->isNull(row);
        v.real = numeric->real(row);
        break;
    case ValueType::Logical: {
        const auto b = table.logical(row, field);
        v.null = !b;
        v.logical = b.value_or(false);
        break;
    }
    case ValueType::Text:
    case ValueType::Date:
        v.null = table.isNullText(row, field);
        // Value holds a string_view, so it must not outlive the characters it points to.
        v.text = table.text(row, field);
        break;
    }
    return v;
}

} // namespace engine::sql
