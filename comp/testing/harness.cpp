#include "comp/testing/harness.hpp"

#include "ext-session-lock-v1-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace comptest {

std::filesystem::path comp_binary() {
    return testkit::program_dir() / "tanvo-comp-pixman";
}

unsigned long long soft_descriptor_limit(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(f, line);)
        if (line.starts_with("Max open files")) return std::strtoull(line.c_str() + 26, nullptr, 10);
    return 0;
}

double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(f), {});
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool Comp::wait_log(const std::string& text, int ms) const {
    return testkit::wait_for([&] { return log_has(text); }, std::chrono::milliseconds(ms));
}

int Comp::wait_exit(int ms) {
    int status = -1;
    bool done = testkit::wait_for(
        [&] {
            if (proc.pid <= 0) return true;
            if (waitpid(proc.pid, &status, WNOHANG) != proc.pid) return false;
            proc.pid = -1;
            return true;
        },
        std::chrono::milliseconds(ms));
    return done ? status : -1;
}

std::string Comp::runtime_file(const std::string& name) const {
    std::ifstream f(runtime / name);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

Comp::~Comp() {
    if (locker_listen >= 0) close(locker_listen);
}

// It hands the connection the compositor made for it (its WAYLAND_SOCKET) to the test over the
// hand-over socket, keeps no copy, and runs until the test closes its end. Started without one
// it ends at once.
std::string stand_in_locker_command() {
    return R"(exec python3 -c '
import os, socket
fd = int(os.environ["WAYLAND_SOCKET"])
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(os.environ["TQ_LOCKER_HANDOVER"])
socket.send_fds(s, [b"l"], [fd])
os.close(fd)
s.recv(1)
')";
}

namespace {

int listen_at(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 16) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace

std::unique_ptr<Comp> start_comp(const Comp_Options& o) {
    auto c = std::make_unique<Comp>();
    c->runtime = c->dir.path / "run";
    c->config = c->dir.path / "config";
    c->bin = c->dir.path / "bin";
    std::filesystem::create_directories(c->runtime);
    std::filesystem::permissions(c->runtime, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(c->config / "tanvo");
    std::filesystem::create_directories(c->bin);
    for (auto& [name, text] : o.config_files) {
        std::filesystem::create_directories((c->config / "tanvo" / name).parent_path());
        std::ofstream(c->config / "tanvo" / name) << text;
    }
    std::map<std::string, std::string> programs = o.programs;
    std::vector<std::string> extra_env;
    if (o.stand_in_locker) {
        const std::filesystem::path handover = c->dir.path / "locker.sock";
        c->locker_listen = listen_at(handover);
        if (c->locker_listen < 0) return nullptr;
        programs.try_emplace("tanvo-locker", stand_in_locker_command());
        extra_env.push_back("TQ_LOCKER_HANDOVER=" + handover.string());
    }
    for (auto& [name, text] : programs) {
        auto p = c->bin / name;
        std::ofstream(p) << "#!/bin/sh\n" << text << "\n";
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
    // Programs the compositor would start on its own stay absent unless a test provides them.
    std::string path = c->bin.string() + ":/usr/bin:/bin";
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + c->runtime.string(),
                                    "XDG_CONFIG_HOME=" + c->config.string(),
                                    "WLR_BACKENDS=headless",
                                    "WLR_RENDERER=pixman",
                                    "WLR_HEADLESS_OUTPUTS=" + std::to_string(o.outputs),
                                    "WLR_LIBINPUT_NO_DEVICES=1",
                                    "TQ_HARNESS=1",
                                    "WAYLAND_DISPLAY=",
                                    "DISPLAY=",
                                    "TANVO_STARTUP=",
                                    "PATH=" + path};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    for (const std::string& e : o.env) {
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& x) { return x.starts_with(name); });
        env.push_back(e);
    }
    std::vector<std::string> argv = {(o.binary.empty() ? comp_binary() : o.binary).string()};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    auto p = testkit::spawn(argv, {.env = env, .log = c->dir.path / "comp.log"});
    if (!p) return nullptr;
    c->proc = std::move(*p);
    if (!o.wait_ready) return c;
    const std::string mark = "WAYLAND_DISPLAY=";
    if (!c->wait_log(" running \xe2\x80\x94 " + mark)) return nullptr;
    std::string log = c->log();
    std::size_t at = log.find(" running \xe2\x80\x94 " + mark);
    at = log.find(mark, at) + mark.size();
    c->display = log.substr(at, log.find(' ', at) - at);
    return c;
}

namespace {

void registry_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t version) {
    auto* c = static_cast<Client*>(data);
    auto is = [&](const wl_interface& i) { return std::strcmp(iface, i.name) == 0; };
    if (is(wl_compositor_interface))
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(reg, name, &wl_compositor_interface, 4));
    else if (is(wl_shm_interface)) c->shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
    else if (is(wl_seat_interface))
        c->seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 5));
    else if (is(xdg_wm_base_interface))
        c->wm = static_cast<xdg_wm_base*>(wl_registry_bind(reg, name, &xdg_wm_base_interface, std::min<std::uint32_t>(version, 6)));
    else if (is(zwlr_layer_shell_v1_interface))
        c->layer_shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(reg, name, &zwlr_layer_shell_v1_interface, std::min<std::uint32_t>(version, 4)));
    else if (is(ext_session_lock_manager_v1_interface))
        c->lock_mgr = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(reg, name, &ext_session_lock_manager_v1_interface, 1));
    else if (is(zwp_virtual_keyboard_manager_v1_interface))
        c->vkbd_mgr = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(reg, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (is(zwlr_virtual_pointer_manager_v1_interface))
        c->vptr_mgr = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (is(xdg_activation_v1_interface))
        c->activation = static_cast<xdg_activation_v1*>(wl_registry_bind(reg, name, &xdg_activation_v1_interface, 1));
    else if (is(wl_output_interface)) {
        auto* o = static_cast<wl_output*>(wl_registry_bind(reg, name, &wl_output_interface, 4));
        c->outputs.push_back({o, "", 0, 0});
    }
}
void registry_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {registry_global, registry_remove};

void wm_ping(void*, xdg_wm_base* wm, std::uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener wm_listener = {wm_ping};

Client::Output* output_of(Client* c, wl_output* o) {
    for (auto& x : c->outputs)
        if (x.output == o) return &x;
    return nullptr;
}
void out_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
void out_mode(void* data, wl_output* o, std::uint32_t flags, int32_t w, int32_t h, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    if (auto* x = output_of(static_cast<Client*>(data), o)) x->width = w, x->height = h;
}
void out_done(void*, wl_output*) {}
void out_scale(void*, wl_output*, int32_t) {}
void out_name(void* data, wl_output* o, const char* name) {
    if (auto* x = output_of(static_cast<Client*>(data), o)) x->name = name;
}
void out_desc(void*, wl_output*, const char*) {}
const wl_output_listener output_listener = {out_geometry, out_mode, out_done, out_scale, out_name, out_desc};

void kb_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* c = static_cast<Client*>(data);
    void* map = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0
                    ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                    : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED) return;
    if (!c->xkb) c->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* km = xkb_keymap_new_from_buffer(c->xkb, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (!km) return;
    if (c->key_state) xkb_state_unref(c->key_state);
    if (c->keymap) xkb_keymap_unref(c->keymap);
    c->keymap = km;
    c->key_state = xkb_state_new(km);
}
void kb_enter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface* s, wl_array*) {
    auto* c = static_cast<Client*>(data);
    c->last_serial = serial;
    c->kb_focus = s;
    ++c->kb_enters;
}
void kb_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface* s) {
    auto* c = static_cast<Client*>(data);
    if (c->kb_focus == s) c->kb_focus = nullptr;
}
void kb_key(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    auto* c = static_cast<Client*>(data);
    c->last_serial = serial;
    if (!c->key_state) return;
    auto held = [&](const char* name) {
        return xkb_state_mod_name_is_active(c->key_state, name, XKB_STATE_MODS_DEPRESSED) > 0;
    };
    c->keys.push_back({xkb_state_key_get_one_sym(c->key_state, key + 8), state == WL_KEYBOARD_KEY_STATE_PRESSED,
                       held(XKB_MOD_NAME_CTRL), held(XKB_MOD_NAME_SHIFT), held(XKB_MOD_NAME_ALT),
                       held(XKB_MOD_NAME_LOGO), key});
}
void kb_mods(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
             std::uint32_t locked, std::uint32_t group) {
    auto* c = static_cast<Client*>(data);
    c->mods_depressed = depressed;
    if (c->key_state) xkb_state_update_mask(c->key_state, depressed, latched, locked, 0, 0, group);
}
void kb_repeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboard_listener = {kb_keymap, kb_enter, kb_leave, kb_key, kb_mods, kb_repeat};

void p_enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
    auto* c = static_cast<Client*>(data);
    c->ptr_focus = s;
    c->ptr_x = wl_fixed_to_double(x);
    c->ptr_y = wl_fixed_to_double(y);
    c->last_serial = serial;
}
void p_leave(void* data, wl_pointer*, std::uint32_t, wl_surface* s) {
    auto* c = static_cast<Client*>(data);
    if (c->ptr_focus == s) c->ptr_focus = nullptr;
}
void p_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* c = static_cast<Client*>(data);
    c->ptr_x = wl_fixed_to_double(x);
    c->ptr_y = wl_fixed_to_double(y);
}
void p_button(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button, std::uint32_t state) {
    auto* c = static_cast<Client*>(data);
    c->last_serial = serial;
    c->buttons.push_back({button, state == WL_POINTER_BUTTON_STATE_PRESSED});
}
void p_axis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    auto* c = static_cast<Client*>(data);
    (axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? c->scrolled_v : c->scrolled_h) += wl_fixed_to_double(value);
}
void p_frame(void* data, wl_pointer*) { ++static_cast<Client*>(data)->frames; }
void p_axis_source(void*, wl_pointer*, std::uint32_t) {}
void p_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void p_axis_discrete(void*, wl_pointer*, std::uint32_t, int32_t) {}
void p_axis_value120(void*, wl_pointer*, std::uint32_t, int32_t) {}
void p_axis_relative(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
const wl_pointer_listener pointer_listener = {p_enter,       p_leave,         p_motion,         p_button,
                                              p_axis,        p_frame,         p_axis_source,    p_axis_stop,
                                              p_axis_discrete, p_axis_value120, p_axis_relative};

}  // namespace

namespace {

// The client's globals, listeners and first round trips on its display.
std::unique_ptr<Client> client_on(wl_display* display) {
    if (!display) return nullptr;
    auto c = std::make_unique<Client>();
    c->display = display;
    c->registry = wl_display_get_registry(c->display);
    wl_registry_add_listener(c->registry, &registry_listener, c.get());
    c->roundtrip();
    if (c->wm) xdg_wm_base_add_listener(c->wm, &wm_listener, nullptr);
    for (auto& o : c->outputs) wl_output_add_listener(o.output, &output_listener, c.get());
    if (c->seat) {
        c->keyboard = wl_seat_get_keyboard(c->seat);
        wl_keyboard_add_listener(c->keyboard, &keyboard_listener, c.get());
        c->pointer = wl_seat_get_pointer(c->seat);
        wl_pointer_add_listener(c->pointer, &pointer_listener, c.get());
    }
    if (!c->roundtrip()) return nullptr;
    return c;
}

// Receives one descriptor sent on `socket`; -1 when none came.
int receive_fd(int socket) {
    char byte;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (recvmsg(socket, &msg, MSG_CMSG_CLOEXEC) != 1) return -1;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    if (!cm || cm->cmsg_type != SCM_RIGHTS || cm->cmsg_len != CMSG_LEN(sizeof(int))) return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(cm), sizeof fd);
    return fd;
}

}  // namespace

std::unique_ptr<Client> connect(const Comp& comp) {
    std::string path = (comp.runtime / comp.display).string();
    return client_on(wl_display_connect(path.c_str()));
}

std::unique_ptr<Client> connect_fd(int fd) {
    wl_display* d = wl_display_connect_to_fd(fd);
    if (!d) close(fd);
    return client_on(d);
}

Locker_Connection next_locker_connection(Comp& c, int ms) {
    pollfd p{c.locker_listen, POLLIN, 0};
    if (c.locker_listen < 0 || poll(&p, 1, ms) != 1) return {};
    const int handover = accept4(c.locker_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (handover < 0) return {};
    pollfd q{handover, POLLIN, 0};
    const int fd = poll(&q, 1, ms) == 1 ? receive_fd(handover) : -1;
    if (fd < 0) {
        close(handover);
        return {};
    }
    return {fd, handover};
}

std::unique_ptr<Client> next_locker(Comp& c, int ms) {
    const Locker_Connection l = next_locker_connection(c, ms);
    std::unique_ptr<Client> locker = l.fd >= 0 ? connect_fd(l.fd) : nullptr;
    if (!locker) {
        if (l.stand_in >= 0) close(l.stand_in);
        return nullptr;
    }
    locker->stand_in = l.stand_in;
    return locker;
}

Client::~Client() {
    auto drop = [](void* proxy) {
        if (proxy) wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
    };
    for (auto& o : outputs) drop(o.output);
    for (void* p : {static_cast<void*>(pointer), static_cast<void*>(vptr_mgr), static_cast<void*>(activation),
                    static_cast<void*>(keyboard), static_cast<void*>(seat), static_cast<void*>(compositor),
                    static_cast<void*>(shm), static_cast<void*>(wm), static_cast<void*>(layer_shell),
                    static_cast<void*>(lock_mgr), static_cast<void*>(vkbd_mgr), static_cast<void*>(registry)})
        drop(p);
    if (display) wl_display_disconnect(display);
    if (stand_in >= 0) close(stand_in);
    if (key_state) xkb_state_unref(key_state);
    if (keymap) xkb_keymap_unref(keymap);
    if (xkb) xkb_context_unref(xkb);
}

Lock::~Lock() {
    // Client-side only: a lock dropped without unlocking stays locked for the compositor.
    for (auto& s : surfaces) {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s->ls));
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s->surface));
    }
    if (lock) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(lock));
}

Keyboard::~Keyboard() {
    if (kb) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(kb));
}

bool Client::roundtrip() { return wl_display_roundtrip(display) >= 0; }

bool Client::dispatch_once(int ms) {
    if (wl_display_dispatch_pending(display) < 0) return false;
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    wl_display_flush(display);
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r > 0) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

wl_buffer* Client::buffer(int w, int h, std::uint32_t argb) {
    int stride = w * 4, size = stride * h;
    int fd = memfd_create("comp-test", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    for (int i = 0; i < w * h; ++i) static_cast<std::uint32_t*>(map)[i] = argb;
    munmap(map, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return b;
}

// ---- windows ----

namespace {
void xs_configure(void* data, xdg_surface*, std::uint32_t serial) {
    auto* w = static_cast<Window*>(data);
    w->pending_serial = serial;
    ++w->configures;
}
const xdg_surface_listener xs_listener = {xs_configure};

void tl_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
    auto* w = static_cast<Window*>(data);
    w->conf_w = width;
    w->conf_h = height;
    w->activated = w->maximized = w->fullscreen = w->suspended = false;
    auto* s = static_cast<std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        if (s[i] == XDG_TOPLEVEL_STATE_ACTIVATED) w->activated = true;
        if (s[i] == XDG_TOPLEVEL_STATE_MAXIMIZED) w->maximized = true;
        if (s[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) w->fullscreen = true;
        if (s[i] == XDG_TOPLEVEL_STATE_SUSPENDED) w->suspended = true;
    }
}
void tl_close(void* data, xdg_toplevel*) { static_cast<Window*>(data)->closed = true; }
void tl_bounds(void* data, xdg_toplevel*, int32_t width, int32_t height) {
    auto* w = static_cast<Window*>(data);
    w->bound_w = width;
    w->bound_h = height;
}
void tl_caps(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener tl_listener = {tl_configure, tl_close, tl_bounds, tl_caps};
}  // namespace

std::unique_ptr<Window> open_window(Client& c, const char* app_id, int w, int h, bool fixed,
                                    const std::function<void(Window&)>& before_commit) {
    auto win = std::make_unique<Window>();
    win->client = &c;
    win->surface = wl_compositor_create_surface(c.compositor);
    win->xsurface = xdg_wm_base_get_xdg_surface(c.wm, win->surface);
    xdg_surface_add_listener(win->xsurface, &xs_listener, win.get());
    win->toplevel = xdg_surface_get_toplevel(win->xsurface);
    xdg_toplevel_add_listener(win->toplevel, &tl_listener, win.get());
    xdg_toplevel_set_app_id(win->toplevel, app_id);
    if (fixed) {
        xdg_toplevel_set_min_size(win->toplevel, w, h);
        xdg_toplevel_set_max_size(win->toplevel, w, h);
    }
    if (before_commit) before_commit(*win);
    wl_surface_commit(win->surface);
    Window* p = win.get();
    if (!c.until([&] { return p->configures > 0; })) return nullptr;
    win->draw(w, h);
    return win;
}

void Window::draw(int w, int h, std::uint32_t argb) {
    if (pending_serial) xdg_surface_ack_configure(xsurface, pending_serial);
    pending_serial = 0;
    int bw = conf_w > 0 ? conf_w : w, bh = conf_h > 0 ? conf_h : h;
    if (bw <= 0) bw = 100;
    if (bh <= 0) bh = 100;
    wl_buffer* b = client->buffer(bw, bh, argb);
    wl_surface_attach(surface, b, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, bw, bh);
    wl_surface_commit(surface);
    wl_buffer_destroy(b);
    client->roundtrip();
}

bool draws_a_frame(Client& c, Window& win) {
    static const wl_callback_listener listener = {[](void* data, wl_callback* cb, std::uint32_t) {
        wl_callback_destroy(cb);
        *static_cast<bool*>(data) = true;
    }};
    bool done = false;
    wl_callback_add_listener(wl_surface_frame(win.surface), &listener, &done);
    wl_surface_damage_buffer(win.surface, 0, 0, 10, 10);
    wl_surface_commit(win.surface);
    return c.until([&] { return done; }, 30000);
}

Window::~Window() {
    if (toplevel) xdg_toplevel_destroy(toplevel);
    if (xsurface) xdg_surface_destroy(xsurface);
    if (surface) wl_surface_destroy(surface);
    if (client) client->roundtrip();
}

namespace {
void many_configure(void* data, xdg_surface*, std::uint32_t serial) {
    *static_cast<std::uint32_t*>(data) = serial;
}
const xdg_surface_listener many_listener = {many_configure};
}  // namespace

bool open_many_windows(Client& c, const char* app_id, int count, Many_Windows& out, int w, int h) {
    wl_buffer* b = c.buffer(w, h, 0xff446688);
    if (!b) return false;
    // In steps of a few hundred windows, so that neither side's buffers fill up.
    for (int done = 0; done < count;) {
        const std::size_t first = out.surfaces.size();
        for (const int end = std::min(count, done + 250); done < end; ++done) {
            wl_surface* surface = wl_compositor_create_surface(c.compositor);
            xdg_surface* xs = xdg_wm_base_get_xdg_surface(c.wm, surface);
            out.serials.push_back(0);
            xdg_surface_add_listener(xs, &many_listener, &out.serials.back());
            xdg_toplevel* top = xdg_surface_get_toplevel(xs);
            xdg_toplevel_set_app_id(top, app_id);
            wl_surface_commit(surface);
            out.surfaces.push_back(surface);
            out.xsurfaces.push_back(xs);
            out.toplevels.push_back(top);
        }
        // The configures come once the compositor's loop turn ends.
        const auto configured = [&] {
            return std::all_of(out.serials.begin() + static_cast<std::ptrdiff_t>(first), out.serials.end(),
                               [](std::uint32_t serial) { return serial != 0; });
        };
        if (!c.until(configured, 60000)) return false;
        for (std::size_t i = first; i < out.surfaces.size(); ++i) {
            xdg_surface_ack_configure(out.xsurfaces[i], out.serials[i]);
            wl_surface_attach(out.surfaces[i], b, 0, 0);
            wl_surface_damage_buffer(out.surfaces[i], 0, 0, w, h);
            wl_surface_commit(out.surfaces[i]);
        }
        if (!c.roundtrip()) return false;
    }
    return true;
}

void cut_connection(Client& c) {
    if (c.display) shutdown(wl_display_get_fd(c.display), SHUT_RDWR);
}

// ---- layer surfaces ----

namespace {
void ls_configure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
    auto* l = static_cast<Layer*>(data);
    l->serial = serial;
    l->conf_w = static_cast<int>(w);
    l->conf_h = static_cast<int>(h);
    ++l->configures;
}
void ls_closed(void* data, zwlr_layer_surface_v1*) { static_cast<Layer*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener ls_listener = {ls_configure, ls_closed};
}  // namespace

std::unique_ptr<Layer> open_layer(Client& c, const Layer_Spec& s) {
    auto l = std::make_unique<Layer>();
    l->client = &c;
    l->surface = wl_compositor_create_surface(c.compositor);
    wl_output* out = s.output >= 0 ? c.outputs.at(static_cast<std::size_t>(s.output)).output : nullptr;
    l->layer = zwlr_layer_shell_v1_get_layer_surface(c.layer_shell, l->surface, out, s.layer, s.name);
    zwlr_layer_surface_v1_add_listener(l->layer, &ls_listener, l.get());
    zwlr_layer_surface_v1_set_size(l->layer, static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height));
    zwlr_layer_surface_v1_set_anchor(l->layer, s.anchor);
    zwlr_layer_surface_v1_set_exclusive_zone(l->layer, s.zone);
    zwlr_layer_surface_v1_set_margin(l->layer, s.margin[0], s.margin[1], s.margin[2], s.margin[3]);
    zwlr_layer_surface_v1_set_keyboard_interactivity(l->layer, s.keyboard);
    wl_surface_commit(l->surface);
    Layer* p = l.get();
    c.until([&] { return p->configures > 0 || p->closed; });
    return l;
}

void Layer::draw() {
    if (serial != acked) zwlr_layer_surface_v1_ack_configure(layer, serial);  // each configure once
    acked = serial;
    int w = conf_w > 0 ? conf_w : 10, h = conf_h > 0 ? conf_h : 10;
    wl_buffer* b = client->buffer(w, h, 0xff202020);
    wl_surface_attach(surface, b, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, w, h);
    wl_surface_commit(surface);
    wl_buffer_destroy(b);
    client->roundtrip();
}

Layer::~Layer() {
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    if (surface) wl_surface_destroy(surface);
    if (client) client->roundtrip();
}

// ---- session lock ----

namespace {
void lock_locked(void* data, ext_session_lock_v1*) { static_cast<Lock*>(data)->locked = true; }
void lock_finished(void* data, ext_session_lock_v1*) { static_cast<Lock*>(data)->finished = true; }
const ext_session_lock_v1_listener lock_listener = {lock_locked, lock_finished};

void lsurf_configure(void* data, ext_session_lock_surface_v1*, std::uint32_t serial, std::uint32_t w,
                     std::uint32_t h) {
    auto* s = static_cast<Lock::Surface*>(data);
    s->serial = serial;
    s->w = static_cast<int>(w);
    s->h = static_cast<int>(h);
}
const ext_session_lock_surface_v1_listener lsurf_listener = {lsurf_configure};
}  // namespace

std::unique_ptr<Lock> lock_session(Client& c) {
    auto l = std::make_unique<Lock>();
    l->client = &c;
    l->lock = ext_session_lock_manager_v1_lock(c.lock_mgr);
    ext_session_lock_v1_add_listener(l->lock, &lock_listener, l.get());
    c.roundtrip();
    return l;
}

Lock_Try try_to_lock(const Comp& c, std::uint32_t name) {
    Lock_Try t;
    auto cl = connect(c);
    if (!cl) return t;
    t.offered = cl->lock_mgr != nullptr;
    if (name == 0) return t;
    if (!cl->lock_mgr) {
        wl_registry* reg = wl_display_get_registry(cl->display);
        cl->lock_mgr = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(reg, name, &ext_session_lock_manager_v1_interface, 1));
        wl_registry_destroy(reg);
    }
    auto lock = lock_session(*cl);
    cl->roundtrip();
    t.bound = wl_display_get_error(cl->display) == 0;
    t.locked = lock->locked;
    return t;
}

std::vector<std::uint32_t> globals_not_offered(const Comp& c) {
    std::vector<std::uint32_t> offered, out;
    wl_display* d = wl_display_connect((c.runtime / c.display).c_str());
    if (!d) return out;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t name, const char*, std::uint32_t) {
            static_cast<std::vector<std::uint32_t>*>(data)->push_back(name);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* reg = wl_display_get_registry(d);
    wl_registry_add_listener(reg, &listener, &offered);
    wl_display_roundtrip(d);
    wl_registry_destroy(reg);
    wl_display_disconnect(d);
    const std::uint32_t top = offered.empty() ? 0 : *std::ranges::max_element(offered);
    for (std::uint32_t n = 1; n < top; ++n)
        if (std::ranges::find(offered, n) == offered.end()) out.push_back(n);
    return out;
}

void Lock::cover_outputs() {
    for (auto& o : client->outputs) {
        auto s = std::make_unique<Surface>();
        s->lock = this;
        s->surface = wl_compositor_create_surface(client->compositor);
        s->ls = ext_session_lock_v1_get_lock_surface(lock, s->surface, o.output);
        ext_session_lock_surface_v1_add_listener(s->ls, &lsurf_listener, s.get());
        surfaces.push_back(std::move(s));
    }
    client->until([&] {
        for (auto& s : surfaces)
            if (!s->serial) return false;
        return true;
    });
    for (auto& s : surfaces) {
        ext_session_lock_surface_v1_ack_configure(s->ls, s->serial);
        wl_buffer* b = client->buffer(s->w, s->h, 0xff000080);
        wl_surface_attach(s->surface, b, 0, 0);
        wl_surface_commit(s->surface);
        wl_buffer_destroy(b);
    }
    client->roundtrip();
}

void Lock::unlock() {
    ext_session_lock_v1_unlock_and_destroy(lock);
    lock = nullptr;
    client->roundtrip();
}

// ---- activation ----

namespace {
void token_done(void* data, xdg_activation_token_v1*, const char* token) { *static_cast<std::string*>(data) = token; }
const xdg_activation_token_v1_listener token_listener = {token_done};
}  // namespace

std::string Client::activation_token(wl_surface* surface) {
    std::string token;
    xdg_activation_token_v1* t = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(t, &token_listener, &token);
    if (surface) {
        xdg_activation_token_v1_set_serial(t, last_serial, seat);
        xdg_activation_token_v1_set_surface(t, surface);
    }
    xdg_activation_token_v1_commit(t);
    until([&] { return !token.empty(); });
    xdg_activation_token_v1_destroy(t);
    return token;
}

// ---- virtual pointer ----

std::unique_ptr<Pointer> virtual_pointer(Client& c, int width, int height) {
    auto p = std::make_unique<Pointer>();
    p->client = &c;
    p->width = width;
    p->height = height;
    p->ptr = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(c.vptr_mgr, c.seat);
    c.roundtrip();
    return p;
}

Pointer::~Pointer() {
    if (ptr) zwlr_virtual_pointer_v1_destroy(ptr);
}

void Pointer::move_to(int x, int y) {
    zwlr_virtual_pointer_v1_motion_absolute(ptr, time++, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    zwlr_virtual_pointer_v1_frame(ptr);
    client->roundtrip();
}

void Pointer::move_by(double dx, double dy, std::uint32_t ms) {
    time += ms;
    zwlr_virtual_pointer_v1_motion(ptr, time, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(ptr);
    client->roundtrip();
}

void Pointer::button(std::uint32_t code, bool pressed) {
    zwlr_virtual_pointer_v1_button(ptr, time++, code, pressed ? 1 : 0);
    zwlr_virtual_pointer_v1_frame(ptr);
    client->roundtrip();
}

void Pointer::wheel(int steps) {
    zwlr_virtual_pointer_v1_axis_source(ptr, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(ptr, time++, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15 * steps),
                                          steps);
    zwlr_virtual_pointer_v1_frame(ptr);
    client->roundtrip();
}

// ---- virtual keyboard ----

std::unique_ptr<Keyboard> virtual_keyboard(Client& c) {
    auto k = std::make_unique<Keyboard>();
    k->client = &c;
    k->kb = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(c.vkbd_mgr, c.seat);
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{};
    xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::size_t size = std::strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    ssize_t wr = write(fd, text, size);
    (void)wr;
    zwp_virtual_keyboard_v1_keymap(k->kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    close(fd);
    std::free(text);
    xkb_keymap_unref(km);
    xkb_context_unref(ctx);
    c.roundtrip();
    return k;
}

void Keyboard::key(std::uint32_t code, bool pressed) {
    zwp_virtual_keyboard_v1_key(kb, time++, code, pressed ? 1 : 0);
    client->roundtrip();
}

void Keyboard::mods(std::uint32_t depressed, std::uint32_t locked) {
    zwp_virtual_keyboard_v1_modifiers(kb, depressed, 0, locked, 0);
    client->roundtrip();
}

void Keyboard::chord(std::initializer_list<std::uint32_t> mod_keys, std::uint32_t code) {
    std::uint32_t mask = 0;
    for (std::uint32_t m : mod_keys) {
        key(m, true);
        mask |= m == 125 ? 64u : m == 42 ? 1u : m == 29 ? 4u : m == 56 ? 8u : 0u;
        mods(mask);
    }
    key(code, true);
    key(code, false);
    for (std::uint32_t m : mod_keys) key(m, false);
    mods(0);
}

zxdg_decoration_manager_v1* decoration_manager(Client& cl) {
    struct Found {
        zxdg_decoration_manager_v1* mgr = nullptr;
    } found;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
            if (std::strcmp(iface, zxdg_decoration_manager_v1_interface.name) == 0)
                static_cast<Found*>(data)->mgr = static_cast<zxdg_decoration_manager_v1*>(
                    wl_registry_bind(r, name, &zxdg_decoration_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* reg = wl_display_get_registry(cl.display);
    wl_registry_add_listener(reg, &listener, &found);
    cl.roundtrip();
    wl_registry_destroy(reg);
    return found.mgr;
}


// ---- helper processes and floods ----

int Helper::wait_answer(int ms) const {
    pollfd p{answer, POLLIN, 0};
    char b = 0;
    if (poll(&p, 1, ms) != 1 || read(answer, &b, 1) != 1) return -1;
    return b;
}

void* bind_global(Client& c, const wl_interface* iface, std::uint32_t version) {
    struct Want {
        const wl_interface* iface;
        std::uint32_t version;
        void* bound = nullptr;
    } want{iface, version};
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* offered, std::uint32_t) {
            auto* w = static_cast<Want*>(data);
            if (!w->bound && std::strcmp(offered, w->iface->name) == 0)
                w->bound = wl_registry_bind(r, name, w->iface, w->version);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* reg = wl_display_get_registry(c.display);
    wl_registry_add_listener(reg, &listener, &want);
    c.roundtrip();
    wl_registry_destroy(reg);
    return want.bound;
}

bool Helper::running() const {
    // Not reaped here: `end` still waits for it.
    siginfo_t info{};
    return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void Helper::end() {
    if (pid < 0) return;
    kill(pid, SIGKILL);
    close(answer);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

Helper fork_helper(const std::function<char()>& work, const std::function<void()>& then) {
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) return {};
    Helper h;
    h.pid = fork();
    if (h.pid == 0) {
        // A program of its own: none of the test's descriptors (its windows' connections) but
        // the answer's and 0-2.
        close_range(3, static_cast<unsigned>(answer[1]) - 1, 0);
        close_range(static_cast<unsigned>(answer[1]) + 1, ~0u, 0);
        const char b = work();
        if (write(answer[1], &b, 1) != 1) _exit(1);
        if (then) then();
        for (;;) pause();
    }
    close(answer[1]);
    h.answer = answer[0];
    return h;
}

int raw_connection(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

int handed_back_connection(const Comp& c) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = raw_connection(c.runtime / c.display);
        _exit(fd >= 0 && testkit::send_with_fds(pair[1], "c", {fd}) ? 0 : 1);
    }
    close(pair[1]);
    const int fd = child > 0 ? receive_fd(pair[0]) : -1;
    close(pair[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return fd;
}

void flood_with_handed_back(const Comp& c, int connections, int pooled) {
    static std::vector<int> held;
    for (int i = 0; i < connections; ++i)
        if (const int fd = handed_back_connection(c); fd >= 0) held.push_back(fd);
    const int memfd = memfd_create("pool", MFD_CLOEXEC);
    if (memfd < 0 || ftruncate(memfd, 4096) != 0) return;
    static std::vector<wl_display*> pools;
    for (std::size_t i = held.size() - std::min<std::size_t>(held.size(), pooled); i < held.size(); ++i) {
        wl_display* d = wl_display_connect_to_fd(held[i]);
        if (!d) continue;
        pools.push_back(d);
        wl_shm* shm = nullptr;
        wl_registry* reg = wl_display_get_registry(d);
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
                if (std::strcmp(iface, wl_shm_interface.name) == 0)
                    *static_cast<wl_shm**>(data) =
                        static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(reg, &listener, &shm);
        if (wl_display_roundtrip(d) >= 0 && shm) {
            wl_shm_create_pool(shm, memfd, 4096);
            wl_display_roundtrip(d);
        }
    }
    close(memfd);
}

std::unique_ptr<Client>& shown_client() {
    static std::unique_ptr<Client> kept;
    return kept;
}
char window_client(const Comp& c, int w, int h, int pools) {
    static std::unique_ptr<Window> window;
    auto& kept = shown_client();
    kept = connect(c);
    if (!kept) return 2;
    window = open_window(*kept, "small.app", w, h, true);
    if (!window) return 2;
    window->draw(w, h);
    const int fd = memfd_create("pool", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return 2;
    bool up = kept->roundtrip();
    for (int i = 0; i < pools && up; ++i) {
        wl_shm_create_pool(kept->shm, fd, 4096);
        if (i % 20 == 19) up = kept->roundtrip();
    }
    close(fd);
    return up && kept->roundtrip() ? 1 : 0;
}

}  // namespace comptest
