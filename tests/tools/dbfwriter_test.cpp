// The dBASE writer's cells, which make-sample-data's rows go through too: each fills its field
// exactly. The town writer's knobs: each changes the fields it names and no other, and a width
// for a field that the table lacks is refused rather than leaving the table as it was.
#include "dbf_writer.h"
#include "town.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(DbfWriter, ACellFillsItsFieldAndNoMore)
{
    struct Case {
        dbfwriter::Field field;
        std::string value;
        std::string cell;
    };
    const std::vector<Case> cases = {
        {{"C", 'C', 5}, "ab", "ab   "},
        {{"C", 'C', 3}, "abcdef", "abc"}, // cut to the field
        {{"N", 'N', 5}, "42", "   42"},
        {{"N", 'N', 3}, "", "   "},
        {{"F", 'F', 6, 2}, "-1.5", "  -1.5"},
        {{"I", 'I', 4}, "-2", std::string("\xFE\xFF\xFF\xFF", 4)},
        {{"I", 'I', 4}, "", std::string(4, '\0')},
        // An I field of another length than 4 still takes its length, so that the record
        // keeps the length the header gives it.
        {{"I", 'I', 6}, "1", std::string("\x01\0\0\0\0\0", 6)},
        {{"I", 'I', 2}, "258", std::string("\x02\x01", 2)},
    };
    for (const Case &c : cases) {
        std::string record(c.cell.size() + 1, '#');
        const char *end = dbfwriter::putCell(record.data(), c.field, c.value);
        EXPECT_EQ(end, record.data() + c.cell.size()) << c.field.type << " " << c.value;
        EXPECT_EQ(record, c.cell + "#") << c.field.type << " " << c.value;
    }
}

// The fields as "NAME C20" items.
std::vector<std::string> described(const dbfwriter::Table &t)
{
    std::vector<std::string> out;
    for (const auto &f : t.fields)
        out.push_back(f.name + " " + f.type + std::to_string(f.length));
    return out;
}

TEST(TownWriter, KnobsChangeTheFieldsTheyName)
{
    using town::Table;
    struct Case {
        const char *what;
        Table table;
        bool numericAddresses;
        std::vector<town::Width> widths;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases = {
        {"as stored",
         Table::Lico,
         false,
         {},
         {"LSCHET N8", "FAM C20", "IMIA C15", "OTCH C20", "PUNKT N4", "ULICA N4", "DOM C6",
          "KV C5"}},
        {"numeric addresses",
         Table::Lico,
         true,
         {},
         {"LSCHET N8", "FAM C20", "IMIA C15", "OTCH C20", "PUNKT N4", "ULICA N4", "DOM N6",
          "KV N5"}},
        {"numeric enterprise house",
         Table::FIRMA,
         true,
         {},
         {"LSCHET N8", "NAME C40", "PUNKT N4", "ULICA N4", "DOM N6"}},
        {"no address in the streets", Table::ULICA, true, {}, {"PUNKT N4", "ULICA N4", "NAME C30"}},
        {"widths of this table only",
         Table::MESTO,
         false,
         {{Table::MESTO, "NAME", 100}, {Table::MESTO, "NTLF", 12}, {Table::FIRMA, "NAME", 90}},
         {"LSCHET N8", "NTLF N12", "NAME C100"}},
        {"both",
         Table::FIRMA,
         true,
         {{Table::FIRMA, "DOM", 20}},
         {"LSCHET N8", "NAME C40", "PUNKT N4", "ULICA N4", "DOM N20"}},
    };
    for (const Case &c : cases) {
        const auto t = town::layout(c.table, c.numericAddresses, c.widths);
        EXPECT_EQ(described(t), c.fields) << c.what;
        EXPECT_TRUE(t.records.empty()) << c.what;
    }
}

TEST(TownWriter, AWidthOfAFieldTheTableLacksIsRefused)
{
    town::Town<std::string> t;
    t.widths = {{town::Table::Punkt, "NAME", 60}, {town::Table::Punkt, "KV", 20}};
    try {
        (void)town::tables(t);
        FAIL() << "the width of a missing field was taken";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Punkt.dbf has no field KV");
    }
}

} // namespace
