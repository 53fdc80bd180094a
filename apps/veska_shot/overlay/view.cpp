/*
 * Draws the overlay for one screen and works out where its parts go. A surface carries its
 * screen's index plus 1 as a tag; view() turns it back and stacks the frozen still, the picked
 * window's picture, the shade with its hole, the annotations, the text entry, the outline and
 * handles, the hint, and the toolbar or the loupe. State keeps its rectangles in desktop units, so
 * the drawing code subtracts the screen's origin. The placing functions only read their arguments,
 * while view() also fills caches in State, such as converted pictures and the serial of the last
 * focus change. Input goes back as a Msg.
 */
#include "apps/veska_shot/overlay/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "apps/veska_shot/overlay/toolbar.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_shot {

namespace {

constexpr veska::Color shade{0, 0, 0, 0.45f}, white{1, 1, 1, 1}, pill_bg{0, 0, 0, 0.7f};

float scale_of(const Screen& sc) {
    return sc.scale > 0 ? sc.scale : 1;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The right and bottom edges are outside, so a point on the border between two screens belongs to
// one of them only: x 1280 is on the screen that starts there.
bool holds(const Rect& r, Point p) {
    return p[0] >= r.x && p[1] >= r.y && p[0] < r.x + r.w && p[1] < r.y + r.h;
}

Msg samples_msg(const veska::Ev<veska::Pointer_Samples>& ev) {
    msg::Pointer_Samples m;
    m.samples.assign(ev.value.samples.begin(), ev.value.samples.end());
    m.screen = int(ev.tag) - 1;
    return Msg{std::move(m)};
}

Msg scroll_msg(const veska::Ev<veska::Scroll>& ev) {
    return Msg{msg::Scroll{ev.value.steps}};
}

}  // namespace

// Without the flag a node takes its new place at once instead of gliding there, which keeps what
// follows the pointer or the selection in step with it.
void still_moves(veska::Ui& ui, veska::Node n) {
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->flags &= ~veska::bit(veska::Node_Flag::Animate_Moves);
}

void band(veska::Ui& ui, std::uint64_t key, float x, float y, float w, float h, veska::Color c) {
    // Callers may pass sizes of zero or less and get nothing; view() counts on this for the shade
    // where the cut-out touches the screen's edge.
    if (w <= 0 || h <= 0) return;
    veska::Node n = veska::row(ui, {.width = w, .height = h, .bg = c, .offset = {x, y}}, key);
    still_moves(ui, n);
    veska::end(ui);
}

void pill(veska::Ui& ui, std::string_view text, std::uint64_t key, float x, float y) {
    veska::Node n = veska::row(ui, {.padding = 8.f, .bg = pill_bg, .radius = 10, .offset = {x, y}}, key);
    still_moves(ui, n);
    veska::text(ui, text, {.role = veska::Text_Role::Label, .color = white, .nowrap = true});
    veska::end(ui);
}

std::optional<Rect> cut_out(const State& s, int screen) {
    const Rect& sr = s.screens[std::size_t(screen)].rect;
    std::optional<Rect> r;
    if (s.has_sel) {
        r = s.sel;
    } else if (!s.pressed && s.pointer_screen >= 0) {
        // The first window in the list that holds the pointer wins, so s.wins must have the
        // topmost first.
        for (const Win& w : s.wins)
            if (holds(w.rect, s.pointer)) {
                r = w.rect;
                break;
            }
    }
    if (!r) return std::nullopt;
    const float x0 = std::max(r->x, sr.x), y0 = std::max(r->y, sr.y);
    const float x1 = std::min(r->x + r->w, sr.x + sr.w), y1 = std::min(r->y + r->h, sr.y + sr.h);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0 - sr.x, y0 - sr.y, x1 - x0, y1 - y0};
}

std::vector<Point> handle_centres(const State& s, int screen) {
    std::vector<Point> out;
    const Rect& sr = s.screens[std::size_t(screen)].rect;
    if (!s.has_sel || s.drawing || !overlaps(s.sel, sr)) return out;
    const float x0 = s.sel.x - sr.x, y0 = s.sel.y - sr.y, w = s.sel.w, h = s.sel.h;
    const bool edges = w >= 60 && h >= 60;
    const float xs[3] = {x0, x0 + w / 2, x0 + w}, ys[3] = {y0, y0 + h / 2, y0 + h};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1) continue;
            if ((i == 1 || j == 1) && !edges) continue;
            out.push_back({xs[i], ys[j]});
        }
    return out;
}

std::string readout_text(const State& s, int screen) {
    long w = 0, h = 0;
    // Until the picture of the picked window has come, the size falls back on the selection times
    // the scale.
    if (s.win_id != 0 && s.win_pic.w > 0) {
        w = s.win_pic.w, h = s.win_pic.h;
    } else {
        const float sc = scale_of(s.screens[std::size_t(screen)]);
        w = long(std::trunc(s.sel.w * sc + 0.5f)), h = long(std::trunc(s.sel.h * sc + 0.5f));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld \u00d7 %ld", w, h);
    return buf;
}

Point readout_at(const Rect& cut) {
    return {cut.x, cut.y > 44 ? cut.y - 42 : cut.y + 8};
}

std::string hint(const State& s) {
    if (!s.note.empty()) return s.note;
    if (s.typing) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "Type, then Enter places it  \u00b7  the wheel sizes it (%d)  \u00b7  Esc drops it",
                      int(std::trunc(s.text_size)));
        return buf;
    }
    if (!s.has_sel)
        return s.launch.action == Action::Record
                   ? "Drag an area, or click a window, to record it  \u00b7  Esc leaves"
                   : "Drag an area, or click a window  \u00b7  C copies a colour  \u00b7  Esc leaves";
    return {};
}

int bar_screen(const State& s) {
    // One unit in from the far corner, because holds() leaves out the right and bottom edges: a
    // selection filling a 1280 × 720 screen at the origin gives 1279, 719 and still counts as on
    // it.
    const Point p{s.sel.x + s.sel.w - 1, s.sel.y + s.sel.h - 1};
    for (std::size_t i = 0; i < s.screens.size(); ++i)
        if (holds(s.screens[i].rect, p)) return int(i);
    return -1;
}

Point bar_place(const Screen& sc, const Rect& sel) {
    const float W = sc.rect.w, H = sc.rect.h;
    const float r = sel.x + sel.w - sc.rect.x, t = sel.y - sc.rect.y, b = sel.y + sel.h - 1 - sc.rect.y;
    // This is where the bar's right edge goes. It is held at 620 or more where the screen allows,
    // since the bar grows leftwards from there and would run off the screen beside a narrow
    // selection at the left.
    float right = std::max(r, std::min(W - 10, 620.f));
    right = std::min(right, W - 10);
    float y = b + 10;
    // A gap of 10 and a height of 92 make the 102 used below. The place under the selection is
    // tried first, then the one above, and when the top has less than 102 to spare the bar goes
    // inside, near the selection's bottom.
    if (b + 10 + 92 > H) {
        y = t - 102;
        if (y < 0) y = b - 102;
    }
    y = std::max(y, 10.f);
    // The inner max keeps the limit from falling under 10 on a very low screen: with H = 100, H -
    // 102 is -2, and y stays 10.
    y = std::min(y, std::max(H - 102, 10.f));
    return {right, y};
}

Point loupe_place(Point l, Point size) {
    // The axes are decided apart, so near the right edge alone the loupe goes to the left of the
    // pointer but stays below it.
    return {l[0] + 145 > size[0] ? l[0] - 145 : l[0] + 24, l[1] + 179 > size[1] ? l[1] - 179 : l[1] + 24};
}

namespace {

veska::Image* shown_still(State& s, std::size_t i) {
    if (s.stills.size() != s.screens.size()) s.stills.resize(s.screens.size());
    veska::Image& im = s.stills[i];
    const compipc::Picture& p = s.screens[i].still;
    // Converted once and kept, as this runs at each view. If the conversion fails the width stays
    // 0, the caller gets null and the next view tries again.
    if (im.width == 0 && p.w > 0) {
        if (auto made = veska::image_from_rgba(p.w, p.h, p.px)) im = std::move(*made);
    }
    return im.width > 0 ? &im : nullptr;
}

veska::Image* shown_window(State& s) {
    if (s.win_id == 0 || s.win_pic.w <= 0) return nullptr;
    if (s.win_shown_id != s.win_id || s.win_shown.width == 0) {
        // Emptied before the conversion, so that if it fails the picture of the window picked
        // before is not shown for this one.
        s.win_shown = {};
        if (auto made = veska::image_from_rgba(s.win_pic.w, s.win_pic.h, s.win_pic.px)) s.win_shown = std::move(*made);
        s.win_shown_id = s.win_id;
    }
    return s.win_shown.width > 0 ? &s.win_shown : nullptr;
}

// Bakes the annotation at the screen's scale when needed, then places it when it lies
// on this screen.
void annot_show(veska::Ui& ui, Annot& a, const Screen& sc, std::uint64_t key, float scale) {
    annot_bake(a, scale, &ui.tree);
    if (a.image.width == 0) return;
    const float kx = a.rect.x - sc.rect.x, ky = a.rect.y - sc.rect.y;
    if (kx + a.rect.w < 0 || ky + a.rect.h < 0 || kx > sc.rect.w || ky > sc.rect.h) return;
    a.image.version = std::max<std::uint64_t>(a.image.version, 1);
    veska::Node n = veska::row(ui, {.width = a.rect.w, .height = a.rect.h, .offset = {kx, ky}}, key);
    still_moves(ui, n);
    veska::image(ui, &a.image, {.width = a.rect.w, .height = a.rect.h, .fit = veska::Image_Fit::Stretch, .key = 1});
    veska::end(ui);
}

void shortcuts(State& s, veska::Ui& ui) {
    // While typing no shortcuts are registered, so S, C and the tools' letters can be typed as
    // text. The entry answers Enter and Escape itself, through on_submit and on_cancel.
    if (s.typing) return;
    static constexpr std::pair<const char*, int> keys[] = {{"Escape", 0},    {"Return", 1}, {"Ctrl+C", 1},
                                                           {"S", 2},         {"Ctrl+S", 2}, {"C", 3},
                                                           {"BackSpace", 4}, {"Ctrl+Z", 4}};
    for (const auto& [k, m] : keys) {
        Msg msg = m == 0   ? Msg{msg::Cancel{}}
                  : m == 1 ? Msg{msg::Copy{}}
                  : m == 2 ? Msg{msg::Save{}}
                  : m == 3 ? Msg{msg::Pick_Colour{}}
                           : Msg{msg::Undo{}};
        veska::shortcut(ui, k, veska::box_msg(std::move(msg)));
    }
    // The keys of the tools and sizes work only with a selection to draw in, and not at all when
    // recording.
    if (!s.has_sel || s.launch.action == Action::Record) return;
    for (int t = 1; t < int(tool_keys.size()); ++t)
        if (*tool_keys[std::size_t(t)])
            veska::shortcut(ui, tool_keys[std::size_t(t)], veska::box_msg(Msg{msg::Set_Tool{Tool(t)}}));
    veska::shortcut(ui, "[", veska::box_msg(Msg{msg::Size_Step{-1}}));
    veska::shortcut(ui, "]", veska::box_msg(Msg{msg::Size_Step{1}}));
}

void loupe(State& s, veska::Ui& ui, int screen) {
    const Screen* under = nullptr;
    for (const Screen& sc : s.screens)
        if (holds(sc.rect, s.pointer)) {
            under = &sc;
            break;
        }
    if (!under || under->still.w <= 0) return;
    const Screen& here = s.screens[std::size_t(screen)];
    // The pointer's place is taken as a share of the screen's width and turned into a pixel of the
    // still: on a screen 640 wide with a still of 1280, 10 units in is pixel 20. The clamp keeps
    // rounding from passing the last pixel.
    const int px = std::clamp(int(std::trunc(float(under->still.w) * (s.pointer[0] - under->rect.x) / under->rect.w)),
                              0, under->still.w - 1);
    const int py = std::clamp(int(std::trunc(float(under->still.h) * (s.pointer[1] - under->rect.y) / under->rect.h)),
                              0, under->still.h - 1);
    const Point at = loupe_place({s.pointer[0] - here.rect.x, s.pointer[1] - here.rect.y}, {here.rect.w, here.rect.h});
    veska::Image* still = shown_still(s, std::size_t(screen));
    veska::Node n = veska::column(ui,
                                  {.gap = 4.f,
                                   .padding = 4.f,
                                   .align = veska::Align::Stretch,
                                   .bg = pill_bg,
                                   .radius = 10,
                                   .offset = {at[0], at[1]}},
                                  50);
    still_moves(ui, n);
    // A stack, so the bands below lie over the magnified picture. There 11 × 11 pixels of the
    // still fill 121 × 121 units, so a pixel is 11 wide, and starting 5 before px puts it in the
    // middle.
    veska::container(ui, {.axis = veska::Axis::Stack, .width = 121, .height = 121}, 1);
    if (still)
        veska::image(ui, still,
                     {.width = 121,
                      .height = 121,
                      .radius = 6,
                      .fit = veska::Image_Fit::Stretch,
                      .source = {float(px - 5), float(py - 5), 11, 11},
                      .pixelated = true,
                      .key = 1});
    // The middle pixel covers 55 to 66 on both axes; the four bands make a frame one unit thick
    // just around it, from 54 to 67.
    band(ui, 2, 54, 54, 13, 1, white);
    band(ui, 3, 54, 66, 13, 1, white);
    band(ui, 4, 54, 54, 1, 13, white);
    band(ui, 5, 66, 54, 1, 13, white);
    veska::end(ui);
    const auto rgb = pixel_at(s.screens, s.pointer[0], s.pointer[1]).value_or(std::array<std::uint8_t, 3>{});
    veska::row(ui, {.gap = 6.f, .padding = 2.f, .align = veska::Align::Center}, 2);
    veska::box(ui, {.width = 12,
                    .height = 12,
                    .bg = veska::rgb(std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2], 1),
                    .radius = 3});
    char text[48];
    std::snprintf(text, sizeof text, "#%02X%02X%02X  %d, %d", rgb[0], rgb[1], rgb[2], px, py);
    veska::text(ui, text, {.role = veska::Text_Role::Caption, .color = white, .nowrap = true});
    veska::end(ui);
    veska::end(ui);
}

// The event's text is not needed: the field edits s.text itself through its value pointer.
Msg text_done(const veska::Ev<std::string_view>&) {
    return Msg{msg::Text_Done{}};
}

void text_entry(State& s, veska::Ui& ui, Screen& sc) {
    const float lx = s.text_at[0] - sc.rect.x, ly = s.text_at[1] - sc.rect.y;
    // Only the screen that holds text_at builds the entry, though view() asks for it on whichever
    // screen it draws.
    if (lx < 0 || ly < 0 || lx >= sc.rect.w || ly >= sc.rect.h) return;
    veska::Node n = veska::row(ui, {.width = 280, .offset = {lx, ly}}, 180);
    still_moves(ui, n);
    veska::Node field = veska::text_input(ui, {.value = &s.text,
                                               .placeholder = "Text",
                                               .on_submit = veska::handler_fn(text_done),
                                               .label = "The text to place",
                                               .compact = true,
                                               .on_cancel = veska::box_msg(Msg{msg::Text_Cancel{}}),
                                               .focus = true,
                                               .key = 1});
    // Focus is moved once per serial; doing it at each view would pull it back whenever the user
    // had put it elsewhere. view() uses the same field to drop the focus when nothing is being
    // typed.
    if (sc.unfocused != s.serial) {
        veska::set_focus(ui, field, false);
        sc.unfocused = s.serial;
    }
    veska::end(ui);
}

void trace_text(const State& s) {
    static const bool on = [] {
        const char* v = std::getenv("TQ_SHOT_DEBUG");
        return v && *v;
    }();
    if (!on) return;
    // One value for all screens, so a change is printed once although view() runs for several of
    // them.
    static std::string last;
    const std::string now = s.typing ? std::string(veska::text_view(s.text)) : "<none>";
    if (now == last) return;
    std::fprintf(stderr, "typed %s\n", now.c_str());
    last = now;
}

}  // namespace

void view(State& s, veska::Ui& ui) {
    const int i = int(ui.surface_tag) - 1;
    if (i < 0 || i >= int(s.screens.size())) return;
    Screen& sc = s.screens[std::size_t(i)];
    const float W = sc.rect.w, H = sc.rect.h, scale = scale_of(sc);
    trace_text(s);
    if (!s.typing && sc.unfocused != s.serial) {
        veska::set_focus(ui, veska::Node{}, false);
        sc.unfocused = s.serial;
    }
    shortcuts(s, ui);
    const veska::Color primary = ui.tree.theme.color.primary;

    // The children of a stack lie over one another in the order built, so the calls below run from
    // the back to the front.
    veska::Node root = veska::container(ui, {.axis = veska::Axis::Stack, .width = W, .height = H}, 1);
    // samples_msg reads the screen back from this tag by taking 1 off.
    if (veska::Node_Data* d = veska::node_get(ui.tree, root)) d->tag = std::uint64_t(i) + 1;
    veska::key_area(ui, root, "Selection area");  // Escape, Return and the tools' keys act on it
    veska::pointer_samples(ui, root, veska::handler_fn(samples_msg), true);
    veska::pointer_area(ui, root, {.on_scroll = veska::handler_fn(scroll_msg), .cursor = veska::Cursor::Crosshair});

    if (veska::Image* still = shown_still(s, std::size_t(i)))
        veska::image(ui, still, {.width = W, .height = H, .fit = veska::Image_Fit::Stretch, .key = 2});
    if (veska::Image* win = shown_window(s); win && overlaps(s.sel, sc.rect)) {
        veska::Node n = veska::row(
            ui, {.width = s.sel.w, .height = s.sel.h, .offset = {s.sel.x - sc.rect.x, s.sel.y - sc.rect.y}}, 3);
        still_moves(ui, n);
        veska::image(ui, win, {.width = s.sel.w, .height = s.sel.h, .fit = veska::Image_Fit::Stretch, .key = 1});
        veska::end(ui);
    }

    const std::optional<Rect> cut = cut_out(s, i);
    if (cut) {
        const Rect& c = *cut;
        // Top and bottom take the full width and the sides only the height of the cut-out, so no
        // two bands overlap and the see-through black is nowhere laid on twice.
        band(ui, 10, 0, 0, W, c.y, shade);
        band(ui, 11, 0, c.y + c.h, W, H - c.y - c.h, shade);
        band(ui, 12, 0, c.y, c.x, c.h, shade);
        band(ui, 13, c.x + c.w, c.y, W - c.x - c.w, c.h, shade);
    } else {
        band(ui, 10, 0, 0, W, H, shade);
    }

    for (std::size_t k = 0; k < s.annots.size(); ++k) annot_show(ui, s.annots[k], sc, 200 + 4 * k, scale);
    if (s.drawing) annot_show(ui, s.live, sc, 190, scale);

    if (s.typing) text_entry(s, ui, sc);

    if (cut) {
        const Rect& c = *cut;
        // The outline lies just outside the cut-out. Where the selection goes on to the next
        // screen the cut-out ends at the border, so the outline on that side falls off the screen
        // and no line crosses the selection.
        band(ui, 20, c.x - 2, c.y - 2, c.w + 4, 2, primary);
        band(ui, 21, c.x - 2, c.y + c.h, c.w + 4, 2, primary);
        if (c.h + 4 > 0) {
            band(ui, 22, c.x - 2, c.y - 2, 2, c.h + 4, primary);
            band(ui, 23, c.x + c.w, c.y - 2, 2, c.h + 4, primary);
        }
        // Two keys per handle, so eight handles use 70 to 85. The white square is one unit smaller
        // on each side, which leaves the primary colour as a rim.
        std::uint64_t key = 70;
        for (const Point& h : handle_centres(s, i)) {
            band(ui, key++, h[0] - 5.5f, h[1] - 5.5f, 11, 11, primary);
            band(ui, key++, h[0] - 4.5f, h[1] - 4.5f, 9, 9, white);
        }
        // A hovered window has a cut-out too, but the readout is for a selection only.
        if (s.has_sel && overlaps(s.sel, sc.rect)) {
            const Point at = readout_at(c);
            pill(ui, readout_text(s, i), 30, at[0], at[1]);
        }
    }

    if (const std::string h = hint(s); !h.empty()) {
        veska::Node n = veska::row(
            ui,
            {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = W, .offset = {0, 0.05f * H}},
            40);
        still_moves(ui, n);
        pill(ui, h, 1, 0, 0);
        veska::end(ui);
    }

    // A press hides both the bar and the loupe. With a selection the toolbar finds its own screen,
    // wherever the pointer is; without one the loupe shows only on the pointer's screen.
    const bool here = s.pointer_screen == i;
    if (s.has_sel && !s.pressed)
        toolbar(s, ui, i);
    else if (here && !s.pressed && !s.has_sel)
        loupe(s, ui, i);
    veska::end(ui);
}

}  // namespace veska_shot
