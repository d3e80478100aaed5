// Windows-1251 and DOS 866 against glibc's iconv, letter cases, and the sort order.
#include "engine/text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iconv.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// glibc's conversion of one byte to UTF-8; nullopt when it has none.
std::optional<std::string> iconvUtf8(const char *from, unsigned char byte)
{
    // The target charset comes first in iconv_open. A failed open gives nullopt just as an
    // unmapped byte does, so a charset iconv lacks fails the tests at the first ordinary byte.
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    // iconv moves both pointers as it goes, so afterwards pout stands just past the last byte
    // written and out..pout is the result.
    char *pin = in;
    char *pout = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1))
        return std::nullopt;
    return std::string(out, pout);
}

TEST(Cp1251, EveryByteAgreesWithIconvBothWays)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string ours = engine::text::toUtf8(std::string(1, static_cast<char>(byte)));
        const auto theirs = iconvUtf8("CP1251", byte);
        if (!theirs) { // 0x98 is unassigned
            EXPECT_EQ(engine::text::toUnicode(byte), u'\uFFFD') << b;
            continue;
        }
        EXPECT_EQ(ours, *theirs) << b;
        EXPECT_EQ(engine::text::fromUtf8(*theirs), std::string(1, static_cast<char>(byte))) << b;
        EXPECT_EQ(engine::text::fromUnicode(engine::text::toUnicode(byte)), byte) << b;
    }
}

// Long texts take the eight-bytes-at-a-time paths (plain ASCII, all А..я, mixed); each must
// give what the bytes give one by one, and the one-line form must turn only tab and line
// breaks into blanks.
TEST(Cp1251, LongTextsConvertAsTheirBytesDo)
{
    // 25 bytes, one more than three groups of eight, so the letters that follow in the first text
    // begin off a group boundary.
    const std::string ascii = "Hello, world! 0123456789 ";
    const std::string letters = *engine::text::fromUtf8("АБВГДЕЖЗабвгдежзЮЯюяЭЬЫЪ");
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    for (const std::string &text :
         {ascii + letters + every, letters + "\t" + ascii + "\r\n" + letters, every + every}) {
        // Dropping 0 to 8 leading bytes moves each run through all positions within a group of
        // eight; 8 restores the first alignment with one group fewer.
        for (std::size_t start = 0; start < 9; ++start) {
            const std::string part = text.substr(start);
            std::string expected, oneLine;
            for (char c : part) {
                expected += engine::text::toUtf8(std::string(1, c));
                // Each break byte is replaced by itself, so "\r\n" gives two blanks. The explicit
                // length of 1 keeps the zero byte a character.
                oneLine += c == '\t' || c == '\n' || c == '\r' ? std::string(" ")
                                                               : engine::text::toUtf8({&c, 1});
            }
            EXPECT_EQ(engine::text::toUtf8(part), expected) << start;
            // No character of the page needs more than three UTF-8 bytes (№ takes three), so this
            // is room enough; the returned end then cuts the string to what was written.
            std::string out(3 * part.size(), '\0');
            char *end =
                engine::text::writeUtf8(part, out.data(), engine::text::LineBreaks::AsBlank);
            out.resize(static_cast<std::size_t>(end - out.data()));
            EXPECT_EQ(out, oneLine) << start;
        }
    }
}

TEST(Cp866, EveryByteMapsToTheSameCharacterOrQuestionMark)
{
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const auto utf8 = iconvUtf8("CP866", byte);
        // Fatal, since the next line dereferences the value.
        ASSERT_TRUE(utf8) << b;
        const auto in1251 = engine::text::fromUtf8(*utf8);
        // For example, 0x80 is А and becomes 0xC0, while 0xB3, a box-drawing line, has no place in
        // Windows-1251 and becomes '?'.
        const unsigned char expected = in1251 ? static_cast<unsigned char>((*in1251)[0]) : '?';
        EXPECT_EQ(engine::text::cp866ToCp1251(byte), expected) << b;
    }
}

TEST(Cp1251, FromUtf8RefusesInvalidInputAndMissingCharacters)
{
    EXPECT_EQ(engine::text::fromUtf8("\xD0"), std::nullopt);         // cut sequence
    // Plain bit arithmetic would turn C0 AF into U+002F, a slash, and ED A0 80 into U+D800.
    EXPECT_EQ(engine::text::fromUtf8("\xC0\xAF"), std::nullopt);     // overlong
    EXPECT_EQ(engine::text::fromUtf8("\xED\xA0\x80"), std::nullopt); // surrogate
    EXPECT_EQ(engine::text::fromUtf8("日本"), std::nullopt);         // not in the page
    // The literal is split because "\xB91" would be read as one hex escape.
    EXPECT_EQ(engine::text::fromUtf8("Ёж №1"), std::string("\xA8\xE6 \xB9"
                                                           "1"));
}

TEST(Cp1251, LetterCasesCoverLatinCyrillicAndYo)
{
    // The strings pair up position by position. No single offset links the cases: А/а are C0/E0,
    // Ё/ё A8/B8, Ѓ/ѓ 81/83. The blanks, digit, ! and № must stay as they are.
    const std::string lower = *engine::text::fromUtf8("abcz абвгдеёжзийклмнопрстуфхцчшщъыьэюя "
                                                      "ђѓљњќћџўјґєїіѕ 1!№");
    const std::string upper = *engine::text::fromUtf8("ABCZ АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ "
                                                      "ЂЃЉЊЌЋЏЎЈҐЄЇІЅ 1!№");
    EXPECT_EQ(engine::text::toUpper(lower), upper);
    EXPECT_EQ(engine::text::toLower(upper), lower);
}

// Case decides only between otherwise equal texts: "а" precedes "АБ" although its byte is higher,
// and all three spellings of ИВАНОВ precede "ИВАНОВА". Ё is a letter of its own, so "ЕЯ" comes
// before "Ё".
TEST(Collation, RussianOrderWithYoAfterYeAndTiesByBytes)
{
    // In ascending order; each entry sorts strictly after the one before.
    const std::vector<std::string> ordered = {
        "",       " ",      "  А",    "!",       "-", "0",  "9", "A", "Z",  "z1", "А",
        "а",      "АБ",     "Б",      "Е",       "е", "ЕЯ", "Ё", "ё", "ЁА", "Ж",  "ИВАН",
        "ИВАНОВ", "Иванов", "иванов", "ИВАНОВА", "Й", "Я",  "я", "Ђ", "Ѕ",
    };
    // collate is given Windows-1251 bytes; the UTF-8 originals stay for the failure messages.
    std::vector<std::string> bytes;
    for (const auto &s : ordered)
        bytes.push_back(*engine::text::fromUtf8(s));
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        EXPECT_LT(engine::text::collate(bytes[i - 1], bytes[i]), 0)
            << ordered[i - 1] << " / " << ordered[i];
        EXPECT_GT(engine::text::collate(bytes[i], bytes[i - 1]), 0) << ordered[i];
        EXPECT_EQ(engine::text::collate(bytes[i], bytes[i]), 0) << ordered[i];
    }
    // The loop above compares neighbours only; sorting also compares distant entries. As no two
    // entries are equal, just one sorted order exists, whatever the shuffle gave.
    std::vector<std::string> shuffled = bytes;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::sort(shuffled.begin(), shuffled.end(),
              [](const auto &a, const auto &b) { return engine::text::collate(a, b) < 0; });
    EXPECT_EQ(shuffled, bytes);
}

} // namespace
