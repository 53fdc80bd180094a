// The application contract: a State, a Msg and one `App` naming their procedures,
// handed to `run`, which owns the process until the application ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/cmd.hpp"
#include "platform/backend.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/subs.hpp"
#include "veska/run/tray.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/a11y.hpp"

namespace gpu {
struct Renderer;
}

namespace veska {

struct Ui;
struct Theme;
struct Text_Engine;

enum class Error : std::uint8_t {
    None,
    Invalid_Node,
    Unbalanced_Scope,
    Out_Of_Memory,
    Platform,
    Gpu,
    Text,
    Disconnected,
    Already_Running
};
std::string_view name(Error e);

// The build context of one surface, typed with the application's message.
template <class M>
struct Ui_Of {
    Ui* core;
};

enum class Hide_Mode : std::uint8_t { Never, Always, Overlap };
// Auto-hide of a layer surface: always, or only while a window overlaps it.
struct Hide_Desc {
    Hide_Mode mode = Hide_Mode::Never;
    bool overlapped = false;
    float delay_ms = 0;  // ≤ 0: 400
    float strip = 0;     // thickness that stays sensitive while hidden; ≤ 0: 2
    friend bool operator==(const Hide_Desc&, const Hide_Desc&) = default;
};
// A rounded outline; the corners in `square` stay square.
struct Shape_Desc {
    float radius = 0;
    gpu::Corners square;
};

// One surface the application declares; surfaces are matched across calls by `tag`.
// How a surface stands, reported to the application when it changes.
struct Window_State {
    std::uint64_t tag = 0;
    platform::Vec2 size{};
    bool keyboard = false, maximized = false, fullscreen = false, tiled = false;
    float scale = 1;
    std::optional<platform::Vec2i> position;
};

struct Surface_Desc {
    std::uint64_t tag = 0;
    platform::Surface_Kind kind = platform::Surface_Kind::Window;
    std::string title;
    // The place the window shows (a folder, a document), in the program's own words. When it
    // changes, readers are told the window anew, as one that has just come up: they say its
    // new title before whatever the keys land on in it.
    std::string place;
    platform::Vec2 size{}, min_size{}, max_size{};  // layer: −1 on an axis spans the screen
    bool maximized = false, fullscreen = false;
    platform::Layer_Placement layer;
    std::string layer_output;    // the screen a layer surface sits on; empty: the desktop's choice
    bool no_auto_focus = false;  // a layer surface gaining the keyboard focuses nothing by itself
    // What is typed into it is a secret wherever its focus is (a lock screen and its preview):
    // readers are offered no typed character. A lock surface is so by itself.
    bool keys_secret = false;
    std::string applet_token;    // empty: TANVO_APPLET_TOKEN
    platform::Applet_Keyboard applet_keyboard = platform::Applet_Keyboard::On_Demand;
    std::string output;  // the screen a lock surface covers
    bool transparent = false;
    platform::Backdrop backdrop = platform::Backdrop::None;
    bool backdrop_areas = false;
    bool client_decoration = false, fixed_size = false;
    std::optional<platform::Vec2i> position;
    std::optional<std::uint64_t> parent;  // tag of the surface this window is transient for
    bool input_areas = false;
    Hide_Desc hide;
    Shape_Desc shape;
    std::optional<std::array<float, 4>> clear;
    Msg_Box on_close;  // sent when the user closes it; empty: closing ends the run
    Handler<Window_State> on_window_state;
};
template <class M>
void set_on_close(Surface_Desc& d, M msg) {
    d.on_close = box_msg(std::move(msg));
}

template <class S, class M>
struct App {
    std::string_view title;
    std::string_view app_id;
    platform::Vec2 size{};
    bool maximized = false;
    platform::Vec2 min_size{}, max_size{};
    std::array<float, 4> clear{};
    S (*init)() = nullptr;
    Cmd<M> (*start)(S& state) = nullptr;
    Cmd<M> (*update)(S& state, M msg) = nullptr;
    void (*view)(S& state, Ui_Of<M> ui) = nullptr;
    void (*surfaces)(S& state, std::vector<Surface_Desc>& out) = nullptr;
    bool has_on_close = false;
    M on_close{};
    // Sent once the GPU is back after the device was lost (every canvas lost with it).
    bool has_on_gpu_reset = false;
    M on_gpu_reset{};
    Handler<Window_State> on_window_state;  // the default window's
    bool single_instance = false;  // a later start hands its command line over and ends
    Handler<Relaunch> on_relaunch;
    bool (*keep_running)(S& state) = nullptr;
    void (*tray)(S& state, std::vector<Tray_Icon>& out) = nullptr;  // the tray icons it wants
    // A popup with a grab is about to open for a screen reader's click, which the display
    // server never saw as input: called just before, so that the program can tell it so (the
    // desktop's shell asks its compositor to let that grab be).
    void (*reader_popup)(S& state) = nullptr;
    // The application's own theme (used when its name is not empty), accent (linear;
    // all zero: none), adjustment of whichever theme is chosen, and accessibility choice.
    const Theme* theme = nullptr;
    std::array<float, 4> accent{};
    void (*adjust_theme)(Theme& t) = nullptr;
    std::optional<A11y_Prefs> a11y;
    std::optional<Titlebar_Override> titlebar;  // the application's own; else the desktop's
    void (*subscriptions)(S& state, std::vector<Sub<M>>& out) = nullptr;
};

// The application with its types erased; `user` is the typed application and state.
struct App_Core {
    std::string title, app_id;
    platform::Vec2 size{}, min_size{}, max_size{};
    bool maximized = false;
    std::array<float, 4> clear{};
    Msg_Box on_close;
    Msg_Box on_gpu_reset;
    Handler<Window_State> on_window_state;
    bool single_instance = false;
    Handler<Relaunch> on_relaunch;
    const Msg_Ops* msg_ops = nullptr;
    void* user = nullptr;
    void (*init)(void* user) = nullptr;
    Cmd_Core (*start)(void* user) = nullptr;
    // Leaves the command for the message in `out`, which is None on entry and is kept
    // untouched when the answer is None.
    void (*update)(void* user, Msg_Box& msg, Cmd_Core& out) = nullptr;
    void (*view)(void* user, Ui& ui) = nullptr;
    void (*surfaces)(void* user, std::vector<Surface_Desc>& out) = nullptr;
    bool (*keep_running)(void* user) = nullptr;
    void (*tray)(void* user, std::vector<Tray_Icon>& out) = nullptr;
    void (*reader_popup)(void* user) = nullptr;
    const Theme* theme = nullptr;
    std::array<float, 4> accent{};
    void (*adjust_theme)(Theme& t) = nullptr;
    std::optional<A11y_Prefs> a11y;
    std::optional<Titlebar_Override> titlebar;
    void (*subscriptions)(void* user, std::vector<Sub_Core>& out) = nullptr;
};

// What a run is started on. Empty fields take the system's own: the backend chosen from
// the environment and the monotonic clock. A run on the system's backend (no `backend`
// given) with no renderer or text hooks brings up its own Vulkan renderer and text
// engine; a caller that brings its own backend brings these too, or runs without them.
struct Run_Hooks {
    platform::Backend* backend = nullptr;  // owned by the caller when given
    double (*now_ms)(void* user) = nullptr;
    void* clock_user = nullptr;
    // The renderer: brought up after the backend, torn down before it; `draw` makes a frame.
    std::expected<void, std::string> (*gpu_init)(void* user, std::span<const char* const> extensions) = nullptr;
    void (*gpu_destroy)(void* user) = nullptr;
    bool (*draw)(void* user, Ui& ui, platform::Surface s) = nullptr;
    void* gpu_user = nullptr;
    // A renderer brought up by the caller: surfaces get drawables and GPU targets on it,
    // and their frames are produced and presented on it.
    gpu::Renderer* renderer = nullptr;
    // The command line a single instance hands over; empty: this process's own.
    std::span<const std::string> args;
    // The text engine.
    bool (*text_init)(void* user) = nullptr;
    void (*text_destroy)(void* user) = nullptr;
    void* text_user = nullptr;
    // A text engine brought up by the caller: every surface's tree measures and draws with it.
    Text_Engine* text = nullptr;
};

Error run_core(App_Core& app, const Run_Hooks& hooks);
// The backend the environment asks for: VESKA_BACKEND, then WAYLAND_DISPLAY, then DISPLAY
// (empty values count as unset). Its records are made with alloc.
enum class Backend_Kind : std::uint8_t { Wayland, X11 };
Backend_Kind backend_choice(std::string_view veska_backend, std::string_view wayland_display,
                            std::string_view display);
platform::Backend* default_backend(std::pmr::memory_resource* alloc);
// Large blocks get mappings of their own and go back to the system when freed, unless the
// user tuned glibc's threshold already.
void malloc_keep_large_blocks_mapped();

template <class S, class M>
Error run(const App<S, M>& app, const Run_Hooks& hooks = {}) {
    struct Typed {
        const App<S, M>* app;
        S state{};
        std::vector<Sub<M>> subs;
    } t{&app};
    App_Core c;
    c.title = app.title;
    c.app_id = app.app_id;
    c.size = app.size;
    c.min_size = app.min_size;
    c.max_size = app.max_size;
    c.maximized = app.maximized;
    c.clear = app.clear;
    c.theme = app.theme;
    c.accent = app.accent;
    c.adjust_theme = app.adjust_theme;
    c.a11y = app.a11y;
    c.titlebar = app.titlebar;
    if (app.has_on_close) c.on_close = box_msg(app.on_close);
    if (app.has_on_gpu_reset) c.on_gpu_reset = box_msg(app.on_gpu_reset);
    c.on_window_state = app.on_window_state;
    c.single_instance = app.single_instance;
    c.on_relaunch = app.on_relaunch;
    c.msg_ops = &msg_ops_of<M>;
    c.user = &t;
    if (app.init) c.init = [](void* u) { static_cast<Typed*>(u)->state = static_cast<Typed*>(u)->app->init(); };
    if (app.start)
        c.start = [](void* u) {
            auto* t = static_cast<Typed*>(u);
            return std::move(t->app->start(t->state).core);
        };
    if (app.update)
        c.update = [](void* u, Msg_Box& m, Cmd_Core& out) {
            auto* t = static_cast<Typed*>(u);
            M* msg = msg_get<M>(m);
            if (!msg) return;  // made for another message type
            Cmd<M> c = t->app->update(t->state, std::move(*msg));
            if (c.core.kind != Cmd_Kind::None) out = std::move(c.core);
        };
    if (app.view)
        c.view = [](void* u, Ui& ui) {
            auto* t = static_cast<Typed*>(u);
            t->app->view(t->state, Ui_Of<M>{&ui});
        };
    if (app.surfaces)
        c.surfaces = [](void* u, std::vector<Surface_Desc>& out) {
            auto* t = static_cast<Typed*>(u);
            t->app->surfaces(t->state, out);
        };
    if (app.keep_running)
        c.keep_running = [](void* u) {
            auto* t = static_cast<Typed*>(u);
            return t->app->keep_running(t->state);
        };
    if (app.reader_popup)
        c.reader_popup = [](void* u) {
            auto* t = static_cast<Typed*>(u);
            t->app->reader_popup(t->state);
        };
    if (app.tray)
        c.tray = [](void* u, std::vector<Tray_Icon>& out) {
            auto* t = static_cast<Typed*>(u);
            t->app->tray(t->state, out);
        };
    if (app.subscriptions)
        c.subscriptions = [](void* u, std::vector<Sub_Core>& out) {
            auto* t = static_cast<Typed*>(u);
            t->subs.clear();
            t->app->subscriptions(t->state, t->subs);
            for (Sub<M>& s : t->subs) out.push_back(std::move(s.core));
        };
    return run_core(c, hooks);
}

}  // namespace veska
