// The readers of a numeric field's text against each other: where the eight-byte reader (alone
// or two fields at a time) or the plain integer reader takes a field, it must read what the
// general reader reads.
#include "engine/dbf/numbers_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

using engine::dbf::Parse;

struct NumberCase {
    std::string field;  // the field's bytes, its whole width
    Parse parse;        // what the general reader makes of them
    std::int64_t value; // for Parse::Integer
    bool eightBytes;    // the eight-byte reader takes it (fields of up to 8 bytes)
    bool plain;         // the plain integer reader takes it (fields of up to 18 bytes)
};

TEST(NumberReaders, AgreeWhereverTheyTakeAField)
{
    const NumberCase cases[] = {
        {"   42", Parse::Integer, 42, true, true},
        {"12345678", Parse::Integer, 12345678, true, true},
        {"00000007", Parse::Integer, 7, true, true},
        {"9", Parse::Integer, 9, true, true},
        {"9999", Parse::Integer, 9999, true, true},
        {"-999", Parse::Integer, -999, false, true},
        {"     ", Parse::Null, 0, true, true},
        {"  -42", Parse::Integer, -42, false, true},
        {" 42  ", Parse::Integer, 42, false, true},
        {"+42", Parse::Integer, 42, false, false},
        {" 4 2", Parse::Bad, 0, false, false},
        {"  1.5", Parse::Real, 0, false, false},
        {"1.000", Parse::Integer, 1, false, false},
        {"*****", Parse::Stars, 0, false, false},
        {"  1O", Parse::Bad, 0, false, false},
        {"   -", Parse::Bad, 0, false, false},
        {std::string("4\0\0", 3), Parse::Integer, 4, false, false},
        {std::string("  \0", 3), Parse::Null, 0, false, false},
        {"999999999999999999", Parse::Integer, 999999999999999999, false, true},
        {"-000000000000000001", Parse::Integer, -1, false, false}, // 19 bytes: general only
        {"   12345678901234567890", Parse::Wide, 0, false, false},
        {"1e5", Parse::Bad, 0, false, false}, // an exponent only in F fields
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE("field «" + c.field + "»");
        std::int64_t integer = 0;
        double real = 0;
        const Parse parse = engine::dbf::parseNumber(c.field, false, integer, real);
        ASSERT_EQ(parse, c.parse);
        if (parse == Parse::Integer) {
            EXPECT_EQ(integer, c.value);
        }

        if (c.field.size() <= 8) {
            // The reader takes the 8 bytes that end where the field ends: the bytes before the
            // field are another field's digits, which it must not read.
            const std::string record = "99999999" + c.field;
            std::int64_t v = -1;
            const int got = engine::dbf::parseDigits(record.data() + 8, c.field.size(), v);
            EXPECT_EQ(got >= 0, c.eightBytes);
            if (got == 0) {
                EXPECT_EQ(parse, Parse::Null);
            }
            if (got == 1) {
                EXPECT_EQ(parse, Parse::Integer);
                EXPECT_EQ(v, integer);
            }
#if defined(__SSE2__)
            // The pair reader takes the field beside one of digits (in either place), or beside
            // itself, exactly where the eight-byte reader gives a value, and reads it as that.
            const std::string digits = "99999999" + std::string(c.field.size(), '7');
            const engine::dbf::DigitPairs pairs(c.field.size());
            const std::int32_t sevens = std::stoi(std::string(c.field.size(), '7'));
            const std::pair<const std::string *, const std::string *> both[] = {
                {&record, &digits}, {&digits, &record}, {&record, &record}};
            for (const auto &[a, b] : both) {
                std::int32_t values[2] = {-1, -1};
                const bool took = pairs.read(a->data() + 8, b->data() + 8, values);
                EXPECT_EQ(took, got == 1);
                if (took) {
                    EXPECT_EQ(values[0], a == &record ? v : sevens);
                    EXPECT_EQ(values[1], b == &record ? v : sevens);
                }
                // Into the 16-bit values of a field of at most four bytes, alike.
                if (c.field.size() > 4)
                    continue;
                std::int16_t narrow[2] = {-1, -1};
                EXPECT_EQ(pairs.read(a->data() + 8, b->data() + 8, narrow), took);
                if (took) {
                    EXPECT_EQ(narrow[0], values[0]);
                    EXPECT_EQ(narrow[1], values[1]);
                }
            }
#endif
        }
        if (c.field.size() <= 18) {
            bool null = false;
            std::int64_t v = -1;
            const bool took = engine::dbf::parsePlainInteger(
                c.field.data(), c.field.data() + c.field.size(), null, v);
            EXPECT_EQ(took, c.plain);
            if (took && null) {
                EXPECT_EQ(parse, Parse::Null);
            }
            if (took && !null) {
                EXPECT_EQ(parse, Parse::Integer);
                EXPECT_EQ(v, integer);
            }
        }
    }
}

// With an exponent allowed (F fields), the general reader gives a real; a value a double
// cannot hold is out of range when too large and zero when too small.
TEST(NumberReaders, GeneralReaderTakesExponentsInFloatFields)
{
    std::int64_t integer = 0;
    double real = 0;
    EXPECT_EQ(engine::dbf::parseNumber(" 1.5e3", true, integer, real), Parse::Real);
    EXPECT_EQ(real, 1500.0);
    EXPECT_EQ(engine::dbf::parseNumber("-2E-2", true, integer, real), Parse::Real);
    EXPECT_DOUBLE_EQ(real, -0.02);
    EXPECT_EQ(engine::dbf::parseNumber("1e999", true, integer, real), Parse::OutOfRange);
    EXPECT_EQ(engine::dbf::parseNumber("1e-999", true, integer, real), Parse::Real);
    EXPECT_EQ(real, 0.0);
    EXPECT_EQ(engine::dbf::parseNumber("1e", true, integer, real), Parse::Bad);
}

} // namespace
