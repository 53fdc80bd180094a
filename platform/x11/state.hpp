// The X11 backend's private state, shared by its files.
#pragma once

#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb_cursor.h>

#include "platform/backend.hpp"
#include "platform/inotify.hpp"
#include "platform/requests.hpp"
#include "platform/x11/lib.hpp"
#include "platform/xkb/xkb.hpp"
#include "sys/xdg/xdg.hpp"

namespace platform::x11 {

// Milliseconds of the monotonic clock.
inline std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

using Atom = std::uint32_t;  // 0: none

// Atoms interned at start-up, in request order.
#define TANVO_X11_ATOMS(X)                                                                                           \
    X(wm_protocols, "WM_PROTOCOLS")                                                                                  \
    X(wm_delete_window, "WM_DELETE_WINDOW")                                                                          \
    X(net_wm_name, "_NET_WM_NAME") X(utf8_string, "UTF8_STRING") X(wm_class, "WM_CLASS")                             \
        X(net_wm_state, "_NET_WM_STATE") X(net_wm_state_fullscreen, "_NET_WM_STATE_FULLSCREEN")                      \
            X(net_wm_state_maximized_horz, "_NET_WM_STATE_MAXIMIZED_HORZ")                                           \
                X(net_wm_state_maximized_vert, "_NET_WM_STATE_MAXIMIZED_VERT") X(clipboard, "CLIPBOARD")             \
                    X(targets, "TARGETS") X(text, "TEXT") X(text_plain_utf8, "text/plain;charset=utf-8")             \
                        X(incr, "INCR") X(veska_selection, "VESKA_SELECTION")                                        \
                            X(net_active_window, "_NET_ACTIVE_WINDOW") X(xdnd_aware, "XdndAware")                    \
                                X(xdnd_enter, "XdndEnter") X(xdnd_position, "XdndPosition")                          \
                                    X(xdnd_status, "XdndStatus") X(xdnd_leave, "XdndLeave") X(xdnd_drop, "XdndDrop") \
                                        X(xdnd_finished, "XdndFinished") X(xdnd_selection, "XdndSelection")          \
                                            X(xdnd_type_list, "XdndTypeList") X(xdnd_action_copy, "XdndActionCopy")  \
                                                X(veska_drop, "VESKA_DROP")

struct Atoms {
#define TANVO_X(field, name) Atom field = 0;
    TANVO_X11_ATOMS(TANVO_X)
#undef TANVO_X
};

// Predefined atoms of the core protocol.
namespace predefined {
inline constexpr Atom atom = 4, cardinal = 6, resource_manager = 23, string = 31, window = 33, wm_name = 39,
                      wm_normal_hints = 40, wm_size_hints = 41, wm_transient_for = 68;
}

struct State;

enum class Selection : std::uint8_t { Clipboard, Primary };

// What this client offers for one selection: its own copies of the items.
struct Owned {
    std::vector<Clip_Item> items;  // each `later` holds one reference of its own
    bool active = false;
};

// One outgoing INCR transfer, driven by the requestor deleting the property.
struct Incr_Out {
    std::uint32_t requestor = 0;
    Atom property = 0, type = 0;
    std::vector<std::uint8_t> data;
    std::size_t offset = 0;
    bool active = false;
};

// The one request waiting for data still being made, shared by the loop and the wait
// thread; whoever drops the last of `refs` frees it.
struct Selection_Wait {
    Clip_Later* later = nullptr;  // one reference of its own
    int wake_fd = -1;             // the thread's duplicate of the backend's wake descriptor
    std::atomic<bool> done{false};
    std::atomic<int> refs{2};
    xcb_selection_request_event_t request{};
    Atom property = 0;
    std::pmr::memory_resource* allocator = nullptr;
};

// One scroll valuator of a master device, in the server's order.
struct Scroll_Axis {
    std::uint16_t sourceid = 0;
    std::uint16_t number = 0;
    bool horizontal = false;
    double increment = 1;  // valuator distance of one scroll unit; never 0
    double last = 0;
    bool has_last = false;
};

// The server time and deltas of the last XI2 scroll reported.
struct Xi_Scroll {
    std::uint32_t time = 0;
    float dx = 0, dy = 0;
};

// One top-level X window; `id` is its index in `surfaces` + 1.
struct Window_State {
    Surface id{};
    State* x11 = nullptr;
    std::uint32_t window = 0;
    Surface_Kind kind = Surface_Kind::Window;
    bool keep_awake = false;
    std::int32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0;
    bool alive = false;
    bool mapped = false;
    bool redraw = false;
    bool frames = false;
    std::uint32_t present_eid = 0;
    std::uint64_t last_msc = 0, last_ust = 0;
    double refresh_ms = 0;
    bool refresh_measured = false, refresh_warned = false;
    bool configured = false;
    bool maximized = false, fullscreen = false, activated = false;
    bool pointer_inside = false;
    Vec2 pointer_pos{};
    Cursor cursor = Cursor::Default;   // the shape last set
    std::uint32_t picture_cursor = 0;  // X cursor of the picture shown, 0: none
    std::pmr::string title;
    explicit Window_State(std::pmr::memory_resource* a) : title(a) {}
};

struct State {
    Backend table;  // first: its `data` points back at this record
    std::pmr::memory_resource* allocator = nullptr;
    const char* library = "libxcb.so.1";  // tests point this elsewhere
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    int screen_num = 0;
    int fd = -1;
    Atoms atoms;
    float scale = 1;
    std::pmr::vector<Output> outputs;
    std::pmr::vector<std::pmr::string> output_names;  // what the outputs' names view
    bool debug = false;
    std::int64_t frame_deadline = 0;  // monotonic ns; 0: not started
    std::uint8_t present_opcode = 0;
    Window_State* focused = nullptr;
    xkb::Keyboard kb;
    std::int32_t kb_device = -1;
    std::uint32_t last_keycode = 0;  // of the last press not yet released
    std::uint32_t button_serial = 0;
    std::uint8_t xi_opcode = 0;  // of XInputExtension; 0: XI2 is not used
    std::pmr::vector<Scroll_Axis> scroll_axes;
    Xi_Scroll last_xi_scroll;
    std::uint32_t selection_window = 0;  // owns our selections and receives converted data
    std::array<Owned, 2> owned;          // by `Selection`
    std::vector<Incr_Out> incr_out;
    Selection_Wait* selection_wait = nullptr;
    // The drag over us (target side): its source, the surface it is over, the types offered.
    std::uint32_t dnd_source = 0;
    Window_State* dnd_surface = nullptr;
    std::uint32_t dnd_version = 0;
    std::vector<Atom> dnd_atoms;
    std::vector<std::string> dnd_names;       // of `dnd_atoms`, same order
    std::vector<std::string_view> dnd_types;  // views of `dnd_names`, handed out with Ev_Drag_Enter
    bool dnd_accepted = false, dnd_dropped = false;
    Vec2 dnd_pos{};
    bool dnd_waiting = false;  // dropped data was asked for
    std::int64_t dnd_wait_start = 0;
    // Our outgoing drag (source side).
    bool drag_active = false;
    std::uint32_t drag_window = 0, drag_target = 0, drag_target_version = 0;
    bool drag_accepted = false, drag_dropped = false;
    std::int64_t drag_drop_time = 0;  // monotonic ns of XdndDrop
    int drag_finish_timeout_ms = 10000;  // a target that never finishes fails the drag then
    std::vector<Clip_Item> drag_offers;  // each `later` holds one reference of its own
    std::vector<Atom> drag_atoms;        // one per offer, 0 when it could not be interned
    // The input method: IBus's bus and our one input context on it.
    dbus::Connection_Ptr ime_bus;
    std::string ime_context;  // object path; empty: none
    bool ime_focused = false;
    std::array<std::int32_t, 4> ime_rect{};  // the cursor location last sent
    std::string ime_surrounding;             // the focused field's text around its cursor
    std::size_t ime_cursor = 0;              // byte offset of the cursor in it
    xcb_cursor_context_t* cursor_ctx = nullptr;  // the cursor theme; none: core font glyphs
    std::uint32_t cursor_font = 0;               // the core font "cursor", opened on first need
    // Every shape resolved so far, by `Cursor`, with its X cursor (0: the default arrow).
    std::array<std::optional<std::uint32_t>, 17> cursors{};
    std::pmr::vector<int> extra_fds;
    int wake_fd = -1;
    bool woken = false;
    // Where the pump stands for `wake`, from any thread: 0 busy (a wake is only noted),
    // 1 about to wait or waiting (a wake also writes `wake_fd`), 2 woken since it last
    // looked. A cache line of its own: the waking thread's writes leave the loop's fields be.
    alignas(64) std::atomic<int> wake_state{0};
    alignas(64) std::pmr::vector<Window_State*> surfaces;
    std::pmr::vector<Event> events;
    std::pmr::vector<Event> events_out;
    std::pmr::monotonic_buffer_resource* text_arena = nullptr;
    void* arena_block = nullptr;
    xdg::State xdg;
    Locale locale;  // read at init; handed out by copy
    Inotify inotify;
    bool lost = false;  // Ev_Quit{lost} already reported in this pump turn

    explicit State(std::pmr::memory_resource* a)
        : allocator(a),
          outputs(a),
          output_names(a),
          scroll_axes(a),
          extra_fds(a),
          surfaces(a),
          events(a),
          events_out(a),
          inotify(a) {}
};

inline State& st(Backend& b) {
    return *static_cast<State*>(b.data);
}

// Traces, printed only while VESKA_X11_DEBUG is exactly "1".
void debugf(State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void push(State& s, Event e);
void emit_configure(State& s, Window_State& w);
void flush(State& s);
// Dispatches one core X event.
void handle(State& s, const xcb_generic_event_t* ev);
// Routes one event as the pump does: extension events by opcode, core ones to `handle`.
void dispatch_event(State& s, const xcb_generic_event_t* ev);
Atom intern_atom(State& s, std::string_view name);
std::pmr::vector<Atom> prop_atoms(State& s, std::uint32_t window, Atom property, std::pmr::memory_resource* a);

// windows
Window_State* window_at(State& s, Surface id);
Window_State* window_of(State& s, std::uint32_t xid);
float effective_scale(const State& s);
float session_scale(State& s);
// The first scale of the resource database's text (Xft.dpi ÷ 96), or 1.
float scale_of_resources(std::string_view db);
void read_wm_state(State& s, Window_State& w);
void wm_state_changed(State& s, Window_State& w);
void window_destroy(State& s, Window_State* w);

// outputs and the frame clock
std::int32_t refresh_mhz(std::uint32_t dot_clock, std::uint16_t htotal, std::uint16_t vtotal);
std::uint8_t transform_of(std::uint16_t rotation);
// The shared deadline after a pass of the clock at `now`, or none when the frame is not due.
std::optional<std::int64_t> next_deadline(std::int64_t deadline, std::int64_t now, double period_ms);
// Rebuilds the screens; true when they changed.
bool outputs_refresh(State& s);
void present_start(State& s);
void present_event(State& s, const xcb_generic_event_t* ev);
// Ev_Frame when due and Ev_Redraw for pending redraws.
void frame_clock(State& s);
// How long the pump may wait for the frame clock; -1: no limit.
int frame_wait_ms(const State& s);

// pointer and keyboard
Mods mods_of(std::uint16_t state);
std::optional<Mouse_Button> button_of(std::uint8_t detail);
bool keyboard_start(State& s);
void keyboard_release(State& s);
void keys_released(State& s);
void on_key(State& s, const xcb_key_press_event_t& e, bool pressed);
void pointer_moved(State& s, std::uint32_t window, std::int32_t x, std::int32_t y, std::int32_t root_x,
                   std::int32_t root_y, std::uint32_t time, Mods mods);
void on_button(State& s, const xcb_button_press_event_t& e, bool pressed);
void on_crossing(State& s, const xcb_enter_notify_event_t& e, bool entered);
void on_focus(State& s, const xcb_focus_in_event_t& e, bool focused);

// selections: CLIPBOARD and PRIMARY, INCR both ways, data still being made on a thread
void clipboard_start(State& s);
void selections_release(State& s);
// The largest property value sent in one request, from the maximum request length in 4-byte units.
std::size_t chunk_limit(std::uint32_t max_request_units);
Atom selection_atom(State& s, std::string_view mime);
bool selection_set(State& s, Selection which, std::span<const Clip_Item> items);
void selection_clear(State& s, const xcb_selection_clear_event_t& e);
void selection_request(State& s, const xcb_selection_request_event_t& e);
// True when the PropertyNotify drove an outgoing INCR transfer.
bool incr_property_deleted(State& s, const xcb_property_notify_event_t& e);
// Answers the deferred request once its data exists; once per pump turn.
void selection_wait_check(State& s);
Bytes_Result read_selection_property(State& s, Atom property, std::pmr::memory_resource* a);
Bytes_Result convert_and_wait(State& s, Atom selection, Atom target, std::pmr::memory_resource* a);
Text_Result clipboard_get(Backend& b, std::pmr::memory_resource* a);
Text_Result primary_get(Backend& b, std::pmr::memory_resource* a);
bool clipboard_set(Backend& b, std::string_view text);
bool primary_set(Backend& b, std::string_view text);
std::pmr::vector<std::pmr::string> clipboard_types(Backend& b, std::pmr::memory_resource* a);
Bytes_Result clipboard_get_data(Backend& b, std::string_view mime, std::pmr::memory_resource* a);
bool clipboard_set_data(Backend& b, std::span<const Clip_Item> items);

// answering one request for a selection we own
void selection_notify(State& s, const xcb_selection_request_event_t& r, Atom property);
// Sends the bytes inline or by INCR and answers the request.
void selection_answer(State& s, const xcb_selection_request_event_t& r, Atom property,
                      std::span<const std::uint8_t> data);
// Defers the answer to a wait thread until `later` has its data; false when it cannot.
bool selection_wait(State& s, const xcb_selection_request_event_t& r, Atom property, Clip_Later* later);

// drag and drop (XDND)
std::pmr::string atom_name(State& s, Atom atom, std::pmr::memory_resource* a);
// Target side: XdndEnter, XdndPosition, XdndLeave and XdndDrop; false for other messages.
bool xdnd_message(State& s, const xcb_client_message_event_t& e, Window_State* w);
void xdnd_finish(State& s, bool accepted);
void drop_data_arrived(State& s, const xcb_selection_notify_event_t& e);
// The time-outs of dropped data and of a drop never finished; once per pump turn.
void drag_timers(State& s);
int drag_wait_ms(const State& s);
void drag_out_clear(State& s);
void drag_release(State& s);
void drag_out_motion(State& s, std::int32_t root_x, std::int32_t root_y);
void drag_out_release(State& s);
void drag_out_message(State& s, const xcb_client_message_event_t& e);
void drag_serve(State& s, const xcb_selection_request_event_t& r);
bool drag_start(Backend& b, Surface id, std::span<const Clip_Item> items, std::uint32_t serial, const Drag_Icon*);
void drag_accept(Backend& b, bool accept);
bool drag_receive(Backend& b, std::string_view mime);
void drag_finish(Backend& b, bool accepted);

// the input method through IBus
// IBUS_ADDRESS when set, else the address file of this display under HOME.
std::string ibus_address(const char* env_address, const char* home, std::string_view machine_id,
                         const char* display);
// The fields of an IBus object (a struct led by its type name), or none.
std::optional<std::span<const dbus::Value>> ibus_object(const dbus::Value& v, std::string_view type);
std::optional<std::string_view> ibus_text(const dbus::Value& v);
// The byte offset of IBus's character index in UTF-8 text.
std::size_t ibus_cursor_bytes(std::string_view text, std::uint32_t index);
// IBus's deletion around the cursor, in characters, as bytes of the field's text.
std::array<std::uint32_t, 2> ime_delete_bytes(std::string_view text, std::size_t cursor, std::uint32_t before,
                                              std::uint32_t after);
void ime_start(State& s);
void ime_release(State& s);
int ime_fd(const State& s);
void ime_dispatch(State& s);
void ime_set(Backend& b, const Ime_Request* req);

// cursors: named shapes from the theme or the core cursor font, pictures through Render
void cursor_start(State& s);
void render_start(State& s);
void cursors_release(State& s);
std::uint32_t cursor_for(State& s, Cursor c);
// Premultiplied ARGB32 bytes (little-endian: b, g, r, a) of straight-alpha RGBA pixels.
void premultiply_bgra(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out);
void surface_set_cursor(Backend& b, Surface id, Cursor c);
void surface_set_cursor_image(Backend& b, Surface id, std::span<const std::uint8_t> rgba, Vec2i size, Vec2i hotspot,
                              float scale);

// XInput2: smooth scrolling from the scroll valuators of the master devices
void xi2_start(State& s);
void xi2_release(State& s);
// Appends one axis per scroll class of the devices in a XIQueryDevice reply of `size` bytes.
void xi2_parse_axes(std::span<const std::uint8_t> reply, std::pmr::vector<Scroll_Axis>& out);
void xi2_find_axes(State& s);
// Selects XI2 motion on a new window when smooth scrolling is in use.
void xi2_select_motion(State& s, std::uint32_t window);
// One XI2 event of `size` bytes as xcb hands it over.
void xi2_event(State& s, const xcb_generic_event_t* ev, std::size_t size);
// The scroll of an XI2 motion's valuators over the known axes; records each axis's value.
std::optional<Vec2> xi2_scroll(std::span<Scroll_Axis> axes, std::uint16_t sourceid, std::span<const std::uint32_t> mask,
                               std::span<const std::uint8_t> values);
// Whether a core wheel press repeats what XI2 scrolled at most 30 ms before.
bool wheel_press_repeats_xi2(const Xi_Scroll& last, std::uint8_t button, std::uint32_t time);

// backend operations
std::span<const Event> pump(Backend& b, std::int32_t timeout_ms);
void wake(Backend& b);
void watch_fd(Backend& b, std::int32_t fd, bool on);
bool watch(Backend& b, std::string_view path, std::uint64_t token);
void unwatch(Backend& b, std::uint64_t token);
Ev_Theme system_theme(Backend& b);
bool open_url(Backend& b, std::string_view url, std::uint64_t token);
bool open_path(Backend& b, std::string_view path, bool reveal, std::uint64_t token);bool file_dialog(Backend& b, const File_Dialog* d);
Locale locale(Backend& b);
bool notify(Backend& b, const Notify_Desc* d);
void notify_close(Backend& b, std::uint64_t tag);
bool tray_set(Backend& b, const Tray_Icon* icon);
void tray_remove(Backend& b, std::uint64_t tag);
Surface surface_create(Backend& b, const Surface_Desc& d);
void surface_destroy(Backend& b, Surface id);
void surface_set_title(Backend& b, Surface id, std::string_view title);
void surface_set_dark(Backend& b, Surface id, bool dark);
Geometry surface_geometry(Backend& b, Surface id);
Surface_Pos surface_position(Backend& b, Surface id);
void surface_set_size(Backend& b, Surface id, Vec2 size);
bool surface_set_fullscreen(Backend& b, Surface id, bool on);
void surface_activate(Backend& b, Surface id, std::string_view token);
void surface_post_close(Backend& b, Surface id);
void keep_awake(Backend& b, Surface id, bool on);
std::span<const Output> backend_outputs(Backend& b);
void frames_wanted(Backend& b, Surface id, bool on);
void surface_request_frame(Backend& b, Surface id);
std::pmr::string key_name(Backend& b, std::uint32_t keysym, std::pmr::memory_resource* alloc);

}  // namespace platform::x11
