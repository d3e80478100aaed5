// Parser: a query text to a SelectStatement, by recursive descent over the lexer's tokens.
//
// The language is SELECT of alias-qualified columns or one COUNT, FROM paths with aliases,
// WHERE comparisons "=" and "<>" joined by AND, ORDER BY one column. Well-known SQL beyond
// that (OR, LIKE, other functions, DESC ...) fails as "not supported" naming the token; any
// other deviation is a syntax error naming the token and its place.
#pragma once

#include "ast.h"

#include <cstddef>
#include <string_view>

namespace engine::sql {

// The most tables one FROM list may name. The directory's texts join four; the bound keeps
// the planner and the join pipeline, whose work and memory grow with the square of the table
// count, small whatever a text holds.
inline constexpr std::size_t kMaxTables = 64;
// The most conditions one WHERE may hold. A search adds one per criterion to the few of a
// view; the bound keeps the work of the filters, a pass over a table's rows for each
// condition, near that of one scan.
inline constexpr std::size_t kMaxConditions = 256;
// The most columns one select list may name. The directory's views show eight; the bound keeps
// the binding and naming of the columns, and a result's per-column state, small whatever a
// text holds.
inline constexpr std::size_t kMaxColumns = 4096;

// Throws Error.
SelectStatement parse(std::string_view sql);

} // namespace engine::sql
