// Sizes, counts, times and kinds in words, at their boundaries; times with TZ and the
// clock fixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/words/words.hpp"

namespace veska_files::words_test {
namespace {

// Each row holds one count and the result of all three size styles, so a shift in any boundary
// shows beside the other two. At 10,240 bytes human_size keeps its decimal while size_round drops
// it; at 1000 bytes only size_words has left plain bytes, because its units step by 1000.
TEST(Words, Sizes) {
    const struct {
        std::int64_t n;
        const char *human, *round, *words;
    } cases[] = {
        {0, "0 B", "0 B", "0 bytes"},
        {1, "1 B", "1 B", "1 byte"},
        {2, "2 B", "2 B", "2 bytes"},
        {-3, "-3 B", "-3 B", "-3 bytes"},
        {999, "999 B", "999 B", "999 bytes"},
        {1000, "1000 B", "1000 B", "1 kB"},
        {1023, "1023 B", "1023 B", "1 kB"},
        {1024, "1.0 KB", "1.0 KB", "1 kB"},
        {1536, "1.5 KB", "1.5 KB", "2 kB"},
        {10'239, "10.0 KB", "10.0 KB", "10 kB"},
        {10'240, "10.0 KB", "10 KB", "10 kB"},
        {15'872, "15.5 KB", "16 KB", "16 kB"},
        {999'999, "976.6 KB", "977 KB", "1000 kB"},
        {1'048'575, "1024.0 KB", "1024 KB", "1 MB"},
        {1'500'000'000, "1.4 GB", "1.4 GB", "1.5 GB"},
        {5'368'709'120, "5.0 GB", "5.0 GB", "5.4 GB"},
        {9'999'999'999, "9.3 GB", "9.3 GB", "10.0 GB"},
        {25'000'000'000, "23.3 GB", "23 GB", "25 GB"},
        {std::int64_t(1) << 40, "1024.0 GB", "1.0 TB", "1.1 TB"},
        {std::int64_t(1) << 50, "1048576.0 GB", "1024 TB", "1125.9 TB"},
    };
    // The count is streamed after each check, because one loop serves all rows and a failure would
    // not otherwise tell which row it came from.
    for (const auto& c : cases) {
        EXPECT_EQ(human_size(c.n), c.human) << c.n;
        EXPECT_EQ(size_round(c.n), c.round) << c.n;
        EXPECT_EQ(size_words(c.n), c.words) << c.n;
    }
}

// The bracket repeats the count without rounding: 1024 and 1025 both read "1.0 KB", and only the
// part in brackets tells them apart. Only exactly 1 takes the singular.
TEST(Words, FileSizeNamesTheExactCountInTheRightNumber) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B (0 bytes)"},          {1, "1 B (1 byte)"},           {2, "2 B (2 bytes)"},
        {999, "999 B (999 bytes)"},    {1000, "1000 B (1000 bytes)"}, {1023, "1023 B (1023 bytes)"},
        {1024, "1.0 KB (1024 bytes)"}, {1025, "1.0 KB (1025 bytes)"}, {1'048'576, "1.0 MB (1048576 bytes)"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(file_size_words(n), want) << n;
}

// The rows sit on both sides of the places where a comma appears. -5000 stays without one because
// count_words returns everything below 1000 as plain digits, and negative counts fall under that
// test.
TEST(Words, Counts) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {123'456, "123,456"},
        {1'000'000, "1,000,000"},
        {1'234'567, "1,234,567"},
        {-5000, "-5000"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(count_words(n), want) << n;
}

// Rounding goes up, so 5.1 s reads as 10 s and 61 s as 2 min. The row at 7170 guards the carry: 1
// h and 59.5 min rounds up to 60 min, which must read "about 2 h left" and not "1 h 60 min".
TEST(Words, TimeLeft) {
    const std::pair<double, const char*> cases[] = {
        {4.9, "a few seconds left"}, {5, "about 5 s left"},          {5.1, "about 10 s left"},
        {57, "about 60 s left"},     {60, "about 1 min left"},       {61, "about 2 min left"},
        {3599, "about 60 min left"}, {3600, "about 1 h left"},       {3601, "about 1 h 1 min left"},
        {7170, "about 2 h left"},    {7260, "about 2 h 1 min left"},
    };
    for (const auto& [s, want] : cases) EXPECT_EQ(time_left(s), want) << s;
}

// The last dot decides, a leading dot counts as one, and a trailing dot leaves no extension.
// "a.b/c" has a dot only before the slash, so it is a plain File; "pics.old" is a Folder whatever
// its name ends in.
TEST(Words, Kinds) {
    const struct {
        const char* name;
        bool dir;
        const char* want;
    } cases[] = {
        {"report.pdf", false, "PDF"}, {"archive.tar.gz", false, "GZ"}, {".bashrc", false, "BASHRC"},
        {"notes.", false, "File"},    {"Makefile", false, "File"},     {"photo.JPG", false, "JPG"},
        {"pics.old", true, "Folder"}, {"a.b/c", false, "File"},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_str(File_Entry{.name = c.name, .is_dir = c.dir}), c.want) << c.name;
}

// Unix seconds of a local calendar moment under the fixed zone.
std::int64_t at(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, hence the two subtractions. tm_isdst = -1 lets
    // mktime work out whether summer time holds on that date; a fixed 0 or 1 would move some of
    // the rows by an hour.
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_isdst = -1;
    return std::int64_t(std::mktime(&t));
}

TEST(Words, Times) {
    // The zone must be set before the table below is built, since at() converts through mktime
    // while the rows are initialised.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    constexpr std::int64_t ns = 1'000'000'000;
    const struct {
        std::int64_t when, now;
        const char* want;
    } cases[] = {
        {at(2026, 6, 10, 9, 5), at(2026, 6, 10, 18, 0), "Today 09:05"},
        {at(2026, 6, 9, 23, 50), at(2026, 6, 10, 0, 30), "Yesterday 23:50"},
        {at(2025, 12, 31, 12, 0), at(2026, 1, 1, 0, 30), "Yesterday 12:00"},
        {at(2025, 12, 30, 12, 0), at(2026, 1, 1, 0, 30), "30 Dec 2025"},
        {at(2026, 3, 3, 14, 2), at(2026, 6, 10, 12, 0), "3 Mar 14:02"},
        // The night after the clocks went forward (29 March): 24 hours before 00:30 on 30 March
        // is 23:30 on 28 March, so "yesterday" is the 28th and the 29th has its date.
        {at(2026, 3, 28, 10, 0), at(2026, 3, 30, 0, 30), "Yesterday 10:00"},
        {at(2026, 3, 29, 10, 0), at(2026, 3, 30, 0, 30), "29 Mar 10:00"},
    };
    // fmt_time_at takes the file's time in nanoseconds but the clock in seconds, so only the first
    // is multiplied.
    for (const auto& c : cases) EXPECT_EQ(fmt_time_at(c.when * ns, c.now), c.want) << c.want;
}

TEST(Words, FolderSizes) {
    // Sizes are put straight into the map, so the test measures no folder. "/srv/c" is left out on
    // purpose: a path that could be measured but has no entry gives "…", while paths that are not
    // measured give "—".
    State s = testing::state_for({"/tmp"});
    s.dir_sizes["/srv/a"] = {.bytes = 2048, .approx = false};
    s.dir_sizes["/srv/b"] = {.bytes = 2048, .approx = true};
    s.dir_sizes["archive:/x.zip!/docs"] = {.bytes = 1536};
    const std::pair<const char*, const char*> cases[] = {
        {"", "—"},
        {"recent://", "—"},
        {"uri:smb://nas/share", "—"},
        {"/srv/a", "2.0 KB"},
        {"/srv/b", "≥ 2.0 KB"},
        {"/srv/c", "…"},
        {"archive:/x.zip!/docs", "1.5 KB"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(dir_size_label(s, path), want) << path;
    // "/srv/a" still has its entry in the map, so the dash shows that the window's state is tested
    // before the lookup. The flag is then cleared so that the next check rests on the window's
    // path alone.
    s.win->remote = true;
    EXPECT_EQ(dir_size_label(s, "/srv/a"), "—");
    s.win->remote = false;
    s.win->path = "network://";
    EXPECT_EQ(dir_size_label(s, "/srv/a"), "—");
}

}  // namespace
}  // namespace veska_files::words_test
