// The display popover on the compositor with two screens: opened from the Displays
// applet of a top bar, it hangs under its button inside the screen, and lists the other
// screen with its own screen picture.
#include <gtest/gtest.h>

#include "e2e/tests/drive.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

constexpr int bar_size = 40;

// The box of what changed below the bar.
struct Changed {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    long count = 0;
};
Changed below_bar(const compipc::Picture& now, const compipc::Picture& before) {
    Changed c;
    for (int y = bar_size + 1; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x)
            if (e2e::distance(now.at(x, y), before.at(x, y)) > 30) {
                c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x);
                c.y0 = std::min(c.y0, y), c.y1 = std::max(c.y1, y);
                ++c.count;
            }
    return c;
}

TEST(ShellDisplays, ThePopoverOpensUnderItsButtonWithOneScreenPerOtherOutput) {
    auto s = start(2, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 40\noutputs = all\nend = display\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 2u);
    const Screen_Seen& first = screens[0].rect.x <= screens[1].rect.x ? screens[0] : screens[1];
    const std::string out = first.name;
    const Screen_Seen& second = &first == &screens[0] ? screens[1] : screens[0];
    auto wallpaper = s->capture(out), wallpaper2 = s->capture(second.name);
    ASSERT_TRUE(wallpaper && wallpaper2);
    ASSERT_TRUE(run_shell(*s));
    std::optional<compipc::Picture> bar;
    ASSERT_TRUE(eventually([&] {
        bar = s->capture(out);
        return bar && e2e::count_changed(*wallpaper, *bar, 0, 0, first.rect.w, bar_size, 2) > first.rect.w * 30;
    })) << s->shell_log();
    // The button sits at the end of the bar.
    const int bx = first.rect.x + first.rect.w - 22, by = first.rect.y + bar_size / 2;
    std::optional<compipc::Picture> now;
    Changed pop;
    // A click before the bar takes input opens nothing: click again only after a while.
    ASSERT_TRUE(eventually(
        [&] {
            if (!s->command("seat click " + std::to_string(bx) + " " + std::to_string(by))) return false;
            return eventually(
                [&] {
                    now = s->capture(out);
                    pop = now ? below_bar(*now, *bar) : Changed{};
                    return pop.count > 20000;
                },
                8s);
        },
        40s))
        << s->shell_log() << (now ? e2e::keep(*now, "shell-displays.png") : "");
    // Settled: two captures in a row agree.
    ASSERT_TRUE(eventually([&] {
        auto again = s->capture(out);
        bool same = again && now && e2e::count_changed(*now, *again, 0, 0, now->w, now->h, 2) == 0;
        now = again;
        return same;
    }));
    pop = below_bar(*now, *bar);
    e2e::write_png(*now, e2e::artifact_dir() / "shell-displays.png");
    EXPECT_GE(pop.x0, 0);
    EXPECT_LT(pop.x1, first.rect.w) << "inside the screen";
    EXPECT_LE(pop.y0, bar_size + 16) << "hanging from the bar";
    EXPECT_GE(pop.x1, bx - first.rect.x - 24) << "under its button";
    EXPECT_GE(pop.x1 - pop.x0, 300) << "the popover's width";
    EXPECT_GE(pop.y1 - pop.y0, 150) << "a header, one screen's row and the settings button";
    // Only this bar's screen shows it.
    auto other = s->capture(second.name);
    ASSERT_TRUE(other);
    EXPECT_EQ(e2e::count_changed(*wallpaper2, *other, 0, bar_size + 1, other->w, other->h - bar_size - 1, 30), 0)
        << "only the bar's own screen shows it" << e2e::keep(*other, "shell-displays-other.png");
}

}  // namespace
