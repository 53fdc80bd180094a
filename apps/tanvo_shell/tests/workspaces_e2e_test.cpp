// The workspace switcher on the project's compositor with two screens: each bar shows its
// screen's workspaces, a workspace's menu moves it to the other screen (the compositor
// says so, and that bar shows it beside the one it had), and a click there shows it.
#include <gtest/gtest.h>

#include <chrono>

#include "apps/tanvo_shell/tests/session.hpp"
#include "testkit/testkit.hpp"

using namespace std::chrono_literals;

namespace {

constexpr int bar_h = 32;

struct Ws_Seen {
    std::int64_t num = 0;
    std::string output;
    bool focused = false;
};
std::vector<Ws_Seen> workspaces(const shelltest::Session& s) {
    std::vector<Ws_Seen> out;
    auto c = compipc::connect(comptest::ipc_path(*s.comp).string());
    if (!c) return out;
    c->deadline = 10s;
    comptest::Json j(compipc::request(*c, comp::ZVO_MSG_GET_WORKSPACES).value_or(""));
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        out.push_back({comptest::num(w, "num"), comptest::str(w, "output"), comptest::boolean(w, "focused")});
    }
    return out;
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
    const std::int64_t now_shown = shown_on(*s, screens[1].name);
    // The cells go by number: the lower one is at the left.
    const int x = std::min(first, second) == now_shown ? two.x1 - 4 : two.x0 + 4;
    ASSERT_TRUE(s->command("seat click " + std::to_string(screens[1].rect.x + x) + " " +
                           std::to_string(screens[1].rect.y + (two.y0 + two.y1) / 2)));
    EXPECT_TRUE(shelltest::eventually([&] { return shown_on(*s, screens[1].name) != now_shown; }))
        << "the clicked workspace shows on " << screens[1].name;
}
