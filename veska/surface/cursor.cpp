// The pointer cursor: the first of drag, column, divider and window-edge states, pointer areas, links
// and the hot node's role that asks for one.
#include "veska/surface/cursor.hpp"

#include "veska/rich/rich_views.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/input.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/runtime.hpp"
#include "veska/widgets/chrome.hpp"
#include "veska/widgets/split.hpp"

namespace veska {

namespace {

using platform::Cursor;

// Roles that take typed text get the text beam, roles that are clicked get the pointer, and a role
// not listed falls back to the default arrow.
Cursor role_cursor(Role r) {
    switch (r) {
        case Role::Spin_Button:
        case Role::Text_Input:
            return Cursor::Text;
        case Role::Button:
        case Role::Toggle_Button:
        case Role::Link:
        case Role::Checkbox:
        case Role::Radio:
        case Role::Switch:
        case Role::Slider:
        case Role::Search_Box:
        case Role::Combo_Box:
        case Role::List_Item:
        case Role::Row:
        case Role::Column_Header:
        case Role::Tree_Item:
        case Role::Tab:
        case Role::Menu_Item:
            return Cursor::Pointer;
        default:
            return Cursor::Default;
    }
}

}  // namespace

// The order of the tests is the precedence. Gestures under way come before anything hovered, so a
// drag keeps its cursor while it passes over links or dividers.
Cursor cursor_choose(Ui& ui) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    // A keyboard drag is left out since the pointer holds nothing, and a column move counts only
    // once it has started.
    if ((in.drag_state.active && !in.drag_state.keyboard) ||
        (in.column_move.started && in.column_move.table != no_node))
        return Cursor::Grabbing;
    if (in.column_resize.table != no_node || in.column_hover.table != no_node) return Cursor::Resize_EW;
    if (Splits* sp = splits_find(t)) {
        // The dragged divider goes before the hovered one, as the pointer may be over another
        // during the drag.
        const Split_State* s = split_state(t, sp->drag != no_node ? sp->drag : sp->hover);
        if (s && (s->dragging || s->hover)) return s->axis == Axis::Row ? Cursor::Resize_EW : Cursor::Resize_NS;
    }
    if (in.pointer_in)
        if (Chrome_Cursor c = chrome_cursor(ui, in.pointer_pos); c.ok) return c.cursor;  // the window's frame
    // Returns early so that areas and links beneath the scrollbar cannot set the cursor.
    if (in.scrollbar_held != no_node || t.bar_hover != no_node) return Cursor::Default;
    if (Cursor_Choice a = pointer_area_cursor(ui); a.set) return a.cursor;
    if (in.pointer_in) {
        if (Cursor_Answer m = md_view_cursor(ui); m.set) return m.cursor;  // links of markdown views
        if (Cursor_Answer m = styled_cursor(ui); m.set) return m.cursor;   // and of styled text
    }
    // The hot node may have gone from the tree; the role lookup below dereferences it unchecked.
    if (!node_live(t, in.hot)) return Cursor::Default;
    bool word = false;
    // The returned cursor counts only when the call sets word; otherwise the node's role decides.
    if (Cursor c = area_word_cursor(ui, in.hot, word); word) return c;
    return role_cursor(node_get(t, in.hot)->access.role);
}

void cursor_sync(Surface_Ctx& sc, platform::Backend& b) {
    if (!sc.ui || sc.surface == platform::Surface::None) return;
    Ui& ui = *sc.ui;
    Cursor c = cursor_choose(ui);
    Cursor_Sent& sent = sc.cursor_sent;
    if (c == Cursor::Picture) {
        // cursor_choose returns only the kind, so the area is looked up again for its image and
        // hotspot.
        const Pointer_Area* area = input_of(ui).pointer_areas.find(pointer_area_shaping(ui));
        const Image* img = area ? area->cursor_image : nullptr;
        if (img && image_drawable(*img) && b.surface_set_cursor_image) {
            // The application's image gets its process-wide id on first use.
            std::uint64_t id = image_id(const_cast<Image*>(img));
            float scale = sc.scale > 0 ? sc.scale : 1;
            // The version and touched counters are compared too, so the same image is sent again
            // after either changes, as it is for a new hotspot or scale.
            if (sent.cursor == Cursor::Picture && sent.image_id == id && sent.image_version == img->version &&
                sent.image_touched == img->touched && sent.hotspot == area->hotspot && sent.scale == scale)
                return;
            sent = {Cursor::Picture, id, img->version, img->touched, area->hotspot, scale};
            // Four bytes a pixel; the sides are widened before multiplying so the product does not
            // overflow an int.
            std::span<const std::uint8_t> px(img->pixels.data(),
                                             std::size_t(img->width) * std::size_t(img->height) * 4);
            platform::Vec2i size{img->width, img->height}, hot{area->hotspot[0], area->hotspot[1]};
            b.surface_set_cursor_image(b, sc.surface, px, size, hot, scale);
            for (auto& p : sc.popups) b.surface_set_cursor_image(b, p->surface, px, size, hot, scale);
            return;
        }
        // Replaced before the comparison below, so a picture that keeps failing sends the
        // crosshair once, not at each sync.
        c = Cursor::Crosshair;
    }
    if (c == sent.cursor) return;
    // This also resets the image fields, leaving no trace of an earlier picture.
    sent = {c};
    if (!b.surface_set_cursor) return;
    b.surface_set_cursor(b, sc.surface, c);
    for (auto& p : sc.popups) b.surface_set_cursor(b, p->surface, c);
}

}  // namespace veska
