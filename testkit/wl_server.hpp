// A scripted Wayland compositor for client tests: core surfaces, regions, frame
// callbacks, outputs, one seat and xdg-shell windows, on libwayland-server in a
// thread of its own. Tests drive it with `run`, which executes a procedure on the
// server thread, where every libwayland-server call of the test belongs; the
// resources it records can be handed to the wl_*_send_* and xdg_*_send_* procedures.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/testkit.hpp"

struct wl_client;
struct wl_display;
struct wl_global;
struct wl_resource;
struct wl_interface;

namespace testkit {

struct Wl_Rect {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
};

struct Wl_Server_Surface {
    wl_resource* surface = nullptr;
    wl_resource* xdg_surface = nullptr;
    wl_resource* toplevel = nullptr;
    wl_resource* layer_surface = nullptr;
    struct Wl_Server_Object* popup = nullptr;  // the xdg_popup of a popup surface
    std::string layer_namespace;
    std::uint32_t layer = 0;
    std::string title, app_id;
    std::array<std::int32_t, 2> min_size{}, max_size{};
    std::uint32_t buffer_id = 0;                // the protocol id of the last buffer attached (0: none)
    std::array<std::int32_t, 2> buffer_size{};  // of a shared-memory buffer
    std::vector<std::uint8_t> buffer_bytes;     // its pixels as attached
    std::vector<std::string> requests;          // toplevel, xdg_surface and layer requests, by name, in order
    std::vector<std::string> layer_requests;    // layer requests with their arguments: "set_size 0 30"
    std::vector<std::uint32_t> acks;            // serials acknowledged
    std::vector<wl_resource*> frame_callbacks;  // not yet done
    int commits = 0;
    std::array<std::int32_t, 4> window_geometry{};
    std::int32_t buffer_scale = 1;
    bool opaque = false;
    bool input_region_set = false;
    std::vector<Wl_Rect> input_region;  // empty with input_region_set = everywhere
};

// A protocol object the server takes generically: each request it receives is recorded
// with its arguments ("set_anchor_rect 2 16 38 13"; objects as "interface#id", regions
// as their rectangles "[x y w h; …]", null as "nil"), and the objects it makes are
// generic too. Requests named destroy, release or unlock_and_destroy destroy it.
struct Wl_Server_Object {
    wl_resource* resource = nullptr;  // null once destroyed
    std::string interface;
    std::uint32_t id = 0, version = 0;
    std::vector<std::string> requests;
};

struct Wl_Server_Output {
    std::int32_t x = 0, y = 0, width = 1920, height = 1080, refresh = 60000, scale = 1, transform = 0;
    std::string make = "Tanvo", model = "Test", name = "TEST-1", description;
    wl_global* global = nullptr;
    std::vector<wl_resource*> resources;
};

struct Wl_Server_Options {
    std::uint32_t compositor_version = 6;
    std::uint32_t seat_version = 9;
    std::uint32_t seat_caps = 3;  // pointer | keyboard
    std::uint32_t wm_base_version = 7;
    bool second_seat = false;
    std::uint32_t layer_shell_version = 0;  // 0: no layer shell
    bool activation = false;                // offer xdg_activation_v1 (tokens are "token-1", "token-2" …)
    bool shm = false;                       // offer wl_shm
    // Globals served by generic objects, with their versions.
    std::vector<std::pair<const wl_interface*, std::uint32_t>> globals;
};

struct Wl_Server_State {
    wl_display* display = nullptr;
    std::vector<std::unique_ptr<Wl_Server_Surface>> surfaces;
    std::vector<std::unique_ptr<Wl_Server_Output>> outputs;
    std::vector<wl_resource*> regions;
    std::vector<std::vector<Wl_Rect>> region_rects;  // parallel to regions
    wl_global* seat_global = nullptr;
    std::vector<wl_resource*> seats, pointers, keyboards, touches;
    std::uint32_t seat_caps = 0;
    std::vector<std::uint32_t> pongs;
    std::vector<std::pair<std::string, wl_resource*>> activations;  // xdg_activation_v1.activate: token, surface
    std::vector<std::string> globals_bound;                         // "name vN" per bind
    wl_client* client = nullptr;                                    // the last client that connected
    std::vector<std::unique_ptr<Wl_Server_Object>> objects;         // generic objects, in the order made
    // Generic requests, wl_pointer.set_cursor, the wl_surface requests attach, damage_buffer,
    // set_buffer_scale and commit, the xdg_toplevel requests move, resize and
    // show_window_menu, in arrival order: "interface#id request args".
    std::vector<std::string> log;
    std::uint32_t tokens_made = 0;
    std::vector<std::shared_ptr<void>> owned;  // records the server's globals point at
    // Called after a generic object's request was recorded (on the server thread).
    std::function<void(Wl_Server_State&, Wl_Server_Object&, const std::string& request)> on_request;

    // The window made for the n-th get_toplevel, or null.
    Wl_Server_Surface* window(std::size_t n = 0);
    Wl_Server_Surface* surface_of(wl_resource* surface);
    // The surface with the n-th layer role, or null.
    Wl_Server_Surface* layer(std::size_t n = 0);
    // The surface of the n-th xdg_popup still alive, or null.
    Wl_Server_Surface* popup(std::size_t n = 0);
    // Sends xdg_popup.configure, then xdg_surface.configure.
    std::uint32_t configure_popup(Wl_Server_Surface& s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    // Sends xdg_toplevel.configure with the size and states, then xdg_surface.configure.
    std::uint32_t configure(Wl_Server_Surface& s, std::int32_t w, std::int32_t h,
                            std::vector<std::uint32_t> states = {});
    // Completes every pending frame callback of the surface.
    void frame_done(Wl_Server_Surface& s, std::uint32_t time = 0);
    Wl_Server_Output& add_output(Wl_Server_Output o);
    void remove_output(Wl_Server_Output& o);
    void set_seat_caps(std::uint32_t caps);
    std::uint32_t next_serial();
    // The n-th generic object made of an interface (destroyed ones count), or null.
    Wl_Server_Object* object(const std::string& interface, std::size_t n = 0);
    std::vector<Wl_Server_Object*> objects_of(const std::string& interface);
    // "interface#id" of a resource, as the records name it.
    static std::string name_of(wl_resource* r);
    // A generic object the server makes for the last client, to announce it in an event.
    Wl_Server_Object* create(const wl_interface* interface, std::uint32_t version);
    // Offers another generic global; null when `interface` is not one the server knows.
    wl_global* add_global(const wl_interface* interface, std::uint32_t version);
    // Log lines of one object ("request args"), or those starting with `prefix`.
    std::vector<std::string> log_of(wl_resource* r) const;
};

struct Wl_Server {
    struct Impl;
    Temp_Dir dir;
    std::string display;  // socket name inside dir
    std::unique_ptr<Impl> impl;
    Wl_Server();
    ~Wl_Server();
    Wl_Server(Wl_Server&&) noexcept;
    Wl_Server& operator=(Wl_Server&&) noexcept;

    // Runs fn on the server thread and waits for it; events it sends are flushed.
    void run(const std::function<void(Wl_Server_State&)>& fn);
    // Runs pred on the server thread until it holds or the deadline passes.
    bool wait(const std::function<bool(Wl_Server_State&)>& pred,
              std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));
    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client of this server.
    void export_env() const;
    // Ends the server thread; the clients' connections close.
    void stop();
};

std::expected<Wl_Server, std::string> start_wl_server(const Wl_Server_Options& options = {});

// A keymap in the compositor's form: a sealed memfd holding the text with its NUL.
struct Wl_Keymap {
    int fd = -1;
    std::uint32_t size = 0;
};
Wl_Keymap keymap_fd(const std::string& text);

}  // namespace testkit
