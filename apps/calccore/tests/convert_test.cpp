/*
 * Checks the unit converter in three ways: a table of typed amounts with the exact text expected,
 * the size and order of the catalogue, and each pair of units against the GNU units program. Units
 * are named by their index in the catalogue's tables, so a reordered table fails here. The
 * comparison with GNU units needs `sh` and `units` to be on the machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "apps/calccore/convert.hpp"
#include "testkit/testkit.hpp"

using namespace calccore;

TEST(Convert, TheTableOfConversions) {
    struct Case {
        const char* amount;
        Unit_Kind kind;
        // Positions in the kind's table, so 7 and 3 under Length are miles and kilometres.
        int from, to;
        const char* result;
        bool exact;
        const char* summary;
    } cases[] = {
        {"1", Unit_Kind::Length, 7, 3, "1.60934", false, "1 mi \u2248 1.60934 km"},
        {"5", Unit_Kind::Length, 7, 3, "8.04672", true, "5 mi = 8.04672 km"},
        {"1", Unit_Kind::Length, 4, 1, "2.54", true, "1 in = 2.54 cm"},
        {"1234", Unit_Kind::Length, 7, 0, "1,985,930,496", true, "1234 mi = 1,985,930,496 mm"},
        {"100", Unit_Kind::Temperature, 1, 0, "37.7778", false, "100 \u00b0F \u2248 37.7778 \u00b0C"},
        {"0", Unit_Kind::Temperature, 0, 1, "32", true, "0 \u00b0C = 32 \u00b0F"},
        {"0", Unit_Kind::Temperature, 2, 0, "-273.15", true, "0 K = -273.15 \u00b0C"},
        {"37", Unit_Kind::Temperature, 0, 2, "310.15", true, "37 \u00b0C = 310.15 K"},
        {"1", Unit_Kind::Data, 8, 4, "1.07374", false, "1 GiB \u2248 1.07374 GB"},
        {"1", Unit_Kind::Data, 1, 0, "8", true, "1 B = 8 bit"},
        {"1", Unit_Kind::Volume, 3, 0, "5", true, "1 tsp = 5 ml"},
        {"100", Unit_Kind::Speed, 1, 2, "62.1371", false, "100 km/h \u2248 62.1371 mph"},
        {"1", Unit_Kind::Time, 6, 4, "365.25", true, "1 yr = 365.25 d"},
        {"1", Unit_Kind::Energy, 5, 0, "3,600,000", true, "1 kWh = 3,600,000 J"},
        {"5*12", Unit_Kind::Length, 4, 5, "5", true, "5*12 in = 5 ft"},
        {" 2 ", Unit_Kind::Weight, 2, 2, "2", true, " 2  kg = 2 kg"},
        {"2+", Unit_Kind::Length, 7, 3, "", false, ""},
        {"", Unit_Kind::Length, 7, 3, "", false, ""},
        {"   ", Unit_Kind::Length, 7, 3, "", false, ""},
        {"1/0", Unit_Kind::Length, 7, 3, "", false, ""},
        {"1", Unit_Kind::Temperature, 0, 3, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        Conversion r = converted(c.amount, c.kind, c.from, c.to, Angle::Degrees, 0);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.summary, c.summary);
        // Rows that yield no value are settled by their empty texts, so the flag is compared only
        // where there is a result.
        if (!r.result.empty()) {
            EXPECT_EQ(r.exact, c.exact);
        }
    }
    // The amount may use the last answer: 1500 metres come out as 1.5 kilometres.
    EXPECT_EQ(converted("ans", Unit_Kind::Length, 2, 3, Angle::Degrees, 1500).result, "1.5");
    // One index below the range and, next, one just past the nine length units. Both give 0
    // without reading the table.
    EXPECT_EQ(convert(1, Unit_Kind::Length, -1, 2), 0);
    EXPECT_EQ(convert(1, Unit_Kind::Length, 0, 9), 0);
}

TEST(Convert, TheCatalogue) {
    std::size_t total = 0;
    for (std::size_t k = 0; k < unit_kind_count; ++k) total += units_of(Unit_Kind(k)).size();
    // The sum of the tables: 9 + 7 + 3 + 12 + 9 + 5 + 7 + 13 + 6. Appending a unit changes this
    // figure and the pair count in the next test.
    EXPECT_EQ(total, 71u);
    // Fixed positions are checked because an index is what gets stored; a unit inserted in the
    // middle would shift them.
    EXPECT_EQ(units_of(Unit_Kind::Length)[7].name, "Miles");
    EXPECT_EQ(units_of(Unit_Kind::Length)[3].name, "Kilometres");
    EXPECT_EQ(units_of(Unit_Kind::Volume).size(), 12u);
    EXPECT_EQ(UNIT_KIND_NAMES[std::size_t(Unit_Kind::Energy)], "Energy");
}

// Every pair of units of a kind agrees with GNU units to 1e-9, one units process a kind.
TEST(Convert, EveryPairAgreesWithUnits) {
    // The name GNU units knows each unit by, in the catalogue's order.
    const std::vector<std::vector<std::string>> names = {
        {"mm", "cm", "m", "km", "inch", "ft", "yd", "mile", "nmi"},
        {"mg", "g", "kg", "tonne", "oz", "lb", "stone"},
        {"tempC", "tempF", "tempK"},
        {"ml", "l", "m^3", "5 ml", "15 ml", "brfloz", "brpint", "brgallon", "floz", "uscup", "uspint", "usgallon"},
        {"cm^2", "m^2", "hectare", "km^2", "inch^2", "ft^2", "yd^2", "acre", "mile^2"},
        {"m/s", "km/hr", "mph", "knot", "ft/s"},
        {"ms", "s", "minute", "hr", "day", "week", "julianyear"},
        {"bit", "byte", "kB", "MB", "GB", "TB", "KiB", "MiB", "GiB", "TiB", "kbit", "Mbit", "Gbit"},
        {"J", "kJ", "calorie", "kcal", "Wh", "kWh"},
    };
    ASSERT_EQ(names.size(), unit_kind_count);
    int pairs = 0;
    for (std::size_t k = 0; k < unit_kind_count; ++k) {
        auto kind = Unit_Kind(k);
        // The names are matched to units by position alone, so a missing one has to stop the test
        // before any question is asked.
        ASSERT_EQ(names[k].size(), units_of(kind).size()) << UNIT_KIND_NAMES[k];
        bool temperature = kind == Unit_Kind::Temperature;
        // Both amounts are exact in binary, so printing and reading them back adds no rounding
        // error.
        const double amount = temperature ? 37.5 : 3.25;
        std::ostringstream questions;
        // 17 significant digits are enough to carry any double through text unchanged.
        questions.precision(17);
        for (const std::string& from : names[k])
            for (const std::string& to : names[k]) {
                // GNU units treats temperature scales as functions, written tempC(37.5), because
                // they are not plain multiples of one another.
                if (temperature)
                    questions << from << "(" << amount << ")\n" << to << "\n";
                else
                    questions << amount << " " << from << "\n" << to << "\n";
            }
        // The questions go in as the argument `$1`, so the shell does not interpret them; the
        // second "sh" only fills `$0`. One run answers a whole kind, one line for each pair.
        testkit::Run_Result r =
            testkit::run({"sh", "-c", "printf '%s' \"$1\" | units -t -d 15 --quiet", "sh", questions.str()});
        ASSERT_EQ(r.status, 0) << r.output;
        std::istringstream answers(r.output);
        // Must loop in the same order as the questions were written, since the answers carry no
        // labels.
        for (std::size_t from = 0; from < names[k].size(); ++from)
            for (std::size_t to = 0; to < names[k].size(); ++to) {
                std::string line;
                ASSERT_TRUE(std::getline(answers, line)) << UNIT_KIND_NAMES[k];
                double want = std::strtod(line.c_str(), nullptr);
                double got = convert(amount, kind, std::int64_t(from), std::int64_t(to));
                // The tolerance is relative; the tiny constant keeps it above zero should the
                // wanted value be 0.
                EXPECT_NEAR(got, want, 1e-9 * std::fabs(want) + 1e-300)
                    << names[k][from] << " to " << names[k][to] << ": " << line;
                ++pairs;
            }
    }
    // The squares of the table sizes added up: 81 + 49 + 9 + 144 + 81 + 25 + 49 + 169 + 36. It
    // shows that no kind was skipped.
    EXPECT_EQ(pairs, 643);
}
