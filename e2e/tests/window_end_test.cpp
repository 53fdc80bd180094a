// Windows that end leave nothing behind on screen: windows with the title bar the
// compositor draws and windows that draw their own open and end in every way a window
// ends (its client destroys it, the compositor is asked to close it by id or by
// application, its client goes away), and the workspace's capture is then the empty
// workspace's again.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <wayland-client.h>

#include <functional>

#include "e2e/tests/drive.hpp"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

using namespace e2e;

namespace {

std::optional<compipc::Picture> output_picture(Session& s) {
    auto p = compipc::capture(s.ipc, "out");
    return p ? std::optional<compipc::Picture>(std::move(*p)) : std::nullopt;
}

// The output's picture once two captures in a row agree: nothing is drawing any more.
std::optional<compipc::Picture> settled_output(Session& s) {
    std::optional<compipc::Picture> last;
    for (int i = 0; i < 100; ++i) {
        auto now = output_picture(s);
        if (now && last && now->w == last->w && now->h == last->h && now->px == last->px) return now;
        last = std::move(now);
        struct timespec ts{0, 50'000'000};
        nanosleep(&ts, nullptr);
    }
    return std::nullopt;
}

int windows_listed(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    return j.doc ? int(yyjson_arr_size(j.root())) : -1;
}

// The listed windows whose title bar the compositor draws.
int windows_with_bars(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    int bars = 0;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) bars += comptest::boolean(w, "ssd");
    return j.doc ? bars : -1;
}

// A window drawn once; with a bar, it asks for server-side decorations.
struct Opened {
    std::unique_ptr<comptest::Window> win;
    zxdg_toplevel_decoration_v1* deco = nullptr;
    ~Opened() {
        if (deco) zxdg_toplevel_decoration_v1_destroy(deco);
    }
};

std::unique_ptr<Opened> open(comptest::Client& cl, zxdg_decoration_manager_v1* mgr, const char* app, bool bar) {
    auto o = std::make_unique<Opened>();
    o->win = comptest::open_window(cl, app, 240, 160, false, [&](comptest::Window& w) {
        if (!bar) return;
        o->deco = zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, w.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(o->deco, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    });
    if (!o->win) return nullptr;
    cl.until([&] { return o->win->configures > 0; });
    o->win->draw();
    return o;
}

}  // namespace

TEST(WindowEnd, WindowsThatEndLeaveTheWorkspaceAsItWas) {
    comptest::Comp_Options options;
    options.config_files["compositor.conf"] = "animations = false\n";
    std::string error;
    auto s = start_session(error, options);
    ASSERT_TRUE(s) << error;
    const auto empty = settled_output(*s);
    ASSERT_TRUE(empty);

    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    zxdg_decoration_manager_v1* mgr = comptest::decoration_manager(*cl);
    ASSERT_TRUE(mgr);

    for (bool bar : {true, false}) {
        SCOPED_TRACE(bar ? "title bars the compositor draws" : "windows that draw their own");
        const std::string app = bar ? "bar" : "plain";
        // The client destroys its window.
        for (int i = 0; i < 4; ++i) {
            auto o = open(*cl, mgr, app.c_str(), bar);
            ASSERT_TRUE(o);
        }
        // The compositor is asked to close it, by its id and by its application.
        {
            auto o = open(*cl, mgr, (app + "-by-id").c_str(), bar);
            ASSERT_TRUE(o);
            const std::string id = comptest::window_id(s->ipc.fd, app + "-by-id");
            ASSERT_FALSE(id.empty());
            EXPECT_EQ(comptest::run(s->ipc.fd, "close " + id), comptest::ok);
            ASSERT_TRUE(cl->until([&] { return o->win->closed; }));
        }
        {
            std::vector<std::unique_ptr<Opened>> all;
            for (int i = 0; i < 3; ++i) all.push_back(open(*cl, mgr, (app + "-by-app").c_str(), bar));
            ASSERT_TRUE(testkit::wait_for([&] { return windows_listed(*s) == 3; }));
            // The bars are really there while the windows are.
            ASSERT_TRUE(testkit::wait_for([&] { return windows_with_bars(*s) == (bar ? 3 : 0); }));
            EXPECT_EQ(comptest::run(s->ipc.fd, "close app:" + app + "-by-app"), comptest::ok);
            ASSERT_TRUE(cl->until(
                [&] { return std::all_of(all.begin(), all.end(), [](const auto& o) { return o->win->closed; }); }));
        }
        // Its client goes away without a word, as a killed program does.
        {
            auto gone = comptest::connect(*s->comp);
            ASSERT_TRUE(gone);
            zxdg_decoration_manager_v1* gone_mgr = comptest::decoration_manager(*gone);
            std::vector<std::unique_ptr<Opened>> all;
            for (int i = 0; i < 2; ++i) all.push_back(open(*gone, gone_mgr, (app + "-killed").c_str(), bar));
            ASSERT_TRUE(testkit::wait_for([&] { return windows_listed(*s) == 2; }));
            shutdown(wl_display_get_fd(gone->display), SHUT_RDWR);
            ASSERT_TRUE(testkit::wait_for([&] { return windows_listed(*s) == 0; }));
            all.clear();
            if (gone_mgr) zxdg_decoration_manager_v1_destroy(gone_mgr);
        }
        ASSERT_TRUE(testkit::wait_for([&] { return windows_listed(*s) == 0; }));
    }

    const auto after = settled_output(*s);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->w, empty->w);
    ASSERT_EQ(after->h, empty->h);
    const int changed = count_changed(*empty, *after, 0, 0, empty->w, empty->h, 0);
    EXPECT_EQ(changed, 0) << keep(*empty, "window-end-empty.png") << " " << keep(*after, "window-end-after.png");
    zxdg_decoration_manager_v1_destroy(mgr);
}
