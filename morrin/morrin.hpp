// morrin: the immediate-mode framework of the classic programs. A program hands `run` its
// application record; the loop opens the main window, rebuilds the program's view every
// frame, passes messages through `update` and carries out the commands it returns.
//
// The core is type-erased: messages travel as std::any and states as std::any, and the
// typed `App`, `send` and command makers below wrap the program's own types at the edge.
// Nothing of SDL or Vulkan is seen here.
#pragma once

#include <any>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct SDL_Window;

namespace morrin {

struct Renderer;
struct Window_Target;
struct Widget_Store;

using Color = std::array<float, 4>;
using Widget_ID = std::uint64_t;  // 0: none
using Font = std::int64_t;        // 0: the default face
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// ---- theme and words ----

// The colours (linear light) and metrics the widgets take where a program leaves them at 0.
// The defaults are the classic theme's default style; the theme package reads the user's.
struct Theme {
    Color bg{0.0302f, 0.0335f, 0.0417f, 1};
    Color surface{0.0419f, 0.0463f, 0.0585f, 1};
    Color surface_hi{0.0581f, 0.0646f, 0.0822f, 1};
    Color border{0.0773f, 0.0860f, 0.1080f, 1};
    Color fg{0.7480f, 0.7580f, 0.7850f, 1};
    Color fg_muted{0.3790f, 0.3870f, 0.4100f, 1};
    Color accent{0.1090f, 0.3350f, 0.1620f, 1};
    Color on_accent{0.0120f, 0.0160f, 0.0120f, 1};
    Color accent_soft{0.0190f, 0.0290f, 0.0210f, 1};
    Color success{0.0890f, 0.3300f, 0.1180f, 1};
    Color warning{0.4350f, 0.2390f, 0.0380f, 1};
    Color danger{0.5260f, 0.0920f, 0.0800f, 1};
    float radius_sm = 4, radius_md = 8, radius_lg = 12, radius_xl = 16, radius_full = 9999;
    float space_xs = 4, space_sm = 8, space_md = 12, space_lg = 16, space_xl = 24;
    float text_xs = 11, text_sm = 13, text_md = 14, text_lg = 18, text_xl = 24, text_2xl = 36;
};

// The visible words the widgets use; an empty January fills all 28 with the defaults.
struct Labels {
    std::array<std::string, 28> words;
};
Labels labels_filled(const Labels& given);

// ---- input ----

enum class Key : std::uint8_t {
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Page_Up,
    Page_Down,
    Enter,
    Tab,
    Escape,
    Space,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    N0,
    N1,
    N2,
    N3,
    N4,
    N5,
    N6,
    N7,
    N8,
    N9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Minus,
    Equals,
    Left_Bracket,
    Right_Bracket,
    Semicolon,
    Apostrophe,
    Comma,
    Period,
    Slash,
    Backslash,
    Grave,
};
inline constexpr std::size_t key_count = std::size_t(Key::Grave) + 1;
using Key_Set = std::bitset<key_count>;

enum class Modifier : std::uint8_t { Shift, Ctrl, Alt, Super };
using Modifier_Set = std::bitset<4>;

enum class Mouse_Button : std::uint8_t { Left, Middle, Right };
inline constexpr std::size_t mouse_button_count = 3;

enum class Cursor_Shape : std::uint64_t {
    Default,
    Pointer,
    Text,
    Crosshair,
    Move,
    NS_Resize,
    EW_Resize,
    NWSE_Resize,
    NESW_Resize,
    Not_Allowed,
};

struct Pen_Sample {
    std::array<float, 2> pos{};
    float pressure = 0;
    std::array<float, 2> tilt{};
    bool eraser = false;
    bool down = false;
};

// One window's input of the current frame; the fields marked "frame" are cleared every turn.
struct Input {
    std::array<float, 2> mouse_pos{};
    bool mouse_in = true;                // false once the pointer has left the window (mouse_pos is where it left)
    std::array<float, 2> mouse_delta{};  // frame
    bool mouse_physical_moved = false;   // frame
    std::array<bool, mouse_button_count> mouse_buttons{};
    std::array<bool, mouse_button_count> mouse_pressed{};              // frame
    std::array<bool, mouse_button_count> mouse_released{};             // frame
    std::array<bool, mouse_button_count> mouse_pressed_raw{};          // frame
    std::array<std::uint8_t, mouse_button_count> mouse_click_count{};  // frame
    std::array<float, 2> scroll{};                                     // frame
    std::string text;                                                  // frame
    Key_Set keys_down;
    Key_Set keys_pressed;   // frame
    Key_Set keys_released;  // frame
    Modifier_Set modifiers;
    std::vector<std::string> dropped_files;  // frame
    std::array<float, 2> drop_pos{};
    bool drag_active = false;
    std::array<float, 2> drag_pos{};
    bool pen_in_proximity = false;
    bool pen_down = false;
    bool pen_pressed = false;   // frame
    bool pen_released = false;  // frame
    bool pen_eraser = false;
    std::array<float, 2> pen_pos{};
    float pen_pressure = 0;
    std::array<float, 2> pen_tilt{};
    std::array<bool, 5> pen_buttons_down{};
    std::array<bool, 5> pen_buttons_pressed{};   // frame
    std::array<bool, 5> pen_buttons_released{};  // frame
    std::vector<Pen_Sample> pen_samples;         // frame
};
void input_clear_frame(Input& in);
void pen_sample_push(Input& in);

// ---- windows ----

// Names one window target of the renderer (its record's address); the main window's is the first.
using Window_Id = std::uintptr_t;

struct Window_Geometry {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    bool maximized = false;
};

struct Key_Event {
    Key key{};
    Modifier_Set mods;
    bool down = false;
};

using Embedded_Create_Surface = bool (*)(void* instance, void* user, std::uint64_t* surface);

struct Window {
    SDL_Window* handle = nullptr;  // none for embedded windows
    std::array<std::uint32_t, 2> size_px{};
    std::array<std::uint32_t, 2> size_logical{};
    float scale = 1;
    bool transparent = false;
    bool should_close = false;
    bool close_requested = false;       // frame
    bool resized = false;               // frame
    bool system_theme_changed = false;  // frame
    bool had_events = false;            // frame
    bool focus_lost = false;            // frame
    Input input;
    bool embedded = false;
    std::vector<std::string> emb_instance_exts;
    void* emb_get_proc_addr = nullptr;  // PFN_vkGetInstanceProcAddr
    Embedded_Create_Surface emb_create_surface = nullptr;
    void* emb_user = nullptr;
};
void window_clear_frame(Window& w);
// Takes the window off the screen at once, the compositor told before it returns: what the
// program starts next (a capture of the screen) does not find it there.
void window_leave_screen(Window& w);

// A Wayland surface the program owns, handed to the framework to draw into.
struct Embedded_Surface {
    std::vector<std::string> instance_exts;
    void* get_instance_proc_addr = nullptr;
    Embedded_Create_Surface create_surface = nullptr;
    void* user = nullptr;
    std::array<std::uint32_t, 2> size_px{};
    float scale = 0;
    bool transparent = false;
};
// Fills a window record for a program-owned surface; false (with a line) when the callbacks are missing.
bool window_init_embedded(const Embedded_Surface& surface, Window* out);

// ---- views ----

struct View;
// A child of a view: shared, so that views copy cheaply and a child outlives its frame's builder.
using View_Ref = std::shared_ptr<const View>;
View_Ref view_ref(View v);

enum class Stack_Direction : std::uint64_t { Row, Column };
enum class Main_Align : std::uint64_t { Start, Center, End, Space_Between, Space_Around };
enum class Cross_Align : std::uint64_t { Start, Center, End, Stretch };
enum class Text_Overflow : std::uint8_t { Visible, Clip, Ellipsis };
enum class Overlay_Placement : std::uint64_t { Below, Above };
enum class Toast_Anchor : std::uint64_t { Top_Left, Top_Center, Top_Right, Bottom_Left, Bottom_Center, Bottom_Right };

struct View_Rect {
    std::array<float, 2> size{};  // a 0 component takes the allotted size
    Color color{};
    float radius = 0;
};
struct View_Gradient_Rect {
    std::array<float, 2> size{};
    Color c_tl{}, c_tr{}, c_br{}, c_bl{};
    float radius = 0;
};
struct View_Text {
    std::string str;
    Color color{};
    float size = 14;  // ascent to descent
    Font font = 0;
    float max_width = 0;  // above 0: wrapped to this width
    Text_Overflow overflow = Text_Overflow::Visible;
    Cross_Align align = Cross_Align::Start;  // of a single line in the allotted width
    Widget_ID id = 0;
    bool selectable = false;
    int sel_start = 0, sel_end = 0;
    bool focused = false;
    Color color_selection{};
};
struct View_Stack {
    Stack_Direction direction = Stack_Direction::Column;
    float spacing = 0, padding = 0;
    float width = 0, height = 0;  // above 0: the measured size on that axis
    Main_Align main_align = Main_Align::Start;
    Cross_Align cross_align = Cross_Align::Start;
    Color bg{};
    float radius = 0;
    float shadow = 0;  // blur of a drop shadow
    Color shadow_color{};
    float shadow_y = 0;
    std::vector<View> children;
};
struct View_Wrap_Row {
    float spacing = 0, line_spacing = 0, padding = 0;
    float width = 0;  // above 0: the width used when measuring
    Color bg{};
    float radius = 0;
    std::vector<View> children;
};
struct View_Clip {
    std::array<float, 2> size{};
    View_Ref child;
};
struct View_Spacer {
    float size = 0;
};
struct View_Flex {
    float weight = 1;
    float min_main = 0;
    View_Ref child;
};
struct View_Button {
    Widget_ID id = 0;
    std::string label;
    Color color{}, fg{}, color_focus{};
    float radius = 0;
    std::array<float, 2> padding{};
    float font_size = 14;
    float width = 0;  // 0: fits the label
    Cross_Align text_align = Cross_Align::Center;
    Text_Overflow overflow = Text_Overflow::Visible;
    bool hover = false, pressed = false, focused = false;
};
struct View_Text_Input {
    Widget_ID id = 0;
    std::string text;  // as shown: masked in secret mode
    std::string placeholder;
    Color color_bg{}, color_fg{}, color_placeholder{}, color_border{}, color_border_idle{}, color_caret{},
        color_selection{};
    float radius = 0;
    std::array<float, 2> padding{};
    float font_size = 14;
    Font font = 0;
    float width = 0, height = 0;
    bool focused = false;
    int cursor_pos = 0, selection_anchor = 0;  // byte offsets into `text`
    bool invalid = false;
    bool placeholder_focused = false;  // the placeholder shows while empty, focused too (the caret before it)
};
struct View_Checkbox {
    Widget_ID id = 0;
    bool checked = false;
    std::string label;
    Color color_box{}, color_fill{}, color_check{}, color_border{}, color_focus{}, color_fg{};
    float font_size = 14, box_size = 18, gap = 8;
    bool hover = false, pressed = false, focused = false;
};
struct View_Radio {
    Widget_ID id = 0;
    bool selected = false;
    std::string label;
    Color color_bg{}, color_dot{}, color_border{}, color_focus{}, color_fg{};  // border: carried, not drawn
    float font_size = 14, box_size = 18, gap = 8;
    bool hover = false, pressed = false, focused = false;
};
struct View_Toggle {
    Widget_ID id = 0;
    bool on = false;
    std::string label;
    Color color_off{}, color_on{}, color_knob{}, color_focus{}, color_fg{};
    float font_size = 14, track_w = 36, track_h = 20, knob_pad = 2, gap = 8;
    bool hover = false, pressed = false, focused = false;
};
struct View_Slider {
    Widget_ID id = 0;
    float value = 0, min_value = 0, max_value = 1;
    Color color_track{}, color_fill{}, color_thumb{}, color_focus{};
    float track_h = 4, thumb_r = 8;
    float width = 0, height = 0;
    bool dragging = false, focused = false;
};
struct View_Progress {
    float value = 0;
    Color color_bg{}, color_fill{};
    float radius = 0;
    float width = 0, height = 0;
    float chip = 0, chip_pos = 0;
};
struct View_Scroll {
    Widget_ID id = 0;
    std::array<float, 2> size{};
    View_Ref content;
    float offset_y = 0;
    float wheel_step = 40;
    Color track_color{}, thumb_color{};
    bool hover_thumb = false, dragging = false;
};
struct View_Overlay {
    Rect anchor;
    Overlay_Placement placement = Overlay_Placement::Below;
    std::array<float, 2> offset{};
    View_Ref child;
    float opacity = 0;  // 0 means 1
    bool no_shadow = false;
    bool pin = false;
};
// A drop-down field as it looks closed; the list is the program's layer.
struct View_Select {
    Widget_ID id = 0;
    std::string value, placeholder;
    Color color_bg{}, color_fg{}, color_placeholder{}, color_border{}, color_focus{}, color_caret{};
    float radius = 0;
    std::array<float, 2> padding{};
    float font_size = 14;
    float width = 0;  // 0: 160
    bool open = false, hover = false, focused = false;
};
struct View_Tooltip {
    Widget_ID id = 0;
    View_Ref child;
    std::string text;
    bool show = false;
    Color color_bg{}, color_fg{};
    float radius = 0;
    std::array<float, 2> padding{};
    float font_size = 13;
    float shadow = -1;  // the shadow's corner radius; negative: `radius`
};
struct View_Zone {
    Widget_ID id = 0;
    View_Ref child;
};
struct View_Dialog {
    Widget_ID id = 0;
    bool open = false;
    View_Ref child;
    View_Ref measure;  // measured in place of `child` when set
    Color color_scrim{}, color_bg{};
    float radius = 0, padding = 0;
    float max_width = 0, width = 0;
};
struct View_Image {
    std::string path;  // key in the image cache
    std::array<float, 2> size{};
    Color tint{1, 1, 1, 1};
    float radius = 0;
    float border = 0;
    Color border_color{};
};
struct View_Split {
    Widget_ID id = 0;
    Stack_Direction direction = Stack_Direction::Row;
    View_Ref first, second;
    float first_size = 0, divider_thickness = 6;
    Color color_divider{}, color_divider_hover{}, color_divider_pressed{};
    bool hover = false, pressed = false;
};
struct View_Link {
    Widget_ID id = 0;
    std::string label;
    Color color{}, color_hover{}, color_focus{};  // hover colour: also while focused
    float font_size = 14;
    bool underline = false, hover = false, focused = false;
};
struct View_Toast {
    bool visible = false;
    View_Ref child;
    Toast_Anchor anchor = Toast_Anchor::Bottom_Right;
    float margin = 16;
};
// A child built while drawing, from the size it is allotted; measured as `min`.
struct View_Deferred {
    std::function<View(std::array<float, 2> size)> build;
    std::array<float, 2> min{};
};
// What a canvas procedure draws with: the renderer's current batch, clipped to `bounds`.
struct Canvas_Painter {
    Renderer* r = nullptr;
    Rect bounds;
};
struct View_Canvas {
    Widget_ID id = 0;
    std::function<void(const Canvas_Painter&)> draw;
    std::array<float, 2> size{};
    std::array<float, 2> min{};
    Cursor_Shape cursor = Cursor_Shape::Default;
};
struct View_Spinner {
    float size = 16;
    Color color{};
    float phase = 0;  // a turn is 1
};
enum class Text_Weight : std::uint8_t { Regular, Bold };
// A run of rich text with one look.
struct Text_Span {
    std::string str;
    Color color{};   // alpha 0: the view's base colour
    float size = 0;  // 0: the view's size
    Font font = 0;   // 0: chosen by weight and slant
    Text_Weight weight = Text_Weight::Regular;
    bool italic = false;
    Color bg{};  // drawn when its alpha is above 0
    bool underline = false, strike = false;
    std::string link;  // empty: no link
};
// A piece of one span placed on a laid-out line.
struct Rich_Segment {
    std::size_t span_idx = 0;
    std::size_t byte_start = 0, byte_end = 0;  // within the span's text
    float x_offset = 0, width = 0;
};
struct Rich_Line {
    std::vector<Rich_Segment> segments;
    float width = 0, ascent = 0, height = 0;
};
// Rich text already laid out into lines.
struct View_Rich_Text {
    std::vector<Text_Span> spans;
    std::vector<Rich_Line> lines;
    Color base{};
    float size = 0;  // for spans without one; 0: 14
    Font font = 0;
    float max_width = 0;  // the least width reported when measured
    Widget_ID id = 0;
    bool selectable = false;
    int sel_start = 0, sel_end = 0;  // over the spans' texts laid end to end
    bool focused = false;
    Color color_selection{};
};
struct View_Opacity {
    float factor = 1;
    View_Ref child;
};
// The records a frame is described with.
struct View {
    std::variant<std::monostate, View_Rect, View_Gradient_Rect, View_Text, View_Stack, View_Wrap_Row, View_Clip,
                 View_Spacer, View_Flex, View_Button, View_Text_Input, View_Checkbox, View_Radio, View_Toggle,
                 View_Slider, View_Progress, View_Scroll, View_Overlay, View_Select, View_Tooltip, View_Zone,
                 View_Dialog, View_Image, View_Split, View_Link, View_Toast, View_Deferred, View_Canvas, View_Spinner,
                 View_Rich_Text, View_Opacity>
        v;
};

// Makers of the common records for views written out in code.
inline View_Stack col() {
    return View_Stack{.direction = Stack_Direction::Column};
}
inline View_Stack row() {
    return View_Stack{.direction = Stack_Direction::Row};
}
inline View text(std::string s, Color color, float size, Font font = 0) {
    return View{View_Text{.str = std::move(s), .color = color, .size = size, .font = font}};
}
inline View spacer(float size) {
    return View{View_Spacer{.size = size}};
}
View flex(View child, float weight = 1);

// ---- commands ----

enum class File_Error : std::uint8_t {
    None,
    Unsupported,
    Allocation_Failed,
    Timeout,
    Invalid_Argument,
    Permission_Denied,
    Eof,
    Exists,
    Not_Found,
};
struct File_Read_Result {
    std::string path;
    std::vector<std::uint8_t> bytes;
    File_Error err = File_Error::None;
};
struct File_Write_Result {
    std::string path;
    File_Error err = File_Error::None;
};
struct File_Filter {
    std::string name, pattern;
};
enum class File_Dialog_Kind : std::uint8_t { Open, Save, Open_Folder };
struct File_Dialog_Result {
    std::string path;
    bool cancelled = false;
};

struct Async_Read_File {
    std::string path;
    std::function<std::any(File_Read_Result)> on_result;
};
struct Async_Write_File {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::function<std::any(File_Write_Result)> on_result;
};
struct Async_File_Dialog {
    File_Dialog_Kind kind = File_Dialog_Kind::Open;
    std::vector<File_Filter> filters;
    std::function<std::any(File_Dialog_Result)> on_result;
    std::string default_location;
};
using Async_Op = std::variant<std::monostate, Async_Read_File, Async_Write_File, Async_File_Dialog>;

enum class Window_Op_Kind : std::uint8_t { Open, Close };
struct Window_Op {
    Window_Op_Kind kind = Window_Op_Kind::Open;
    std::string title;
    std::array<std::int32_t, 2> size{};
    Window_Geometry geometry;
    std::uint64_t flags = 0;
    std::function<void(Window&)> on_window;
    std::function<std::any(Window_Id)> on_opened;
    std::function<std::any(Window_Id)> on_close;
    Window_Id id = 0;  // Close
};

struct Thread_Pool;
// Work on a thread of its own: it posts its messages with `thread_pool_post`.
struct Thread_Op {
    std::function<void(Thread_Pool&)> worker;
};
void thread_pool_post(Thread_Pool& pool, std::any msg);

enum class Command_Kind : std::uint8_t { None, Msg, Delay, Batch, Async, Window, Window_Also, Thread, Set_Theme, Quit };
struct Command {
    Command_Kind kind = Command_Kind::None;
    std::any msg;
    float delay = 0;  // seconds
    std::vector<Command> batch;
    std::shared_ptr<const Async_Op> op;
    std::shared_ptr<const Window_Op> window_op;
    std::shared_ptr<Thread_Op> thread_op;
    std::shared_ptr<const Theme> theme;
};

// Typed makers, so that a program's messages stay its own type.
template <class Msg>
Command cmd_msg(Msg m) {
    return {.kind = Command_Kind::Msg, .msg = std::any(std::move(m))};
}
template <class Msg>
Command cmd_delay(float seconds, Msg m) {
    return {.kind = Command_Kind::Delay, .msg = std::any(std::move(m)), .delay = seconds};
}
inline Command cmd_batch(std::vector<Command> cmds) {
    return {.kind = Command_Kind::Batch, .batch = std::move(cmds)};
}
inline Command cmd_quit() {
    return {.kind = Command_Kind::Quit};
}
inline Command cmd_set_theme(const Theme& t) {
    return {.kind = Command_Kind::Set_Theme, .theme = std::make_shared<const Theme>(t)};
}
template <class Msg>
Command cmd_read_file(std::string path, std::function<Msg(File_Read_Result)> on_result) {
    auto op = std::make_shared<Async_Op>(Async_Read_File{
        std::move(path), [f = std::move(on_result)](File_Read_Result r) { return std::any(f(std::move(r))); }});
    return {.kind = Command_Kind::Async, .op = std::move(op)};
}
template <class Msg>
Command cmd_write_file(std::string path, std::vector<std::uint8_t> bytes,
                       std::function<Msg(File_Write_Result)> on_result) {
    auto op = std::make_shared<Async_Op>(
        Async_Write_File{std::move(path), std::move(bytes),
                         [f = std::move(on_result)](File_Write_Result r) { return std::any(f(std::move(r))); }});
    return {.kind = Command_Kind::Async, .op = std::move(op)};
}
template <class Msg>
Command cmd_file_dialog(File_Dialog_Kind kind, std::vector<File_Filter> filters, std::string default_location,
                        std::function<Msg(File_Dialog_Result)> on_result) {
    auto op = std::make_shared<Async_Op>(
        Async_File_Dialog{kind, std::move(filters),
                          [f = std::move(on_result)](File_Dialog_Result r) { return std::any(f(std::move(r))); },
                          std::move(default_location)});
    return {.kind = Command_Kind::Async, .op = std::move(op)};
}
// Runs `work` on a thread of its own; its message comes back to `update`.
template <class Msg>
Command cmd_thread(std::function<Msg()> work) {
    auto op = std::make_shared<Thread_Op>(
        Thread_Op{[w = std::move(work)](Thread_Pool& pool) { thread_pool_post(pool, std::any(w())); }});
    return {.kind = Command_Kind::Thread, .thread_op = std::move(op)};
}
inline Command cmd_open_window(Window_Op op) {
    return {.kind = Command_Kind::Window, .window_op = std::make_shared<const Window_Op>(std::move(op))};
}
inline Command cmd_close_window(Window_Id id) {
    return {.kind = Command_Kind::Window,
            .window_op = std::make_shared<const Window_Op>(Window_Op{.kind = Window_Op_Kind::Close, .id = id})};
}

// ---- the frame context and the loop ----

struct Ctx {
    const Theme* theme = nullptr;
    const Labels* labels = nullptr;
    const Input* input = nullptr;
    std::vector<std::any>* msgs = nullptr;
    Widget_Store* widgets = nullptr;
    Renderer* renderer = nullptr;
    Window_Id window = 0;
    int size_class = 0;  // 0 under 600 logical units wide, 1 up to 1099, 2 from 1100
};
template <class Msg>
void send(Ctx& ctx, Msg m) {
    if (ctx.msgs) ctx.msgs->push_back(std::any(std::move(m)));
}
int size_class(std::uint32_t logical_width);

// What happened in one turn, for programs and tests that watch the loop's pace.
struct Turn_Report {
    bool drew = false;
    int waited_ms = -1;  // the idle wait's timeout; -1 when the turn drew or went on at once
};

// The type-erased application record; `App` below fills it from typed procedures.
struct App_Core {
    std::string title;
    std::array<std::int32_t, 2> size{800, 600};
    Theme theme;
    Labels labels;
    std::function<std::any()> init;
    std::function<Command(std::any& state, const std::any& msg)> update;
    std::function<View(const std::any& state, Ctx& ctx)> view;
    std::function<std::any(std::uint8_t)> on_system_theme;
    Window_Geometry geometry;
    std::function<std::any(Window_Geometry)> on_geometry;
    std::uint64_t window_flags = 0;
    std::function<void(Window&)> on_window;
    bool continuous = false;
    std::function<std::any(Window_Id)> on_focus_lost;
    std::function<std::any(Key_Event)> on_key;
    std::function<std::any()> on_close_request;
    std::function<void(const Turn_Report&)> on_turn;
};
void run_core(App_Core app);

template <class State, class Msg>
struct App {
    std::string title;
    std::array<std::int32_t, 2> size{800, 600};
    Theme theme;
    Labels labels;
    std::function<State()> init;
    std::function<Command(State&, const Msg&)> update;
    std::function<View(const State&, Ctx&)> view;
    std::function<Msg(std::uint8_t)> on_system_theme;
    Window_Geometry geometry;
    std::function<Msg(Window_Geometry)> on_geometry;
    std::uint64_t window_flags = 0;
    std::function<void(Window&)> on_window;
    bool continuous = false;
    std::function<Msg(Window_Id)> on_focus_lost;
    std::function<Msg(Key_Event)> on_key;
    std::function<Msg()> on_close_request;
    std::function<void(const Turn_Report&)> on_turn;
};

namespace detail {
template <class Msg, class Arg>
std::function<std::any(Arg)> boxed(std::function<Msg(Arg)> f) {
    if (!f) return {};
    return [f = std::move(f)](Arg a) { return std::any(f(std::move(a))); };
}
}  // namespace detail

// Runs the application until its main window closes.
template <class State, class Msg>
void run(App<State, Msg> app) {
    App_Core core{.title = std::move(app.title), .size = app.size, .theme = app.theme, .labels = std::move(app.labels)};
    core.init = [f = std::move(app.init)] { return std::any(f()); };
    core.update = [f = std::move(app.update)](std::any& s, const std::any& m) -> Command {
        const Msg* msg = std::any_cast<Msg>(&m);
        if (!msg) return {};
        return f(*std::any_cast<State>(&s), *msg);
    };
    core.view = [f = std::move(app.view)](const std::any& s, Ctx& c) { return f(*std::any_cast<State>(&s), c); };
    core.on_system_theme = detail::boxed(std::move(app.on_system_theme));
    core.geometry = app.geometry;
    core.on_geometry = detail::boxed(std::move(app.on_geometry));
    core.window_flags = app.window_flags;
    core.on_window = std::move(app.on_window);
    core.continuous = app.continuous;
    core.on_focus_lost = detail::boxed(std::move(app.on_focus_lost));
    core.on_key = detail::boxed(std::move(app.on_key));
    if (app.on_close_request) core.on_close_request = [f = std::move(app.on_close_request)] { return std::any(f()); };
    core.on_turn = std::move(app.on_turn);
    run_core(std::move(core));
}

}  // namespace morrin
