// The shell on the software compositor with two screens: its bars are layer surfaces
// where their settings put them, windows keep clear of them, they draw inside their
// boxes only, a rewritten bar file moves a bar without a restart, and a press on a bar
// is a message of that bar's surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/session.hpp"

namespace {

using namespace shelltest;

const std::map<std::string, std::string> two_bars = {
    {"panels.conf", "version = 3\norder = top, left\n"},
    {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nbackground = dark\nstart = launcher\n"},
    {"panels/left.conf", "edge = left\nsize = 44\noutputs = primary\nbackground = dark\nstart = launcher\n"},
};

// A side bar of style bar has two lanes unless told: 4 + 2 × (44 − 8) + 8.
constexpr int left_thickness = 84;
constexpr int top_thickness = 32;

int changed(const compipc::Picture& a, const compipc::Picture& b, Box r, int tolerance) {
    return e2e::count_changed(a, b, r.x, r.y, r.w, r.h, tolerance);
}

TEST(ShellScreens, BarsOnEveryScreenTheirSettingsTakeIn) {
    auto s = start(2, two_bars);
    ASSERT_TRUE(s);
    auto before = s->screens();
    ASSERT_EQ(before.size(), 2u);
    const Screen_Seen* primary = before[0].primary ? &before[0] : &before[1];
    const Screen_Seen* other = primary == &before[0] ? &before[1] : &before[0];
    std::map<std::string, compipc::Picture> wallpaper;
    for (const Screen_Seen& sc : before) {
        auto p = s->capture(sc.name);
        ASSERT_TRUE(p);
        wallpaper[sc.name] = std::move(*p);
    }

    ASSERT_TRUE(run_shell(*s));
    auto usable_of = [&](const std::string& name) {
        for (const Screen_Seen& sc : s->screens())
            if (sc.name == name) return sc.usable;
        return Box{};
    };
    Box want_primary{primary->usable.x + left_thickness, primary->usable.y + top_thickness,
                     primary->usable.w - left_thickness, primary->usable.h - top_thickness};
    Box want_other{other->usable.x, other->usable.y + top_thickness, other->usable.w, other->usable.h - top_thickness};
    ASSERT_TRUE(eventually([&] {
        return usable_of(primary->name) == want_primary && usable_of(other->name) == want_other;
    })) << s->shell_log();

    // The screens' usable areas can be final a moment before every bar has its last size.
    std::vector<Layer_Seen> layers;
    auto find = [&](const std::string& output, int w, int h) {
        for (const Layer_Seen& l : layers)
            if (l.ns == "tanvo-shell" && l.output == output && l.box.w == w && l.box.h == h) return l;
        return Layer_Seen{};
    };
    EXPECT_TRUE(eventually([&] {
        layers = s->layers();
        return find(primary->name, left_thickness, primary->rect.h - top_thickness).box.w == left_thickness;
    }));
    int bars = 0;
    for (const Layer_Seen& l : layers) bars += l.ns == "tanvo-shell";
    EXPECT_EQ(bars, 3);
    Layer_Seen top_primary = find(primary->name, primary->rect.w, top_thickness);
    Layer_Seen top_other = find(other->name, other->rect.w, top_thickness);
    Layer_Seen left = find(primary->name, left_thickness, primary->rect.h - top_thickness);
    EXPECT_EQ(top_primary.box, (Box{primary->rect.x, primary->rect.y, primary->rect.w, top_thickness}));
    EXPECT_EQ(top_other.box, (Box{other->rect.x, other->rect.y, other->rect.w, top_thickness}));
    EXPECT_EQ(left.box,
              (Box{primary->rect.x, primary->rect.y + top_thickness, left_thickness, primary->rect.h - top_thickness}));

    // Each bar draws inside its box (its dark veil, the launcher's square on the side
    // bar) and nowhere else.
    for (const Screen_Seen& sc : before) {
        bool has_left = &sc == primary;
        Box top{0, 0, sc.rect.w, top_thickness};
        Box side{0, top_thickness, left_thickness, sc.rect.h - top_thickness};
        Box rest = has_left ? Box{left_thickness, top_thickness, sc.rect.w - left_thickness, sc.rect.h - top_thickness}
                            : Box{0, top_thickness, sc.rect.w, sc.rect.h - top_thickness};
        std::optional<compipc::Picture> now;
        ASSERT_TRUE(eventually([&] {
            now = s->capture(sc.name);
            return now && changed(wallpaper[sc.name], *now, top, 2) > top.w * top.h * 9 / 10 &&
                   (!has_left || changed(wallpaper[sc.name], *now, side, 2) > side.w * side.h * 9 / 10);
        })) << sc.name
            << "\n"
            << s->shell_log();
        e2e::write_png(*now, e2e::artifact_dir() / ("shell-bars-" + sc.name + ".png"));
        EXPECT_EQ(changed(wallpaper[sc.name], *now, rest, 0), 0) << sc.name;
        if (has_left) {
            // The launcher's square at the top of the side bar stands out of the veil.
            EXPECT_GT(changed(wallpaper[sc.name], *now, Box{4, top_thickness + 4, 76, 40}, 40), 400) << sc.name;
        }
    }

    // A rewritten bar file moves its bar: the top bar goes to the bottom.
    pid_t pid = s->shell.pid;
    s->write("panels/top.conf", "edge = bottom\nsize = 32\noutputs = all\nbackground = dark\n");
    Box moved_other{other->usable.x, other->usable.y, other->usable.w, other->usable.h - top_thickness};
    ASSERT_TRUE(eventually([&] { return usable_of(other->name) == moved_other; })) << s->shell_log();
    std::optional<compipc::Picture> now;
    Box bottom{0, other->rect.h - top_thickness, other->rect.w, top_thickness};
    Box upper{0, 0, other->rect.w, other->rect.h - top_thickness};
    ASSERT_TRUE(eventually([&] {
        now = s->capture(other->name);
        return now && changed(wallpaper[other->name], *now, bottom, 2) > bottom.w * bottom.h * 9 / 10 &&
               changed(wallpaper[other->name], *now, upper, 0) == 0;
    }));
    EXPECT_EQ(s->shell.pid, pid);
    EXPECT_TRUE(s->shell.running());
}

// A press on a bar reaches the shell as a message of that bar's surface: the launcher
// caps of one side bar shown on both screens, pressed through the compositor's seat,
// each name their own screen's surface; a press beside the cap sends nothing.
TEST(ShellScreens, PressesComeFromTheBarThatWasPressed) {
    auto s = start(
        2, {{"panels.conf", "version = 3\norder = side\n"},
            {"panels/side.conf", "edge = left\nsize = 44\noutputs = all\nbackground = dark\nstart = launcher\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 2u);
    std::map<std::string, compipc::Picture> wallpaper;
    for (const Screen_Seen& sc : screens) {
        auto p = s->capture(sc.name);
        ASSERT_TRUE(p);
        wallpaper[sc.name] = std::move(*p);
    }
    ASSERT_TRUE(run_shell(*s, {"TANVO_SHELL_DEBUG_MSGS=1"}));
    // Both caps are drawn (and so their surfaces take input) before anything is pressed.
    const Box cap{4, 4, 76, 40};
    for (const Screen_Seen& sc : screens)
        ASSERT_TRUE(eventually([&] {
            auto now = s->capture(sc.name);
            return now && changed(wallpaper[sc.name], *now, cap, 40) > 400;
        })) << sc.name
            << "\n"
            << s->shell_log();

    auto from_line = [](const Screen_Seen& sc) {
        char key[32];
        std::snprintf(key, sizeof key, "%#llx",
                      static_cast<unsigned long long>(tanvo_shell::bar_surface_key("side", sc.name)));
        return std::string("message Launcher_Event{kind=0} from ") + key + "\n";
    };
    auto count = [&](const std::string& text) {
        std::string log = s->shell_log();
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    for (const Screen_Seen& sc : screens) {
        // Beside the cap, low on the side bar, then on the cap.
        int x = sc.rect.x + 42;
        ASSERT_TRUE(s->command("seat click " + std::to_string(x) + " " + std::to_string(sc.rect.y + sc.rect.h - 40)));
        ASSERT_TRUE(s->command("seat click " + std::to_string(x) + " " + std::to_string(sc.rect.y + 24)));
        ASSERT_TRUE(eventually([&] { return count(from_line(sc)) == 1; })) << sc.name << "\n" << s->shell_log();
    }
    EXPECT_EQ(count("message Launcher_Event{kind=0}"), 2) << s->shell_log();  // two toggles
    EXPECT_NE(from_line(screens[0]), from_line(screens[1]));
}

// A bar that hides while a window overlaps it: it takes no room from the windows, slides
// away with its veil once a window is moved over it, and comes back when the window goes.
TEST(ShellScreens, ABarHidesWhileAWindowOverlapsIt) {
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 32\nbackground = dark\nautohide = overlap\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const Screen_Seen sc = screens[0];
    auto wallpaper = s->capture(sc.name);
    ASSERT_TRUE(wallpaper);
    auto at = [&](int x, int y) { return std::to_string(sc.rect.x + x) + " " + std::to_string(sc.rect.y + y); };
    ASSERT_TRUE(s->command("seat move " + at(sc.rect.w / 2, sc.rect.h - 20)));  // the pointer is not on the bar
    ASSERT_TRUE(run_shell(*s));

    // Left of where the window will be: the bar's veil, or the wallpaper.
    const Box left{0, 0, 300, top_thickness};
    const int all = left.w * left.h;
    auto bar_pixels = [&] {
        auto now = s->capture(sc.name);
        return now ? changed(*wallpaper, *now, left, 2) : -1;
    };
    ASSERT_TRUE(eventually([&] { return bar_pixels() > all * 9 / 10; })) << s->shell_log();
    EXPECT_EQ(s->screens()[0].usable, sc.usable);  // a hiding bar reserves no room

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    ASSERT_TRUE(s->command("ws-layout 1 floating"));
    auto window = comptest::open_window(*client, "cover.app", 300, 200);
    ASSERT_TRUE(window);
    window->draw(300, 200);
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = s->first_window()).empty(); }));
    ASSERT_TRUE(s->command("position " + id + " " + at(400, 300)));
    // Below the bar: it stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_GT(bar_pixels(), all * 9 / 10) << s->shell_log();

    ASSERT_TRUE(s->command("position " + id + " " + at(400, 10)));
    ASSERT_TRUE(eventually([&] { return bar_pixels() == 0; })) << s->shell_log();
    if (auto hidden = s->capture(sc.name)) e2e::write_png(*hidden, e2e::artifact_dir() / "shell-bar-hidden.png");

    ASSERT_TRUE(s->command("position " + id + " " + at(400, 300)));
    ASSERT_TRUE(eventually([&] { return bar_pixels() > all * 9 / 10; })) << s->shell_log();
    EXPECT_TRUE(s->shell.running());
}

// The magnifying dock hides while a window covers it and comes back when the pointer
// stops at the screen's bottom edge, and stays while the pointer is there.
TEST(ShellScreens, TheCoveredDockComesBackAtTheScreensEdge) {
    const panelconf::Bar dock = panelconf::preset_bars(panelconf::Preset::Magnifying_Dock).at(1);
    ASSERT_EQ(dock.autohide, panelconf::Autohide::Overlap);
    auto s =
        start(1, {{"panels.conf", "version = 3\norder = dock\n"}, {"panels/dock.conf", panelconf::bar_text(dock)}});
    ASSERT_TRUE(s);
    const Screen_Seen sc = s->screens().at(0);
    auto at = [&](int x, int y) { return std::to_string(sc.rect.x + x) + " " + std::to_string(sc.rect.y + y); };
    ASSERT_TRUE(s->command("seat move " + at(sc.rect.w / 2, 40)));
    ASSERT_TRUE(run_shell(*s));
    auto dock_layer = [&] {
        for (const Layer_Seen& l : s->layers())
            if (l.mapped && l.box.y + l.box.h > sc.rect.h / 2) return std::optional<Layer_Seen>(l);
        return std::optional<Layer_Seen>();
    };
    std::optional<Layer_Seen> shown;
    ASSERT_TRUE(eventually([&] { return (shown = dock_layer()) && shown->commits > 0; })) << s->shell_log();
    EXPECT_LT(shown->box.y + shown->box.h, sc.rect.h) << "the floating dock keeps its margin while shown";

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    ASSERT_TRUE(s->command("ws-layout 1 floating"));
    auto window = comptest::open_window(*client, "cover.app", sc.rect.w - 100, 300);
    ASSERT_TRUE(window);
    window->draw(sc.rect.w - 100, 300);
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = s->first_window()).empty(); }));
    ASSERT_TRUE(s->command("position " + id + " " + at(50, sc.rect.h - 300)));
    // The part of the dock's box the window lies under shows the window's colour (0x336699)
    // where the dock is hidden.
    const Box plate{shown->box.x, shown->box.y + shown->box.h / 2, shown->box.w, shown->box.h / 2};
    auto window_share = [&] {
        auto pic = s->capture(sc.name);
        if (!pic) return -1;
        int same = 0;
        for (int y = plate.y; y < plate.y + plate.h; ++y)
            for (int x = plate.x; x < plate.x + plate.w; ++x) {
                auto p = pic->at(x, y);
                same += std::abs(p[0] - 0x33) < 6 && std::abs(p[1] - 0x66) < 6 && std::abs(p[2] - 0x99) < 6;
            }
        return same * 100 / std::max(1, plate.w * plate.h);
    };
    ASSERT_TRUE(eventually([&] { return window_share() > 95; })) << "hidden under the window\n" << s->shell_log();
    std::optional<Layer_Seen> hidden;
    ASSERT_TRUE(eventually([&] { return (hidden = dock_layer()) && hidden->box.y + hidden->box.h == sc.rect.h; }))
        << "hidden, it waits at the screen's edge: " << (hidden ? hidden->box.y + hidden->box.h : -1);

    ASSERT_TRUE(s->command("seat move " + at(sc.rect.w / 2, sc.rect.h - 1)));
    ASSERT_TRUE(eventually([&] { return window_share() < 50; }, std::chrono::seconds(10)))
        << "the pointer at the bottom edge brings it back\n"
        << s->shell_log();
    if (auto pic = s->capture(sc.name)) e2e::write_png(*pic, e2e::artifact_dir() / "shell-dock-revealed.png");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_LT(window_share(), 50) << "still shown after 3 s with the pointer at the edge";

    // The pointer goes up into the window: the dock hides again.
    ASSERT_TRUE(s->command("seat move " + at(sc.rect.w / 2, sc.rect.h - 200)));
    EXPECT_TRUE(eventually([&] { return window_share() > 95; })) << s->shell_log();
    EXPECT_TRUE(s->shell.running());
}

}  // namespace
