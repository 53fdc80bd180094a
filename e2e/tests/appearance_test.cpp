// The Appearance pane end to end: tanvo-settings in the software compositor, drawn on
// lavapipe, its accent changed through the compositor's seat, the file written at once
// and the compositor told once after the quiet time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apps/conf/conf.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace appearance_test {

using namespace e2e;
using compipc::Picture;

namespace {

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

// Where the pixels of one colour lie in the pane area.
Box where(const Picture& p, Rgba c, int tolerance = 10) {
    Box b;
    for (int y = 0; y < p.h; ++y)
        for (int x = 262; x < p.w; ++x)
            if (distance(p.at(x, y), c) <= tolerance) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                ++b.n;
            }
    return b;
}

Rgba rgb(unsigned v) {
    return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), 255};
}

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Appearance_End_To_End, TheAccentSwatchesShowAndAClickChangesTheAccent) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::filesystem::path conf_dir = s->comp->config / "tanvo";
    std::ofstream(conf_dir / "appearance.conf") << "theme = dim\naccent = 3399ff\n";
    // The GTK export runs as it does on the desktop (it reaches only this session's programs).
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=appearance"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(),
                         "PATH=" + bin_dir().string() + ":" + std::getenv("PATH")},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-settings", 2);
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto first = capture_window(*s, win->id);
    ASSERT_TRUE(first);
    ASSERT_TRUE(write_png(*first, artifact_dir() / "settings-appearance.png"));
    std::printf("capture of the Appearance pane: %s\n", (artifact_dir() / "settings-appearance.png").c_str());

    // The nine accent swatches, each a dot of its own colour, left to right in one row.
    const unsigned accents[] = {0x3399ff, 0x33b7b3, 0x4cbf73, 0xf2b340, 0xe8853d,
                                0xd96659, 0xe0668c, 0xb373e6, 0x64748b};
    std::vector<Box> dots;
    for (unsigned a : accents) {
        Box b = where(*first, rgb(a));
        EXPECT_GE(b.n, 200) << std::hex << a << keep(*first, "appearance-failed.png");
        dots.push_back(b);
    }
    for (std::size_t i = 1; i < dots.size(); ++i) {
        EXPECT_GT(dots[i].cx(), dots[i - 1].cx()) << i;
        EXPECT_NEAR(dots[i].cy(), dots[0].cy(), 3) << i;
    }
    // The Pellet style card's picture, in its greys.
    EXPECT_GE(where(*first, rgb(0x3a3a3a), 2).n, 800) << keep(*first, "appearance-failed.png");
    EXPECT_GE(where(*first, rgb(0x2b2b2b), 2).n, 400);

    const std::size_t reloads = count_of(s->comp->log(), "tanvo-comp: config reloaded");
    const Box orange = dots[4];
    ASSERT_TRUE(seat_click(*s, win->x + orange.cx(), win->y + orange.cy()));
    const std::string appearance = (conf_dir / "appearance.conf").string();
    EXPECT_TRUE(testkit::wait_for([&] { return conf::get(appearance, "accent").value_or("") == "e8853d"; },
                                  std::chrono::seconds(20)))
        << "the file holds the new accent at once";
    EXPECT_TRUE(
        testkit::wait_for([&] { return count_of(s->comp->log(), "tanvo-comp: config reloaded") == reloads + 1; },
                          std::chrono::seconds(20)))
        << s->comp->log();
    ::usleep(1500 * 1000);
    EXPECT_EQ(count_of(s->comp->log(), "tanvo-comp: config reloaded"), reloads + 1) << "told once";
    // The export gives GTK 4 programs the new accent.
    const std::filesystem::path gtk4 = s->comp->config / "gtk-4.0/tanvo-accent.css";
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(gtk4).find("#e8853d") != std::string::npos; },
                                  std::chrono::seconds(60)))
        << file_text(gtk4);

    // The window follows with its own theme: the sidebar's selected row takes the new accent.
    auto after = capture_until(
        *s, win->id, [&](const Picture& p) { return count_changed(*first, p, 0, 40, 250, first->h - 40, 30) > 100; });
    ASSERT_TRUE(after);
    write_png(*after, artifact_dir() / "settings-appearance-orange.png");
    EXPECT_GT(count_changed(*first, *after, 0, 40, 250, first->h - 40, 30), 100)
        << keep(*after, "appearance-failed.png");
}

// What a new user reads in the pane: the desktop's own wallpapers from the data folder, the
// one the compositor shows named as the wallpaper, the style text of the style that is
// chosen, and the desktop files' row saying that the program that draws them is missing.
TEST(Appearance_End_To_End, TheShippedWallpapersTheChosenStyleAndTheMissingFileManagerAreSaid) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const std::filesystem::path share = bin_dir().parent_path() / "share";
    ASSERT_TRUE(std::filesystem::exists(share / "tanvo/wallpapers/Tanvo.png")) << share;
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-settings").string(), "--page=appearance"},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address,
         "XDG_DATA_DIRS=" + share.string(), "PATH=/usr/bin:/bin", "VESKA_A11Y_DEBUG=1"},
        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    const std::string missing =
        "What's in your Desktop folder, as icons on the wallpaper. They need the file manager (tanvo-files), which "
        "isn't installed, so none show yet.";
    const std::string style =
        "Tanvo, with your own settings and panels. Pellet is dark grey, square and quick: a thin dark bar along the "
        "top, the menu at a right-click or a tap of Super, a bare desktop with the Pellet corner on it. Switch back "
        "and your own settings and panels come back.";
    ASSERT_TRUE(wait_tree(c, heard->app, all,
                          [&](const std::vector<Seen>& now) {
                              return named(now, "", missing) && named(now, "", style) &&
                                     named(now, "", "Tanvo wallpaper");
                          }))
        << listing(all) << s->log();
    for (const char* name : {"Pellet wallpaper", "Dawn wallpaper", "Tide wallpaper"})
        EXPECT_TRUE(named(all, "", name)) << name << "\n" << listing(all);
    EXPECT_TRUE(named(all, "", "Tanvo.png")) << "the wallpaper row names the one shown\n" << listing(all);
    ASSERT_TRUE(settle(*s, heard->win.id));
    if (auto shot = capture_window(*s, heard->win.id))
        write_png(*shot, artifact_dir() / "settings-appearance-new-user.png");
    dbus::disconnect(heard->reader);
}

}  // namespace appearance_test
