// The Wayland backend's private state, shared by its files.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/inotify.hpp"
#include "platform/wayland/wl/protocols.hpp"
#include "platform/xkb/xkb.hpp"
#include "sys/xdg/xdg.hpp"

namespace platform::wayland {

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

struct Surface_State {
    State* backend = nullptr;
    std::uint32_t id = 0;
    Surface_Kind kind = Surface_Kind::Window;
    wl::Wl_Surface* wl_surface = nullptr;
    wl::Xdg_Surface* xdg_surface = nullptr;
    wl::Xdg_Toplevel* xdg_toplevel = nullptr;
    wl::Zxdg_Toplevel_Decoration_V1* decoration = nullptr;
    wl::Wp_Fractional_Scale_V1* fractional = nullptr;
    wl::Wp_Viewport* viewport = nullptr;
    wl::Zwlr_Layer_Surface_V1* layer_surface = nullptr;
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
    bool maximized = false, fullscreen = false, activated = false, tiled = false;
    bool applied_maximized = false, applied_fullscreen = false, applied_activated = false, applied_tiled = false;
    Vec2 own_size{};
    Vec2 size_before_own{};
    bool hand_back_pending = false;
    Vec2 saved_own_size{}, saved_size_before{};
    Vec2 min_size{}, max_size{};
    bool configured = false;
    bool shown = false;
    bool frame_pending = false;
    bool frames_wanted = false;
    Cursor cursor = Cursor::Default;
    Ev_Configure last_event{};
    explicit Surface_State(std::pmr::memory_resource* a) : activation_token(a) {}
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
    wl::Wp_Cursor_Shape_Manager_V1* cursor_shape_manager = nullptr;
    wl::Zxdg_Decoration_Manager_V1* decoration_manager = nullptr;
    wl::Ext_Background_Effect_Manager_V1* background_effect = nullptr;
    wl::Zwlr_Layer_Shell_V1* layer_shell = nullptr;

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
    int repeat_timer = -1;
    int watched[4] = {-1, -1, -1, -1};
    xkb::Keyboard keymap;
    xdg::State services;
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

    explicit State(std::pmr::memory_resource* a)
        : alloc(a),
          activation_token(a),
          app_id(a),
          outputs(a),
          outputs_out(a),
          surfaces(a),
          pending(a),
          events_out(a) {}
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
void activate(State& s, Surface_State& r, std::string_view token);

// seat
void on_seat_capabilities(void* data, wl::Wl_Seat* seat, std::uint32_t caps);
void keyboard_bind(State& s);
void keyboard_release(State& s);
void key_repeat_fire(State& s);
void repeat_stop(State& s);
void seat_release(State& s);

}  // namespace platform::wayland
