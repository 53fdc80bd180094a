// Day arithmetic, the locale's date and time texts, and the month calendar with its
// date field.
#include <chrono>
#include <cstdio>

#include "veska/widgets/dates.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

// Days from 1970-01-01 to 0001-01-01's day before (ordinal 0).
constexpr std::int64_t epoch_ordinal = 719163;
// The years whose day numbers fit in 64 bits.
constexpr std::int64_t year_limit = 25'252'734'927'766'552;

// C++ division rounds towards zero; this rounds down, by taking one off when there is a remainder
// and the signs differ. For b = 12, -1 gives -1 and -13 gives -2. b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool leap(std::int64_t y) {
    // 2000 and 2024 are leap years, 1900 is not. Year 0 and negative years follow the same rule.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The civil date of a day count from 1970-01-01 (days may lie anywhere in 64 bits).
Date civil_from_days(__int128 z) {
    // Moves the origin to 1 March of year 0. Years counted from March have the leap day at their
    // end, so the month arithmetic below need not know about it. The wide type leaves room for
    // this shift at the ends of the 64-bit range.
    z += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative z rounds down, so doe stays
    // within 0 to 146096: z = -1 gives era -1 and doe 146096.
    __int128 era = (z >= 0 ? z : z - 146096) / 146097;
    auto doe = std::int64_t(z - era * 146097);
    // Takes out the leap days to find the year within the era. For 1970-01-01, z is 719468, the
    // era 4 and doe 135080, which gives yoe 369, the March year 1969, and doy 306.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    __int128 y = __int128(yoe) + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. A doy of 306 gives mp 10 and day 1, which the next lines turn
    // into January.
    std::int64_t mp = (5 * doy + 2) / 153;
    auto d = std::int8_t(doy - (153 * mp + 2) / 5 + 1);
    auto m = std::int8_t(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March year before, so the calendar year is one higher:
    // 1969 becomes 1970.
    y += m <= 2;
    return {std::int64_t(y), m, d};
}

Calendars& calendars_of(Tree& t) {
    return family_state<Calendars>(t, Family::Calendars);
}

Click_Claim nav_click(Ui& ui, Node n) {
    Calendars* c = family_find<Calendars>(ui.tree, Family::Calendars);
    const Cal_Nav* nv = c ? c->nav.find(n) : nullptr;
    if (!nv) return Click_Claim::Pass;
    calendar_nav(ui, nv->cal, nv->delta);
    return Click_Claim::Taken;
}

Click_Claim day_click(Ui& ui, Node n) {
    Calendars* c = family_find<Calendars>(ui.tree, Family::Calendars);
    const Node* cal = c ? c->day_of.find(n) : nullptr;
    const Node_Data* d = node_get(ui.tree, n);
    if (!cal || !d) return Click_Claim::Pass;
    // The cell's tag holds the ordinal the build stored there. The casts to unsigned and back keep
    // negative ordinals intact.
    calendar_pick(ui, *cal, std::int64_t(d->tag));
    return Click_Claim::Taken;
}

// These are plain assignments of the same functions, so repeating them at each calendar build
// changes nothing.
void install_calendar(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Calendar)] = calendar_key;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Cal_Nav)] = nav_click;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Cal_Day)] = day_click;
}

// The first code point of s.
std::string_view first_char(std::string_view s) {
    if (s.empty()) return s;
    // UTF-8 continuation bytes have 10 as their top bits, so the loop extends the cut past them: a
    // two-byte letter comes back whole instead of as a broken half. The size test stops it at the
    // end of the text.
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return s.substr(0, n);
}

// Text for the eye only: the node around it already has a name, so a reader should not meet this
// as an item of its own.
Node plain_text(Ui& ui, std::string_view s, const Text_Options& o, std::source_location loc) {
    Node n = text(ui, s, o, loc);
    if (Node_Data* d = node_get(ui.tree, n)) d->access.role = Role::None;
    return n;
}

void cal_nav_button(Ui& ui, Node cal, int delta, Icon ic, std::string_view name, std::source_location loc) {
    Tree& t = ui.tree;
    // Keys 1 and 3 leave 2 for the title, which sits between the two buttons in the same row.
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, delta < 0 ? 1 : 3, loc, "cal_nav_button");
    Node_Data* d = node_get(t, r.n);
    if (!d) return;
    if (r.created) {
        d->access.role = Role::Button;
        d->set(Node_Flag::Focusable);
    }
    set_name(t, r.n, name);
    set_layout(t, r.n,
               {.axis = Axis::Row, .width = 32, .height = 32, .align = Align::Center, .justify = Justify::Center});
    Style s = d->style;
    s.radius = t.theme.radius.sm;
    set_style(t, r.n, s);
    // Records which calendar the button moves and by how many months; nav_click looks it up here.
    calendars_of(t).nav[r.n] = {cal, delta};
    scope_open(ui, r.n, loc);
    icon(ui, ic, {.size = 16, .color = t.theme.color.on_surface}, loc);
    close_scope(ui);
}

// Moves the view to the cursor's month; true when it changed.
bool view_follows(Calendar_State& st) {
    if (st.cursor.year == st.view_year && st.cursor.month == st.view_month) return false;
    st.view_year = st.cursor.year;
    st.view_month = st.cursor.month;
    return true;
}

}  // namespace

int month_length(std::int64_t year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month out of range has length 0, which makes date_ordinal reject whatever day is paired
    // with it.
    if (month < 1 || month > 12) return 0;
    return month == 2 && leap(year) ? 29 : days[std::size_t(month - 1)];
}

// A check of ranges alone: 31 February passes, because the month's length is not looked at. The
// calendar also asks date_ordinal, which does look at it. Year 0 is refused.
bool date_valid(Date d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.year != 0;
}

// Counts days so that 0001-01-01 is 1 and 1970-01-01 is 719163. A date that does not exist or does
// not fit gives 0. The steps are those of civil_from_days in reverse, with the year again starting
// in March.
std::int64_t date_ordinal(Date d) {
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > month_length(d.year, d.month)) return 0;
    // Tested before the arithmetic, so taking a year off for January or February cannot overflow.
    if (d.year > year_limit || d.year < -year_limit) return 0;
    __int128 y = d.year - (d.month <= 2);
    __int128 era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = std::int64_t(y - era * 400);
    std::int64_t mp = d.month > 2 ? d.month - 3 : d.month + 9;
    std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    __int128 days = era * 146097 + doe - 719468 + epoch_ordinal;
    // The outermost permitted years hold days on both sides of the 64-bit limit, so the final
    // count needs its own test.
    if (days > std::numeric_limits<std::int64_t>::max() || days < std::numeric_limits<std::int64_t>::min()) return 0;
    return std::int64_t(days);
}

Date date_from_ordinal(std::int64_t o) {
    Date d = civil_from_days(__int128(o) - epoch_ordinal);
    // Converting back catches ordinals with no usable date. They give a default Date, which
    // calendar_key recognises by its month of 0.
    return date_ordinal(d) == o ? d : Date{};
}

// Ordinal 1 was a Monday, so Sunday is 0 and Saturday 6: 719163 % 7 is 4, a Thursday. The
// remainder of a negative ordinal is negative and is lifted by 7, so -1 gives 6.
Weekday weekday_of(std::int64_t ordinal) {
    std::int64_t r = ordinal % 7;
    return Weekday(r < 0 ? r + 7 : r);
}

// Works with months from 0, so that division by 12 yields the year step. January less one month is
// -1, which floors to the year before and leaves 11, December. The day is cut to the new month's
// length: 31 January plus one month is 28 or 29 February.
Date date_add_months(Date d, std::int64_t n) {
    std::int64_t m = std::int64_t(d.month) - 1 + n;
    std::int64_t y = d.year + floor_div(m, 12);
    m -= floor_div(m, 12) * 12;
    auto month = std::int8_t(m + 1);
    int len = month_length(y, month);
    return {y, month, std::int8_t(std::min<int>(d.day, len))};
}

Date today() {
    auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return civil_from_days(days.time_since_epoch().count());
}

Date_Time now_local() {
    auto now = std::chrono::floor<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    return local_at(now.time_since_epoch().count());
}

Date_Time local_at(std::int64_t unix_ns) {
    std::chrono::sys_time<std::chrono::nanoseconds> utc{std::chrono::nanoseconds(unix_ns)};
    std::chrono::local_time<std::chrono::nanoseconds> local{utc.time_since_epoch()};
    try {  // the zone database throws when it has no "local" zone; the UTC time stands then
        local = std::chrono::current_zone()->to_local(utc);
    } catch (...) {
    }
    // Rounding down keeps the time of day positive before 1970 too: one nanosecond before the
    // epoch in UTC is 23:59:59 on 31 December 1969, not a negative time on 1 January.
    auto day = std::chrono::floor<std::chrono::days>(local);
    std::chrono::hh_mm_ss hms{local - day};
    Date d = civil_from_days(day.time_since_epoch().count());
    return {d,
            {std::int8_t(hms.hours().count()), std::int8_t(hms.minutes().count()), std::int8_t(hms.seconds().count()),
             std::int32_t(hms.subseconds().count())}};
}

const Locale& ui_locale(const Ui& ui) {
    // Lives as long as the program, so the returned reference stays valid when the Ui has no
    // locale.
    static const Locale fallback;
    return ui.locale ? *ui.locale : fallback;
}

// Follows the order of the locale's format but spells the date out: separators become spaces, and
// a month number becomes its name. With English names, %d/%m/%Y turns 5 March 2024 into "5 March
// 2024". An invalid date gives an empty text.
std::string date_text(const Ui& ui, Date d) {
    if (!date_valid(d)) return {};
    const Locale& lc = ui_locale(ui);
    std::string_view f = lc.date_format.empty() ? std::string_view("%d/%m/%Y") : std::string_view(lc.date_format);
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == '-' || c == '.' || c == '/') {
            // A percent sign at the very end has no letter after it and is copied as it stands by
            // the last branch.
            out += ' ';
        } else if (c == '%' && i + 1 < f.size()) {
            char k = f[++i];
            switch (k) {
                case 'B':
                case 'm':
                    out += lc.months[std::size_t(d.month - 1)];
                    break;
                case 'b':
                    out += lc.months_short[std::size_t(d.month - 1)];
                    break;
                case 'd':
                case 'e':
                    out += std::to_string(int(d.day));
                    break;
                case 'Y':
                // Both forms write the full year, even where the format asks for the short one.
                case 'y':
                    out += std::to_string(d.year);
                    break;
                case '%':
                    out += '%';
                    break;
                default:
                    // An unknown code is kept in the text, percent sign included.
                    out += '%';
                    out += k;
                    break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string time_text(const Ui& ui, Time t, bool seconds, Clock clock) {
    const Locale& lc = ui_locale(ui);
    char buf[96];
    bool h24 = clock == Clock::H24 || (clock == Clock::Locale && lc.time_24h);
    if (h24) {
        if (seconds)
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        else
            std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
        return buf;
    }
    // On a 12-hour clock both midnight and noon read 12: hour 0 gives 12 am, hour 12 gives 12 pm
    // and hour 13 gives 1 pm.
    int h = t.hour % 12 == 0 ? 12 : t.hour % 12;
    const std::string& word = t.hour < 12 ? lc.am : lc.pm;
    std::string out;
    if (seconds)
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d ", h, t.minute, t.second);
    else
        std::snprintf(buf, sizeof buf, "%d:%02d ", h, t.minute);
    out = buf;
    out += word;
    return out;
}

// ---- calendar ----

Calendar_State* calendar_state(Tree& t, Node cal) {
    Calendars* c = family_find<Calendars>(t, Family::Calendars);
    // Null for a node that is not a live calendar. calendar_key relies on this to tell whether the
    // focused node is a calendar at all.
    return c && node_live(t, cal) ? c->states.find(cal) : nullptr;
}

Node calendar(Ui& ui, Date value, const Handler<Date>& on_pick, const Calendar_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    install_calendar(ui);
    const Theme& th = t.theme;
    const Locale& lc = ui_locale(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, o.key, loc, "calendar");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Calendars& cs = calendars_of(t);
    if (r.created || !d->custom()) {
        d->kind = Custom_Kind{.paint_over = paint_calendar_over};
        d->access.role = Role::Group;
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Ring_Inside);
        cs.states.items.try_emplace(r.n);
    }
    Calendar_State& st = *cs.states.find(r.n);
    set_name(t, r.n, "Calendar");
    set_layout(t, r.n, {.axis = Axis::Column, .gap = space_of(th, Space_Token::xxs)});
    // The remainder turns a Sunday written as 7 into the 0 that weekday_of uses.
    st.week_start = Weekday(lc.first_weekday % 7);
    // Both tests are needed: date_valid lets 31 February through, and date_ordinal accepts year 0.
    bool valid = date_valid(value) && date_ordinal(value) != 0;
    Date shown = valid ? value : today();
    // The first build opens the view on the value, or on today when there is none. Later builds
    // follow the value only when it changes, so paging to another month is not undone by a rebuild
    // that passes the same value.
    if (!st.shown) {
        st.view_year = shown.year;
        st.view_month = shown.month;
        st.cursor = shown;
        st.shown = true;
    } else if (valid && date_ordinal(value) != date_ordinal(st.last_date)) {
        st.cursor = value;
        view_follows(st);
    }
    st.last_date = value;
    cs.handlers[r.n] = on_pick;

    std::int64_t day1 = date_ordinal({st.view_year, st.view_month, 1});
    // Steps back from the 1st to the start of its week. 1 March 2024 is a Friday, 5; with weeks
    // starting on Monday, 1, the step is (5 - 1 + 7) % 7 = 4, so the grid begins on 26 February.
    st.first = day1 - (int(weekday_of(day1)) - int(st.week_start) + 7) % 7;
    // Refilled from empty in day order. Keys, painting and the active item find a day's cell by
    // its ordinal less st.first.
    st.cells.clear();
    std::int64_t now = date_ordinal(today());
    std::int64_t picked = valid ? date_ordinal(value) : -1;

    scope_open(ui, r.n, loc);
    Reconciled head = reconcile_child(ui, Kind_Tag::Box, 1, loc, "calendar");
    // The width equals seven day cells of 36, so the header lines up with the grid.
    set_layout(t, head.n,
               {.axis = Axis::Row, .width = 252, .gap = space_of(th, Space_Token::xs), .align = Align::Center});
    scope_open(ui, head.n, loc);
    cal_nav_button(ui, r.n, -1, Icon::Chevron_Left, "Previous month", loc);
    std::string title = lc.months[std::size_t(st.view_month - 1)] + " " + std::to_string(st.view_year);
    plain_text(ui, title, {.role = Text_Role::Label, .nowrap = true, .align = Text_Align::Center, .flex = 1, .key = 2},
               loc);
    cal_nav_button(ui, r.n, +1, Icon::Chevron_Right, "Next month", loc);
    close_scope(ui);

    // The days as a reader hears them: a grouping of the month, each day a cell read alone
    // (its weekday, its date and whether it is today), the cursor's day the calendar's active
    // item. The weekday headers and the weeks only lay the days out: in a table a reader reads
    // a week whole at each move into it.
    Reconciled grid = reconcile_child(ui, Kind_Tag::Box, 3, loc, "calendar");
    if (Node_Data* gd = node_get(t, grid.n)) gd->access.role = Role::Group;
    set_name(t, grid.n, title);
    set_layout(t, grid.n, {.axis = Axis::Column, .gap = space_of(th, Space_Token::xxs)});
    scope_open(ui, grid.n, loc);
    Reconciled days = reconcile_child(ui, Kind_Tag::Box, 2, loc, "calendar");
    if (Node_Data* dd = node_get(t, days.n)) dd->access.role = Role::None;
    set_layout(t, days.n, {.axis = Axis::Row});
    scope_open(ui, days.n, loc);
    for (int k = 0; k < 7; ++k) {
        // Starts from the locale's first weekday and wraps, so each header stands over its own
        // column.
        std::size_t wd = std::size_t((int(st.week_start) + k) % 7);
        std::string_view name = lc.weekdays_short[wd].empty() ? lc.weekdays[wd] : lc.weekdays_short[wd];
        plain_text(ui, first_char(name),
                   {.role = Text_Role::Caption,
                    .muted = true,
                    .align = Text_Align::Center,
                    .width = 36,
                    .key = std::uint64_t(k + 1)},
                   loc);
    }
    close_scope(ui);

    Node active{};
    std::int64_t cursor = date_ordinal(st.cursor);
    // Six weeks are enough for every month: 31 days with up to 6 cells before them take 37 cells,
    // more than five weeks hold. A constant count also keeps the height steady from month to
    // month.
    for (int row = 0; row < 6; ++row) {
        Reconciled week = reconcile_child(ui, Kind_Tag::Box, std::uint64_t(row + 10), loc, "calendar");
        if (Node_Data* wd = node_get(t, week.n)) wd->access.role = Role::None;
        set_layout(t, week.n, {.axis = Axis::Row});
        scope_open(ui, week.n, loc);
        for (int k = 0; k < 7; ++k) {
            std::int64_t ord = st.first + 7 * row + k;
            Date day = date_from_ordinal(ord);
            Reconciled cell = reconcile_child(ui, Kind_Tag::Box, std::uint64_t(k + 1), loc, "calendar");
            Node_Data* cd = node_get(t, cell.n);
            if (!cd) continue;
            cd->access.role = Role::Cell;
            cs.day_of[cell.n] = r.n;
            input_of(ui).click_parts[cell.n] = 1;
            // day_click reads the ordinal back from here.
            cd->tag = std::uint64_t(ord);
            bool is_picked = ord == picked, is_today = ord == now;
            set_name(
                t, cell.n,
                lc.weekdays[std::size_t(weekday_of(ord))] + " " + date_text(ui, day) + (is_today ? ", today" : ""));
            set_disabled(ui, cell.n, ord < o.min || ord > o.max);
            set_state(t, cell.n, A11y_State::Selected, is_picked);
            set_state(t, cell.n, A11y_State::Focusable, true);  // the calendar's keys move among them
            if (ord == cursor) active = cell.n;
            set_layout(
                t, cell.n,
                {.axis = Axis::Row, .width = 36, .height = 32, .align = Align::Center, .justify = Justify::Center});
            Style s = cd->style;
            s.bg = is_picked ? th.color.primary : Color{};
            s.radius = th.radius.sm;
            // Today's outline gives way to the fill when today is also the picked day.
            s.border_w = is_today && !is_picked ? 1 : 0;
            s.border = is_today && !is_picked ? th.color.primary : Color{};
            set_style(t, cell.n, s);
            // Comparing the month alone is enough to mute the neighbouring days, since 42 days
            // cannot reach the same month of another year.
            Color ink = is_picked                    ? th.color.on_primary
                        : day.month == st.view_month ? th.color.on_surface
                                                     : th.color.on_surface_muted;
            scope_open(ui, cell.n, loc);
            plain_text(ui, std::to_string(int(day.day)), {.role = Text_Role::Body, .color = ink, .nowrap = true}, loc);
            close_scope(ui);
            st.cells.push_back(cell.n);
        }
        close_scope(ui);
    }
    close_scope(ui);
    close_scope(ui);
    // Set after the grid because the cell nodes are known only then. It stays an empty Node when
    // the cursor's day is not among the cells.
    node_get(t, r.n)->access.active = active;
    return r.n;
}

bool calendar_nav(Ui& ui, Node cal, int delta) {
    Calendar_State* st = calendar_state(ui.tree, cal);
    if (!st) return false;
    // Starts from the 1st, so the day cut in date_add_months plays no part in the view's month.
    Date v = date_add_months({st->view_year, st->view_month, 1}, delta);
    st->view_year = v.year;
    st->view_month = v.month;
    // The cursor moves along with the view so that it stays on a shown day: from 31 January 2024
    // the next month puts it on 29 February.
    if (st->cursor.year != v.year || st->cursor.month != v.month) st->cursor = date_add_months(st->cursor, delta);
    view_dirty(ui);
    return true;
}

bool calendar_pick(Ui& ui, Node cal, std::int64_t ord) {
    Tree& t = ui.tree;
    Calendar_State* st = calendar_state(t, cal);
    if (!st) return false;
    // The focus goes to the calendar first, so arrow keys carry on from the clicked day. When the
    // calendar belongs to a date field, date_field_picked moves it on to the field afterwards.
    set_focus(ui, cal, false);
    st->cursor = date_from_ordinal(ord);
    // Picking a muted day of a neighbouring month turns the view to that month, which needs a new
    // build.
    if (view_follows(*st)) view_dirty(ui);
    mark_paint_dirty(t, cal);
    if (const Handler<Date>* h = calendars_of(t).handlers.find(cal)) handler_send(ui, *h, st->cursor, cal);
    date_field_picked(ui, cal);
    return true;
}

bool calendar_key(Ui& ui, Key key, Mods) {
    Tree& t = ui.tree;
    Node cal = t.focus;
    Calendar_State* st = calendar_state(t, cal);
    if (!st) return false;
    std::int64_t ord = date_ordinal(st->cursor);
    // The cursor's column, 0 to 6. On a Wednesday with weeks starting on Monday it is 2, so Home
    // goes back 2 days and End goes forward 4.
    int wd = (int(weekday_of(ord)) - int(st->week_start) + 7) % 7;
    Date to = st->cursor;
    switch (key) {
        case Key::Left:
            to = date_from_ordinal(ord - 1);
            break;
        case Key::Right:
            to = date_from_ordinal(ord + 1);
            break;
        case Key::Up:
            to = date_from_ordinal(ord - 7);
            break;
        case Key::Down:
            to = date_from_ordinal(ord + 7);
            break;
        case Key::Home:
            to = date_from_ordinal(ord - wd);
            break;
        case Key::End:
            to = date_from_ordinal(ord + 6 - wd);
            break;
        case Key::Page_Up:
            to = date_add_months(st->cursor, -1);
            break;
        case Key::Page_Down:
            to = date_add_months(st->cursor, 1);
            break;
        case Key::Enter:
        case Key::Space: {
            std::int64_t i = ord - st->first;
            // A disabled day swallows the key: nothing is picked, yet true is returned so that the
            // key counts as handled.
            if (i >= 0 && i < std::int64_t(st->cells.size()) &&
                node_has(t, st->cells[std::size_t(i)], Node_Flag::Disabled))
                return true;
            if (const Handler<Date>* h = calendars_of(t).handlers.find(cal)) handler_send(ui, *h, st->cursor, cal);
            date_field_picked(ui, cal);
            return true;
        }
        default:
            return false;
    }
    if (to.month == 0) return true;  // beyond the representable days
    st->cursor = to;
    if (view_follows(*st)) {
        view_dirty(ui);  // the new month's cells, and the active one, come with the build
    } else {
        // A reader follows the cursor's cell at once.
        std::int64_t i = date_ordinal(to) - st->first;
        if (i >= 0 && i < std::int64_t(st->cells.size())) node_get(t, cal)->access.active = st->cells[std::size_t(i)];
    }
    mark_paint_dirty(t, cal);
    return true;
}

void date_field_picked(Ui& ui, Node cal) {
    Calendars* c = family_find<Calendars>(ui.tree, Family::Calendars);
    const Node* field = c ? c->field_of_cal.find(cal) : nullptr;
    // A calendar used without a date field has no entry here, and picking then closes nothing.
    if (!field || !node_live(ui.tree, *field)) return;
    Node f = *field;
    // popup_field reads this flag at the next build and leaves the popover out, which is why a
    // build is requested.
    input_of(ui).opens[f] = false;
    view_dirty(ui);
    set_focus(ui, f, ui.tree.focus_visible);
}

void paint_calendar_over(Tree& t, Node n, Node_Data& nd, Layer& out) {
    // The ring around the cursor's day is for keyboard use: it needs the calendar itself focused
    // and focus marks showing.
    if (t.focus != n || !t.focus_visible || !t.keyboard_on) return;
    Calendars* c = family_find<Calendars>(t, Family::Calendars);
    Calendar_State* st = c ? c->states.find(n) : nullptr;
    if (!st) return;
    std::int64_t i = date_ordinal(st->cursor) - st->first;
    if (i < 0 || i >= std::int64_t(st->cells.size())) return;
    const Node_Data* cell = node_get(t, st->cells[std::size_t(i)]);
    if (!cell) return;
    // The cell's place: its offsets up to the calendar, from the calendar's painted corner.
    Rect cr = {nd.abs.x, nd.abs.y, cell->rect.w, cell->rect.h};
    // Adds the offsets of the cell, its week and the grid, and stops below the calendar, whose own
    // corner is already in cr.
    for (const Node_Data* up = cell; up && up != &nd && node_get(t, up->parent); up = node_get(t, up->parent)) {
        cr.x += up->rect.x;
        cr.y += up->rect.y;
        if (up->parent == n) break;
    }
    paint_part_ring(t, n, cr, cell->style.radius, out);
}

// ---- fields that open a popover ----

Popup_Field popup_field(Ui& ui, std::string_view shown, std::string_view label, Icon ic, bool disabled,
                        std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "popup_field");
    Node_Data* d = node_get(t, r.n);
    if (!d) return {r.n, false, false};
    if (r.created) {
        d->access.role = Role::Combo_Box;
        d->set(Node_Flag::Focusable);
        in.opens[r.n] = false;
    }
    // Without a label the shown text serves as the name too, so the field is not left unnamed
    // while it has a value.
    set_name(t, r.n, label.empty() ? shown : label);
    set_value_text(t, r.n, shown);
    set_disabled(ui, r.n, disabled);
    const bool* flag = in.opens.find(r.n);
    // Disabling a field keeps its popover shut even if the flag still says open.
    bool open = flag && *flag && !disabled;
    set_state(t, r.n, A11y_State::Has_Popup, true);
    set_state(t, r.n, A11y_State::Expanded, open);
    set_state(t, r.n, A11y_State::Collapsed, !open);
    Field_Look f = field_look(t.theme);
    set_layout(t, r.n,
               {.axis = Axis::Row, .min_h = f.min_height, .padding = f.padding, .gap = f.gap, .align = Align::Center});
    Style s = d->style;
    s.bg = f.fill;
    s.radius = f.radius;
    s.border_w = open ? f.focus_border_width : f.border_width;
    s.border = open ? f.focus_border : f.border;
    set_style(t, r.n, s);
    scope_open(ui, r.n, loc);
    plain_text(ui, shown, {.role = Text_Role::Body, .color = f.ink, .nowrap = true, .flex = 1, .key = 1}, loc);
    icon(ui, ic, {.size = f.icon_size, .color = f.icon, .key = 2}, loc);
    close_scope(ui);
    if (!open) return {r.n, false, false};
    // The key comes from the field's own node, so the same field finds its popover again at the
    // next build. The set low bit keeps the key from being 0.
    Reconciled pop = overlay_begin(ui, (static_cast<std::uint64_t>(r.n) * 0x9E3779B97F4A7C15ull) | 1, loc);
    popover_style(ui, pop.n, pop.created, r.n, Placement::Below, 0, false, false, false);
    set_rule(ui, pop.n, {.send = false, .owner = r.n, .anchor = r.n, .panel = pop.n, .return_focus = r.n});
    // An open result leaves the popover open for content: the caller adds its children and then
    // calls end, as date_field does. With open false there is nothing to end.
    return {r.n, true, pop.created};
}

void popup_field_focus(Ui& ui, const Popup_Field& f, Node inner) {
    // The focus is asked for just in the build that creates the popover; repeating it would pull
    // the focus back at each rebuild.
    if (!f.created) return;
    Input_State& in = input_of(ui);
    in.focus_asked = inner;
    in.focus_asked_ring = ui.tree.focus_visible;
}

void paint_part_ring(Tree& t, Node owner, Rect part, float radius, Layer& out) {
    const Theme& th = t.theme;
    float f = anim_target(t, owner, Anim_Prop::Focus, Easing::Ease_Out, 1, th.motion.reduce ? 0 : th.motion.fast);
    float w = th.focus_ring.width.value_or(2);
    Color ring = th.focus_ring.color.value_or(th.color.focus_ring);
    // The ring lies outside the part, and its radius grows by the same width to stay parallel to
    // the corner. A 36 by 32 cell with a width of 2 gets a 40 by 36 ring.
    out.cmds.push_back(Draw_Rect{.rect = {part.x - w, part.y - w, part.w + 2 * w, part.h + 2 * w},
                                 .radius = radius + w,
                                 .border_w = w,
                                 .border = times_alpha(ring, f * t.paint_opacity)});
}

Node date_field(Ui& ui, Date value, const Handler<Date>& on_pick, const Date_Field_Options& o,
                std::source_location loc) {
    Popup_Field f = popup_field(ui, date_text(ui, value), o.label, Icon::Calendar, o.disabled, o.key, loc);
    if (!f.open) return f.n;
    Node cal = calendar(ui, value, on_pick, o.range, loc);
    // Ties the calendar to its field so that a pick can close the popover and return the focus.
    // The entry needs the calendar's node, so it follows the call that builds it.
    calendars_of(ui.tree).field_of_cal[cal] = f.n;
    popup_field_focus(ui, f, cal);
    end(ui, loc);
    return f.n;
}

}  // namespace veska
