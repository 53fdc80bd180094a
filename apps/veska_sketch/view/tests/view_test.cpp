// The window built as the toolkit builds it: the shortcuts and the message each sends, the
// canvas area's size with and without the panels, the status line, the brush-outline
// cursor, the vector drawing's thickness and subdivision, the questions and the toasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "apps/veska_sketch/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_sketch;

namespace {

// Builds the sketch window in memory and checks what the tree, the message queue and the state
// hold afterwards. A Rig joins one State to one Ui: a test sets fields or sends messages through
// update, calls build, then reads the outcome with shows or taken. A change to the state reaches
// the tree at the next build, so tests build again after each group of changes. The checks of the
// ring, the line points and the vector thickness call their functions directly and need no Rig.
// Expected sizes are plain numbers, so changing a layout constant means changing them here too.
struct Rig {
    State s;
    veska::Ui ui;
    veska::Vec2 window{1280, 800};
    Rig() { adopt(s, doc_new(), default_brush(), "/tmp/none.tsketch"); }
    // Twice: the second pass sees the window's size the first one laid out.
    void build() {
        build_once();
        build_once();
    }
    // The view reads the tree's viewport while it builds, and layout is handed the window size
    // only at the end, so one pass alone would work out s.area from an older size.
    void build_once() {
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, window);
    }
    // Copies out the messages of type Msg and empties the whole queue, boxes of another type
    // included. Each call therefore returns just what was sent since the last one, and a call
    // whose result is dropped serves to clear the queue.
    std::vector<Msg> taken() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui.msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui.msgs.clear();
        return out;
    }
    // Matches a whole text, not a part of one: "Export…" is not found by way of "Export…
    // (disabled)".
    bool shows(std::string_view text) {
        auto all = veska_test::tree_texts(ui.tree, true);
        return std::ranges::find(all, text) != all.end();
    }
};

}  // namespace

// One built window serves the whole table, since firing a shortcut only queues a message and
// nothing here applies it to the state.
TEST(Sketch_View, EachShortcutSendsItsMessage) {
    Rig r;
    r.s.doc.active = 0;
    r.build();
    r.taken();
    using M = veska::Mod;
    using K = veska::Key;
    // The Equal key with Ctrl stands for the binding written "Ctrl++" in the view, and N0 to N4
    // for the digits.
    const struct {
        K key;
        veska::Mods mods;
        Msg want;  // the empty Msg (its first alternative, never a shortcut's): nothing sent
    } cases[] = {
        {K::Z, {M::Ctrl}, msg::Undo{}},
        {K::Z, {M::Ctrl, M::Shift}, msg::Redo{}},
        {K::Y, {M::Ctrl}, msg::Redo{}},
        {K::N, {M::Ctrl}, msg::New_Ask{}},
        {K::O, {M::Ctrl}, msg::Open_Ask{}},
        {K::S, {M::Ctrl}, msg::Save{}},
        {K::S, {M::Ctrl, M::Shift}, msg::Save_As{}},
        {K::E, {M::Ctrl}, msg::Export_Ask{}},
        {K::Q, {M::Ctrl}, msg::Close{}},
        {K::N, {M::Ctrl, M::Shift}, msg::Layer_Add{}},
        {K::H, {M::Ctrl}, msg::Chrome_Toggle{}},
        {K::Equal, {M::Ctrl}, msg::Zoom_Step{+1}},
        {K::Minus, {M::Ctrl}, msg::Zoom_Step{-1}},
        {K::F, {}, msg::Zoom_Fit{}},
        {K::N0, {}, msg::Zoom_Reset{}},
        {K::G, {}, msg::Grid_Toggle{}},
        {K::B, {}, msg::Tool_Pick{Tool::Draw}},
        {K::V, {}, msg::Tool_Pick{Tool::Select}},
        {K::F2, {}, msg::Layer_Rename{0}},
        {K::N1, {}, msg::Kind_Pick{Brush_Kind::Pencil}},
        {K::N2, {}, msg::Kind_Pick{Brush_Kind::Brush}},
        {K::N3, {}, msg::Kind_Pick{Brush_Kind::Highlighter}},
        {K::N4, {}, msg::Kind_Pick{Brush_Kind::Eraser}},
        // Modifiers must match exactly; Escape is not taken with the Draw tool and nothing selected.
        {K::Equal, {M::Ctrl, M::Shift}, Msg{}},
        {K::E, {}, Msg{}},
        {K::Escape, {}, Msg{}},
    };
    for (const auto& c : cases) {
        veska::shortcut_fire(r.ui, c.key, true, c.mods);
        // Draining the queue inside the loop keeps one case's message from being counted in the
        // next.
        std::vector<Msg> got = r.taken();
        const std::string what = std::string(veska::key_name(c.key)) + " " + veska::mods_text(c.mods);
        // Index 0 is the variant's first alternative, used in the table to say that the key must
        // send nothing.
        if (c.want.index() == 0) {
            EXPECT_TRUE(got.empty()) << what;
            continue;
        }
        // This has to be an ASSERT: the lines below read got[0], which does not exist when the
        // queue was empty.
        ASSERT_EQ(got.size(), 1u) << what;
        EXPECT_EQ(got[0].index(), c.want.index()) << what;
        // The index tells which message came but not what it carries: zooming in and out share one
        // index, as do both tools and the four kinds. These three checks compare the carried value
        // as well.
        if (auto* z = std::get_if<msg::Zoom_Step>(&got[0])) EXPECT_EQ(z->direction, std::get<msg::Zoom_Step>(c.want).direction);
        if (auto* t = std::get_if<msg::Tool_Pick>(&got[0])) EXPECT_EQ(t->tool, std::get<msg::Tool_Pick>(c.want).tool);
        if (auto* k = std::get_if<msg::Kind_Pick>(&got[0])) EXPECT_EQ(k->kind, std::get<msg::Kind_Pick>(c.want).kind);
    }
    // With the Select tool, and with a selection, Escape is taken; the panels hidden keep every shortcut.
    for (auto setup : {+[](State& s) { s.tool = Tool::Select; }, +[](State& s) { s.has_selection = true; }}) {
        // A fresh Rig for each setup makes sure that just one of the two conditions, the tool or
        // the selection, is what lets Escape through.
        Rig e;
        setup(e.s);
        // With the panels hidden the view builds neither menu bar nor sidebar, so a message that
        // still arrives comes from the shortcut table and not from a menu item.
        e.s.brush.chrome_visible = false;
        e.build();
        e.taken();
        veska::shortcut_fire(e.ui, K::Escape, true, {});
        std::vector<Msg> got = e.taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<msg::Escape>(got[0]));
        veska::shortcut_fire(e.ui, K::H, true, {M::Ctrl});
        got = e.taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<msg::Chrome_Toggle>(got[0]));
    }
}

TEST(Sketch_View, TheCanvasAreaAndTheStatusLine) {
    // With panels, 296 comes off the width and 34 off the height: 1280 - 296 = 984 and 800 - 34 =
    // 766. A result below 1 becomes 1, as for a width of 200 or a height of 20, and a width that
    // is not a number gives 1 too.
    struct Case {
        veska::Vec2 window;
        bool panels;
        Vec2f area;
    } cases[] = {
        {{1280, 800}, true, {984, 766}},
        {{1280, 800}, false, {1280, 800}},
        {{200, 800}, true, {1, 766}},
        {{NAN, 20}, true, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(canvas_area_size(c.window, c.panels), c.area) << c.window.x;
    Rig r;
    r.s.brush.chrome_visible = true;
    r.build();
    // The view itself stores the area in the state, so this checks that build passes the window's
    // size and the panels' flag on to canvas_area_size.
    EXPECT_EQ(r.s.area, (Vec2f{984, 766}));
    EXPECT_TRUE(r.shows("100%  ·  Layer 1  ·  0 strokes"));
    EXPECT_TRUE(r.shows("File"));
    EXPECT_TRUE(r.shows("Lock thickness"));
    r.s.brush.chrome_visible = false;
    r.build();
    EXPECT_EQ(r.s.area, (Vec2f{1280, 800}));
    EXPECT_FALSE(r.shows("File"));
    EXPECT_FALSE(r.shows("Lock thickness"));
    // From here on the state is changed without a build, because status_text reads the state
    // directly.
    r.s.doc.viewport_zoom = 1.5f;
    r.s.doc.layers[0].strokes.push_back({.width = 4, .samples = {{{1, 1}, 0.5f}}});
    EXPECT_EQ(status_text(r.s), "150%  ·  Layer 1  ·  1 stroke");
    r.s.doc.layers[0].name = "Ink";
    r.s.doc.layers[0].strokes.push_back({.width = 4, .samples = {{{1, 1}, 0.5f}}});
    // 0.125 is 12.5 percent, which has to round up to 13. The second stroke added above also turns
    // the word into its plural.
    r.s.doc.viewport_zoom = 0.125f;
    EXPECT_EQ(status_text(r.s), "13%  ·  Ink  ·  2 strokes");
}

// The ring picture is square and larger than the brush's diameter, so that the lighter edge
// outside the ring still fits: 20 pixels across need a side of 24.
TEST(Sketch_View, TheBrushOutlineRing) {
    State s;
    struct Case {
        int d, side;
    } cases[] = {{6, 16}, {20, 24}, {256, 264}};
    for (const Case& c : cases) {
        outline_fit(s, c.d);
        EXPECT_EQ(s.cursor_ring.width, c.side) << c.d;
        EXPECT_EQ(s.cursor_ring.height, c.side) << c.d;
        EXPECT_EQ(s.cursor_ring_size, c.d);
    }
    // Scale 2 and a 10-pixel brush: a 20-pixel ring, a dark pixel on it and a light one just outside.
    outline_fit(s, 20);
    // Both lambdas use a row length of 24 pixels at four bytes each, which holds only while the
    // ring is fitted to a diameter of 20. Byte 0 of a pixel is red and byte 3 is alpha.
    auto alpha = [&](int x, int y) { return s.cursor_ring.pixels[(std::size_t(y) * 24 + std::size_t(x)) * 4 + 3]; };
    auto red = [&](int x, int y) { return s.cursor_ring.pixels[(std::size_t(y) * 24 + std::size_t(x)) * 4]; };
    // The centre lies at 12 and the radius is 10. Pixel 21 has its middle at 21.5, which is 9.5
    // out and so on the dark ring; pixel 23 is 11.5 out and falls on the light one.
    EXPECT_EQ(alpha(21, 12), 220);
    EXPECT_EQ(red(21, 12), 0);
    EXPECT_EQ(alpha(23, 12), 200);
    EXPECT_EQ(red(23, 12), 255);
    EXPECT_EQ(alpha(12, 12), 0) << "the middle is clear";
    EXPECT_EQ(alpha(0, 0), 0);
    // The buffer's address is taken before the second call, so an equal address afterwards shows
    // that the pixels were not moved to a new buffer.
    const std::uint8_t* kept = s.cursor_ring.pixels.data();
    outline_fit(s, 20);
    EXPECT_EQ(s.cursor_ring.pixels.data(), kept) << "the same diameter reuses the picture";
}

TEST(Sketch_View, VectorThicknessAndSubdivision) {
    Stroke pencil{.color = {0, 0, 1, 1}, .width = 10, .kind = Brush_Kind::Pencil,
                  .samples = {{{0, 0}, 0.5f}, {{10, 0}, 0.5f}}};
    // Width 10 at zoom 2 is 20 pixels, and half pressure brings it to 16, a factor of 0.8. A
    // screen-constant stroke leaves the zoom out and stays at 10 × 0.8 = 8.
    EXPECT_FLOAT_EQ(vector_thickness(pencil, 2), 16);
    Stroke fixed = pencil;
    fixed.screen_constant = true;
    for (float z : {0.5f, 2.0f, 7.0f}) EXPECT_FLOAT_EQ(vector_thickness(fixed, z), 8);
    Stroke firm{.width = 0.2f, .kind = Brush_Kind::Brush, .pressure_curve = Pressure_Curve::Firm,
                .samples = {{{0, 0}, 0}, {{5, 0}, 0}}};
    // Such a thin stroke at zero pressure would all but vanish, so the thickness has a floor of
    // half a pixel.
    EXPECT_FLOAT_EQ(vector_thickness(firm, 1), 0.5f);

    // The counts fit one piece for each 1.5 pixels, rounded up, with at most 64 pieces. A length
    // of 60 gives 40 pieces and 39 points between; 2 gives 2 pieces and 1 point; 400 stops at 64
    // pieces and 63 points.
    struct Case {
        float length;
        std::size_t between;
    } cases[] = {{60, 39}, {96, 63}, {400, 63}, {2, 1}, {1.5f, 0}, {1, 0}};
    for (const Case& c : cases) {
        Stroke st{.width = 2, .samples = {{{10, 10}, 0.5f}, {{10 + c.length, 10}, 0.5f}}};
        std::vector<veska::Vec2> pts = stroke_line(st, {0, 0}, 1, {1000, 1000}, 2);
        ASSERT_EQ(pts.size(), c.between + 2) << c.length;
        EXPECT_EQ(pts.front().x, 10);
        EXPECT_EQ(pts.back().x, 10 + c.length);
        // Strictly growing x rules out doubled points and steps backwards along a straight stroke.
        for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_GT(pts[i].x, pts[i - 1].x) << c.length;
    }
    // The curve passes through every sample, through the viewport; a segment out of view costs one point.
    Stroke bend{.width = 2, .samples = {{{0, 0}, 0.5f}, {{30, 30}, 0.5f}, {{60, 0}, 0.5f}, {{5000, 0}, 0.5f}, {{5100, 0}, 0.5f}}};
    // Each sample lands at offset plus zoom times position, so (30, 30) becomes (100 + 60, 50 +
    // 60) = (160, 110). The sample at 5000 lands at 10100, far beyond the 800-pixel viewport.
    std::vector<veska::Vec2> pts = stroke_line(bend, {100, 50}, 2, {800, 600}, 4);
    // Compares with a small tolerance, since the points come out of float arithmetic.
    auto has = [&](float x, float y) {
        return std::ranges::any_of(pts, [&](veska::Vec2 p) { return std::abs(p.x - x) < 1e-3f && std::abs(p.y - y) < 1e-3f; });
    };
    EXPECT_TRUE(has(100, 50));
    EXPECT_TRUE(has(160, 110));
    EXPECT_TRUE(has(220, 50));
    EXPECT_EQ(pts.back().x, 100 + 2 * 5100);
    EXPECT_EQ(pts[pts.size() - 2].x, 100 + 2 * 5000) << "the far segment is not subdivided";
}

// The vector lines follow the strokes the canvases draw: every painted canvas pixel lies
// within the line's half thickness (and a pixel) of the polyline, and every point of the
// polyline falls on painted pixels.
TEST(Sketch_View, VectorLinesMatchTheCanvasPicture) {
    // The host lives through both strokes while each stroke gets a canvas of its own, so that the
    // pixels of one cannot count for the other.
    veska::Canvas_Host host;
    const int w = 320, h = 200;
    const float z = 1.5f;
    const Vec2f o{20, 10};
    const std::vector<Stroke> strokes = {
        {.color = {0, 0, 1, 1}, .width = 6, .kind = Brush_Kind::Pencil,
         .samples = {{{10, 10}, 0.5f}, {{60, 40}, 0.5f}, {{120, 20}, 0.5f}, {{150, 90}, 0.5f}}},
        {.color = {1, 0, 0, 1}, .width = 4, .screen_constant = true, .kind = Brush_Kind::Brush,
         .samples = {{{20, 100}, 0.7f}, {{100, 110}, 0.7f}, {{180, 100}, 0.7f}}},
    };
    for (const Stroke& st : strokes) {
        veska::Canvas c = veska::canvas_create(&host, w, h);
        ASSERT_NE(c, 0u);
        veska::canvas_fill(&host, c, 0, 0, w, h, {0, 0, 0, 0});
        // A 3 × 3 matrix stored column by column: the zoom is on the diagonal and the offset in
        // the third column, the same mapping stroke_line gets as o and z.
        std::array<float, 9> m{z, 0, 0, 0, z, 0, o[0], o[1], 1};
        // The canvas corners taken back into drawing coordinates: the left edge is (0 - 20) / 1.5,
        // about -13.3, and the right edge (320 - 20) / 1.5 = 200. Both strokes lie inside.
        Vec2f vmin{-o[0] / z, -o[1] / z}, vmax{(w - o[0]) / z, (h - o[1]) / z};
        ASSERT_EQ(strokes_into(&host, c, {&st, 1}, m, z, vmin, vmax, 1), 1);
        // Canvas handles count from 1, with 0 meaning failure, so the entry sits at the handle
        // less one.
        const auto& px = host.entries.at(c - 1).pixels;
        // An alpha of at least 128 counts as painted, which leaves out the fainter half of the
        // soft edge. The bounds come first because line points are looked up here too.
        auto painted = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < w && y < h && px[(std::size_t(y) * w + std::size_t(x)) * 4 + 3] >= 128;
        };
        const float t = vector_thickness(st, z);
        std::vector<veska::Vec2> line = stroke_line(st, o, z, {float(w), float(h)}, t);
        ASSERT_GE(line.size(), st.samples.size());
        // The shortest distance from a point to the polyline: the point is projected onto each
        // segment and the projection clamped to the segment's ends. A segment of zero length uses
        // its start, which avoids dividing by zero.
        auto distance = [&](float x, float y) {
            float best = 1e9f;
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                veska::Vec2 a = line[i], b = line[i + 1];
                float dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
                float u = len > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len, 0.0f, 1.0f) : 0;
                best = std::min(best, std::hypot(x - a.x - u * dx, y - a.y - u * dy));
            }
            return best;
        };
        int covered = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (painted(x, y)) {
                    ++covered;
                    // Measured from the pixel's middle, hence the added halves. The pencil line is
                    // 6 × 1.5 × 0.8 = 7.2 thick, so a painted pixel may lie up to 3.6 + 1.5 = 5.1
                    // away.
                    EXPECT_LE(distance(float(x) + 0.5f, float(y) + 0.5f), t / 2 + 1.5f) << x << "," << y;
                }
        // Without this an empty canvas would pass the distance check, having no painted pixel to
        // test.
        EXPECT_GT(covered, 200);
        for (veska::Vec2 p : line) EXPECT_TRUE(painted(int(p.x), int(p.y))) << p.x << "," << p.y;
        veska::canvas_destroy(&host, c);
    }
}

TEST(Sketch_View, TheQuestionsAndTheExportDialog) {
    Rig r;
    // The new layer stays empty, so the stroke put into layers[0] below is the whole drawing's
    // only one.
    update(r.s, msg::Layer_Add{});
    r.s.doc.layers[0].strokes.push_back({.width = 4, .samples = {{{1, 1}, 0.5f}}});
    r.s.deleting = 0;
    r.build();
    EXPECT_TRUE(r.shows("Delete “Layer 1”?"));
    EXPECT_TRUE(r.shows("Its 1 stroke go with it, and Undo can't bring a layer back."));
    // A deleting index of -1 means that no layer is being asked about, which closes the first
    // question before the next is opened.
    r.s.deleting = -1;
    r.s.after = After::New;
    r.s.scratch_ask = false;
    r.build();
    // The same pending action leads to two different questions, chosen by scratch_ask.
    EXPECT_TRUE(r.shows("Keep this drawing?"));
    EXPECT_TRUE(r.shows("Don't Keep"));
    r.s.scratch_ask = true;
    r.build();
    EXPECT_TRUE(r.shows("Start a new drawing?"));
    EXPECT_TRUE(r.shows("Open It"));
    r.s.after = After::None;

    // The export dialog: the size line follows the selection, the zoom and the scale.
    r.s.export_open = true;
    r.s.has_selection = true;
    r.s.sel_start = {0, 0};
    r.s.sel_end = {100, 50};
    // The selection is 100 × 50 in drawing units, and zoom 2 doubles it to 200 × 100 pixels.
    r.s.doc.viewport_zoom = 2;
    r.build();
    EXPECT_TRUE(r.shows("The selection: 200 × 100 px"));
    EXPECT_TRUE(r.shows("Export…"));
    r.s.sel_end = {5000, 5000};
    r.s.doc.viewport_zoom = 1;
    // An export_scale of 1 doubles the size here: 5000 × zoom 1 × 2 = 10000, which is over the
    // limit of 8192 and disables the button.
    r.s.export_scale = 1;
    r.build();
    EXPECT_TRUE(r.shows("The selection: 10000 × 10000 px"));
    EXPECT_TRUE(r.shows("That's more than 8192 px a side: pick a smaller size, zoom out, or select a part."));
    EXPECT_TRUE(r.shows("Export… (disabled)"));
    // Only hidden strokes: nothing to export, no warning.
    r.s.has_selection = false;
    // The other layer has no strokes, so hiding this one leaves nothing visible to measure.
    r.s.doc.layers[0].visible = false;
    r.build();
    EXPECT_TRUE(r.shows("The whole drawing: 0 × 0 px"));
    EXPECT_TRUE(r.shows("Export… (disabled)"));
    EXPECT_FALSE(r.shows("That's more than 8192 px a side: pick a smaller size, zoom out, or select a part."));
    // Toasts show their texts.
    toast(r.s, "Saved a.tsketch.", false);
    // Both toasts must be found after one build: the second is added beside the first and does not
    // replace it.
    toast(r.s, "Couldn't save b.tsketch: is its folder still there, with room?", true);
    r.build();
    EXPECT_TRUE(r.shows("Saved a.tsketch."));
    EXPECT_TRUE(r.shows("Couldn't save b.tsketch: is its folder still there, with room?"));
}

TEST(Sketch_View, TheSidebarFollowsTheBrushAndTheLayers) {
    Rig r;
    // Counts equal texts where shows could only say whether there is one, which matters for
    // buttons that must appear in a single row.
    auto count = [&](std::string_view text) {
        auto all = veska_test::tree_texts(r.ui.tree, true);
        return std::ranges::count(all, text);
    };
    // A size halfway between whole pixels rounds up, 10.5 to 11, while 12.4 further down rounds to
    // 12.
    r.s.brush.size = 10.5f;
    r.s.brush.recent_count = 0;
    r.build();
    EXPECT_TRUE(r.shows("11 px"));
    EXPECT_TRUE(r.shows("Marker"));
    EXPECT_EQ(count("Recent colour 1"), 0);
    EXPECT_EQ(count("Move up (disabled)"), 1) << "one layer: the top";
    EXPECT_EQ(count("Move down (disabled)"), 1);
    EXPECT_EQ(count("Delete layer (disabled)"), 1);
    r.s.brush.size = 12.4f;
    r.s.brush.recent_count = 6;
    update(r.s, msg::Layer_Add{});
    update(r.s, msg::Layer_Add{});
    // Index 0 is the bottom layer, so of the three layers 1 is the middle one and can move both
    // ways. Layer_Visible flips the flag and so hides the bottom one.
    update(r.s, msg::Layer_Pick{1});
    update(r.s, msg::Layer_Visible{0});
    r.build();
    EXPECT_TRUE(r.shows("12 px"));
    EXPECT_EQ(count("Recent colour 6"), 1);
    EXPECT_EQ(count("Recent colour 7"), 0);
    // Only the active (middle) row has the move and delete buttons, all enabled.
    EXPECT_EQ(count("Move up"), 1);
    EXPECT_EQ(count("Move down"), 1);
    EXPECT_EQ(count("Delete layer"), 1);
    EXPECT_EQ(count("Move up (disabled)"), 0);
    EXPECT_EQ(count("Show"), 1) << "the hidden bottom layer";
    EXPECT_EQ(count("Hide"), 2);
    // Rows run from the top of the stack down.
    auto all = veska_test::tree_texts(r.ui.tree, false);
    // Gives a text's position in the tree, so a smaller number means a row built earlier.
    auto at = [&](std::string_view t) { return std::ranges::find(all, t) - all.begin(); };
    EXPECT_LT(at("Layer 3"), at("Layer 2"));
    EXPECT_LT(at("Layer 2"), at("Layer 1"));
    // Renaming puts the name field in its row.
    update(r.s, msg::Layer_Rename{2});
    r.build();
    EXPECT_TRUE(r.shows("Layer name"));
}
