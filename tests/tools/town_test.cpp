// The town writer's knobs: each changes the fields it names and no other, and a width for a
// field that the table lacks is refused rather than leaving the table as it was.
#include "town.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The fields as "NAME C20" items.
std::vector<std::string> described(const dbfwriter::Table &t)
{
    // Decimals are left out, so a change to them alone would pass unseen here.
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
    // Each case lists the whole field row, so a knob that touched a neighbouring field fails too.
    // The MESTO case also passes a width for FIRMA's NAME and expects its own NAME at 100, not 90.
    // The last case sets both knobs on one field: DOM goes from C6 to N20.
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
        // EXPECT rather than ASSERT, so one failing case does not hide the ones after it; c.what
        // tells them apart.
        EXPECT_EQ(described(t), c.fields) << c.what;
        EXPECT_TRUE(t.records.empty()) << c.what;
    }
}

TEST(TownWriter, AWidthOfAFieldTheTableLacksIsRefused)
{
    // No rows are needed: tables() asks layout() for the fields before it looks at the rows.
    town::Town<std::string> t;
    // The first width is valid and must be taken without complaint; only KV, which Punkt lacks,
    // may raise the error.
    t.widths = {{town::Table::Punkt, "NAME", 60}, {town::Table::Punkt, "KV", 20}};
    // The exception is caught by hand because its text is checked too: it must name both the file
    // and the field.
    try {
        (void)town::tables(t);
        FAIL() << "the width of a missing field was taken";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Punkt.dbf has no field KV");
    }
}

} // namespace
