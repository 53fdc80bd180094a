// An external applet on the software compositor: the shell reserves a slot in its bar,
// starts the program the desktop entry names with the slot's token, and the program's
// colour fills the slot's box on the screen, and nothing outside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/tanvo_shell/testing/session.hpp"

namespace {

using namespace shelltest;
namespace fs = std::filesystem;

constexpr int bar_thickness = 32;
const std::array<int, 4> fill = {0x11, 0xcc, 0x44, 0xff};  // the applet's ff11cc44

// The smallest box holding every pixel of exactly the fill colour; empty when none.
Box fill_box(const compipc::Picture& p) {
    int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y) == fill) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

int fill_count(const compipc::Picture& p, Box b) {
    int n = 0;
    for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x) n += p.at(x, y) == fill;
    return n;
}

}  // namespace

TEST(ShellAppletSlot, AnExternalAppletFillsItsSlotInTheBar) {
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf",
                        "edge = top\nsize = 32\noutputs = all\nbackground = dark\n"
                        "start = launcher, shell-test-applet\n"}});
    ASSERT_TRUE(s);
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    fs::path apps = fs::path(home) / ".local/share/applications";
    fs::create_directories(apps);
    std::ofstream(apps / "shell-test-applet.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fill\nX-Tanvo-Applet=true\nExec="
        << (e2e::bin_dir() / "shell-test-applet").string() << " ff11cc44\n";
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const std::string output = screens[0].name;

    ASSERT_TRUE(run_shell(*s));
    std::optional<compipc::Picture> pic;
    Box got;
    // The slot is 120 wide (the applet gave no size hint) and spans the bar's thickness
    // less its padding; the program fills all of it once it has attached.
    ASSERT_TRUE(eventually([&] {
        pic = s->capture(output);
        if (!pic) return false;
        got = fill_box(*pic);
        return got.w >= 120 && got.w <= 121 && got.h > 0;  // rounded outwards
    })) << "filled "
        << got.x << "," << got.y << " " << got.w << "x" << got.h << "\n"
        << s->shell_log();
    EXPECT_GE(got.y, 0);
    EXPECT_LE(got.y + got.h, bar_thickness) << "inside the bar";
    EXPECT_GE(got.h, bar_thickness - 8);
    EXPECT_GT(got.x, 0) << "after the launcher";
    EXPECT_EQ(fill_count(*pic, got), got.w * got.h) << "the whole slot";
    int below = fill_count(*pic, {0, bar_thickness, pic->w, pic->h - bar_thickness});
    EXPECT_EQ(below, 0) << "nothing outside the bar";
}
