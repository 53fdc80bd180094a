/*
 * Holds the overlay's behaviour: pointer, wheel and key events change the shared state Ov, and the
 * drawing code reads it. Motion finds the window under the pointer, a press starts a drag, and the
 * release turns it into a selection, either the dragged rectangle or that window. After that,
 * presses go to the toolbar, the active tool or an existing annotation. Handlers only record the
 * outcome in action or quit and ask for a repaint. The rest parses the lists of windows and
 * outputs and cuts the final picture out of the stills.
 */
#include "apps/morrin_shot/overlay/model.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "apps/morrin_shot/cli/shell.hpp"
#include "morrin/text.hpp"

namespace morrin_shot {

// The compositor's active outputs as "NAME X Y" lines.
const char* const active_outputs =
    "import json,sys\n"
    "for o in json.load(sys.stdin):\n"
    "  if isinstance(o, dict) and o.get(\"active\") is True:\n"
    "    r = o.get(\"rect\") or {}\n"
    "    print(o.get(\"name\", \"\"), r.get(\"x\", 0), r.get(\"y\", 0))\n";

// The windows that can be clicked as "ID X Y W H" lines: those with a rectangle, neither
// minimised nor skipped, less than 85 % covered by the windows listed before them.
const char* const clickable_windows =
    "import json,sys\n"
    "ws = [w for w in json.load(sys.stdin) if isinstance(w, dict) and w.get(\"rect\")\n"
    "      and not w.get(\"minimized\") and not w.get(\"skip\")]\n"
    "for i, w in enumerate(ws):\n"
    "  r = w[\"rect\"]; area = r[\"width\"] * r[\"height\"]; covered = 0\n"
    "  for u in ws[:i]:\n"
    "    q = u[\"rect\"]\n"
    "    ox = min(r[\"x\"] + r[\"width\"], q[\"x\"] + q[\"width\"]) - max(r[\"x\"], q[\"x\"])\n"
    "    oy = min(r[\"y\"] + r[\"height\"], q[\"y\"] + q[\"height\"]) - max(r[\"y\"], q[\"y\"])\n"
    "    covered += max(0, ox) * max(0, oy)\n"
    "  if area > 0 and covered / area < 0.85:\n"
    "    print(w.get(\"id\", 0), r[\"x\"], r[\"y\"], r[\"width\"], r[\"height\"])\n";

namespace {

void clear_annots(Ov& o) {
    o.annots.clear();
}

// A new selection drag from (x, y).
void begin_drag(Ov& o, float x, float y) {
    // have_snap is left alone, because a release without real movement still needs the window
    // found by the last motion.
    o.dragging = true;
    o.have_sel = false;
    o.hover = -1;
    o.tool = Ov_Tool::None;
    o.sel_winid = 0;
    // Annotations belong to the selection they were made on, so a new drag discards them.
    clear_annots(o);
    o.sx0 = x, o.sy0 = y;
    // The far corner is the present pointer, not (x, y): a drag begun after a pending press has
    // already moved some pixels.
    o.sx1 = o.px, o.sy1 = o.py;
}

// The area in which a press grabs the annotation.
Ov_Rect annot_box(const Ov& o, const Ov_Annot& a) {
    if (a.kind == Ov_Tool::Text) {
        const float size = float(a.size > 0 ? a.size : o.size);
        // Text has no stored extent, so its width is estimated at 0.6 of the size per byte: "abc"
        // at size 20 gives 3 × 12 + 8 = 44 by 26. Characters of several bytes make the box wider
        // than they look.
        return {a.x0, a.y0, float(a.text.size()) * size * 0.6f + 8, size + 6};
    }
    return {a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0};
}

// Returns -1 for no button, the same value hover uses.
std::int64_t button_at(const Ov_Layout& l, float x, float y) {
    for (std::size_t i = 0; i < l.buttons.size(); ++i)
        if (l.buttons[i].r.contains(x, y)) return std::int64_t(i);
    return -1;
}

// Works on UTF-8: drops the continuation bytes (10xxxxxx), then the lead byte. For "é", stored as
// C3 A9, both bytes go. An empty string stays as it is.
void remove_last_char(std::string& s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty()) s.pop_back();
}

// Accepts a field only if all of it is the number: "12px" and, for an integer, "10.5" fail, as
// does a value too large for T.
template <class T>
bool number(std::string_view s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// The views point into the line's own text, so that text must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> f;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        // Trailing blanks would otherwise add an empty field and upset the callers' field counts.
        if (j > i) f.push_back(line.substr(i, j - i));
        i = j;
    }
    return f;
}

}  // namespace

// The drag may run in any direction, so the corners are sorted and the size is never negative.
Ov_Rect ov_selection(const Ov& o) {
    const float x0 = std::min(o.sx0, o.sx1), y0 = std::min(o.sy0, o.sy1);
    return {x0, y0, std::max(o.sx0, o.sx1) - x0, std::max(o.sy0, o.sy1) - y0};
}

std::optional<Ov_Rect> output_at(const Ov& o, float x, float y) {
    for (const Ov_Slot& s : o.slots) {
        const Ov_Rect r{float(s.x), float(s.y), float(s.w), float(s.h)};
        if (s.present && r.contains(x, y)) return r;
    }
    return std::nullopt;
}

// Looks up a layout position in the first still that covers it, one still pixel per layout unit.
// The fourth byte of the pixel is dropped.
std::optional<std::array<std::uint8_t, 3>> frozen_pixel(const Ov& o, int x, int y) {
    for (const Ov_Slot& s : o.slots) {
        if (s.still.empty()) continue;
        const int lx = x - s.x, ly = y - s.y;
        if (lx < 0 || ly < 0 || lx >= s.still.width || ly >= s.still.height) continue;
        const std::uint8_t* p =
            s.still.pixels.data() + (std::size_t(ly) * std::size_t(s.still.width) + std::size_t(lx)) * 4;
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    }
    return std::nullopt;
}

// Computed afresh from the state on each call, so drawing and hit tests agree. Without a selection
// it is empty.
Ov_Layout ui_layout(const Ov& o) {
    Ov_Layout l;
    if (!o.have_sel) return l;
    if (o.record) {
        l.buttons.push_back({.label = "Record", .action = Ov_Action::Record});
        l.buttons.push_back({.label = "Cancel", .cancel = true});
    } else {
        const std::pair<const char*, Ov_Tool> tools[] = {
            {"Box", Ov_Tool::Box}, {"Mark", Ov_Tool::Mark}, {"Blur", Ov_Tool::Blur}, {"Text", Ov_Tool::Text}};
        for (auto [label, tool] : tools) l.buttons.push_back({.label = label, .tool = tool, .is_tool = true});
        l.buttons.push_back({.label = "Copy", .action = Ov_Action::Copy});
        l.buttons.push_back({.label = "Save", .action = Ov_Action::Save});
        l.buttons.push_back({.label = "Cancel", .cancel = true});
    }
    const int n = int(l.buttons.size()), s = o.record ? 0 : int(ov_palette.size());
    // A button takes 72 plus a gap of 7, with one more gap at the end: seven buttons need 7 × 79 +
    // 7 = 560. The wider of the two rows sets the width.
    const float w = float(std::max(n * 79 + 7, s * 32 + 6));
    // The button row is 7 + 34 + 7 = 48 high and the swatch row adds 6 + 26 + 6 = 38.
    const float extra = s > 0 ? 38 : 0, h = 48 + extra;
    const Ov_Rect sel = ov_selection(o);
    const float x0 = sel.x, y0 = sel.y, x1 = sel.x + sel.w, y1 = sel.y + sel.h;
    // The output at the bottom right corner is preferred, since the toolbar hangs there; then the
    // one at the top left, then the first present.
    std::optional<Ov_Rect> out = output_at(o, x1 - 1, y1 - 1);
    if (!out) out = output_at(o, x0, y0);
    if (!out)
        for (const Ov_Slot& sl : o.slots)
            if (sl.present) {
                out = Ov_Rect{float(sl.x), float(sl.y), float(sl.w), float(sl.h)};
                break;
            }
    float top = y1 + 7, left = x1 - w;
    if (out) {
        // Tries below the selection, then above, then inside its lower edge. On an output 1080
        // high with h = 86, a selection from 200 to 1050 would end the toolbar at 1143, so it goes
        // to 107. If the selection starts at 50, above would be -43, so it goes inside at 957.
        if (top + h > out->y + out->h) {
            top = y0 - h - 7;
            if (top < out->y) top = y1 - h - 7;
        }
        if (x1 > out->x + out->w) left = out->x + out->w - w - 7;
        // Applied last, so a toolbar wider than the output still shows its left end.
        left = std::max(left, out->x + 7);
    }
    // Both rows are aligned to the toolbar's right edge, whichever is wider.
    for (int k = 0; k < s; ++k)
        l.swatches.push_back({left + w - float(s * 32 + 6) + 6 + 32 * float(k), top + 6, 26, 26});
    for (int k = 0; k < n; ++k)
        l.buttons[std::size_t(k)].r = {left + w - float(n * 79 + 7) + 7 + 79 * float(k), top + extra + 7, 72, 34};
    return l;
}

void ov_on_motion(Ov& o, int slot, double x, double y) {
    if (slot < 0 || slot >= ov_max_outputs) return;
    // Events arrive relative to their output; adding the slot's origin gives the layout position
    // used everywhere else.
    o.px = float(x) + float(o.slots[std::size_t(slot)].x);
    o.py = float(y) + float(o.slots[std::size_t(slot)].y);
    o.pick_show = false;
    if (o.grab >= 0 && std::size_t(o.grab) < o.annots.size()) {
        Ov_Annot& a = o.annots[std::size_t(o.grab)];
        // The size is read before the corner moves, and the offset kept from the press stops the
        // annotation from jumping to the pointer.
        const float w = a.x1 - a.x0, h = a.y1 - a.y0;
        a.x0 = o.px - o.grab_dx, a.y0 = o.py - o.grab_dy;
        a.x1 = a.x0 + w, a.y1 = a.y0 + h;
    } else if (o.press_pending) {
        // Under 4 pixels of movement the press stays a click and the selection survives. The drag
        // then starts at the press point, so the first pixels are not lost.
        if (std::abs(o.px - o.press_x) >= 4 || std::abs(o.py - o.press_y) >= 4) {
            o.press_pending = false;
            begin_drag(o, o.press_x, o.press_y);
        }
    } else if (o.dragging) {
        o.sx1 = o.px, o.sy1 = o.py;
    } else if (o.drawing) {
        o.ax1 = o.px, o.ay1 = o.py;
    } else if (o.have_sel) {
        o.hover = button_at(ui_layout(o), o.px, o.py);
    } else {
        o.have_snap = false;
        // The first match wins, so the list must run from front to back, the order in which the
        // window script counts coverage.
        for (const Ov_Win& w : o.wins)
            if (Ov_Rect{w.x, w.y, w.w, w.h}.contains(o.px, o.py)) {
                o.have_snap = true;
                o.snap = w;
                break;
            }
    }
    o.repaint = true;
}

void ov_on_button(Ov& o, std::uint32_t button, bool pressed) {
    if (button != button_left) return;
    if (pressed) {
        // Without a selection a press always starts a drag; the release decides whether it was a
        // click on a window.
        if (!o.have_sel) {
            o.sx0 = o.px, o.sy0 = o.py;
            begin_drag(o, o.px, o.py);
            return;
        }
        // The toolbar is tested before tools and annotations because it can lie inside the
        // selection.
        const Ov_Layout l = ui_layout(o);
        for (std::size_t k = 0; k < l.swatches.size(); ++k)
            if (l.swatches[k].contains(o.px, o.py)) {
                // Finished annotations keep their colour, but text still being typed takes the new
                // one when it is committed.
                o.hex = ov_palette[k];
                o.repaint = true;
                return;
            }
        if (std::int64_t b = button_at(l, o.px, o.py); b >= 0) {
            // Text still being typed becomes an annotation first, so that Copy or Save does not
            // lose it.
            commit_text(o);
            const Ov_Button& btn = l.buttons[std::size_t(b)];
            // Pressing the active tool again turns it off, which is the state in which annotations
            // can be moved.
            if (btn.is_tool)
                o.tool = o.tool == btn.tool ? Ov_Tool::None : btn.tool;
            else if (btn.cancel)
                o.quit = true;
            else
                o.action = btn.action;
            o.repaint = true;
            return;
        }
        if (o.tool == Ov_Tool::Text) {
            commit_text(o);
            o.text_active = true;
            o.text_x = o.px, o.text_y = o.py;
            o.text_buf.clear();
            o.repaint = true;
        } else if (o.tool != Ov_Tool::None) {
            o.drawing = true;
            o.ax0 = o.ax1 = o.px, o.ay0 = o.ay1 = o.py;
            o.repaint = true;
        } else {
            // Runs from the newest to the oldest, because later annotations are painted on top.
            for (std::size_t i = o.annots.size(); i-- > 0;)
                if (annot_box(o, o.annots[i]).contains(o.px, o.py)) {
                    o.grab = std::int64_t(i);
                    o.grab_dx = o.px - o.annots[i].x0, o.grab_dy = o.py - o.annots[i].y0;
                    o.repaint = true;
                    return;
                }
            // Nothing was hit, so the press waits: motion may turn it into a new selection, and a
            // release just drops it.
            o.press_pending = true;
            o.press_x = o.px, o.press_y = o.py;
        }
        return;
    }
    if (o.grab >= 0) {
        o.grab = -1;
    } else if (o.press_pending) {
        o.press_pending = false;
    } else if (o.drawing) {
        o.drawing = false;
        // Both sides must reach 3 pixels, or the shape is discarded as a slip.
        if (std::abs(o.ax1 - o.ax0) >= 3 && std::abs(o.ay1 - o.ay0) >= 3)
            o.annots.push_back({.kind = o.tool,
                                .x0 = std::min(o.ax0, o.ax1),
                                .y0 = std::min(o.ay0, o.ay1),
                                .x1 = std::max(o.ax0, o.ax1),
                                .y1 = std::max(o.ay0, o.ay1),
                                .colour = o.hex,
                                .size = o.size});
    } else if (o.dragging) {
        o.dragging = false;
        // A drag under 3 pixels on either side counts as a click and takes the window under the
        // pointer. With no such window there is no selection and the overlay is idle again.
        if (std::abs(o.sx1 - o.sx0) >= 3 && std::abs(o.sy1 - o.sy0) >= 3) {
            o.have_sel = true;
            o.sel_winid = 0;
            // A free rectangle is tied to no window, so a raised one is dropped as well.
            o.raised_winid = 0;
        } else if (o.have_snap) {
            o.have_sel = true;
            o.sx0 = o.snap.x, o.sy0 = o.snap.y;
            o.sx1 = o.snap.x + o.snap.w, o.sy1 = o.snap.y + o.snap.h;
            o.sel_winid = o.snap.id;
        }
    }
    o.repaint = true;
}

void ov_on_axis(Ov& o, double, double dy) {
    if (o.tool != Ov_Tool::Text && !o.text_active) return;
    // A negative dy enlarges the text. Steps of 2 stop at the limits: 11 goes down to 10, not 9.
    o.size = std::clamp<std::int64_t>(o.size + (dy < 0 ? 2 : -2), 10, 120);
    o.repaint = true;
}

// Does nothing unless text is being typed, so callers need not check. Empty text leaves no
// annotation.
void commit_text(Ov& o) {
    if (!o.text_active) return;
    o.text_active = false;
    if (!o.text_buf.empty())
        o.annots.push_back({.kind = Ov_Tool::Text,
                            .x0 = o.text_x,
                            .y0 = o.text_y,
                            .x1 = o.text_x,
                            .y1 = o.text_y,
                            .text = o.text_buf,
                            .colour = o.hex,
                            .size = o.size});
    o.text_buf.clear();
}

// Outside the stills it returns nothing and leaves the last pick unchanged.
std::optional<std::string> pick_colour(Ov& o) {
    auto px = frozen_pixel(o, int(std::floor(o.px)), int(std::floor(o.py)));
    if (!px) return std::nullopt;
    o.pick = *px;
    o.pick_show = true;
    // Room for '#', six digits and the terminating zero.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", (*px)[0], (*px)[1], (*px)[2]);
    return std::string(hex);
}

void ov_on_key(Ov& o, std::uint32_t keysym, std::string_view text, bool pressed) {
    if (!pressed) return;
    o.repaint = true;
    if (o.text_active) {
        if (keysym == XKB_KEY_BackSpace)
            remove_last_char(o.text_buf);
        else if (keysym == XKB_KEY_Return || keysym == XKB_KEY_KP_Enter)
            commit_text(o);
        else if (keysym == XKB_KEY_Escape)
            o.text_active = false, o.text_buf.clear();
        else if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F)
            o.text_buf += text;
        // Every key ends here while typing, so letters such as c and s are text and not shortcuts.
        return;
    }
    if (keysym == XKB_KEY_c) {
        // Works with or without a selection; the colour goes to the Wayland clipboard.
        if (auto hex = pick_colour(o)) run_sh("printf '%s' " + shq(*hex) + " | wl-copy 2>/dev/null");
    } else if (keysym == XKB_KEY_s) {
        if (o.have_sel && !o.record) o.action = Ov_Action::Save;
    } else if ((o.ctrl && keysym == XKB_KEY_z) || keysym == XKB_KEY_BackSpace) {
        if (!o.annots.empty()) o.annots.pop_back();
    } else if (keysym == XKB_KEY_Return || keysym == XKB_KEY_KP_Enter) {
        if (o.have_sel) o.action = o.record ? Ov_Action::Record : Ov_Action::Copy;
    } else if (keysym == XKB_KEY_Escape) {
        o.quit = true;
    }
}

// Reads "ID X Y W H" lines and skips those with a wrong field count, a bad number or an empty
// size. Order is kept, since the pointer takes the first match.
std::vector<Ov_Win> parse_windows(std::string_view text) {
    std::vector<Ov_Win> wins;
    for (std::string_view line : morrin::split_lines(text)) {
        auto f = fields(line);
        Ov_Win w;
        int x = 0, y = 0, ww = 0, hh = 0;
        if (f.size() != 5 || !number(f[0], w.id) || !number(f[1], x) || !number(f[2], y) || !number(f[3], ww) ||
            !number(f[4], hh) || ww <= 0 || hh <= 0)
            continue;
        w.x = float(x), w.y = float(y), w.w = float(ww), w.h = float(hh);
        wins.push_back(w);
    }
    return wins;
}

// Reads "NAME X Y" lines. A name containing a blank gives more than three fields, so its line is
// skipped.
std::vector<Ov_Out_Pos> parse_outputs(std::string_view text) {
    std::vector<Ov_Out_Pos> outs;
    for (std::string_view line : morrin::split_lines(text)) {
        auto f = fields(line);
        Ov_Out_Pos p;
        if (f.size() != 3 || !number(f[1], p.x) || !number(f[2], p.y)) continue;
        p.name = std::string(f[0]);
        outs.push_back(std::move(p));
    }
    return outs;
}

Picture crop_region(const Ov& o) {
    const Ov_Rect sel = ov_selection(o);
    // Both edges are rounded and the size is their difference, so the crop lines up with whole
    // pixels of the stills.
    const int x0 = round_px(sel.x), y0 = round_px(sel.y);
    const int x1 = round_px(sel.x + sel.w), y1 = round_px(sel.y + sel.h);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return {};
    Picture p{.width = w, .height = h};
    p.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    // Starts as opaque black, which remains wherever the selection covers no output.
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    bool any = false;
    for (const Ov_Slot& s : o.slots) {
        if (s.still.empty()) continue;
        any = true;
        const int ix0 = std::max(x0, s.x), iy0 = std::max(y0, s.y);
        const int ix1 = std::min(x1, s.x + s.still.width), iy1 = std::min(y1, s.y + s.still.height);
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x) {
                const std::uint8_t* src =
                    s.still.pixels.data() +
                    (std::size_t(y - s.y) * std::size_t(s.still.width) + std::size_t(x - s.x)) * 4;
                std::uint8_t* dst = p.pixels.data() + (std::size_t(y - y0) * std::size_t(w) + std::size_t(x - x0)) * 4;
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
            }
    }
    // Without a single still there is nothing to show, so the result is empty and not a black
    // picture.
    if (!any) return {};
    // Must follow the copying, which would otherwise paint over the annotations. x0 and y0 give
    // the crop's place in the layout.
    bake_annots(p, o.annots, x0, y0, o.size);
    return p;
}

}  // namespace morrin_shot
