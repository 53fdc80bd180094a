// Popups: menus, popovers and tooltips as xdg_popup surfaces placed against an anchor
// of their parent. The surface carries a transparent margin around the visible card;
// the window geometry, the input region and the blur cover the card (grown by the inset
// for the window geometry), and positions reported to the toolkit are the card's.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

const char* placement_name(Popup_Placement p) {
    switch (p) {
        case Popup_Placement::Below:
            return "Below";
        case Popup_Placement::Above:
            return "Above";
        case Popup_Placement::Right:
            return "Right";
        case Popup_Placement::Left:
            return "Left";
        case Popup_Placement::At:
            return "At";
    }
    return "?";
}

const char* align_name(Popup_Align a) {
    switch (a) {
        case Popup_Align::Start:
            return "Start";
        case Popup_Align::Center:
            return "Center";
        case Popup_Align::End:
            return "End";
    }
    return "?";
}

// xdg_positioner anchor and gravity values.
enum : std::uint32_t {
    none = 0,
    top = 1,
    bottom = 2,
    left = 3,
    right = 4,
    top_left = 5,
    bottom_left = 6,
    top_right = 7,
    bottom_right = 8
};

struct Sides {
    std::uint32_t anchor, gravity;
};

Sides sides_of(Popup_Placement p, Popup_Align a) {
    if (p == Popup_Placement::At) return {top_left, bottom_right};
    auto i = static_cast<std::size_t>(a);
    if (i > 2) return {none, none};
    static constexpr Sides table[4][3] = {
        {{bottom_left, bottom_right}, {bottom, bottom}, {bottom_right, bottom_left}},  // Below
        {{top_left, top_right}, {top, top}, {top_right, top_left}},                    // Above
        {{top_right, bottom_right}, {right, right}, {bottom_right, top_right}},        // Right
        {{top_left, bottom_left}, {left, left}, {bottom_left, top_left}},              // Left
    };
    auto pi = static_cast<std::size_t>(p);
    return pi < 4 ? table[pi][i] : Sides{none, none};
}

std::uint32_t constraint_of(Popup_Placement p) {
    switch (p) {
        case Popup_Placement::Below:
        case Popup_Placement::Above:
            return 1 | 2 | 8;  // slide_x, slide_y, flip_y
        case Popup_Placement::Right:
        case Popup_Placement::Left:
            return 1 | 2 | 4;  // slide_x, slide_y, flip_x
        case Popup_Placement::At:
            return 1 | 2 | 4 | 8;
    }
    return 0;
}

std::int32_t at_least_1(double v) {
    return std::max(1, ceil_i32(v));
}

wl::Xdg_Positioner* positioner(State& s, const Popup_State& p) {
    auto* pos = wl::xdg_wm_base_create_positioner(s.wm_base);
    double n = p.inset, q = p.parent_inset;
    double x = p.anchor.x + q, y = p.anchor.y + q, w = p.anchor.w, h = p.anchor.h;
    double lead = 0, trail = 0;
    switch (p.align) {
        case Popup_Align::Start:
            lead = n;
            break;
        case Popup_Align::Center:
            lead = trail = n;
            break;
        case Popup_Align::End:
            trail = n;
            break;
    }
    switch (p.placement) {
        case Popup_Placement::Below:
        case Popup_Placement::Above:
            y -= p.gap - n;
            h += 2 * (p.gap - n);
            x -= lead;
            w += lead + trail;
            break;
        case Popup_Placement::Right:
        case Popup_Placement::Left:
            x -= p.gap - n;
            w += 2 * (p.gap - n);
            y -= lead;
            h += lead + trail;
            break;
        case Popup_Placement::At:
            x -= n;
            y -= n;
            w += 2 * n;
            h += 2 * n;
            break;
    }
    if (w < 1) x += (w - 1) / 2;
    if (h < 1) y += (h - 1) / 2;
    wl::xdg_positioner_set_size(pos, at_least_1(p.card[0] + 2 * n), at_least_1(p.card[1] + 2 * n));
    std::int32_t l = floor_i32(x), t = floor_i32(y);
    std::int32_t r = ceil_i32(x + std::max(1.0, w)), b = ceil_i32(y + std::max(1.0, h));
    wl::xdg_positioner_set_anchor_rect(pos, l, t, std::max(1, r - l), std::max(1, b - t));
    Sides sides = sides_of(p.placement, p.align);
    wl::xdg_positioner_set_anchor(pos, sides.anchor);
    wl::xdg_positioner_set_gravity(pos, sides.gravity);
    wl::xdg_positioner_set_constraint_adjustment(pos, constraint_of(p.placement));
    wl::xdg_positioner_set_offset(pos, round_i32(p.offset[0]), round_i32(p.offset[1]));
    if (version_of(pos) >= 3) wl::xdg_positioner_set_reactive(pos);
    return pos;
}

void popup_regions(Surface_State& r) {
    State& s = *r.backend;
    const Popup_State& p = *r.popup_state;
    std::int32_t m = round_i32(p.margin);
    std::int32_t w = ceil_i32(p.card_size[0]), h = ceil_i32(p.card_size[1]);
    auto* input = wl::wl_compositor_create_region(s.compositor);
    wl::wl_region_add(input, m, m, w, h);
    wl::wl_surface_set_input_region(r.wl_surface, input);
    wl::wl_region_destroy(input);
    if (r.background_effect && r.blur_on) {
        auto* blur = wl::wl_compositor_create_region(s.compositor);
        if (w > 0 && h > 0) region_add_rounded(blur, m, m, w, h, round_i32(p.radius));
        wl::ext_background_effect_surface_v1_set_blur_region(r.background_effect, blur);
        wl::wl_region_destroy(blur);
    }
}

void on_popup_configure(void* data, wl::Xdg_Popup*, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    Popup_State& p = *rec(data).popup_state;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
}

void on_popup_done(void* data, wl::Xdg_Popup*) {
    Surface_State& r = rec(data);
    debugf(*r.backend, "popup %u dismissed", r.id);
    push(*r.backend, Ev_Popup_Done{static_cast<Surface>(r.id)});
}

void on_popup_repositioned(void*, wl::Xdg_Popup*, std::uint32_t) {}

const wl::Xdg_Popup_Listener popup_listener{on_popup_configure, on_popup_done, on_popup_repositioned};

void on_popup_surface_configure(void* data, wl::Xdg_Surface* xs, std::uint32_t serial) {
    Surface_State& r = rec(data);
    Popup_State& p = *r.popup_state;
    r.last_serial = serial;
    wl::xdg_surface_ack_configure(xs, serial);
    float n = p.inset, q = p.parent_inset;
    Vec2 pos{static_cast<float>(p.x) + n - q, static_cast<float>(p.y) + n - q};
    Vec2 card = p.card;
    if (p.width > 0 && p.height > 0) card = {static_cast<float>(p.width) - 2 * n, static_cast<float>(p.height) - 2 * n};
    Vec2 before = p.card_size;
    bool first = !p.placed;
    p.card_size = card;
    p.placed = true;
    debugf(*r.backend, "popup %u placed: card at [%g, %g], [%g, %g]", r.id, pos[0], pos[1], card[0], card[1]);
    push(*r.backend, Ev_Popup_Configure{static_cast<Surface>(r.id), pos, card});
    bool card_changed = first || before != card;
    if (card_changed) popup_regions(r);
    Vec2 size;
    for (int i = 0; i < 2; ++i) {
        float need = 2 * p.margin + card[i];
        if (first)
            size[i] = need;
        else if (r.size[i] >= need)
            size[i] = r.size[i];
        else
            size[i] = static_cast<float>(std::ceil(2.0 * p.margin + 1.25 * card[i]));
    }
    bool size_changed = size != r.size;
    apply_geometry(r, size);
    if (card_changed && !size_changed) popup_window_geometry(r);
}

const wl::Xdg_Surface_Listener popup_surface_listener{on_popup_surface_configure};

void store(Popup_State& p, const Popup_Desc& d) {
    p.anchor = d.anchor;
    p.card = d.card;
    p.placement = d.placement;
    p.align = d.align;
    p.gap = d.gap;
    p.offset = d.offset;
    p.margin = d.margin;
    p.inset = std::clamp(d.inset, 0.0f, std::max(d.margin, 0.0f));
    p.radius = d.radius;
}

// The serial for a grab, and what it came from.
std::pair<std::uint32_t, const char*> grab_serial(State& s, const Surface_State& parent) {
    if (s.input_serial) return {s.input_serial, "input"};
    std::uint32_t p = s.pointer_enter_serial, k = s.keyboard_enter_serial;
    if (p || k) {
        if (!p) return {k, "enter"};
        if (!k) return {p, "enter"};
        return {static_cast<std::int32_t>(k - p) > 0 ? k : p, "enter"};
    }
    if (parent.last_serial) return {parent.last_serial, "configure"};
    return {0, "none"};
}

}  // namespace

void popup_window_geometry(Surface_State& r) {
    const Popup_State& p = *r.popup_state;
    double n = p.inset;
    wl::xdg_surface_set_window_geometry(r.xdg_surface, round_i32(p.margin - n), round_i32(p.margin - n),
                                        at_least_1(p.card_size[0] + 2 * n), at_least_1(p.card_size[1] + 2 * n));
}

Surface popup_create(Backend& b, const Popup_Desc& d) {
    State& s = st(b);
    Surface_State* parent = surface_at(s, d.parent);
    if (!parent || !s.wm_base || !(parent->layer_surface || parent->applet || parent->xdg_surface)) {
        debugf(s, "popup_create: surface %u can't open a popup", static_cast<std::uint32_t>(d.parent));
        return Surface::None;
    }
    float margin = std::max(d.margin, 0.0f);
    Surface_State* r = surface_alloc(s, Surface_Kind::Window, true, {d.card[0] + 2 * margin, d.card[1] + 2 * margin});
    auto* p = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Popup_State>();
    r->popup_state = p;
    store(*p, d);
    p->parent = d.parent;
    p->grab = d.grab;
    p->backdrop = d.backdrop;
    p->parent_inset = parent->popup_state ? parent->popup_state->inset : 0;
    r->output = parent->output;
    r->preferred_scale = parent->preferred_scale;

    r->xdg_surface = wl::xdg_wm_base_get_xdg_surface(s.wm_base, r->wl_surface);
    wl::add_listener(r->xdg_surface, &popup_surface_listener, r);
    auto* pos = positioner(s, *p);
    if (parent->layer_surface) {
        r->popup = wl::xdg_surface_get_popup(r->xdg_surface, nullptr, pos);
        wl::zwlr_layer_surface_v1_get_popup(parent->layer_surface, r->popup);
    } else if (parent->applet) {
        r->popup = wl::xdg_surface_get_popup(r->xdg_surface, nullptr, pos);
        wl::tanvo_applet_v1_get_popup(parent->applet, r->popup);
    } else {
        r->popup = wl::xdg_surface_get_popup(r->xdg_surface, parent->xdg_surface, pos);
    }
    wl::xdg_positioner_destroy(pos);
    wl::add_listener(r->popup, &popup_listener, r);

    auto [serial, serial_kind] = std::pair<std::uint32_t, const char*>{0, "none"};
    bool grabbed = false;
    if (d.grab && s.seat) {
        std::tie(serial, serial_kind) = grab_serial(s, *parent);
        if (serial) {
            wl::xdg_popup_grab(r->popup, s.seat, serial);
            grabbed = true;
        }
    }
    if (d.backdrop != Backdrop::None) set_backdrop(*r, d.backdrop);
    p->card_size = p->card;
    popup_regions(*r);
    wl::wl_surface_commit(r->wl_surface);
    flush(s);
    debugf(s, "popup %u from surface %u: %s beside [%g, %g, %g, %g] (%s), card [%g, %g], grab %s (serial: %s)", r->id,
           parent->id, placement_name(d.placement), d.anchor.x, d.anchor.y, d.anchor.w, d.anchor.h, align_name(d.align),
           d.card[0], d.card[1], grabbed ? "true" : "false", serial_kind);
    return static_cast<Surface>(r->id);
}

bool popup_reposition(Backend& b, Surface id, const Popup_Desc& d) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->popup || version_of(r->popup) < 3) return false;
    Popup_State& p = *r->popup_state;
    store(p, d);
    auto* pos = positioner(s, p);
    ++p.token;
    wl::xdg_popup_reposition(r->popup, pos, p.token);
    wl::xdg_positioner_destroy(pos);
    flush(s);
    debugf(s, "popup %u moved: beside [%g, %g, %g, %g], card [%g, %g]", r->id, d.anchor.x, d.anchor.y, d.anchor.w,
           d.anchor.h, d.card[0], d.card[1]);
    return true;
}

}  // namespace platform::wayland
