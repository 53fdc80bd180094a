// The clock applet: its chip's forms by where it sits and the bar's options, the world
// clocks of clock.conf checked against date(1), and a zone's time across a change of
// summer time checked against zdump(8).
#include <gtest/gtest.h>

#include <sstream>

#include "apps/tanvo_shell/applets/clock_applet.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/applets/weather.hpp"
#include "apps/worldclock/worldclock.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"
#include "veska/widgets/dates.hpp"

using namespace tanvo_shell;

// Each row is a bar's settings text parsed by shelltest::bar, and the chip must follow both the
// settings and the lane bar_lane gives for them. The rows also pin how strictly values are read:
// clock.seconds shows seconds for "true" but not for "yes", and clock.hours = 13 leaves the
// 24-hour form, so 0:30 stays "00:30" instead of "12:30 AM".
TEST(ClockChip, TheFormAndTextsFollowThePlaceAndTheOptions) {
    struct Case {
        const char* bar;
        veska::Time time;
        Clock_Form form;
        const char* label;
    } cases[] = {
        {"edge = top\n", {14, 5, 9}, Clock_Form::Line, "{date}  14:05"},
        {"edge = top\nclock.date = false\n", {14, 5, 9}, Clock_Form::Line, "14:05"},
        {"edge = top\nclock.date = false\nclock.seconds = yes\n", {14, 5, 9}, Clock_Form::Line, "14:05"},
        {"edge = top\nclock.date = false\nclock.seconds = true\n", {14, 5, 9}, Clock_Form::Line, "14:05:09"},
        {"edge = top\nclock.date = false\nclock.hours = 12\n", {0, 30, 0}, Clock_Form::Line, "12:30 AM"},
        {"edge = top\nclock.date = false\nclock.hours = 13\n", {0, 30, 0}, Clock_Form::Line, "00:30"},
        {"edge = top\nclock.date = false\nclock.hours = 12\n", {13, 7, 0}, Clock_Form::Line, "1:07 PM"},
        {"edge = top\nclock.layout = stacked\n", {14, 5, 9}, Clock_Form::Stacked, "14:05, {date}"},
        {"edge = bottom\nlanes = 2\nsize = 64\nclock.date = false\n", {14, 5, 9}, Clock_Form::Lanes, "14:05"},
        {"edge = left\nsize = 64\n", {14, 5, 9}, Clock_Form::Side, "14:05, {date}"},
    };
    for (const Case& c : cases) {
        // A new State and Ui for each row, so that no option or cached text carries over from the
        // row before.
        State s;
        s.clock_time = c.time;
        s.clock_date = {2025, 3, 30};
        panelconf::Bar b = shelltest::bar("b", c.bar);
        veska::Ui ui;
        Clock_Chip chip = clock_chip(s, ui, b, bar_lane(b));
        // "{date}" in a row stands for the long date, filled in from the same Ui the chip was
        // built with, so the table doesn't fix that date's wording.
        std::string want = c.label;
        if (auto at = want.find("{date}"); at != std::string::npos)
            want.replace(at, 6, veska::date_text(ui, s.clock_date));
        EXPECT_EQ(chip.form, c.form) << c.bar;
        EXPECT_EQ(chip.label, want) << c.bar;
        // Both date texts are checked for the rows with clock.date = false too: that option takes
        // the date out of the label, but the chip still carries it.
        EXPECT_EQ(chip.date, veska::date_text(ui, s.clock_date));
        EXPECT_EQ(chip.short_date, "30 Mar");
    }
}

namespace {

// The zone's "HH:MM YYYY-MM-DD" at Unix time t, by date(1).
std::string date_in(const std::string& zone, std::int64_t t) {
    // The zone goes in through the child's TZ, so the test's own time zone stays as it is. The
    // format has fixed columns, which the caller cuts by position: "20:30 2025-03-30" has the time
    // at 0 to 4 and the day at 14 and 15.
    auto r = testkit::run({"date", "-d", "@" + std::to_string(t), "+%H:%M %Y-%m-%d"}, {"TZ=" + zone});
    return r.status == 0 ? r.output.substr(0, r.output.find('\n')) : "date failed: " + r.output;
}

}  // namespace

TEST(WorldClocks, LabelsZonesAndTimesAgreeWithDate) {
    // Nine lines give five clocks, in the order of the file. The unknown zone, the empty value,
    // the line without "=" and the key "worlds" are dropped, while a zone named twice stays twice.
    // Without a label the name comes from the zone's last part, with "_" as a space; a given label
    // loses its outer spaces.
    auto w = world_parse(
        "world = Asia/Tokyo\nworld = Asia/Tokyo Tokyo office\nworld = Mars/Base\nworld =\nworld\n"
        "worlds = Europe/Paris\nworld = America/New_York\nworld = Pacific/Kiritimati\nworld = Pacific/Pago_Pago "
        "  Samoa  \n");
    std::vector<std::string> labels;
    for (const World_Clock& c : w) labels.push_back(c.name);
    EXPECT_EQ(labels, (std::vector<std::string>{"Tokyo", "Tokyo office", "New York", "Kiritimati", "Samoa"}));
    // 2025-03-30 11:30 UTC: +14 is already on the 31st, -11 still on the 30th.
    const std::int64_t t = 1743334200;
    // The day that day_offset is counted from. At 11:30 UTC Kiritimati has 01:30 on the 31st, an
    // offset of 1, and Pago Pago 00:30 on the 30th, an offset of 0.
    const veska::Date utc_date{2025, 3, 30};
    for (const World_Clock& c : w) {
        auto row = world_row(c, std::chrono::sys_seconds{std::chrono::seconds{t}}, utc_date);
        ASSERT_TRUE(row) << c.zone;
        char hm[8];
        std::snprintf(hm, sizeof hm, "%02d:%02d", row->hour, row->minute);
        std::string want = date_in(c.zone, t);
        EXPECT_EQ(std::string(hm), want.substr(0, 5)) << c.zone;
        // Subtracting day numbers is enough because both possible days, the 30th and the 31st, lie
        // in March.
        int day = std::stoi(want.substr(14, 2));
        EXPECT_EQ(row->day_offset, day - 30) << c.zone << " " << want;
    }
    // Late in the evening UTC the far west is a day behind... and early in the morning ahead.
    const std::int64_t early = 1743294600;  // 2025-03-30 00:30 UTC
    // Samoa is the last line of the text, hence back(). Eleven hours before 00:30 on the 30th is
    // 13:30 on the 29th.
    auto samoa = world_row(w.back(), std::chrono::sys_seconds{std::chrono::seconds{early}}, utc_date);
    ASSERT_TRUE(samoa);
    EXPECT_EQ(samoa->day_offset, -1) << "Yesterday";
    EXPECT_EQ(worldclock::zone_city("America/Argentina/Buenos_Aires"), "Buenos Aires");
    EXPECT_EQ(worldclock::zone_city("UTC"), "UTC");
}

// zdump lists the last second before each change and the first one after it, which is where a
// wrong offset shows. Lord Howe is there because its clocks move by half an hour, not a whole one.
TEST(WorldClocks, ATimeAcrossSummerTimeAgreesWithZdump) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
        const std::chrono::time_zone* z = worldclock::find_zone(zone);
        ASSERT_TRUE(z) << zone;
        auto r = testkit::run({"zdump", "-v", "-c", "2025,2026", zone}, {"LC_ALL=C"});
        ASSERT_EQ(r.status, 0) << r.output;
        // "Europe/Berlin  Sun Mar 30 00:59:59 2025 UT = Sun Mar 30 01:59:59 2025 CET isdst=0 gmtoff=3600"
        std::istringstream in(r.output);
        int checked = 0;
        for (std::string line; std::getline(in, line);) {
            auto eq = line.find(" UT = ");
            if (eq == std::string::npos) continue;
            struct tm ut{}, loc{};
            // Skips the zone's name; the space that opens the format matches however many blanks
            // follow it. The local time begins 6 characters after eq, the length of " UT = ".
            const char* rest = strptime(line.c_str() + std::string(zone).size(), " %a %b %d %H:%M:%S %Y", &ut);
            const char* rest2 = strptime(line.c_str() + eq + 6, "%a %b %d %H:%M:%S %Y", &loc);
            if (!rest || !rest2 || ut.tm_year + 1900 < 2025) continue;  // the far ends of time
            // timegm reads the fields as UTC, so the test machine's own zone doesn't enter into
            // it.
            auto at = worldclock::local_at(*z, std::chrono::sys_seconds{std::chrono::seconds{timegm(&ut)}});
            ASSERT_TRUE(at) << line;
            EXPECT_EQ(*at, (worldclock::Local{loc.tm_year + 1900, loc.tm_mon + 1, loc.tm_mday, loc.tm_hour, loc.tm_min,
                                              loc.tm_sec}))
                << line;
            ++checked;
        }
        // Lines that don't parse are skipped, so without this count the loop could pass having
        // compared nothing.
        EXPECT_GE(checked, 4) << zone << ": two changes, each seen from both sides\n" << r.output;
    }
    EXPECT_FALSE(worldclock::find_zone("Mars/Base"));
    EXPECT_TRUE(worldclock::find_zone("US/Eastern")) << "a link";
}

TEST(ClockApplet, TheCalendarMovesBetweenBarsAndFreshensTheForecast) {
    State s;
    s.weather.on = s.weather.have_place = true;
    // The command is not run here, so its fetch is still outstanding at the next toggle, which
    // must therefore start none. Toggling from another surface moves the calendar there; toggling
    // from the one that shows it closes it, leaving 0.
    veska::Cmd<Msg> c = clock_toggle(s, 5, 0);
    EXPECT_EQ(s.calendar_surface, 5u);
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job) << "a forecast never fetched is fetched";
    EXPECT_EQ(clock_toggle(s, 6, 0).core.kind, veska::Cmd_Kind::None) << "one fetch at a time";
    EXPECT_EQ(s.calendar_surface, 6u);
    clock_toggle(s, 6, 0);
    EXPECT_EQ(s.calendar_surface, 0u);
}
