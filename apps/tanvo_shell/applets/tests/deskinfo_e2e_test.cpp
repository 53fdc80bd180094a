// The desktop information card end to end: on a white wallpaper its letters are darker than
// the wallpaper, and once the wallpaper turns black they are lighter, each time by at least
// the contrast the card keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "apps/compipc/compipc.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted, giving 0
// for black and 1 for white. Alpha is ignored.
double luminance(e2e::Rgba c) {
    auto lin = [](int v) {
        double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}

// The card is told from the shell's other surfaces, such as the 48 pixel bar, by its width of 240
// and a height over 100. Until it is mapped the result is empty, and the caller polls again.
std::optional<Layer_Seen> card(const Session& s) {
    for (const Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped && l.box.w == 240 && l.box.h > 100) return l;
    return std::nullopt;
}

// The contrast of the card's extreme letter pixel against the wallpaper: the darkest one
// over white, the lightest over black; 0 while the box shows no letters.
double letters(const compipc::Picture& p, const Layer_Seen& box, e2e::Rgba wall) {
    const double bg = luminance(wall);
    // Starting from the wallpaper's own luminance lets the first differing pixel replace it. Over
    // white, letters of luminance 0.3 give 1.05 / 0.35, a contrast of 3.
    double extreme = bg;
    int differ = 0;
    for (int y = box.box.y; y < box.box.y + box.box.h && y < p.h; ++y)
        for (int x = box.box.x; x < box.box.x + box.box.w && x < p.w; ++x) {
            e2e::Rgba c = p.at(x, y);
            // Pixels this close to the wallpaper's colour count as wallpaper, not as ink.
            if (e2e::distance(c, wall) <= 40) continue;
            ++differ;
            double l = luminance(c);
            extreme = bg > 0.5 ? std::min(extreme, l) : std::max(extreme, l);
        }
    // A few stray pixels are not text, so they must not pass for a legible card.
    if (differ < 200) return 0;
    return (std::max(extreme, bg) + 0.05) / (std::min(extreme, bg) + 0.05);
}

TEST(ShellDeskInfo, TheCardsInkStaysLegibleOverAWhiteAndThenABlackWallpaper) {
    testkit::Temp_Dir dir{"shell-deskinfo"};
    for (auto [name, v] : {std::pair{"white.png", 255}, std::pair{"black.png", 0}}) {
        compipc::Picture pic{.w = 32, .h = 32, .px = std::vector<std::uint8_t>(32 * 32 * 4, std::uint8_t(v))};
        // The fill above also set alpha to v, which would leave the black picture fully
        // transparent.
        for (std::size_t i = 3; i < pic.px.size(); i += 4) pic.px[i] = 255;
        ASSERT_TRUE(e2e::write_png(pic, dir.path / name));
    }
    // Both versions differ in the wallpaper line alone, so the card stays switched on across the
    // change.
    auto appearance = [&](const char* wallpaper) {
        return "wallpaper = " + (dir.path / wallpaper).string() + "\nwallpaper_mode = stretch\ndesktop_info = yes\n";
    };
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = clock\n"},
                       {"appearance.conf", appearance("white.png")}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(compipc::reload(comptest::ipc_path(*s->comp).string()));
    ASSERT_TRUE(run_shell(*s));
    const Screen_Seen sc = s->screens().at(0);

    // A failure here is an EXPECT, so the black wallpaper is still tried when the white one fails.
    auto legible = [&](e2e::Rgba wall, const char* name) {
        // The ratio and the picture live outside the polled function so that the failure message
        // can show the last attempt.
        double ratio = 0;
        std::optional<compipc::Picture> shot;
        bool ok = eventually(
            [&] {
                auto box = card(*s);
                shot = s->capture(sc.name);
                if (!box || !shot) return false;
                ratio = letters(*shot, *box, wall);
                return ratio >= 3.0;
            },
            60s);
        EXPECT_TRUE(ok) << name << ": contrast " << ratio << "\n"
                        << s->shell_log() << (shot ? e2e::keep(*shot, "shell-deskinfo.png") : "");
    };
    legible({255, 255, 255, 255}, "white");
    // The shell keeps running: the card has to change its ink while it is up, not at a fresh
    // start.
    s->write("appearance.conf", appearance("black.png"));
    ASSERT_TRUE(compipc::reload(comptest::ipc_path(*s->comp).string()));
    legible({0, 0, 0, 255}, "black");
}

}  // namespace
