// The launcher end to end: its bar button opens the centred search on that screen with the
// installed app in its first row, and a click on that row starts the app through
// tanvo-launch after the recent list is written. Its box keeps its top edge as the results
// change, and for "settings" the Settings program is the first row, before the settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/tanvo_shell/testing/session.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"
#include "xdg-activation-v1-client-protocol.h"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr e2e::Rgba fixture{230, 20, 200, 255};

struct Found {
    int n = 0, x = 0, y = 0, left = 1 << 30, right = -1;
};
Found find(const compipc::Picture& p, e2e::Rgba c) {
    Found f;
    long sx = 0, sy = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), c) <= 40) {
                ++f.n, sx += x, sy += y;
                f.left = std::min(f.left, x);
                f.right = std::max(f.right, x);
            }
    if (f.n) f.x = int(sx / f.n), f.y = int(sy / f.n);
    return f;
}

// The shell's full-screen layer on `output`: the launcher's.
bool launcher_mapped(const Session& s, const Screen_Seen& sc) {
    for (const Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped && l.output == sc.name && l.box.w == sc.rect.w && l.box.h == sc.rect.h)
            return true;
    return false;
}

// A tanvo-launch in DIR/bin (returned) that writes what the shell command list `what` prints
// to $LAUNCH_RECORD, whole once it is there.
fs::path recording_launch(const fs::path& dir, std::string_view what) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "tanvo-launch") << "#!/bin/sh\n"
                                        << what << " > \"$LAUNCH_RECORD.tmp\"\n"
                                        << "mv \"$LAUNCH_RECORD.tmp\" \"$LAUNCH_RECORD\"\n";
    fs::permissions(bin / "tanvo-launch", fs::perms::owner_all);
    return bin;
}

// Clicks the launcher's bar button at the start of the screen's bar until the launcher shows.
bool open_launcher(const Session& s, const Screen_Seen& sc) {
    return eventually(
        [&] {
            if (!launcher_mapped(s, sc))
                (void)s.command("seat click " + std::to_string(sc.rect.x + 24) + " " + std::to_string(sc.rect.y + 24));
            return eventually([&] { return launcher_mapped(s, sc); }, 3s);
        },
        60s);
}

// What the recording tanvo-launch wrote, once it has written it.
bool recorded(const fs::path& record, std::string& got) {
    return eventually(
        [&] {
            bool ok = false;
            got = files::read_small_file(record.string(), 4096, &ok);
            return ok;
        },
        30s);
}

TEST(ShellLauncher, TheBarButtonOpensTheSearchOnItsScreenAndARowStartsItsApp) {
    testkit::Temp_Dir dir{"shell-launcher"};
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    fs::path apps = fs::path(home) / ".local/share/applications";
    fs::create_directories(apps);
    fs::create_directories(dir.path / "data/pixmaps");
    std::ofstream(apps / "aaa-fixture.desktop")
        << "[Desktop Entry]\nType=Application\nName=Aaa Fixture\nIcon=aaa-fixture\nExec=fixture-run --flag %U\n";
    compipc::Picture icon{.w = 48, .h = 48, .px = std::vector<std::uint8_t>(48 * 48 * 4)};
    for (std::size_t i = 0; i < icon.px.size(); i += 4)
        for (std::size_t k = 0; k < 4; ++k) icon.px[i + k] = std::uint8_t(fixture[k]);
    ASSERT_TRUE(e2e::write_png(icon, dir.path / "data/pixmaps/aaa-fixture.png"));
    // tanvo-launch records its argument and what launcher.conf held when it was started.
    fs::path bin = recording_launch(dir.path, "{ printf '%s\\n' \"$1\"; cat \"$LAUNCH_CONF\"; }"),
             record = dir.path / "launched";

    auto s = start(2, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = launcher\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 2u);
    const char* path = std::getenv("PATH");
    ASSERT_TRUE(run_shell(*s, {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                               "XDG_DATA_DIRS=" + (dir.path / "data").string(), "LAUNCH_RECORD=" + record.string(),
                               "LAUNCH_CONF=" + (s->config() / "launcher.conf").string()}));

    // The button sits at the start of the second screen's bar.
    const Screen_Seen& sc = screens[1];
    auto wallpaper = s->capture(screens[0].name);
    ASSERT_TRUE(open_launcher(*s, sc)) << s->shell_log();
    EXPECT_FALSE(launcher_mapped(*s, screens[0]));

    std::optional<compipc::Picture> pic;
    Found f;
    ASSERT_TRUE(eventually(
        [&] {
            pic = s->capture(sc.name);
            if (!pic) return false;
            f = find(*pic, fixture);
            return f.n >= 200;
        },
        30s))
        << "fixture pixels " << f.n << "\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-launcher.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-launcher.png");
    // The window is 660 wide and centred: the first row's icon lies in its left half.
    int middle = pic->w / 2;
    EXPECT_GT(f.left, middle - 330) << f.left;
    EXPECT_LT(f.right, middle) << f.right;
    // The window hangs in the upper half of the screen.
    EXPECT_GT(f.y, pic->h / 8);
    EXPECT_LT(f.y, pic->h / 2);
    auto other = s->capture(screens[0].name);
    ASSERT_TRUE(other);
    EXPECT_LT(find(*other, fixture).n, 50);

    ASSERT_TRUE(s->command("seat click " + std::to_string(sc.rect.x + f.x) + " " + std::to_string(sc.rect.y + f.y)));
    std::string got;
    ASSERT_TRUE(recorded(record, got)) << s->shell_log();
    EXPECT_TRUE(got.starts_with("fixture-run --flag\n")) << got;
    EXPECT_NE(got.find("recent = aaa-fixture"), std::string::npos) << got;
    EXPECT_TRUE(eventually([&] { return !launcher_mapped(*s, sc); }, 30s));
}

// The first row of the launcher's box from the top of the screen: the first that differs
// from the veil around the box across its middle.
int box_top(const compipc::Picture& p) {
    const e2e::Rgba veil = p.at(p.w / 2 - 400, p.h / 2);
    for (int y = 1; y < p.h; ++y)
        if (e2e::count_unlike(p, p.w / 2 - 250, y, 500, 1, veil, 24) > 400) return y;
    return -1;
}

// A program started from the launcher gets an activation token (XDG_ACTIVATION_TOKEN) made
// with the key that started it: with that token, a copy of it that runs already comes in
// front of the window that has the keyboard, though the launcher has closed since.
TEST(ShellLauncher, AStartedProgramsTokenBringsItsRunningWindowForward) {
    testkit::Temp_Dir dir{"shell-launcher-token"};
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    fs::path apps = fs::path(home) / ".local/share/applications";
    fs::create_directories(apps);
    std::ofstream(apps / "aaa-code.desktop") << "[Desktop Entry]\nType=Application\nName=Aaa Code\nExec=aaa-code\n";
    fs::path bin = recording_launch(dir.path, "printf '%s\\n%s\\n' \"$1\" \"$XDG_ACTIVATION_TOKEN\""),
             record = dir.path / "launched";
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = launcher\n"}});
    ASSERT_TRUE(s);
    // The program's running window, and another over it with the keyboard (a calculator).
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl && cl->activation);
    auto running = comptest::open_window(*cl, "aaa-code");
    auto over = comptest::open_window(*cl, "calculator");
    ASSERT_TRUE(running && over);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == over->surface; }));
    const char* path = std::getenv("PATH");
    ASSERT_TRUE(run_shell(
        *s, {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"), "LAUNCH_RECORD=" + record.string()}));
    const Screen_Seen sc = s->screens().at(0);
    ASSERT_TRUE(open_launcher(*s, sc)) << s->shell_log();
    ASSERT_TRUE(s->command("seat type-in focused " + comptest::hex_of("aaa code")));
    // The first row shows the typed name before Return takes it.
    std::optional<compipc::Picture> typed;
    eventually(
        [&] {
            typed = s->capture(sc.name);
            return typed.has_value();
        },
        10s);
    if (typed) e2e::write_png(*typed, e2e::artifact_dir() / "shell-launcher-token.png");
    ASSERT_TRUE(s->command("seat key-in focused Return"));
    std::string got;
    ASSERT_TRUE(recorded(record, got)) << s->shell_log();
    const std::string line = got.substr(0, got.find('\n'));
    const std::string token = got.substr(line.size() + 1, got.find('\n', line.size() + 1) - line.size() - 1);
    EXPECT_EQ(line, "aaa-code");
    ASSERT_FALSE(token.empty()) << got;
    // The launcher closes and the keyboard goes back to the window over the program's.
    ASSERT_TRUE(eventually([&] { return !launcher_mapped(*s, sc); }, 30s));
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == over->surface; }));
    xdg_activation_v1_activate(cl->activation, token.c_str(), running->surface);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == running->surface; })) << s->comp->log();
}

TEST(ShellLauncher, TheBoxKeepsItsTopEdgeAndTheSettingsProgramComesFirst) {
    testkit::Temp_Dir dir{"shell-launcher-top"};
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    fs::path apps = fs::path(home) / ".local/share/applications";
    fs::create_directories(apps);
    // Enough apps that the empty query fills the list.
    for (const char* name : {"Abacus", "Binder", "Crayon", "Dial", "Easel", "Fiddle", "Globe", "Harp", "Inkwell"})
        std::ofstream(apps / (std::string(name) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << name << "\n";
    fs::path bin = recording_launch(dir.path, "printf '%s\\n' \"$1\""), record = dir.path / "launched";
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = launcher\n"}});
    ASSERT_TRUE(s);
    const char* path = std::getenv("PATH");
    // The settings program on PATH: the launcher's settings search asks it for its index.
    ASSERT_TRUE(
        run_shell(*s, {"PATH=" + bin.string() + ":" + e2e::bin_dir().string() + ":" + (path ? path : "/usr/bin:/bin"),
                       "LAUNCH_RECORD=" + record.string()}));
    const Screen_Seen sc = s->screens().at(0);
    ASSERT_TRUE(open_launcher(*s, sc)) << s->shell_log();

    // The box's top edge once a query's results are drawn (the box shown, two captures alike:
    // a launcher mapped before its first frame is drawn shows nothing yet).
    auto settled_top = [&](const char* name) {
        std::optional<compipc::Picture> last, now;
        eventually(
            [&] {
                now = s->capture(sc.name);
                bool same = now && last && box_top(*now) > 0 &&
                            e2e::count_changed(*last, *now, 0, 0, now->w, now->h, 8) < 50;
                last = now;
                if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(250));
                return same;
            },
            30s);
        if (now) e2e::write_png(*now, e2e::artifact_dir() / name);
        return now ? box_top(*now) : -1;
    };
    const int full = settled_top("shell-launcher-all.png");
    ASSERT_GT(full, 0);
    ASSERT_TRUE(s->command("seat type-in focused " + comptest::hex_of("zzqx")));
    const int none = settled_top("shell-launcher-none.png");
    EXPECT_NEAR(none, full, 2) << "the top edge stays while the list shrinks";
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->command("seat key-in focused BackSpace"));
    ASSERT_TRUE(s->command("seat type-in focused " + comptest::hex_of("settings")));
    EXPECT_NEAR(settled_top("shell-launcher-settings.png"), full, 2);

    // Enter takes the first row: the Settings program itself, not one of its settings.
    ASSERT_TRUE(s->command("seat key-in focused Return"));
    std::string got;
    ASSERT_TRUE(recorded(record, got)) << s->shell_log();
    EXPECT_EQ(got, "tanvo-settings\n");
}

// The launcher opened with a click, worked with a key and closed with Escape, as the
// full-screen search and as the start menu's popup at the button: the bar's button gets
// the focus back as the click left it, without a focus ring, so it looks as it did before.
TEST(ShellLauncher, EscapeAfterAClickLeavesTheButtonWithoutAFocusRing) {
    for (const char* mode : {"spotlight", "startmenu"}) {
        SCOPED_TRACE(mode);
        auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                           {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = launcher\n"},
                           {"launcher.conf", std::string("launcher_mode = ") + mode + "\n"}});
        ASSERT_TRUE(s);
        ASSERT_TRUE(run_shell(*s));
        const Screen_Seen sc = s->screens().at(0);
        const int bx = sc.rect.x + 24, by = sc.rect.y + 24;
        // The button and the bar around it, the pointer resting on it.
        auto button_box = [&](const compipc::Picture& p) {
            compipc::Picture b{.w = 64, .h = 48, .px = std::vector<std::uint8_t>(64 * 48 * 4)};
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int k = 0; k < 4; ++k)
                        b.px[std::size_t((y * 64 + x) * 4 + k)] = p.px[std::size_t((y * p.w + x) * 4 + k)];
            return b;
        };
        std::optional<compipc::Picture> before, last, screen;
        ASSERT_TRUE(s->command("seat move " + std::to_string(bx) + " " + std::to_string(by)));
        ASSERT_TRUE(eventually(
            [&] {
                auto now = s->capture(sc.name);
                if (!now) return false;
                const compipc::Picture b = button_box(*now);
                const bool same = last && e2e::count_changed(*last, b, 0, 0, b.w, b.h, 8) == 0 &&
                                  e2e::count_unlike(b, 0, 0, b.w, b.h, b.at(62, 2), 24) > 30;
                last = b;
                if (same) {
                    before = b;
                    screen = now;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                return same;
            },
            60s))
            << s->shell_log();
        const std::string name = std::string("shell-launcher-button-") + mode;
        e2e::write_png(*before, e2e::artifact_dir() / (name + "-before.png"));
        // Open: the search's layer is mapped, or the menu shows below the bar.
        auto open = [&] {
            if (launcher_mapped(*s, sc)) return true;
            auto now = s->capture(sc.name);
            return now && e2e::count_changed(*now, *screen, 0, 60, 300, 200, 24) > 5000;
        };
        ASSERT_TRUE(eventually(
            [&] {
                if (!open()) (void)s->command("seat click " + std::to_string(bx) + " " + std::to_string(by));
                return eventually(open, 3s);
            },
            60s))
            << s->shell_log();
        // Drawn and still, the launcher has the keyboard.
        std::optional<compipc::Picture> drawn, prev;
        ASSERT_TRUE(eventually(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                auto now = s->capture(sc.name);
                if (!now) return false;
                const bool same = prev && e2e::count_changed(*prev, *now, 0, 0, now->w, now->h, 8) == 0;
                prev = now;
                if (same) drawn = now;
                return same;
            },
            30s));
        // A key moves the focus inside first (a ring shows there), then Escape closes.
        ASSERT_TRUE(s->command("seat key-in focused Tab"));
        std::optional<compipc::Picture> moved;
        ASSERT_TRUE(eventually(
            [&] {
                moved = s->capture(sc.name);
                return moved && e2e::count_changed(*drawn, *moved, 0, 56, moved->w, moved->h - 56, 24) > 100;
            },
            30s))
            << "Tab moved the focus inside the launcher";
        e2e::write_png(*moved, e2e::artifact_dir() / (name + "-open.png"));
        ASSERT_TRUE(s->command("seat key-in focused Escape"));
        ASSERT_TRUE(eventually([&] { return !open(); }, 30s)) << s->shell_log();
        // Given time to draw what it would, the button is as it was.
        std::optional<compipc::Picture> after;
        int changed = -1;
        eventually(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                auto now = s->capture(sc.name);
                if (!now) return false;
                after = button_box(*now);
                changed = e2e::count_changed(*before, *after, 0, 0, after->w, after->h, 24);
                return changed == 0;
            },
            10s);
        ASSERT_TRUE(after);
        const std::string after_png = name + (changed == 0 ? "-after.png" : "-after-changed.png");
        e2e::write_png(*after, e2e::artifact_dir() / after_png);
        EXPECT_EQ(changed, 0) << "the button changed after Escape (a focus ring?): "
                              << (e2e::artifact_dir() / after_png).string();
    }
}

}  // namespace
