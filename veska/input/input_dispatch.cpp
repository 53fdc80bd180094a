// The run loop's input dispatch: each pointer, scroll, key, text and input-method event
// finds its surface, is traced, and goes to that surface's Ui.
#include "veska/input/input_dispatch.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "veska/edit/text_area.hpp"
#include "veska/input/drag.hpp"
#include "veska/run/runtime.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/breadcrumbs.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/views/list.hpp"
#include "veska/views/table.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/views/window_width.hpp"
#include "veska/widgets/chrome.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

constexpr double touch_hold_ms = 450;  // a finger held this long on a drag source picks it up

// The open surface an event's handle belongs to: its own, or one of its popups'.
Surface_Ctx* find_surface(Runtime& rt, platform::Surface s) {
    Popup_Owner o = surface_owning(rt, s);
    return o.sc && o.sc->ui ? o.sc : nullptr;
}

Popup_Ctx* popup_of(Surface_Ctx& sc, platform::Surface s) {
    for (auto& p : sc.popups)
        if (p->surface == s) return p.get();
    return nullptr;
}

// The Ui of the event's surface, ready for input: clock, trace switch, and on a popup
// surface a hit test that looks only inside the popup's overlay.
Input_State* enter(Runtime& rt, Surface_Ctx& sc, platform::Surface on = {}) {
    Ui& ui = *sc.ui;
    Input_State& in = input_of(ui);
    in.debug_events = rt.debug_events;
    Popup_Ctx* p = popup_of(sc, on);
    in.pointer_scope = p ? p->node : no_node;
    ui.tree.now_ms = rt.now_ms;
    return &in;
}

// A position on a platform surface as a position in the surface's tree.
Vec2 tree_pos(Surface_Ctx& sc, platform::Surface on, platform::Vec2 pos) {
    if (Popup_Ctx* p = popup_of(sc, on)) return {pos[0] + p->frame.popup_origin.x, pos[1] + p->frame.popup_origin.y};
    return {pos[0] - sc.frame.hide_offset[0], pos[1] - sc.frame.hide_offset[1]};
}

Mouse_Button button_of(platform::Mouse_Button b) { return static_cast<Mouse_Button>(b); }

std::string_view button_name(Mouse_Button b) {
    static constexpr std::string_view names[] = {"Left", "Right", "Middle", "Back", "Forward"};
    return names[static_cast<std::size_t>(b)];
}

std::string hover_text(Ui& ui) {
    const Node_Data* h = node_get(ui.tree, input_of(ui).hot);
    if (!h) return "None \"\"";
    return std::string(role_name(h->access.role)) + " \"" + std::string(h->access.name) + "\"";
}

Pointer_Sample mouse_sample(const Input_State& in, Sample_Kind kind, double time_ms) {
    Pointer_Sample s;
    s.kind = kind;
    s.time_ms = time_ms;
    s.buttons = in.buttons;
    s.mods = in.key_mods;
    s.tool = Pen_Tool::Mouse;
    s.pressure = in.buttons.empty() ? 0.0f : 1.0f;
    s.distance = -1;
    s.contact = in.buttons.has(Mouse_Button::Left);
    return s;
}

// A press of the same button within 4 pixels and 400 ms of the last continues its series.
void count_click(Input_State& in, Mouse_Button b, Vec2 p, double time_ms) {
    double dt = time_ms - in.click_ms;
    bool series = in.clicks >= 1 && b == in.click_button && std::abs(p.x - in.click_pos.x) <= 4 &&
                  std::abs(p.y - in.click_pos.y) <= 4 && dt >= 0 && dt <= 400;
    in.clicks = series ? in.clicks + 1 : 1;
    in.click_button = b;
    in.click_ms = time_ms;
    in.click_pos = p;
}

const char* touch_phase_name(platform::Touch_Phase p) {
    constexpr const char* names[] = {"Down", "Move", "Up", "Cancel"};
    return std::size_t(p) < std::size(names) ? names[std::size_t(p)] : "?";
}

const char* pen_phase_name(platform::Pen_Phase p) {
    constexpr const char* names[] = {"Near", "Move", "Down", "Up", "Button", "Away"};
    return std::size_t(p) < std::size(names) ? names[std::size_t(p)] : "?";
}

constexpr const char* pen_tools[] = {"Pen", "Eraser", "Brush", "Pencil", "Airbrush", "Finger", "Mouse", "Lens"};

const char* pen_tool_name(platform::Pen_Tool t) {
    return std::size_t(t) < std::size(pen_tools) ? pen_tools[std::size_t(t)] : "?";
}

// Tools the toolkit does not know count as a mouse.
Pen_Tool pen_tool_of(platform::Pen_Tool t) { return std::size_t(t) < std::size(pen_tools) ? t : Pen_Tool::Mouse; }

void on_button(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Pointer_Button& e) {
    Ui& ui = *sc.ui;
    Input_State& in = *enter(rt, sc, e.surface);
    Vec2 p = tree_pos(sc, e.surface, e.pos);
    Mouse_Button b = button_of(e.button);
    in.key_mods = mods_of(e.mods);
    if (e.pressed) in.press_serial = e.serial;
    in.button_ms = double(e.time_ms);
    in.event_ms = double(e.time_ms);
    if (e.pressed) count_click(in, b, p, double(e.time_ms));
    bool changed = pointer_button(ui, b, e.pressed, p);
    Pointer_Sample s = mouse_sample(in, e.pressed ? Sample_Kind::Press : Sample_Kind::Release, double(e.time_ms));
    s.button = b;
    s.clicks = e.pressed ? in.clicks : 0;
    pointer_sample(ui, s, p);
    if (changed) sc.frame_wanted = true;
    if (rt.debug_events)
        std::fprintf(stderr,
                     "veska/events: button %.*s %s on surface %u at (%g, %g) ((%g, %g) in the tree, over popup node "
                     "0) → hover %s\n",
                     int(button_name(b).size()), button_name(b).data(), e.pressed ? "press" : "release",
                     unsigned(e.surface), double(e.pos[0]), double(e.pos[1]), double(p.x), double(p.y),
                     hover_text(ui).c_str());
}

// One finger per surface becomes what a mouse would do: a tap clicks, a drag scrolls the
// area under it (flinging on release) or moves a slider, anything else is a held left
// button. Further fingers are ignored while one is tracked.
void on_touch(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Touch& e) {
    using Ph = platform::Touch_Phase;
    Ui& ui = *sc.ui;
    Tree& t = ui.tree;
    Input_State& in = *enter(rt, sc, e.surface);
    in.event_ms = double(e.time_ms);  // a tap's click is timed by its touch, as a click by its button
    Input_Hooks& hk = in.hooks;
    Touch_Track& tt = in.touch_track;
    Vec2 p = tree_pos(sc, e.surface, e.pos);
    bool changed = false;
    auto slider = [&](Vec2 at) { return hk.slider_pointer ? hk.slider_pointer(ui, tt.target, at) : true; };
    if (e.phase == Ph::Down && tt.state == Touch_State::None) {
        tt = {.id = e.id, .state = Touch_State::Pending, .start = p, .last = p, .last_ms = rt.now_ms,
              .down_ms = rt.now_ms};
        tt.target = interactive_target(ui, hit_test(ui, p));
        // A touch never pops up the tooltip of what it touches.
        if (t.tip_due != no_node) {
            in.tip_hidden = t.tip_due;
            t.tip_due = no_node;
            view_dirty(ui);
        } else {
            in.tip_hidden = tt.target;
        }
        // A finger held still on a drag source picks it up (the after-events pass looks).
        if (Node src = drag_source_of(ui, hit_test(ui, p)); src != no_node)
            wake_at(t, src, rt.now_ms + touch_hold_ms, false);
    } else if (e.phase == Ph::Move && tt.state != Touch_State::None && tt.id == e.id) {
        if (double dt = rt.now_ms - tt.last_ms; dt > 0) {
            Vec2 v{(p.x - tt.last.x) / float(dt / 1000), (p.y - tt.last.y) / float(dt / 1000)};
            tt.velocity = {0.5f * tt.velocity.x + 0.5f * v.x, 0.5f * tt.velocity.y + 0.5f * v.y};
        }
        Vec2 d{p.x - tt.last.x, p.y - tt.last.y};
        tt.last_ms = rt.now_ms;
        tt.last = p;
        switch (tt.state) {
            case Touch_State::Pending: {
                Vec2 from{p.x - tt.start.x, p.y - tt.start.y};
                if (std::abs(from.x) < 8 && std::abs(from.y) < 8) break;  // not moved enough yet
                bool sideways = std::abs(from.x) > std::abs(from.y);
                if (in.on_change_f32.contains(tt.target) && sideways) {
                    tt.state = Touch_State::Slider;
                    in.slider_held = tt.target;
                    set_focus(ui, tt.target, false);
                    changed = slider(p);
                    break;
                }
                Node under = hit_test(ui, tt.start);
                Node s = scroll_ancestor_axis(t, under, sideways ? 0 : 1);
                if (s == no_node) s = scroll_ancestor(t, under);
                if (s != no_node) {
                    tt.state = Touch_State::Scrolling;
                    tt.scroller = s;
                    if (Scroll_State* ss = t.scrolls.find(s)) ss->fling = false;
                    changed = scroll_by(ui, s, {-from.x, -from.y});  // the content follows the finger
                    break;
                }
                tt.state = Touch_State::Pointer;
                changed = pointer_button(ui, Mouse_Button::Left, true, tt.start);
                in.drag_state.armed = false;  // only holding the finger still drags a source
                changed = pointer_move(ui, p, true) || changed;
                break;
            }
            case Touch_State::Drag:
                changed = drag_pointer_move(ui, p) >= 0;
                break;
            case Touch_State::Scrolling:
                changed = scroll_by(ui, tt.scroller, {-d.x, -d.y});
                break;
            case Touch_State::Slider:
                changed = slider(p);
                break;
            case Touch_State::Pointer:
                changed = pointer_move(ui, p, true);
                break;
            default:
                break;
        }
    } else if (e.phase == Ph::Up && tt.state != Touch_State::None && tt.id == e.id) {
        Touch_State was = tt.state;
        tt.state = Touch_State::None;
        if (was == Touch_State::Scrolling) {
            if (rt.now_ms - tt.last_ms > 80) tt.velocity = {};  // the finger rested before lifting
            scroll_fling(ui, tt.scroller, {-tt.velocity.x, -tt.velocity.y});
            changed = true;
        } else {
            if (was == Touch_State::Pending) {  // a tap: a click where the finger went down
                pointer_move(ui, tt.start, true);
                pointer_button(ui, Mouse_Button::Left, true, tt.start);
                pointer_button(ui, Mouse_Button::Left, false, tt.start);
            } else if (was == Touch_State::Drag) {
                drag_release(ui, tt.last);
            } else {
                pointer_button(ui, Mouse_Button::Left, false, tt.last);
            }
            pointer_leave(ui);  // a finger leaves no hover behind
            changed = true;
        }
    } else if (e.phase == Ph::Cancel && tt.state != Touch_State::None) {
        Touch_State was = tt.state;
        tt.state = Touch_State::None;
        if (was == Touch_State::Drag) {
            drag_finish(ui, false);
        } else if (was == Touch_State::Pointer) {  // no click
            if (node_live(t, in.pressed)) {
                if (Node_Data* d = node_get(t, in.pressed)) d->clear(Node_Flag::Pressed);
                mark_paint_dirty(t, in.pressed);
            }
            in.pressed = no_node;
        } else if (was == Touch_State::Slider) {  // no commit
            in.slider_held = no_node;
            mark_paint_dirty(t, tt.target);
        }
        pointer_leave(ui);
        changed = true;
    }
    if (changed) sc.frame_wanted = true;
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: touch %s id %d at (%g, %g)\n", touch_phase_name(e.phase), int(e.id),
                     double(e.pos[0]), double(e.pos[1]));
}

// A pen is a mouse with pressure: its phases move, press and release, and its whole
// sample reaches the widgets that collect samples.
void on_pen(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Pen& e) {
    using Ph = platform::Pen_Phase;
    Ui& ui = *sc.ui;
    Input_State& in = *enter(rt, sc, e.surface);
    Vec2 p = tree_pos(sc, e.surface, e.pos);
    in.key_mods = mods_of(e.mods);
    in.event_ms = double(e.time_ms);
    Sample_Kind kind = Sample_Kind::Move;
    Mouse_Button b = Mouse_Button::Left;
    auto press = [&] {
        in.press_serial = e.serial;
        in.button_ms = double(e.time_ms);
        count_click(in, b, p, double(e.time_ms));
    };
    bool changed = false;
    switch (e.phase) {
        case Ph::Near:
            kind = Sample_Kind::Enter;
            changed = pointer_move(ui, p, true);
            break;
        case Ph::Move: changed = pointer_move(ui, p, true); break;
        case Ph::Down:
            kind = Sample_Kind::Press;
            press();
            changed = pointer_button(ui, b, true, p);
            break;
        case Ph::Up:
            kind = Sample_Kind::Release;
            changed = pointer_button(ui, b, false, p);
            break;
        case Ph::Button:
            b = e.button == 0 ? Mouse_Button::Right : Mouse_Button::Middle;
            kind = e.pressed ? Sample_Kind::Press : Sample_Kind::Release;
            if (e.pressed) press();
            changed = pointer_button(ui, b, e.pressed, p);
            break;
        case Ph::Away:
            kind = Sample_Kind::Leave;
            changed = pointer_leave(ui);
            break;
    }
    Pointer_Sample s = mouse_sample(in, kind, double(e.time_ms));
    s.button = b;
    s.tool = pen_tool_of(e.tool);
    s.pressure = e.pressure;
    s.tilt = {e.tilt[0], e.tilt[1]};
    s.rotation = e.rotation;
    s.distance = e.distance;
    s.contact = e.contact;
    s.clicks = kind == Sample_Kind::Press ? in.clicks : 0;
    pointer_sample(ui, s, p);
    if (changed) sc.frame_wanted = true;
    if (rt.debug_events && e.phase != Ph::Move)
        std::fprintf(stderr, "veska/events: pen %s %s at (%g, %g), pressure %.2f, tilt (%g, %g)\n",
                     pen_phase_name(e.phase), pen_tool_name(e.tool), double(e.pos[0]), double(e.pos[1]),
                     double(e.pressure), double(e.tilt[0]), double(e.tilt[1]));
}

void on_scroll(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Scroll& e) {
    Ui& ui = *sc.ui;
    Input_State& in = *enter(rt, sc, e.surface);
    Tree& t = ui.tree;
    Vec2 p = tree_pos(sc, e.surface, e.pos);
    float dx = e.delta[0], dy = e.delta[1];
    Mods m = mods_of(e.mods);
    if (m.has(Mod::Ctrl)) {
        for (Node up = hit_test(ui, p); const Node_Data* d = node_get(t, up); up = d->parent) {
            const Handler<float>* z = in.zoom_handlers.find(up);
            if (!z) continue;
            if (handler_send(ui, *z, -dy, up)) {
                if (rt.debug_events)
                    std::fprintf(stderr, "veska/events: zoom by (%g, %g) at (%g, %g) (precise %s)\n", double(dx),
                                 double(dy), double(e.pos[0]), double(e.pos[1]), e.precise ? "true" : "false");
                sc.frame_wanted = true;
                return;
            }
            break;
        }
    }
    if (m.has(Mod::Shift) && dx == 0) std::swap(dx, dy);
    for (Node up = hit_test(ui, p); Node_Data* d = node_get(t, up); up = d->parent) {
        Scroll_Use* u = in.scroll_uses.find(up);
        if (!u) continue;
        u->carry.x += dx;
        u->carry.y += dy;
        if (d->has(Node_Flag::Disabled) || u->handler.empty()) break;
        Scroll s;
        s.steps = {std::int64_t(u->carry.x / 48), std::int64_t(u->carry.y / 48)};
        u->carry.x -= float(s.steps[0]) * 48;
        u->carry.y -= float(s.steps[1]) * 48;
        s.delta = {dx, dy};
        s.precise = e.precise;
        s.mods = m;
        s.pos = {p.x - d->abs.x, p.y - d->abs.y};
        handler_send(ui, u->handler, s, up);
        sc.frame_wanted = true;
        return;
    }
    if (chrome_wheel(ui, p, dy)) {  // the wheel over a title bar rolls the window up or down
        sc.frame_wanted = true;
        return;
    }
    for (Node up = hit_test(ui, p); const Node_Data* d = node_get(t, up); up = d->parent) {
        bool v = d->has(Node_Flag::Scroll_V), h = d->has(Node_Flag::Scroll_H);
        if (!v && !h) continue;
        Vec2 delta = dx == 0 && h && !v ? Vec2{dy, 0} : Vec2{dx, dy};
        if (Scroll_State* st = t.scrolls.find(up)) st->fling = false;
        if (scroll_by(ui, up, delta)) {
            sc.frame_wanted = true;
            return;
        }
    }
}

void on_key(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Key& e) {
    Ui& ui = *sc.ui;
    Input_State& in = *enter(rt, sc);
    if (rt.debug_events) {
        if (focus_is_secret(ui))
            std::fprintf(stderr, "veska/events: key (a secret field has focus) %s on surface %u\n",
                         e.pressed ? "down" : "up", unsigned(e.surface));
        else {
            std::string_view kn = platform::name(e.key);
            std::fprintf(stderr, "veska/events: key %.*s %s mods %s on surface %u\n", int(kn.size()), kn.data(),
                         e.pressed ? "down" : "up", mods_text(Mods::from_bits(e.mods.bits & 0x0F)).c_str(),
                         unsigned(e.surface));
        }
    }
    Key_Input k{e.key, e.native, e.pressed, e.repeat, mods_of(e.mods), {}};
    std::pmr::string name;
    platform::Backend& b = *rt.backend;
    if (in.chord_capture && in.modal == no_node && b.key_name) {
        name = b.key_name(b, e.native, std::pmr::get_default_resource());
        k.keysym_name = name;
    }
    in.panel_surface = surface_keyboard_releasable(rt, sc);
    Key_Outcome o = key_dispatch(ui, k);
    if (o != Key_Outcome::Ignored) sc.frame_wanted = true;
    if (std::exchange(in.release_keyboard, false)) surface_keyboard_release(rt, sc);
}

void on_text(Runtime& rt, platform::Surface s, std::string_view text) {
    Surface_Ctx* sc = find_surface(rt, s);
    if (rt.debug_events) {
        // Typed text is never printed: only its length.
        bool secret = sc && (enter(rt, *sc), focus_is_secret(*sc->ui));
        std::fprintf(stderr, "veska/events: text of %zu bytes%s on surface %u\n", text.size(),
                     secret ? " into a secret field" : "", unsigned(s));
    }
    if (!sc) return;
    enter(rt, *sc);
    if (text_dispatch(*sc->ui, text)) sc->frame_wanted = true;
}

void on_ime(Runtime& rt, const platform::Ev_Ime& e) {
    Surface_Ctx* sc = find_surface(rt, e.surface);
    if (!sc) return;
    Input_State& in = *enter(rt, *sc);
    if (in.chord_capture && in.modal == no_node) return;
    if (ime_apply(*sc->ui, e)) sc->frame_wanted = true;
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: input method: delete %d/%d, commit of %zu bytes, preedit of %zu bytes\n",
                     int(e.delete_before), int(e.delete_after), e.commit.size(), e.preedit.size());
}

}  // namespace

bool input_event(Runtime& rt, const platform::Event& e) {
    if (auto* en = std::get_if<platform::Ev_Pointer_Enter>(&e)) {
        Surface_Ctx* sc = find_surface(rt, en->surface);
        if (!sc) return true;
        Input_State& in = *enter(rt, *sc, en->surface);
        in.pointer_surface = en->surface;
        sc->pointer_popup = popup_of(*sc, en->surface) ? en->surface : platform::Surface{};
        if (pointer_move(*sc->ui, tree_pos(*sc, en->surface, en->pos), false)) sc->frame_wanted = true;
        if (rt.debug_events)
            std::fprintf(stderr, "veska/events: pointer enter surface %u at (%g, %g)\n", unsigned(en->surface),
                         double(en->pos[0]), double(en->pos[1]));
    } else if (auto* lv = std::get_if<platform::Ev_Pointer_Leave>(&e)) {
        Surface_Ctx* sc = find_surface(rt, lv->surface);
        if (!sc) return true;
        Input_State& in = *enter(rt, *sc, lv->surface);
        if (sc->pointer_popup == lv->surface) sc->pointer_popup = {};
        if (in.pointer_surface != platform::Surface::None &&
            (lv->surface == platform::Surface::None || lv->surface == in.pointer_surface)) {
            in.pointer_surface = platform::Surface::None;
            if (in.drag_surface == platform::Surface::None) in.left_at_ms = rt.now_ms;
        }
        if (pointer_leave(*sc->ui)) sc->frame_wanted = true;
    } else if (auto* mo = std::get_if<platform::Ev_Pointer_Motion>(&e)) {
        Surface_Ctx* sc = find_surface(rt, mo->surface);
        if (!sc) return true;
        Ui& ui = *sc->ui;
        Input_State& in = *enter(rt, *sc, mo->surface);
        in.key_mods = mods_of(mo->mods);
        in.event_ms = double(mo->time_ms);
        Node before = in.hot;
        Vec2 p = tree_pos(*sc, mo->surface, mo->pos);
        if (pointer_move(ui, p, true)) sc->frame_wanted = true;
        pointer_sample(ui, mouse_sample(in, Sample_Kind::Move, double(mo->time_ms)), p);
        if (rt.debug_events && in.hot != before)
            std::fprintf(stderr, "veska/events: hover → %s at (%g, %g)\n", hover_text(ui).c_str(),
                         double(mo->pos[0]), double(mo->pos[1]));
    } else if (auto* bt = std::get_if<platform::Ev_Pointer_Button>(&e)) {
        if (Surface_Ctx* sc = find_surface(rt, bt->surface)) on_button(rt, *sc, *bt);
    } else if (auto* sc_ev = std::get_if<platform::Ev_Scroll>(&e)) {
        if (Surface_Ctx* sc = find_surface(rt, sc_ev->surface)) on_scroll(rt, *sc, *sc_ev);
    } else if (auto* k = std::get_if<platform::Ev_Key>(&e)) {
        if (Surface_Ctx* sc = find_surface(rt, k->surface)) on_key(rt, *sc, *k);
    } else if (auto* tx = std::get_if<platform::Ev_Text>(&e)) {
        on_text(rt, tx->surface, tx->text);
    } else if (auto* im = std::get_if<platform::Ev_Ime>(&e)) {
        on_ime(rt, *im);
    } else if (auto* to = std::get_if<platform::Ev_Touch>(&e)) {
        if (Surface_Ctx* sc = find_surface(rt, to->surface)) on_touch(rt, *sc, *to);
    } else if (auto* pe = std::get_if<platform::Ev_Pen>(&e)) {
        if (Surface_Ctx* sc = find_surface(rt, pe->surface)) on_pen(rt, *sc, *pe);
    } else if (auto* ic = std::get_if<platform::Ev_Input_Caps>(&e)) {
        // A touch screen on the seat sizes every surface's controls for fingers.
        for (auto& sc : rt.surfaces) {
            Tree& t = sc->ui->tree;
            if (t.touch == ic->touch) continue;
            t.touch = ic->touch;
            mark_all_layout_dirty(t);
            sc->frame_wanted = true;
        }
    } else if (auto* kb = std::get_if<platform::Ev_Keyboard>(&e)) {
        for (auto& sc : rt.surfaces) {
            if (!sc->ui) continue;
            const bool locks = keyboard_locks(*sc->ui, kb->locks);
            if (keyboard_layout(*sc->ui, kb->layout, kb->layouts) || locks) want_view(*sc);
        }
    } else {
        return drag_event(rt, e);
    }
    return true;
}

bool keyboard_locks(Ui& ui, platform::Lock_Keys locks) {
    Text_Inputs& ti = text_inputs(ui.tree);
    bool caps = locks.has(platform::Lock_Key::Caps);
    if (ti.caps_lock == caps) return false;
    ti.caps_lock = caps;
    return !ui.tree.inputs.empty();  // a password field's warning comes or goes
}

bool keyboard_layout(Ui& ui, std::string_view layout, int layouts) {
    Text_Inputs& ti = text_inputs(ui.tree);
    if (ti.layout == layout && ti.layouts == layouts) return false;
    ti.layout = layout;
    ti.layouts = layouts;
    return !ui.tree.inputs.empty();  // a password field's layout line comes, goes or changes
}

void primary_mark(Ui& ui, Node n, bool again) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    if (!node_live(t, n) || (in.hooks.is_secret && in.hooks.is_secret(ui, n))) return;
    t.primary_pending = n;
    if (again) {
        secret::wipe(t.primary_sent.data(), t.primary_sent.size());
        t.primary_sent.clear();
    }
}

void primary_sync(Ui& ui) {
    Tree& t = ui.tree;
    Node n = t.primary_pending;
    if (n == no_node) return;
    t.primary_pending = no_node;
    const Input_State* in = input_find(ui);
    // Checked again here: a field may have become a password field since it was marked.
    if (!t.clipboard.primary_set || !node_live(t, n) || (in && in->hooks.is_secret && in->hooks.is_secret(ui, n)))
        return;
    std::string text;
    if (Area_Ref a = editor_area(t, n); a.ok && a.s->doc) {
        if (a.s->anchor != a.s->caret) text = document_range_text(*a.s->doc, a.s->anchor, a.s->caret);
    } else {
        text = input_selection(t, n);
    }
    if (text.empty() || text == t.primary_sent) return;
    if (t.clipboard.primary_set(t.clipboard.user, text)) t.primary_sent = std::move(text);
}

namespace {

// A finger held still for 450 ms on a drag source starts a drag of it from where it went down.
bool touch_hold(Ui& ui, double now_ms) {
    Input_State& in = input_of(ui);
    Touch_Track& tt = in.touch_track;
    if (tt.state != Touch_State::Pending || now_ms - tt.down_ms < touch_hold_ms) return false;
    Node src = drag_source_of(ui, hit_test(ui, tt.start));
    if (src == no_node) return false;
    Drag_State& d = in.drag_state;
    d.press_at = d.pos = tt.start;
    if (!drag_begin(ui, src, false)) return false;
    tt.state = Touch_State::Drag;
    return true;
}

}  // namespace

void input_after_events(Runtime& rt) {
    for (auto& sc : rt.surfaces) {
        if (!sc->ui) continue;
        Ui& ui = *sc->ui;
        list_tick(ui);  // may ask for a view, which makes the input half
        ui.tree.now_ms = rt.now_ms;  // slow-click edits and renames wait on the clock, also without events
        table_tick(ui);
        if (!ui.tree.icon_views.empty()) icon_view_tick(ui);
        if (ui.tree.view_maps) {
            tree_view_tick(ui);
            breadcrumbs_tick(ui);
            window_width_tick(ui);
        }
        if (!ui.input) continue;
        Input_State& in = *ui.input;
        term_key_flush(ui);
        if (touch_hold(ui, rt.now_ms)) sc->frame_wanted = true;
        inline_after_events(ui);
        for (auto step : in.hooks.after)
            if (step) step(ui);
        menu_hover_tick(ui, rt.now_ms);
        ime_sync(ui);
        primary_sync(ui);
        tooltip_tick(ui, rt.now_ms);
        deliver_tracks_and_samples(ui);
        // A text area's handler changed what only the view builds: a code bar, the
        // completion popup's rows, a rich toolbar.
        if (Text_Areas* ta = ui.tree.text_areas.get(); ta && ta->view_wanted) {
            ta->view_wanted = false;
            view_dirty(ui);
        }
        if (in.view_dirty) {
            in.view_dirty = false;
            want_view(*sc, in.view_dirty_at);
        }
    }
}

void keyboard_gained(Surface_Ctx& sc) {
    Ui& ui = *sc.ui;
    Input_State& in = input_of(ui);
    // Panels and applets that gain the keyboard focus their first control, unless a press came first.
    // Not when one of their popups gains it: that is a popover the pointer opened (the press
    // came a build before), and the panel's first control would take a ring behind it. Nor
    // when the keyboard comes back from one of their popups as it closes: the focus stays as
    // the popup's closing left it. (Whether the compositor's leave of the popup reaches the
    // program, and so makes the panel gain the keyboard anew, depends on whether the popup's
    // surface is gone by then, which a loaded machine changes.)
    auto kind = sc.desc.kind;
    bool auto_focus = sc.keyboard_surface == sc.surface &&
                      (kind == platform::Surface_Kind::Applet ||
                       (kind == platform::Surface_Kind::Layer && !sc.desc.layer.no_auto_focus));
    if (auto_focus && in.popup_left_since_build && in.debug_events)
        std::fputs("veska/events: the keyboard came back from a popup: no control focused for it\n", stderr);
    if (auto_focus && ui.tree.focus == no_node && !in.pressed_since_build && !in.popup_left_since_build) {
        in.focus_first_want = true;
        want_view(sc);
    }
}

void input_view_begin(Ui& ui) {
    if (!ui.input) return;
    ui.input->shortcuts.clear();
    ui.input->tab_after.clear();
    ui.input->chord_capture = false;  // asked for anew by every view pass
    ui.input->inhibit_shortcuts = false;
    ui.input->keep_awake = false;
    ui.input->on_chord = {};
    ui.input->focus_home = {};
}

}  // namespace veska
