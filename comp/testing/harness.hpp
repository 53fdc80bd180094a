// Test support: the real compositor started headless with private state, and a small
// Wayland client that opens windows, layer surfaces, locks and a virtual keyboard.
#pragma once

#include "testkit/testkit.hpp"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_keyboard;
struct wl_surface;
struct wl_output;
struct wl_buffer;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct xdg_activation_v1;
struct wl_pointer;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zxdg_decoration_manager_v1;

namespace comptest {

struct Comp_Options {
    int outputs = 1;
    std::vector<std::string> args;
    std::vector<std::string> env;                     // extra NAME=value
    std::map<std::string, std::string> config_files;  // name (may hold a folder) → text in the config folder
    std::map<std::string, std::string> programs;      // fake programs put first in PATH (shell scripts)
    bool wait_ready = true;
    std::filesystem::path binary;  // the compositor to run; empty: the built software one (comp_binary)
    // The screen locker the compositor starts is a stand-in (`tanvo-locker` first on PATH) that
    // hands the connection the compositor made for it to the test (`next_locker`), unless
    // `programs` holds a locker of its own (which may run `stand_in_locker_command`).
    bool stand_in_locker = false;
};

// A compositor process with its own runtime and configuration folders.
struct Comp {
    testkit::Temp_Dir dir;
    std::filesystem::path runtime, config, bin;
    testkit::Process proc;
    std::string display;
    int locker_listen = -1;  // where the stand-in lockers hand their connections over
    Comp() = default;
    Comp(const Comp&) = delete;
    Comp& operator=(const Comp&) = delete;
    ~Comp();
    std::string log() const { return proc.log_text(); }
    bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }
    bool wait_log(const std::string& text, int ms = 10000) const;
    std::string runtime_file(const std::string& name) const;
    // The wait status once the process has exited by itself, -1 after `ms`.
    int wait_exit(int ms = 10000);
};
std::unique_ptr<Comp> start_comp(const Comp_Options& o = {});
// The stand-in locker's shell command, for a test's own locker that hands its connection over
// only at times.
std::string stand_in_locker_command();
std::filesystem::path comp_binary();
// The soft descriptor limit ("Max open files") of a process, from /proc; 0 when unreadable.
unsigned long long soft_descriptor_limit(pid_t pid);
// The processor time a process has used, user and system, in seconds.
double cpu_seconds(pid_t pid);

struct Window;
struct Layer;
struct Lock;

struct Client {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    xdg_wm_base* wm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    ext_session_lock_manager_v1* lock_mgr = nullptr;
    zwp_virtual_keyboard_manager_v1* vkbd_mgr = nullptr;
    zwlr_virtual_pointer_manager_v1* vptr_mgr = nullptr;
    xdg_activation_v1* activation = nullptr;
    wl_pointer* pointer = nullptr;
    wl_surface* ptr_focus = nullptr;  // the surface under the pointer, as the client was told
    double ptr_x = 0, ptr_y = 0;      // surface-local position of the last enter or motion
    std::uint32_t last_serial = 0;    // of the last enter, button or key event
    // A token for activating another surface, asked for with the focused `surface`.
    std::string activation_token(wl_surface* surface);
    struct Output {
        wl_output* output;
        std::string name;
        int width = 0, height = 0;
    };
    std::vector<Output> outputs;
    wl_surface* kb_focus = nullptr;  // the surface with keyboard focus, as the client was told
    int kb_enters = 0;
    // Keys as the client read them through the keymap it was last sent.
    struct Key_Seen {
        std::uint32_t keysym;
        bool pressed;
        bool ctrl, shift, alt, super;  // held at the time
        std::uint32_t code;            // the key's evdev code
    };
    std::vector<Key_Seen> keys;
    std::uint32_t mods_depressed = 0;
    struct Button_Seen {
        std::uint32_t button;
        bool pressed;
    };
    std::vector<Button_Seen> buttons;
    double scrolled_v = 0, scrolled_h = 0;  // sums of axis values
    int frames = 0;                         // pointer frames
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* key_state = nullptr;

    int stand_in = -1;  // a stand-in locker's hand-over: it runs until this closes
    ~Client();
    bool roundtrip();
    // Dispatches until pred() holds or `ms` passed.
    template <class Pred>
    bool until(Pred pred, int ms = 5000);
    bool dispatch_once(int ms);
    wl_buffer* buffer(int w, int h, std::uint32_t argb);
};
std::unique_ptr<Client> connect(const Comp& c);
// A client on a connection already made (of the compositor's, handed over); null when it broke.
std::unique_ptr<Client> connect_fd(int fd);
// The connection the compositor made for the next stand-in locker it starts
// (Comp_Options::stand_in_locker), the only one the session lock is offered on, and the
// stand-in's hand-over: it runs until that closes. -1 for both when none came within `ms`.
struct Locker_Connection {
    int fd = -1, stand_in = -1;
};
Locker_Connection next_locker_connection(Comp& c, int ms = 30000);
// The same as a client; the stand-in runs until the client is gone. Null when none came.
std::unique_ptr<Client> next_locker(Comp& c, int ms = 30000);

struct Window {
    Client* client;
    wl_surface* surface = nullptr;
    xdg_surface* xsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int conf_w = 0, conf_h = 0;
    int bound_w = 0, bound_h = 0;  // the last configure_bounds
    bool activated = false, maximized = false, fullscreen = false, suspended = false;
    bool closed = false;
    std::uint32_t pending_serial = 0;
    int configures = 0;
    ~Window();
    // Acks the last configure and commits a buffer of the configured size (or w × h) in
    // one colour.
    void draw(int w = 0, int h = 0, std::uint32_t argb = 0xff336699);
};
// A window of w × h; `fixed` makes its minimum and maximum size w × h; `before_commit`
// runs before the first commit (to add protocol objects a fresh surface needs).
std::unique_ptr<Window> open_window(Client& c, const char* app_id, int w = 400, int h = 300, bool fixed = false,
                                    const std::function<void(Window&)>& before_commit = {});
// Commits the window again with a frame callback and waits up to 30 s for it: the
// compositor drew it.
bool draws_a_frame(Client& c, Window& win);

// Many windows of one client opened together, for the tests and benchmarks of many
// windows: every window is made, then configured, then drawn (one shared buffer) with a
// round trip per step, not per window. The proxies are left to the connection, and the
// record stays where it is while the connection lives (the serials are written in place).
struct Many_Windows {
    std::vector<wl_surface*> surfaces;
    std::vector<xdg_surface*> xsurfaces;
    std::vector<xdg_toplevel*> toplevels;
    std::deque<std::uint32_t> serials;  // of each window's last configure
};
// False when the connection broke or a window got no configure.
bool open_many_windows(Client& c, const char* app_id, int count, Many_Windows& out, int w = 64, int h = 48);
// Ends the client's connection at once, as a program that exits does: the compositor sees
// its socket close with every object still there.
void cut_connection(Client& c);

struct Layer {
    Client* client;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    int conf_w = -1, conf_h = -1;
    std::uint32_t serial = 0, acked = 0;
    int configures = 0;
    bool closed = false;
    ~Layer();
    void draw();  // a frame, acknowledging the last configure when it is new
};
struct Layer_Spec {
    int output = -1;  // index into Client::outputs, -1 for none
    std::uint32_t layer = 2;
    const char* name = "test";
    int width = 0, height = 0;
    std::uint32_t anchor = 0;
    int zone = 0;
    int margin[4] = {0, 0, 0, 0};  // top right bottom left
    std::uint32_t keyboard = 0;
};
std::unique_ptr<Layer> open_layer(Client& c, const Layer_Spec& spec);

struct Lock {
    Client* client;
    ext_session_lock_v1* lock = nullptr;
    bool locked = false, finished = false;
    struct Surface {
        Lock* lock;
        wl_surface* surface;
        ext_session_lock_surface_v1* ls;
        int w = 0, h = 0;
        std::uint32_t serial = 0;
    };
    std::vector<std::unique_ptr<Surface>> surfaces;
    ~Lock();
    // One lock surface on every output, drawn once configured.
    void cover_outputs();
    void unlock();
};
std::unique_ptr<Lock> lock_session(Client& c);
// An ordinary program's try at the session lock: whether it was offered the manager, and,
// binding the global `name` as the manager anyway (0: not), whether the bind held and the lock
// it asked for locked.
struct Lock_Try {
    bool offered = false, bound = false, locked = false;
};
Lock_Try try_to_lock(const Comp& c, std::uint32_t name = 0);
// The names of the globals a new client is not offered, below the highest it is: where a program
// would look for a hidden one.
std::vector<std::uint32_t> globals_not_offered(const Comp& c);

// A virtual keyboard with the default keymap; keys are evdev codes.
struct Keyboard {
    Client* client;
    zwp_virtual_keyboard_v1* kb = nullptr;
    std::uint32_t time = 1;
    ~Keyboard();
    void key(std::uint32_t code, bool pressed);
    void mods(std::uint32_t depressed, std::uint32_t locked = 0);
    // Presses and releases a chord: modifier keys first, then `key`.
    void chord(std::initializer_list<std::uint32_t> mod_keys, std::uint32_t key);
};
std::unique_ptr<Keyboard> virtual_keyboard(Client& c);

// A virtual pointer moving over the whole layout (`width` × `height`).
struct Pointer {
    Client* client;
    zwlr_virtual_pointer_v1* ptr = nullptr;
    int width = 0, height = 0;
    std::uint32_t time = 1;
    ~Pointer();
    void move_to(int x, int y);
    // A relative motion, as a mouse sends it, `ms` after the previous event.
    void move_by(double dx, double dy, std::uint32_t ms = 1);
    void button(std::uint32_t code, bool pressed);
    // One wheel notch of vertical scrolling (`steps` > 0 scrolls down) as a wheel sends it.
    void wheel(int steps);
};
std::unique_ptr<Pointer> virtual_pointer(Client& c, int width, int height);

// The global `iface` of the client's registry, bound at `version`; null when it is not offered.
void* bind_global(Client& c, const wl_interface* iface, std::uint32_t version);

// Binds the decoration manager, which the harness client does not know.
zxdg_decoration_manager_v1* decoration_manager(Client& cl);

template <class Pred>
bool Client::until(Pred pred, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!dispatch_once(static_cast<int>(std::min<long>(left.count(), 50)))) return false;
    }
    return true;
}

// A process of its own, forked, that runs `work`, writes its one-byte answer on a pipe and
// holds what it made (or runs `then`) until the test ends it. It holds none of the test's
// descriptors (the test's own connections stay the test's alone).
struct Helper {
    pid_t pid = -1;
    int answer = -1;
    Helper() = default;
    Helper(Helper&& o) noexcept : pid(std::exchange(o.pid, -1)), answer(std::exchange(o.answer, -1)) {}
    Helper& operator=(Helper&&) = delete;
    ~Helper() { end(); }
    // Its answer, -1 when none came in `ms`.
    int wait_answer(int ms = 20000) const;
    // Whether it has not ended (by itself or killed).
    bool running() const;
    void end();
};
Helper fork_helper(const std::function<char()>& work, const std::function<void()>& then = {});

// A connection to the Unix socket at `path` that says nothing; -1 when none was made.
int raw_connection(const std::filesystem::path& path);
// A connection to the compositor `c` made by a child that hands it back and ends, so that the
// connection's credentials name a process that is gone; -1 when none came.
int handed_back_connection(const Comp& c);
// What a program whose children connect, hand their sockets back and end does to fill the
// clients' budget: `connections` such connections, saying nothing, then a pool of 4 KiB made
// on each of the last `pooled` of them. They stay open until the calling process ends.
void flood_with_handed_back(const Comp& c, int connections, int pooled);
// In a helper: a client that maps a w × h window and makes `pools` pools more of one 4 KiB
// memfd; 1 when it is still connected after them, 0 when it was cut off, 2 when it could
// not connect. It is kept open, unread, until the helper ends (`shown_client`).
char window_client(const Comp& c, int w, int h, int pools);
std::unique_ptr<Client>& shown_client();

}  // namespace comptest
