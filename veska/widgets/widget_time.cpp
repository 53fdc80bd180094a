// The time picker: hour, minute and AM/PM segments changed by keys, typed digits, clicks
// and vertical drags, and the time field that opens it.
#include <cmath>
#include <cstdio>

#include "veska/widgets/dates.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

// Keeps an editable time of day per picker node and turns keys, typed digits, clicks and vertical
// drags into changes of one segment at a time. Each build of the picker installs the input hooks,
// takes in the application's value and rebuilds the segments, recording their nodes so that later
// events can find the picker through `seg_of`. The input paths meet in `time_set_seg`, which wraps
// the number, stores it, asks for a rebuild and calls the change handler. `cursor` names the
// segment being edited and `typed` tells whether a first digit awaits its second, so moves and
// steps reset `typed`.
int floor_mod(int a, int b) {
    int r = a % b;
    // The remainder in C++ takes the sign of `a`, so a negative one is lifted into range: -1 by 24
    // gives 23, which lets a step down from hour 0 wrap.
    return r < 0 ? r + b : r;
}

Times* times_of(Tree& t) {
    return family_find<Times>(t, Family::Times);
}

// `segs` is indexed by `Time_Seg`, and a segment the last build left out holds no node.
bool shown(const Time_State& st, Time_Seg s) {
    return st.segs[std::size_t(s)] != no_node;
}

// The period is coded 0 for AM and 1 for PM, the same coding `time_set_seg` takes back, so a drag
// can start from this number and return to it.
int seg_value(const Time& v, Time_Seg s) {
    switch (s) {
        case Time_Seg::Hour:
            return v.hour;
        case Time_Seg::Minute:
            return v.minute;
        case Time_Seg::Second:
            return v.second;
        case Time_Seg::Period:
            return v.hour >= 12 ? 1 : 0;
    }
    return 0;
}

// The hour `h` (any whole number) on the 12-hour dial, in the half of the day of `like`.
int same_half(int h, int like) {
    // For example 12 with `like` 15 gives 0 + 12 = 12 (noon), and -1 with `like` 3 gives 11: the
    // number wraps on the dial without changing AM to PM.
    return floor_mod(h, 12) + (like >= 12 ? 12 : 0);
}

// The focused picker, when it is enabled and has a state.
struct Focused_Picker {
    Node n{};
    Time_State* st = nullptr;
};
Focused_Picker focused_picker(Ui& ui) {
    Tree& t = ui.tree;
    Time_State* st = time_state(t, t.focus);
    if (!st || node_has(t, t.focus, Node_Flag::Disabled)) return {};
    return {t.focus, st};
}

Click_Claim seg_click(Ui& ui, Node n) {
    return time_seg_click(ui, n) ? Click_Claim::Taken : Click_Claim::Pass;
}

// The highlight and border are fixed when the picker is built, so a focus that changed since then
// needs a new build to show.
void times_after(Ui& ui) {
    Tree& t = ui.tree;
    Times* ts = times_of(t);
    if (!ts) return;
    for (auto& [n, st] : ts->states)
        if ((t.focus == n) != st.built_focused) view_dirty(ui);
}

// Runs on each picker build; the assignments store the same procedures again, so repeating them
// changes nothing.
void install_time(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Time)] = time_key;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Time_Seg)] = seg_click;
    hk.time_type = time_type;
    hk.scrub_press = time_scrub_press;
    hk.scrub_move = time_scrub_move;
    // Ending the drag resets the record; `time_scrub_move` then finds no picker and leaves pointer
    // moves alone.
    hk.scrub_release = [](Ui& u) {
        Times* ts = times_of(u.tree);
        if (!ts) return;
        ts->scrub = {};
    };
    hk.after[static_cast<std::size_t>(After_Step::Time_Fields)] = times_after;
    hk.defaults[static_cast<std::size_t>(Default_Key::Time_Field_Enter)] = time_field_enter;
    // Claims whatever key is asked about while an enabled picker has the focus, including those
    // `time_key` does not act on.
    hk.keeps_key = [](Ui& u, Key) { return focused_picker(u).st != nullptr; };
}

Node plain_text(Ui& ui, std::string_view s, Color ink, std::uint64_t key, std::source_location loc) {
    Node n = text(ui, s, {.role = Text_Role::Body, .color = ink, .nowrap = true, .tabular = true, .key = key}, loc);
    // The separators and digits carry no role of their own; the segment around the digits already
    // exposes a name and value.
    if (Node_Data* d = node_get(ui.tree, n)) d->access.role = Role::None;
    return n;
}

// Needs the `Times` state to exist, which `time_picker` ensures before it builds its segments.
Node time_seg(Ui& ui, Node picker, Time_Seg seg, std::string_view name, std::string_view text_, float value,
              bool focused, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    const Theme& th = t.theme;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "time_seg");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) d->access.role = Role::Spin_Button;
    times_of(t)->seg_of[r.n] = picker;
    input_of(ui).click_parts[r.n] = 1;
    // The tag carries the segment number; `time_seg_click` and `time_scrub_press` read it back to
    // learn which segment was hit.
    d->tag = std::uint64_t(seg);
    set_name(t, r.n, name);
    set_disabled(ui, r.n, false);
    d->access.has_value = true;
    d->access.value = value;
    const Time_State* st = time_state(t, picker);
    // Nothing is lit without focus; with it, the cursor's segment is, or the hour when the picker
    // has no state.
    bool lit = focused && (st ? st->cursor == seg : seg == Time_Seg::Hour);
    set_layout(t, r.n,
               {.axis = Axis::Row,
                .height = 28,
                .padding = {space_of(th, Space_Token::xxs), space_of(th, Space_Token::xs),
                            space_of(th, Space_Token::xxs), space_of(th, Space_Token::xs)},
                .align = Align::Center,
                .justify = Justify::Center});
    Style s = d->style;
    s.radius = th.radius.sm;
    s.bg = lit ? th.color.primary_container : Color{};
    set_style(t, r.n, s);
    scope_open(ui, r.n, loc);
    plain_text(ui, text_, lit ? th.color.on_primary_container : th.color.on_surface, 0, loc);
    close_scope(ui);
    return r.n;
}

Node time_nudge(Ui& ui, Node picker, int dir, Icon ic, std::string_view name, std::uint64_t key,
                std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "time_nudge");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) d->access.role = Role::Button;
    set_name(t, r.n, name);
    // Tags are unsigned, so the direction is shifted by one: up becomes 2 and down 0.
    // `time_seg_click` tests for 2.
    d->tag = std::uint64_t(dir + 1);
    times_of(t)->seg_of[r.n] = picker;
    input_of(ui).click_parts[r.n] = 1;
    set_layout(t, r.n,
               {.axis = Axis::Row, .width = 28, .height = 20, .align = Align::Center, .justify = Justify::Center});
    scope_open(ui, r.n, loc);
    icon(ui, ic, {.size = 14, .color = t.theme.color.on_surface_muted}, loc);
    close_scope(ui);
    return r.n;
}

}  // namespace

// Null for a node that is not alive or is no picker, so callers can pass the current focus or a
// remembered node directly.
Time_State* time_state(Tree& t, Node picker) {
    Times* ts = times_of(t);
    return ts && node_live(t, picker) ? ts->states.find(picker) : nullptr;
}

Node time_picker(Ui& ui, Time value, const Handler<Time>& on_change, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    install_time(ui);
    const Theme& th = t.theme;
    const Locale& lc = ui_locale(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "time_picker");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Times& ts = family_state<Times>(t, Family::Times);
    if (r.created || !d->custom()) {
        d->kind = Custom_Kind{.paint_over = paint_time_over};
        d->access.role = Role::Group;
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Ring_Inside);
        Time_State& fresh = ts.states[r.n];
        // Seeding `last` along with `value` keeps the comparison below from treating the first
        // value as a change from outside.
        fresh.value = fresh.last = value;
    }
    Time_State& st = ts.states[r.n];
    d->tag = 0;
    set_name(t, r.n, "Time");
    set_disabled(ui, r.n, false);
    // `last` is the value the picker and the application last agreed on. An edit updates it too,
    // so when the application passes the edited time back, `typed` survives and a second digit can
    // follow. If it passes another time, such as the old one after declining the edit, that time
    // replaces the edited one and the half-typed number is dropped.
    if (!(value == st.last)) {
        st.value = st.last = value;
        st.typed = 0;
    }
    st.twelve = !lc.time_24h;
    st.seconds = false;
    if (st.cursor == Time_Seg::Second && !st.seconds) st.cursor = Time_Seg::Minute;
    // A locale that changes to the 24-hour clock takes the period segment away, so a cursor left
    // there moves to the hour.
    if (st.cursor == Time_Seg::Period && !st.twelve) st.cursor = Time_Seg::Hour;
    ts.handlers[r.n] = on_change;
    bool focused = t.focus == r.n;
    // Remembers which focus this build drew, for `times_after` to compare with the focus after
    // events.
    st.built_focused = focused;

    Field_Look f = field_look(th);
    float xxs = space_of(th, Space_Token::xxs), sm = space_of(th, Space_Token::sm);
    set_layout(t, r.n, {.axis = Axis::Row, .padding = {xxs, sm, xxs, sm}, .gap = xxs, .align = Align::Center});
    Style s = d->style;
    s.bg = f.fill;
    s.radius = f.radius;
    s.border = focused ? f.focus_border : f.border;
    s.border_w = focused ? f.focus_border_width : f.border_width;
    set_style(t, r.n, s);
    Time v = st.value;
    std::string shown_text = time_text(ui, v, false, st.twelve ? Clock::H12 : Clock::H24);
    if (std::string_view(d->access.value_text) != shown_text) d->access.value_text.assign(shown_text);

    char buf[16];
    scope_open(ui, r.n, loc);
    st.segs = {};
    // Hours 0 and 12 both read 12 on the 12-hour dial, and 15 reads 3. The 24-hour form below is
    // padded to two digits, the 12-hour one is not.
    int h12 = v.hour % 12 == 0 ? 12 : v.hour % 12;
    std::snprintf(buf, sizeof buf, st.twelve ? "%d" : "%02d", st.twelve ? h12 : int(v.hour));
    // The children share one source location, so fixed keys tell them apart; a key stays with its
    // piece even when the optional ones are absent.
    Node hour = time_seg(ui, r.n, Time_Seg::Hour, "Hour", buf, v.hour, focused, 1, loc);
    plain_text(ui, ":", th.color.on_surface, 2, loc);
    std::snprintf(buf, sizeof buf, "%02d", int(v.minute));
    Node minute = time_seg(ui, r.n, Time_Seg::Minute, "Minute", buf, v.minute, focused, 3, loc);
    Node second{}, period{};
    if (st.seconds) {
        plain_text(ui, ":", th.color.on_surface, 4, loc);
        std::snprintf(buf, sizeof buf, "%02d", int(v.second));
        second = time_seg(ui, r.n, Time_Seg::Second, "Second", buf, v.second, focused, 5, loc);
    }
    if (st.twelve) {
        plain_text(ui, " ", th.color.on_surface, 6, loc);
        period = time_seg(ui, r.n, Time_Seg::Period, "AM / PM", v.hour < 12 ? lc.am : lc.pm, v.hour >= 12 ? 1 : 0,
                          focused, 7, loc);
    }
    // The order must follow `Time_Seg`, since the array is indexed by it; segments not built keep
    // an empty node, which arrow movement skips.
    st.segs = {hour, minute, second, period};
    if (t.touch) {
        Reconciled col = reconcile_child(ui, Kind_Tag::Box, 8, loc, "time_picker");
        set_layout(t, col.n, {.axis = Axis::Column, .gap = space_of(th, Space_Token::xs)});
        scope_open(ui, col.n, loc);
        st.touch_nudge = {time_nudge(ui, r.n, +1, Icon::Chevron_Up, "Up", 1, loc),
                          time_nudge(ui, r.n, -1, Icon::Chevron_Down, "Down", 2, loc)};
        close_scope(ui);
    } else {
        st.touch_nudge = {};
    }
    close_scope(ui);
    return r.n;
}

// Wraps within the one segment and never carries: minute 60 becomes 0 and the hour stays. Returns
// false only when the picker has no state; an unchanged value still returns true, so the key
// counts as handled, but sends nothing to the handler.
bool time_set_seg(Ui& ui, Node picker, Time_Seg seg, int v) {
    Tree& t = ui.tree;
    Time_State* st = time_state(t, picker);
    if (!st) return false;
    Time nv = st->value;
    switch (seg) {
        case Time_Seg::Hour:
            nv.hour = std::int8_t(floor_mod(v, 24));
            break;
        case Time_Seg::Minute:
            nv.minute = std::int8_t(floor_mod(v, 60));
            break;
        case Time_Seg::Second:
            nv.second = std::int8_t(floor_mod(v, 60));
            break;
        case Time_Seg::Period:
            // The hour on the dial is kept and the half replaced: 15 with 0 becomes 3, and 3 with
            // a nonzero number becomes 15.
            nv.hour = std::int8_t(nv.hour % 12 + (v != 0 ? 12 : 0));
            break;
    }
    if (!(nv == st->value)) {
        // `last` moves with `value`, so the next build does not mistake the picker's own edit for
        // a new value from the application.
        st->value = st->last = nv;
        view_dirty(ui);
        if (const Handler<Time>* h = times_of(t)->handlers.find(picker)) handler_send(ui, *h, nv, picker);
    }
    return true;
}

// `dir` may be larger than one, as Shift sends 10: from minute 55 that makes 65, which
// `time_set_seg` wraps to 5.
bool time_step(Ui& ui, Node picker, int dir) {
    Time_State* st = time_state(ui.tree, picker);
    if (!st) return false;
    const Time& v = st->value;
    int to = 0;
    switch (st->cursor) {
        case Time_Seg::Hour:
            // On the 12-hour dial the step stays in its half of the day: 11 AM plus one is 12 AM
            // (hour 0), not noon. The 24-hour form runs on from 11 to 12.
            to = st->twelve ? same_half(v.hour % 12 + dir, v.hour) : v.hour + dir;
            break;
        case Time_Seg::Minute:
            to = v.minute + dir;
            break;
        case Time_Seg::Second:
            to = v.second + dir;
            break;
        case Time_Seg::Period:
            // With two states, a step in either direction switches to the other.
            to = v.hour < 12 ? 1 : 0;
            break;
    }
    st->typed = 0;
    return time_set_seg(ui, picker, st->cursor, to);
}

void time_pick_seg(Ui& ui, Node picker, Time_Seg seg, bool) {
    Time_State* st = time_state(ui.tree, picker);
    if (!st || !shown(*st, seg)) return;
    if (st->cursor != seg) {
        st->cursor = seg;
        // A digit waiting for its second belongs to the segment just left; kept, it would be
        // joined with a digit typed in the new one.
        st->typed = 0;
        view_dirty(ui);
    }
    mark_paint_dirty(ui.tree, picker);
}

// Tries the three other places in the direction of `step`, wrapping at both ends. With hour,
// minute and period shown, right from minute (1) skips the absent second (2) and lands on period
// (3), and left from hour wraps to period. Returns `seg` when no other segment is shown.
Time_Seg time_seg_next(const std::array<Node, 4>& segs, Time_Seg seg, int step) {
    for (int k = 1; k <= 3; ++k) {
        auto c = Time_Seg(floor_mod(int(seg) + k * step, 4));
        if (segs[std::size_t(c)] != no_node) return c;
    }
    return seg;
}

bool time_seg_click(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Times* ts = times_of(t);
    const Node* picker = ts ? ts->seg_of.find(n) : nullptr;
    const Node_Data* d = node_get(t, n);
    if (!picker || !d || !node_live(t, *picker)) return false;
    Node p = *picker;
    // Role tells the touch buttons from the segments, because their tags mean different things. A
    // button steps whichever segment the cursor is on.
    if (d->access.role == Role::Button) {
        set_focus(ui, p, false);
        return time_step(ui, p, d->tag == 2 ? 1 : -1) || true;
    }
    auto seg = Time_Seg(d->tag);
    set_focus(ui, p, false);
    time_pick_seg(ui, p, seg, false);
    // A click on AM/PM selects it and switches it at once; on the other segments it only moves the
    // cursor.
    if (seg == Time_Seg::Period) time_step(ui, p, 1);
    return true;
}

bool time_key(Ui& ui, Key key, Mods mods) {
    auto [n, st] = focused_picker(ui);
    if (!st) return false;
    // Shift makes steps of ten for minutes and seconds; on the hour and the period it has no
    // effect.
    bool tens = mods.has(Mod::Shift) && (st->cursor == Time_Seg::Minute || st->cursor == Time_Seg::Second);
    const Time& v = st->value;
    bool pm = v.hour >= 12;
    switch (key) {
        case Key::Left:
        case Key::Right:
            time_pick_seg(ui, n, time_seg_next(st->segs, st->cursor, key == Key::Left ? -1 : 1), true);
            return true;
        case Key::Up:
            return time_step(ui, n, tens ? 10 : 1);
        case Key::Down:
            return time_step(ui, n, tens ? -10 : -1);
        case Key::Home:
        case Key::Backspace:
        case Key::Delete:
            st->typed = 0;
            // The lowest number of the segment; for a PM hour on the 12-hour dial that is 12, so
            // Home at 14:20 gives 12:20 and stays PM.
            return time_set_seg(ui, n, st->cursor, st->cursor == Time_Seg::Hour && st->twelve && pm ? 12 : 0);
        case Key::End: {
            st->typed = 0;
            int hi = 59;
            if (st->cursor == Time_Seg::Period) hi = 1;
            // The highest hour keeps the half of the day as well: 11 in the morning and 23 in the
            // afternoon on the 12-hour dial, 23 on the 24-hour one.
            if (st->cursor == Time_Seg::Hour) hi = !st->twelve || pm ? 23 : 11;
            return time_set_seg(ui, n, st->cursor, hi);
        }
        default:
            return false;
    }
}

// Recovers the digit typed first from the stored value, as the last digit of the number shown. A 1
// typed in a PM hour is stored as 13, shown as 1 and read back as 1. A 0 is shown as 12 and read
// back as 2, which does no harm: 2 followed by another digit exceeds 12, so `time_type` takes the
// second digit alone.
int ts_first_digit(const Time_State& st, Time_Seg seg) {
    const Time& v = st.value;
    switch (seg) {
        case Time_Seg::Hour: {
            if (!st.twelve) return v.hour % 10;
            int h = v.hour % 12 == 0 ? 12 : v.hour % 12;
            return h % 10;
        }
        case Time_Seg::Minute:
            return v.minute % 10;
        case Time_Seg::Second:
            return v.second % 10;
        case Time_Seg::Period:
            return v.hour >= 12 ? 1 : 0;
    }
    return 0;
}

// Looks at the first character only. Returns false for characters it has no use for, except on the
// period segment, which swallows them.
bool time_type(Ui& ui, std::string_view s) {
    auto [n, st] = focused_picker(ui);
    if (!st || s.empty()) return false;
    char c = s[0];
    bool a = c == 'A' || c == 'a', p = c == 'P' || c == 'p';
    if (st->cursor == Time_Seg::Period) {
        if (a || p) time_set_seg(ui, n, Time_Seg::Period, p ? 1 : 0);
        return true;
    }
    // A or P sets the half of the day from the other segments too, leaving the cursor and a
    // waiting digit as they are.
    if (shown(*st, Time_Seg::Period) && (a || p)) {
        time_set_seg(ui, n, Time_Seg::Period, p ? 1 : 0);
        return true;
    }
    if (c < '0' || c > '9') return false;
    int d = c - '0';
    Time_Seg seg = st->cursor;
    // `first_limit` is the largest digit that can begin a two-digit number within `limit`. Typing
    // 7 in the minutes is therefore complete at once, while 4 waits for another digit.
    int limit = 59, first_limit = 5;
    if (seg == Time_Seg::Hour) {
        limit = st->twelve ? 12 : 23;
        first_limit = st->twelve ? 1 : 2;
    }
    int value = d;
    bool complete = true;
    if (st->typed == 1) {
        int w = ts_first_digit(*st, seg);
        st->typed = 0;
        // When the pair is too large the new digit stands alone: 2 then 3 gives hour 23 on the
        // 24-hour clock, but 2 then 7 gives 7.
        value = 10 * w + d <= limit ? 10 * w + d : d;
    } else if (d <= first_limit) {
        st->typed = 1;
        complete = false;
    }
    // Keeps AM or PM while typing: 12 typed in the morning is stored as hour 0, in the afternoon
    // as 12.
    if (seg == Time_Seg::Hour && st->twelve) value = same_half(value, st->value.hour);
    time_set_seg(ui, n, seg, value);
    if (complete) {
        st->typed = 0;
        Time_Seg last = st->seconds ? Time_Seg::Second : Time_Seg::Minute;
        // A finished number moves the cursor on. Without a period segment the last number keeps
        // it, where moving on would wrap back to the hour.
        if (shown(*st, Time_Seg::Period) || seg != last) time_pick_seg(ui, n, time_seg_next(st->segs, seg, 1), true);
    }
    return true;
}

void time_scrub_press(Ui& ui, Node target, Vec2 pos) {
    Tree& t = ui.tree;
    Times* ts = times_of(t);
    const Node* picker = ts ? ts->seg_of.find(target) : nullptr;
    const Node_Data* d = node_get(t, target);
    // Drags begin on segments only; the touch buttons are in `seg_of` too, but have another role.
    if (!picker || !d || d->access.role != Role::Spin_Button) return;
    const Time_State* st = time_state(t, *picker);
    if (!st) return;
    auto seg = Time_Seg(d->tag);
    // Keeps the starting height and value, which the moves measure from; until `moved` is set, the
    // press can still end as a click.
    ts->scrub = {*picker, seg, pos.y, seg_value(st->value, seg), false};
}

bool time_scrub_move(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Times* ts = times_of(t);
    if (!ts || ts->scrub.picker == no_node) return false;
    Time_Scrub& sc = ts->scrub;
    Time_State* st = time_state(t, sc.picker);
    if (!st) {
        sc = {};
        return false;
    }
    // One step per 10 units from the press point, upward positive: pressed at 100 and now at 75
    // gives 2. Counting from the start rather than from the previous move loses no fractions.
    int steps = int(std::trunc((sc.y - pos.y) / 10));
    // Below one step the drag has not begun; once it has, zero steps must pass through to restore
    // the starting value.
    if (steps == 0 && !sc.moved) return false;
    if (!sc.moved) {
        sc.moved = true;
        time_pick_seg(ui, sc.picker, sc.seg, false);
        Input_State& in = input_of(ui);
        // The first real step turns the press into a drag, so the pressed look is cleared and the
        // input layer lets go of the pressed node.
        if (Node_Data* pd = node_get(t, in.pressed)) {
            pd->clear(Node_Flag::Pressed);
            mark_paint_dirty(t, in.pressed);
        }
        in.pressed = no_node;
    }
    int to = 0;
    switch (sc.seg) {
        case Time_Seg::Period:
            // One step up picks PM and one down AM, however far the drag goes; between them the
            // starting half returns.
            to = steps >= 1 ? 1 : steps <= -1 ? 0 : sc.value;
            break;
        case Time_Seg::Minute:
        case Time_Seg::Second:
            to = sc.value + steps;
            break;
        case Time_Seg::Hour:
            // Counts from the starting hour within its half: from 22, three steps make 10 + 3 =
            // 13, which wraps to 1 PM (13).
            to = st->twelve ? same_half(sc.value % 12 + steps, sc.value) : sc.value + steps;
            break;
    }
    st->typed = 0;
    time_set_seg(ui, sc.picker, sc.seg, to);
    return true;
}

// Enter in a picker opened by a time field closes the popup and gives the focus back to the field.
// A picker built on its own has no entry in `field_of_time`, so this returns false.
bool time_field_enter(Ui& ui) {
    Tree& t = ui.tree;
    Times* ts = times_of(t);
    const Node* field = ts ? ts->field_of_time.find(t.focus) : nullptr;
    if (!field || !node_live(t, *field)) return false;
    Node f = *field;
    input_of(ui).opens[f] = false;
    view_dirty(ui);
    set_focus(ui, f, t.focus_visible);
    return true;
}

void paint_time_over(Tree& t, Node n, Node_Data& nd, Layer& out) {
    // The ring marks the cursor's segment for keyboard use, so it is left out while focus is not
    // to be shown.
    if (t.focus != n || !t.focus_visible || !t.keyboard_on) return;
    const Time_State* st = time_state(t, n);
    if (!st) return;
    const Node_Data* seg = node_get(t, st->segs[std::size_t(st->cursor)]);
    if (!seg) return;
    // A segment's `rect` is relative to the picker, so the picker's absolute position is added.
    paint_part_ring(t, n, {nd.abs.x + seg->rect.x, nd.abs.y + seg->rect.y, seg->rect.w, seg->rect.h}, seg->style.radius,
                    out);
}

Node time_field(Ui& ui, Time value, const Handler<Time>& on_change, const Time_Field_Options& o,
                std::source_location loc) {
    Popup_Field f = popup_field(ui, time_text(ui, value, false), o.label, Icon::Clock, o.disabled, o.key, loc);
    // While closed, no picker is built; the early return also skips `end`, which closes the scope
    // that an open popup leaves for its content.
    if (!f.open) return f.n;
    Node picker = time_picker(ui, value, on_change, 0, loc);
    // Links the picker back to its field so that `time_field_enter` knows which popup to close.
    times_of(ui.tree)->field_of_time[picker] = f.n;
    popup_field_focus(ui, f, picker);
    end(ui, loc);
    return f.n;
}

}  // namespace veska
