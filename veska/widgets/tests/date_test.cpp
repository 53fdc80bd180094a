// Day arithmetic against std::chrono, the locale's date and time texts, and the month
// calendar by pointer and keys, alone and in its date field.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/dates.hpp"

using namespace it;
namespace pf = platform;
namespace ch = std::chrono;

// Each date goes both ways, to its ordinal and back, and std::chrono gives the expected count. The
// first and last days of January, February, March and December are enough to catch a slip at the
// leap day or at the turn of a year.
TEST(Dates, OrdinalsMatchChronoOverTwentyThousandYears) {
    const std::int64_t epoch = 719163;  // ordinal of 1970-01-01
    for (int y = -10000; y <= 10000; ++y) {
        for (int m : {1, 2, 3, 12}) {
            int last = month_length(y, m);
            for (int d : {1, last}) {
                ch::year_month_day ymd{ch::year(y), ch::month(unsigned(m)), ch::day(unsigned(d))};
                ASSERT_TRUE(ymd.ok()) << y << '-' << m << '-' << d;
                std::int64_t want = ch::sys_days(ymd).time_since_epoch().count() + epoch;
                Date date{y, std::int8_t(m), std::int8_t(d)};
                ASSERT_EQ(date_ordinal(date), want) << y << '-' << m << '-' << d;
                ASSERT_EQ(date_from_ordinal(want), date);
            }
        }
    }
    // Day 1 is 1 January of year 1, a Monday, so ordinals that are multiples of 7 are Sundays.
    // These fixed values don't lean on the epoch constant above.
    EXPECT_EQ(date_ordinal({1, 1, 1}), 1);
    EXPECT_EQ(weekday_of(7), Weekday::Sunday);
    EXPECT_EQ(weekday_of(date_ordinal({2026, 12, 1})), Weekday::Tuesday);
}

TEST(Dates, InvalidDatesAndTheLimits) {
    // date_ordinal answers 0 for a date that doesn't exist. The sweep above also reaches 0 for a
    // real day, 31 December of year 0, so a 0 alone doesn't tell the two apart.
    const Date bad[] = {{2025, 2, 29},
                        {2024, 13, 1},
                        {2024, 0, 1},
                        {2024, 4, 31},
                        {2024, 1, 0},
                        {25'252'734'927'766'553, 1, 1},
                        {-25'252'734'927'766'553, 1, 1}};
    for (Date d : bad) EXPECT_EQ(date_ordinal(d), 0) << d.year << '-' << int(d.month) << '-' << int(d.day);
    EXPECT_NE(date_ordinal({2024, 2, 29}), 0);
    // The largest accepted year times 365.2425 days is about 9.22e18, just under the int64
    // maximum. One year further, in either direction, is refused in the list above.
    EXPECT_NE(date_ordinal({25'252'734'927'766'552, 12, 31}), 0);
    // Both ends of int64 lie outside the accepted years, so they give a default Date instead of
    // wrapping round.
    EXPECT_EQ(date_from_ordinal(std::numeric_limits<std::int64_t>::max()), Date{});
    EXPECT_EQ(date_from_ordinal(std::numeric_limits<std::int64_t>::min()), Date{});
    Date far{-25'252'734'927'766'552, 1, 1};
    EXPECT_EQ(date_from_ordinal(date_ordinal(far)), far);
}

// The month moves first, then the day is cut to that month's length: 31 January plus one month is
// the 28th, or the 29th in a leap year. Going back 25 months from January 2026 passes two whole
// years and one month more, to December 2023.
TEST(Dates, AddingMonthsClampsTheDay) {
    EXPECT_EQ(date_add_months({2025, 1, 31}, 1), (Date{2025, 2, 28}));
    EXPECT_EQ(date_add_months({2024, 1, 31}, 1), (Date{2024, 2, 29}));
    EXPECT_EQ(date_add_months({2026, 1, 15}, -1), (Date{2025, 12, 15}));
    EXPECT_EQ(date_add_months({2026, 1, 15}, -25), (Date{2023, 12, 15}));
}

TEST(Dates, TextsFollowTheLocale) {
    vr::View_Rig r;
    r.build();
    EXPECT_EQ(date_text(r.ui(), {2026, 12, 17}), "17 December 2026");
    EXPECT_EQ(date_text(r.ui(), {2026, 0, 17}), "");
    // The format decides only the order of the parts here: the month is still written by name, the
    // dashes become spaces and 05 loses its zero.
    r.rt.locale.date_format = "%Y-%m-%d";
    r.build();
    EXPECT_EQ(date_text(r.ui(), {2026, 3, 5}), "2026 March 5");
    // On the 12-hour clock hour 0 reads as 12 AM and hour 12 stays 12 PM. An explicit Clock wins
    // over the locale; the last call of this test passes none, so time_24h and the locale's own pm
    // text decide.
    EXPECT_EQ(time_text(r.ui(), {0, 5, 0}, false, Clock::H12), "12:05 AM");
    EXPECT_EQ(time_text(r.ui(), {13, 0, 9}, true, Clock::H24), "13:00:09");
    EXPECT_EQ(time_text(r.ui(), {12, 30, 0}, false, Clock::H12), "12:30 PM");
    r.rt.locale.time_24h = false;
    r.rt.locale.pm = "nachm.";
    r.build();
    EXPECT_EQ(time_text(r.ui(), {23, 59, 0}, false), "11:59 nachm.");
}

namespace {

// The ordinal makes a picked day comparable as a plain int: 17 December 2026 is 739967.
Msg date_picked(const Ev<Date>& e) {
    return Msg{int(date_ordinal(e.value))};
}

// A calendar of December 2026, weeks starting on Monday.
struct Cal_Scene {
    vr::Event_Rig r{{640, 480}};
    Date value{2026, 12, 17};
    Node cal{};
    // The lowest int64 leaves every day allowed until a test raises it.
    std::int64_t min = std::numeric_limits<std::int64_t>::min();
    Cal_Scene() {
        r.rt.locale.first_weekday = 1;
        // The view reads value and min through this, so a test's change to them shows at the next
        // build. A pick only sends a message; value stays as it was unless the test sets it.
        r.view = [this](Ui& ui) { cal = calendar(ui, value, handler_fn(date_picked), {.min = min}); };
        r.build();
    }
    Calendar_State& st() { return *calendar_state(r.t(), cal); }
};

}  // namespace

TEST(Calendar, TheGridStartsOnTheWeekStart) {
    Cal_Scene s;
    // Six weeks of seven days, whatever the month. 1 December 2026 is a Tuesday, so a Monday start
    // puts 30 November in cell 0 and 10 January in cell 41.
    ASSERT_EQ(s.st().cells.size(), 42u);
    EXPECT_EQ(date_from_ordinal(s.st().first), (Date{2026, 11, 30}));
    EXPECT_EQ(date_from_ordinal(s.st().first + 41), (Date{2027, 1, 10}));
    const Node_Data& first = *node_get(s.r.t(), s.st().cells[0]);
    EXPECT_EQ(first.access.name, "Monday 30 November 2026");
    // A day's cell index is its ordinal less that of the first cell: 17 here.
    Node seventeenth = s.st().cells[std::size_t(date_ordinal(s.value) - s.st().first)];
    EXPECT_TRUE(has_state(*node_get(s.r.t(), seventeenth), A11y_State::Selected));

    // A click on a day picks it; the header buttons change the month.
    s.r.click(s.r.centre(s.st().cells[1]));
    EXPECT_EQ(s.r.msgs(), std::vector<int>{int(date_ordinal({2026, 12, 1}))});
    EXPECT_EQ(s.r.t().focus, s.cal);
    calendar_nav(s.r.ui(), s.cal, 1);
    s.r.turn();
    EXPECT_EQ(s.st().view_month, 1);
    EXPECT_EQ(s.st().view_year, 2027);
}

// A reader hears each day alone, a cell of the month's grouping that names its weekday and
// date, and today's says so; the weeks and the weekday headers only lay the days out (in a table
// a reader reads a week whole at each move into it). The cursor's day is the calendar's active
// item and follows its keys.
TEST(Calendar, TheDaysAreCellsReadAloneWhoseActiveOneFollowsTheCursor) {
    Cal_Scene s;
    Tree& t = s.r.t();
    Node first = s.st().cells[0];
    const Node_Data& cell = *node_get(t, first);
    const Node_Data& week = *node_get(t, cell.parent);
    const Node_Data& grid = *node_get(t, week.parent);
    EXPECT_EQ(cell.access.role, Role::Cell);
    EXPECT_TRUE(has_state(cell, A11y_State::Focusable));
    EXPECT_EQ(week.access.role, Role::None);
    EXPECT_EQ(grid.access.role, Role::Group);
    EXPECT_EQ(grid.access.name, "December 2026");
    const Node_Data& head = *node_get(t, grid.first);
    EXPECT_EQ(head.access.role, Role::None);
    EXPECT_EQ(node_get(t, head.first)->access.role, Role::None) << "the weekday is in each day's name";
    // Holds only for days within the six weeks shown. It reads the state afresh at each call, so
    // it still fits after the month has changed.
    auto cell_of = [&](Date d) { return s.st().cells[std::size_t(date_ordinal(d) - s.st().first)]; };
    EXPECT_EQ(node_get(t, s.cal)->access.active, cell_of({2026, 12, 17}));
    set_focus(s.r.ui(), s.cal, true);
    s.r.key(pf::Key::Right);
    EXPECT_EQ(node_get(t, s.cal)->access.active, cell_of({2026, 12, 18}));
    s.r.key(pf::Key::Page_Down);  // into January: its cells come with the build
    s.r.turn();
    EXPECT_EQ(node_get(t, s.cal)->access.active, cell_of({2027, 1, 18}));
    // Today's day says it is today; no other does.
    s.value = today();
    s.r.build();
    s.r.turn();
    int todays = 0;
    for (Node c : s.st().cells) {
        const std::string_view name = node_get(t, c)->access.name;
        if (name.ends_with(", today")) {
            ++todays;
            EXPECT_EQ(c, cell_of(today())) << name;
        }
    }
    EXPECT_EQ(todays, 1);
}

TEST(Calendar, KeysMoveTheCursorAndTheViewFollows) {
    struct Step {
        pf::Key key;
        Date want;
    };
    Cal_Scene s;
    s.value = {2025, 1, 31};
    s.r.build();
    set_focus(s.r.ui(), s.cal, true);
    // Each step starts where the one before ended. Page Down cuts the 31st to 28 February, and
    // Page Up then gives 28 January: the cut day is not remembered. Down from 29 January crosses
    // into February, and Home and End go to the Monday and Sunday of that week.
    const Step steps[] = {
        {pf::Key::Page_Down, {2025, 2, 28}}, {pf::Key::Page_Up, {2025, 1, 28}}, {pf::Key::Right, {2025, 1, 29}},
        {pf::Key::Down, {2025, 2, 5}},       {pf::Key::Home, {2025, 2, 3}},     {pf::Key::End, {2025, 2, 9}},
        {pf::Key::Left, {2025, 2, 8}},       {pf::Key::Up, {2025, 2, 1}},
    };
    for (const Step& st : steps) {
        s.r.key(st.key);
        EXPECT_EQ(s.st().cursor, st.want) << int(st.key);
        EXPECT_EQ(s.st().view_month, st.want.month);
    }
    s.r.key(pf::Key::Enter);
    EXPECT_EQ(s.r.msgs(), std::vector<int>{int(date_ordinal({2025, 2, 1}))});
    // The calendar reports Escape as not handled, which leaves the key to whatever holds the
    // calendar.
    EXPECT_FALSE(calendar_key(s.r.ui(), Key::Escape, {}));
}

TEST(Calendar, InvalidValuesSelectNothingAndDisabledDaysAreNotPicked) {
    Cal_Scene s;
    s.value = {2026, 0, 1};
    s.r.build();
    for (Node c : s.st().cells) EXPECT_FALSE(has_state(*node_get(s.r.t(), c), A11y_State::Selected));

    Cal_Scene b;
    b.value = {2024, 1, 31};
    b.min = date_ordinal({2024, 2, 1});
    b.r.build();
    set_focus(b.r.ui(), b.cal, true);
    b.r.key(pf::Key::Enter);
    EXPECT_TRUE(b.r.msgs().empty()) << "the 31st lies before the first allowed day";
    // The cursor may stand on a day that can't be picked and still move on from it: 31 January
    // goes to 29 February, which is past min, so the next Enter sends it.
    b.r.key(pf::Key::Page_Down);
    EXPECT_EQ(b.st().cursor, (Date{2024, 2, 29}));
    b.r.key(pf::Key::Enter);
    EXPECT_EQ(b.r.msgs(), std::vector<int>{int(date_ordinal({2024, 2, 29}))});
}

TEST(Date_Field, OpensItsCalendarAndAPickClosesItAndFocusesTheField) {
    vr::Event_Rig r{{640, 480}};
    Date value{2026, 12, 17};
    Node field{};
    r.view = [&](Ui& ui) { field = date_field(ui, value, handler_fn(date_picked), {.label = "Due"}); };
    r.build();
    r.click(r.centre(field));
    ASSERT_EQ(r.overlays().size(), 1u);
    EXPECT_TRUE(has_state(*node_get(r.t(), field), A11y_State::Expanded));
    // The calendar isn't returned by date_field, so the test reaches it through the focus that
    // opening gave it.
    Node cal = r.t().focus;
    ASSERT_NE(calendar_state(r.t(), cal), nullptr) << "the calendar takes the focus";
    r.key(pf::Key::Right);
    r.key(pf::Key::Enter);
    EXPECT_EQ(r.msgs(), std::vector<int>{int(date_ordinal({2026, 12, 18}))});
    r.turn();
    EXPECT_TRUE(r.overlays().empty());
    EXPECT_EQ(r.t().focus, field);
}
