// Input state of one surface's Ui: what widgets register for the pointer and keys while
// they are built, the pointer, click and focus bookkeeping, and the hooks through which
// widget families take the events that concern them.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/run/app.hpp"
#include "veska/input/drag.hpp"
#include "veska/run/handler.hpp"
#include "veska/input/keys.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

enum class Mouse_Button : std::uint8_t { Left, Right, Middle, Back, Forward };
using Buttons = platform::Flags<Mouse_Button, std::uint8_t>;
using Cursor = platform::Cursor;

// ---- handler values ----

struct Pointer_At {
    Vec2 pos, size;  // pointer relative to the node's top-left corner; the node's size
    bool inside = false, held = false;
    Buttons buttons;
    Vec2 press;  // where the buttons went down, relative to the node
    friend bool operator==(const Pointer_At&, const Pointer_At&) = default;
};

struct Scroll {
    std::array<std::int64_t, 2> steps{};  // whole notches of 48 px
    Vec2 delta;
    bool precise = false;
    Mods mods;
    Vec2 pos;  // relative to the node
};

enum class Sample_Kind : std::uint8_t { Move, Press, Release, Enter, Leave };
using Pen_Tool = platform::Pen_Tool;
struct Pointer_Sample {
    Sample_Kind kind = Sample_Kind::Move;
    Vec2 pos;
    double time_ms = 0;
    Mouse_Button button = Mouse_Button::Left;
    Buttons buttons;
    Mods mods;
    Pen_Tool tool = Pen_Tool::Mouse;
    float pressure = 0;
    Vec2 tilt;
    float rotation = 0, distance = -1;
    bool contact = false;
    int clicks = 0;
};
struct Pointer_Samples {
    std::span<const Pointer_Sample> samples;
    Vec2 size;
};

struct Key_Hold {
    Key key = Key::Unknown;
    bool down = false;
};
struct Focus_At {
    bool has = false, by_key = false;
};
// A key as a chord: what a shortcut editor or a widget that asked for keys receives.
struct Chord {
    Key key = Key::Unknown;
    std::string keysym;  // the backend's name of the key; empty when not asked
    Mods mods;
    bool held = false;  // the key itself is a modifier key
};
// What the clipboard offers besides text, for a field's paste-other handler.
struct Paste_Other {
    bool picture = false, files = false;
    std::vector<std::string> mimes;  // the offered types
};
// A key for a terminal view.
struct Term_Key {
    Key key = Key::Unknown;
    std::uint32_t keysym = 0;
    char32_t ch = 0;  // 0 when the key types nothing
    Mods mods;
    bool repeat = false;
    std::string text;  // filled by the text event that follows
};

// ---- registrations ----

struct Track {
    Handler<Pointer_At> handler;
    bool inside = false, held = false;
    Buttons buttons;  // watched; empty = all
    bool pending = false;
    Pointer_At last;
};
struct Scroll_Use {
    Handler<Scroll> handler;
    Vec2 carry;  // wheel travel not yet turned into whole steps
};
struct Pointer_Area {
    Msg_Box on_double_click;
    Cursor cursor = Cursor::Default;
    const Image* cursor_image = nullptr;
    std::array<int, 2> hotspot{};
    bool owns_scroll = false;
    double last_press_ms = 0;
    Vec2 last_press_pos;
};
struct Sample_Collector {
    Handler<Pointer_Samples> handler;
    bool hover = false, held = false;
    std::pmr::vector<Pointer_Sample> collecting, delivered;
    explicit Sample_Collector(std::pmr::memory_resource* m) : collecting(m), delivered(m) {}
};
struct Key_Hold_Watch {
    std::pmr::vector<Key> keys, down;
    Handler<Key_Hold> handler;
    explicit Key_Hold_Watch(std::pmr::memory_resource* m) : keys(m), down(m) {}
};
struct Key_Handler {
    Handler<Chord> handler;
    std::pmr::vector<Key> keys;
    explicit Key_Handler(std::pmr::memory_resource* m) : keys(m) {}
};
struct Click_Pair {
    double t = 0;
    Vec2 pos;
};
struct Shortcut {
    Key key = Key::Unknown;
    Mods mods;
    Msg_Box msg;
};
// What closes an overlay and what that sends. Stored anew by every build of the overlay.
struct Dismiss_Rule {
    bool fired = false;         // fired since it was last stored
    bool send = true;           // firing queues `msg`
    Msg_Box msg;                // the application's dismiss message
    Node owner{};               // its `opens` entry goes false when the rule fires (submenu rows, selects)
    Node anchor{};              // a press in it is not outside; an overlay anchored in another is nested in it
    Node panel{};               // the rectangle that counts as inside the overlay
    Node return_focus{};        // takes the focus when the overlay goes
    Node key_focus{};           // takes it instead when the rule fired from the keyboard
    bool by_key = false;        // it last fired from the keyboard
    bool keep_outside = false;  // a press outside does not fire it
    bool opened_ring = false;   // the focus ring showed when the overlay opened (kept across builds)
};

// A menu row built in this pass: its menu, its lead slot, whether the row shows a lead
// (an icon or a check mark) and the width a lead takes.
struct Lead_Row {
    Node menu{}, slot{};
    bool shows = false;
    float width = 0;
};

// ---- widget hooks ----

// The widget families' key procedures, in the order the focused-widget chain offers a
// key to them. A family that is not built leaves its slot empty.
enum class Key_Stage : std::uint8_t {
    Sel_Scope, Md_View, Styled, Text_Area, Code_Bar, Rich_Ctl, Text_Input, Custom, Table, Icon_View, Tree_View,
    Split, Choice, Calendar, Time, Slider, Chart, Graph, Emoji, Chip,
};
inline constexpr std::size_t key_stage_count = 20;
using Key_Proc = bool (*)(Ui& ui, Key key, Mods mods);

// What one click step says of a node: not its business, taken, or refused (false).
enum class Click_Claim : std::uint8_t { Pass, Taken, Refused };
using Click_Proc = Click_Claim (*)(Ui& ui, Node n);
// The click steps before the click messages, in order; choice groups sit after Tree_Row.
enum class Click_Stage : std::uint8_t {
    Chrome, Grid, Tree_Row, Time_Seg, Editor_Ctl, Md_Copy, Spin_Step, Cal_Nav, Cal_Day, Submenu, Emoji,
    Search_Clear,
};
inline constexpr std::size_t click_stage_count = 12;

// Text hooks for the left button: the text area, markdown view, styled text and text input.
enum class Text_Pointer : std::uint8_t { Text_Area, Md_View, Styled, Text_Input };
using Button_Proc = bool (*)(Ui& ui, bool pressed, Vec2 pos);
using Move_Proc = bool (*)(Ui& ui, Vec2 pos);

// The default keys' helpers of other families (time fields, splits, context menus); an
// empty slot answers false.
enum class Default_Key : std::uint8_t { Time_Field_Enter, Split_Escape, Context };
inline constexpr std::size_t default_key_count = 3;

// Consumers that see a pressed key before the focused widget: drag keys (Escape, Ctrl+V,
// Ctrl+X), submenus and menu bars, number fields, colour hex fields.
enum class Pre_Key : std::uint8_t { Drag, Menus, Number_Field, Color_Field };
inline constexpr std::size_t pre_key_count = 4;

// The views with pointer gestures of their own, in the order they are offered the pointer.
enum class Pointer_View : std::uint8_t { Graph, Chart };
inline constexpr std::size_t pointer_view_count = 2;

// A data view's part in type-ahead: its items' labels and the move of its selection.
struct Type_Ahead_Source {
    std::int64_t count = 0;
    std::string_view (*label)(const void* user, std::int64_t i) = nullptr;
    const void* user = nullptr;
    std::int64_t cursor = -1;
    // Selects item i alone, reveals it and reports the change to the view's handlers.
    void (*select)(Ui& ui, Node view, std::int64_t i) = nullptr;
};

// What widget families do after each batch of events: commit the number field and the
// colour hex field that lost the focus, time toasts out, rebuild time fields whose focus
// changed, report terminal sizes, filter emoji pickers whose search changed, and move a
// running drag along, and let editors close completion popups that lost the focus and
// rebuild formatting toolbars.
enum class After_Step : std::uint8_t { Number_Field, Color_Field, Toasts, Time_Fields, Terminals, Emoji, Drag, Editors };
inline constexpr std::size_t after_step_count = 8;

struct Input_Hooks {
    std::array<Key_Proc, key_stage_count> keys{};
    std::array<Click_Proc, click_stage_count> clicks{};
    std::array<Button_Proc, 4> text_buttons{};
    std::array<Move_Proc, 4> text_moves{};
    std::array<bool (*)(Ui& ui), default_key_count> defaults{};
    std::array<Key_Proc, pre_key_count> pre_keys{};
    // The focused widget keeps printing keys (a text area that is not read-only, a time field).
    bool (*keeps_key)(Ui& ui, Key key) = nullptr;
    // The focused node holds a secret: traces name no key and no text for it.
    bool (*is_secret)(Ui& ui, Node n) = nullptr;
    // An input-method delete around the focused field's selection (see `ime_delete_range`).
    bool (*ime_delete)(Ui& ui, std::int64_t before, std::int64_t after) = nullptr;
    // The scroll keys (Home, End, Page_Up, Page_Down) of the focused scroll area.
    bool (*scroll_key)(Ui& ui, Key key, bool pointer_fallback, Mods mods) = nullptr;
    // Drag and drop inside the window.
    bool (*drag_press)(Ui& ui, Node n, Vec2 pos) = nullptr;
    int (*drag_pointer_move)(Ui& ui, Vec2 pos) = nullptr;  // -1 not taken, 0 taken, 1 taken and changed
    bool (*drag_release)(Ui& ui, Vec2 pos) = nullptr;
    // Sliders: the drag of a held slider, and its release.
    bool (*slider_pointer)(Ui& ui, Node n, Vec2 pos) = nullptr;
    void (*slider_commit)(Ui& ui, Node n) = nullptr;
    // Text targets: a focused text area, single-line field or time field takes typed text.
    bool (*area_text)(Ui& ui, std::string_view text) = nullptr;
    bool (*text_event)(Ui& ui, std::string_view text) = nullptr;
    bool (*time_type)(Ui& ui, std::string_view text) = nullptr;
    // Terminal views: the focused terminal, a key for it, its committed text, and whether its
    // program reads a secret (a line with echo off).
    Node (*term_focused)(Ui& ui) = nullptr;
    bool (*term_commit)(Ui& ui, Node n, std::string_view text) = nullptr;
    bool (*term_secret)(Ui& ui, Node n) = nullptr;
    // Data views: whether n is a table, icon view or tree view; a view's type-ahead source.
    bool (*is_view)(const Ui& ui, Node n) = nullptr;
    bool (*is_paged)(const Ui& ui, Node n) = nullptr;  // a paged container
    // Families whose nodes react to the pointer without a registration of this file.
    bool (*interactive)(Ui& ui, Node n) = nullptr;
    // The right press (context requests) and the middle press (primary paste).
    bool (*context_press)(Ui& ui, Vec2 pos) = nullptr;
    bool (*primary_paste)(Ui& ui, Vec2 pos) = nullptr;
    // The editor control that owns a node, which takes the focus for a press on it.
    Node (*editor_owner)(Ui& ui, Node n) = nullptr;
    bool (*type_ahead_source)(Ui& ui, Node view, Type_Ahead_Source& out) = nullptr;
    // Views that take the pointer themselves (node-graph editors, charts): a primary press
    // over them, motion and the release; true when taken or changed.
    std::array<Move_Proc, pointer_view_count> view_press{}, view_move{}, view_release{};
    // Pointer steps of widget families: slider readouts on a move that no drag took; split
    // dividers (hover on every such move, a left press, the drag that runs before every
    // other move consumer, the release); time-field scrubbing (every press, moves, the
    // release); the menu bar's titles under the pointer; the resize border of a window
    // that draws its own frame.
    void (*slider_hover)(Ui& ui, Vec2 pos) = nullptr;
    bool (*split_hover)(Ui& ui, Node hit, Vec2 pos) = nullptr;
    bool (*split_press)(Ui& ui, Node hit, Vec2 pos) = nullptr;
    bool (*split_drag)(Ui& ui, Vec2 pos) = nullptr;  // true while a divider drag takes the moves
    bool (*split_release)(Ui& ui, Vec2 pos) = nullptr;
    void (*scrub_press)(Ui& ui, Node target, Vec2 pos) = nullptr;
    bool (*scrub_move)(Ui& ui, Vec2 pos) = nullptr;
    void (*scrub_release)(Ui& ui) = nullptr;
    void (*menu_bar_hover)(Ui& ui) = nullptr;
    // The resize border and the title bar of a window that draws its own frame.
    bool (*chrome_resize)(Ui& ui, Vec2 pos) = nullptr;
    bool (*chrome_press)(Ui& ui, Vec2 pos, Mouse_Button button) = nullptr;
    // The families' work after each batch of events, in this order.
    std::array<void (*)(Ui& ui), after_step_count> after{};
};

// The input method's view of the focused field: whether it should help, the field's
// purpose and hints, the text around the caret (cursor and anchor are byte offsets into
// it) and the caret's rectangle in the surface.
using Ime_Purpose = platform::Ime_Purpose;
using Ime_Hint = platform::Ime_Hint;
using Ime_Hints = platform::Ime_Hints;
using Ime_Cause = platform::Ime_Cause;
struct Ime_Info {
    bool on = false;
    Ime_Purpose purpose = Ime_Purpose::Normal;
    Ime_Hints hints;
    std::string_view surrounding;
    std::int32_t cursor = 0, anchor = 0;
    Ime_Cause cause = Ime_Cause::Input_Method;
    Rect caret;
};
// How the description reaches the platform; installed when the backend has an input method.
struct Ime_Hook {
    void* user = nullptr;
    platform::Surface surface{};
    void (*set)(void* user, platform::Surface surface, const Ime_Info& info) = nullptr;
};
// The composing text, the field showing it, why the field last changed, and the
// description last sent.
struct Ime {
    Ime_Hook hook;
    // The surface's typing is a secret wherever its focus is (`Surface_Desc::keys_secret`): the
    // platform is told of a password field's input whatever has the focus, so that the
    // compositor keeps every key of it from readers and the input method.
    bool all_secret = false;
    Node node{};
    std::pmr::string text;
    std::int32_t lo = -1, hi = -1;
    Ime_Cause cause = Ime_Cause::Other;
    Ime_Info sent;
    std::pmr::string sent_text;  // what `sent.surrounding` points at
    explicit Ime(std::pmr::memory_resource* m) : text(m), sent_text(m) {
        sent_text.reserve(256);  // a line of a field's text, told the input method as it is typed
    }
};

struct Term_Pending {
    Node node{};
    Term_Key key;
    bool set = false;
};

// A built table row or icon tile: its view and row index.
struct Row_Ref {
    Node view{};
    std::int64_t index = 0;
};

// Tables: the column divider being dragged, a header press that may become a column
// move, and the divider under the pointer (slots are places in the display order).
struct Column_Resize {
    Node table{};
    std::int64_t slot = -1;
    float press_x = 0, width = 0;
};
struct Column_Move {
    Node table{};
    std::int64_t slot = -1;
    float press_x = 0;
    bool started = false;
};
struct Column_Hover {
    Node table{};
    std::int64_t slot = -1;
    friend bool operator==(const Column_Hover&, const Column_Hover&) = default;
};

// The one finger a surface follows, and what it has become.
enum class Touch_State : std::uint8_t { None, Pending, Scrolling, Slider, Pointer, Drag };
struct Touch_Track {
    std::int32_t id = 0;
    Touch_State state = Touch_State::None;
    Vec2 start, last;  // tree positions of the down and of the latest event
    double last_ms = 0, down_ms = 0;
    Vec2 velocity;  // smoothed, pixels per second
    Node target{};    // the interactive node under the down
    Node scroller{};  // the scroll area it drags
};

// The input half of a Ui (made with it on first use; see `input_of`).
struct Input_State {
    // Registrations, rewritten by every view pass.
    Node_Map<Msg_Box> click_msgs, context_msgs, double_click_msgs, middle_click_msgs;
    Node_Map<Click_Pair> click_pairs;
    Node_Map<Scroll_Use> scroll_uses;
    Node_Map<Handler<bool>> hover_handlers, on_change_bool;
    Node_Map<Handler<std::int64_t>> on_change_int;
    Node_Map<Handler<float>> on_change_f32, zoom_handlers;
    Node_Map<Handler<Focus_At>> focus_tracks;
    Node focus_told{};  // the focus the focus tracks were last told of
    Node_Map<Track> tracks;
    Node_Map<Pointer_Area> pointer_areas;
    Node_Map<Sample_Collector> sample_collectors;
    Node_Map<Key_Hold_Watch> key_holds;
    Node_Map<Key_Handler> key_handlers;
    Node_Map<Handler<Term_Key>> term_keys;
    Node_Map<Node> choice_of, select_of, close_owner_of;
    Node_Map<bool> choices, opens;
    // Parts of a widget that a family's click step takes (calendar days, time segments).
    Node_Map<char> click_parts;
    Node_Map<Dismiss_Rule> dismiss_rules;
    Node_Map<Node> submenus;  // a submenu row → its open submenu overlay; none while closed
    Drag_Registry drag;  // drag sources, drop targets, resting places and their handlers
    Node_Map<Row_Ref> row_refs;  // built table rows and icon tiles
    Node_Map<Handler<Paste_Other>> paste_other_handlers;  // text fields that take pictures and files
    std::pmr::vector<Lead_Row> lead_rows;                 // the menu rows of this build
    Node_Map<bool> menu_leads;  // menu → whether a row of it showed a lead at its last build
    // Buttons whose click opens a menu (`Menu_Options::button`) → the build that said so last.
    Node_Map<std::uint32_t> menu_buttons;
    std::pmr::vector<Node> hovered;
    std::pmr::vector<Shortcut> shortcuts;
    // Groups whose controls follow another node in the Tab order (`tab_after`): group, anchor.
    std::pmr::vector<std::pair<Node, Node>> tab_after;

    Input_Hooks hooks;

    // Pointer.
    platform::Surface pointer_surface{};  // the platform surface the pointer is on
    platform::Surface drag_surface{};     // the one a platform drag is over
    double left_at_ms = 0;                // when the pointer and any drag last both left the surface
    Vec2 pointer_pos;
    bool pointer_in = false;
    Node hot{}, pressed{}, scrollbar_held{}, slider_held{}, middle_pressed{}, area_pressed{};
    Node menu_press{};  // a menu button whose press opened its menu: the release picks a row
    // Grids: the view whose marquee band is dragged, and a press on a table row that
    // becomes a band once the pointer moves far enough.
    Node marquee_view{}, marquee_pending{};
    Vec2 marquee_press;
    Column_Resize column_resize;
    Column_Move column_move;
    Column_Hover column_hover;
    Touch_Track touch_track;
    Buttons buttons;
    Mods key_mods;
    double event_ms = 0;
    Node pointer_scope{};
    // Where the last context request was made: context menus open there.
    Vec2 action_at;
    bool action_at_set = false;
    // Tooltips: the anchor under the pointer, since when (-1: from the next tick), and
    // whether a press over it hid its tip. The due anchor itself is the tree's `tip_due`;
    // `tip_hidden` is one whose tip Escape took away, not shown again until the anchor
    // under the pointer changes.
    Node tip_over{};
    double tip_over_ms = -1;
    bool tip_pressed = false;
    Node tip_hidden{};
    Node tip_focus_seen{};  // the focus as the tooltip step last saw it
    // Menus: the row under the pointer, since when, and the row whose hover was acted on.
    Node menu_hover_row{}, menu_hover_done{};
    double menu_hover_since = 0;
    Node submenu_focus{};  // a submenu row opened from the keyboard: its submenu takes the focus
    // Click series of the pointer's presses (double and triple clicks).
    Mouse_Button click_button = Mouse_Button::Left;
    double click_ms = 0;
    Vec2 click_pos;
    int clicks = 0;
    double button_ms = 0;
    std::uint32_t press_serial = 0;

    // Focus. `modal` is the dialog panel that holds input while it lives, `modal_return`
    // the focus saved when it opened; `focus_into` an overlay whose first control takes
    // the focus after the build.
    Node modal{}, modal_return{}, keyboard_popup{}, focus_into{};
    // A node a widget asked to focus after the build (with the ring when `focus_asked_ring`).
    Node focus_asked{};
    bool focus_asked_ring = false;
    // A node named by `focus_when_none` while something held the focus: it takes the focus
    // after the build if the build dropped what held it.
    Node focus_fallback{};
    // The node the last build named by `focus_when_none` (none when it named none).
    Node focus_home{};
    bool start_focus_done = false;  // `focus_from_start` has had its one chance
    bool panel_surface = false;     // a layer or applet surface that can give its keyboard back: Escape does
    bool focus_first_want = false, pressed_since_build = false;
    // One of the surface's popups let the keyboard go since the last build: the keyboard that
    // comes back to the surface then is the popup's return, not the surface being given it.
    bool popup_left_since_build = false;
    bool debug_events = false;

    // Keys.
    bool chord_capture = false;
    bool inhibit_shortcuts = false;  // asked with a chord capture: the desktop holds its own shortcuts off
    bool keep_awake = false;         // the screen must not blank while the surface is open
    Handler<Chord> on_chord;
    Term_Pending term_pending;
    bool release_keyboard = false;
    // The key pressed last did what a shortcut says: the text it types goes nowhere, not
    // even into a field the shortcut's message gave the focus to before that text came.
    bool key_text_spent = false;

    Drag_State drag_state;  // the in-window drag that runs
    Drag_Hooks drag_hooks;  // the platform's drags, for drags that cross the window's edge

    // Type-ahead.
    Node type_ahead_node{};
    double type_ahead_at = 0;
    std::array<char, 64> type_ahead_buf{};
    int type_ahead_len = 0;

    Ime ime;

    // A change that the next view must show without a message.
    bool view_dirty = false;
    std::source_location view_dirty_at;

    explicit Input_State(Tree& t);
};

// The input half of ui, made on first use.
Input_State& input_of(Ui& ui);
const Input_State* input_find(const Ui& ui);

// Asks for a new view; the first site since the last view is kept.
void view_dirty(Ui& ui, std::source_location at = std::source_location::current());

// ---- handlers ----

// Queues the handler's message for value on the Ui's `msgs`; false when it is empty.
// The Ev's tag is the node's tag while the node is live, else 0.
template <class T>
bool handler_send(Ui& ui, const Handler<T>& h, const T& value, Node node) {
    const Node_Data* d = node_get(ui.tree, node);
    std::uint64_t tag = d ? d->tag : 0;
    try {
        return handler_deliver(h, value, tag, ui.msgs, node);
    } catch (const std::bad_alloc&) {
        return true;  // the queue could not grow: the message is lost, the event was taken
    }
}
// Appends a fixed message to the Ui's `msgs`.
void queue_msg(Ui& ui, const Msg_Box& m);

// ---- registrations (made while the view is built) ----

struct Clickable_Options {
    Msg_Box on_click;  // empty: the node is no longer clickable
    std::string_view label;
    Msg_Box on_context;
    Handler<Scroll> on_scroll;
    Msg_Box on_double_click;
    bool focus_on_click = true;
    std::uint64_t tag = 0;
};
void clickable(Ui& ui, Node n, const Clickable_Options& o,
               std::source_location loc = std::source_location::current());
void hoverable(Ui& ui, Node n, const Handler<bool>& on_hover);
void context_area(Ui& ui, Node n, const Msg_Box& on_context);
void pointer_track(Ui& ui, Node n, const Handler<Pointer_At>& on_hover, Buttons buttons = {});
struct Pointer_Area_Options {
    Handler<Scroll> on_scroll;
    Msg_Box on_double_click;
    Cursor cursor = Cursor::Default;
    const Image* cursor_image = nullptr;
    std::array<int, 2> hotspot{};
};
void pointer_area(Ui& ui, Node n, const Pointer_Area_Options& o);
void pointer_area_press(Ui& ui, Vec2 pos);
Node pointer_area_shaping(Ui& ui);
struct Cursor_Choice {
    Cursor cursor = Cursor::Default;
    bool set = false;
};
Cursor_Choice pointer_area_cursor(Ui& ui);
void pointer_samples(Ui& ui, Node n, const Handler<Pointer_Samples>& on_samples, bool hover);
void pointer_sample(Ui& ui, const Pointer_Sample& s, Vec2 pos);
void samples_forget(Ui& ui, Node n);
void zoom_register(Ui& ui, Node n, const Handler<float>& on_zoom);
// Told when the focus comes to n (with whether the keyboard moved it) and when it leaves n,
// after the events that moved it.
void focus_track(Ui& ui, Node n, const Handler<Focus_At>& on_focus);
void key_hold(Ui& ui, Node n, std::span<const Key> keys, const Handler<Key_Hold>& on_hold);
void key_holds_forget(Ui& ui, Node n);
// For this view pass every key goes to on_chord as a chord (a shortcut editor); the
// desktop is asked to hold its own shortcuts off meanwhile.
void capture_chords(Ui& ui, const Handler<Chord>& on_chord);
// For this view pass the screen does not blank and the session does not go idle.
void keep_awake(Ui& ui);
// A terminal view's keys: each key typed into it, with the text it produced.
void term_keys(Ui& ui, Node n, const Handler<Term_Key>& on_key);
// The keys a focused node wants as chords (`custom_key`).
void key_handler(Ui& ui, Node n, std::span<const Key> keys, const Handler<Chord>& h);
void change_bool(Ui& ui, Node n, const Handler<bool>& h);
void change_int(Ui& ui, Node n, const Handler<std::int64_t>& h);
void change_f32(Ui& ui, Node n, const Handler<float>& h);
void middle_click(Ui& ui, Node n, const Msg_Box& m);
// After a build: when a menu gains its first row with a lead, the lead slots of its
// other rows take the lead's width as left padding, and give it back when the last goes,
// so the labels line up without building the view again.
void menu_leads_settle(Ui& ui);
// Delivers the pending pointer tracks and sample batches (after the event batch).
void deliver_tracks_and_samples(Ui& ui);

// ---- pointer routing ----

bool contains(Rect r, Vec2 p);  // left and top edges inside, right and bottom outside
Node hit_test(Ui& ui, Vec2 pos);
Node interactive_target(Ui& ui, Node n);
bool set_hover(Ui& ui, Node target);
void hover_update(Ui& ui, Node hit);
bool pointer_move(Ui& ui, Vec2 pos, bool moved);
bool pointer_button(Ui& ui, Mouse_Button button, bool pressed, Vec2 pos);
bool pointer_leave(Ui& ui);
void focus_from_pointer(Ui& ui, Node n);
// Ends a scrollbar thumb drag on n; its scrollbar fades 900 ms later.
void scrollbar_release(Ui& ui, Node n);

// ---- overlays and menus ----

// The child of the overlay root that holds n, or none.
Node overlay_of(const Tree& t, Node n);
// Stores the dismiss rule of an overlay, replacing the whole record (armed again).
void set_rule(Ui& ui, Node overlay, const Dismiss_Rule& rule);
// Fires an overlay's rule once: queues its message, closes its owner, asks for a view.
void fire_dismiss(Ui& ui, Node overlay, std::string_view why, bool by_key);
// Escape: hides a showing tooltip and fires the innermost open overlays; true when
// anything was hidden or fired.
bool dismiss_escape(Ui& ui);
// An item of the owner's overlay was chosen: the chain of menus closes, innermost first.
void close_owner(Ui& ui, Node owner);
// Escape on a panel or applet holding the keyboard: the focus goes and the keyboard is
// handed back to the desktop.
bool panel_escape(Ui& ui);
// The trace line of an overlay that opened or closed (only with events tracing on).
void overlay_log(Ui& ui, Node n, std::string_view what, std::string_view why);
// Presses outside every open overlay that no rule protects fire their rules; true when
// any fired (the press then goes no further).
bool press_outside(Ui& ui, Vec2 pos);
// The window lost the keyboard to another (a click on another program's window, a switch):
// its open menus close, as a press outside them would; popovers and dialogs stay. True when
// any closed.
bool menus_close(Ui& ui, std::string_view why);

void submenu_open(Ui& ui, Node row, bool from_keyboard);
void submenu_close(Ui& ui, Node row);
// The menu row (a submenu row or an item whose click closes a menu) holding n, or none.
Node menu_row_of(Ui& ui, Node n);
// The index in `order` (a menu's focusable nodes) of the current row, −1 when none is.
int menu_current(Ui& ui, std::span<const Node> order);
// Up and Down in the overlay that holds the focus, Home and End in a menu, and Enter or
// Space in a menu worked by the pointer (it clicks the row under the pointer).
bool menu_nav(Ui& ui, bool forward);
bool menu_end(Ui& ui, bool last);
bool menu_unlit_key(Ui& ui);
// The submenu keys, before the focused widget: Enter, Space or Right open the focused
// submenu row, Escape or Left close the submenu that holds the focus.
bool submenu_key(Ui& ui, Key key, Mods mods);
// After events: resting the pointer 180 ms on a menu row closes its menu's other
// submenus and opens its own.
void menu_hover_tick(Ui& ui, double now_ms);
// A left press on the interactive node `n`: when it is a menu button whose menu is closed,
// it is clicked at once (its menu opens while the button is held) and true is returned.
bool menu_button_press(Ui& ui, Node n);
// The release after such a press: an item of that button's menu (or of a submenu of it)
// under the pointer is chosen; anywhere else the menu stays open, as after a click.
void menu_button_release(Ui& ui, Node button);

// ---- tooltips ----

inline constexpr double tip_delay_ms = 600;
// The anchor a hovered node offers: itself or its nearest ancestor in the tree's tips
// set, or a label the layout shortened (never a sensitive one); none otherwise.
Node tip_anchor_at(const Tree& t, Node hit);
// After events: the anchor under the pointer becomes the tree's due tooltip anchor once
// the pointer has rested over it for `tip_delay_ms`.
void tooltip_tick(Ui& ui, double now_ms);

// ---- clicks ----

bool click(Ui& ui, Node n);

// ---- focus ----

std::string_view role_name(Role r);  // the member name ("Button")

bool set_focus(Ui& ui, Node n, bool ring);
// The control a window's keys go to from its start (a file list, a search field). The first
// call in a window's life decides: when nothing holds the focus then, the node takes it after
// the build, without a ring. Later calls do nothing.
void focus_from_start(Ui& ui, Node n);
// The control a window's keys go to whenever nothing else holds the focus (a document's
// page, a project's files): with no focus, and no other node asked for, the node takes it
// after the build, without a ring.
void focus_when_none(Ui& ui, Node n);
// The node `focus_when_none` named in the last build while it can take the focus now (not
// outside an open dialog); none else. A press on nothing that takes the keys gives them to it.
Node focus_home(Ui& ui);
// A drawn area whose keys are its program's (a picture being painted, a timeline, a screen
// to cut a selection from): a reader's object of the canvas role with this name, a Tab stop
// like any control, and the focus whenever nothing else holds it (`focus_when_none`). While
// it holds the focus the toolkit's own keys leave it alone: Space and Enter click nothing,
// Home, End and the page keys scroll nothing around it and the menu key opens nothing, and
// the widgets' families offer it only what it asked for through `key_handler`; each key goes
// on to the key holds and shortcuts as when nothing is focused.
void key_area(Ui& ui, Node n, std::string_view name);
bool focus_next(Ui& ui, bool backward);
// The controls inside `group` come in the Tab order right after `anchor` and what is inside
// it, wherever the tree has them (a bar above a document that tells of it: its buttons follow
// the text). Asked for anew by every view pass.
void tab_after(Ui& ui, Node group, Node anchor);
// A node flagged `Arrow_Rows` (a sidebar of pages, a choice of one, a row of cards) is one Tab
// stop: Tab reaches its focused row, else its selected (or checked) one, else its first. With
// the focus on one of its rows, Up, Down, Home and End (and Left and Right when it lays its rows
// out in a row) move the focus to the row before, after, first or last and click it, as
// choosing it with the pointer would (in a dialog too); true when the key was one of those.
bool arrow_rows_key(Ui& ui, Key key);
void collect_focusable(const Ui& ui, Node n, std::vector<Node>& out);
bool is_view(const Ui& ui, Node n);
void focus_initial(Ui& ui, Node scope);
Node default_button_of(const Ui& ui, Node scope);
bool enter_to_default(Ui& ui);
// The first-focus step after a build (requests by key are the run loop's `after_view`).
void focus_after_build(Ui& ui);
// Focus restoration when an overlay child is dropped by the build.
void focus_overlay_dropped(Ui& ui, Node child);

// ---- keys ----

// Appends a shortcut parsed from text such as "Ctrl+Shift+S"; a diagnostic when invalid.
void shortcut(Ui& ui, std::string_view keys, const Msg_Box& msg,
              std::source_location loc = std::source_location::current());
template <class M>
void shortcut(Ui_Of<M> ui, std::string_view keys, M msg, std::source_location loc = std::source_location::current()) {
    shortcut(*ui.core, keys, box_msg(std::move(msg)), loc);
}
struct Key_Combo {
    Key key = Key::Unknown;
    Mods mods;
    bool ok = false;
};
Key_Combo shortcut_parse(std::string_view keys);
bool shortcut_fire(Ui& ui, Key key, bool pressed, Mods mods);
bool shortcut_registered(const Ui& ui, Key key, Mods mods);
bool key_prints(Key key);
bool custom_key(Ui& ui, Key key, Mods mods);
// The focused-widget chain and the default keys; true when the key was used.
bool focused_key(Ui& ui, Key key, Mods mods);
// Key holds; true when a registration took the key.
bool key_holds_dispatch(Ui& ui, Key key, bool pressed, Mods mods);

// ---- clipboard ----

// What the clipboard offers besides text; false when it offers no picture and no files
// (or its types cannot be asked).
bool clip_other(Ui& ui, Paste_Other& out);
// Offers that content to n's paste-other handler (only a picture when picture_only);
// false when n has none or there is no such content.
bool paste_other_send(Ui& ui, Node n, bool picture_only);

// ---- primary selection ----

// Marks n's selection to go out as the primary selection at the next sync; `again`
// forgets the text last sent so that it goes out even when unchanged. A secret's
// selection (see `Input_Hooks::is_secret`) is never marked.
void primary_mark(Ui& ui, Node n, bool again = true);
// After events: publishes the pending node's selected text through the clipboard's
// `primary_set`, unless it equals the text last sent.
void primary_sync(Ui& ui);

// ---- text ----

bool type_ahead_text(Ui& ui, std::string_view text);
bool label_has_prefix(std::string_view label, std::string_view prefix);

// ---- the input method ----

// Removes the composing text (its field repaints, a text area lays its lines out again).
void ime_clear(Ui& ui);
// Shows composing text in field n; empty text only clears.
void ime_show(Ui& ui, Node n, std::string_view text, std::int32_t lo, std::int32_t hi);
// For a widget that keeps its own copy of the composing text: brings the copy in line
// with what n composes; true when it changed.
bool ime_keep(Ui& ui, Node n, std::pmr::string& copy, std::int64_t& lo, std::int64_t& hi);
// At most 2000 bytes of text around the selection, widened to whole UTF-8 characters,
// with cursor and anchor made relative to it.
struct Ime_Window {
    std::string_view text;
    std::int64_t cursor = 0, anchor = 0;
};
Ime_Window ime_window(std::string_view text, std::int64_t cursor, std::int64_t anchor);
// The description of the focused field.
Ime_Info ime_info(Ui& ui);
// Drops a composition whose field lost the focus, and sends the description when it changed.
void ime_sync(Ui& ui);

// The byte range an input-method delete replaces: [lo, hi) is the selection, before and
// after the counts of bytes around it; both ends are clamped into the text and widened
// to whole UTF-8 characters, never moving into the selection.
struct Byte_Range {
    std::size_t start = 0, stop = 0;
};
Byte_Range ime_delete_range(std::string_view text, std::size_t lo, std::size_t hi, std::int64_t before,
                            std::int64_t after);

}  // namespace veska
