// Dates and times: day arithmetic on the proleptic Gregorian calendar, the locale's date
// and time texts, and the month calendar with its date field.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <source_location>
#include <string>

#include "veska/input/input.hpp"
#include "veska/paint/icon.hpp"
#include "veska/run/locale.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

struct Date {
    std::int64_t year = 0;
    std::int8_t month = 0, day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};
struct Time {
    std::int8_t hour = 0, minute = 0, second = 0;
    std::int32_t nano = 0;
    friend bool operator==(const Time&, const Time&) = default;
};
enum class Weekday : std::uint8_t { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };
enum class Clock : std::uint8_t { Locale, H24, H12 };

// Day numbers: 1 is 1 January of year 1. 0 for a date that does not exist or lies beyond
// the years whose day numbers fit in 64 bits.
std::int64_t date_ordinal(Date d);
Date date_from_ordinal(std::int64_t o);
Weekday weekday_of(std::int64_t ordinal);
Date date_add_months(Date d, std::int64_t n);
int month_length(std::int64_t year, int month);
bool date_valid(Date d);  // month 1–12, day 1–31, year not 0

struct Date_Time {
    Date date;
    Time time;
};
Date today();  // in UTC
Date_Time now_local();
// The local date and time at `unix_ns` nanoseconds after 1970 began (UTC's when the zone
// database has no local zone).
Date_Time local_at(std::int64_t unix_ns);

// The locale the Ui's widgets use (the run's, or the built-in default).
const Locale& ui_locale(const Ui& ui);
std::string date_text(const Ui& ui, Date d);
std::string time_text(const Ui& ui, Time t, bool seconds, Clock clock = Clock::Locale);

// ---- calendar ----

struct Calendar_State {
    std::int64_t view_year = 0;
    std::int8_t view_month = 1;
    Date cursor;
    Weekday week_start = Weekday::Monday;
    std::int64_t first = 0;  // ordinal of the top-left cell
    std::pmr::vector<Node> cells;
    bool shown = false;
    Date last_date;
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Calendar_State(const allocator_type& a) : cells(a) {}
};
struct Cal_Nav {
    Node cal{};
    int delta = 0;
};
struct Calendars {
    Node_Map<Calendar_State> states;
    Node_Map<Node> day_of;        // day cell → its calendar
    Node_Map<Node> field_of_cal;  // calendar → its date field
    Node_Map<Handler<Date>> handlers;
    Node_Map<Cal_Nav> nav;
    explicit Calendars(Tree& t)
        : states(t),
          day_of(t, Map_Phase::Forget),
          field_of_cal(t, Map_Phase::Forget),
          handlers(t, Map_Phase::Forget),
          nav(t, Map_Phase::Forget) {}
};
Calendar_State* calendar_state(Tree& t, Node cal);

struct Calendar_Options {
    std::int64_t min = std::numeric_limits<std::int64_t>::min(), max = std::numeric_limits<std::int64_t>::max();
    std::uint64_t key = 0;
};
// A month grid of day buttons under a header with the month's name and previous and next
// buttons; a click or Enter on a day sends it.
Node calendar(Ui& ui, Date value, const Handler<Date>& on_pick, const Calendar_Options& o = {},
              std::source_location loc = std::source_location::current());
bool calendar_nav(Ui& ui, Node cal, int delta);
bool calendar_pick(Ui& ui, Node cal, std::int64_t ord);
bool calendar_key(Ui& ui, Key key, Mods mods);
void date_field_picked(Ui& ui, Node cal);
void paint_calendar_over(Tree& t, Node n, Node_Data& nd, Layer& out);

// A field showing a text and an icon that opens a popover under it; when `open`, the
// popover is the build scope and the caller fills it and calls `end`.
struct Popup_Field {
    Node n{};
    bool open = false, created = false;  // created: the popover was just made
};
Popup_Field popup_field(Ui& ui, std::string_view shown, std::string_view label, Icon icon, bool disabled,
                        std::uint64_t key, std::source_location loc = std::source_location::current());
// The popover's inner control takes the focus when the popover was just made.
void popup_field_focus(Ui& ui, const Popup_Field& f, Node inner);
// A focus ring around a part of `owner` (a day cell, a time segment), faded in with it.
void paint_part_ring(Tree& t, Node owner, Rect part, float radius, Layer& out);

struct Date_Field_Options {
    std::string_view label;
    Calendar_Options range;
    bool disabled = false;
    std::uint64_t key = 0;
};
// A field showing the date in the locale's form that opens a calendar under it.
Node date_field(Ui& ui, Date value, const Handler<Date>& on_pick, const Date_Field_Options& o = {},
                std::source_location loc = std::source_location::current());

// ---- time picker ----

enum class Time_Seg : std::uint8_t { Hour, Minute, Second, Period };

struct Time_State {
    std::array<Node, 4> segs{};  // by Time_Seg; none where not shown
    Time_Seg cursor = Time_Seg::Hour;
    Time value, last;
    bool twelve = false, seconds = false;
    std::uint8_t typed = 0;  // 1 after the first of two digits
    std::array<Node, 2> touch_nudge{};
    bool built_focused = false;
};
// A drag on a segment that scrubs its value.
struct Time_Scrub {
    Node picker{};
    Time_Seg seg = Time_Seg::Hour;
    float y = 0;
    int value = 0;
    bool moved = false;
};
struct Times {
    Node_Map<Time_State> states;
    Node_Map<Node> seg_of;         // segment or nudge button → its picker
    Node_Map<Node> field_of_time;  // picker → its time field
    Node_Map<Handler<Time>> handlers;
    Time_Scrub scrub;
    explicit Times(Tree& t)
        : states(t),
          seg_of(t, Map_Phase::Forget),
          field_of_time(t, Map_Phase::Forget),
          handlers(t, Map_Phase::Forget) {}
};
Time_State* time_state(Tree& t, Node picker);

// A row of hour, minute and (in 12-hour form) AM/PM segments; keys, typed digits, clicks
// and vertical drags change the segment under the cursor, and each change is sent.
Node time_picker(Ui& ui, Time value, const Handler<Time>& on_change, std::uint64_t key = 0,
                 std::source_location loc = std::source_location::current());
bool time_set_seg(Ui& ui, Node picker, Time_Seg seg, int v);
bool time_step(Ui& ui, Node picker, int dir);
void time_pick_seg(Ui& ui, Node picker, Time_Seg seg, bool by_key);
Time_Seg time_seg_next(const std::array<Node, 4>& segs, Time_Seg seg, int step);
bool time_seg_click(Ui& ui, Node n);
bool time_key(Ui& ui, Key key, Mods mods);
bool time_type(Ui& ui, std::string_view s);
int ts_first_digit(const Time_State& st, Time_Seg seg);
void time_scrub_press(Ui& ui, Node target, Vec2 pos);
bool time_scrub_move(Ui& ui, Vec2 pos);
bool time_field_enter(Ui& ui);
void paint_time_over(Tree& t, Node n, Node_Data& nd, Layer& out);

struct Time_Field_Options {
    std::string_view label;
    bool disabled = false;
    std::uint64_t key = 0;
};
// A field showing the time that opens a picker under it; Enter in the picker closes it.
Node time_field(Ui& ui, Time value, const Handler<Time>& on_change, const Time_Field_Options& o = {},
                std::source_location loc = std::source_location::current());

}  // namespace veska
