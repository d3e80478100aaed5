// Values of cells and constants, and the one rule by which two of them compare.
//
// Comparison rules (used by filters, joins and the type check of the binder alike):
// - NULL equals nothing, and "<>" with NULL is not true either: a condition with a NULL
//   operand never holds.
// - integer with integer: exactly; integer or floating with floating: as numbers.
// - text with text: exactly, byte for byte (cell texts without their trailing pad blanks,
//   constants as given, blanks included).
// - text with an integer constant (a literal or a parameter): the text against the integer's
//   plain decimal digits, so 12 matches "12" but neither "12А" nor " 12". A house number bound
//   as an integer thus finds the text the user would have typed.
// - a number column with a text parameter: the parameter is read as a number when it is one
//   in plain decimal form (digits, a minus first, a point and more digits), so "12" finds 12
//   and "12.50" finds 12.5; a text that is no number ("12А", " 12", "") matches nothing, with
//   "=" and "<>" alike. A house number typed as text thus finds a house stored as a number.
// - date with date and logical with logical: by value.
// - every other pair is refused before the query runs as a type mismatch naming both
//   operands: a number, date or logical column against text, a text column against an
//   integer column, a date against a number, and so on.
#pragma once

#include "engine/dbf/table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::sql {

enum class ValueType { Integer, Float, Text, Date, Logical };

struct Value {
    ValueType type = ValueType::Integer;
    bool null = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text; // Text and Date
    bool logical = false;
};

// Whether the two operands may be compared at all; `aColumn`: a is a column, not a constant.
bool comparable(ValueType a, bool aColumn, ValueType b, bool bColumn);
// Equality under the rules above; nullopt when either side is NULL.
std::optional<bool> equals(const Value &a, const Value &b);
// "число", "текст" ...: for messages.
const char *typeName(ValueType type);

// The value type of a field: numeric fields by how their column is stored.
ValueType typeOf(const dbf::Field &field, const dbf::NumericColumn *numeric);
// The cell of a live record as a Value. `numeric` is the field's column for N, F and I.
Value cellValue(const dbf::Table &table, std::uint32_t row, std::size_t field, ValueType type,
                const dbf::NumericColumn *numeric);

// A text parameter as the value it compares as against a number column (see above): an
// integer, a floating value, or NULL for a text that is no number.
Value numberOfText(std::string_view text);

// Plain decimal digits of an integer, "-" first when negative.
std::string decimal(std::int64_t v);

} // namespace engine::sql
