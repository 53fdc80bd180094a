// The brightness of what lies behind a surface: the measuring arithmetic, and the
// protocol on the headless compositor over a background of known colour.
#include "comp/effects/backdrop.hpp"
#include "comp/testing/harness.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <cmath>
#include <cstring>
#include "tanvo-backdrop-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// Expected values are computed here rather than by the code under test. It is the sRGB decoding
// curve: bytes up to 10 take the linear branch (10/255 is about 0.0392), higher ones the power
// branch, so 0x20 gives about 0.0144.
double lin(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

TEST(BackdropMath, ScaleFitsTheBudget) {
    // The scale halves from 1/2 until the picture is small enough: 1448 × 724 at half is 262,088
    // pixels and passes, while 1450 × 724 would be 262,450 and drops to a quarter. Sizes round up
    // (1025 / 2 gives 513) and never reach 0. The last two cases pin the limits: 1/128 is kept
    // even though 782 × 782 is over that budget, and a width that would be 2344 is cut to 1024.
    struct Case {
        int w, h;
        double scale;
        int sw, sh;
    } cases[] = {
        {3840, 2160, 1.0 / 8, 480, 270}, {1000, 400, 0.5, 500, 200}, {1, 1, 0.5, 1, 1},
        {1025, 1, 0.5, 513, 1},          {1448, 724, 0.5, 724, 362},   {1450, 724, 0.25, 363, 181},
        {100000, 100000, 1.0 / 128, 782, 782}, {300000, 10, 1.0 / 128, 1024, 1},
    };
    for (const auto& k : cases) {
        int w = 0, h = 0;
        EXPECT_DOUBLE_EQ(backdrop_scale(k.w, k.h, &w, &h), k.scale) << k.w << "x" << k.h;
        EXPECT_EQ(w, k.sw) << k.w << "x" << k.h;
        EXPECT_EQ(h, k.sh) << k.w << "x" << k.h;
    }
}

TEST(BackdropMath, LuminanceOfKnownColours) {
    // Four bytes to a pixel. The last one is blue with alpha 0 and must still yield blue's full
    // weight, 0.0722.
    const std::uint8_t px[] = {255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255, 0x20, 0x20, 0x20, 255, 0, 0, 255, 0};
    float out[5];
    backdrop_luminance(px, 5, out);
    EXPECT_NEAR(out[0], 1.0, 1e-6);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], 0.2126, 1e-6);
    EXPECT_NEAR(out[3], lin(0x20), 1e-6);
    EXPECT_NEAR(out[4], 0.0722, 1e-6) << "alpha plays no part";
}

TEST(BackdropMath, BoxBlurRunsAMeanWithEdgesHeld) {
    // Radius 1 averages three samples, and the edge sample repeats beyond the end: (0 + 0 + 9) / 3
    // = 3 and (0 + 9 + 9) / 3 = 6. With a single row the vertical direction leaves the values as
    // they are.
    std::vector<float> row = {0, 0, 0, 9}, tmp(4);
    backdrop_box_blur(row.data(), tmp.data(), 4, 1, 1);
    EXPECT_EQ(row, (std::vector<float>{0, 0, 3, 6}));

    // Radius 3 spans 7 samples, more than the 5 rows, so the window hangs over the edges; an even
    // field must come out even.
    std::vector<float> flat(7 * 5, 0.25f), scratch(flat.size());
    backdrop_box_blur(flat.data(), scratch.data(), 7, 5, 3);
    for (float v : flat) EXPECT_NEAR(v, 0.25f, 1e-6);

    std::vector<float> dot(9 * 9, 0), s2(dot.size());
    // Radius 2 spreads the 25 over 5 × 5 pixels, 1 each. Row 2, column 6 is the corner of that
    // square; row 1 lies just outside it. The square stays clear of the borders, so the sum is
    // kept.
    dot[4 * 9 + 4] = 25;
    backdrop_box_blur(dot.data(), s2.data(), 9, 9, 2);
    EXPECT_NEAR(dot[4 * 9 + 4], 1.0, 1e-5);
    EXPECT_NEAR(dot[2 * 9 + 6], 1.0, 1e-5);
    EXPECT_EQ(dot[1 * 9 + 4], 0.0f);
    double sum = 0;
    for (float v : dot) sum += v;
    EXPECT_NEAR(sum, 25, 1e-4);
}

TEST(BackdropMath, CellsWithPartialEdges) {
    // 5 × 3 in cells of 2: cells of 4, 4, 2 pixels over two rows of 2 and 1.
    std::vector<float> lum(15, 0);
    for (int y = 0; y < 3; ++y) lum[y * 5 + 4] = 1;  // the last column is white
    auto v = backdrop_cells(lum.data(), 5, 3, 2, true);
    EXPECT_EQ(v.cols, 3);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.min, 0u);
    // The top right cell holds only 2 pixels. Divided by a full cell's 4 it would come out half
    // bright.
    EXPECT_EQ(v.max, 65535u) << "the partial cells of the last column are all white";
    // The average weighs pixels, not cells: 3 of 15 are white, giving 13107. A mean over the six
    // cells would give a third instead.
    EXPECT_EQ(v.avg, static_cast<std::uint32_t>(std::lround(3.0 / 15 * 65535)));
    EXPECT_EQ(v.map, (std::vector<std::uint8_t>{0, 0, 255, 0, 0, 255}));

    std::vector<float> grey(16, static_cast<float>(lin(0x20)));
    auto g = backdrop_cells(grey.data(), 4, 4, 4, true);
    // Stored linearly, 0.0144 would become a byte of about 4, not 0x20.
    EXPECT_EQ(g.map, (std::vector<std::uint8_t>{0x20})) << "the map byte is the sRGB encoding";
    EXPECT_TRUE(backdrop_cells(grey.data(), 4, 4, 4, false).map.empty());
}

TEST(BackdropMath, ThresholdsAndChunks) {
    Backdrop_Values v;
    v.min = 1000;
    v.avg = 2000;
    v.max = 3000;
    // A value has to move by at least 655 of 65535, about one hundredth, in either direction to
    // count: 2654 is 654 away from 2000 and is ignored, 2655 is not. One of the three values is
    // enough.
    EXPECT_FALSE(backdrop_values_differ(v, 1000, 2654, 3000));
    EXPECT_TRUE(backdrop_values_differ(v, 1000, 2655, 3000));
    EXPECT_TRUE(backdrop_values_differ(v, 345, 2000, 3000));
    EXPECT_FALSE(backdrop_values_differ(v, 346, 2000, 3654));

    // A difference of 3 in every cell is tolerated, 4 in a single cell is not. Maps of unequal
    // size differ whatever they hold.
    std::vector<std::uint8_t> a(50, 100), b(50, 103), c = b;
    EXPECT_FALSE(backdrop_maps_differ(a, b));
    c[17] = 104;
    EXPECT_TRUE(backdrop_maps_differ(a, c));
    EXPECT_TRUE(backdrop_maps_differ(a, std::vector<std::uint8_t>(49, 100)));

    // Whole rows are packed up to 3800 cells per event: 3800 / 100 = 38 and 3800 / 1900 = 2. A row
    // of 4000 is wider than that and still goes out as one, so the result never falls to 0.
    for (auto [cols, rows] : {std::pair{4000, 1}, {100, 38}, {3800, 1}, {3799, 1}, {1900, 2}, {1, 3800}})
        EXPECT_EQ(backdrop_rows_per_event(cols), rows) << cols;
}

namespace {

// What the listener has received. A map arrives in pieces that gather in `building`; `cells`
// changes only when the map is complete, so a test never compares half a map.
struct Seen {
    std::vector<std::array<std::uint32_t, 3>> lum;
    int maps = 0;
    std::uint32_t cols = 0, rows = 0, cell = 0;
    // Starts off the expected 0, so the origin check cannot pass without an event.
    int x = -1, y = -1;
    std::vector<std::uint8_t> cells, building;
    std::uint32_t next_row = 0;
    // Never set back to true: one misplaced chunk in any map fails the check at the end.
    bool in_order = true;
};

void on_lum(void* d, tanvo_backdrop_v1*, std::uint32_t mn, std::uint32_t avg, std::uint32_t mx) {
    static_cast<Seen*>(d)->lum.push_back({mn, avg, mx});
}
void on_begin(void* d, tanvo_backdrop_v1*, std::uint32_t cols, std::uint32_t rows, std::uint32_t cell, int x, int y) {
    auto* s = static_cast<Seen*>(d);
    s->cols = cols;
    s->rows = rows;
    s->cell = cell;
    s->x = x;
    s->y = y;
    s->building.clear();
    s->next_row = 0;
}
void on_rows(void* d, tanvo_backdrop_v1*, std::uint32_t first, wl_array* cells) {
    auto* s = static_cast<Seen*>(d);
    // A chunk must start at the row where the previous one ended; gaps, repeats and swaps all show
    // here.
    s->in_order = s->in_order && first == s->next_row;
    auto* p = static_cast<std::uint8_t*>(cells->data);
    s->building.insert(s->building.end(), p, p + cells->size);
    // The chunk's row count follows from its size. The max keeps a zero column count from dividing
    // by zero.
    s->next_row += static_cast<std::uint32_t>(cells->size / std::max<std::uint32_t>(s->cols, 1));
}
void on_done(void* d, tanvo_backdrop_v1*) {
    auto* s = static_cast<Seen*>(d);
    s->cells = s->building;
    ++s->maps;
}
// The entries must stand in the order of the protocol's events, since dispatch goes by position.
const tanvo_backdrop_v1_listener seen_listener = {on_lum, on_begin, on_rows, on_done};

struct Globals {
    tanvo_backdrop_manager_v1* mgr = nullptr;
};
void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    if (std::strcmp(iface, tanvo_backdrop_manager_v1_interface.name) == 0)
        static_cast<Globals*>(data)->mgr = static_cast<tanvo_backdrop_manager_v1*>(
            wl_registry_bind(reg, name, &tanvo_backdrop_manager_v1_interface, 3));
}
void on_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener reg_listener = {on_global, on_remove};

}  // namespace

TEST(Backdrop, LuminanceAndMapOfAKnownBackground) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    Globals g;
    wl_registry* reg = wl_display_get_registry(cl->display);
    wl_registry_add_listener(reg, &reg_listener, &g);
    ASSERT_TRUE(cl->roundtrip());
    // Still null when the compositor does not advertise the manager, as the handler then never
    // binds.
    ASSERT_TRUE(g.mgr);

    constexpr std::uint32_t all = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    auto wall = open_layer(*cl, {.output = 0, .layer = 0, .anchor = all, .zone = -1});
    ASSERT_TRUE(wall);
    // Layer shell forbids attaching a buffer before the first configure.
    ASSERT_TRUE(cl->until([&] { return wall->configures > 0; }));
    wall->draw();  // 0x202020 everywhere
    auto win = open_window(*cl, "glass.app", 400, 300, true);
    ASSERT_TRUE(win);
    win->draw(400, 300);

    Seen seen;
    auto* bd = tanvo_backdrop_manager_v1_get_backdrop(g.mgr, win->surface);
    tanvo_backdrop_v1_add_listener(bd, &seen_listener, &seen);
    tanvo_backdrop_v1_watch_map(bd);
    ASSERT_TRUE(cl->until([&] { return !seen.lum.empty() && seen.maps > 0; })) << c->log();
    // About 947 of 65535. On an even background the minimum, average and maximum all equal it.
    const auto want = static_cast<std::uint32_t>(std::lround(lin(0x20) * 65535));
    EXPECT_EQ(seen.lum.back(), (std::array<std::uint32_t, 3>{want, want, want}));
    // 400 × 300 measured at half size in cells of 8 pixels: 16 layout units each.
    EXPECT_EQ(seen.cols, 25u);
    // 300 / 2 = 150 and 150 / 8 = 18.75, so the last row is a partial one.
    EXPECT_EQ(seen.rows, 19u);
    EXPECT_EQ(seen.cell, 16u);
    EXPECT_EQ(seen.x, 0);
    EXPECT_EQ(seen.y, 0);
    EXPECT_TRUE(seen.in_order);
    EXPECT_EQ(seen.cells, std::vector<std::uint8_t>(25 * 19, 0x20));

    // Nothing behind changed: later ticks send nothing more.
    const std::size_t sent = seen.lum.size();
    const int maps = seen.maps;
    // The condition never holds, so this just handles events for 600 ms.
    cl->until([] { return false; }, 600);
    EXPECT_EQ(seen.lum.size(), sent);
    EXPECT_EQ(seen.maps, maps);

    // Unmapped and mapped again: a fresh value although nothing behind changed.
    wl_surface_attach(win->surface, nullptr, 0, 0);
    // Committing a null buffer unmaps the window.
    wl_surface_commit(win->surface);
    ASSERT_TRUE(cl->roundtrip());
    const int configures = win->configures;
    // After an unmap xdg-shell starts over: a commit without a buffer asks for a new configure,
    // and only after that may the window draw again.
    wl_surface_commit(win->surface);
    ASSERT_TRUE(cl->until([&] { return win->configures > configures; }));
    win->draw(400, 300);
    ASSERT_TRUE(cl->until([&] { return seen.lum.size() > sent; })) << c->log();
    EXPECT_EQ(seen.lum.back(), (std::array<std::uint32_t, 3>{want, want, want}));

    // A second backdrop object for the surface is a protocol error.
    tanvo_backdrop_manager_v1_get_backdrop(g.mgr, win->surface);
    // A protocol error ends the connection, so the roundtrip fails; this has to stay the last step
    // with this client.
    EXPECT_FALSE(cl->roundtrip());
    const wl_interface* iface = nullptr;
    EXPECT_EQ(wl_display_get_protocol_error(cl->display, &iface, nullptr),
              TANVO_BACKDROP_MANAGER_V1_ERROR_BACKDROP_EXISTS);
    ASSERT_TRUE(iface);
    // Error codes are numbered per interface, so the code means something only together with the
    // name.
    EXPECT_STREQ(iface->name, "tanvo_backdrop_manager_v1");
}
