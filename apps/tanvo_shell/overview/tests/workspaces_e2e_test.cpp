// The workspace applets on the project's compositor. The switcher with two screens: each
// bar shows its screen's workspaces, a workspace's menu moves it to the other screen (the
// compositor says so, and that bar shows it beside the one it had), and a click there
// shows it. The overview button opens the compositor's overview; the tiling applet tiles
// the screen's workspace and sets its layout.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

using namespace std::chrono_literals;

namespace {

constexpr int bar_h = 32;

struct Ws_Seen {
    std::int64_t num = 0;
    std::string output;
    bool focused = false, tiling = false;
    std::string tile_mode;
};
std::string workspaces_reply(const shelltest::Session& s) {
    auto c = compipc::connect(comptest::ipc_path(*s.comp).string());
    if (!c) return "";
    c->deadline = 10s;
    return compipc::request(*c, comp::ZVO_MSG_GET_WORKSPACES).value_or("");
}
std::vector<Ws_Seen> workspaces(const shelltest::Session& s) {
    std::vector<Ws_Seen> out;
    comptest::Json j(workspaces_reply(s));
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        out.push_back({comptest::num(w, "num"), comptest::str(w, "output"), comptest::boolean(w, "focused"),
                       comptest::boolean(w, "tiling"), comptest::str(w, "tile_mode")});
    }
    return out;
}
// Where the overview shows workspace `num`; none while the overview is closed.
std::optional<shelltest::Box> strip_of(const shelltest::Session& s, std::int64_t num) {
    comptest::Json j(workspaces_reply(s));
    if (!j.doc) return std::nullopt;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        yyjson_val* r = yyjson_obj_get(w, "overview_rect");
        if (comptest::num(w, "num") == num && r)
            return shelltest::Box{int(comptest::num(r, "x")), int(comptest::num(r, "y")),
                                  int(comptest::num(r, "width")), int(comptest::num(r, "height"))};
    }
    return std::nullopt;
}
// The workspace the compositor shows on `output`; 0 when none.
std::int64_t shown_on(const shelltest::Session& s, const std::string& output) {
    for (const Ws_Seen& w : workspaces(s))
        if (w.output == output) return w.num;
    return 0;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};
// What differs from the bar's own colour in the left half of the bar: the cells.
Box cells(const compipc::Picture& p) {
    Box b;
    const e2e::Rgba plate = p.at(p.w / 2, bar_h / 2);
    for (int y = 0; y < bar_h; ++y)
        for (int x = 0; x < p.w / 2; ++x)
            if (e2e::distance(p.at(x, y), plate) > 40)
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
}
Box changed(const compipc::Picture& now, const compipc::Picture& before, int y0) {
    Box b;
    for (int y = y0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x)
            if (e2e::distance(now.at(x, y), before.at(x, y)) > 40)
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
}

}  // namespace

TEST(WorkspacesEndToEnd, AWorkspaceMovesToTheOtherScreenFromItsMenuAndShowsThere) {
    auto s = shelltest::start(2, {{"panels.conf", "version = 3\norder = top\n"},
                                  {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nstart = workspaces\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 2u);
    ASSERT_TRUE(shelltest::run_shell(*s));
    const std::int64_t first = shown_on(*s, screens[0].name), second = shown_on(*s, screens[1].name);
    ASSERT_TRUE(first && second && first != second) << "each screen shows a workspace of its own";
    // A window on each, so that neither is hidden as empty when the other screen shows.
    auto app = comptest::connect(*s->comp);
    ASSERT_TRUE(app);
    std::vector<std::unique_ptr<comptest::Window>> windows;
    for (std::int64_t ws : {first, second}) {
        const std::string id = "ws" + std::to_string(ws) + ".app";
        auto w = comptest::open_window(*app, id.c_str(), 300, 200);
        ASSERT_TRUE(w);
        w->draw();
        app->roundtrip();
        ASSERT_TRUE(s->command("move app:" + id + " " + std::to_string(ws)));
        windows.push_back(std::move(w));
    }
    ASSERT_EQ(shown_on(*s, screens[0].name), first);
    ASSERT_EQ(shown_on(*s, screens[1].name), second);

    // Each bar shows its screen's one workspace.
    std::vector<Box> seen(2);
    for (std::size_t i = 0; i < 2; ++i)
        ASSERT_TRUE(shelltest::eventually([&] {
            auto p = s->capture(screens[i].name);
            if (p) seen[i] = cells(*p);
            return seen[i].w() >= 8 && seen[i].h() >= 8;
        })) << screens[i].name
            << s->shell_log();

    // Its menu holds the one other screen; choosing it moves the workspace there.
    auto before = s->capture(screens[0].name);
    ASSERT_TRUE(before);
    const Box& cell = seen[0];
    ASSERT_TRUE(s->command("seat click right " + std::to_string(screens[0].rect.x + (cell.x0 + cell.x1) / 2) + " " +
                           std::to_string(screens[0].rect.y + (cell.y0 + cell.y1) / 2)));
    Box menu;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[0].name);
        if (p) menu = changed(*p, *before, bar_h + 2);
        return menu.w() > 60 && menu.h() > 20;
    })) << s->shell_log();
    ASSERT_TRUE(s->command("seat click " + std::to_string(screens[0].rect.x + (menu.x0 + menu.x1) / 2) + " " +
                           std::to_string(screens[0].rect.y + (menu.y0 + menu.y1) / 2)));
    ASSERT_TRUE(shelltest::eventually([&] {
        for (const Ws_Seen& w : workspaces(*s))
            if (w.num == first) return w.output == screens[1].name;
        return false;
    })) << "workspace "
        << first << " is on " << screens[1].name;

    // The other bar now shows two workspaces; a click on the one it did not show shows it.
    Box two;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[1].name);
        if (p) two = cells(*p);
        return two.w() > seen[1].w() * 3 / 2;
    })) << s->shell_log();
    if (auto m = s->capture(screens[1].name)) e2e::write_png(*m, e2e::artifact_dir() / "shell-workspaces-moved.png");
    const std::int64_t now_shown = shown_on(*s, screens[1].name);
    // The cells go by number: the lower one is at the left.
    const int x = std::min(first, second) == now_shown ? two.x1 - 4 : two.x0 + 4;
    ASSERT_TRUE(s->command("seat click " + std::to_string(screens[1].rect.x + x) + " " +
                           std::to_string(screens[1].rect.y + (two.y0 + two.y1) / 2)));
    EXPECT_TRUE(shelltest::eventually([&] { return shown_on(*s, screens[1].name) != now_shown; }))
        << "the clicked workspace shows on " << screens[1].name;
}

TEST(WorkspacesEndToEnd, TheOverviewButtonOpensTheCompositorsOverview) {
    auto s = shelltest::start(1, {{"panels.conf", "version = 3\norder = top\n"},
                                  {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nstart = overview\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    ASSERT_TRUE(shelltest::run_shell(*s));
    Box button;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[0].name);
        if (p) button = cells(*p);
        return button.w() >= 10 && button.h() >= 10;
    })) << s->shell_log();
    const std::int64_t shown = shown_on(*s, screens[0].name);
    ASSERT_FALSE(strip_of(*s, shown)) << "no overview yet";
    auto before = s->capture(screens[0].name);
    ASSERT_TRUE(before);
    ASSERT_TRUE(s->command("seat click " + std::to_string(screens[0].rect.x + (button.x0 + button.x1) / 2) + " " +
                           std::to_string(screens[0].rect.y + (button.y0 + button.y1) / 2)));
    // The compositor lays out its overview, and the shown workspace's tile is drawn there.
    std::optional<shelltest::Box> tile;
    ASSERT_TRUE(shelltest::eventually([&] { return bool(tile = strip_of(*s, shown)); })) << s->shell_log();
    EXPECT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[0].name);
        if (p) e2e::write_png(*p, e2e::artifact_dir() / "shell-overview.png");
        return p && e2e::count_changed(*p, *before, tile->x - screens[0].rect.x, tile->y - screens[0].rect.y, tile->w,
                                       tile->h) >= 2 * (tile->w + tile->h);
    }));
}

TEST(WorkspacesEndToEnd, TheTilingAppletTilesTheWorkspaceAndSetsItsLayout) {
    auto s = shelltest::start(1, {{"panels.conf", "version = 3\norder = top\n"},
                                  {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nstart = tiling\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const auto& sc = screens[0];
    ASSERT_TRUE(shelltest::run_shell(*s));
    const std::int64_t shown = shown_on(*s, sc.name);
    ASSERT_TRUE(shown);
    auto tiling = [&] {
        for (const Ws_Seen& w : workspaces(*s))
            if (w.num == shown) return w.tiling ? w.tile_mode : std::string("floating");
        return std::string("?");
    };
    ASSERT_EQ(tiling(), "floating");
    Box button;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(sc.name);
        if (p) button = cells(*p);
        return button.w() >= 10 && button.h() >= 10;
    })) << s->shell_log();
    auto before = s->capture(sc.name);
    ASSERT_TRUE(before);
    auto click = [&](int x, int y) {
        return bool(s->command("seat click " + std::to_string(sc.rect.x + x) + " " + std::to_string(sc.rect.y + y)));
    };
    ASSERT_TRUE(click((button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2));
    // The popover: a row with its switch at the right end, then the four layouts side by
    // side ("Master", "Grid", "Columns", "Monocle") across 312 pixels.
    Box pop;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(sc.name);
        if (p) pop = changed(*p, *before, bar_h + 2);
        return pop.w() > 300 && pop.h() > 120;
    })) << s->shell_log();
    if (auto m = s->capture(sc.name)) e2e::write_png(*m, e2e::artifact_dir() / "shell-tiling.png");
    ASSERT_TRUE(click(pop.x1 - 45, pop.y0 + 38));
    ASSERT_TRUE(shelltest::eventually([&] { return tiling() != "floating"; })) << s->shell_log();
    // The grid, the second of the four. The popover draws again once the shell hears that the
    // workspace tiles, and a click that lands while it does may be lost, so the grid is
    // clicked again every second and a half until the compositor reports it.
    const int row_x = pop.x0 + (pop.w() - 312) / 2;
    auto next_click = std::chrono::steady_clock::now();
    EXPECT_TRUE(shelltest::eventually([&] {
        if (tiling() == "grid") return true;
        if (std::chrono::steady_clock::now() >= next_click) {
            if (!click(row_x + 312 * 3 / 8, pop.y0 + 81)) return false;
            next_click = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        }
        return false;
    })) << tiling() << "\n" << s->shell_log();
}
