// The engine's drawing in the render step: text, glow, icons, waves and pictures as
// renderer commands, and drawn by the real renderer on the software driver.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gpu/renderer.hpp"
#include "ostel/parse/font.hpp"
#include "veska/draw/draw.hpp"
#include "veska/surface/gpu_reset.hpp"
#include "veska/draw/line_icons.hpp"
#include "veska/paint/paint.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/text/typeset.hpp"

using namespace veska;

namespace {

// A page host that hands out numbers and records what it was asked.
struct Fake_Host {
    std::uint32_t next = 100;
    int creates = 0, pictures = 0, uploads = 0, destroys = 0;
    bool pictures_fail = false;
    std::int64_t uploaded_px = 0;
    Page_Host host;
    Fake_Host() {
        host.user = this;
        host.atlas_create = [](void* u, std::uint32_t, std::array<std::int32_t, 2>) {
            auto* f = static_cast<Fake_Host*>(u);
            ++f->creates;
            return gpu::Page(++f->next);
        };
        host.atlas_upload = [](void* u, gpu::Page, int, int, int w, int h, std::span<const std::uint8_t>) {
            auto* f = static_cast<Fake_Host*>(u);
            ++f->uploads;
            f->uploaded_px += std::int64_t{w} * h;
        };
        host.picture_create = [](void* u, std::array<std::int32_t, 2>) {
            auto* f = static_cast<Fake_Host*>(u);
            ++f->pictures;
            return f->pictures_fail ? gpu::no_page : gpu::Page(++f->next);
        };
        host.page_destroy = [](void* u, gpu::Page) { ++static_cast<Fake_Host*>(u)->destroys; };
    }
};

double fake_now = 0;
double fake_clock() { return fake_now; }

struct Draw : ::testing::Test {
    Text_Engine e;
    std::unique_ptr<Tree> t = std::make_unique<Tree>();
    void SetUp() override {
        ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
        text_engine_attach(*t, e);
        fake_now = 0;
        e.draw.clock_ms = fake_clock;
    }
    void TearDown() override {
        t.reset();
        text_engine_destroy(e);
    }
    std::vector<gpu::Cmd> draw(std::vector<Draw_Cmd> cmds, float scale = 1, Page_Host* host = nullptr) {
        std::vector<gpu::Cmd> out;
        render_draw(*t, cmds, host, out, {}, scale);
        return out;
    }
    template <class K>
    static std::vector<K> only(const std::vector<gpu::Cmd>& out) {
        std::vector<K> r;
        for (const gpu::Cmd& c : out)
            if (const auto* k = std::get_if<K>(&c)) r.push_back(*k);
        return r;
    }
};

}  // namespace

TEST_F(Draw, TextPlacesOneGlyphPerVisibleCharacter) {
    auto out = draw({Draw_Text{.pos = {10, 5}, .str = "Hello", .size = 16, .color = {1, 1, 1, 1}}});
    auto g = only<gpu::Glyph>(out);
    ASSERT_EQ(g.size(), 5u);
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t i = 1; i < g.size(); ++i) EXPECT_GT(g[i].rect[0], g[i - 1].rect[0]);
    for (const auto& q : g) {
        EXPECT_EQ(q.rect[0], std::floor(q.rect[0]));  // whole pixels: bearings of phased bitmaps
        EXPECT_GT(q.rect[2], 0);
    }
    // The baseline: round(pos.y + ascent); an "H" stands on it.
    float base = std::round(5 + text_ascent(e, false, 0, 16));
    EXPECT_NEAR(g[0].rect[1] + g[0].rect[3], base, 1);

    // Tabs and line separators take room but draw nothing; glyphs after them stay put.
    auto tabbed = only<gpu::Glyph>(draw({Draw_Text{.pos = {0, 0}, .str = "a\tb\u2028", .size = 16, .color = {1, 1, 1, 1}}}));
    EXPECT_EQ(tabbed.size(), 2u);
    EXPECT_TRUE(draw({Draw_Text{.pos = {0, 0}, .str = "", .size = 16, .color = {1, 1, 1, 1}}}).empty());
}

TEST_F(Draw, GlyphPhasesAndPositions) {
    const ostel::Font* f = e.fonts[0];
    const std::uint16_t gid = ostel::font_glyph_index(*f, 'o');
    struct Case {
        float x;
        std::uint8_t phase;
        float left;
    };
    for (Case c : {Case{10.3f, 1, 10}, Case{10.75f, 3, 10}, Case{-0.25f, 3, -1}}) {
        std::vector<gpu::Cmd> out;
        Render_State st{t.get(), nullptr, &out, 1, {-1e9f, -1e9f, 2e9f, 2e9f}, {}};
        place_glyph(e, st, f, gid, c.x, 20, 16, {1, 1, 1, 1});
        ASSERT_EQ(out.size(), 1u);
        ostel::raster::Atlas_Slot slot;
        ASSERT_TRUE(glyph_slot(e, f, gid, c.phase, slot, 16));
        const auto& g = std::get<gpu::Glyph>(out[0]);
        EXPECT_EQ(g.rect[0], c.left + slot.bearing[0]) << c.x;
        EXPECT_EQ(g.uv, slot.uv_rect) << c.x;  // the same cached bitmap as phase c.phase
    }
}

TEST_F(Draw, TextAlignsAndCullsByTheClip) {
    const Draw_Text base{.pos = {0, 0}, .str = "Wide line of text", .size = 16, .color = {1, 1, 1, 1}, .box_w = 10};
    Draw_Text centred = base;
    centred.align = Text_Align::Center;
    auto a = only<gpu::Glyph>(draw({base}));
    auto b = only<gpu::Glyph>(draw({centred}));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].rect[0], b[0].rect[0]);  // a box narrower than the line: never a negative offset

    Draw_Text wrapped = base;
    wrapped.str = "one two three four five six";
    wrapped.wrap_w = 40;
    const std::size_t all = only<gpu::Glyph>(draw({wrapped})).size();
    const float lh = text_line_height(e, false, 0, 16);
    auto clipped = only<gpu::Glyph>(draw({Draw_Clip_Push{{0, 0, 200, lh * 0.5f}}, wrapped, Draw_Clip_Pop{}}));
    EXPECT_GT(all, clipped.size());
    ASSERT_FALSE(clipped.empty());
    for (const auto& g : clipped) EXPECT_LT(g.rect[1], lh);  // only the first line
    auto left_cut = only<gpu::Glyph>(draw({Draw_Clip_Push{{0, 0, 1, 1000}}, base, Draw_Clip_Pop{}}));
    EXPECT_LT(left_cut.size(), a.size());  // the rest of a line past the clip is dropped
}

namespace {

// A typeset of `lines` lines of "ab" set by hand: 20 px apart, baselines 16 px below
// their tops, glyphs of the UI face 10 px apart, all in run 0.
Typeset hand_typeset(const ostel::Font* f, int lines, std::vector<Typeset_Run> runs) {
    Typeset ts;
    const float scale = 16.0f / float(f->units_per_em);
    for (int l = 0; l < lines; ++l) {
        const float top = 100 + 20.0f * float(l);  // the first line's top need not be 0
        ts.lines.push_back({2 * l, 2 * l + 2, {0, top, 20, 20}, top + 16, false});
        ts.spans.push_back({2 * l, 2});
        for (int k = 0; k < 2; ++k) {
            const float x = 10.0f * float(k);
            ts.glyphs.push_back({.font = f, .id = ostel::font_glyph_index(*f, k ? 'b' : 'a'), .scale = scale,
                                 .pos = {x, top + 16}, .x0 = x, .x1 = x + 10, .start = 2 * l + k,
                                 .end = 2 * l + k + 1});
        }
    }
    for (auto& r : runs) ts.runs.push_back(std::move(r));
    return ts;
}

}  // namespace

TEST_F(Draw, TypesetLinesPlaceTheirGlyphsOnTheirBaselines) {
    const Typeset ts = hand_typeset(e.fonts[0], 3, {});
    const Draw_Typeset all{.pos = {5, 7}, .ts = &ts, .first = -4, .count = 10, .color = {1, 1, 1, 1}};
    auto g = only<gpu::Glyph>(draw({all}));
    ASSERT_EQ(g.size(), 6u);  // first < 0 starts at line 0; the count stops at the last line
    // Line 1: its baseline 16 + 20 px below the block's top, moved by pos, at scale 2.
    auto line1 = only<gpu::Glyph>(draw({Draw_Typeset{.pos = {5, 7}, .ts = &ts, .first = 1, .count = 1,
                                                     .color = {1, 1, 1, 1}}}, 2));
    ASSERT_EQ(line1.size(), 2u);
    ostel::raster::Atlas_Slot a;
    ASSERT_TRUE(glyph_slot(e, e.fonts[0], ts.glyphs[2].id, 0, a, 32));
    EXPECT_EQ(line1[0].rect[0], 10 + a.bearing[0]);
    EXPECT_EQ(line1[0].rect[1], 2 * (7 + 16) + a.bearing[1]);  // a range starts at its own first line
    EXPECT_EQ(line1[1].rect[0] - line1[0].rect[0] > 15, true);
    // A block drawn at scale 0.5 (a flattened transform) halves everything.
    auto half = only<gpu::Glyph>(draw({Draw_Typeset{.pos = {0, 0}, .ts = &ts, .first = 0, .count = 1,
                                                    .color = {1, 1, 1, 1}, .scale = 0.5f}}));
    ASSERT_EQ(half.size(), 2u);
    ASSERT_TRUE(glyph_slot(e, e.fonts[0], ts.glyphs[1].id, 0, a, 8));
    EXPECT_EQ(half[1].rect[0], 5 + a.bearing[0]);
    EXPECT_EQ(half[1].rect[1], 8 + a.bearing[1]);

    for (Draw_Typeset c : {Draw_Typeset{.ts = &ts, .first = 3, .count = 2}, Draw_Typeset{.ts = &ts, .first = 1},
                           Draw_Typeset{.ts = nullptr, .count = 3}})
        EXPECT_TRUE(draw({c}).empty()) << c.first << " " << c.count;  // past the end, no count, no block

    Typeset blanks = hand_typeset(e.fonts[0], 1, {});
    blanks.glyphs[0].blank = true;
    blanks.glyphs[1].scale = 0;  // no size: skipped
    EXPECT_TRUE(draw({Draw_Typeset{.ts = &blanks, .count = 1, .color = {1, 1, 1, 1}}}).empty());
}

TEST_F(Draw, TypesetRunsGiveInkUnderlinesAndStrikes) {
    struct Case {
        float size, scale;
        float thickness;
    };
    // Thickness max(1, round(s · size / 14)): 14 → 1, 35 → round(2.5) = 3, 35 at scale 2 → 5.
    for (Case c : {Case{14, 1, 1}, Case{35, 1, 3}, Case{35, 2, 5}}) {
        const Typeset ts = hand_typeset(
            e.fonts[0], 1, {Typeset_Run{.end = 2, .size = c.size, .ink = {1, 0, 0, 1}, .underline = true, .strike = true}});
        auto out = draw({Draw_Typeset{.pos = {3, 0}, .ts = &ts, .count = 1, .color = {0, 0, 1, 1}}}, c.scale);
        auto rules = only<gpu::Quad>(out);
        ASSERT_EQ(rules.size(), 2u) << c.size;
        const float s = c.scale, b = std::round(s * 16);
        EXPECT_EQ(rules[0].rect, (gpu::Vec4{std::round(s * 3), std::round(b + s * std::max(1.0f, c.size * 0.12f)),
                                             std::round(s * 23) - std::round(s * 3), c.thickness}))
            << c.size;
        EXPECT_EQ(rules[1].rect[1], std::round(b - s * c.size * 0.26f)) << c.size;  // strike after underline
        EXPECT_EQ(rules[0].color, (gpu::Vec4{1, 0, 0, 1}));
        // Rules come before the glyphs of their line, which take the run's ink.
        ASSERT_TRUE(std::holds_alternative<gpu::Quad>(out[0]));
        for (const auto& g : only<gpu::Glyph>(out)) EXPECT_EQ(g.color, (gpu::Vec4{1, 0, 0, 1}));
    }
    // Blank glyphs do not stretch a rule; a run index past the list gives no rules and the
    // command's colour; a run without ink takes the command's colour too.
    Typeset ts = hand_typeset(e.fonts[0], 1, {Typeset_Run{.end = 2, .size = 14, .underline = true}});
    ts.glyphs[1].blank = true;
    auto rules = only<gpu::Quad>(draw({Draw_Typeset{.ts = &ts, .count = 1, .color = {0, 0, 1, 1}}}));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].rect[2], 10);
    EXPECT_EQ(rules[0].color, (gpu::Vec4{0, 0, 1, 1}));
    ts.glyphs[0].run = ts.glyphs[1].run = 7;
    auto out = draw({Draw_Typeset{.ts = &ts, .count = 1, .color = {0, 0, 1, 1}}});
    EXPECT_TRUE(only<gpu::Quad>(out).empty());
    ASSERT_EQ(only<gpu::Glyph>(out).size(), 1u);
    EXPECT_EQ(only<gpu::Glyph>(out)[0].color, (gpu::Vec4{0, 0, 1, 1}));
}

TEST_F(Draw, GlowCopiesGoBeneathTheGlyphs) {
    Glow glow{.color = {0, 1, 0, 0.5f}, .radius = 8, .passes = 2};
    auto out = draw({Draw_Glow_Push{glow}, Draw_Text{.pos = {0, 0}, .str = "abc", .size = 16, .color = {1, 1, 1, 0.8f}},
                     Draw_Glow_Pop{}},
                    2);
    ASSERT_EQ(out.size(), 9u);
    for (int i = 0; i < 6; ++i) {
        const auto& gl = std::get<gpu::Glow>(out[std::size_t(i)]);
        EXPECT_EQ(gl.radius, 11);  // capped at 5.5 units
        EXPECT_FLOAT_EQ(gl.color[3], 0.4f);
        EXPECT_EQ(gl.rect, std::get<gpu::Glyph>(out[6 + std::size_t(i % 3)]).rect);
    }

    // Other commands in the glowing range get empty slots; no glow leaves them alone.
    std::vector<gpu::Cmd> cmds{gpu::Glyph{.rect = {1, 2, 3, 4}, .color = {1, 1, 1, 1}}, gpu::Quad{.rect = {5, 5, 5, 5}}};
    glow_under(cmds, 0, {.color = {1, 1, 1, 1}, .radius = 2, .passes = 0}, 1);
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<gpu::Glow>(cmds[0]));
    EXPECT_EQ(std::get<gpu::Quad>(cmds[1]).rect, gpu::Vec4{});
    EXPECT_EQ(std::get<gpu::Quad>(cmds[3]).rect, (gpu::Vec4{5, 5, 5, 5}));
    glow_under(cmds, 0, {.color = {1, 1, 1, 0}, .radius = 2}, 1);
    EXPECT_EQ(cmds.size(), 4u);
}

TEST_F(Draw, IconSizesUseBuckets) {
    struct Case {
        float size, scale;
        float drawn;
        int bucket;
    };
    for (Case c : {Case{17.5f, 2, 35, 40}, Case{33, 1, 33, 40}, Case{300, 1, 300, 256}, Case{20, 1, 20, 20}}) {
        auto out = draw({Draw_Icon{.pos = {1, 2}, .icon = Icon::Folder, .size = c.size, .color = {1, 1, 1, 1}}}, c.scale);
        ASSERT_EQ(out.size(), 1u);
        const auto& g = std::get<gpu::Glyph>(out[0]);
        EXPECT_EQ(g.rect, (gpu::Vec4{std::round(c.scale), std::round(2 * c.scale), c.drawn, c.drawn}));
        auto it = e.draw.icons.find(Icon_Key{std::uint16_t(Icon::Folder), std::uint16_t(c.bucket)});
        ASSERT_NE(it, e.draw.icons.end()) << c.size;
        EXPECT_EQ(it->second.slot.px_size[0], c.bucket);
    }
    ostel::raster::Atlas_Slot slot;
    EXPECT_FALSE(icon_slot(e, Icon::X, 257, slot));
    EXPECT_FALSE(e.draw.icons.contains(Icon_Key{std::uint16_t(Icon::X), 257}));
    const auto made = e.draw.icons_made;
    EXPECT_TRUE(draw({Draw_Icon{.icon = Icon::None, .size = 16, .color = {1, 1, 1, 1}}}).empty());
    EXPECT_TRUE(draw({Draw_Icon{.icon = Icon::Star, .size = 16, .color = {1, 1, 1, 0}}}).empty());
    EXPECT_EQ(e.draw.icons_made, made);
}

TEST_F(Draw, EveryIconHasInkInsideItsSquare) {
    for (std::size_t i = 1; i < icon_count; ++i) {
        auto cov = stroke_coverage(icon_paths[i], 24, 24, 1, 2);
        int inked = 0;
        for (auto v : cov) inked += v > 128;
        EXPECT_GT(inked, 8) << i;
        EXPECT_LT(inked, 24 * 24 * 3 / 4) << i;  // stroked, not filled
    }
    // The cross: its two strokes meet in the middle, the corners stay clear.
    auto x = stroke_coverage(icon_paths[std::size_t(Icon::X)], 24, 24, 1, 2);
    EXPECT_GT(x[12 * 24 + 12], 200);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[23 * 24 + 12], 0);
}

TEST_F(Draw, WaveTilesRepeatAcrossTheWidth) {
    auto g = only<gpu::Glyph>(draw({Draw_Wave{.pos = {3, 4}, .width = 20, .color = {1, 0, 0, 1}}}));
    ASSERT_EQ(g.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g[std::size_t(i)].rect, (gpu::Vec4{3.0f + 6 * i, 4, 6, 3}));
    EXPECT_EQ(g[3].rect, (gpu::Vec4{21, 4, 2, 3}));
    const auto& full = g[0].uv;
    EXPECT_NEAR(g[3].uv[2] - g[3].uv[0], (full[2] - full[0]) / 3, 1e-6);
    EXPECT_TRUE(draw({Draw_Wave{.pos = {0, 0}, .width = 20, .color = {1, 0, 0, 1}}}, 50).empty());
}

TEST_F(Draw, NewAtlasPagesGetRendererPagesAndUploadOnlyTheirDirtyRectangles) {
    Fake_Host h;
    draw({Draw_Icon{.icon = Icon::Folder, .size = 16, .color = {1, 1, 1, 1}}}, 1, &h.host);
    EXPECT_EQ(h.creates, 1);
    // The new page's rows its shelves reach, across its width; the renderer's page is zero below.
    EXPECT_EQ(h.uploads, 1);
    std::int64_t rows = 0;
    for (auto& page : e.atlas.pages_alpha)
        if (!page.shelves.empty()) rows += page.shelves.back().y + page.shelves.back().height;
    for (auto& page : e.atlas.pages_color)
        if (!page.shelves.empty()) rows += page.shelves.back().y + page.shelves.back().height;
    EXPECT_GE(rows, 16);
    EXPECT_LT(rows, 64);
    EXPECT_EQ(h.uploaded_px, 1024 * rows);
    const std::int64_t first = h.uploaded_px;
    draw({Draw_Icon{.icon = Icon::Folder, .size = 16, .color = {1, 1, 1, 1}}}, 1, &h.host);
    EXPECT_EQ(h.uploads, 1);  // nothing new packed: nothing uploaded
    draw({Draw_Icon{.icon = Icon::Star, .size = 16, .color = {1, 1, 1, 1}}}, 1, &h.host);
    EXPECT_EQ(h.uploads, 2);
    EXPECT_LE(h.uploaded_px, first + 64 * 64);
}

TEST_F(Draw, AfterAGpuLossEveryPageIsMadeAndUploadedAgain) {
    Fake_Host h;
    const Draw_Icon icon{.icon = Icon::Folder, .size = 16, .color = {1, 1, 1, 1}};
    draw({icon}, 1, &h.host);
    ASSERT_EQ(h.creates, 1);
    const std::int64_t first = h.uploaded_px;
    ASSERT_GT(first, 0);
    text_engine_gpu_lost(&e);
    EXPECT_FALSE(e.draw.pages[0][0].real);
    const std::int64_t before = h.uploaded_px;
    draw({icon}, 1, &h.host);
    EXPECT_EQ(h.creates, 2);
    EXPECT_EQ(h.uploaded_px - before, first);  // all the page holds again
    text_engine_gpu_lost(nullptr);
}

namespace {

Image solid(int w, int h, std::array<std::uint8_t, 4> px) {
    Image img;
    img.width = w;
    img.height = h;
    img.version = 1;
    img.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) std::copy(px.begin(), px.end(), img.pixels.begin() + std::ptrdiff_t(i));
    return img;
}

}  // namespace

TEST_F(Draw, PicturesChooseTheAtlasOrAPageOfTheirOwn) {
    struct Case {
        int w, h;
        float shown;  // destination side; 0 = the picture's own size
        std::uint64_t touched;
        bool page;
    };
    const Case cases[] = {
        {1022, 1022, 0, 0, false}, {1023, 10, 0, 0, true}, {500, 500, 200, 0, true},
        {500, 500, 250, 0, false}, {16, 16, 0, 3, true},
    };
    for (const Case& c : cases) {
        Fake_Host h;
        Image img = solid(c.w, c.h, {255, 0, 0, 255});
        img.touched = c.touched;
        std::uint64_t id = picture_register(*t, img);
        float dw = c.shown > 0 ? c.shown : float(c.w), dh = c.shown > 0 ? c.shown : float(c.h);
        auto out = draw({Draw_Image{.rect = {0, 0, dw, dh}, .id = id, .fit = Image_Fit::Stretch}}, 1, &h.host);
        ASSERT_EQ(out.size(), 1u) << c.w;
        EXPECT_EQ(e.draw.pictures.contains(id), c.page) << c.w << "x" << c.h << " at " << c.shown;
        EXPECT_EQ(h.pictures, c.page ? 1 : 0);
        picture_forget(*t, id);
    }
}

TEST_F(Draw, PicturePagesUploadChangesAndFallBackToTheAtlas) {
    Fake_Host h;
    Image img = solid(64, 64, {0, 0, 255, 255});
    img.touched = 1;
    std::uint64_t id = picture_register(*t, img);
    const Draw_Image cmd{.rect = {0, 0, 64, 64}, .id = id};
    draw({cmd}, 1, &h.host);
    ASSERT_EQ(h.pictures, 1);
    const int whole = h.uploads;
    img.dirty = {10, 10, 20, 30};
    img.touched = 2;
    draw({cmd}, 1, &h.host);
    EXPECT_EQ(h.uploads, whole + 1);
    EXPECT_EQ(img.dirty, (std::array<int, 4>{}));

    // No page for a huge picture: reduced into the atlas, with a message once.
    Fake_Host fails;
    fails.pictures_fail = true;
    Image big = solid(3000, 1000, {0, 255, 0, 255});
    std::uint64_t big_id = picture_register(*t, big);
    auto out = draw({Draw_Image{.rect = {0, 0, 300, 100}, .id = big_id}}, 1, &fails.host);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(e.draw.pictures.at(big_id).failed);
    auto slot = e.draw.images.at(Image_Key{big_id, 1}).slot;
    EXPECT_EQ(slot.px_size, (std::array<std::uint16_t, 2>{1000, 333}));
    EXPECT_FLOAT_EQ(std::get<gpu::Image>(out[0]).uv[2], slot.uv_rect[2]);  // the whole source maps to the slot

    // Without a host, page pictures are numbered locally; a host lacking the picture
    // procedures sends them to the atlas.
    Image other = solid(1100, 20, {9, 9, 9, 255});
    std::uint64_t other_id = picture_register(*t, other);
    draw({Draw_Image{.rect = {0, 0, 1100, 20}, .id = other_id}});
    EXPECT_FALSE(e.draw.pictures.at(other_id).real);
    EXPECT_NE(e.draw.pictures.at(other_id).page, gpu::no_page);
    Page_Host partial = h.host;
    partial.picture_create = nullptr;
    Image third = solid(1100, 20, {9, 9, 9, 255});
    std::uint64_t third_id = picture_register(*t, third);
    EXPECT_EQ(draw({Draw_Image{.rect = {0, 0, 1100, 20}, .id = third_id}}, 1, &partial).size(), 1u);
    EXPECT_FALSE(e.draw.pictures.contains(third_id));
    picture_forget(*t, id);
    picture_forget(*t, big_id);
    picture_forget(*t, other_id);
    picture_forget(*t, third_id);
}

TEST_F(Draw, IdlePicturePagesAreEvictedOldestFirstOverTheBudget) {
    Fake_Host h;
    std::vector<std::unique_ptr<Image>> imgs;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 4; ++i) {
        imgs.push_back(std::make_unique<Image>(solid(30, 30, {1, 2, 3, 255})));
        imgs.back()->touched = 1;  // always a page
        ids.push_back(picture_register(*t, *imgs.back()));
        fake_now = 1000.0 * i;
        draw({Draw_Image{.rect = {0, 0, 30, 30}, .id = ids.back()}}, 1, &h.host);
    }
    const std::int64_t each = 30 * 30 * 16 / 3;
    ASSERT_EQ(e.draw.pictures.at(ids[0]).bytes, each);
    // At 4500 ms the pictures drawn at 0, 1000 and 2000 are idle; within budget nothing goes.
    e.draw.picture_budget = 3 * each;
    fake_now = 4500;
    draw({}, 1, &h.host);
    EXPECT_EQ(e.draw.pictures.size(), 4u);
    // Over budget: the oldest go until the idle rest fits; recent pictures never count.
    e.draw.picture_budget = each;
    draw({}, 1, &h.host);
    EXPECT_FALSE(e.draw.pictures.contains(ids[0]));
    EXPECT_FALSE(e.draw.pictures.contains(ids[1]));
    EXPECT_TRUE(e.draw.pictures.contains(ids[2]));
    EXPECT_TRUE(e.draw.pictures.contains(ids[3]));
    EXPECT_EQ(h.destroys, 2);
    for (auto id : ids) picture_forget(*t, id);
}

TEST_F(Draw, AFullPictureAtlasStartsAgainWhenTheFramesPicturesFit) {
    Image img = solid(100, 100, {5, 6, 7, 255});
    std::uint64_t id = picture_register(*t, img);
    const Draw_Image cmd{.rect = {0, 0, 100, 100}, .id = id};
    draw({cmd, cmd});
    EXPECT_EQ(e.draw.image_frame_px, 2 * 100 * 100);  // drawn twice, counted twice
    e.draw.images_full = true;
    draw({});  // restarts: the last frame drew few pixels
    EXPECT_TRUE(e.draw.images.empty());
    EXPECT_FALSE(e.draw.images_full);
    ASSERT_FALSE(e.draw.image_atlas.pages_color.empty());
    EXPECT_TRUE(e.draw.image_atlas.pages_color[0].shelves.empty());
    picture_forget(*t, id);
}

namespace {

struct Gpu_Host {
    gpu::Renderer* r;
    Page_Host host;
    explicit Gpu_Host(gpu::Renderer& g) : r(&g) {
        host.user = r;
        host.atlas_create = [](void* u, std::uint32_t format, std::array<std::int32_t, 2> size) {
            return gpu::atlas_create(*static_cast<gpu::Renderer*>(u),
                                     format ? gpu::Page_Format::RGBA8 : gpu::Page_Format::Alpha8,
                                     {std::uint32_t(size[0]), std::uint32_t(size[1])});
        };
        host.atlas_upload = [](void* u, gpu::Page p, int x, int y, int w, int h, std::span<const std::uint8_t> b) {
            gpu::atlas_upload(*static_cast<gpu::Renderer*>(u), p, std::uint32_t(x), std::uint32_t(y), std::uint32_t(w),
                              std::uint32_t(h), b);
        };
        host.picture_create = [](void* u, std::array<std::int32_t, 2> size) {
            return gpu::picture_create(*static_cast<gpu::Renderer*>(u), {std::uint32_t(size[0]), std::uint32_t(size[1])});
        };
        host.page_destroy = [](void* u, gpu::Page p) { gpu::atlas_destroy(*static_cast<gpu::Renderer*>(u), p); };
    }
};

std::array<int, 4> probe(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// A line of text, a row of icons and a picture, drawn on lavapipe and read back.
TEST_F(Draw, TextIconsAndAPictureReachTheScreen) {
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& g = *owner;
    auto ok = gpu::init(g, {});
    ASSERT_TRUE(ok) << ok.error();
    constexpr std::uint32_t W = 160, H = 60;
    auto target = gpu::target_add_offscreen(g, {W, H}, false);
    ASSERT_TRUE(target) << g.last_error;
    Gpu_Host gh(g);

    Image pic = solid(8, 8, {0, 255, 0, 255});
    std::uint64_t id = picture_register(*t, pic);
    std::vector<Draw_Cmd> cmds{
        Draw_Text{.pos = {4, 2}, .str = "\u2588\u2588\u2588", .size = 20, .color = {1, 1, 1, 1}, .mono = true},
        Draw_Icon{.pos = {4, 30}, .icon = Icon::Square, .size = 24, .color = {1, 0, 0, 1}},
        Draw_Icon{.pos = {32, 30}, .icon = Icon::Minus, .size = 24, .color = {1, 0, 0, 1}},
        Draw_Image{.rect = {120, 10, 32, 32}, .id = id},
    };
    std::vector<gpu::Cmd> out;
    render_draw(*t, cmds, &gh.host, out, {}, 1);
    ASSERT_EQ(g.last_error, "");
    ASSERT_EQ(gpu::render(g, *target, out, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << g.last_error;
    auto px = gpu::target_read(g, *target);
    ASSERT_TRUE(px) << px.error();

    // Full blocks of the monospace face: white ink somewhere on the text line.
    int white = 0;
    for (std::uint32_t x = 4; x < 60; ++x)
        for (std::uint32_t y = 2; y < 28; ++y) white += probe(*px, W, x, y)[0] > 200;
    EXPECT_GT(white, 100);
    // The square icon's outline is red on its edge and empty inside; the minus is a bar.
    int red_edge = 0;
    for (std::uint32_t y = 36; y < 48; ++y) red_edge += probe(*px, W, 7, y)[0] > 150;
    EXPECT_GT(red_edge, 8);
    EXPECT_LT(probe(*px, W, 16, 42)[0], 40);
    EXPECT_GT(probe(*px, W, 44, 42)[0], 150);
    EXPECT_LT(probe(*px, W, 44, 34)[0], 40);
    // The picture fills its rectangle in green.
    EXPECT_EQ(probe(*px, W, 136, 26), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(probe(*px, W, 110, 26), (std::array<int, 4>{0, 0, 0, 255}));

    picture_forget(*t, id);
    text_engine_destroy(e);  // before the renderer goes
    gpu::destroy(g);
}

// A typeset block with an underlined run, drawn on lavapipe and read back.
TEST_F(Draw, TypesetBlocksReachTheScreen) {
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& g = *owner;
    auto ok = gpu::init(g, {});
    ASSERT_TRUE(ok) << ok.error();
    constexpr std::uint32_t W = 160, H = 60;
    auto target = gpu::target_add_offscreen(g, {W, H}, false);
    ASSERT_TRUE(target) << g.last_error;
    Gpu_Host gh(g);

    std::vector<Typeset_Run> runs(2);
    runs[0].end = 3;
    runs[1].end = 5;
    runs[1].underline = true;
    runs[1].ink = {1, 0, 0, 1};
    Typeset ts;
    ASSERT_TRUE(typeset(*t, "HH mm", {.size = 20, .runs = runs}, std::pmr::get_default_resource(), ts));
    std::vector<Draw_Cmd> cmds{Draw_Typeset{.pos = {4, 4}, .ts = &ts, .count = 1, .color = {1, 1, 1, 1}}};
    std::vector<gpu::Cmd> out;
    render_draw(*t, cmds, &gh.host, out, {}, 1);
    ASSERT_EQ(g.last_error, "");
    ASSERT_EQ(gpu::render(g, *target, out, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << g.last_error;
    auto px = gpu::target_read(g, *target);
    ASSERT_TRUE(px) << px.error();

    // White ink where the first run's glyphs stand; a red rule under the second run.
    const float b = std::round(4 + ts.lines[0].baseline - ts.lines[0].rect.y);
    int white = 0, red = 0;
    const auto x_split = std::uint32_t(4 + ts.glyphs[2].x1);
    for (std::uint32_t y = 4; y < std::uint32_t(b); ++y)
        for (std::uint32_t x = 4; x < x_split; ++x) white += probe(*px, W, x, y)[1] > 200;
    for (std::uint32_t y = std::uint32_t(b); y < std::uint32_t(b) + 6 && y < H; ++y)
        for (std::uint32_t x = x_split; x < W; ++x) {
            const auto p = probe(*px, W, x, y);
            red += p[0] > 200 && p[1] < 60;
        }
    EXPECT_GT(white, 50);
    EXPECT_GT(red, 5);

    typeset_destroy(ts);
    text_engine_destroy(e);  // before the renderer goes
    gpu::destroy(g);
}
