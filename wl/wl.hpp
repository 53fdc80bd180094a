// The classic panel's and dock's Wayland side over the glue: the connection and its globals,
// the one layer surface on a named output with its size, the input hooks the program
// installs (fed by the glue's callbacks), input regions, keyboard interactivity, the
// Vulkan surface hook of the framework's embedded windows, and starting programs.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct wl_compositor;
struct wl_data_device_manager;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace morrin {
enum class Mouse_Button : std::uint8_t;
}

namespace wl {

struct Rect {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
};

struct Client {
    std::string program = "tanvo-panel";  // the first word of its diagnostics
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    wl_seat* seat = nullptr;
    wl_data_device_manager* ddm = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer_surface = nullptr;
    std::int32_t width = 0, height = 0;  // as last configured
    bool configured = false;             // a configure arrived
    bool closed = false;                 // the compositor closed the layer surface
    std::string last_error;              // why the surface could not be made
    bool fail_no_output = false;         // because the named output is missing
    // Hooks the program installs; an empty one drops its event.
    std::function<void(std::int32_t width, std::int32_t height)> on_resize;
    std::function<void(float x, float y)> on_pointer_motion;
    std::function<void(morrin::Mouse_Button button, bool down)> on_pointer_button;
    std::function<void(float dx, float dy)> on_pointer_axis;
    std::function<void()> on_pointer_leave;
    std::function<void(std::uint32_t keysym, std::string_view text, bool pressed)> on_key;
    std::function<void(std::uint32_t mask)> on_mods;
    std::function<void()> on_kb_leave;
};
Client& client();

// The glue's callbacks: globals bound by interface name (layer shell 1, compositor up to
// 4, shm 1, seat 1 with its pointer and keyboard, data device manager up to 3, outputs up
// to 4); configures acknowledged and kept; pointer buttons 272, 273, 274 as the
// framework's Left, Right, Middle.
void _global_c(std::uint32_t name, std::string_view interface, std::uint32_t version);
void _configure_c(zwlr_layer_surface_v1* ls, std::uint32_t serial, std::uint32_t width, std::uint32_t height);
void _closed_c(zwlr_layer_surface_v1* ls);
void _motion_c(double x, double y);
void _leave_c();
void _button_c(std::uint32_t button, bool pressed);
void _axis_c(double dx, double dy);
void _key_c(std::uint32_t keysym, std::string_view text, bool pressed);
void _mods_c(std::uint32_t mask);
void _kb_leave_c();
// Registers the callbacks above with the glue.
void install_callbacks();

// Connects to the display (`name` none: WAYLAND_DISPLAY), binds the globals in two
// roundtrips and loads the cursor. The failure says what is missing.
std::expected<void, std::string> connect(const char* name = nullptr);
struct Layer_Options {
    std::string output;       // by name; empty: the compositor's choice
    std::uint32_t layer = 2;  // top
    std::string name_space;
    std::uint32_t anchor = 0;
    std::uint32_t width = 0, height = 0;
    std::int32_t exclusive = 0;
    std::uint32_t keyboard = 0;
};
// Makes the surface and its layer role and commits it; a missing output sets
// `fail_no_output`. Either failure is kept in `last_error` too.
std::expected<void, std::string> open_layer_surface(const Layer_Options& o);
// Roundtrips until the first configure (at most `rounds`); false when the display failed,
// the surface was closed or no configure came.
bool wait_configured(int rounds = 200);
// Drops the surface, the glue's objects and the connection.
void disconnect();

// The surface's input region (an empty list: no pointer input), committed.
void input_region(std::span<const Rect> rects);
// Keyboard interactivity: 0 none, 1 exclusive, 2 on demand; committed.
void set_keyboard_focus(std::uint32_t mode);

// The framework's embedded-window surface maker for the client's surface, and the Vulkan
// loader's vkGetInstanceProcAddr it is handed with (none when there is no loader).
bool create_surface(void* instance, void* user, std::uint64_t* out);
void* vk_get_instance_proc_addr();
// A Vulkan surface on any Wayland surface, for programs with several (messages begin with
// `program`); false (and a line) when it cannot be made, false alone without a surface.
bool create_wayland_surface(void* instance, wl_display* display, wl_surface* surface, std::uint64_t* out,
                            std::string_view program);

// A shell command line, detached; nothing for an empty one.
void spawn(std::string_view command);
// An application's command line through tanvo-launch, as one quoted word.
void launch_app(std::string_view command);
// The line launch_app runs.
std::string launch_line(std::string_view command);

}  // namespace wl
