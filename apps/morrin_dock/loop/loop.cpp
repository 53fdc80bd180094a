/*
 * Turns the dock's state, the clock and pointer input into the next state of one shared `Dock`,
 * setting `dirty` where the picture may have changed. Pointer handlers record position and press;
 * `drag_threshold` later turns a held press into a drag, and `magnification_focus` pins the
 * magnified point while a menu or press holds it. `ease` then moves the reveal towards the stored
 * `d.target` and the magnification towards `mag_target`. `wait_time` compares those same values to
 * choose between a frame-rate wait and an idle one.
 */
#include "apps/morrin_dock/loop/loop.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "apps/conf/conf.hpp"
#include "apps/morrin_dock/badges/badges.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"

namespace morrin_dock {

bool launch_feedback(Dock& d) {
    if (d.launch_app.empty()) return false;
    // Set before the end check, so the turn that ends the feedback is drawn without it too.
    d.dirty = true;
    const bool arrived = std::any_of(d.items.begin(), d.items.end(),
                                     [&](const Dock_Item& it) { return it.running && it.id == d.launch_app; });
    // Strictly more than 6000 ms: at 6000 it still runs, at 6001 it ends. The cleared name marks
    // that no feedback is in progress.
    if (d.now() - d.launch_t0 > 6000 || arrived) {
        d.launch_app.clear();
        return false;
    }
    return true;
}

float reveal_target(const Dock& d) {
    switch (d.cfg.vis) {
        case Visibility::Always:
            return 1;
        case Visibility::Autohide:
            return d.ptr_in ? 1 : 0;
        case Visibility::Intellihide:
            break;
    }
    // Intellihide lands here. `||` binds tighter than `?:`, so either the pointer or a free area
    // gives 1.
    return d.ptr_in || !d.overlap ? 1 : 0;
}

float mag_target(const Dock& d) {
    return d.ptr_in && !d.drag_active && d.cfg.magnify ? 1 : 0;
}

int wait_time(Dock& d, bool launching) {
    // Exact float comparison works because `step` clamps onto the target and so ends on it
    // exactly.
    const bool animating =
        launching || d.mag_ease != mag_target(d) || d.reveal != d.target || d.mag_blend_t0 > 0;
    const int base = animating ? 16 : d.menu_redraw ? 80 : 500;
    int wait = base;
    // A tooltip still inside its 350 ms delay caps the idle wait at 120 instead of 500, so
    // `tooltip_delay` notices soon after the delay ends.
    if (!d.tip_app.empty() && d.now() - d.tip_t0 < 350) wait = animating ? 16 : d.menu_redraw ? 80 : 120;
    const bool urgent = std::any_of(d.items.begin(), d.items.end(), [](const Dock_Item& it) { return it.urgent; });
    if (urgent && d.cfg.anims) {
        // Urgent items animate during the first 600 ms of each 3 s cycle. Outside it the wait is
        // cut to end at the next cycle: at phase 2900 it is at most 100 ms.
        const std::int64_t phase = d.now() % 3000;
        if (phase < 600) {
            d.dirty = true;
            wait = 16;
        } else {
            wait = int(std::min<std::int64_t>(wait, 3000 - phase));
        }
    }
    return wait;
}

void badges_refresh(Dock& d, std::int64_t seq, std::string_view dump) {
    // Compares for equality, not order: a lower number also reloads, while a changed dump under
    // the same number is ignored.
    if (seq == d.badge_seq) return;
    d.badge_seq = seq;
    d.badge_map = badges_from_dump(dump);
    d.dirty = true;
}

void tooltip_delay(Dock& d) {
    if (!d.tip_app.empty()) {
        const bool due = d.now() - d.tip_t0 >= 350;
        // Acts on the change alone, so a tooltip that stays up does not force a redraw every turn.
        if (due != d.tip_shown) {
            d.tip_shown = due;
            d.dirty = true;
        }
    } else if (d.tip_shown) {
        d.tip_shown = false;
        d.dirty = true;
    }
}

void drag_threshold(Dock& d) {
    if (d.drag_idx < 0 || d.drag_active) return;
    // Only movement along the dock counts. On a bottom dock pressed at x 100, 112 is still a click
    // and 113 a drag.
    const float moved = d.cfg.edge == Dock_Edge::Bottom ? d.px - d.press_x : d.py - d.press_y;
    if (std::fabs(moved) > 12) {
        d.drag_active = true;
        d.mag_ease = 0;
    }
}

void magnification_focus(Dock& d) {
    const std::int64_t now = d.now();
    const bool hold = d.menu_item >= 0 || d.drag_idx >= 0;
    if (hold && !d.mag_frozen) {
        float fx = d.px, fy = d.py;
        // A hold that begins during a blend freezes the point reached so far, not the pointer, so
        // the magnification does not jump. 75 ms in, t and s are both 0.5, halfway between the
        // two.
        if (d.mag_blend_t0 > 0) {
            const float t = std::clamp(float(now - d.mag_blend_t0) / 150.0f, 0.0f, 1.0f), s = t * t * (3 - 2 * t);
            fx = d.mag_bx + s * (d.px - d.mag_bx);
            fy = d.mag_by + s * (d.py - d.mag_by);
        }
        d.mag_fx = fx, d.mag_fy = fy;
        d.mag_frozen = true;
        d.mag_blend_t0 = 0;
    } else if (!hold && d.mag_frozen) {
        d.mag_frozen = false;
        d.mag_bx = d.mag_fx, d.mag_by = d.mag_fy;
        // Zero means no blend, so without animations the focus returns to the pointer at once.
        d.mag_blend_t0 = d.cfg.anims ? now : 0;
    }
    // `wait_time` keeps the 16 ms pace while this is above zero, so it must be cleared once the
    // blend is over.
    if (d.mag_blend_t0 > 0 && now - d.mag_blend_t0 > 150) d.mag_blend_t0 = 0;
}

namespace {

// One value towards its target at 1 per `span` ms; true while it has not arrived.
bool step(Dock& d, float& value, float target, std::int64_t& last, float span) {
    if (value == target) {
        last = 0;
        return false;
    }
    if (!d.cfg.anims) {
        value = target;
        last = 0;
        return false;
    }
    const std::int64_t now = d.now();
    // The first call of a move only records the time, so idle time before it is not counted. With
    // a span of 160, a call 16 ms later moves the value by 0.1.
    const float by = last == 0 ? 0 : float(now - last) / span;
    float next = target > value ? std::min(target, value + by) : std::max(target, value - by);
    // An infinite value would never get nearer by finite steps, so it goes straight to the target.
    if (!std::isfinite(next)) next = target;
    value = next;
    last = now;
    if (value == target) {
        last = 0;
        return false;
    }
    return true;
}

}  // namespace

bool ease(Dock& d) {
    // The magnification takes its step only in a call where the reveal has arrived.
    if (step(d, d.reveal, d.target, d.anim_last, 160)) return true;
    return step(d, d.mag_ease, mag_target(d), d.mag_last, 150);
}

int exclusive_zone(const Dock_Settings& s) {
    if (s.vis != Visibility::Always) return -1;
    return s.icon_px + (s.edge == Dock_Edge::Bottom ? 38 : 40);
}

void mag_test(Dock& d, const char* value) {
    if (!value) return;
    std::string_view v = value;
    const std::size_t comma = v.find(',');
    // Needs exactly one comma: "400" and "1,2,3" change nothing.
    if (comma == std::string_view::npos || v.find(',', comma + 1) != std::string_view::npos) return;
    auto number = [](std::string_view t, float& out) {
        t = conf::trim(t);
        float f = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
        // The whole trimmed text must be a number; "12px" leaves the old coordinate, though the
        // pointer still counts as inside.
        if (ec == std::errc{} && end == t.data() + t.size()) out = f;
    };
    number(v.substr(0, comma), d.px);
    number(v.substr(comma + 1), d.py);
    d.ptr_in = true;
    d.mag_ease = 1;
}

// ---- pointer ----

void pointer_motion(Dock& d, float x, float y) {
    d.px = x, d.py = y;
    d.ptr_in = true;
    d.dirty = true;
}

void pointer_leave(Dock& d) {
    d.ptr_in = false;
    // Forgets the press without committing it, so a later release finds nothing to drop or
    // activate.
    d.drag_idx = -1;
    d.drag_active = false;
    d.scroll_accum = 0;
    d.dirty = true;
}

void pointer_axis(Dock& d, float dx, float dy) {
    if (d.menu_item >= 0) return;
    const int u = item_at(d, d.px, d.py);
    if (u < 0) {
        d.scroll_accum = 0;
        return;
    }
    d.scroll_accum += dy != 0 ? dy : dx;
    if (std::fabs(d.scroll_accum) < 10) return;
    const int dir = d.scroll_accum > 0 ? 1 : -1;
    // The excess is dropped: one event of 35 moves one window on, not three.
    d.scroll_accum = 0;
    const Dock_Item& it = d.items[std::size_t(u)];
    d.dirty = true;
    if (it.windows.empty()) return;
    const auto n = std::ptrdiff_t(it.windows.size());
    auto at = std::find(it.windows.begin(), it.windows.end(), it.focused_window);
    // Adding n keeps the remainder from going negative: from index 0 of 3 backwards, (0 - 1 + 3) %
    // 3 is 2. When the focused window is not in the list, either direction starts at the first.
    const std::int64_t next =
        at == it.windows.end() ? it.windows[0] : it.windows[std::size_t(((at - it.windows.begin()) + dir + n) % n)];
    comp_cmd(d, "focus id:" + std::to_string(next));
}

namespace {

void close_open(Dock& d) {
    d.menu_item = -1;
    d.menu_preview = false;
    d.menu_app.clear();
    d.menu_redraw = true;
}

bool is_app(const Dock_Item& it) {
    return !it.launcher && !it.overview;
}

void preview_press(Dock& d) {
    const Corners r = preview_rect(d);
    const std::size_t n = d.menu_item >= 0 && std::size_t(d.menu_item) < d.items.size()
                              ? std::min<std::size_t>(d.items[std::size_t(d.menu_item)].windows.size(), 6)
                              : 0;
    const bool row = d.cfg.edge == Dock_Edge::Bottom;
    const float pitch = row ? 188 : 138, card = row ? 180 : 130;
    if (n > 0 && r.contains(d.px, d.py)) {
        const float along = row ? d.px - (r.x0 + 8) : d.py - (r.y0 + 8);
        // `int()` truncates towards zero, so a point in the leading padding would otherwise count
        // as card 0.
        if (along >= 0) {
            const int k = int(along / pitch);
            // The pitch is the card plus an 8 pixel gap. On a bottom dock, 185 along gives k 0 but
            // lies past 180, so it counts as outside the cards.
            if (std::size_t(k) < n && along - float(k) * pitch <= card) {
                const std::int64_t wid = d.items[std::size_t(d.menu_item)].windows[std::size_t(k)];
                const float left = r.x0 + 8 + (row ? pitch * float(k) : 0), top = r.y0 + 8 + (row ? 0 : pitch * float(k));
                // The 20 pixel close box leaves the preview open; the rest of the card focuses the
                // window and closes it.
                if (d.px >= left + 154 && d.px <= left + 174 && d.py >= top + 6 && d.py <= top + 26) {
                    comp_cmd(d, "close id:" + std::to_string(wid));
                } else {
                    comp_cmd(d, "focus id:" + std::to_string(wid));
                    preview_close(d);
                }
                return;
            }
        }
    }
    // Elsewhere: the preview closes, and an item under the pointer acts. Its own item's
    // action would open the preview again at once; a click on it only closes.
    const int own = d.menu_item;
    // Resets `menu_item`, which is why `own` is read first.
    close_open(d);
    if (int u = item_at(d, d.px, d.py); u >= 0 && u != own) activate_item(d, u);
}

}  // namespace

void pointer_button(Dock& d, Button b, bool down) {
    d.dirty = true;
    const int u = item_at(d, d.px, d.py);
    if (d.menu_item < 0) {
        if (down && b == Button::Right && u >= 0 && is_app(d.items[std::size_t(u)])) return menu_open(d, u, false);
        if (down && b == Button::Middle && u >= 0 && is_app(d.items[std::size_t(u)]))
            return launch_item(d, d.items[std::size_t(u)]);
        if (down && b == Button::Left && u >= 0) {
            // A press on a pin may become a drag, so it acts on release; other items act on the
            // press.
            if (d.items[std::size_t(u)].pinned) {
                d.drag_idx = u;
                d.drag_active = false;
                d.press_x = d.px, d.press_y = d.py;
            } else {
                activate_item(d, u);
            }
            return;
        }
        if (!down && b == Button::Left && d.drag_idx >= 0) {
            if (d.drag_active)
                end_drag_commit(d);
            else if (u == d.drag_idx)
                activate_item(d, u);
            d.drag_idx = -1;
            d.drag_active = false;
        }
        return;
    }
    if (d.menu_preview) {
        if (!down || b == Button::Middle) return;
        if (b == Button::Right) {
            close_open(d);
            if (u >= 0 && is_app(d.items[std::size_t(u)])) menu_open(d, u, false);
            return;
        }
        return preview_press(d);
    }
    if (!down || b != Button::Left) return;
    if (!menu_rect(d).contains(d.px, d.py)) {
        d.menu_item = -1;
        return;
    }
    if (std::size_t(d.menu_item) >= d.items.size()) return;
    // A copy, so the entry stays valid even if the click changes `d.items`.
    const Dock_Item it = d.items[std::size_t(d.menu_item)];
    // Rows are 38 high below 6 of padding: 50 below the top gives 44 / 38, row 1. Truncation makes
    // the top padding part of row 0.
    const int row = int((d.py - menu_rect(d).y0 - 6) / 38);
    const auto entries = menu_entries(d, it);
    if (row < 0 || std::size_t(row) >= entries.size()) return;
    menu_click(d, it, entries[std::size_t(row)]);
    close_open(d);
    rebuild_items(d);
}

}  // namespace morrin_dock
