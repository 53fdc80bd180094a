// The backup words in a fixed time zone (and in UTC when the zone can't be had).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "apps/backupwords/backupwords.hpp"
#include "testkit/env.hpp"

namespace backupwords {
namespace {

// 2024-03-05 09:07 in UTC.
constexpr std::int64_t mar5 = 1709629620;

// The rows sit at the edges between phrasings: 9 h, 7 min and 60 s before 09:07 is 23:59 the day
// before, and 365 days after 5 March 2024 is 5 March 2025, where the year starts to be shown. The
// last row is only about two months old, yet the year has changed.
TEST(BackupWords, WhenInTheLocalZone) {
    // Each change of TZ is followed by tzset, because localtime_r isn't required to read the
    // variable again by itself.
    testkit::Env_Guard tz{"TZ", "UTC"};
    ::tzset();
    struct Case {
        std::int64_t made, now;
        Older older;
        std::string words;
    } cases[] = {
        {0, mar5, Older::Date_And_Clock, "never"},
        {-5, mar5, Older::Date_And_Clock, "never"},
        {mar5, mar5 + 3600, Older::Date_And_Clock, "today at 09:07"},
        {mar5 - 9 * 3600 - 7 * 60 - 60, mar5, Older::Date_And_Clock, "yesterday at 23:59"},
        {mar5, mar5 + 7 * 86400, Older::Date_And_Clock, "5 Mar at 09:07"},
        {mar5, mar5 + 365 * 86400, Older::Date_And_Clock, "5 Mar 2024 at 09:07"},
        {mar5, mar5 + 365 * 86400, Older::Date, "5 Mar 2024"},
        {1704016800, 1709629620, Older::Date_And_Clock, "31 Dec 2023 at 10:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(when_words(c.made, c.now, c.older), c.words) << c.made;
    EXPECT_EQ(when_words_to_the_second(mar5 + 42, mar5 + 3600), "today at 09:07:42");
    EXPECT_EQ(when_words_to_the_second(mar5 + 5, mar5 + 365 * 86400), "5 Mar 2024 at 09:07:05");
    // The zone moves the clock and the day.
    testkit::Env_Guard east{"TZ", "Asia/Tokyo"};
    ::tzset();
    // Tokyo is nine hours ahead of UTC, so 09:07 becomes 18:07.
    EXPECT_EQ(when_words(mar5, mar5 + 7 * 86400), "5 Mar at 18:07");
    testkit::Env_Guard none{"TZ", "Nowhere/Not_A_Zone"};
    ::tzset();
    EXPECT_EQ(when_words(mar5, mar5 + 7 * 86400), "5 Mar at 09:07") << "an unknown zone reads as UTC";
    ::unsetenv("TZ");
    ::tzset();
}

// Backups whose labels would read alike are told apart by their seconds, and those of
// one second by a count from the last; another computer's suffix keeps its label its own.
TEST(BackupWords, LabelsThatWouldReadAlikeAreToldApart) {
    testkit::Env_Guard tz{"TZ", "UTC"};
    ::tzset();
    // In "one second" the count starts at the end of the list: index 1 is met first and keeps its
    // label, index 0 becomes "(2)". In "one minute" the third backup stays without seconds, as its
    // short label is unique.
    struct Case {
        const char* what;
        std::vector<Labelled> list;
        std::vector<std::string> labels;
    } cases[] = {
        {"minutes apart", {{mar5, ""}, {mar5 + 60, ""}}, {"Today at 09:07", "Today at 09:08"}},
        {"one minute",
         {{mar5 + 3, ""}, {mar5 + 47, ""}, {mar5 + 60, ""}},
         {"Today at 09:07:03", "Today at 09:07:47", "Today at 09:08"}},
        {"one second",
         {{mar5 + 3, ""}, {mar5 + 3, ""}, {mar5 + 9, ""}},
         {"Today at 09:07:03 (2)", "Today at 09:07:03", "Today at 09:07:09"}},
        {"another computer", {{mar5, ""}, {mar5 + 5, " (laptop)"}}, {"Today at 09:07", "Today at 09:07 (laptop)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(when_labels(c.list, mar5 + 3600), c.labels) << c.what;
    // In an earlier year told by their date alone, a day's two backups get their clocks.
    EXPECT_EQ(when_labels({{mar5, ""}, {mar5 + 3600, ""}}, mar5 + 365 * 86400, Older::Date),
              (std::vector<std::string>{"5 Mar 2024 at 09:07:00", "5 Mar 2024 at 10:07:00"}));
    ::unsetenv("TZ");
    ::tzset();
}

// The counts cover both sides of each comma, a sign that must not shift the grouping, and
// INT64_MIN, which has no positive counterpart in 64 signed bits.
TEST(BackupWords, CountsSizesAndCapitals) {
    struct Count {
        std::int64_t n;
        std::string words;
    } counts[] = {{0, "0"},
                  {999, "999"},
                  {1000, "1,000"},
                  {100000, "100,000"},
                  {1234567, "1,234,567"},
                  {-5, "-5"},
                  {-1234, "-1,234"},
                  {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& c : counts) EXPECT_EQ(count_words(c.n), c.words);
    // The unit follows the exact byte count, before rounding, so 999999 reads "1000 KB" and not "1
    // MB". Negative sizes are told in bytes.
    struct Size {
        std::int64_t bytes;
        std::string words;
    } sizes[] = {{-3, "-3 bytes"},       {999, "999 bytes"},     {1000, "1 KB"},
                 {999999, "1000 KB"},    {1600000, "2 MB"},      {999999999, "1000 MB"},
                 {2000000000, "2.0 GB"}, {1260000000, "1.3 GB"}, {3200000000, "3.2 GB"}};
    for (const auto& c : sizes) EXPECT_EQ(size_words(c.bytes), c.words);
    EXPECT_EQ(capital("backups from desk"), "Backups from desk");
    EXPECT_EQ(capital("Tanvo backups"), "Tanvo backups");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the 'c'
    // of "clair" is one. The first byte of "é" is not a to z, so nothing may change.
    EXPECT_EQ(capital("\xc3\xa9"
                      "clair"),
              "\xc3\xa9"
              "clair");
    EXPECT_EQ(capital(""), "");
}

// Units are matched exactly, so "12 kB" is read as a plain 12. "1e30 GB" is held at the largest
// value, while "nan" is refused although strtod accepts it.
TEST(BackupWords, NumbersReadBackOutOfWords) {
    struct Case {
        std::string text;
        std::int64_t size;
    } sizes[] = {{"3.2 GB", 3200000000}, {"512 bytes", 512}, {"12 kB", 12}, {"1.5 KB", 1500},
                 {"3.2GB", 0},           {"x GB", 0},        {"1 2 3", 0},  {"", 0},
                 {"1e30 GB", INT64_MAX}, {"nan GB", 0}};
    for (const auto& c : sizes) EXPECT_EQ(parse_size(c.text), c.size) << c.text;
    // Reading stops at the first character that is neither digit nor comma, so "12.5" gives 12 and
    // "-3" gives 0. The long run of nines stops after eighteen, as another digit might not fit.
    struct Int {
        std::string text;
        std::int64_t n;
    } ints[] = {{"1,204 files back", 1204},
                {"7 of them", 7},
                {"none", 0},
                {"  12,345", 12345},
                {"12.5", 12},
                {"-3", 0},
                {"99999999999999999999999", 999999999999999999}};
    for (const auto& c : ints) EXPECT_EQ(leading_int(c.text), c.n) << c.text;
}

}  // namespace
}  // namespace backupwords
