/*
 * Hit testing, focus and frame bookkeeping here run one frame behind drawing: widget_record_rect
 * stores where each widget landed, and the next frame's widget_hovered tests the pointer against
 * that box, its clip and the layers above. widget_frame_start sets the order: Tab reads the
 * finished frame's focus list, the reset moves this frame's rectangles to their prev copies, and
 * the press checks then use those copies. Frame numbers decide whether a state, a capture or a
 * layer mark is still current, so the frame counter must advance exactly once per frame.
 */
#include "morrin/widget.hpp"

#include "morrin/command.hpp"
#include "morrin/renderer.hpp"

namespace morrin {

bool rect_contains(const Rect& r, std::array<float, 2> p) {
    return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h;
}

namespace {

bool has_area(const Rect& r) {
    return r.w > 0 && r.h > 0;
}

}  // namespace

void widget_store_frame_reset(Widget_Store& s) {
    s.wants_text_input = false;
    s.wants_cursor = Cursor_Shape::Default;
    s.next_frame_deadline_ns = 0;
    s.auto_id = 0;
    s.auto_id_scope = 0;
    ++s.frame;
    s.now_ns = monotonic_ns();
    s.focusables.clear();
    s.drag.visual = {};
    s.drag.visual_valid = false;
    // Swapping and then clearing keeps both vectors' storage, so steady frames need no new
    // allocations for these lists.
    std::swap(s.overlay_rects_prev, s.overlay_rects);
    s.overlay_rects.clear();
    std::swap(s.scroll_rects_prev, s.scroll_rects);
    s.scroll_rects.clear();
    s.modal_rect_prev = s.modal_rect;
    s.modal_rect = {};
    if (s.frame % 600 != 0) return;
    std::erase_if(s.states,
                  [&](const auto& kv) { return kv.first != s.focused_id && kv.second.last_frame + 7200 < s.frame; });
}

Widget_State& widget_get(Widget_Store& s, Widget_ID id, Widget_Kind kind) {
    Widget_State& st = s.states[id];
    // State last stamped in frame 9 survives a call in frame 10 but is wiped in frame 11. Callers
    // must therefore set last_frame themselves each time they build the widget.
    if (st.kind != kind || st.last_frame + 1 < s.frame) {
        st = Widget_State{};
        st.kind = kind;
    }
    return st;
}

void link_rects_stamp(Widget_Store& s, Widget_ID id, std::vector<Link_Rect> rects) {
    Widget_State& st = s.states[id];
    if (!st.link_rects) st.link_rects = std::make_unique<std::vector<Link_Rect>>();
    *st.link_rects = std::move(rects);
    st.kind = Widget_Kind::Rich_Text;
    st.last_frame = s.frame;
}

Widget_ID widget_auto_id(Widget_Store& s) {
    ++s.auto_id;
    // The multiplier is odd, so different counter values give different products modulo 2^64, and
    // the XOR with one scope keeps them different.
    return (s.auto_id * 0x1E3779B97F4A7C15ull) ^ s.auto_id_scope;
}

void widget_record_rect(Renderer& r, Widget_ID id, std::array<float, 2> pos, std::array<float, 2> size) {
    if (!r.cur || !r.cur->widgets) return;
    Widget_Store& s = *r.cur->widgets;
    Widget_State& st = s.states[id];
    st.last_rect = {pos[0], pos[1], size[0], size[1]};
    const auto& clips = r.cur->batch.clip_stack;
    // An empty clip stack stores width 0, which widget_hovered reads as no clipping.
    st.clip_rect = clips.empty() ? Rect{} : clips.back();
    if (s.inside_overlay_depth > 0) st.last_overlay_frame = s.frame;
}

bool widget_hovered(const Widget_Store& s, Widget_ID id, std::array<float, 2> p) {
    // A capture by another widget blocks this one in the frame it was taken and the next, then
    // lapses unless renewed.
    if (s.pointer_capture_id != 0 && s.pointer_capture_id != id && s.pointer_capture_frame + 1 >= s.frame) return false;
    auto it = s.states.find(id);
    if (it == s.states.end()) return false;
    const Widget_State& st = it->second;
    if (!rect_contains(st.last_rect, p)) return false;
    if (st.clip_rect.w > 0 && !rect_contains(st.clip_rect, p)) return false;
    // Building comes before drawing, so the newest layer mark a widget can have is from the
    // previous frame.
    bool in_layer = st.last_overlay_frame + 1 == s.frame;
    if (has_area(s.modal_rect_prev) && !in_layer) return false;
    for (const Rect& layer : s.overlay_rects_prev) {
        if (!rect_contains(layer, p)) continue;
        const Rect& b = st.last_rect;
        bool within =
            b.x >= layer.x && b.y >= layer.y && b.x + b.w <= layer.x + layer.w && b.y + b.h <= layer.y + layer.h;
        // Being in some layer is not enough: a widget not wholly inside the layer under the
        // pointer counts as covered by it.
        if (!in_layer || !within) return false;
    }
    return true;
}

void widget_store_blur_on_outside_press(Widget_Store& s, const Input& in) {
    if (s.focused_id == 0 || !in.mouse_pressed[std::size_t(Mouse_Button::Left)]) return;
    std::array<float, 2> p = in.mouse_pos;
    for (const Rect& layer : s.overlay_rects_prev)
        if (rect_contains(layer, p)) return;
    // A press outside an open dialog keeps the focus where it is, since widget_frame_start
    // discards that press.
    if (has_area(s.modal_rect_prev) && !rect_contains(s.modal_rect_prev, p)) return;
    if (auto it = s.states.find(s.focused_id); it != s.states.end()) {
        const Widget_State& st = it->second;
        if (st.last_frame + 1 >= s.frame && rect_contains(st.last_rect, p)) return;
    }
    s.focused_id = 0;
}

void widget_advance_focus(Widget_Store& s, bool backward) {
    std::vector<Focusable_Entry> order;
    for (const Focusable_Entry& e : s.focusables) {
        // This runs before the reset, so the finished frame's dialog is in modal_rect, not
        // modal_rect_prev. A widget belongs to the dialog when its centre lies inside it.
        if (has_area(s.modal_rect)) {
            auto it = s.states.find(e.id);
            if (it == s.states.end() || !has_area(it->second.last_rect)) continue;
            const Rect& b = it->second.last_rect;
            if (!rect_contains(s.modal_rect, {b.x + b.w / 2, b.y + b.h / 2})) continue;
        }
        order.push_back(e);
    }
    if (order.empty()) return;
    // Stable: positive indexes first, ascending; the rest in build order.
    for (std::size_t i = 1; i < order.size(); ++i)
        for (std::size_t j = i; j > 0; --j) {
            std::int64_t before = order[j - 1].tab_index, own = order[j].tab_index;
            // Indexes 0, 2, 0, 1 become 1, 2, 0, 0; equal ones never swap.
            if (!((before == 0 && own >= 1) || (before >= 1 && own >= 1 && own < before))) break;
            std::swap(order[j - 1], order[j]);
        }
    std::size_t n = order.size();
    for (std::size_t i = 0; i < n; ++i)
        if (order[i].id == s.focused_id) {
            // Adding n before subtracting keeps the unsigned index from wrapping below zero.
            s.focused_id = order[backward ? (i + n - 1) % n : (i + 1) % n].id;
            return;
        }
    s.focused_id = backward ? order.back().id : order.front().id;
}

void drag_end_store(Widget_Store& s) {
    if (s.drag.active) s.drag = Active_Drag{};
}

void widget_frame_start(Widget_Store& s, Input& in) {
    if (in.keys_pressed[std::size_t(Key::Tab)]) widget_advance_focus(s, in.modifiers[std::size_t(Modifier::Shift)]);
    Rect modal = s.modal_rect;
    widget_store_frame_reset(s);
    widget_store_blur_on_outside_press(s, in);
    if (s.drag.active) {
        if (in.keys_pressed[std::size_t(Key::Escape)]) {
            drag_end_store(s);
            in.keys_pressed.reset(std::size_t(Key::Escape));
        } else {
            // Renewed every frame, because the capture would otherwise lapse during the drag.
            s.pointer_capture_id = s.drag.source_id;
            s.pointer_capture_frame = s.frame;
        }
    }
    constexpr auto left = std::size_t(Mouse_Button::Left);
    if (!has_area(modal) || !in.mouse_pressed[left] || rect_contains(modal, in.mouse_pos)) return;
    for (const Rect& layer : s.overlay_rects_prev)
        if (rect_contains(layer, in.mouse_pos)) return;
    in.mouse_pressed[left] = false;
    in.mouse_released[left] = false;
}

}  // namespace morrin
