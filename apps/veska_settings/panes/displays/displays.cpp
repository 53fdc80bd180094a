// The Displays pane's update step: the screens read back, choosing and dragging them on
// the canvas, the changes of use, mode, scale and rotation with their keep-or-revert
// countdown, the main screen, saved layouts, and night light.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/screens/profiles.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

using screens::Mirror_Kind;
using screens::Output;
using screens::Rect;

// The countdown lowers keep_seconds by one per tick, so tick_ms must stay at 1000 for that field
// to count real seconds.
constexpr std::int64_t tick_ms = 1000, warmth_settle_ms = 400;
constexpr int night_min = 2500, night_max = 6500;

std::string power_conf(const State& s) {
    return s.conf_dir + "/power.conf";
}

Cmd reread(State& s) {
    return displays_run(s);
}

// The tick carries the keep_gen of its own countdown; keep_update drops it once a newer countdown
// has begun.
Cmd keep_tick(const Displays_Pane& d) {
    return veska::delay<Msg>(tick_ms, Msg{Display_Keep{Display_Keep_Kind::Tick, d.keep_gen}});
}

}  // namespace

std::optional<long long> whole_number(std::string_view t) {
    return conf::whole_number(t);
}

namespace {

// With both set, the mode and the temperature are written; otherwise the temperature alone,
// leaving the nightlight key out of the write. night_mode indexes NIGHT_KEYS unchecked, so it must
// be 0 to 2 here, which set_update and night_load see to.
void night_write(State& s, bool both) {
    Displays_Pane& d = s.displays;
    char block[96];
    if (both)
        std::snprintf(block, sizeof block, "nightlight = %s\nnightlight_temp = %d\n",
                      NIGHT_KEYS[std::size_t(d.night_mode)].data(), d.night_temp);
    else
        std::snprintf(block, sizeof block, "nightlight_temp = %d\n", d.night_temp);
    // The keys named here must match the lines in block, one for one.
    std::vector<std::string_view> keys = both ? std::vector<std::string_view>{"nightlight", "nightlight_temp"}
                                              : std::vector<std::string_view>{"nightlight_temp"};
    (void)conf::replace_keys(power_conf(s), keys, block);
}

// The pointer goes into d.screens and dies when done_update replaces that list; copy the screen if
// it is needed for longer.
const Output* chosen_screen(const Displays_Pane& d) {
    for (const Output& o : d.screens)
        if (o.name == d.chosen) return &o;
    return nullptr;
}

// Gives outs.size() when no screen has the name, so callers compare with the size before indexing.
std::size_t index_of(const std::vector<Output>& outs, std::string_view name) {
    for (std::size_t i = 0; i < outs.size(); ++i)
        if (outs[i].name == name) return i;
    return outs.size();
}

int desktop_count(const std::vector<Output>& outs) {
    return int(std::count_if(outs.begin(), outs.end(), desktop_screen));
}

// Two decimals are enough to tell the entries of SCALES apart: 1.25 gives "1.25" and 2 gives
// "2.00".
std::string fmt_scale(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// ---- the screens read back ----

Cmd done_update(State& s, const Displays_Done& m) {
    Displays_Pane& d = s.displays;
    // A result that cannot be taken becomes an empty one, so the code below then runs with no
    // screens and an empty layouts text.
    Displays_Result r = take_carried<Displays_Result>(m.result).value_or(Displays_Result{});
    d.screens = std::move(r.outs);
    d.layouts_text = std::move(r.layouts);
    d.loaded = true;
    d.unreachable = !m.ok;
    // The choice is held by name, so it survives a new list as long as that connector is in it.
    // Otherwise the focused active screen is taken, then the primary one, then the first; with no
    // screens the name becomes empty.
    if (!chosen_screen(d)) {
        const Output* pick = nullptr;
        for (const Output& o : d.screens)
            if (o.active && o.focused) pick = &o;
        if (!pick)
            for (const Output& o : d.screens)
                if (o.primary) pick = &o;
        if (!pick && !d.screens.empty()) pick = &d.screens.front();
        d.chosen = pick ? pick->name : std::string();
    }
    // A drag cannot go on once its screen has left the list.
    if (!d.drag_name.empty() && index_of(d.screens, d.drag_name) == d.screens.size()) d.drag_name.clear();
    // The countdown starts here, after the job has answered, and not when the change is sent. A
    // failed run starts none.
    if (!(m.ok && m.keep)) return {};
    d.keep_pending = true;
    d.keep_seconds = keep_countdown_s;
    // Raising the generation before the first tick is sent makes ticks left over from an earlier
    // countdown stale; otherwise two chains of ticks would count down at double speed.
    ++d.keep_gen;
    return keep_tick(d);
}

// ---- dragging on the canvas ----

struct Placeable {
    // The two vectors run in parallel: names[i] is the connector of rects[i].
    std::vector<Rect> rects;
    std::vector<std::string> names;
    std::size_t index_of(std::string_view name) const {
        return std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
    }
};

// Screens without a place are left out, so an index into the result is not an index into outs. Go
// from one to the other by name.
Placeable placeable_screens(const std::vector<Output>& outs) {
    Placeable p;
    for (const Output& o : outs)
        if (placeable(o)) {
            p.rects.push_back(o.rect);
            p.names.push_back(o.name);
        }
    return p;
}

std::int64_t snap_distance(float scale) {
    return std::max<std::int64_t>(1, std::int64_t(14.0f / scale));
}

// Follows the dragged screen to the pointer at canvas point x, y: snapped, clear of the
// others and attached.
void drag_to(Displays_Pane& d, const Output& dragged, float x, float y) {
    // canvas_scale is 0 until a first press has set it; the fallback avoids dividing by zero.
    const float scale = d.canvas_scale > 0 ? d.canvas_scale : 0.1f;
    // Undoes the canvas map for the screen's top left corner, not for the pointer itself. With
    // scale 0.25, offset 20 and a grab 10 pixels into the box, x = 280 gives (280 - 10 - 20) /
    // 0.25 = 1000.
    const auto wx = std::int64_t(std::round((x - d.grab_offset[0] - d.canvas_offset[0]) / scale));
    const auto wy = std::int64_t(std::round((y - d.grab_offset[1] - d.canvas_offset[1]) / scale));
    Placeable p = placeable_screens(d.screens);
    const std::size_t i = p.index_of(d.drag_name);
    if (i == p.names.size()) return;
    const std::int64_t snap = snap_distance(scale);
    screens::Point to = screens::place(p.rects, i, wx, wy, snap);
    d.drag_rect = {to.x, to.y, dragged.rect.w, dragged.rect.h};
    // Measured from the pointer's own place before snapping, as the sum of both axes. Once set it
    // stays set until the next press, so dragging away and partly back still counts as a drag.
    if (std::abs(wx - dragged.rect.x) + std::abs(wy - dragged.rect.y) > snap) d.drag_moved = true;
}

// Messages tell only whether the pointer is held, so press, motion and release are worked out by
// comparing with the state at the last message.
Cmd pointer_update(State& s, const Display_Pointer& m) {
    Displays_Pane& d = s.displays;
    const bool was_held = d.pointer_held;
    // Recorded before the early returns, so a press made during the countdown is not taken for a
    // new one when the countdown ends with the pointer still down.
    d.pointer_held = m.held;
    if (d.keep_pending) return {};
    if (m.held && !was_held) {
        // The map is taken once at the press and stored, because drag_to must undo the same map
        // that the grab offset was measured with.
        Canvas_Map map = canvas_map(d.screens);
        d.canvas_scale = map.scale;
        d.canvas_offset = map.offset;
        for (const Output& o : d.screens) {
            if (!placeable(o)) continue;
            const float left = float(o.rect.x) * map.scale + map.offset[0];
            const float top = float(o.rect.y) * map.scale + map.offset[1];
            // Left and top edges belong to the box, right and bottom ones do not, so a point on
            // the border of two touching screens hits just one.
            if (m.x >= left && m.x < left + float(o.rect.w) * map.scale && m.y >= top &&
                m.y < top + float(o.rect.h) * map.scale) {
                d.drag_name = o.name;
                d.chosen = o.name;
                d.grab_offset = {m.x - left, m.y - top};
                d.drag_rect = o.rect;
                d.drag_moved = false;
                break;
            }
        }
        return {};
    }
    if (d.drag_name.empty()) return {};
    // A read back may have replaced the list since the press, so the dragged screen is looked up
    // again by name.
    const std::size_t at = index_of(d.screens, d.drag_name);
    if (at == d.screens.size()) {
        d.drag_name.clear();
        return {};
    }
    const Output& dragged = d.screens[at];
    // Motions may come fewer than the pointer made: the release's own place is where it drops.
    if (was_held) drag_to(d, dragged, m.x, m.y);
    if (m.held) return {};
    // Released.
    const std::string name = std::exchange(d.drag_name, {});
    // A plain click ends here, having chosen the screen at the press. So does a drag that ends
    // where the screen already was.
    if (!d.drag_moved || (d.drag_rect.x == dragged.rect.x && d.drag_rect.y == dragged.rect.y)) return {};
    Placeable p = placeable_screens(d.screens);
    const std::size_t i = p.index_of(name);
    if (i == p.names.size()) return {};
    // The arrangement as dropped: the other screens where they are now, the dragged one at its
    // released place. p.rects stays untouched because moves needs the old places to compare with.
    std::vector<Rect> dropped = p.rects;
    dropped[i] = d.drag_rect;
    std::vector<Rect> targets = screens::settle(dropped, dropped, i);
    std::vector<std::string> commands;
    // mv.index counts in p, not in d.screens, so the connector is taken from p.names.
    for (const screens::Move& mv : screens::moves(p.rects, targets))
        commands.push_back("output " + p.names[mv.index] + " position " + std::to_string(mv.x) + " " +
                           std::to_string(mv.y));
    // A move is saved at once and starts no countdown.
    return displays_run(s, std::move(commands), true, false);
}

// ---- changing the chosen screen ----

// The commands that put the chosen screen back as it is now, for the field changed.
std::vector<std::string> earlier_of(const Output& o, Display_Field f) {
    const std::string head = "output " + o.name;
    switch (f) {
        case Display_Field::Use: {
            // A screen that was off needs no mode or place put back; disabling it is enough.
            if (!o.active) return {head + " disable"};
            std::string line = head + " enable";
            if (o.mode.width > 0) line += " mode " + mode_arg(o.mode.width, o.mode.height, o.mode.refresh);
            line += " scale " + fmt_scale(o.scale) + " transform " + o.transform;
            // A position is given back only to a screen that mirrored nothing.
            if (o.mirror == Mirror_Kind::None)
                line += " position " + std::to_string(o.rect.x) + " " + std::to_string(o.rect.y);
            std::string mirror = o.mirror == Mirror_Kind::Screen && !o.mirror_of.empty()
                                     ? head + " mirror output " + o.mirror_of
                                     : head + " mirror off";
            return {line, mirror};
        }
        case Display_Field::Resolution:
        case Display_Field::Refresh:
            // Both fields put back the whole mode, since either change sends size and rate
            // together. Without a known size there is nothing to go back to.
            if (o.mode.width <= 0) return {};
            return {head + " mode " + mode_arg(o.mode.width, o.mode.height, o.mode.refresh)};
        case Display_Field::Scale:
            return {head + " scale " + fmt_scale(o.scale)};
        case Display_Field::Rotation:
            return {head + " transform " + o.transform};
        // Main and Night do not get here: set_update handles both before it asks for the earlier
        // state.
        default:
            return {};
    }
}

// The new commands for the chosen screen; empty when the change asks for nothing.
std::vector<std::string> change_of(const Displays_Pane& d, const Output& o, Display_Field f, int value) {
    const std::string head = "output " + o.name;
    const int desktops = desktop_count(d.screens);
    switch (f) {
        case Display_Field::Use:
            // Value 2 turns the screen off, but not when it is the last desktop screen. One that
            // mirrors may be turned off regardless of the count.
            if (value == 2) {
                if (o.active && (o.mirror != Mirror_Kind::None || desktops > 1)) return {head + " disable"};
                return {};
            }
            // Value 1 makes the screen a copy of another. Nothing is sent when there is no screen
            // to copy, when it already mirrors a screen, or when it is the last desktop screen.
            if (value == 1) {
                const Output* t = mirror_target(d.screens, o.name);
                if (!t) return {};
                if (!o.active || o.mirror == Mirror_Kind::Window || (desktop_screen(o) && desktops > 1))
                    return {head + " enable mirror output " + t->name};
                return {};
            }
            if (value == 0) {
                if (!o.active) {
                    // A screen turned on goes to the right of the rightmost edge, at the top: with
                    // screens covering 0 to 1920 and 1920 to 4480 it gets x = 4480. With none
                    // placed it gets 0.
                    std::int64_t x = 0;
                    for (const Output& p : d.screens)
                        if (placeable(p)) x = std::max(x, p.rect.x + p.rect.w);
                    return {head + " enable position " + std::to_string(x) + " 0"};
                }
                if (o.mirror == Mirror_Kind::Screen) return {head + " enable", head + " mirror off"};
            }
            return {};
        case Display_Field::Resolution: {
            auto sizes = display_sizes(o);
            // value indexes the list built just now, which may be shorter than the one the user
            // clicked on, so it is checked first; the negative test must come before the cast to
            // an unsigned type.
            if (value < 0 || std::size_t(value) >= sizes.size()) return {};
            auto [w, h] = sizes[std::size_t(value)];
            // Picking the present size again sends nothing, which keeps the present rate instead
            // of jumping to the highest one.
            if (w == o.mode.width && h == o.mode.height) return {};
            // Rates come highest first, so a new size starts at its fastest; a rate of 0 asks for
            // the size alone.
            auto rates = display_rates(o, w, h);
            return {head + " mode " + mode_arg(w, h, rates.empty() ? 0 : rates.front())};
        }
        case Display_Field::Refresh: {
            auto rates = display_rates(o, o.mode.width, o.mode.height);
            if (value < 0 || std::size_t(value) >= rates.size()) return {};
            const std::int64_t r = rates[std::size_t(value)];
            if (r == o.mode.refresh) return {};
            return {head + " mode " + mode_arg(o.mode.width, o.mode.height, r)};
        }
        case Display_Field::Scale: {
            // Unlike the other lists, an index out of range is pulled to the nearest end: 7
            // becomes 4, which is scale 2.0.
            const double v = SCALES[std::size_t(std::clamp(value, 0, int(SCALES.size()) - 1))];
            // The scale read back may differ slightly from the table's value, so equality is
            // tested with a tolerance.
            if (std::abs(v - o.scale) < 0.001) return {};
            return {head + " scale " + fmt_scale(v)};
        }
        case Display_Field::Rotation:
            if (value < 0 || value > 3 || TRANSFORMS[std::size_t(value)] == o.transform) return {};
            return {head + " transform " + std::string(TRANSFORMS[std::size_t(value)])};
        default:
            return {};
    }
}

Cmd set_update(State& s, const Display_Set& m) {
    Displays_Pane& d = s.displays;
    // Night light does not depend on the screens, so it is handled before the checks below and
    // works during a countdown too. The file is written before the program is started.
    if (m.field == Display_Field::Night) {
        d.night_mode = std::clamp(m.value, 0, 2);
        night_write(s, true);
        run_detached("tanvo-nightlight");
        return {};
    }
    // No second change is taken while one waits: it would overwrite the earlier state with the
    // unconfirmed one, and putting back would then stop halfway.
    if (d.keep_pending || !d.loaded || d.screens.empty()) return {};
    const Output* found = chosen_screen(d);
    if (!found) return {};
    const Output o = *found;  // the list is replaced when the job answers; this copy is the screen now
    if (m.field == Display_Field::Main) {
        // Zero passes an empty block, so no primary line is written. The configuration is changed
        // and the compositor told to reload before the run, whose read back then follows the
        // reload.
        std::string block = m.value != 0 ? "primary = " + screens::token(o, d.screens) + "\n" : std::string();
        (void)conf::replace_keys(s.compositor_conf, {"primary"}, block);
        (void)compipc::reload();
        return displays_run(s, {}, true, false);
    }
    std::vector<std::string> commands = change_of(d, o, m.field, m.value);
    if (commands.empty()) return {};
    // The way back is stored before the change is sent, while o and d.screens still describe the
    // state to return to.
    d.earlier_commands = earlier_of(o, m.field);
    d.earlier_placed = placed_of(d.screens);
    d.earlier_arrange_first = m.field == Display_Field::Use && desktop_screen(o);
    const bool mirror = m.field == Display_Field::Use && m.value == 1;
    // Mirroring hands over no arrangement. The other changes pass the present places with this
    // screen as anchor, so its neighbours are attached again around its new size.
    if (mirror) return displays_run(s, std::move(commands), false, true);
    return displays_run(s, std::move(commands), false, true, placed_of(d.screens), o.name);
}

// ---- the countdown ----

Cmd put_back(State& s) {
    // Clearing keep_pending first makes later ticks do nothing. The run gets the old places with
    // an empty anchor, which means going back to them exactly, and neither saves nor starts
    // another countdown.
    Displays_Pane& d = s.displays;
    d.keep_pending = false;
    return displays_run(s, std::exchange(d.earlier_commands, {}), false, false, std::exchange(d.earlier_placed, {}), {},
                        d.earlier_arrange_first);
}

Cmd keep_update(State& s, const Display_Keep& m) {
    Displays_Pane& d = s.displays;
    if (!d.keep_pending) return {};
    switch (m.kind) {
        case Display_Keep_Kind::Tick:
            if (m.gen != d.keep_gen) return {};
            // From 15, fourteen ticks each ask for the next one; the fifteenth reaches 0 and puts
            // the change back.
            if (--d.keep_seconds > 0) return keep_tick(d);
            return put_back(s);
        case Display_Keep_Kind::Keep:
            // The change is already in force, so keeping it means dropping the way back and
            // running the job without commands, to read the screens and save them.
            d.keep_pending = false;
            d.earlier_commands.clear();
            d.earlier_placed.clear();
            return displays_run(s, {}, true, false);
        case Display_Keep_Kind::Back:
            return put_back(s);
    }
    return {};
}

// ---- night light ----

Cmd warmth_update(State& s, const Display_Warmth& m) {
    Displays_Pane& d = s.displays;
    // The message has two uses: without settle it carries a new slider value, with settle it is
    // the delayed one that writes the file.
    if (!m.settle) {
        // Rounds to the nearest hundred, then clamps: 3449 gives 3400, 3450 gives 3500 and 7020
        // gives 6500.
        d.night_temp = std::clamp(int(std::round(double(m.value) / 100.0)) * 100, night_min, night_max);
        // Each movement makes earlier delayed messages stale, so the file is written once, 400 ms
        // after the last movement, and not for every step.
        ++d.warmth_gen;
        return veska::delay<Msg>(warmth_settle_ms, Msg{Display_Warmth{0, true, d.warmth_gen}});
    }
    if (m.gen != d.warmth_gen) return {};
    night_write(s, false);
    if (d.night_mode != 0) run_detached("tanvo-nightlight");
    return {};
}

// ---- saved layouts ----

Cmd layout_update(State& s, const Display_Layout& m) {
    Displays_Pane& d = s.displays;
    // The index is read against the text of the last read, and the same text is what gets
    // rewritten below, so both speak of the same layout.
    screens::Profiles p = screens::parse_profiles(d.layouts_text);
    const bool listed = m.index >= 0 && std::size_t(m.index) < p.list.size();
    switch (m.kind) {
        case Display_Layout_Kind::Use: {
            if (!listed) return {};
            std::vector<std::string> commands = screens::profile_commands(p.list[std::size_t(m.index)]);
            (void)files::write_atomic(displays_conf_path(s), screens::move_to_top(d.layouts_text, std::size_t(m.index)));
            return displays_run(s, std::move(commands));
        }
        case Display_Layout_Kind::Ask_Remove:
            // Stored as index + 1 so that 0 can mean that no removal is being asked.
            d.remove_ask = m.index + 1;
            return {};
        case Display_Layout_Kind::Remove:
            // The question is closed even if the index no longer names a layout.
            d.remove_ask = 0;
            if (!listed) return {};
            (void)files::write_atomic(displays_conf_path(s),
                                     screens::remove_profile(d.layouts_text, std::size_t(m.index)));
            // The read also brings back the layouts text, so d.layouts_text catches up with the
            // file.
            return reread(s);
        case Display_Layout_Kind::Cancel:
            d.remove_ask = 0;
            return {};
    }
    return {};
}

}  // namespace

bool desktop_screen(const Output& o) {
    return o.active && o.mirror == Mirror_Kind::None;
}

bool placeable(const Output& o) {
    return desktop_screen(o) && o.rect.w > 0 && o.rect.h > 0;
}

std::uint64_t name_hash(std::string_view name) {
    // The loop takes bytes as unsigned char; a signed char above 127 would be sign-extended and
    // change the hash.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

Canvas_Map canvas_map(std::span<const Output> outs) {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const Output& o : outs) {
        if (!placeable(o)) continue;
        // The first placed screen sets the bounds, so an arrangement far from 0,0 is not stretched
        // to include the origin.
        if (!any) x0 = o.rect.x, y0 = o.rect.y, x1 = o.rect.x + o.rect.w, y1 = o.rect.y + o.rect.h;
        x0 = std::min(x0, o.rect.x), y0 = std::min(y0, o.rect.y);
        x1 = std::max(x1, o.rect.x + o.rect.w), y1 = std::max(y1, o.rect.y + o.rect.h);
        any = true;
    }
    // Without a placed screen the default map is returned, which also avoids dividing by a zero
    // width or height below.
    if (!any) return {};
    const float bw = float(x1 - x0), bh = float(y1 - y0);
    // The smaller ratio fits both directions, and the offsets centre the result. Two 1920 by 1080
    // screens side by side give min(512/3840, 182/1080) = 0.133, a box of 512 by 144 and offsets
    // of 24 and 43.
    const float scale = std::min(512.0f / bw, 182.0f / bh);
    return {scale,
            {(float(canvas_w) - bw * scale) / 2 - float(x0) * scale,
             (float(canvas_h) - bh * scale) / 2 - float(y0) * scale}};
}

void night_load(State& s) {
    Displays_Pane& d = s.displays;
    // Defaults are set first, so a missing key or an unknown value falls back to off and 4000
    // instead of keeping what was there before.
    d.night_mode = 0;
    d.night_temp = 4000;
    const std::string path = power_conf(s);
    if (auto v = conf::get(path, "nightlight")) {
        std::string_view t = conf::trim(*v);
        for (std::size_t i = 0; i < NIGHT_KEYS.size(); ++i)
            if (t == NIGHT_KEYS[i]) d.night_mode = int(i);
    }
    // The clamp is done on long long before narrowing, so a huge number ends at 6500 and cannot
    // overflow int.
    if (auto v = conf::get(path, "nightlight_temp"))
        if (auto n = whole_number(conf::trim(*v))) d.night_temp = int(std::clamp<long long>(*n, night_min, night_max));
}

Cmd displays_update(State& s, Msg& m) {
    Displays_Pane& d = s.displays;
    switch (m.kind()) {
        case Msg_Kind::Displays_Done:
            return done_update(s, std::get<Displays_Done>(m));
        case Msg_Kind::Displays_Event:
            // Events are passed over during the countdown; keeping or putting back runs the job,
            // which reads the screens anyway.
            return d.keep_pending ? Cmd{} : reread(s);
        case Msg_Kind::Display_Choose: {
            const auto& c = std::get<Display_Choose>(m);
            // The index must be in range and the hash must match the connector now at that index;
            // otherwise the choice stays as it is.
            if (c.index >= 0 && std::size_t(c.index) < d.screens.size() &&
                name_hash(d.screens[std::size_t(c.index)].name) == c.name_hash)
                d.chosen = d.screens[std::size_t(c.index)].name;
            return {};
        }
        case Msg_Kind::Display_Pointer:
            return pointer_update(s, std::get<Display_Pointer>(m));
        case Msg_Kind::Display_Set:
            return set_update(s, std::get<Display_Set>(m));
        case Msg_Kind::Display_Keep:
            return keep_update(s, std::get<Display_Keep>(m));
        case Msg_Kind::Display_Warmth:
            return warmth_update(s, std::get<Display_Warmth>(m));
        case Msg_Kind::Display_Identify:
            return displays_command("identify 4");
        case Msg_Kind::Display_Layout:
            return layout_update(s, std::get<Display_Layout>(m));
        case Msg_Kind::Display_More:
            d.more_open = std::get<Display_More>(m).open;
            return {};
        case Msg_Kind::Power_Changed:
            night_load(s);
            power_load(s);
            return {};
        case Msg_Kind::Layouts_Changed:
            return reread(s);
        default:
            return {};
    }
}

void displays_flush(State& s) {
    // The work is done before this returns, since there is no Cmd to hand back for a later job.
    if (s.displays.keep_pending) displays_put_back(s.displays);
}

}  // namespace veska_settings
