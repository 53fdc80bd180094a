// The Wayland client glue of the classic programs: flat `tq_` calls over one connection.
// The glue keeps the process's outputs (by name), the seat's pointer and keyboard, the
// keymap and key repeat, and the cursor, and hands events to the program's handlers; it
// also holds the loop step every classic program runs. Everything runs on the main thread;
// handlers run inside the loop step (or a roundtrip) and an empty one drops its event.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wl/keyboard.hpp"

struct wl_buffer;
struct wl_compositor;
struct wl_cursor;
struct wl_cursor_theme;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_region;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace wl {

inline constexpr int max_outputs = 16;

struct Output {
    wl_output* output = nullptr;
    std::uint32_t global = 0;   // its registry name
    std::string name;           // at most 63 bytes
    std::int32_t x = 0, y = 0;  // from its geometry
    std::int32_t scale = 1;     // from its scale event, 1 to 8
};

struct Handlers {
    std::function<void(std::uint32_t name, std::string_view interface, std::uint32_t version)> on_global;
    std::function<void(std::uint32_t name)> on_global_remove;
    std::function<void(zwlr_layer_surface_v1* ls, std::uint32_t serial, std::uint32_t width, std::uint32_t height)>
        on_configure;
    std::function<void(zwlr_layer_surface_v1* ls)> on_closed;
    // The surface the pointer entered, before the motion to the entry position.
    std::function<void(wl_surface* surface)> on_pointer_enter;
    std::function<void(double x, double y)> on_motion;
    std::function<void(std::uint32_t button, bool pressed)> on_button;  // Linux codes: 272 left, 273 right, 274 middle
    std::function<void(double dx, double dy)> on_axis;
    std::function<void()> on_leave;
    std::function<void(wl_surface* surface)> on_kb_enter;
    // A press, a repeat (pressed) or a release (empty text).
    std::function<void(std::uint32_t keysym, std::string_view text, bool pressed)> on_key;
    std::function<void(std::uint32_t mask)> on_mods;  // mod_shift | mod_ctrl | mod_alt | mod_super
    std::function<void()> on_kb_leave;
};

// The glue's process-wide state.
struct Glue {
    Handlers handlers;
    std::array<Output, max_outputs> outputs;
    int output_count = 0;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    Keyboard kb;
    wl_cursor_theme* cursor_theme = nullptr;
    wl_cursor* cursor = nullptr;
    wl_surface* cursor_surface = nullptr;
    int bus_fd = -1;  // the session bus's descriptor, polled by the loop step when 0 or more
};
Glue& glue();
// Releases what the glue holds (seat devices, keymap, cursor) and forgets the outputs and
// handlers; before the display is disconnected.
void tq_reset();

// Handler registration.
void tq_set_handlers(decltype(Handlers::on_global) on_global, decltype(Handlers::on_configure) on_configure,
                     decltype(Handlers::on_closed) on_closed);
void tq_set_pointer_handlers(decltype(Handlers::on_motion) on_motion, decltype(Handlers::on_button) on_button,
                             decltype(Handlers::on_axis) on_axis);
void tq_set_pointer_leave(decltype(Handlers::on_leave) on_leave);
void tq_set_keyboard_handlers(decltype(Handlers::on_key) on_key, decltype(Handlers::on_mods) on_mods);
void tq_set_kb_leave(decltype(Handlers::on_kb_leave) on_kb_leave);

// Registry, seat and outputs.
enum class Kind : std::uint8_t {
    Compositor,
    Shm,
    Layer_Shell,
    Seat,
    Output,
    Data_Device_Manager,
    Session_Lock_Manager
};
wl_registry* tq_get_registry(wl_display* display);
void tq_registry_add_listener(wl_registry* registry);
// Binds a global; an output goes into the table (while fewer than 16 are there) with the
// listener that keeps its name and place.
void* tq_registry_bind(wl_registry* registry, std::uint32_t name, Kind kind, std::uint32_t version);
// Pointer and keyboard appear with the seat's capabilities, each once.
void tq_seat_init(wl_seat* seat);
wl_output* tq_output_by_name(std::string_view name);  // none for an empty name
int tq_output_count();
// The scale of the output of that name; for an empty or unknown name the largest of all
// outputs' (1 without any).
int tq_output_scale(std::string_view name);
std::string_view tq_output_name(int index);  // "" outside the table
// The table entry of a bound output, or none.
const Output* tq_output_of(const wl_output* output);

wl_surface* tq_create_surface(wl_compositor* compositor);
// XCURSOR_THEME (the default theme when unset) at XCURSOR_SIZE (24 when unset or not a
// number above 0); "left_ptr", else "default". False when the theme has neither.
bool tq_cursor_init(wl_compositor* compositor, wl_shm* shm);

// Layer surfaces (layer 0 background … 3 overlay; output none: the compositor's choice).
zwlr_layer_surface_v1* tq_get_layer_surface_on(zwlr_layer_shell_v1* shell, wl_surface* surface, wl_output* output,
                                               std::uint32_t layer, std::string_view name_space);
zwlr_layer_surface_v1* tq_get_layer_surface(zwlr_layer_shell_v1* shell, wl_surface* surface, std::uint32_t layer,
                                            std::string_view name_space);
inline constexpr std::uint32_t anchor_top = 1, anchor_bottom = 2, anchor_left = 4, anchor_right = 8;
void tq_ls_set_size(zwlr_layer_surface_v1* ls, std::uint32_t width, std::uint32_t height);
void tq_ls_set_anchor(zwlr_layer_surface_v1* ls, std::uint32_t anchor);
void tq_ls_set_exclusive(zwlr_layer_surface_v1* ls, std::int32_t zone);
void tq_ls_set_keyboard(zwlr_layer_surface_v1* ls, std::uint32_t mode);  // 0 none, 1 exclusive, 2 on demand
void tq_ls_ack(zwlr_layer_surface_v1* ls, std::uint32_t serial);
void tq_surface_commit(wl_surface* surface);

// Input regions.
wl_region* tq_create_region(wl_compositor* compositor);
void tq_region_add(wl_region* region, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void tq_set_input_region(wl_surface* surface, wl_region* region);  // none: the whole surface
void tq_region_destroy(wl_region* region);

// A shared-memory XRGB8888 buffer of width × height, mapped for the caller (who unmaps
// `pixels` of `bytes` when done); none when the sizes are bad or a step fails.
struct Shm_Buffer {
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    std::size_t bytes = 0;
};
std::optional<Shm_Buffer> tq_create_buffer(wl_shm* shm, std::int32_t width, std::int32_t height);
void tq_surface_attach_commit(wl_surface* surface, wl_buffer* buffer, std::int32_t width, std::int32_t height);

// The loop step: dispatches the display's events, waits up to `timeout_ms` (negative: no
// limit; shortened to the next key repeat) for the display, `extra_fd` (when 0 or more)
// and the bus descriptor, reads what the display sent, then fires a due key repeat. The
// caller reads the extra descriptor and the bus itself afterwards. The result is the
// number of descriptors that are ready.
enum class Pump_Error : std::uint8_t { Display, Poll };
std::expected<int, Pump_Error> tq_pump_fd(wl_display* display, int extra_fd, int timeout_ms);
std::expected<int, Pump_Error> tq_pump(wl_display* display, int timeout_ms);
// A repeat of the held key through on_key when one is due.
void tq_repeat_fire(std::int64_t now_ms);
std::int64_t tq_now_ms();  // monotonic

}  // namespace wl
