// The Wayland backend's private state, shared by its files.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/inotify.hpp"
#include "platform/requests.hpp"
#include "platform/wayland/wl/protocols.hpp"
#include "platform/xkb/xkb.hpp"
#include "sys/xdg/xdg.hpp"

namespace platform::wayland {

// A wl_fixed_t (24.8 fixed point) as a float.
inline float fixed(wl_fixed_t v) {
    return static_cast<float>(static_cast<std::int32_t>(v)) * (1.0f / 256.0f);
}

struct State;

struct Output_State {
    State* backend = nullptr;
    std::uint32_t global_name = 0;
    wl::Wl_Output* wl_output = nullptr;
    std::int32_t scale = 1;
    std::int32_t x = 0, y = 0;
    std::int32_t mode_width = 0, mode_height = 0;
    std::int32_t refresh = 0;
    std::pmr::string name, label, description;
    bool done = false;
    std::int32_t transform = 0;
    wl::Zxdg_Output_V1* xdg_output = nullptr;
    std::int32_t logical_x = 0, logical_y = 0;
    std::int32_t logical_width = 0, logical_height = 0;
    explicit Output_State(std::pmr::memory_resource* a) : name(a), label(a), description(a) {}
};

// A cursor picture: the surface's own or a theme image.
struct Cursor_Picture {
    wl::Wl_Buffer* buffer = nullptr;
    Vec2i size{};
    Vec2i hotspot{};
    float scale = 1;
};

// Where a popup is asked to go (the description less the parent), kept for its
// configures and repositions.
struct Popup_State {
    Surface parent{};
    Rect anchor;
    Vec2 card{};  // requested
    Popup_Placement placement{};
    Popup_Align align{};
    float gap = 0;
    Vec2 offset{};
    float margin = 0;
    float inset = 0;  // clamped to 0 … margin
    float radius = 0;
    bool grab = false;
    Backdrop backdrop{};
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // the last xdg_popup.configure
    Vec2 card_size{};                                  // as configured
    bool placed = false;
    std::uint32_t token = 0;
    float parent_inset = 0;
};

struct Surface_State {
    State* backend = nullptr;
    std::uint32_t id = 0;
    Surface_Kind kind = Surface_Kind::Window;
    wl::Wl_Surface* wl_surface = nullptr;
    wl::Xdg_Surface* xdg_surface = nullptr;
    wl::Xdg_Toplevel* xdg_toplevel = nullptr;
    wl::Zxdg_Exported_V2* exported = nullptr;
    std::pmr::string exported_handle;  // "wayland:" and the compositor's handle, once it came
    wl::Zxdg_Toplevel_Decoration_V1* decoration = nullptr;
    wl::Wp_Fractional_Scale_V1* fractional = nullptr;
    wl::Wp_Viewport* viewport = nullptr;
    wl::Zwlr_Layer_Surface_V1* layer_surface = nullptr;
    wl::Ext_Session_Lock_Surface_V1* lock_surface = nullptr;
    Output_State* lock_output = nullptr;
    bool lock_shown = false;
    wl::Tanvo_Applet_V1* applet = nullptr;
    wl::Xdg_Popup* popup = nullptr;
    Popup_State* popup_state = nullptr;  // popups only
    wl::Ext_Background_Effect_Surface_V1* background_effect = nullptr;
    bool blur_on = false;
    wl::Tanvo_Backdrop_V1* backdrop = nullptr;
    bool measuring = false, map_asked = false;
    std::uint32_t map_columns = 0, map_rows = 0, map_cell = 0;
    Vec2i map_origin{};
    std::pmr::vector<std::uint8_t> cells;
    Cursor_Picture picture;
    wl::Zwp_Keyboard_Shortcuts_Inhibitor_V1* shortcuts_inhibitor = nullptr;
    wl::Zwp_Idle_Inhibitor_V1* idle_inhibitor = nullptr;
    bool exclusive_edge_set = false;
    wl::Wl_Callback* frame_callback = nullptr;
    Edge edge = Edge::Top;
    bool activation_pending = false;
    std::pmr::string activation_token;
    std::uint32_t pending_serial = 0;
    std::uint32_t last_serial = 0;
    bool ack_pending = false;
    bool geometry_changed = false;
    Vec2 size{};
    Vec2u size_px{};
    float scale = 1;
    float preferred_scale = 0;
    Output_State* output = nullptr;
    Vec2 declared_size{};
    Vec2i configured_size{};
    // The largest size the compositor would give a window now (0: no word), which the first
    // size chosen keeps within, so that the first frame is drawn at the size it keeps.
    Vec2i bounds{};
    bool maximized = false, fullscreen = false, activated = false, tiled = false;
    bool applied_maximized = false, applied_fullscreen = false, applied_activated = false, applied_tiled = false;
    Vec2 own_size{};
    Vec2 size_before_own{};
    bool hand_back_pending = false;
    Vec2 saved_own_size{}, saved_size_before{};
    Vec2 min_size{}, max_size{};
    bool configured = false;
    bool shown = false;
    bool frame_pending = false;  // a frame callback is outstanding
    bool frames_wanted = false;
    // The outstanding callback's done answers a redraw asked for: an Ev_Redraw.
    bool redraw_asked = false;
    // A request was answered at once and nothing has been presented since: the next one
    // waits for the compositor.
    bool answered = false;
    // The outstanding callback was asked for on the present under way, which commits it.
    bool present_armed = false;
    // A new size was acknowledged on a shown surface and no picture of that size has gone
    // out yet: the surface's own commits wait for the present's, which carries their state,
    // so the old picture is never shown stretched to the new size.
    bool size_unpresented = false;
    bool size_on_present = false;  // the present under way carries such a size
    // Frames wanted and a callback done: the next present carries the next callback, or the
    // next pump asks for it with a commit of its own.
    bool tick_due = false;
    Cursor cursor = Cursor::Default;
    Ev_Configure last_event{};
    explicit Surface_State(std::pmr::memory_resource* a) : exported_handle(a), cells(a), activation_token(a) {}
};

// The surface record a listener's data points to.
inline Surface_State& rec(void* data) {
    return *static_cast<Surface_State*>(data);
}

// One activation token asked for: on a surface's own behalf (`surface`, activated with it),
// or for the program (`request`, handed back as Ev_Activation_Token).
struct Token_Request {
    State* backend = nullptr;
    std::uint32_t surface = 0;
    std::uint64_t request = 0;
    wl::Xdg_Activation_Token_V1* token = nullptr;
};

// One ext_session_lock_v1 request.
struct Lock_State {
    State* backend = nullptr;
    wl::Ext_Session_Lock_V1* lock = nullptr;
    bool locked = false, finished = false, withdrawn = false, shown = false;
};

// One applet slot this program hosts.
struct Slot_State {
    State* backend = nullptr;
    wl::Tanvo_Applet_Slot_V1* slot = nullptr;
    std::uint32_t id = 0;
    Surface host{};
};

// One window of the desktop (wlr-foreign-toplevel-management).
struct Toplevel_State {
    State* backend = nullptr;
    wl::Zwlr_Foreign_Toplevel_Handle_V1* handle = nullptr;
    std::uint64_t id = 0;
    std::pmr::string title, app_id;
    std::pmr::vector<wl::Wl_Output*> outputs;
    wl::Zwlr_Foreign_Toplevel_Handle_V1* parent = nullptr;
    bool activated = false, maximized = false, minimized = false, fullscreen = false;
    std::pmr::vector<std::string_view> output_names;
    explicit Toplevel_State(std::pmr::memory_resource* a) : title(a), app_id(a), outputs(a), output_names(a) {}
};

struct Workspace_Group {
    State* backend = nullptr;
    wl::Ext_Workspace_Group_Handle_V1* handle = nullptr;
    std::pmr::vector<wl::Wl_Output*> outputs;
    explicit Workspace_Group(std::pmr::memory_resource* a) : outputs(a) {}
};

struct Workspace_State {
    State* backend = nullptr;
    wl::Ext_Workspace_Handle_V1* handle = nullptr;
    std::uint64_t id = 0;
    std::pmr::string stable_id, name;
    std::int32_t coordinate = -1;
    Workspace_Group* group = nullptr;
    std::uint32_t state = 0;         // active 1, urgent 2, hidden 4
    std::uint32_t capabilities = 0;  // activate 1, deactivate 2, remove 4, assign 8
    std::pmr::vector<std::string_view> output_names;
    explicit Workspace_State(std::pmr::memory_resource* a) : stable_id(a), name(a), output_names(a) {}
};

// One tablet tool, with what happened to it since its last frame.
struct Tool_State {
    struct Button_Change {
        std::uint8_t button = 0;
        bool pressed = false;
        std::uint32_t serial = 0;
    };
    State* backend = nullptr;
    wl::Zwp_Tablet_Tool_V2* tool = nullptr;
    wl::Wp_Cursor_Shape_Device_V1* shape_device = nullptr;
    wl::Wl_Surface* cursor_surface = nullptr;
    wl::Wp_Viewport* cursor_viewport = nullptr;
    Pen_Tool type = Pen_Tool::Pen;
    Surface_State* surface = nullptr;
    std::uint32_t proximity_serial = 0;
    Vec2 pos{};
    float pressure = 0;
    Vec2 tilt{};
    float rotation = 0, distance = -1;
    bool contact = false;
    std::uint8_t buttons = 0;
    bool near = false, moved = false, down = false, up = false, away = false;
    std::pmr::vector<Button_Change> pending_buttons;
    std::uint32_t down_serial = 0;
    explicit Tool_State(std::pmr::memory_resource* a) : pending_buttons(a) {}
};

// One wl_data_offer of another client: the types it announced, in their order.
struct Data_Offer {
    State* backend = nullptr;
    wl::Wl_Data_Offer* offer = nullptr;
    std::vector<std::string> mimes;
    std::uint32_t source_actions = 0;  // copy 1, move 2, ask 4
    std::uint32_t action = 0;
};

// One zwp_primary_selection_offer_v1 of another client.
struct Primary_Offer {
    State* backend = nullptr;
    wl::Zwp_Primary_Selection_Offer_V1* offer = nullptr;
    std::vector<std::string> mimes;
};

// libwayland-cursor, opened on the first cursor drawn from a theme.
struct Cursor_Lib {
    void* handle = nullptr;
    void* (*theme_load)(const char* name, int size, wl::Wl_Shm* shm) = nullptr;
    void (*theme_destroy)(void* theme) = nullptr;
    void* (*theme_get_cursor)(void* theme, const char* name) = nullptr;
    wl::Wl_Buffer* (*image_get_buffer)(void* image) = nullptr;
};

struct State {
    std::pmr::memory_resource* alloc = nullptr;
    const char* library = "libwayland-client.so.0";  // tests point this at a stub
    bool debug = false;
    wl_display* display = nullptr;
    wl::Wl_Registry* registry = nullptr;
    int fd = -1;

    // bound globals
    wl::Wl_Shm* shm = nullptr;
    wl::Wl_Compositor* compositor = nullptr;
    wl::Xdg_Wm_Base* wm_base = nullptr;
    wl::Wl_Seat* seat = nullptr;
    wl::Zxdg_Output_Manager_V1* xdg_output_manager = nullptr;
    wl::Wp_Fractional_Scale_Manager_V1* fractional_manager = nullptr;
    wl::Wp_Viewporter* viewporter = nullptr;
    wl::Xdg_Activation_V1* activation = nullptr;
    wl::Zxdg_Exporter_V2* exporter = nullptr;
    wl::Wp_Cursor_Shape_Manager_V1* cursor_shape_manager = nullptr;
    wl::Zxdg_Decoration_Manager_V1* decoration_manager = nullptr;
    wl::Ext_Background_Effect_Manager_V1* background_effect = nullptr;
    wl::Zwlr_Layer_Shell_V1* layer_shell = nullptr;
    wl::Ext_Session_Lock_Manager_V1* lock_manager = nullptr;
    wl::Tanvo_Backdrop_Manager_V1* backdrop_manager = nullptr;
    wl::Tanvo_Applet_Manager_V1* applet_manager = nullptr;
    wl::Tanvo_Applet_Host_V1* applet_host = nullptr;
    wl::Zwp_Idle_Inhibit_Manager_V1* idle_inhibit_manager = nullptr;
    wl::Zwp_Keyboard_Shortcuts_Inhibit_Manager_V1* shortcuts_inhibit_manager = nullptr;
    wl::Zwp_Text_Input_Manager_V3* text_input_manager = nullptr;
    wl::Zwp_Tablet_Manager_V2* tablet_manager = nullptr;
    wl::Zwlr_Foreign_Toplevel_Manager_V1* toplevel_manager = nullptr;
    wl::Ext_Workspace_Manager_V1* workspace_manager = nullptr;
    wl::Wl_Data_Device_Manager* data_device_manager = nullptr;
    wl::Zwp_Primary_Selection_Device_Manager_V1* primary_manager = nullptr;

    std::pmr::string activation_token;
    std::pmr::string app_id;
    std::pmr::vector<Output_State*> outputs;
    std::pmr::vector<Output> outputs_out;
    bool outputs_changed = false;
    std::pmr::vector<Surface_State*> surfaces;
    std::pmr::vector<Event> pending;
    std::pmr::vector<Event> events_out;
    std::pmr::monotonic_buffer_resource* arena = nullptr;
    void* arena_block = nullptr;
    int wake_fd = -1;
    // Where the pump stands for `wake`, from any thread: 0 busy (a wake is only noted),
    // 1 about to wait or waiting (a wake also writes `wake_fd`), 2 woken since it last looked.
    // It has a cache line of its own: the waking thread's writes do not take away the
    // fields the loop reads every turn.
    alignas(64) std::atomic<int> wake_state{0};
    // When a busy pump that had been woken last looked at its descriptors (CLOCK_MONOTONIC_RAW).
    alignas(64) std::int64_t looked_ns = 0;
    // The last look ended with a wake that came while the loop was busy, not asleep: mail
    // is coming back to back, and the next wait spins a little before it sleeps.
    bool woken_busy = false;
    int repeat_timer = -1;
    int watched[4] = {-1, -1, -1, -1};
    // What the pump waits on, registered once in `wait_fd` rather than handed to the kernel
    // at every wait; `wait_slots` mirrors it (slot: see `Wait_Slot_Of`).
    int wait_fd = -1;
    struct Wait_Slot {
        int fd = -1;
        std::uint32_t events = 0;
    };
    Wait_Slot wait_slots[10];
    xkb::Keyboard keymap;
    xdg::State services;
    Locale locale;  // read at init; handed out by copy
    Inotify inotify;  // the desktop services on the session bus
    bool blur_capable = false;
    bool flush_pending = false;
    bool lost = false;

    // seat: pointer and touch
    wl::Wl_Pointer* pointer = nullptr;
    wl::Wp_Cursor_Shape_Device_V1* cursor_shape_device = nullptr;
    wl::Wl_Touch* touch = nullptr;
    Surface_State* pointer_focus = nullptr;
    Vec2 pointer_pos{};
    std::uint32_t pointer_enter_serial = 0;
    std::uint32_t input_serial = 0;
    std::uint32_t input_surface = 0;  // the surface the last input with a serial came to
    Surface_State* touch_focus = nullptr;
    Vec2 scroll_axis{};
    std::int32_t scroll_value120[2]{};
    std::int32_t scroll_discrete[2]{};
    bool has_axis = false, has_value120 = false, has_discrete = false;
    std::uint32_t axis_source = 0;
    bool has_axis_source = false;

    // seat: keyboard
    wl::Wl_Keyboard* keyboard = nullptr;
    Surface_State* keyboard_focus = nullptr;
    std::uint32_t keyboard_enter_serial = 0;
    Mods mods;
    xkb::Keyboard_Info keyboard_info;
    std::int32_t repeat_rate = 0;
    std::int32_t repeat_delay = 0;
    std::uint32_t repeat_key = 0;

    // cursors drawn by the client
    wl::Wl_Surface* cursor_surface = nullptr;
    wl::Wp_Viewport* cursor_viewport = nullptr;
    Cursor_Lib cursor_lib;
    bool cursor_lib_tried = false, cursor_lib_failed = false;
    std::pmr::string cursor_theme;
    std::int32_t cursor_size = 0;
    std::pmr::vector<std::pair<std::int32_t, void*>> cursor_themes;  // pixel size → theme (null: failed)
    bool no_cursor_said = false;

    std::pmr::vector<Token_Request*> token_requests;

    // session lock
    Lock_State* lock = nullptr;
    std::pmr::vector<Lock_State*> withdrawn_locks;
    bool unlocked = false;

    // applet slots
    std::pmr::vector<Slot_State*> slots;
    std::uint32_t slot_counter = 0;

    // the desktop's windows and workspaces
    std::pmr::vector<Toplevel_State*> toplevel_list;
    std::uint64_t toplevel_counter = 0;
    std::pmr::vector<Toplevel> toplevels_out;
    bool toplevels_changed = false;
    std::pmr::vector<Workspace_Group*> workspace_groups;
    std::pmr::vector<Workspace_State*> workspace_list;
    std::uint64_t workspace_counter = 0;
    std::pmr::vector<Workspace> workspaces_out;
    bool workspaces_changed = false;

    // input method
    wl::Zwp_Text_Input_V3* text_input = nullptr;
    Surface_State* ime_surface = nullptr;
    bool ime_enabled = false;
    std::uint32_t ime_commits = 0;
    Ime_Request ime_sent;
    std::pmr::string ime_sent_text;
    std::uint32_t ime_delete_before = 0, ime_delete_after = 0;
    std::pmr::string ime_commit, ime_preedit;  // until done; then copied into the event arena
    std::int32_t ime_cursor_begin = 0, ime_cursor_end = 0;

    // tablets
    wl::Zwp_Tablet_Seat_V2* tablet_seat = nullptr;
    std::pmr::vector<Tool_State*> tools;
    std::pmr::vector<wl::Zwp_Tablet_V2*> tablets;  // kept only to be destroyed at the end

    // clipboard
    wl::Wl_Data_Device* data_device = nullptr;
    std::vector<Data_Offer*> pending_offers;
    Data_Offer* selection_offer = nullptr;
    wl::Wl_Data_Source* clipboard_source = nullptr;  // set: this program owns the clipboard
    std::vector<Clip_Item> clipboard_items;
    // drag and drop: the incoming drag, the read of what was dropped, the outgoing drag
    Data_Offer* drag_offer = nullptr;
    std::uint32_t drag_serial = 0;  // of the enter, quoted in every accept
    Surface_State* drag_surface = nullptr;
    Vec2 drag_pos{};
    bool dropped = false;
    bool drag_typed = false;  // the last accept named a type
    std::vector<std::uint8_t> drop_buffer;
    int drop_fd = -1;
    bool drop_reading = false;
    std::int64_t drop_deadline = 0;  // raw monotonic nanoseconds
    wl::Wl_Data_Source* drag_source = nullptr;
    std::vector<Clip_Item> drag_items;
    std::uint32_t drag_action_seen = 0;
    wl::Wl_Surface* drag_icon_surface = nullptr;
    wl::Wp_Viewport* drag_icon_viewport = nullptr;
    wl::Wl_Buffer* drag_icon_buffer = nullptr;
    std::string drag_marker;  // the private type this process's drags offer; made on the first

    // primary selection
    wl::Zwp_Primary_Selection_Device_V1* primary_device = nullptr;
    std::vector<Primary_Offer*> pending_primary_offers;
    Primary_Offer* primary_offer = nullptr;
    wl::Zwp_Primary_Selection_Source_V1* primary_source = nullptr;
    std::string primary_text;

    explicit State(std::pmr::memory_resource* a)
        : alloc(a),
          activation_token(a),
          app_id(a),
          outputs(a),
          outputs_out(a),
          surfaces(a),
          pending(a),
          events_out(a),
          cursor_theme(a),
          cursor_themes(a),
          token_requests(a),
          withdrawn_locks(a),
          slots(a),
          toplevel_list(a),
          toplevels_out(a),
          workspace_groups(a),
          workspace_list(a),
          workspaces_out(a),
          ime_sent_text(a),
          ime_commit(a),
          ime_preedit(a),
          tools(a),
          tablets(a) {}
};

// The version a proxy was made at.
template <class T>
std::uint32_t version_of(T* proxy) {
    return wl::lib().wl_proxy_get_version(reinterpret_cast<wl_proxy*>(proxy));
}
// The backend state a listener was given as its data.
inline State& state_data(void* data) {
    return *static_cast<State*>(data);
}

inline State& st(Backend& b) {
    return *static_cast<State*>(b.data);
}

// Traces, printed only while VESKA_WAYLAND_DEBUG is "1".
void debugf(State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Copies text into the per-batch arena.
std::string_view arena_copy(State& s, std::string_view text);
void push(State& s, Event e);

// connection
void on_global(void* data, wl::Wl_Registry*, std::uint32_t name, const char* interface, std::uint32_t version);
void on_global_remove(void* data, wl::Wl_Registry*, std::uint32_t name);

// pump
// The slots of the wait set: the connection, wakes, key repeat, the session bus, file
// watches, a drop being read, and the four descriptors of `watch_fd`.
enum Wait_Slot_Of : int { Wait_Display, Wait_Wake, Wait_Repeat, Wait_Bus, Wait_Inotify, Wait_Drop, Wait_Watched };
// Puts fd (−1: none) with epoll `events` in a slot of the wait set; the pump fills the slots
// from the state before each wait. A descriptor leaves its slot before it is closed: its
// number may come back as another file, which the set would then not hold. A slot found
// as it was (nearly every one, before nearly every wait) costs no call.
void wait_slot_change(State& s, int slot, int fd, std::uint32_t events);
inline void wait_slot(State& s, int slot, int fd, std::uint32_t events) {
    const State::Wait_Slot& w = s.wait_slots[slot];
    if (w.fd != fd || w.events != events) wait_slot_change(s, slot, fd, events);
}
bool pump_once(State& s, std::int32_t wait_ms);
void connection_lost(State& s);

// outputs
void output_bind(State& s, std::uint32_t name, std::uint32_t version);
void output_attach_xdg(State& s, Output_State& o);
void output_remove(State& s, std::uint32_t name);
void output_free(State& s, Output_State* o);
Output_State* output_of(State& s, wl::Wl_Output* proxy);
Output_State* output_named(State& s, std::string_view name);
std::span<const Output> backend_outputs(Backend& b);

// surfaces
Surface_State* surface_alloc(State& s, Surface_Kind kind, bool transparent, Vec2 size);
Surface_State* surface_at(State& s, Surface id);
Surface_State* surface_of(State& s, wl::Wl_Surface* proxy);
void apply_geometry(Surface_State& r, Vec2 size);
float effective_scale(const Surface_State& r);
void surface_teardown(State& s, Surface_State* r);
Surface surface_create(Backend& b, const Surface_Desc& d);
void surface_destroy(Backend& b, Surface id);
void surface_set_title(Backend& b, Surface id, std::string_view title);
Geometry surface_geometry(Backend& b, Surface id);
void surface_set_input_region(Backend& b, Surface id, std::span<const Rect> rects, bool everywhere);
void surface_ack_configure(Backend& b, Surface id);
void surface_set_size(Backend& b, Surface id, Vec2 size);
bool surface_set_fullscreen(Backend& b, Surface id, bool on);
bool surface_set_layer(Backend& b, Surface id, const Layer_Placement& p, Vec2 size);
void surface_post_close(Backend& b, Surface id);
void frames_wanted(Backend& b, Surface id, bool on);
void surface_request_frame(Backend& b, Surface id);
void surface_presenting(Backend& b, Surface id, Present_Step step);
bool surface_show_pixels(Backend& b, Surface id, std::span<const std::uint8_t> rgba, Vec2i size);
// Frames wanted by surfaces that presented nothing since their last callback: asked for now.
void frame_ticks(State& s);
void surface_set_size_hint(Backend& b, Surface id, std::uint32_t least, std::uint32_t preferred);
// A window's first size: the declared one within the compositor's bounds, down to its
// least size at most.
Vec2 within_bounds(const Surface_State& r);
// The size a role's configure stands for: its own when both components are given, else
// the current size once configured, else the declared size.
Vec2 configured_size(const Surface_State& r, std::uint32_t w, std::uint32_t h);
// Records the configure's serial: true when it is to be acknowledged now (the size stays),
// else it waits for surface_ack_configure.
bool ack_now(Surface_State& r, std::uint32_t serial, Vec2 size);
// Asks for a frame callback whose done answers with a redraw; a shown surface is committed
// for it.
void frame_arm(Surface_State& r);
// Commits state of the surface's own (input and blur regions, backdrop, layer placement) once
// it is shown, unless a new size awaits its picture: then the present's commit carries it.
void commit_state(Surface_State& r);
// Sends the requests made so far; what the socket does not take waits for it to be writable.
void flush(State& s);
// Whole-pixel rounding of the protocols: halves away from zero, clamped to i32.
std::int32_t round_i32(double v);
std::int32_t floor_i32(double v);
std::int32_t ceil_i32(double v);

// backdrop and blur
void set_backdrop(Surface_State& r, Backdrop mode);
void backdrop_watch(Surface_State& r, bool measure);
void region_add_rounded(wl::Wl_Region* region, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        std::int32_t radius);
void surface_set_backdrop(Backend& b, Surface id, Backdrop mode);
void surface_set_blur_region(Backend& b, Surface id, std::span<const Rect> rects, std::span<const float> radii);

// cursors
void apply_cursor(State& s, Surface_State& r);
Vec2i cursor_picture_show(State& s, wl::Wl_Surface* surface, wl::Wp_Viewport* viewport, const Cursor_Picture& p);
wl::Wl_Buffer* shm_buffer(State& s, std::span<const std::uint8_t> rgba, Vec2i size);
// Attaches a buffer made by shm_buffer, which counts as held by the compositor from then on.
void buffer_attach(wl::Wl_Surface* surface, wl::Wl_Buffer* buffer);
void buffer_release_later(wl::Wl_Buffer* buffer);
std::uint32_t cursor_shape(Cursor c);
void surface_set_cursor(Backend& b, Surface id, Cursor c);
void surface_set_cursor_image(Backend& b, Surface id, std::span<const std::uint8_t> rgba, Vec2i size, Vec2i hotspot,
                              float scale);
void cursors_release(State& s);

// popups
Surface popup_create(Backend& b, const Popup_Desc& d);
bool popup_reposition(Backend& b, Surface id, const Popup_Desc& d);
void popup_window_geometry(Surface_State& r);

// window actions, activation and inhibitors
void activate_now(State& s, Surface_State& r, std::string_view token);
bool surface_act(Backend& b, Surface id, Window_Act act, Window_Edges edges, Vec2 pos);
void surface_activate(Backend& b, Surface id, std::string_view token);
bool activation_token(Backend& b, std::uint64_t request);
void keep_awake(Backend& b, Surface id, bool on);
void inhibit_shortcuts(Backend& b, Surface id, bool on);
std::pmr::string key_name(Backend& b, std::uint32_t keysym, std::pmr::memory_resource* alloc);
void token_requests_release(State& s);
// The window's handle for another program's dialogs: "wayland:" and the compositor's
// handle. The first call exports the window and waits one round trip; later calls reuse
// it. Empty for a surface without a toplevel, without zxdg_exporter_v2, or when the
// compositor sent no handle.
std::string_view export_window(State& s, Surface_State& r);

// session lock
extern const wl::Ext_Session_Lock_Surface_V1_Listener lock_surface_listener;
bool session_lock(Backend& b);
void session_unlock(Backend& b);
void lock_check_shown(State& s);
void lock_shutdown_wait(State& s);
void lock_release(State& s);

// applets and slots
extern const wl::Tanvo_Applet_V1_Listener applet_listener;
Slot_Result slot_create(Backend& b, Surface host, Edge edge, Rect rect);
void slot_set_geometry(Backend& b, Slot id, Edge edge, Rect rect);
void slot_destroy(Backend& b, Slot id);
bool surface_set_applet(Backend& b, Surface id, const Applet_Settings& a);
void slots_of_host_destroy(State& s, Surface host);
void slots_release(State& s);
const char* edge_name(Edge e);

// the desktop's windows and workspaces
void toplevels_bind(State& s, std::uint32_t name, std::uint32_t version);
void workspaces_bind(State& s, std::uint32_t name, std::uint32_t version);
std::span<const Toplevel> backend_toplevels(Backend& b);
std::span<const Workspace> backend_workspaces(Backend& b);
void toplevel_request(Backend& b, std::uint64_t id, Toplevel_Action action);
void toplevel_set_rectangle(Backend& b, std::uint64_t id, Surface surface, Rect rect);
void workspace_request(Backend& b, std::uint64_t id, Workspace_Action action, std::string_view output);
void desktop_lists_report(State& s);
void desktop_lists_release(State& s);

// input method
void ime_init(State& s);
void ime_set(Backend& b, const Ime_Request* request);
void ime_forget_surface(State& s, Surface_State* r);
void ime_release(State& s);

// tablets
void tablet_init(State& s);
void tools_apply_cursor(State& s, Surface_State& r);
void tools_forget_surface(State& s, Surface_State* r);
void tablet_release(State& s);

// clipboard and primary selection
// The text types, most wanted first.
inline constexpr std::string_view text_mimes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                                  "STRING"};
// Limits of reading another client's bytes.
struct Pipe_Limits {
    std::int32_t total_ms = 10'000;   // the whole read
    std::int32_t silence_ms = 2'000;  // without a byte
    std::size_t most = 268'435'456;   // 256 MiB
};
// Reads `fd` to its end within the limits (the descriptor stays open). On failure the
// bytes read so far come back with ok false.
Bytes_Result pipe_read(int fd, std::pmr::memory_resource* alloc, const Pipe_Limits& limits = {});
// Hands the item's bytes (a copy, or a reference on its producer) to a new thread that
// writes them into `fd` and closes it. False when no thread could start; `fd` is then
// still the caller's.
bool pipe_write(int fd, const Clip_Item& item);
std::vector<Clip_Item> items_clone(std::span<const Clip_Item> items);
void items_free(std::vector<Clip_Item>& items);
void clipboard_init(State& s);
void clipboard_release(State& s);
Text_Result clipboard_get(Backend& b, std::pmr::memory_resource* alloc);
bool clipboard_set(Backend& b, std::string_view text);
std::pmr::vector<std::pmr::string> clipboard_types(Backend& b, std::pmr::memory_resource* alloc);
Bytes_Result clipboard_get_data(Backend& b, std::string_view mime, std::pmr::memory_resource* alloc);
bool clipboard_set_data(Backend& b, std::span<const Clip_Item> items);
bool clipboard_read(Backend& b, std::string_view mime, Clip_Reader* out);
void offer_destroy(State& s, Data_Offer* o);
bool offer_lists(const Data_Offer* o, std::string_view mime);
// wl_data_source.send of the clipboard's and the drag's sources.
void source_send(void* data, wl::Wl_Data_Source* source, const char* mime, std::int32_t fd);
void primary_init(State& s);
void primary_release(State& s);

// drag and drop
// The type an incoming drag is accepted with: the first of text/uri-list,
// text/plain;charset=utf-8 and text/plain the offer lists; null when none.
const char* dnd_best_mime(const Data_Offer* o);
struct Drop_Choice {
    Drag_Action action{};
    Mods mods;
};
// A drop's action: with the keyboard, Alt or Ctrl+Shift ask, Ctrl copies, Shift moves; else
// the compositor's choice (copy from a source that also moves is the default). Without the
// keyboard the modifiers are empty.
Drop_Choice drop_action(bool keyboard_focus, Mods mods, std::uint32_t offer_version, std::uint32_t chosen,
                        std::uint32_t source_actions);
// How a drag icon is shown: its logical size (through the viewporter), else a buffer scale
// (0: none), and its offset from the hot spot in logical pixels.
struct Drag_Icon_Metrics {
    Vec2i size{};
    std::int32_t buffer_scale = 0;
    Vec2i offset{};
};
Drag_Icon_Metrics drag_icon_metrics(const Drag_Icon& icon, bool viewporter, std::uint32_t surface_version);
void dnd_enter(void* data, wl::Wl_Data_Device*, std::uint32_t serial, wl::Wl_Surface* surface, wl_fixed_t x,
               wl_fixed_t y, wl::Wl_Data_Offer* offer);
void dnd_motion(void* data, wl::Wl_Data_Device*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y);
void dnd_leave(void* data, wl::Wl_Data_Device*);
void dnd_drop(void* data, wl::Wl_Data_Device*);
// The pump's part: how long it may wait while a drop is read, and the read's turn after the poll.
std::int32_t dnd_wait(const State& s, std::int32_t wait);
void dnd_read_more(State& s);
void dnd_read_done(State& s, bool ok);
void dnd_poll_done(State& s, short revents);
void drag_source_drop(State& s);
void dnd_forget_surface(State& s, Surface_State* r);
void dnd_release(State& s);
bool drag_start(Backend& b, Surface surface, std::span<const Clip_Item> items, std::uint32_t serial,
                const Drag_Icon* icon);
void drag_accept(Backend& b, bool accept);
bool drag_receive(Backend& b, std::string_view mime);
void drag_finish(Backend& b, bool accepted);
Text_Result primary_get(Backend& b, std::pmr::memory_resource* alloc);
bool primary_set(Backend& b, std::string_view text);

// seat
void on_seat_capabilities(void* data, wl::Wl_Seat* seat, std::uint32_t caps);
void keyboard_bind(State& s);
void keyboard_release(State& s);
void key_repeat_fire(State& s);
void repeat_stop(State& s);
void seat_release(State& s);

}  // namespace platform::wayland
