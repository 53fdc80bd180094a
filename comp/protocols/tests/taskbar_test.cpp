// Windows as taskbars see them through the ext foreign-toplevel list.
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <array>
#include <cstring>
#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

using namespace comptest;

namespace {

struct Seen_Window {
    ext_foreign_toplevel_handle_v1* h = nullptr;
    std::string title, app_id;
    bool closed = false;
    int dones = 0;
};

struct Taskbar {
    std::unique_ptr<Client> client;
    wl_registry* registry = nullptr;
    ext_foreign_toplevel_list_v1* list = nullptr;
    std::vector<std::unique_ptr<Seen_Window>> windows;
    Seen_Window* find(const std::string& app) {
        for (auto& w : windows)
            if (w->app_id == app && !w->closed) return w.get();
        return nullptr;
    }
};

int g_handle_events = 0;  // every handle event heard, of every taskbar
Seen_Window* sw(void* d) {
    ++g_handle_events;
    return static_cast<Seen_Window*>(d);
}
void h_closed(void* d, ext_foreign_toplevel_handle_v1*) { sw(d)->closed = true; }
void h_done(void* d, ext_foreign_toplevel_handle_v1*) { ++sw(d)->dones; }
void h_title(void* d, ext_foreign_toplevel_handle_v1*, const char* t) { sw(d)->title = t; }
void h_app(void* d, ext_foreign_toplevel_handle_v1*, const char* a) { sw(d)->app_id = a; }
void h_ident(void* d, ext_foreign_toplevel_handle_v1*, const char*) {
    sw(d);
}
const ext_foreign_toplevel_handle_v1_listener handle_listener = {h_closed, h_done, h_title, h_app, h_ident};

void l_toplevel(void* d, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* h) {
    auto* t = static_cast<Taskbar*>(d);
    t->windows.push_back(std::make_unique<Seen_Window>());
    t->windows.back()->h = h;
    ext_foreign_toplevel_handle_v1_add_listener(h, &handle_listener, t->windows.back().get());
}
void l_finished(void*, ext_foreign_toplevel_list_v1*) {}
const ext_foreign_toplevel_list_v1_listener list_listener = {l_toplevel, l_finished};

void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* t = static_cast<Taskbar*>(data);
    if (std::strcmp(iface, ext_foreign_toplevel_list_v1_interface.name) == 0) {
        t->list = static_cast<ext_foreign_toplevel_list_v1*>(
            wl_registry_bind(reg, name, &ext_foreign_toplevel_list_v1_interface, 1));
        ext_foreign_toplevel_list_v1_add_listener(t->list, &list_listener, t);
    }
}
void on_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener reg_listener = {on_global, on_remove};

std::unique_ptr<Taskbar> start_taskbar(const Comp& c) {
    auto bar = std::make_unique<Taskbar>();
    bar->client = connect(c);
    if (!bar->client) return nullptr;
    bar->registry = wl_display_get_registry(bar->client->display);
    wl_registry_add_listener(bar->registry, &reg_listener, bar.get());
    if (!bar->client->roundtrip() || !bar->list) return nullptr;
    return bar;
}

std::int64_t taskbar_updates(int ipc) {
    Json j(query(ipc, comp::ZVO_MSG_GET_CAPABILITIES));
    yyjson_val* n = yyjson_obj_get(j.root(), "taskbar_updates");
    return n ? yyjson_get_int(n) : -1;
}

// The capabilities' count of the passes over the windows of one kind (`window_passes`).
std::int64_t window_passes(int ipc, const char* kind) {
    Json j(query(ipc, comp::ZVO_MSG_GET_CAPABILITIES));
    yyjson_val* n = yyjson_obj_get(yyjson_obj_get(j.root(), "window_passes"), kind);
    return n ? yyjson_get_int(n) : -1;
}

// The outputs a surface was told it entered or left.
int g_output_changes = 0;
void s_enter(void*, wl_surface*, wl_output*) {
    ++g_output_changes;
}
void s_leave(void*, wl_surface*, wl_output*) {
    ++g_output_changes;
}
void s_scale(void*, wl_surface*, std::int32_t) {}
void s_transform(void*, wl_surface*, std::uint32_t) {}
const wl_surface_listener surface_listener = {s_enter, s_leave, s_scale, s_transform};

// The pixels of the output's picture in one colour.
int pixels_of(int ipc, std::array<int, 4> rgba) {
    auto pic = capture(ipc, comp::ZVO_MSG_CAPTURE, "out");
    if (!pic) return -1;
    int n = 0;
    for (int y = 0; y < pic->h; ++y)
        for (int x = 0; x < pic->w; ++x) n += pic->at(x, y) == rgba;
    return n;
}
constexpr std::array<int, 4> many_rgba = {0x44, 0x66, 0x88, 0xff}, below_rgba = {0x33, 0x66, 0x99, 0xff};

int listed_windows(int ipc) {
    Json j(query(ipc, comp::ZVO_MSG_GET_WINDOWS));
    return j.root() ? static_cast<int>(yyjson_arr_size(j.root())) : -1;
}

}  // namespace

// A client that maps a few hundred windows and leaves at once (its socket shut with every
// window still there): the taskbar hears of each window's end once, and the compositor's
// handle updates, while they open and as they go, stay a few per window, not one per window
// for each window that opens or goes. The rest of the desktop hears of their going once:
// one relayout, focus search, idle check and pointer rebase for the client, not for each
// window; the window of another client below them takes the focus and is told of no
// output it left or entered. Their opening rebases the pointer once a loop turn, not once a window.
TEST(Taskbar, AClientLeavingWithManyWindowsCostsAFewUpdatesEach) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "anim_open = none\nanim_close = none\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    auto bar = start_taskbar(*c);
    ASSERT_TRUE(bar);
    const std::int64_t at_start = taskbar_updates(ipc.fd);
    ASSERT_GE(at_start, 0) << "the capabilities count the taskbar's updates";

    auto other = connect(*c);
    ASSERT_TRUE(other);
    auto below = open_window(*other, "below.app", 1200, 640);
    ASSERT_TRUE(below);
    wl_surface_add_listener(below->surface, &surface_listener, nullptr);
    below->draw(1200, 640);
    ASSERT_TRUE(other->until([&] { return other->kb_focus == below->surface; })) << c->log();

    const char* passes[] = {"relayouts", "focus_searches", "idle_checks", "pointer_rebases"};
    const std::int64_t relayouts_before_opening = window_passes(ipc.fd, "relayouts");
    const std::int64_t rebases_before_opening = window_passes(ipc.fd, "pointer_rebases");
    constexpr int count = 300;
    auto app = connect(*c);
    ASSERT_TRUE(app);
    Many_Windows wins;
    ASSERT_TRUE(open_many_windows(*app, "many.app", count, wins)) << c->log();
    const auto shown = [&] {
        int n = 0;
        for (auto& w : bar->windows) n += w->app_id == "many.app" && !w->closed;
        return n;
    };
    ASSERT_TRUE(bar->client->until([&] { return shown() == count; }, 20000)) << shown() << " of " << count;
    const std::int64_t opened = taskbar_updates(ipc.fd);
    EXPECT_LE(opened - at_start, 6 * count) << "updates while the windows opened";
    // The windows that map in one loop turn join the scene together at its end, where their
    // workspace is laid out and the pointer finds what is under it once: a few turns' worth,
    // not one for each window.
    ASSERT_GE(rebases_before_opening, 0) << "the capabilities count the pointer rebases";
    EXPECT_LE(window_passes(ipc.fd, "pointer_rebases") - rebases_before_opening, 20) << "as the windows opened";
    EXPECT_LE(window_passes(ipc.fd, "relayouts") - relayouts_before_opening, 20) << "as the windows opened";
    // A window that joined the scene that way is on the output: it is told when to draw.
    auto last = open_window(*app, "many.last", 64, 48);
    ASSERT_TRUE(last);
    EXPECT_TRUE(draws_a_frame(*app, *last)) << "a window opened after the others draws";

    ASSERT_TRUE(other->until([&] { return other->kb_focus != below->surface; })) << "the new windows took the focus";
    ASSERT_TRUE(other->roundtrip());
    const int below_shown = pixels_of(ipc.fd, below_rgba);
    ASSERT_GT(pixels_of(ipc.fd, many_rgba), 0) << "the windows show";

    const int heard = g_handle_events;
    std::int64_t passes_before[4];
    for (int i = 0; i < 4; ++i) passes_before[i] = window_passes(ipc.fd, passes[i]);
    g_output_changes = 0;
    cut_connection(*app);
    ASSERT_TRUE(testkit::wait_for([&] { return listed_windows(ipc.fd) == 1; }, std::chrono::seconds(60)))
        << "the client's windows went";
    ASSERT_TRUE(bar->client->until([&] { return shown() == 0; }, 20000)) << shown() << " left";
    const std::int64_t gone = taskbar_updates(ipc.fd);
    EXPECT_LE(gone - opened, 4 * count) << "updates as the windows went";
    EXPECT_LE(g_handle_events - heard, 2 * count) << "events the taskbar heard as the windows went";
    for (int i = 0; i < 4; ++i) {
        ASSERT_GE(passes_before[i], 0) << "the capabilities count the " << passes[i];
        EXPECT_LE(window_passes(ipc.fd, passes[i]) - passes_before[i], 2) << passes[i] << " as the windows went";
    }
    EXPECT_TRUE(other->until([&] { return other->kb_focus == below->surface; })) << "the window below has the focus";
    ASSERT_TRUE(other->roundtrip());
    EXPECT_EQ(g_output_changes, 0) << "outputs the window below was told it left or entered";
    EXPECT_EQ(pixels_of(ipc.fd, many_rgba), 0) << "what shows of the windows that went";
    EXPECT_GT(pixels_of(ipc.fd, below_rgba), below_shown) << "the window below shows where they were";
    ext_foreign_toplevel_list_v1_destroy(bar->list);
    wl_registry_destroy(bar->registry);
}

TEST(Taskbar, WindowsComeWithTitlesAndGoWhenClosed) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Taskbar bar;
    bar.client = connect(*c);
    ASSERT_TRUE(bar.client);
    bar.registry = wl_display_get_registry(bar.client->display);
    wl_registry_add_listener(bar.registry, &reg_listener, &bar);
    ASSERT_TRUE(bar.client->roundtrip());
    ASSERT_TRUE(bar.list);

    auto app = connect(*c);
    auto a = open_window(*app, "mail.app");
    auto b = open_window(*app, "notes.app");
    ASSERT_TRUE(a && b);
    xdg_toplevel_set_title(a->toplevel, "Inbox");
    a->draw();
    b->draw();
    ASSERT_TRUE(bar.client->until([&] { return bar.find("mail.app") && bar.find("notes.app"); })) << c->log();
    ASSERT_TRUE(bar.client->until([&] { return bar.find("mail.app")->title == "Inbox"; }));

    xdg_toplevel_set_title(a->toplevel, "Inbox (3)");
    a->draw();
    ASSERT_TRUE(bar.client->until([&] { return bar.find("mail.app")->title == "Inbox (3)"; })) << "titles follow";

    b.reset();
    app->roundtrip();
    ASSERT_TRUE(bar.client->until([&] { return !bar.find("notes.app"); })) << "a closed window's handle ends";
    EXPECT_TRUE(bar.find("mail.app"));
    ext_foreign_toplevel_list_v1_destroy(bar.list);
    wl_registry_destroy(bar.registry);
}
