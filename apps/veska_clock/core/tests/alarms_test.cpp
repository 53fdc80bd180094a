// The next ring the clock shows in Europe/Berlin, counting what the daemon rang; repeat
// days in words; the list's order and changes by id while the file is reread in another
// order.
#include <gtest/gtest.h>

#include <ctime>

#include "apps/veska_clock/core/alarms.hpp"
#include "testkit/env.hpp"

using namespace veska_clock;

namespace {

struct Berlin {
    testkit::Env_Guard tz{"TZ", "Europe/Berlin"};
    Berlin() { tzset(); }
    ~Berlin() { tzset(); }  // after the guard has put TZ back
};

std::int64_t local_ms(const char* text) {
    tm t{};
    strptime(text, "%Y-%m-%d %H:%M:%S", &t);
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&t)) * 1000;
}

TEST(ClockAlarms, NextRingCountsWhatRang) {
    Berlin berlin;
    constexpr std::uint8_t weekdays = 0x1F, wednesday = 1u << 2, once = 0;
    struct Case {
        const char* what;
        int hour;
        std::uint8_t days;
        bool on;
        const char* armed;  // local
        const char* rang;   // local, or null for none recorded
        const char* now;    // local
        const char* next;   // local, or null for none
    } cases[] = {
        // 2026-12-21 is a Monday.
        {"once, armed 30 s before", 7, once, true, "2026-12-21 06:59:30", nullptr, "2026-12-21 06:59:30",
         "2026-12-21 07:00:00"},
        {"once, armed at exactly 07:00", 7, once, true, "2026-12-21 07:00:00", nullptr, "2026-12-21 07:00:00",
         "2026-12-22 07:00:00"},
        {"once, its ring recorded", 7, once, true, "2026-12-21 06:00:00", "2026-12-21 07:00:00", "2026-12-21 07:00:05",
         nullptr},
        {"once, a ring recorded before it was re-armed", 7, once, true, "2026-12-21 08:00:00", "2026-12-21 07:00:00",
         "2026-12-21 08:00:00", "2026-12-22 07:00:00"},
        {"once, not rung while the daemon was away", 7, once, true, "2026-12-20 06:00:00", nullptr,
         "2026-12-21 12:00:00", "2026-12-20 07:00:00"},
        {"off", 7, weekdays, false, "2026-12-21 06:00:00", nullptr, "2026-12-21 06:00:00", nullptr},
        {"weekdays, Friday to Monday", 7, weekdays, true, "2026-12-01 00:00:00", nullptr, "2026-12-25 08:00:00",
         "2026-12-28 07:00:00"},
        {"Wednesdays, after its time on a Wednesday", 7, wednesday, true, "2026-12-01 00:00:00", nullptr,
         "2026-12-23 07:30:00", "2026-12-30 07:00:00"},
        {"weekdays, counting from a later ring", 7, weekdays, true, "2026-12-01 00:00:00", "2026-12-22 07:00:00",
         "2026-12-21 12:00:00", "2026-12-23 07:00:00"},
        // 02:00 doesn't exist that day: the C library moves it an hour on.
        {"once, into the gap of the spring change", 2, once, true, "2026-03-29 00:00:00", nullptr,
         "2026-03-29 00:00:00", "2026-03-29 03:00:00"},
    };
    for (const Case& c : cases) {
        Alarm a{"a1", c.hour, 0, 0, c.days, c.on, local_ms(c.armed), "", ""};
        Rang_Map rang;
        if (c.rang) rang["a1"] = local_ms(c.rang);
        std::int64_t want = c.next ? local_ms(c.next) : -1;
        EXPECT_EQ(alarm_next(a, rang, local_ms(c.now)), want) << c.what;
    }
}

TEST(ClockAlarms, TheNextAlarmOfTheList) {
    Berlin berlin;
    std::int64_t now = local_ms("2026-12-21 06:00:00");
    std::vector<Alarm> list = {
        {"a1", 7, 0, 0, 0, false, now, "", ""},
        {"a2", 8, 0, 0, 0, true, now, "", ""},
        {"a3", 8, 0, 0, 0x7F, true, now, "", ""},
    };
    EXPECT_EQ(next_alarm(list, {}, now), 1) << "a tie goes to the earlier";
    EXPECT_EQ(next_alarm(list, {{"a2", local_ms("2026-12-21 08:00:00")}}, now), 2);
    list.pop_back();
    EXPECT_EQ(next_alarm(list, {{"a2", local_ms("2026-12-21 08:00:00")}}, now), -1);
    EXPECT_EQ(rang_map({{false, "a2", 5}, {true, "t1", 6}, {false, "a2", 7}}), (Rang_Map{{"a2", 7}, {"t1", 6}}));
}

TEST(ClockAlarms, RepeatDaysInWords) {
    struct Case {
        std::uint8_t days;
        const char* text;
    } cases[] = {
        {0, "Once"},     {0x1F, "Weekdays"}, {0x60, "Weekends"}, {0x7F, "Every day"}, {0b10101, "Mon, Wed, Fri"},
        {0x3F, "Mon, Tue, Wed, Thu, Fri, Sat"}, {0x40, "Sun"}, {0xFF, "Every day"},
    };
    for (const Case& c : cases) EXPECT_EQ(days_text(c.days), c.text) << int(c.days);
}

TEST(ClockAlarms, OrderAndChangesById) {
    std::vector<Alarm> list;
    alarm_put(list, {"first", 7, 30, 0, 0, true, 0, "", ""});
    alarm_put(list, {"second", 7, 30, 0, 0, true, 0, "", ""});
    alarm_put(list, {"early", 6, 0, 0, 0, true, 0, "", ""});
    auto ids = [&] {
        std::vector<std::string> out;
        for (const Alarm& a : list) out.push_back(a.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"early", "first", "second"}));
    alarm_put(list, {"first", 23, 0, 0, 0, false, 0, "late now", ""});
    EXPECT_EQ(ids(), (std::vector<std::string>{"early", "second", "first"}));
    EXPECT_EQ(alarm_find(list, "first")->name, "late now");

    // A menu opened on "second" (second in the list); meanwhile another clock rewrites
    // clock.conf with the alarms in another order, and this clock rereads it. Delete acts
    // on the alarm the menu was opened on, not on whatever is second now.
    std::string opened_on = list[1].id;
    std::reverse(list.begin(), list.end());
    list = clockfile::parse(clockfile::compose({.alarms = list})).alarms;
    ASSERT_EQ(list[1].id, "second");
    std::swap(list[0], list[1]);
    ASSERT_NE(list[1].id, opened_on);
    EXPECT_TRUE(alarm_remove(list, opened_on));
    EXPECT_EQ(alarm_find(list, "second"), nullptr);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(alarm_remove(list, "second")) << "gone already: nothing else is removed";
    EXPECT_EQ(list.size(), 2u);
}

}  // namespace

namespace {

TEST(ClockAlarms, NewIds) {
    std::string first = new_id("a", 1'700'000'000'000), second = new_id("a", 1'700'000'000'000);
    EXPECT_TRUE(first.starts_with("a18bcfe568")) << first;
    EXPECT_NE(first, second);
    EXPECT_TRUE(new_id("t", 255).starts_with("tff"));
    for (char c : first.substr(1)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << first;
    // An id is one word of clock.conf: it reads back whole.
    clockfile::Clock_File f;
    f.timers.push_back({second, 1000, clockfile::Timer_State::Reset, 1000, "x"});
    EXPECT_EQ(clockfile::parse(clockfile::compose(f)).timers.at(0).id, second);
}

}  // namespace
