// Windows-1251: conversion to and from Unicode, letter cases and the order in which text sorts.
//
// Sort order: Russian alphabetical order. Letters compare first by letter without regard to case
// (Ё/ё sorts right after Е/е, as its own letter), in the order: blanks and punctuation, digits,
// Latin letters, Cyrillic letters; equal keys are then ordered by their raw byte values, so the
// order is total and deterministic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::text {

// Unicode code point of a Windows-1251 byte (0x98, the one unassigned byte, maps to U+FFFD).
char16_t toUnicode(unsigned char byte);
// The Windows-1251 byte of a code point, or nullopt when the page has no such character.
std::optional<unsigned char> fromUnicode(char32_t codePoint);

// Whole-text conversions. fromUtf8 returns nullopt for invalid UTF-8 or a character that
// Windows-1251 cannot hold.
std::string toUtf8(std::string_view cp1251);
std::optional<std::string> fromUtf8(std::string_view utf8);

// What writeUtf8 does with tab, line feed and carriage return.
enum class LineBreaks {
    Keep,    // written as they are
    AsBlank, // written as a blank, so the text stays on one line of one column
};
// Writes the UTF-8 form of `cp1251` at `to` and returns the end of what it wrote. `to` needs
// room for 3 bytes per byte of `cp1251`. The fast form behind toUtf8(), for writing many texts
// into one buffer.
char *writeUtf8(std::string_view cp1251, char *to, LineBreaks lineBreaks = LineBreaks::Keep);

// DOS Cyrillic (code page 866) byte to Windows-1251 byte; characters that 1251 lacks (box
// drawing) become '?'.
unsigned char cp866ToCp1251(unsigned char byte);

// Letter cases of Windows-1251, Latin and Cyrillic letters alike, Ё/ё included; other bytes
// unchanged.
std::string toUpper(std::string_view cp1251);
std::string toLower(std::string_view cp1251);
// The same for one character of the page given as Unicode (text held as UTF-16 by a window);
// a character that Windows-1251 lacks stays as it is.
char16_t toUpper(char16_t character);
char16_t toLower(char16_t character);

// Three-way comparison in the sort order described above: <0, 0, >0. 0 only for equal bytes.
int collate(std::string_view a, std::string_view b);

} // namespace engine::text
