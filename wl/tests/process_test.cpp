// Starting commands and the dates: quoting that the shell reads back, detached starts,
// captured output, and names of months and days that wrap.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "testkit/testkit.hpp"
#include "wl/process.hpp"
#include "wl/wl.hpp"

namespace {

// Each sample aims at a different quoting hazard: lone single quotes, separators and options,
// command substitution, double quotes, and non-ASCII bytes.
TEST(WlProcess, LaunchLineIsOneShellWordOfTheCommand) {
    for (std::string cmd : {"it's", "foot --server", "a'b'c; rm -rf ~", "$(touch x) `y` \"z\"", "ünï'cödé"}) {
        std::string line = wl::launch_line(cmd);
        // The prefix with its space is 13 characters long, so `substr(13)` below leaves just the
        // quoted word.
        ASSERT_TRUE(line.starts_with("tanvo-launch "));
        // The shell turns the word back into exactly the command, as one argument.
        auto out = wl::tq_popen("set -- " + line.substr(13) + "; printf '%s|%d' \"$1\" $#", 4096);
        // `$#` being 1 shows that the word was neither split nor dropped, and `$1` that no
        // character changed.
        EXPECT_EQ(out, cmd + "|1") << line;
    }
}

TEST(WlProcess, SpawnRunsDetachedAndAnEmptyCommandNothing) {
    testkit::Temp_Dir dir;
    auto mark = dir.path / "ran";
    ASSERT_TRUE(wl::tq_spawn("echo $$ > '" + mark.string() + "'"));
    // The redirection creates the file before `echo` writes to it, so the wait is for a size above
    // zero. On an error `file_size` returns the largest value, which is why `ec` is tested as
    // well.
    EXPECT_TRUE(testkit::wait_for([&] {
        std::error_code ec;
        return std::filesystem::file_size(mark, ec) > 0 && !ec;
    }));
    EXPECT_TRUE(wl::tq_spawn(""));
}

TEST(WlProcess, PopenKeepsAtMostSizeLessOne) {
    // The size counts a terminator: 1 leaves room for no character, 4 for the three of "hel".
    EXPECT_EQ(wl::tq_popen("printf hello", 1), "");
    EXPECT_EQ(wl::tq_popen("printf hello", 4), "hel");
    EXPECT_EQ(wl::tq_popen("printf hello", 100), "hello");
    EXPECT_EQ(wl::tq_popen("", 100), "");
}

TEST(WlDates, NamesWrapAndMonthsAreNormalised) {
    // Month and weekday names follow the locale; "C" pins the English ones expected below.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(wl::tq_month_name(1), "January");
    EXPECT_EQ(wl::tq_month_name(13), "January");
    EXPECT_EQ(wl::tq_month_name(0), "December");
    // Days count from Sunday as 0, so -1 wraps to 6 and 7 to 0.
    EXPECT_EQ(wl::tq_wday_short(-1), "Sat");
    EXPECT_EQ(wl::tq_wday_short(7), "Sun");
    EXPECT_EQ(wl::tq_wday_name_ymd(2024, 2, 29), "Thu");
    auto now = wl::tq_month_info();
    auto next = wl::tq_month_info_off(12);
    EXPECT_EQ(next.year, now.year + 1);
    EXPECT_EQ(next.month, now.month);
    // Going back as many months as the current month's number lands on month 0: from March, -3
    // passes February and January and reaches December.
    auto back = wl::tq_month_info_off(-now.month);  // December of last year
    EXPECT_EQ(back.year, now.year - 1);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.days, 31);
    EXPECT_GE(wl::tq_week_start(), 0);
    EXPECT_LE(wl::tq_week_start(), 6);
    auto today = wl::tq_today();
    EXPECT_EQ(today.day, now.day);
}

}  // namespace
