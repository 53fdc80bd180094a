// X11 windows through Xwayland on the headless compositor, driven by a small xcb client:
// managed windows with their class, override-redirect windows shown unmanaged, the
// window rules X programs meet, a process id that is only a property, and the settings
// X programs read (XSETTINGS).
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "comp/testing/x_flood.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include <linux/input-event-codes.h>

using namespace comptest;
using namespace comp;

namespace {

struct X_Client {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    ~X_Client() {
        if (c) xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    // A window filled with `rgb`; `cls` is the WM_CLASS value ("instance\0Class\0").
    xcb_window_t window(int x, int y, int w, int h, std::uint32_t rgb, bool override_redirect,
                        const std::string& cls = {}, const char* title = nullptr, pid_t pid = 0) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {rgb, override_redirect ? 1u : 0u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (!cls.empty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(cls.size()), cls.data());
        if (title)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(std::strlen(title)), title);
        if (pid) {
            const std::uint32_t p = static_cast<std::uint32_t>(pid);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &p);
        }
        return id;
    }
    void map(xcb_window_t w) {
        xcb_map_window(c, w);
        sync();
    }
    // Paints the window's background again: the X server then shows it anew.
    void redraw(xcb_window_t w) {
        xcb_clear_area(c, 0, w, 0, 0, 0, 0);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    xcb_window_t focus() {
        auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t w = r ? r->focus : XCB_NONE;
        std::free(r);
        return w;
    }
    std::pair<int, int> size_of(xcb_window_t w) {
        auto* r = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        std::pair<int, int> out = r ? std::pair<int, int>{r->width, r->height} : std::pair<int, int>{0, 0};
        std::free(r);
        return out;
    }
};

// The X display the compositor made, connected to (the X server starts on this first use),
// once the window manager of its `started`th X server is connected.
std::unique_ptr<X_Client> x_connect(const Comp& comp, std::size_t started = 1) {
    const std::string display = x_display_of(comp);
    if (display.empty()) return nullptr;
    auto x = std::make_unique<X_Client>();
    x->c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(x->c)) return nullptr;
    x->screen = xcb_setup_roots_iterator(xcb_get_setup(x->c)).data;
    // Windows made before the window manager of the X server is connected are not managed.
    const bool ready = testkit::wait_for(
        [&] {
            const std::string log = comp.log();
            std::size_t n = 0;
            for (std::size_t at = 0; (at = log.find("XWayland ready on DISPLAY=", at)) != std::string::npos; ++at) ++n;
            return n >= started;
        },
        std::chrono::seconds(30));
    return ready ? std::move(x) : nullptr;
}

struct Listed {
    std::uint32_t id = 0;
    std::string app_id, title;
    long pid = 0;
    bool floating = false, focused = false, urgent = false;
    int x = 0, y = 0, w = 0, h = 0;
    int switcher = -1;  // its place in the window switcher, -1 when not shown there
};
std::vector<Listed> listed(int fd) {
    std::vector<Listed> out;
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        yyjson_val* r = yyjson_obj_get(w, "rect");
        out.push_back({static_cast<std::uint32_t>(num(w, "id")), str(w, "app_id"), str(w, "title"),
                       static_cast<long>(num(w, "pid")), boolean(w, "floating"), boolean(w, "focused"),
                       boolean(w, "urgent"), static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y")),
                       static_cast<int>(num(r, "width")), static_cast<int>(num(r, "height")),
                       static_cast<int>(num(w, "switcher"))});
    }
    return out;
}
std::optional<Listed> find(int fd, const std::string& app_id) {
    for (auto& l : listed(fd))
        if (l.app_id == app_id) return l;
    return std::nullopt;
}

const std::array<int, 4> red = {255, 0, 0, 255}, green = {0, 255, 0, 255};

// A compositor with its IPC socket, workspace 1 in `layout`, and an X client.
struct X_Scene {
    std::unique_ptr<Comp> comp;
    Conn conn;
    std::unique_ptr<X_Client> x;
    bool open(const char* layout, const Comp_Options& o = {}) {
        comp = start_comp(o);
        if (!comp) return false;
        Conn dialed = dial(*comp);
        conn.fd = std::exchange(dialed.fd, -1);
        if (run(conn.fd, std::string("ws-layout 1 ") + layout) != ok) return false;
        x = x_connect(*comp);
        return x != nullptr;
    }
};

// An X program's request to have `w` activated (_NET_ACTIVE_WINDOW, from an application).
void request_activation(X_Client& x, xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = x.atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 1;
    xcb_send_event(x.c, 0, x.screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    x.sync();
}

// The windows the switcher shows.
int in_switcher(int fd) {
    int n = 0;
    for (const Listed& l : listed(fd)) n += l.switcher >= 0;
    return n;
}

// The snapshots standing in for windows while an effect plays.
int standins_of(int fd) {
    Json j(query(fd, ZVO_MSG_GET_CAPABILITIES));
    yyjson_val* c = yyjson_obj_get(j.root(), "clock");
    return c ? static_cast<int>(num(c, "standins")) : -1;
}

// Whether the output shows only its background in the middle of where `win` stood.
bool bare_where(int fd, const Listed& win) {
    auto pic = capture(fd, ZVO_MSG_CAPTURE, "out");
    if (!pic) return false;
    const auto background = pic->at(2, 2);
    for (int y = win.y + win.h / 4; y < win.y + win.h * 3 / 4; y += 4)
        for (int x = win.x + win.w / 4; x < win.x + win.w * 3 / 4; x += 4)
            if (pic->at(x, y) != background) return false;
    return true;
}

// Effects that play for seconds, so a query catches them on a loaded machine.
Comp_Options slow_effects(const char* open, const char* close) {
    Comp_Options o;
    o.config_files["compositor.conf"] =
        std::string("force_effects = true\nanim_slow = 50\nanim_open = ") + open + "\nanim_close = " + close + "\n";
    return o;
}

// The windows listed with this application id (an X window's class).
int listed_with(int fd, const std::string& app_id) {
    int n = 0;
    for (const Listed& l : listed(fd)) n += l.app_id == app_id;
    return n;
}

// Windows open and close at once, for the tests of many windows.
Comp_Options without_animations() {
    Comp_Options o;
    o.config_files["compositor.conf"] = "anim_open = none\nanim_close = none\n";
    return o;
}

// The test's descriptor limit raised to at least `at_least` while it lives (the compositor
// it starts takes it).
struct Descriptor_Limit {
    rlimit was{};
    bool ok = false;
    explicit Descriptor_Limit(rlim_t at_least) {
        getrlimit(RLIMIT_NOFILE, &was);
        rlimit wide = was;
        wide.rlim_cur = std::max<rlim_t>(was.rlim_cur, at_least);
        ok = wide.rlim_cur <= was.rlim_max && setrlimit(RLIMIT_NOFILE, &wide) == 0;
    }
    ~Descriptor_Limit() { setrlimit(RLIMIT_NOFILE, &was); }
};

// The compositor's descriptors of memory files: a shared-memory pool each.
int memory_files_of(const Comp& comp) {
    const std::filesystem::path fds = "/proc/" + std::to_string(comp.proc.pid) + "/fd";
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec))
        n += std::filesystem::read_symlink(e.path(), ec).string().starts_with("/memfd:");
    return n;
}

// The test's descriptor limits lowered to a login's, 1,024 and a hard limit of 4,096, for the
// rest of its process (the case runs in one of its own); false when the hard limit is lower.
bool lowered_to_a_logins_limit() {
    rlimit login{1024, 4096}, was{};
    return getrlimit(RLIMIT_NOFILE, &was) == 0 && was.rlim_max >= 4096 && setrlimit(RLIMIT_NOFILE, &login) == 0;
}

}  // namespace

// Started with a login's soft descriptor limit of 1,024 (the test's own, lowered while it
// starts), the compositor runs with its hard limit, and the Xwayland server wlroots starts for
// the first X program is given 1,024 again (seen by a stand-in that execs the real server,
// which raises its own limit as it starts).
TEST(Xwayland, TheXServerGetsTheDescriptorLimitTheCompositorWasStartedWith) {
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    if (was.rlim_max <= 1024) GTEST_SKIP() << "the hard descriptor limit is 1,024 or less";
    testkit::Temp_Dir dir;
    const auto said = dir.path / "xserver-files";
    const auto server = dir.path / "Xwayland";
    std::ofstream(server) << "#!/bin/sh\nulimit -Sn > '" << said.string() << ".part' && mv '" << said.string()
                          << ".part' '" << said.string() << "'\nexec /usr/bin/Xwayland \"$@\"\n";
    std::filesystem::permissions(server, std::filesystem::perms::owner_all);
    Comp_Options o;
    o.env = {"WLR_XWAYLAND=" + server.string()};
    rlimit login = was;
    login.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &login), 0);
    X_Scene sc;
    const bool opened = sc.open("floating", o);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
    ASSERT_TRUE(opened) << (sc.comp ? sc.comp->log() : "");
    EXPECT_EQ(soft_descriptor_limit(sc.comp->proc.pid), static_cast<unsigned long long>(was.rlim_max));
    ASSERT_TRUE(std::filesystem::exists(said)) << "the X program is connected, so the server ran";
    std::ifstream f(said);
    std::string files;
    std::getline(f, files);
    EXPECT_EQ(files, "1024");
}

TEST(Xwayland, ManagedWindowsCarryTheirClassAndOverrideRedirectOnesStayUnmanaged) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;

    // The window says another process made it; closing it must kill neither that process
    // nor the test, which made it.
    const pid_t bystander = fork();
    if (bystander == 0) {
        pause();
        _exit(0);
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{bystander};
    const xcb_window_t a =
        x->window(0, 0, 300, 200, 0xff0000, false, std::string("xtest\0XTest\0", 12), "X test", bystander);
    x->map(a);
    std::optional<Listed> win;
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(a);
        return (win = find(conn.fd, "XTest")) && win->focused;
    })) << query(conn.fd, ZVO_MSG_GET_WINDOWS)
        << comp->log();
    EXPECT_EQ(win->title, "X test");
    // The listed process is the X client's (what the X server knows of it), else the property.
    EXPECT_TRUE(win->pid == getpid() || win->pid == bystander) << win->pid;
    EXPECT_EQ(win->w, 300);
    EXPECT_EQ(win->h, 200);
    EXPECT_TRUE(testkit::wait_for([&] {
        auto out = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return out && out->at(win->x + 10, win->y + 10) == red;
    })) << "the X window is drawn where the compositor lists it";

    // A drop-down: shown above everything at its own place, given the keyboard, never listed.
    const int mx = win->x + 20, my = win->y + 30;
    const xcb_window_t menu = x->window(mx, my, 120, 80, 0x00ff00, true);
    x->map(menu);
    EXPECT_TRUE(testkit::wait_for([&] {
        auto out = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return out && out->at(mx + 5, my + 5) == green && out->at(mx + 125, my + 5) == red;
    }));
    EXPECT_EQ(listed(conn.fd).size(), 1u);
    EXPECT_FALSE(find(conn.fd, "XTest")->focused) << "the menu has the keyboard";
    xcb_unmap_window(x->c, menu);
    x->sync();
    EXPECT_TRUE(testkit::wait_for([&] { return find(conn.fd, "XTest")->focused; }))
        << "the keyboard comes back to the window";
    EXPECT_EQ(x->focus(), a);

    // Closing a window that takes no delete message ends its X connection, not the process
    // its property names.
    ASSERT_EQ(run(conn.fd, "close id:" + std::to_string(win->id)), ok);
    EXPECT_TRUE(testkit::wait_for([&] { return listed(conn.fd).empty(); }));
    EXPECT_EQ(waitpid(bystander, nullptr, WNOHANG), 0) << "the named process still runs";
    EXPECT_EQ(comp->wait_exit(100), -1) << "and so does the compositor";
}

TEST(Xwayland, TiledWindowsKeepTheirTileAndDialogsFloat) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("tiling"));
    auto& [comp, conn, x] = sc;
    const xcb_window_t a = x->window(0, 0, 200, 150, 0xff0000, false, std::string("main\0Main\0", 10), "main");
    x->map(a);
    std::optional<Listed> tile;
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(a);
        return (tile = find(conn.fd, "Main")) && tile->w > 200;
    })) << query(conn.fd, ZVO_MSG_GET_WINDOWS)
        << comp->log();
    EXPECT_FALSE(tile->floating);

    // Asking for another size gets the tile's size back.
    const std::uint32_t size[] = {120, 90};
    xcb_configure_window(x->c, a, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    x->sync();
    EXPECT_TRUE(testkit::wait_for([&] { return x->size_of(a) == std::pair<int, int>{tile->w, tile->h}; }))
        << x->size_of(a).first << "x" << x->size_of(a).second;

    // A dialog of the window floats over the tiles.
    const xcb_window_t dialog = x->window(0, 0, 160, 100, 0x00ff00, false, std::string("dlg\0Dialog\0", 11), "ask");
    xcb_change_property(x->c, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &a);
    x->map(dialog);
    std::optional<Listed> d;
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(dialog);
        return (d = find(conn.fd, "Dialog")).has_value();
    })) << query(conn.fd, ZVO_MSG_GET_WINDOWS)
        << comp->log();
    EXPECT_TRUE(d->floating);
    EXPECT_EQ(d->w, 160);
    EXPECT_EQ(find(conn.fd, "Main")->w, tile->w) << "the tile keeps its size";
}

// A managed window's place is the compositor's: a report of another geometry (the X server's
// older one, or one an X program made up and sent) leaves the window where it is.
TEST(Xwayland, AReportOfAnotherGeometryLeavesAManagedWindowInItsPlace) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;
    const xcb_window_t a = x->window(0, 0, 200, 150, 0xff0000, false, std::string("kept\0Kept\0", 10), "before");
    x->map(a);
    std::optional<Listed> was;
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(a);
        return (was = find(conn.fd, "Kept")).has_value();
    })) << comp->log();
    xcb_configure_notify_event_t ev{};
    ev.response_type = XCB_CONFIGURE_NOTIFY;
    ev.event = x->screen->root;
    ev.window = a;
    ev.x = static_cast<std::int16_t>(was->x + 300);
    ev.y = static_cast<std::int16_t>(was->y + 200);
    ev.width = static_cast<std::uint16_t>(was->w);
    ev.height = static_cast<std::uint16_t>(was->h);
    xcb_send_event(x->c, 0, x->screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
    // The window manager takes its events in order: once the new title is listed, the report
    // before it was read.
    xcb_change_property(x->c, XCB_PROP_MODE_REPLACE, a, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 5, "after");
    x->sync();
    std::optional<Listed> now;
    ASSERT_TRUE(testkit::wait_for([&] { return (now = find(conn.fd, "Kept")) && now->title == "after"; }))
        << query(conn.fd, ZVO_MSG_GET_WINDOWS);
    EXPECT_EQ(now->x, was->x);
    EXPECT_EQ(now->y, was->y);
}

namespace {

// An X window of the class "Late" listed, then a Wayland window that has the keyboard.
struct X_Then_Wayland {
    xcb_window_t x_window = 0;
    std::unique_ptr<Client> cl;
    std::unique_ptr<Window> w;
};
bool x_then_wayland(X_Scene& sc, X_Then_Wayland& out) {
    out.x_window = sc.x->window(0, 0, 200, 150, 0xff0000, false, std::string("late\0Late\0", 10), "late");
    sc.x->map(out.x_window);
    if (!testkit::wait_for([&] {
            sc.x->redraw(out.x_window);
            return find(sc.conn.fd, "Late").has_value();
        }))
        return false;
    out.cl = connect(*sc.comp);
    out.w = out.cl ? open_window(*out.cl, "wayland.app", 300, 200) : nullptr;
    if (!out.w) return false;
    out.w->draw(300, 200);
    return out.cl->until([&] { return out.cl->kb_focus == out.w->surface; });
}

}  // namespace

TEST(Xwayland, ActivationWhileAWaylandWindowHasTheKeyboardOnlyMarksUrgent) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;
    X_Then_Wayland both;
    ASSERT_TRUE(x_then_wayland(sc, both));
    const xcb_window_t a = both.x_window;
    auto& cl = both.cl;
    auto& w = both.w;

    request_activation(*x, a);
    EXPECT_TRUE(testkit::wait_for([&] { return find(conn.fd, "Late")->urgent; }));
    cl->roundtrip();
    EXPECT_EQ(cl->kb_focus, w->surface) << "the Wayland window keeps the keyboard";
}

// A Wayland program that exits with its window open while an X window is mapped: the
// compositor goes on, and the X window takes the keyboard the Wayland one had.
TEST(Xwayland, AWaylandClientLeavingBesideAnXWindowLeavesItTheFocus) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    X_Then_Wayland both;
    ASSERT_TRUE(x_then_wayland(sc, both));
    cut_connection(*both.cl);
    EXPECT_TRUE(testkit::wait_for([&] {
        const auto stays = find(sc.conn.fd, "Late");
        return stays && stays->focused && !find(sc.conn.fd, "wayland.app");
    })) << sc.comp->log();
}

TEST(Xwayland, TheSwitcherOutlivesAnActivationRequestAndEndsWhenTheXWindowGoes) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", slow_effects("none", "fade")));
    auto& [comp, conn, x] = sc;
    const xcb_window_t a = x->window(0, 0, 200, 150, 0xff0000, false, std::string("late\0Late\0", 10), "late");
    x->map(a);
    std::optional<Listed> late;
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(a);
        return (late = find(conn.fd, "Late")) && late->focused;
    })) << query(conn.fd, ZVO_MSG_GET_WINDOWS);
    auto cl = connect(*comp);
    auto kb = virtual_keyboard(*cl);
    auto w = open_window(*cl, "wayland.app", 300, 200);
    ASSERT_TRUE(kb && w);
    w->draw(300, 200);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == w->surface; }));
    ASSERT_TRUE(testkit::wait_for([&] {
        auto out = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return out && out->at(late->x + late->w / 2, late->y + late->h / 2) == red;
    })) << "the X window is drawn";

    // Alt+Tab, Alt held: the switcher shows both windows with the X one selected.
    kb->key(KEY_LEFTALT, true);
    kb->mods(8);
    kb->key(KEY_TAB, true);
    kb->key(KEY_TAB, false);
    ASSERT_TRUE(testkit::wait_for([&] { return in_switcher(conn.fd) == 2; })) << query(conn.fd, ZVO_MSG_GET_WINDOWS);
    const int place = find(conn.fd, "Late")->switcher;
    ASSERT_EQ(standins_of(conn.fd), 0);

    // The X program asks to be activated: it is marked, and nothing else changes.
    request_activation(*x, a);
    ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, "Late")->urgent; }));
    const Listed after = *find(conn.fd, "Late");
    EXPECT_EQ(in_switcher(conn.fd), 2) << "the switcher is still open";
    EXPECT_EQ(after.switcher, place);
    EXPECT_EQ(std::pair(after.x, after.y), std::pair(late->x, late->y)) << "the window stays where it was";
    EXPECT_EQ(standins_of(conn.fd), 0) << "no close effect plays";

    // The X window goes while the switcher is shown: the switch ends, the Wayland window
    // keeps the keyboard, and the closing window fades out to leave nothing behind.
    xcb_unmap_window(x->c, a);
    x->sync();
    ASSERT_TRUE(testkit::wait_for([&] { return !find(conn.fd, "Late"); }));
    EXPECT_EQ(in_switcher(conn.fd), 0) << "the switcher ended";
    EXPECT_EQ(standins_of(conn.fd), 1) << "the close effect plays";
    kb->key(KEY_LEFTALT, false);
    kb->mods(0);
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(cl->kb_focus, w->surface);
    EXPECT_TRUE(testkit::wait_for([&] { return standins_of(conn.fd) == 0; }, std::chrono::seconds(40)));
    EXPECT_TRUE(bare_where(conn.fd, *late)) << "nothing of it is left";
}

TEST(Xwayland, AnXWindowThatGoesWhileItOpensLeavesNoSnapshotBehind) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", slow_effects("zoom", "none")));
    auto& [comp, conn, x] = sc;
    const xcb_window_t a = x->window(0, 0, 300, 200, 0xff0000, false, std::string("brief\0Brief\0", 12), "brief");
    x->map(a);
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(a);
        return find(conn.fd, "Brief") && standins_of(conn.fd) == 1;
    })) << "a snapshot stands in while it opens";
    xcb_unmap_window(x->c, a);
    x->sync();
    ASSERT_TRUE(testkit::wait_for([&] { return !find(conn.fd, "Brief"); }));
    // Left without its window, the snapshot goes at the clock's next tick.
    EXPECT_TRUE(testkit::wait_for([&] { return standins_of(conn.fd) == 0; })) << "the snapshot went with the window";
    // Once it is destroyed, the next window opens with a snapshot of its own, the only one.
    xcb_destroy_window(x->c, a);
    const xcb_window_t b = x->window(0, 0, 300, 200, 0x00ff00, false, std::string("next\0Next\0", 10), "next");
    x->map(b);
    EXPECT_TRUE(testkit::wait_for([&] {
        x->redraw(b);
        return find(conn.fd, "Next") && standins_of(conn.fd) == 1;
    })) << standins_of(conn.fd);
}

namespace {

// _XSETTINGS_SETTINGS as an X program reads it: its serial and each setting's value (a
// number or a text) with the serial of its last change.
struct Read_Xsetting {
    std::variant<std::int32_t, std::string> value;
    std::uint32_t serial = 0;
};
struct Read_Xsettings {
    std::uint32_t serial = 0;
    std::map<std::string, Read_Xsetting> settings;
};
std::optional<Read_Xsettings> read_xsettings(X_Client& x, xcb_window_t owner) {
    const xcb_atom_t a = x.atom("_XSETTINGS_SETTINGS");
    auto* r = xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, owner, a, a, 0, 1 << 16), nullptr);
    if (!r) return std::nullopt;
    const std::string bytes(static_cast<const char*>(xcb_get_property_value(r)),
                            std::size_t(xcb_get_property_value_length(r)));
    std::free(r);
    if (bytes.size() < 12 || (bytes[0] != 0 && bytes[0] != 1)) return std::nullopt;
    const bool msb = bytes[0] == 1;
    std::size_t at = 0;
    auto card = [&](std::size_t n) -> std::optional<std::uint32_t> {
        if (at + n > bytes.size()) return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint32_t(std::uint8_t(bytes[at + i])) << (8 * (msb ? n - 1 - i : i));
        at += n;
        return v;
    };
    auto text = [&](std::size_t n) -> std::optional<std::string> {
        const std::size_t padded = (n + 3) / 4 * 4;
        if (at + padded > bytes.size()) return std::nullopt;
        std::string s = bytes.substr(at, n);
        at += padded;
        return s;
    };
    at = 4;
    Read_Xsettings out;
    out.serial = *card(4);
    const std::uint32_t n = *card(4);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto type = card(1);
        at += 1;
        auto name_len = card(2);
        if (!type || !name_len) return std::nullopt;
        auto name = text(*name_len);
        auto serial = card(4);
        if (!name || !serial) return std::nullopt;
        Read_Xsetting s{.serial = *serial};
        if (*type == 0) {
            auto v = card(4);
            if (!v) return std::nullopt;
            s.value = std::int32_t(*v);
        } else if (*type == 1) {
            auto len = card(4);
            auto v = len ? text(*len) : std::nullopt;
            if (!v) return std::nullopt;
            s.value = *v;
        } else {
            return std::nullopt;
        }
        out.settings[*name] = s;
    }
    if (at != bytes.size()) return std::nullopt;
    return out;
}

xcb_window_t selection_owner_of(X_Client& x, xcb_atom_t selection) {
    auto* r = xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, selection), nullptr);
    const xcb_window_t w = r ? r->owner : xcb_window_t(XCB_NONE);
    std::free(r);
    return w;
}

void write_settings_ini(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p.string() + ".new") << text;
    std::filesystem::rename(p.string() + ".new", p);
}

}  // namespace

// X programs read GTK's settings live from the XSETTINGS manager on the compositor's own X
// connection: what GTK 3's settings.ini says, again after each change, and a manager that
// takes the selection over is left to it until it ends.
TEST(Xwayland, TheSettingsManagerFollowsGtksSettingsAndMakesWayForAnother) {
    X_Scene sc;
    sc.comp = start_comp();
    ASSERT_TRUE(sc.comp);
    const std::filesystem::path ini = sc.comp->config / "gtk-3.0/settings.ini";
    write_settings_ini(ini, "[Settings]\ngtk-theme-name=Adwaita-dark\ngtk-cursor-theme-size=24\n");
    sc.x = x_connect(*sc.comp);
    ASSERT_TRUE(sc.x);
    X_Client& x = *sc.x;
    const xcb_atom_t selection = x.atom("_XSETTINGS_S0");
    xcb_window_t manager = XCB_NONE;
    std::optional<Read_Xsettings> got;
    ASSERT_TRUE(testkit::wait_for([&] {
        manager = selection_owner_of(x, selection);
        return manager != XCB_NONE && (got = read_xsettings(x, manager));
    })) << sc.comp->log();
    EXPECT_EQ(got->settings["Net/ThemeName"].value, (std::variant<std::int32_t, std::string>("Adwaita-dark")));
    EXPECT_EQ(got->settings["Gtk/CursorThemeSize"].value, (std::variant<std::int32_t, std::string>(24)));
    EXPECT_EQ(got->settings.size(), 2u);

    // A change of style: the new theme with a higher serial, the cursor's kept.
    write_settings_ini(ini, "[Settings]\ngtk-theme-name=Adwaita\ngtk-cursor-theme-size=24\n");
    std::optional<Read_Xsettings> now;
    ASSERT_TRUE(testkit::wait_for([&] {
        now = read_xsettings(x, manager);
        return now && now->settings["Net/ThemeName"].value == std::variant<std::int32_t, std::string>("Adwaita");
    })) << sc.comp->log();
    EXPECT_GT(now->serial, got->serial);
    EXPECT_EQ(now->settings["Net/ThemeName"].serial, now->serial);
    EXPECT_EQ(now->settings["Gtk/CursorThemeSize"].serial, got->settings["Gtk/CursorThemeSize"].serial);

    // Another manager takes the selection over: the compositor's window goes and it says so.
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, manager, XCB_CW_EVENT_MASK, &structure);
    const xcb_window_t other = x.window(0, 0, 1, 1, 0, true);
    xcb_set_selection_owner(x.c, other, selection, XCB_CURRENT_TIME);
    x.sync();
    bool gone = false;
    ASSERT_TRUE(testkit::wait_for([&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.c)) {
            if ((e->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == manager)
                gone = true;
            std::free(e);
        }
        x.sync();
        return gone;
    })) << sc.comp->log();
    EXPECT_EQ(selection_owner_of(x, selection), other);
    // The compositor says so once it has let its window go, which this client may see first.
    EXPECT_TRUE(sc.comp->wait_log("another XSETTINGS manager took over _XSETTINGS_S0")) << sc.comp->log();

    // Once it ends, the compositor serves the settings again and says so on the root window.
    xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_EVENT_MASK, &structure);
    xcb_destroy_window(x.c, other);
    x.sync();
    xcb_window_t announced = XCB_NONE;
    const xcb_atom_t manager_atom = x.atom("MANAGER");
    ASSERT_TRUE(testkit::wait_for([&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.c)) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == manager_atom &&
                m->data.data32[1] == selection)
                announced = m->data.data32[2];
            std::free(e);
        }
        x.sync();
        return announced != XCB_NONE;
    })) << sc.comp->log();
    EXPECT_EQ(selection_owner_of(x, selection), announced);
    auto again = read_xsettings(x, announced);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->settings["Net/ThemeName"].value, (std::variant<std::int32_t, std::string>("Adwaita")));
}

// Another X client can neither take the desktop's settings away nor cut the compositor off
// from X: the manager's window destroyed is made again with the selection taken back, and a
// killed window-manager connection has Xwayland started again, where the next X program's
// window is managed and the settings are served.
TEST(Xwayland, AnXClientCanNeitherTakeTheSettingsAwayNorCutTheWindowManagerOff) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;
    const xcb_atom_t selection = x->atom("_XSETTINGS_S0");
    xcb_window_t manager = XCB_NONE;
    ASSERT_TRUE(testkit::wait_for([&] { return (manager = selection_owner_of(*x, selection)) != XCB_NONE; }))
        << comp->log();
    xcb_destroy_window(x->c, manager);
    x->sync();
    xcb_window_t again = XCB_NONE;
    ASSERT_TRUE(testkit::wait_for([&] {
        again = selection_owner_of(*x, selection);
        return again != XCB_NONE && again != manager && read_xsettings(*x, again);
    })) << comp->log();
    EXPECT_TRUE(comp->wait_log("an X client destroyed the XSETTINGS window; taking _XSETTINGS_S0 back")) << comp->log();

    // The manager's window is the window manager's: killing its client ends that connection.
    xcb_kill_client(x->c, again);
    x->sync();
    ASSERT_TRUE(comp->wait_log("the window manager's connection to Xwayland was lost; starting Xwayland again"))
        << comp->log();
    // The old X server goes (and this client's connection with it); the next X program starts
    // the new one.
    ASSERT_TRUE(testkit::wait_for([&] {
        x->sync();
        return xcb_connection_has_error(x->c) != 0;
    })) << comp->log();
    x = x_connect(*comp, 2);
    ASSERT_TRUE(x) << comp->log();
    const xcb_window_t w = x->window(0, 0, 300, 200, 0xff0000, false, std::string("xafter\0XAfter\0", 14), "after");
    x->map(w);
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(w);
        auto listed_window = find(conn.fd, "XAfter");
        return listed_window && listed_window->focused;
    })) << query(conn.fd, ZVO_MSG_GET_WINDOWS)
        << comp->log();
    const xcb_atom_t selection_now = x->atom("_XSETTINGS_S0");
    EXPECT_TRUE(testkit::wait_for([&] {
        const xcb_window_t owner = selection_owner_of(*x, selection_now);
        return owner != XCB_NONE && read_xsettings(*x, owner);
    })) << comp->log();
}

// An X client that takes the settings selection and, once the compositor has made way for
// it, lets it go, again and again, by giving it back, by destroying its window or by closing
// its connection: each time the compositor owns it again and serves the settings.
TEST(Xwayland, TheSettingsSelectionTakenAndLetGoInALoopIsTakenBackEachTime) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;
    const xcb_atom_t selection = x->atom("_XSETTINGS_S0");
    ASSERT_TRUE(testkit::wait_for([&] { return selection_owner_of(*x, selection) != XCB_NONE; })) << comp->log();
    const std::string display = x_display_of(*comp);
    auto made_way = [&] {
        const std::string log = comp->log();
        int n = 0;
        for (std::size_t at = log.find("took over _XSETTINGS_S0"); at != std::string::npos;
             at = log.find("took over _XSETTINGS_S0", at + 1))
            ++n;
        return n;
    };
    enum class Let_Go { Given_Back, Window_Destroyed, Client_Gone };
    int taken = 0;
    for (Let_Go how : {Let_Go::Given_Back, Let_Go::Window_Destroyed, Let_Go::Client_Gone}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::to_string(static_cast<int>(how)) + " round " + std::to_string(round));
            X_Client taker;
            taker.c = xcb_connect(display.c_str(), nullptr);
            ASSERT_FALSE(xcb_connection_has_error(taker.c));
            taker.screen = xcb_setup_roots_iterator(xcb_get_setup(taker.c)).data;
            const xcb_window_t mine = taker.window(0, 0, 1, 1, 0, true);
            xcb_set_selection_owner(taker.c, mine, selection, XCB_CURRENT_TIME);
            taker.sync();
            ASSERT_EQ(selection_owner_of(taker, selection), mine);
            ++taken;
            ASSERT_TRUE(testkit::wait_for([&] { return made_way() == taken; })) << comp->log();
            if (how == Let_Go::Given_Back) xcb_set_selection_owner(taker.c, XCB_NONE, selection, XCB_CURRENT_TIME);
            if (how == Let_Go::Window_Destroyed) xcb_destroy_window(taker.c, mine);
            taker.sync();
            if (how == Let_Go::Client_Gone) {
                xcb_disconnect(taker.c);
                taker.c = nullptr;
            }
            xcb_window_t owner = XCB_NONE;
            ASSERT_TRUE(testkit::wait_for([&] {
                owner = selection_owner_of(*x, selection);
                return owner != XCB_NONE && owner != mine && read_xsettings(*x, owner);
            })) << owner
                << comp->log();
        }
    }
    EXPECT_TRUE(comp->log_has("the other XSETTINGS manager let _XSETTINGS_S0 go; serving the desktop's settings"))
        << comp->log();
}

// An X program that makes windows, asks for their properties to change and their sizes,
// and destroys them before the window manager reads or configures them, again and again: the
// window manager's failures ("Failed to get window property", "xcb error: …") grow the log
// by a few lines a minute, not by megabytes, and the desktop answers.
TEST(Xwayland, AnXProgramsFloodOfErrorsGrowsTheLogByLines) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;
    const std::size_t before = comp->log().size();
    const xcb_atom_t title = x->atom("_NET_WM_NAME"), utf8 = x->atom("UTF8_STRING");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::vector<xcb_window_t> made;
        for (int i = 0; i < 50; ++i) {
            const xcb_window_t w = x->window(i, i, 40, 30, 0x336699, false);
            xcb_map_window(x->c, w);
            made.push_back(w);
        }
        x->sync();
        for (xcb_window_t w : made) {
            const std::uint32_t size[] = {static_cast<std::uint32_t>(50 + rounds % 40), 60};
            xcb_configure_window(x->c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            for (int k = 0; k < 4; ++k) xcb_change_property(x->c, XCB_PROP_MODE_REPLACE, w, title, utf8, 8, 5, "title");
            xcb_destroy_window(x->c, w);
        }
        x->sync();
        ++rounds;
    }
    EXPECT_FALSE(xcb_connection_has_error(x->c));
    EXPECT_FALSE(query(conn.fd, ZVO_MSG_GET_OUTPUTS).empty()) << comp->log();
    const std::string log = comp->log().substr(before);
    auto count = [&](const std::string& text) {
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    std::cerr << rounds << " rounds; " << count("Failed to get window property") << " property and "
              << count("xcb error") << " xcb error lines; the log grew by " << log.size() << " bytes\n";
    EXPECT_LE(count("Failed to get window property"), 32);
    EXPECT_LE(count("xcb error: op ConfigureWindow"), 32);
    EXPECT_LT(log.size(), 64u * 1024) << log.substr(0, 8000);
}

// A Wayland client that leaves while X windows are open: the compositor marks that client's
// windows as going, and the X windows, which are no xdg toplevels, stay shown.
TEST(Xwayland, AWaylandClientLeavingWhileXWindowsAreOpenLeavesThemShown) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;
    const xcb_window_t a = x->window(0, 0, 200, 150, 0xff0000, false, std::string("stays\0Stays\0", 12), "stays");
    x->map(a);
    ASSERT_TRUE(testkit::wait_for([&] {
        x->redraw(a);
        return find(conn.fd, "Stays").has_value();
    })) << comp->log();
    auto cl = connect(*comp);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "leaving.app");
    ASSERT_TRUE(win);
    ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, "leaving.app").has_value(); }));
    cut_connection(*cl);
    ASSERT_TRUE(testkit::wait_for([&] { return !find(conn.fd, "leaving.app"); })) << comp->log();
    EXPECT_TRUE(find(conn.fd, "Stays")) << comp->log();
    EXPECT_FALSE(comp->log_has("CRASHED")) << comp->log();
    x->redraw(a);
    EXPECT_FALSE(xcb_connection_has_error(x->c));
}

// On the software compositor Xwayland shows each X window through shared-memory buffers,
// a pool each, two or three for a window drawn a few times (two for the many a centred pile
// covers, told of frames four times a second): 600 windows hold more pools than any other
// client may (1,000), and the X display stays.
TEST(Xwayland, SixHundredXWindowsKeepTheirDisplay) {
    // The compositor runs with its hard descriptor limit (the test's, at least 4,096 here):
    // other clients get 1,000 pools and Xwayland at least 2,048.
    Descriptor_Limit limit(4096);
    if (!limit.ok) GTEST_SKIP() << "the descriptor limit is below 4,096";
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, x] = sc;
    constexpr int count = 600;
    std::vector<xcb_window_t> windows;
    for (int k = 0; k < count; ++k) {
        const std::string cls = "busy" + std::to_string(k) + std::string("\0Busy\0", 6);
        windows.push_back(
            x->window(10 + k % 50 * 5, 10 + k % 40 * 5, 64 + k % 7, 48, 0x100000u * (k % 15) + 0xff, false, cls));
        xcb_map_window(x->c, windows.back());
    }
    x->sync();
    const auto listed_busy = [&] { return listed_with(conn.fd, "Busy"); };
    ASSERT_TRUE(testkit::wait_for([&] { return listed_busy() == count; }, std::chrono::seconds(60)))
        << listed_busy() << " of " << count << comp->log();
    // The windows drawn again until the compositor holds more pools than another client may
    // (each keeps its memory file's descriptor), or Xwayland was cut off.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            for (xcb_window_t w : windows) xcb_clear_area(x->c, 0, w, 0, 0, 0, 0);
            x->sync();
            return memory_files_of(*comp) > 1000 || comp->log_has("cut off");
        },
        std::chrono::seconds(60)))
        << memory_files_of(*comp);
    EXPECT_FALSE(comp->log_has("cut off")) << comp->log();
    EXPECT_FALSE(xcb_connection_has_error(x->c));
    EXPECT_EQ(listed_busy(), count);
}

// One X program maps 2,000 small windows, each painted three times, all at once, while a panel
// draws and an IPC client asks: the window manager's work is spread over loop turns between
// the other clients', and the windows join the scene together, so the panel gets its frames and
// IPC its answers throughout (before, each answer the window manager waited for took Xwayland
// 5 ms behind its full Wayland connection: 600 windows stopped the desktop for 10 s and more).
TEST(Xwayland, AnXProgramMappingThousandsOfWindowsLeavesTheDesktopDrawing) {
    // Xwayland holds two or three shared-memory pools for each of these windows, and the
    // compositor a descriptor for each pool: 16,384 descriptors let Xwayland hold 8,192.
    Descriptor_Limit limit(16384);
    if (!limit.ok) GTEST_SKIP() << "the descriptor limit is below 16,384";
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, x] = sc;
    Desktop_Watch watch;
    ASSERT_TRUE(watch.start(*comp)) << comp->log();
    constexpr int count = 2000;
    std::vector<xcb_window_t> windows;
    const auto t0 = std::chrono::steady_clock::now();
    map_drawn_x_windows(x->c, x->screen, count, std::string("flood\0Flood\0", 12), windows);
    const auto listed_flood = [&] { return listed_with(conn.fd, "Flood"); };
    ASSERT_TRUE(testkit::wait_for([&] { return listed_flood() == count || watch.failed; }, std::chrono::seconds(120)))
        << listed_flood() << " of " << count << comp->log();
    const auto took = std::chrono::steady_clock::now() - t0;
    watch.stop();
    EXPECT_FALSE(watch.failed);
    EXPECT_FALSE(comp->log_has("cut off")) << comp->log();
    EXPECT_FALSE(xcb_connection_has_error(x->c));
    // Measured: under 0.2 s (release) between frames and answers, the whole in about 5 s;
    // the old code stopped both for tens of seconds.
    EXPECT_LT(watch.longest_frame_ms, 3000)
        << watch.frames << " frames in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms";
    EXPECT_LT(watch.longest_answer_ms, 3000) << watch.answers << " answers";
    EXPECT_GT(watch.frames, 0);
    std::fprintf(stderr, "%d windows listed in %lld ms; longest frame gap %ld ms, answer %ld ms; %d memory files\n",
                 count, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                 watch.longest_frame_ms.load(), watch.longest_answer_ms.load(), memory_files_of(*comp));
}

// The X server stacks the X windows as they lie on screen: mapped in turn, the last on top;
// a window raised by the focus goes to the top of the X server's stacking too, and of the
// stacking list it gives X programs (_NET_CLIENT_LIST_STACKING).
TEST(Xwayland, TheXServersStackingFollowsTheWindowsOnScreen) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, x] = sc;
    std::vector<xcb_window_t> wins;
    for (const char* cls : {"sa\0Sa", "sb\0Sb", "sc\0Sc"}) {
        wins.push_back(x->window(40, 40, 120, 90, 0xff0000, false, std::string(cls, 6)));
        x->map(wins.back());
        ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, std::string(cls + 3)).has_value(); })) << cls + 3;
    }
    // The three, bottom first, as the X server stacks the root's children and as the list says.
    auto stacked = [&] {
        std::vector<xcb_window_t> out;
        auto* r = xcb_query_tree_reply(x->c, xcb_query_tree(x->c, x->screen->root), nullptr);
        if (!r) return out;
        const xcb_window_t* kids = xcb_query_tree_children(r);
        for (int i = 0; i < xcb_query_tree_children_length(r); ++i)
            if (std::ranges::find(wins, kids[i]) != wins.end()) out.push_back(kids[i]);
        std::free(r);
        return out;
    };
    auto listed_stacked = [&] {
        std::vector<xcb_window_t> out;
        auto* r = xcb_get_property_reply(
            x->c,
            xcb_get_property(x->c, 0, x->screen->root, x->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
            nullptr);
        if (!r) return out;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            if (std::ranges::find(wins, ids[i]) != wins.end()) out.push_back(ids[i]);
        std::free(r);
        return out;
    };
    const std::vector<xcb_window_t> mapped = {wins[0], wins[1], wins[2]}, raised = {wins[1], wins[2], wins[0]};
    EXPECT_TRUE(testkit::wait_for([&] { return stacked() == mapped && listed_stacked() == mapped; }));
    ASSERT_EQ(run(conn.fd, "focus " + window_id(conn.fd, "Sa")), ok);
    EXPECT_TRUE(testkit::wait_for([&] { return stacked() == raised && listed_stacked() == raised; }));
    EXPECT_EQ(stacked(), raised);
    EXPECT_EQ(listed_stacked(), raised);
}

// An X program that maps its windows one at a time, each waited for until it is mapped: the
// X server's stacking list is written about twice for each, and the last of 800 take about as
// long as the first. The scene's restacking of every X surface a change of it covered, each
// restack writing the whole list, wrote it more often for each new window than the one before
// and made the last quarter take 8 times the first (14 times of 1,000 in a release build).
TEST(Xwayland, MappingXWindowsOneAtATimeCostsAboutTheSameForEach) {
    Descriptor_Limit limit(8192);
    if (!limit.ok) GTEST_SKIP() << "the descriptor limit is below 8,192";
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, x] = sc;
    const xcb_atom_t stacking = x->atom("_NET_CLIENT_LIST_STACKING");
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(x->c, x->screen->root, XCB_CW_EVENT_MASK, mask);
    constexpr int count = 800, quarter = count / 4;
    int writes = 0;
    // The X server's moves and restackings of the program's windows (a ConfigureNotify each),
    // by the quarter of the mapping they came in.
    int mapped = 0, moves[4] = {};
    std::vector<xcb_window_t> windows;
    const std::vector<double> at = map_x_windows_in_turn(
        x->c, x->screen, count, std::string("turn\0Turn\0", 10), windows,
        [&](const xcb_generic_event_t* ev) {
            writes += (ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                      reinterpret_cast<const xcb_property_notify_event_t*>(ev)->atom == stacking;
            moves[std::min(mapped / quarter, 3)] += (ev->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY;
        },
        [&](int k) { mapped = k + 1; });
    ASSERT_EQ(static_cast<int>(at.size()), count) << comp->log();
    const double first = at[quarter - 1], last = at[count - 1] - at[count - quarter - 1];
    std::fprintf(stderr,
                 "%d X windows mapped one at a time in %.0f ms (the first quarter %.0f, the last %.0f); the "
                 "stacking list written %d times; moves by quarter %d %d %d %d\n",
                 count, at.back(), first, last, writes, moves[0], moves[1], moves[2], moves[3]);
    // Twice for each: as it maps, and as it is raised (before, 210,000 times for the 800).
    EXPECT_LE(writes, 3 * count) << "the stacking list's writes";
    // Each window is moved once, to its place (the X server's report and the window manager's
    // own), and raised once, however many windows are open: about four reports for each.
    // Centring it first and then placing it moved it twice (six), each move work for the X
    // server that grows with the windows it holds.
    for (int q = 1; q < 4; ++q) EXPECT_LE(moves[q], 5 * quarter) << "the moves in quarter " << q + 1;
    EXPECT_LT(last, 5 * first + 2000) << "the first quarter took " << first << " ms, the last " << last;
}

// Under a login's hard descriptor limit of 4,096 Xwayland may hold 2,048 shared-memory pools:
// one X program mapping 2,500 small windows, each drawn three times and again, presses on that
// beside a small X program (centred, one on another, each window holds one or two pools).
// Xwayland is not cut off (which broke every X program's connection): the program holding the
// most windows is ended, the small one keeps its window, and a new X program still opens one.
TEST(Xwayland, TheXClientHoldingTheMostWindowsIsEndedWhenXwaylandPressesOnItsLimits) {
    if (!lowered_to_a_logins_limit()) GTEST_SKIP() << "the hard descriptor limit is below 4,096";
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, flood] = sc;
    auto quiet = x_connect(*comp);
    ASSERT_TRUE(quiet);
    const xcb_window_t note = quiet->window(30, 30, 200, 80, 0x00ff00, false, std::string("note\0Note\0", 10));
    quiet->map(note);
    ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, "Note").has_value(); })) << comp->log();
    std::vector<xcb_window_t> windows;
    map_drawn_x_windows(flood->c, flood->screen, 2500, std::string("flood\0Flood\0", 12), windows);
    // Its connection ends once the X server has ended it; until then it draws its windows again.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            for (std::size_t i = 0; i < windows.size() && !xcb_connection_has_error(flood->c); ++i)
                xcb_clear_area(flood->c, 0, windows[i], 0, 0, 0, 0);
            flood->sync();
            return xcb_connection_has_error(flood->c) != 0;
        },
        std::chrono::seconds(120)))
        << comp->log().substr(0, 20000);
    // Named by the class of one of its windows, or by its program while none is read yet.
    EXPECT_TRUE(comp->log_has("X client Flood") || comp->log_has("X client comp_tests"))
        << comp->log().substr(0, 20000);
    EXPECT_FALSE(comp->log_has("cut off")) << comp->log().substr(0, 20000);
    quiet->redraw(note);
    EXPECT_FALSE(xcb_connection_has_error(quiet->c)) << comp->log().substr(0, 20000);
    EXPECT_TRUE(testkit::wait_for([&] { return listed_with(conn.fd, "Flood") == 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(find(conn.fd, "Note").has_value());
    auto next = x_connect(*comp);
    ASSERT_TRUE(next);
    next->map(next->window(60, 60, 120, 90, 0xff0000, false, std::string("next\0Next\0", 10)));
    EXPECT_TRUE(testkit::wait_for([&] { return find(conn.fd, "Next").has_value(); })) << comp->log().substr(0, 20000);
    EXPECT_FALSE(xcb_connection_has_error(quiet->c));
}

// ---- title bars ----

// A title as X programs give one today (_NET_WM_NAME, UTF-8).
void set_utf8_title(X_Client& x, xcb_window_t w, const std::string& title) {
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    x.sync();
}

std::string repeated(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The title's ink in a window's bar: of each column of its title's place, the topmost row
// (from the bar's top) whose colour is not the bar's, -1 where there is none.
struct Bar_Ink {
    std::vector<int> top;
    bool coloured = false;  // a pixel far from grey, as only a colour glyph draws here
    int first() const {
        for (std::size_t x = 0; x < top.size(); ++x)
            if (top[x] >= 0) return static_cast<int>(x);
        return -1;
    }
    int last() const {
        for (std::size_t x = top.size(); x-- > 0;)
            if (top[x] >= 0) return static_cast<int>(x);
        return -1;
    }
    // The highest ink of the `n` columns of ink from `from` on, towards `step`.
    int highest(int from, int step, int n) const {
        int best = 100, seen = 0;
        for (int x = from; x >= 0 && x < static_cast<int>(top.size()) && seen < n; x += step)
            if (top[x] >= 0) best = std::min(best, top[x]), ++seen;
        return best;
    }
};
std::optional<Bar_Ink> bar_ink(int fd, const Listed& win) {
    auto pic = capture(fd, ZVO_MSG_CAPTURE, "out");
    if (!pic || win.y < 30) return std::nullopt;
    const int bar = win.y - 30;
    const auto colour = pic->at(win.x + 2, bar + 2);  // the bar's own, at its top left corner
    Bar_Ink ink;
    // The title's place: from the bar's left edge to 73 pixels before its right (three buttons).
    for (int x = win.x; x < win.x + win.w - 73; ++x) {
        int top = -1;
        for (int y = 0; y < 30 && top < 0; ++y) {
            const auto v = pic->at(x, bar + y);
            if (std::abs(v[0] - colour[0]) + std::abs(v[1] - colour[1]) + std::abs(v[2] - colour[2]) > 60) top = y;
        }
        for (int y = 0; y < 30; ++y) {
            const auto v = pic->at(x, bar + y);
            ink.coloured = ink.coloured || std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]}) > 110;
        }
        ink.top.push_back(top);
    }
    return ink;
}

// A window title is laid out by the text library: an emoji in its colours, a title too long
// for its bar cut after a whole letter and ended with "…" (three dots on the baseline, no
// letter cut in half at the bar's edge), and a right-to-left one shown from its start, which is
// at its right, so that its "…" is at its left. Before, the emoji was a box of hex digits, the
// long title ran off the bar cut mid-letter, and of the right-to-left one the end showed.
TEST(Xwayland, TitleBarsShowEmojiInColourAndTheStartOfATitleTooLongWithAnEllipsis) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, x] = sc;
    struct Case {
        const char* cls;
        std::string title;
        bool emoji, rtl;
    } cases[] = {
        {"ttemoji\0Ttemoji", "\xF0\x9F\x98\x80 " + repeated("Grinning faces ", 12), true, false},
        {"ttrtl\0Ttrtl", repeated("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", 12), false,
         true},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        const std::string cls(c.cls, std::strlen(c.cls) + 1 + std::strlen(c.cls + std::strlen(c.cls) + 1) + 1);
        const std::string app = c.cls + std::strlen(c.cls) + 1;
        const xcb_window_t w = x->window(0, 0, 360, 60, 0x202020, false, cls);
        set_utf8_title(*x, w, c.title);
        x->map(w);
        ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, app).has_value(); })) << comp->log();
        ASSERT_EQ(run(conn.fd, "position " + window_id(conn.fd, app) + " 100 " + std::to_string(80 + 160 * row++)), ok);
        std::optional<Bar_Ink> ink;
        ASSERT_TRUE(testkit::wait_for([&] {
            const auto win = find(conn.fd, app);
            ink = win ? bar_ink(conn.fd, *win) : std::nullopt;
            return ink && ink->first() >= 0 && (!c.emoji || ink->coloured);
        })) << "the title drawn"
            << (c.emoji ? ", its emoji in colour" : "");
        EXPECT_EQ(ink->coloured, c.emoji);
        // The text runs to the end of its place (within the "…" and the room kept after it).
        const int place = static_cast<int>(ink->top.size());
        EXPECT_GT(ink->last() - ink->first(), place - 60) << ink->first() << " to " << ink->last() << " of " << place;
        // Where the text ends as it reads (its right, or its left for right-to-left) the last
        // marks are dots low in the bar: the baseline is 20 rows down, a letter's top above 16.
        const int dots = c.rtl ? ink->highest(ink->first(), 1, 6) : ink->highest(ink->last(), -1, 6);
        EXPECT_GE(dots, 16) << "the title's end is an ellipsis, not letters";
        const int letters = c.rtl ? ink->highest(ink->last(), -1, 6) : ink->highest(ink->first(), 1, 6);
        EXPECT_LT(letters, 16) << "its start is letters";
    }
}

// An X window's title bar follows its size as the X server draws it at that size: asked for by
// the program itself, or maximized by the compositor. The bar was laid out as the window was
// configured and as the X server said so, both often before the X server drew the window at
// its new size: it stayed at the old width (a maximized xmessage kept its bar of 72 pixels, a
// 640-pixel xterm a bar of 484).
TEST(Xwayland, AnXWindowsTitleBarTakesTheWidthItIsDrawnAt) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, x] = sc;
    const auto bar_reaches = [&](const std::string& app, int width) {
        const auto win = find(conn.fd, app);
        auto pic = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        if (!win || !pic || win->w != width || win->y < 30 || win->x + width > pic->w) return false;
        // The bar's colour at its left end is its colour at its right end, past the close button,
        // and past that the desktop shows.
        const auto left = pic->at(win->x + 2, win->y - 15);
        return left == pic->at(win->x + width - 3, win->y - 15) &&
               (win->x + width + 3 >= pic->w || left != pic->at(win->x + width + 3, win->y - 15));
    };
    // The program asks for a larger size.
    const xcb_window_t w = x->window(0, 0, 200, 100, 0x3050a0, false, std::string("grow\0Grow\0", 10));
    x->map(w);
    ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, "Grow").has_value(); })) << comp->log();
    ASSERT_EQ(run(conn.fd, "position " + window_id(conn.fd, "Grow") + " 40 60"), ok);
    const std::uint32_t size[] = {520, 160};
    xcb_configure_window(x->c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    x->sync();
    EXPECT_TRUE(testkit::wait_for([&] { return bar_reaches("Grow", 520); })) << query(conn.fd, ZVO_MSG_GET_WINDOWS);

    // An xmessage, maximized.
    auto note = testkit::spawn({"xmessage", "-name", "note", "hello"}, {.env = {"DISPLAY=" + x_display_of(*comp)}});
    ASSERT_TRUE(note) << note.error();
    ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, "Xmessage").has_value(); })) << comp->log();
    ASSERT_EQ(run(conn.fd, "focus " + window_id(conn.fd, "Xmessage")), ok);
    ASSERT_EQ(run(conn.fd, "seat key-in bindings super+m"), ok);
    Json outputs(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
    const int screen = static_cast<int>(num(yyjson_obj_get(yyjson_arr_get_first(outputs.root()), "rect"), "width"));
    EXPECT_TRUE(testkit::wait_for([&] { return bar_reaches("Xmessage", screen); }))
        << query(conn.fd, ZVO_MSG_GET_WINDOWS);
    note->stop();
}

// What presses on Xwayland's pools is the pixmaps windows are drawn into, and they need not be
// top-level windows': an X program with one window that redirects its subwindows with
// Composite and maps 3,000 of them (a pixmap, so a pool, each), beside a program of three
// windows and an xmessage, under a login's hard descriptor limit of 4,096 (2,048 pools). The X
// server's own count of what each client holds names the program with the redirected windows,
// which is ended; the other two stay and Xwayland is not cut off. Before, the client holding
// the most top-level windows was ended: the three-window program ("held the most windows
// (3)"), then the program with the subwindows, then the xmessage.
TEST(Xwayland, TheXClientWhoseWindowsHoldTheMostPoolsIsEndedNotTheOneWithTheMostWindows) {
    if (!lowered_to_a_logins_limit()) GTEST_SKIP() << "the hard descriptor limit is below 4,096";
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating", without_animations()));
    auto& [comp, conn, hoard] = sc;
    auto three = x_connect(*comp);
    ASSERT_TRUE(three);
    std::vector<xcb_window_t> threes;
    for (int k = 0; k < 3; ++k) {
        threes.push_back(three->window(30 + 40 * k, 30, 160, 90, 0x00ff00, false, std::string("three\0Three\0", 12)));
        three->map(threes.back());
    }
    auto note = testkit::spawn({"xmessage", "-name", "note", "-title", "note", "a quiet bystander"},
                               {.env = {"DISPLAY=" + x_display_of(*comp)}});
    ASSERT_TRUE(note) << note.error();
    ASSERT_TRUE(testkit::wait_for([&] { return listed_with(conn.fd, "Three") == 3 && find(conn.fd, "Xmessage"); }))
        << query(conn.fd, ZVO_MSG_GET_WINDOWS) << comp->log();

    const xcb_window_t parent = hoard->window(200, 200, 320, 320, 0x0000ff, false, std::string("hoard\0Hoard\0", 12));
    hoard->map(parent);
    ASSERT_TRUE(testkit::wait_for([&] { return find(conn.fd, "Hoard").has_value(); })) << comp->log();
    xcb_connection_t* c = hoard->c;
    std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    xcb_composite_redirect_subwindows(c, parent, XCB_COMPOSITE_REDIRECT_MANUAL);
    for (int k = 0; k < 3000; ++k) {
        const std::uint32_t id = xcb_generate_id(c);
        const std::uint32_t pixel[] = {0x100000u * static_cast<std::uint32_t>(k % 15)};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, static_cast<std::int16_t>(k % 20 * 16),
                          static_cast<std::int16_t>(k / 20 % 20 * 16), 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          hoard->screen->root_visual, XCB_CW_BACK_PIXEL, pixel);
        xcb_map_window(c, id);
    }
    xcb_flush(c);
    // Its connection ends once the X server has ended it.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            if (!xcb_connection_has_error(c)) hoard->sync();
            return xcb_connection_has_error(c) != 0;
        },
        std::chrono::seconds(120)))
        << comp->log().substr(0, 20000);
    EXPECT_TRUE(comp->log_has("X client Hoard")) << comp->log().substr(0, 20000);
    EXPECT_FALSE(comp->log_has("cut off")) << comp->log().substr(0, 20000);
    EXPECT_TRUE(testkit::wait_for([&] { return listed_with(conn.fd, "Hoard") == 0; }, std::chrono::seconds(60)));
    for (xcb_window_t w : threes) three->redraw(w);
    EXPECT_FALSE(xcb_connection_has_error(three->c)) << comp->log().substr(0, 20000);
    EXPECT_EQ(listed_with(conn.fd, "Three"), 3);
    EXPECT_TRUE(find(conn.fd, "Xmessage").has_value());
    EXPECT_TRUE(note->running());
    EXPECT_FALSE(comp->log_has("X client Three")) << comp->log().substr(0, 20000);
    EXPECT_FALSE(comp->log_has("X client Xmessage")) << comp->log().substr(0, 20000);
}

// An X program asking for keymaps that do not exist, again and again (setxkbmap with a new
// layout each time): the X server's keymap compiler fails and says so on the server's
// standard error, which reaches the log as the compositor's own lines do ("Xwayland: …"),
// bounded by their formats; before, it went straight to the compositor's standard error,
// half a megabyte a minute.
TEST(Xwayland, AnXProgramsFloodOfKeymapErrorsGrowsTheLogByLines) {
    X_Scene sc;
    ASSERT_TRUE(sc.open("floating"));
    auto& [comp, conn, x] = sc;
    const std::string display = x_display_of(*comp);
    const std::size_t before = comp->log().size();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    int runs = 0;
    std::size_t said = 0;  // what the keymap tool said itself, as a measure of the flood
    while (std::chrono::steady_clock::now() < until) {
        const auto r = testkit::run({"setxkbmap", "-display", display, "-layout", "zz" + std::to_string(runs)});
        said += r.output.size();
        ++runs;
    }
    EXPECT_FALSE(query(conn.fd, ZVO_MSG_GET_OUTPUTS).empty()) << comp->log();
    x->sync();
    EXPECT_FALSE(xcb_connection_has_error(x->c));
    const std::string log = comp->log().substr(before);
    int lines = 0;
    for (std::size_t at = log.find("Xwayland: "); at != std::string::npos; at = log.find("Xwayland: ", at + 1)) ++lines;
    std::cerr << runs << " runs (" << said << " bytes of their own output); " << lines
              << " of the X server's lines; the log grew by " << log.size() << " bytes\n";
    EXPECT_GT(lines, 0) << "the X server's lines reach the log\n" << log.substr(0, 8000);
    EXPECT_LT(log.size(), 48u * 1024) << log.substr(0, 8000);
}
