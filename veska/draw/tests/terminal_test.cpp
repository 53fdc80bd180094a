// Terminal screens in the render step: cached rows, backgrounds, decorations, cursor,
// preedit, and line art drawn on lavapipe.
#include <gtest/gtest.h>

#include <memory>

#include "gpu/renderer.hpp"
#include "veska/draw/cell_shapes.hpp"
#include "veska/draw/draw.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/text/text_engine.hpp"

namespace terminal_test {

using namespace veska;

namespace {

constexpr Node term_node{0xABCD0000'0001ull};  // a terminal whose node is not laid out: every row is drawn

struct Term : ::testing::Test {
    Text_Engine e;
    std::unique_ptr<Tree> t = std::make_unique<Tree>();
    Term_Screen screen;
    Term_State* st = nullptr;

    void SetUp() override {
        ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
        text_engine_attach(*t, e);
        st = &t->terminals[term_node];
        st->screen = &screen;
        st->size = 14;
        resize(10, 3);
    }
    void TearDown() override {
        t.reset();
        text_engine_destroy(e);
    }
    void resize(int cols, int rows) {
        screen.cols = cols;
        screen.rows = rows;
        screen.cells.assign(std::size_t(cols) * std::size_t(rows), Term_Cell{});
        screen.row_rev.assign(std::size_t(rows), 1);
    }
    Term_Cell& cell(int col, int row) { return screen.cells[std::size_t(row) * std::size_t(screen.cols) + std::size_t(col)]; }
    void put(int col, int row, char32_t c, Color fg = {1, 1, 1, 1}) {
        cell(col, row).text = {c};
        cell(col, row).fg = fg;
        ++screen.row_rev[std::size_t(row)];
    }
    std::vector<gpu::Cmd> render(float scale = 1, Page_Host* host = nullptr) {
        std::vector<gpu::Cmd> out;
        std::vector<Draw_Cmd> cmds{Draw_Cells{term_node, {0, 0}, 1}};
        render_draw(*t, cmds, host, out, {}, scale);
        return out;
    }
};

}  // namespace

TEST_F(Term, BackgroundRunsMergeAndTransparentRunsDrawNothing) {
    resize(80, 1);
    for (int c = 0; c < 80; ++c)
        cell(c, 0).bg = c < 20 ? Color{1, 0, 0, 1} : c < 40 ? Color{} : c < 60 ? Color{0, 1, 0, 1} : Color{0, 0, 1, 1};
    screen.cursor.hidden = true;
    render();
    const auto& back = st->rows[0].back;
    ASSERT_EQ(back.size(), 3u);
    const float adv = float(st->px.advance);
    EXPECT_EQ(back[0].rect, (gpu::Vec4{0, 0, 20 * adv, float(st->px.line)}));
    EXPECT_EQ(back[1].rect[0], 40 * adv);
    EXPECT_EQ(back[2].rect[2], 20 * adv);
}

TEST_F(Term, RowsAreRebuiltOnlyWhenTheyChange) {
    put(0, 0, 'a');
    render();
    EXPECT_EQ(t->stats.term_rows, 3);
    render();
    EXPECT_EQ(t->stats.term_rows, 3);  // steady: only emitted
    put(1, 2, 'b');
    render();
    EXPECT_EQ(t->stats.term_rows, 4);
    st->glyphs[Term_Glyph_Key{'z'}] = {};
    st->size = 20;  // new metrics: every row and the glyph cache go
    render();
    EXPECT_EQ(t->stats.term_rows, 7);
    EXPECT_FALSE(st->glyphs.contains(Term_Glyph_Key{'z'}));
}

TEST_F(Term, DimTextUnderlinesAndStrikes) {
    put(0, 0, 'x', {1, 1, 1, 1});
    cell(0, 0).style = term_style::dim | term_style::strike;
    put(2, 0, 0x4E2D);  // a wide character
    cell(2, 0).width = 2;
    cell(2, 0).underline = Term_Underline::Single;
    cell(5, 0).text = {'u'};
    cell(5, 0).fg = {1, 1, 1, 1};
    cell(5, 0).underline = Term_Underline::Curly;
    screen.cursor.hidden = true;
    render();
    const auto& fore = st->rows[0].fore;
    const float adv = float(st->px.advance);
    bool dim_glyph = false, strike = false, wide_underline = false, curly = false;
    for (const Term_Cmd& c : fore) {
        if (c.page >= 0 && c.rect[0] < adv && c.color[3] == 0.6f) dim_glyph = true;
        if (c.page < 0 && c.rect[0] == 0 && c.rect[2] == adv && c.color[3] == 0.6f) strike = true;
        if (c.page < 0 && c.rect[0] == 2 * adv && c.rect[2] == 2 * adv) wide_underline = true;
        if (c.page >= 0 && c.rect[0] == 5 * adv && c.rect[2] == adv) curly = true;
    }
    EXPECT_TRUE(dim_glyph);
    EXPECT_TRUE(strike);
    EXPECT_TRUE(wide_underline);
    EXPECT_TRUE(curly);
}

TEST_F(Term, LineArtFillsItsCellFromTheShapeCache) {
    put(1, 1, 0x253C);
    screen.cursor.hidden = true;
    render();
    const auto& fore = st->rows[1].fore;
    ASSERT_EQ(fore.size(), 1u);
    EXPECT_EQ(fore[0].rect, (gpu::Vec4{float(st->px.advance), float(st->px.line), float(st->px.advance), float(st->px.line)}));
    EXPECT_FALSE(fore[0].rgba);
    EXPECT_TRUE(e.draw.cell_shapes.contains(Cell_Shape_Key{0x253C, std::uint16_t(st->px.advance), std::uint16_t(st->px.line)}));
    // The same character asked for with emoji presentation comes from a font instead.
    cell(1, 1).text = {0x2500, 0xFE0F};
    ++screen.row_rev[1];
    render();
    EXPECT_FALSE(e.draw.cell_shapes.contains(Cell_Shape_Key{0x2500, std::uint16_t(st->px.advance), std::uint16_t(st->px.line)}));
}

TEST_F(Term, ClustersWithAPrecomposedFormDrawThatCharacter) {
    screen.cursor.hidden = true;
    put(0, 0, 0xE9);
    render();
    const std::vector<Term_Cmd> single = st->rows[0].fore;
    ASSERT_EQ(single.size(), 1u);
    // "e" U+0301 composes to U+00E9: the same glyph through the glyph cache, no cluster layout.
    st->glyphs.clear();
    cell(0, 0).text = {U'e', 0x301};
    ++screen.row_rev[0];
    const std::size_t laid_out = e.lines.size();
    render();
    ASSERT_EQ(st->rows[0].fore.size(), 1u);
    EXPECT_EQ(st->rows[0].fore[0].rect, single[0].rect);
    EXPECT_EQ(st->rows[0].fore[0].uv, single[0].uv);
    EXPECT_TRUE(st->glyphs.contains(Term_Glyph_Key{0xE9, 0, false, false}));
    EXPECT_EQ(e.lines.size(), laid_out);
    // A sequence without one (two marks that do not compose) is laid out as a cluster.
    cell(0, 0).text = {U'q', 0x301, 0x316};
    ++screen.row_rev[0];
    render();
    EXPECT_GE(st->rows[0].fore.size(), 2u);
    EXPECT_GT(e.lines.size(), laid_out);
    // What is left after the variation selectors is one space: nothing is drawn.
    cell(0, 0).text = {U' ', 0xFE0E};
    ++screen.row_rev[0];
    render();
    EXPECT_TRUE(st->rows[0].fore.empty());
}

// A line of Chinese, Japanese and Korean in wide cells: every character finds a glyph in the
// installed fonts (none is left blank or a box), fitted into its two cells, and so does a
// wide emoji.
TEST_F(Term, ACjkLineRendersWithNoMissingGlyph) {
    const std::u32string line = U"\u6F22\u5B57\u304B\u306A\u30AB\u30CA\uD55C\uAE00\u4E2D\u6587";
    resize(int(line.size()) * 2 + 2, 1);
    screen.cursor.hidden = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        put(int(i) * 2, 0, line[i]);
        cell(int(i) * 2, 0).width = 2;
    }
    put(int(line.size()) * 2, 0, 0x1F642);
    cell(int(line.size()) * 2, 0).width = 2;
    render();
    const float adv = float(st->px.advance);
    std::size_t glyphs = 0;
    for (const Term_Cmd& c : st->rows[0].fore) {
        if (c.page < 0) continue;
        // The glyphs come in the cells' order, each inside its two cells.
        const float left = float(glyphs * 2) * adv;
        EXPECT_GE(c.rect[0], left - 1) << glyphs;
        EXPECT_LE(c.rect[0] + c.rect[2], left + 2 * adv + 1) << glyphs;
        ++glyphs;
    }
    EXPECT_EQ(glyphs, line.size() + 1);
    for (char32_t c : line) {
        auto it = st->glyphs.find(Term_Glyph_Key{c, 0, true, false});
        ASSERT_NE(it, st->glyphs.end()) << std::uint32_t(c);
        EXPECT_TRUE(it->second.ok) << "U+" << std::hex << std::uint32_t(c) << " has a glyph";
    }
    auto emoji = st->glyphs.find(Term_Glyph_Key{0x1F642, 0, true, false});
    ASSERT_NE(emoji, st->glyphs.end());
    EXPECT_TRUE(emoji->second.ok) << "the wide emoji has a glyph";
}

TEST_F(Term, EmittedCommandsCheckTheirPages) {
    std::vector<Term_Cmd> list{{{1, 2, 3, 4}, {}, {1, 0, 0, 0.5f}, -1, false}, {{0, 0, 1, 1}, {}, {1, 1, 1, 1}, 999, false}};
    std::vector<gpu::Cmd> out;
    term_emit(e, list, out, {10, 20}, 0.5f);
    ASSERT_EQ(out.size(), 1u);  // the page past the list is dropped
    const auto& q = std::get<gpu::Quad>(out[0]);
    EXPECT_EQ(q.rect, (gpu::Vec4{11, 22, 3, 4}));
    EXPECT_EQ(q.color[3], 0.25f);
    EXPECT_EQ(q.radius, 0);
}

TEST_F(Term, BlockCursorBlinksUntilTheLimitUnlessMotionIsReduced) {
    screen.cursor = {.col = 1, .row = 0, .shape = Term_Cursor_Shape::Block, .blink = true};
    t->focus = term_node;
    st->keyboard = true;
    auto cursor_drawn = [&](double now) {
        t->now_ms = now;
        auto out = render();
        for (const gpu::Cmd& c : out)
            if (const auto* q = std::get_if<gpu::Quad>(&c); q && q->rect[0] == float(st->px.advance)) return true;
        return false;
    };
    EXPECT_TRUE(cursor_drawn(100));
    EXPECT_FALSE(cursor_drawn(600));   // the second half period
    EXPECT_TRUE(cursor_drawn(1100));
    EXPECT_TRUE(cursor_drawn(10600));  // past the limit it stays on
    t->a11y.caret_blink_ms = 50;  // clamped to 100
    EXPECT_FALSE(cursor_drawn(150));
    t->theme.motion.reduce = true;
    EXPECT_TRUE(cursor_drawn(150));
    t->theme.motion.reduce = false;
    t->a11y.steady_caret = true;
    EXPECT_TRUE(cursor_drawn(150));
    screen.cursor.row = 7;  // outside the screen
    EXPECT_FALSE(cursor_drawn(100));
}

TEST_F(Term, BlinkingAsksForAWakeAtTheNextToggle) {
    Node_Data nd(std::pmr::get_default_resource());
    nd.abs = {0, 0, 100, 50};
    screen.cursor = {.col = 0, .row = 0, .blink = true};
    t->focus = term_node;
    st->keyboard = true;
    st->blink_from = 1000;
    t->now_ms = 1200;
    Layer out;
    paint_terminal(*t, term_node, nd, out);
    ASSERT_EQ(out.cmds.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Draw_Cells>(out.cmds[1]));
    EXPECT_EQ(t->wake_at_ms, 1530);
    t->a11y.caret_blink_ms = 50;
    t->timers.clear();
    t->wake_at_ms = 0;
    paint_terminal(*t, term_node, nd, out);
    EXPECT_EQ(t->wake_at_ms, 1300);
    t->now_ms = 20000;  // blinking stopped long ago: no wake
    t->timers.clear();
    t->wake_at_ms = 0;
    paint_terminal(*t, term_node, nd, out);
    EXPECT_EQ(t->wake_at_ms, 0);
}

TEST_F(Term, PreeditCountsWideCharacters) {
    screen.cursor = {.col = 2, .row = 1};
    t->focus = term_node;
    st->keyboard = true;
    st->preedit = "\u4E2D\u6587a";
    st->preedit_lo = 3;  // before the second character
    auto out = render();
    std::vector<gpu::Quad> quads;
    for (const gpu::Cmd& c : out)
        if (const auto* q = std::get_if<gpu::Quad>(&c)) quads.push_back(*q);
    ASSERT_GE(quads.size(), 3u);
    const float adv = float(st->px.advance), line = float(st->px.line);
    EXPECT_EQ(quads[0].rect, (gpu::Vec4{2 * adv, line, 5 * adv, line}));  // 2 + 2 + 1 cells
    EXPECT_EQ(quads.back().rect[0], 4 * adv);                            // the caret
}

namespace {

std::array<int, 4> probe(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// Box corners and lines across cells join without gaps on the real renderer.
TEST_F(Term, BoxDrawingJoinsAcrossCellsOnScreen) {
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& g = *owner;
    auto ok = gpu::init(g, {});
    ASSERT_TRUE(ok) << ok.error();
    resize(4, 2);
    const char32_t art[2][4] = {{0x250C, 0x2500, 0x2510, 0x2588}, {0x2514, 0x2500, 0x2518, 0x2588}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) put(c, r, art[r][c]);
    screen.cursor.hidden = true;
    render();  // metrics
    const auto adv = std::uint32_t(st->px.advance), line = std::uint32_t(st->px.line);
    const std::uint32_t W = adv * 4, H = line * 2;
    auto target = gpu::target_add_offscreen(g, {W, H}, false);
    ASSERT_TRUE(target) << g.last_error;
    Page_Host host{&g,
                   [](void* u, std::uint32_t f, std::array<std::int32_t, 2> s) {
                       return gpu::atlas_create(*static_cast<gpu::Renderer*>(u),
                                                f ? gpu::Page_Format::RGBA8 : gpu::Page_Format::Alpha8,
                                                {std::uint32_t(s[0]), std::uint32_t(s[1])});
                   },
                   [](void* u, gpu::Page p, int x, int y, int w, int h, std::span<const std::uint8_t> b) {
                       gpu::atlas_upload(*static_cast<gpu::Renderer*>(u), p, std::uint32_t(x), std::uint32_t(y),
                                         std::uint32_t(w), std::uint32_t(h), b);
                   },
                   nullptr, nullptr};
    e.draw.pages = {};  // the pages of the first render had no renderer behind them
    auto out = render(1, &host);
    ASSERT_EQ(gpu::render(g, *target, out, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << g.last_error;
    auto px = gpu::target_read(g, *target);
    ASSERT_TRUE(px) << px.error();
    // The top line runs unbroken from the first corner's centre to the last corner's.
    const std::uint32_t row = (line - 1) / 2, half = (adv - 1) / 2;
    for (std::uint32_t x = half + 1; x < 2 * adv + half; ++x) EXPECT_GT(probe(*px, W, x, row)[0], 200) << x;
    // The left side runs from the top corner down into the bottom corner.
    for (std::uint32_t y = row + 1; y < line + row; ++y) EXPECT_GT(probe(*px, W, half, y)[0], 200) << y;
    EXPECT_LT(probe(*px, W, 0, 0)[0], 30);
    // The full blocks fill their column edge to edge.
    for (std::uint32_t y = 0; y < H; ++y) EXPECT_EQ(probe(*px, W, 3 * adv, y)[0], 255) << y;
    text_engine_destroy(e);
    gpu::destroy(g);
}

}  // namespace terminal_test
