// The per-window widget store: what each widget remembers between frames under its id
// (press, caret, scroll, hover time), keyboard focus and the Tab order, pointer capture,
// the layer, dialog and scroll rectangles of this frame and the last, and what the frame's
// widgets ask of the loop (a next-frame deadline, text input, the pointer shape).
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "morrin/morrin.hpp"

namespace morrin {

enum class Widget_Kind : std::uint8_t {
    None,
    Button,
    Text_Input,
    Checkbox,
    Radio,
    Toggle,
    Slider,
    Scroll,
    Select,
    Tooltip,
    Click_Zone,
    Dialog,
    Split,
    Link,
    Toast,
    Number_Input,
    Date_Picker,
    Time_Picker,
    Menu_Bar,
    Tree,
    Color_Picker,
    Emoji_Picker,
    Combobox,
    Canvas,
    Command_Palette,
    Rich_Text,
    Text,
};

enum class Edit_Kind : std::uint8_t { None, Type, Back, Del, Other };
struct Undo_Entry {
    std::string text;
    int cursor = 0, anchor = 0;
};
struct Undo_Stack {
    std::vector<Undo_Entry> undo, redo;
    Edit_Kind last_kind = Edit_Kind::None;
};

// Where a link of rich text was drawn.
struct Link_Rect {
    Rect rect;
    std::string link;
};

using Mouse_Button_Set = std::bitset<mouse_button_count>;

// One widget's memory. It owns its members (the undo history by pointer), so the store
// hands it out by reference and never copies it.
struct Widget_State {
    Widget_Kind kind = Widget_Kind::None;
    Rect last_rect;
    Rect clip_rect;  // width 0: no clip
    std::uint64_t last_frame = 0;
    bool pressed = false;
    int cursor_pos = 0, selection_anchor = 0;
    bool mouse_selecting = false;
    float scroll_y = 0, content_h = 0;
    float drag_anchor = 0;
    bool open = false;
    bool was_focused = false;
    Widget_ID reveal_focus_id = 0;    // the focused widget a scroll area last brought into view
    std::int64_t hover_start_ns = 0;  // monotonic; 0: the pointer is not resting
    std::unique_ptr<Undo_Stack> undo;
    std::unique_ptr<std::vector<Link_Rect>> link_rects;  // rich text: its links as last drawn
    std::array<float, 2> press_pos{};
    Mouse_Button_Set click_held, click_fired;
    std::array<std::uint8_t, mouse_button_count> click_count{};
    std::uint64_t last_overlay_frame = 0;
};

struct Focusable_Entry {
    Widget_ID id = 0;
    std::int64_t tab_index = 0;  // 0: build order
};
struct Scroll_Rect {
    Widget_ID id = 0;
    Rect rect;
};

// The drag in progress: started by the program on a widget, drawn under the pointer while
// it stays in the window, and handed to the compositor with its bytes when it leaves.
struct Active_Drag {
    bool active = false;
    Widget_ID source_id = 0;  // the widget the drag started on
    std::string payload_kind;  // what is dragged, as the program names it
    std::uint64_t payload_id = 0;
    std::array<float, 2> start_pos{}, grab_offset{};  // the pointer at the start; its offset in the item
    View visual;                                      // drawn under the pointer; rebuilt every frame
    bool visual_valid = false;
    std::string export_mime;  // empty: the drag stays in its window
    std::vector<std::uint8_t> export_data;
    bool promoted = false;   // handed to the compositor
    bool need_icon = false;  // a drag icon is to be rendered from the visual
    std::vector<std::uint8_t> icon_px;  // premultiplied BGRA rows, icon_w × 4 bytes each
    std::int64_t icon_w = 0, icon_h = 0;
};

struct Widget_Store {
    std::unordered_map<Widget_ID, Widget_State> states;
    Widget_ID auto_id = 0;
    std::uint64_t auto_id_scope = 0;
    Widget_ID focused_id = 0;
    bool wants_text_input = false;
    Cursor_Shape wants_cursor = Cursor_Shape::Default;
    Widget_ID pointer_capture_id = 0;
    std::uint64_t pointer_capture_frame = 0;
    std::uint64_t frame = 1;
    std::vector<Focusable_Entry> focusables;
    Rect modal_rect, modal_rect_prev;
    std::vector<Rect> overlay_rects, overlay_rects_prev;
    int inside_overlay_depth = 0;
    std::vector<Scroll_Rect> scroll_rects, scroll_rects_prev;
    std::int64_t next_frame_deadline_ns = 0;  // monotonic; 0: none
    std::int64_t now_ns = 0;                  // monotonic, taken at the frame's start
    Active_Drag drag;
    bool wants_dragout = false;  // drags may leave the window: the compositor link is made ready
};

inline Widget_Store* widget_store_new() {
    return new Widget_Store{};
}
inline void widget_store_free(Widget_Store* s) {
    delete s;
}

// Start of a frame: this frame's requests and lists emptied, last frame's kept for hit
// tests, and every 600th frame the states not built for 7200 frames dropped.
void widget_store_frame_reset(Widget_Store& s);
// The state of `id`, made afresh when there is none, another kind holds the id, or the
// widget was not built in the previous frame. Valid until the next frame reset.
Widget_State& widget_get(Widget_Store& s, Widget_ID id, Widget_Kind kind);
// An automatic id, the same from frame to frame while widgets are built in the same order.
Widget_ID widget_auto_id(Widget_Store& s);
// Drawing's report of where a widget is, with the clip in force.
void widget_record_rect(Renderer& r, Widget_ID id, std::array<float, 2> pos, std::array<float, 2> size);
// Replaces the links of rich text `id` with those just drawn.
void link_rects_stamp(Widget_Store& s, Widget_ID id, std::vector<Link_Rect> rects);
bool widget_hovered(const Widget_Store& s, Widget_ID id, std::array<float, 2> pointer);
void widget_store_blur_on_outside_press(Widget_Store& s, const Input& in);
void widget_advance_focus(Widget_Store& s, bool backward);

// Ends the drag, if any: the whole record emptied.
void drag_end_store(Widget_Store& s);

// A window's bookkeeping before its view is built: Tab moves the focus, the frame resets,
// a press elsewhere drops the focus, a drag in progress ends on Escape (which nothing else
// then sees) or else holds the pointer, and a click outside an open dialog (and outside
// every layer) reaches no widget (the raw press stays).
void widget_frame_start(Widget_Store& s, Input& in);

bool rect_contains(const Rect& r, std::array<float, 2> p);

}  // namespace morrin
