#include "veska/run/autohide.hpp"

#include <algorithm>
#include <cstdio>

#include "veska/input/input.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/surface.hpp"

namespace veska {

namespace {

constexpr std::uint8_t no_edge = 4;

const char* mode_name(Hide_Mode m) {
    switch (m) {
        case Hide_Mode::Never:
            return "Never";
        case Hide_Mode::Always:
            return "Always";
        case Hide_Mode::Overlap:
            return "Overlap";
    }
    return "?";
}

}  // namespace

std::uint8_t hide_edge_of(const platform::Layer_Placement& p) {
    using E = platform::Edge;
    bool top = p.anchors.has(E::Top), bottom = p.anchors.has(E::Bottom);
    bool left = p.anchors.has(E::Left), right = p.anchors.has(E::Right);
    if (top != bottom && left != right) {
        std::uint8_t edge = no_edge;
        int named = 0;
        for (E e : {E::Top, E::Bottom, E::Left, E::Right})
            if (p.exclusive_edge.has(e)) edge = std::uint8_t(e), ++named;
        return named == 1 ? edge : no_edge;
    }
    if (top != bottom) return std::uint8_t(top ? E::Top : E::Bottom);
    if (left != right) return std::uint8_t(left ? E::Left : E::Right);
    return no_edge;
}

namespace {

// The input region of a surface hidden or shown: while hidden only a thin strip along the
// edge takes the pointer (and brings the surface back); the rest lets presses through to
// the windows beneath.
void hidden_input(Runtime& rt, Surface_Ctx& sc, bool hidden) {
    const Surface_Frame& f = sc.frame;
    platform::Backend& b = *rt.backend;
    if (!b.surface_set_input_region) return;
    if (!hidden) {
        b.surface_set_input_region(b, sc.surface, {}, true);
        return;
    }
    float w = f.size[0], ht = f.size[1], t = f.hide_strip > 0 ? f.hide_strip : 2;
    platform::Rect strip;
    switch (platform::Edge(f.hide_edge)) {
        case platform::Edge::Top:
            strip = {0, 0, w, std::min(t, ht)};
            break;
        case platform::Edge::Bottom:
            strip = {0, ht - std::min(t, ht), w, std::min(t, ht)};
            break;
        case platform::Edge::Left:
            strip = {0, 0, std::min(t, w), ht};
            break;
        case platform::Edge::Right:
            strip = {w - std::min(t, w), 0, std::min(t, w), ht};
            break;
    }
    b.surface_set_input_region(b, sc.surface, {&strip, 1}, false);
}

// Whether the content has slid all the way out past the hide edge.
bool slid_out(const Surface_Frame& f) {
    float w = f.size[0], h = f.size[1];
    switch (platform::Edge(f.hide_edge)) {
        case platform::Edge::Top:
            return f.hide_offset[1] <= -h;
        case platform::Edge::Bottom:
            return f.hide_offset[1] >= h;
        case platform::Edge::Left:
            return f.hide_offset[0] <= -w;
        case platform::Edge::Right:
            return f.hide_offset[0] >= w;
    }
    return false;
}

// Hidden and slid out, a layer with a margin on its hide edge waits at the screen's edge
// without it, so the strip lies where the pointer stops at the edge; brought back by the
// pointer it stays there while the pointer is on it (with its margin back, it would slip
// from under the pointer and hide again).
void wait_at_edge(Runtime& rt, Surface_Ctx& sc, bool want) {
    Surface_Frame& f = sc.frame;
    if (want == f.at_edge) return;
    f.at_edge = want;
    surface_layer_resend(rt, sc);
    if (f.debug_events)
        std::fprintf(stderr, "veska/events: surface %u %s\n", unsigned(sc.surface),
                     want ? "at the screen's edge while hidden" : "back to its margin");
}

}  // namespace

void autohide_step(Runtime& rt, Surface_Ctx& sc) {
    Surface_Frame& f = sc.frame;
    const Hide_Desc& h = sc.desc.hide;
    std::uint8_t edge = sc.platform_kind == platform::Surface_Kind::Layer ? hide_edge_of(sc.desc.layer) : no_edge;
    Hide_Mode mode = edge == no_edge ? Hide_Mode::Never : h.mode;
    f.hide_enabled = mode != Hide_Mode::Never;
    if (edge != no_edge) f.hide_edge = edge;  // a surface that stops hiding slides back the way it went
    f.hide_strip = h.strip;
    if (mode == Hide_Mode::Never && !f.hidden) {
        wait_at_edge(rt, sc, false);
        return;
    }

    Ui& ui = *sc.ui;
    double now = rt.now_ms;
    if (ui.tree.wake_at_ms > 0 && now >= ui.tree.wake_at_ms) sc.frame_wanted = true;
    const Input_State* in = ui.input.get();
    bool popover = in && !in->dismiss_rules.empty();
    bool pointer =
        in && (in->pointer_surface != platform::Surface::None || in->drag_surface != platform::Surface::None);
    bool keyboard = sc.keyboard_surface != platform::Surface::None;
    bool hide = false;
    if (mode != Hide_Mode::Never && !(mode == Hide_Mode::Overlap && !h.overlapped) && !popover && !pointer &&
        !keyboard) {
        double due = (h.delay_ms > 0 ? h.delay_ms : 400) + (in ? in->left_at_ms : 0);
        if (now >= due)
            hide = true;
        else
            wake_at(ui.tree, ui.tree.root, due, false);
    }
    if (hide != f.hidden) {
        if (f.debug_events)
            std::fprintf(stderr,
                         "veska/events: surface %u %s: %s, covered %d, the pointer on it %d, a popover open %d, the "
                         "keyboard in it %d\n",
                         unsigned(sc.surface), hide ? "hidden" : "shown", mode_name(mode), int(h.overlapped),
                         int(pointer), int(popover), int(keyboard));
        f.hidden = hide;
        sc.frame_wanted = true;
        hidden_input(rt, sc, hide);
    }
    const bool out = f.hidden && slid_out(f);
    // The slide's last frame asks for no turn after it: one is woken to find it out.
    if (f.hidden && !out && f.hide_enabled) wake_at(ui.tree, ui.tree.root, now + 200, false);
    wait_at_edge(rt, sc, f.hide_enabled && (out || (f.at_edge && !f.hidden && pointer)));
}

}  // namespace veska
