// Title-bar buttons, title area, hit regions and the look of the two styles, and the bar's
// picture on the headless compositor.
#include "comp/ipc/ipc.hpp"
#include "comp/protocols/decor_geom.hpp"
#include "comp/server/config.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

using namespace comp;
using namespace comptest;

namespace {
Dec_Buttons layout(const char* text) {
    Dec_Buttons b{};
    parse_button_layout(text, b.left, b.right);
    return b;
}
}  // namespace

TEST(CompDecor, ButtonPlacesAndTitleArea) {
    const int w = 600;
    Dec_Buttons d = layout(":minimize,maximize,close");
    EXPECT_EQ(dec_button_pos(d, w, DEC_CLOSE), w - 23) << "the right-most glyph ends 9 pixels in";
    EXPECT_EQ(dec_button_pos(d, w, DEC_MAXIMIZE), w - 45);
    EXPECT_EQ(dec_button_pos(d, w, DEC_MINIMIZE), w - 67);
    EXPECT_EQ(dec_title_area(d, w).x, 0);
    EXPECT_EQ(dec_title_area(d, w).width, w - (22 * 3 + 7));

    Dec_Buttons c = layout(":close");
    EXPECT_EQ(dec_button_pos(c, w, DEC_CLOSE), w - 23);
    EXPECT_EQ(dec_button_pos(c, w, DEC_MINIMIZE), -1);

    Dec_Buttons m = layout("close,minimize:maximize");
    EXPECT_EQ(dec_button_pos(m, w, DEC_CLOSE), 9);
    EXPECT_EQ(dec_button_pos(m, w, DEC_MINIMIZE), 31);
    EXPECT_EQ(dec_button_pos(m, w, DEC_MAXIMIZE), w - 23);
    EXPECT_EQ(dec_title_area(m, w).x, 53);

    // A fixed-size window wants no maximize button: the others close up.
    d.wanted &= ~(1u << DEC_MAXIMIZE);
    EXPECT_EQ(dec_button_pos(d, w, DEC_MAXIMIZE), -1);
    EXPECT_EQ(dec_button_pos(d, w, DEC_MINIMIZE), w - 45);
    EXPECT_EQ(dec_button_pos(d, w, DEC_CLOSE), w - 23);
}

TEST(CompDecor, RegionsOnTheBar) {
    const Dec_Buttons d = layout(":minimize,maximize,close");
    const int w = 600, h = 30;
    struct Case {
        double rx, ry;
        int region;
    };
    const Case cases[] = {
        {300, -15, DEC_TITLEBAR},    {w - 23, -22, DEC_CLOSE},   {w - 10, -9, DEC_CLOSE},
        {w - 23, -23, DEC_TITLEBAR}, {w - 9, -15, DEC_TITLEBAR}, {w - 45, -15, DEC_MAXIMIZE},
        {w - 67, -15, DEC_MINIMIZE}, {300, 0, DEC_NONE},         {300, -31, DEC_NONE},
        {-1, -15, DEC_NONE},         {w, -15, DEC_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(dec_region_at(d, w, h, c.rx, c.ry), c.region) << c.rx << "," << c.ry;
    EXPECT_EQ(dec_region_at(d, w, 24, w - 23, -19), DEC_CLOSE) << "the pellet bar is 24 high";
}

TEST(CompDecor, LookOfBothStyles) {
    const float accent[3] = {76 / 255.f, 191 / 255.f, 115 / 255.f};
    const Dec_Look def = dec_look(1, false, 1.0, accent);
    EXPECT_EQ(def.titlebar_h, 30);
    EXPECT_EQ(def.menu_row_h, 26);
    EXPECT_FLOAT_EQ(def.tb_unfocus[0], 0.21f);
    EXPECT_FLOAT_EQ(def.tb_focus[1], 0.55f * 0.22f + 0.45f * accent[1]);
    const Dec_Look pel = dec_look(0, true, 1.5, accent);
    EXPECT_EQ(pel.titlebar_h, 24);
    EXPECT_STREQ(pel.chrome_font, "Liberation Sans");
    EXPECT_EQ(pel.menu_row_h, 30);
    EXPECT_EQ(pel.menu_pad_x, 12);
    EXPECT_FLOAT_EQ(pel.tb_fg[0], 0x10 / 255.f);
    EXPECT_FLOAT_EQ(pel.shadow_alpha, 0.12f);
    EXPECT_DOUBLE_EQ(pel.menu_font, 13.3 * 1.5);
}

TEST(CompDecor, TitleBarsTurnTranslucentOverGlass) {
    const float c[4] = {0.2f, 0.4f, 0.6f, 1};
    struct Case {
        int level, kind;
        float alpha;
    } cases[] = {{0, 0, 0.48f}, {0, 1, 0.72f}, {0, 2, 0.72f}, {1, 0, 0.55f}, {1, 2, 0.82f}, {2, 1, 0.82f}};
    for (const Case& k : cases) {
        float out[4];
        dec_glass_colour(c, k.level, k.kind, out);
        EXPECT_FLOAT_EQ(out[3], k.alpha) << k.level << " " << k.kind;
        EXPECT_FLOAT_EQ(out[1], 0.4f * k.alpha) << "premultiplied";
    }
}

TEST(CompDecor, TheFocusBorderFlaresOnAPulseAndTurnsOnce9Seconds) {
    struct Case {
        Border_In in;
        bool shown, pulse_over, animating;
        double flare, phase, opacity;
        int margin;
    } cases[] = {
        // A pulse just begun, no border style: full flare, wide room, only the pulse shows.
        {{10'000, 10'000, 480, 9000, false, true, true, true}, true, false, true, 1, 0.125, 1, 38},
        {{10'240, 10'000, 480, 9000, false, true, true, true}, true, false, true, 0.125, 0.125, 0.125, 17},
        {{10'480, 10'000, 480, 9000, false, true, true, true}, false, true, false, 0, 0.125, 0, 14},
        // The pulse switched off meanwhile ends at once.
        {{10'100, 10'000, 480, 9000, false, false, true, true}, false, true, false, 0, 0.125, 0, 14},
        // A turning border: where it stands follows the clock.
        {{4'500, 0, 480, 9000, true, false, true, true}, true, true, true, 0, 0.5, 1, 14},
        {{9'000 * 3 + 2'250, 0, 480, 9000, true, false, true, true}, true, true, true, 0, 0.25, 1, 14},
        {{4'500, 0, 480, 9000, true, false, true, false}, true, true, false, 0, 0.125, 1, 14},  // not turning
        {{4'500, 0, 480, 9000, true, false, false, true}, true, true, false, 0, 0.125, 1, 14},  // animations off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "now " << c.in.now << " border " << c.in.border_on);
        const Border_Look l = border_look(c.in);
        EXPECT_EQ(l.shown, c.shown);
        if (c.in.pulse_t0) {
            EXPECT_EQ(l.pulse_over, c.pulse_over);
        }
        EXPECT_EQ(l.animating, c.animating);
        EXPECT_NEAR(l.flare, c.flare, 1e-9);
        EXPECT_NEAR(l.phase, c.phase, 1e-9);
        EXPECT_NEAR(l.opacity, c.opacity, 1e-9);
        EXPECT_EQ(l.margin, c.margin);
    }
}

namespace {

// The inked pixels of a 14 × 14 glyph box whose top-left corner is at (x, y) on the screen,
// as a bitmap: those away from the box's corner pixel, which no glyph reaches.
std::vector<bool> glyph_at(const Picture& p, int x, int y) {
    std::vector<bool> ink(14 * 14);
    const std::array<int, 4> ground = p.at(x, y);
    for (int dy = 0; dy < 14; ++dy)
        for (int dx = 0; dx < 14; ++dx) {
            const std::array<int, 4> v = p.at(x + dx, y + dy);
            int far = 0;
            for (int i = 0; i < 3; ++i) far = std::max(far, std::abs(v[i] - ground[i]));
            ink[static_cast<std::size_t>(dy * 14 + dx)] = far > 48;
        }
    return ink;
}

int inked(const std::vector<bool>& ink) {
    int n = 0;
    for (bool b : ink) n += b;
    return n;
}

}  // namespace

// The bar's picture holds the title and the buttons: each glyph where the layout puts it (a
// button on the left, so the title starts after it), a title too long for its area cut
// before the buttons, and the maximize glyph drawn again as the window maximizes (a window
// as wide as the screen, so that only its state changes).
TEST(CompDecor, TheBarShowsEachButtonInItsPlaceAndTheMaximizeGlyphOfTheState) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "animations = false\nbutton_layout = close:minimize,maximize\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    zxdg_decoration_manager_v1* mgr = decoration_manager(*cl);
    ASSERT_TRUE(mgr && !cl->outputs.empty());
    const int screen_w = cl->outputs.front().width;
    ASSERT_GT(screen_w, 200);
    zxdg_toplevel_decoration_v1* deco = nullptr;
    auto win = open_window(*cl, "bar.app", screen_w, 200, false, [&](Window& w) {
        deco = zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, w.toplevel);
    });
    ASSERT_TRUE(win);
    const std::unique_ptr<zxdg_toplevel_decoration_v1, void (*)(zxdg_toplevel_decoration_v1*)> deco_ends(
        deco, zxdg_toplevel_decoration_v1_destroy);
    ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "bar.app") + " 0 150"), ok);
    const Dec_Buttons b = layout("close:minimize,maximize");
    const int h = dec_look(1, false, 1.0, Settings{}.accent).titlebar_h;
    // The three glyphs of the bar of the window listed at `at`: close, minimize, maximize.
    const auto glyphs = [&](const Listed_Rect& at) {
        std::array<std::vector<bool>, 3> out;
        auto p = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        if (!p || at.w <= 0) return out;
        const int regions[] = {DEC_CLOSE, DEC_MINIMIZE, DEC_MAXIMIZE};
        for (int i = 0; i < 3; ++i)
            out[i] = glyph_at(*p, at.x + dec_button_pos(b, at.w, regions[i]), at.y - h + (h - 14) / 2);
        return out;
    };
    Listed_Rect at;
    std::array<std::vector<bool>, 3> first;
    ASSERT_TRUE(testkit::wait_for([&] {
        at = listed_rect(ipc.fd, "bar.app");
        first = glyphs(at);
        return at.x == 0 && at.y == 150 && inked(first[0]) > 6 && inked(first[1]) > 6 && inked(first[2]) > 6;
    })) << "the buttons' glyphs: " << inked(first[0]) << ", " << inked(first[1]) << ", " << inked(first[2]);
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[1], first[2]);
    EXPECT_NE(first[0], first[2]);

    // A long title shows in the area between the buttons and reaches none of them.
    xdg_toplevel_set_title(win->toplevel, std::string(400, 'W').c_str());
    const Dec_Title_Area area = dec_title_area(b, at.w);
    ASSERT_GT(area.x, 0) << "the close button on the left";
    const auto title_inked = [&] {
        auto p = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        if (!p) return 0;
        int n = 0;
        for (int x = at.x + area.x; x + 14 <= at.x + area.x + area.width; x += 14)
            n += inked(glyph_at(*p, x, at.y - h + (h - 14) / 2));
        return n;
    };
    ASSERT_TRUE(cl->until([&] { return title_inked() > 100; })) << "the title shows";
    EXPECT_EQ(glyphs(at), first) << "the title is cut before the buttons";

    // Maximized, as wide as before, its maximize button shows the other glyph.
    xdg_toplevel_set_maximized(win->toplevel);
    ASSERT_TRUE(cl->until([&] { return win->maximized; })) << c->log();
    win->draw();
    std::array<std::vector<bool>, 3> now;
    ASSERT_TRUE(testkit::wait_for([&] {
        const Listed_Rect here = listed_rect(ipc.fd, "bar.app");
        if (here.w != at.w || here.y == at.y) return false;
        now = glyphs(here);
        return now[2] != first[2] && inked(now[2]) > 6;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    EXPECT_EQ(now[0], first[0]);
    EXPECT_EQ(now[1], first[1]);
}
