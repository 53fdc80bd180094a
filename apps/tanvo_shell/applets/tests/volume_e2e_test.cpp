// The volume applet on the compositor beside the stand-in daemon: the wheel over it raises
// the volume five per cent from what the daemon said, and a click opens its popover under
// it, inside the screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/tanvo_shell/testing/helpers.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

constexpr int bar_size = 32;

// How far the slider runs across the popover between columns x0 and x1: its filled part and
// its track differ from the popover's own colour along a row through the middle.
int slider_width(const compipc::Picture& p, int x0, int x1) {
    const int row = bar_size + 65;
    if (x0 < 0 || x1 >= p.w || row >= p.h) return 0;
    int left = -1, right = -1;
    for (int x = x0 + 4; x <= x1 - 4; ++x)
        if (e2e::distance(p.at(x, row), p.at(x0 + 4, row)) > 8) {
            if (left < 0) left = x;
            right = x;
        }
    return left < 0 ? 0 : right - left;
}

TEST(ShellVolume, TheWheelRaisesTheVolumeAndAClickOpensThePopover) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir{"shell-volume"};
    auto daemon = start_shell1(bus->address, dir.path / "shell1.log");
    ASSERT_TRUE(daemon) << daemon.error();

    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nbackground = dark\nend = volume\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const Box screen = screens[0].rect;
    const std::string out = screens[0].name;
    auto wallpaper = s->capture(out);
    ASSERT_TRUE(wallpaper);
    ASSERT_TRUE(run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}));
    std::optional<compipc::Picture> bar;
    ASSERT_TRUE(eventually([&] {
        bar = s->capture(out);
        return bar && e2e::count_changed(*wallpaper, *bar, 0, 0, screen.w, bar_size, 2) > screen.w * 28;
    })) << s->shell_log();
    ASSERT_TRUE(eventually([&] { return daemon->log_text().find("Notifications.List") != std::string::npos; }, 20s))
        << daemon->log_text();

    // The button sits at the end of the bar. The wheel before the daemon's volume arrived,
    // or before the pointer entered, asks nothing: turn it until a call comes.
    const std::string at = std::to_string(screen.x + screen.w - 17) + " " + std::to_string(screen.y + bar_size / 2);
    auto calls = [&] {
        std::string log = daemon->log_text();
        std::size_t n = 0;
        for (std::size_t i = log.find("Audio.SetOutputVolume"); i != std::string::npos;
             i = log.find("Audio.SetOutputVolume", i + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(eventually(
        [&] {
            if (!s->command("seat move " + at) || !s->command("seat scroll 0 -1")) return false;
            return eventually([&] { return calls() > 0; }, 3s);
        },
        30s))
        << s->shell_log() << daemon->log_text();
    const std::string log = daemon->log_text();
    const std::string call = "called Audio.SetOutputVolume ";
    const double first = std::atof(log.c_str() + log.find(call) + call.size());
    EXPECT_NEAR(first, 0.55, 1e-6) << "five per cent above the daemon's 0.5: " << log;

    bar = s->capture(out);
    ASSERT_TRUE(bar);
    std::optional<compipc::Picture> now;
    int x0 = 1 << 30, x1 = -1, y1 = -1;
    ASSERT_TRUE(eventually(
        [&] {
            if (!s->command("seat click " + at)) return false;
            return eventually(
                [&] {
                    now = s->capture(out);
                    if (!now) return false;
                    x0 = 1 << 30, x1 = y1 = -1;
                    long changed = 0;
                    for (int y = bar_size + 1; y < now->h; ++y)
                        for (int x = 0; x < now->w; ++x)
                            if (e2e::distance(now->at(x, y), bar->at(x, y)) > 30) {
                                x0 = std::min(x0, x), x1 = std::max(x1, x), y1 = std::max(y1, y);
                                ++changed;
                            }
                    // The popover may still be opening: judge the capture once the slider has
                    // its full width, or the last one taken.
                    return changed > 10000 && slider_width(*now, x0, x1) >= 290;
                },
                8s);
        },
        40s))
        << s->shell_log() << (now ? e2e::keep(*now, "shell-volume.png") : "");
    e2e::write_png(*now, e2e::artifact_dir() / "shell-volume.png");
    EXPECT_LT(x1, screen.w) << "inside the screen";
    EXPECT_GE(x1, screen.w - 17 - 24) << "under its button";
    EXPECT_GE(x1 - x0, 250) << "the popover's width";
    EXPECT_GE(y1, bar_size + 60) << "the slider and its rows";
    EXPECT_GE(slider_width(*now, x0, x1), 290) << "the slider is as wide as its section";
}

}  // namespace
