// Pointer handling on the frozen screens: every sample of a batch applied in order.
#include <algorithm>
#include <cmath>

#include "apps/veska_shot/overlay/overlay.hpp"

namespace veska_shot {

namespace {

// All in desktop units. The slop and zones are measured on each axis by itself, not as a radius.
constexpr float click_slop = 3, handle_zone = 7, edge_zone = 10, min_side = 4;

bool inside(const Rect& r, Point p) {
    return r.w > 0 && p[0] >= r.x && p[1] >= r.y && p[0] < r.x + r.w && p[1] < r.y + r.h;
}

// The corners may come in any order: (30, 5) and (10, 25) give x 10, y 5 and 20 by 20.
Rect spanned(Point a, Point b) {
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::abs(b[0] - a[0]), std::abs(b[1] - a[1])};
}

// Drops the pick and its picture but leaves the selection's rectangle as it is.
void forget_window(State& s) {
    s.win_id = 0;
    s.win_pic = {};
}

bool one_shot(const State& s) {
    return s.launch.mode == Mode::Region && (s.launch.action == Action::Copy || s.launch.action == Action::Save);
}

// The 0 ms delay makes the result a message of its own, so the remaining samples of the batch are
// applied before it is handled.
Cmd delayed_result(const State& s) {
    return s.launch.action == Action::Save ? veska::delay<Msg>(0, Msg{msg::Save{}})
                                           : veska::delay<Msg>(0, Msg{msg::Copy{}});
}

// Works from the rectangle and point of the press, not from the last move, so rounding and the
// minimum side don't add up during a drag. Corner a is top left and b bottom right; each grab code
// shifts the coordinates it holds.
void regrab(State& s, Point p) {
    const Point d{p[0] - s.press_at[0], p[1] - s.press_at[1]};
    const Rect& g = s.grab_sel;
    Point a{g.x, g.y}, b{g.x + g.w, g.y + g.h};
    switch (s.grab) {
        case 1:
            a = {a[0] + d[0], a[1] + d[1]}, b = {b[0] + d[0], b[1] + d[1]};
            break;
        case 2:
            a[1] += d[1];
            break;
        case 3:
            b[1] += d[1];
            break;
        case 4:
            b[0] += d[0];
            break;
        case 5:
            a[0] += d[0];
            break;
        case 6:
            a[1] += d[1], b[0] += d[0];
            break;
        case 7:
            a = {a[0] + d[0], a[1] + d[1]};
            break;
        case 8:
            b = {b[0] + d[0], b[1] + d[1]};
            break;
        case 9:
            a[0] += d[0], b[1] += d[1];
            break;
        default:
            break;
    }
    // An edge dragged past the opposite one flips the rectangle: x 100 and width 50 with the right
    // edge moved by -80 gives x 70 and width 30. No side falls below 4.
    s.sel = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(std::abs(b[0] - a[0]), min_side),
             std::max(std::abs(b[1] - a[1]), min_side)};
    // The window's own picture fits only its own rectangle, so the pick ends once the selection
    // differs from it. A grab that changed nothing keeps it.
    if (s.win_id != 0 && !(s.sel == s.grab_sel)) forget_window(s);
}

// What the press began decides the branch: a dragged annotation, a drawn one, a grabbed selection,
// and otherwise a new selection.
void on_move(State& s, Point p) {
    if (!s.pressed) return;
    if (s.moving >= 0 && s.moving < int(s.annots.size())) {
        Annot& a = s.annots[std::size_t(s.moving)];
        const Point d{p[0] - s.move_at[0], p[1] - s.move_at[1]};
        for (Point& q : a.points) q = {q[0] + d[0], q[1] + d[1]};
        a.rect.x += d[0];
        a.rect.y += d[1];
        // The shift is taken from the previous move, so this point must advance each time or the
        // annotation would run ahead of the pointer.
        s.move_at = p;
    } else if (s.drawing) {
        // Drawing is held inside the selection, even when the pointer leaves it.
        const Point c{std::min(std::max(p[0], s.sel.x), s.sel.x + s.sel.w),
                      std::min(std::max(p[1], s.sel.y), s.sel.y + s.sel.h)};
        std::vector<Point>& pts = s.live.points;
        if (s.live.kind == Tool::Pen) {
            // Measured from the last point kept, so slow movement still adds a point once it has
            // covered 1.5 units.
            if (!pts.empty() && std::hypot(c[0] - pts.back()[0], c[1] - pts.back()[1]) < 1.5f) return;
            pts.push_back(c);
        } else if (pts.size() >= 2) {
            pts[1] = c;
        } else {
            return;
        }
        s.live.stale = true;
    } else if (s.grab != 0) {
        regrab(s, p);
    } else {
        if (!s.dragged) {
            // An offset of 3 on both axes is still a click; 4 on either one makes a drag. Once
            // dragged is set, coming back near the press doesn't undo it.
            if (std::abs(p[0] - s.press_at[0]) <= click_slop && std::abs(p[1] - s.press_at[1]) <= click_slop) return;
            s.dragged = true;
            if (s.win_id != 0) forget_window(s);
            text_commit(s);
            // A new selection starts without annotations. The commit comes first, so a text it
            // adds is cleared with the rest.
            annots_clear(s);
        }
        s.sel = spanned(s.press_at, p);
        s.has_sel = s.sel.w >= 2 && s.sel.h >= 2;
    }
}

void on_press(State& s, Point p) {
    if (!s.has_sel) {
        s.pressed = true, s.dragged = false, s.press_at = p;
        return;
    }
    // The toolbar lies on the same surface, so a press on it must not start a drag or a grab. The
    // flag makes on_release skip the matching release.
    if (s.bar.w > 0 && inside(s.bar, p)) {
        s.press_on_bar = true;
        return;
    }
    s.pressed = true, s.dragged = false, s.press_at = p;
    if (s.typing && s.tool != Tool::Text) return;
    // Tested before the tool, so the selection can be resized by its handles while a tool is
    // active.
    if (const std::uint8_t g = grab_at(s, p); g != 0) {
        s.grab = g;
        s.grab_sel = s.sel;
        return;
    }
    const bool in_sel = inside(s.sel, p);
    if (in_sel && s.tool != Tool::None) {
        switch (s.tool) {
            case Tool::Step:
                step_add(s, p);
                // A Step or a Text is complete with the press, so the moves and the release that
                // follow must do nothing.
                s.pressed = false;
                break;
            case Tool::Text:
                text_commit(s);
                s.typing = true;
                s.text_at = p;
                s.pressed = false;
                break;
            default:
                if (s.launch.action != Action::Record) draw_start(s, p);
                break;
        }
        return;
    }
    // With a tool active, a press outside the selection moves nothing, but dragging on from it
    // draws a new selection.
    if (s.tool != Tool::None) return;
    // An annotation under the pointer goes before the selection's body, which would otherwise hide
    // it from being dragged.
    if (const int i = annot_at(s, p); i >= 0) {
        s.moving = i;
        s.move_at = p;
    } else if (in_sel) {
        s.grab = 1;
        s.grab_sel = s.sel;
    }
}

void on_release(State& s, Point p, Cmd& out) {
    if (s.press_on_bar) {
        s.press_on_bar = false;
        return;
    }
    if (!s.pressed) return;
    s.pressed = false;
    if (s.moving >= 0) {
        s.moving = -1;
        return;
    }
    if (s.drawing) {
        draw_end(s);
        if (!s.blur_wanted.empty()) out = blur_jobs(s);
        return;
    }
    if (s.grab != 0) {
        s.grab = 0;
        if (one_shot(s)) out = delayed_result(s);
        return;
    }
    if (s.dragged) {
        // Taken again from the release point, which may differ from the last move. Under 2 units
        // on a side, nothing is selected.
        s.sel = spanned(s.press_at, p);
        if (s.sel.w >= 2 && s.sel.h >= 2) {
            s.has_sel = true;
            out = one_shot(s) ? delayed_result(s) : Cmd{};
        } else {
            s.has_sel = false;
        }
        return;
    }
    const std::optional<Win> w = window_at(s, p);
    // A click without a drag picks the window under it, unless it hits none, the window picked
    // already or the current selection.
    if (!w || (s.has_sel && w->id == s.win_id) || inside(s.sel, p)) return;
    annots_clear(s);
    s.sel = w->rect;
    s.has_sel = true;
    Cmd pick = pick_window(s, w->id);
    // In a one-shot the capture command is dropped, as the result is asked for straight away.
    out = one_shot(s) ? delayed_result(s) : std::move(pick);
}

}  // namespace

// While typing or with a tool, only the eight handles react, within 7 units, and the rest of the
// border is left to the tool. Otherwise the whole border reacts, 10 units to either side.
std::uint8_t grab_at(const State& s, Point p) {
    const Rect& r = s.sel;
    if (s.typing || s.tool != Tool::None) {
        const float xs[3] = {r.x, r.x + r.w / 2, r.x + r.w}, ys[3] = {r.y, r.y + r.h / 2, r.y + r.h};
        struct Handle {
            int col, row;
            std::uint8_t code;
        };
        static constexpr Handle order[] = {{0, 0, 7}, {1, 0, 2}, {2, 0, 6}, {0, 1, 5},
                                           {2, 1, 4}, {0, 2, 9}, {1, 2, 3}, {2, 2, 8}};
        for (const Handle& h : order)
            if (std::abs(p[0] - xs[h.col]) <= handle_zone && std::abs(p[1] - ys[h.row]) <= handle_zone) return h.code;
        return 0;
    }
    // The tests below measure the distance to an edge's endless line. Without this check a point
    // level with the top edge but far to its side would grab it.
    if (p[0] < r.x - edge_zone || p[0] > r.x + r.w + edge_zone || p[1] < r.y - edge_zone ||
        p[1] > r.y + r.h + edge_zone)
        return 0;
    const float dl = std::abs(p[0] - r.x), dr = std::abs(p[0] - (r.x + r.w)), dt = std::abs(p[1] - r.y),
                db = std::abs(p[1] - (r.y + r.h));
    const float z = edge_zone;
    // Corners come before edges, since a point near a corner is near two edges as well: 2 from the
    // left and 4 from the top gives 7, not 2.
    if (dt <= z && dl <= z) return 7;
    if (dt <= z && dr <= z) return 6;
    if (db <= z && dl <= z) return 9;
    if (db <= z && dr <= z) return 8;
    if (dt <= z) return 2;
    if (db <= z) return 3;
    if (dl <= z) return 5;
    if (dr <= z) return 4;
    return 0;
}

// The first match is returned, so the topmost window is found only while s.wins lists windows from
// front to back.
std::optional<Win> window_at(const State& s, Point p) {
    for (const Win& w : s.wins)
        if (inside(w.rect, p)) return w;
    return std::nullopt;
}

Cmd pointer(State& s, const msg::Pointer_Samples& batch) {
    if (batch.screen < 0 || batch.screen >= int(s.screens.size())) return {};
    const Rect& sr = s.screens[std::size_t(batch.screen)].rect;
    Cmd out;
    for (const veska::Pointer_Sample& sample : batch.samples) {
        // Samples are relative to their screen; adding its origin gives desktop units. On a screen
        // that starts at x = 1920, a sample at 10 becomes 1930.
        const Point p{sample.pos.x + sr.x, sample.pos.y + sr.y};
        switch (sample.kind) {
            case veska::Sample_Kind::Move:
            case veska::Sample_Kind::Enter:
                s.pointer = p;
                s.pointer_screen = batch.screen;
                on_move(s, p);
                break;
            case veska::Sample_Kind::Press:
                s.pointer = p;
                s.pointer_screen = batch.screen;
                if (sample.button == veska::Mouse_Button::Left) on_press(s, p);
                break;
            case veska::Sample_Kind::Release:
                if (sample.button == veska::Mouse_Button::Left) on_release(s, p, out);
                break;
            case veska::Sample_Kind::Leave:
                // The Enter of another screen may have come before this Leave, and its
                // pointer_screen must then stand.
                if (s.pointer_screen == batch.screen) s.pointer_screen = -1;
                break;
        }
    }
    return out;
}

}  // namespace veska_shot
