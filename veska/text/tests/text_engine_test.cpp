#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ostel/parse/font.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/tree/measure.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/tree.hpp"

using namespace veska;

namespace {

struct Engine : ::testing::Test {
    Text_Engine e;
    void SetUp() override { ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource())); }
    void TearDown() override { text_engine_destroy(e); }
    ostel::Font* slot(Font_Slot s) { return e.fonts[static_cast<std::size_t>(s)]; }
    float width(std::string_view s, Font_Weight w = Font_Weight::Regular, bool mono = false, float size = 20) {
        auto lines = text_lines(e, s, w, mono, 0, size, 0, false, false, 0, false);
        return lines.empty() ? -1 : lines[0].width;
    }
};

}  // namespace

TEST_F(Engine, EverySlotHoldsItsOwnFont) {
    for (std::size_t i = 0; i < font_slot_count; ++i) {
        ASSERT_NE(e.fonts[i], nullptr) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(e.fonts[i], e.fonts[j]);
        EXPECT_EQ(face_id(e, e.fonts[i]), i + 1);
    }
    EXPECT_TRUE(e.ok);
    // Bold is set to 600 on its own instance: UI stays at the default weight.
    EXPECT_GT(width("Hamburgefonts", Font_Weight::Semibold), width("Hamburgefonts"));
    EXPECT_GT(width("Hamburgefonts", Font_Weight::Medium), width("Hamburgefonts"));
    EXPECT_LT(width("Hamburgefonts", Font_Weight::Medium), width("Hamburgefonts", Font_Weight::Semibold));
    // The stacks: UI first, Mono before UI.
    EXPECT_EQ(e.stack.view()[0], slot(Font_Slot::UI));
    EXPECT_EQ(e.stack_mono.view()[0], slot(Font_Slot::Mono));
    EXPECT_EQ(e.stack_mono.view()[1], slot(Font_Slot::UI));
    EXPECT_EQ(e.stack_bold_italic.view()[0], slot(Font_Slot::Bold_Italic));
    // A new font takes the next free id past the built-in ones and keeps it.
    ostel::Font other;
    EXPECT_EQ(face_id(e, &other), font_slot_count + 1);
    EXPECT_EQ(face_id(e, &other), font_slot_count + 1);
    EXPECT_EQ(face_id(e, nullptr), 0);
}

TEST_F(Engine, LineHeightAndAscentFollowTheChosenFont) {
    const ostel::Font& ui = *slot(Font_Slot::UI);
    const ostel::Font& mono = *slot(Font_Slot::Mono);
    float ui_lh = 14 * (ui.ascent - ui.descent + ui.line_gap) / ui.units_per_em;
    float mono_lh = 14 * (mono.ascent - mono.descent + mono.line_gap) / mono.units_per_em;
    ASSERT_NE(ui_lh, mono_lh);
    struct Case {
        bool mono;
        Family_Id family;
        float want;
    } cases[] = {
        {false, 0, ui_lh},        {true, 0, mono_lh},      // the slot fonts
        {false, 0xFF03, ui_lh},   {true, 0xFF03, mono_lh},  // Title role without a family
        {false, 7, ui_lh},        {true, 300, mono_lh},    // no such family
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(text_line_height(e, c.mono, c.family, 14), c.want) << c.family;
    }
    EXPECT_FLOAT_EQ(text_ascent(e, false, 0, 14), 14 * ui.ascent / ui.units_per_em);
    // A family that is still loading (not ok) uses the slot font.
    e.families.emplace_back();
    EXPECT_FLOAT_EQ(text_line_height(e, false, 1, 14), ui_lh);
    // A loaded family's first face gives the metrics, also through a role.
    e.families.back().ok = true;
    e.families.back().faces[0] = slot(Font_Slot::Mono);
    EXPECT_FLOAT_EQ(text_line_height(e, false, 1, 14), mono_lh);
    e.role_family[static_cast<std::size_t>(Text_Role::Title)] = 1;
    EXPECT_FLOAT_EQ(text_line_height(e, false, 0xFF03, 14), mono_lh);
    e.families.back().faces[0] = nullptr;  // owned by the slot, not the family
    // Without a font at all: 1.25 × size and the size.
    Text_Engine none;
    EXPECT_FLOAT_EQ(text_line_height(none, false, 0, 10), 12.5f);
    EXPECT_FLOAT_EQ(text_ascent(none, true, 0, 10), 10);
}

TEST_F(Engine, TreeMeasuresWithRealFonts) {
    Ui ui;
    ui.tree.measure_text = text_measure;
    Vec2 estimate = text_measure(ui, "Hello", Font_Weight::Regular, false, 0, false, 14, 0);
    text_engine_attach(ui.tree, e);
    float lh = text_line_height(e, false, 0, 14);
    EXPECT_EQ(text_measure(ui, "", Font_Weight::Regular, false, 0, false, 14, 0), (Vec2{0, lh}));
    EXPECT_EQ(text_measure(ui, "Hello", Font_Weight::Regular, false, 0, false, 5000, 0), (Vec2{0, 0}));
    Vec2 real = text_measure(ui, "Hello", Font_Weight::Regular, false, 0, false, 14, 0);
    EXPECT_NE(real, estimate);
    EXPECT_FLOAT_EQ(real.y, lh);
    EXPECT_GT(real.x, 20);
    EXPECT_LT(real.x, 50);
    // Wrapping a long text gives several lines, each no wider than the wrap width.
    Vec2 wrapped = text_measure(ui, "the quick brown fox jumps over the lazy dog", Font_Weight::Regular, false, 0,
                                false, 14, 100);
    EXPECT_LE(wrapped.x, 100);
    EXPECT_GE(wrapped.y, 3 * lh);
    // Hard breaks count as lines without wrapping.
    EXPECT_FLOAT_EQ(text_measure(ui, "a\nb\nc", Font_Weight::Regular, false, 0, false, 14, 0).y, 3 * lh);
}

TEST(TextEngine, DestroyIsSafeTwiceAndOnAFreshRecord) {
    Text_Engine e;
    text_engine_destroy(e);
    EXPECT_FALSE(e.ok);
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    ASSERT_FALSE(text_lines(e, "cached", Font_Weight::Regular, false, 0, 12, 0, false, false, 0, false).empty());
    text_engine_destroy(e);
    text_engine_destroy(e);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.fonts[0], nullptr);
    EXPECT_TRUE(e.lines.empty());
    EXPECT_TRUE(text_lines(e, "x", Font_Weight::Regular, false, 0, 12, 0, false, false, 0, false).empty());
    // A second start on the same record works.
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    text_engine_destroy(e);
}

// The engine's maps, names and glyph atlas take their memory from the engine's allocator:
// a family looked up, a face numbered and a glyph drawn allocate nothing from the default.
TEST(TextEngine, ItsMapsUseTheEnginesAllocator) {
    struct Counter : std::pmr::memory_resource {
        std::pmr::memory_resource* up = std::pmr::new_delete_resource();
        long allocs = 0;
        void* do_allocate(std::size_t n, std::size_t a) override { return ++allocs, up->allocate(n, a); }
        void do_deallocate(void* p, std::size_t n, std::size_t a) override { up->deallocate(p, n, a); }
        bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
    } engine_mem, default_mem;
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, &engine_mem));
    (void)font_index(e);  // the font scan is not what is counted
    std::pmr::memory_resource* was = std::pmr::set_default_resource(&default_mem);
    const long before = engine_mem.allocs;
    const Family_Id id = text_family(e, "A Family Name Longer Than Any Short String");
    const Family_Id again = text_family(e, "a family name longer than any short string");
    ostel::Font stray;
    const std::uint16_t face = face_id(e, &stray);
    const ostel::Font* ui = e.fonts[static_cast<std::size_t>(Font_Slot::UI)];
    ostel::raster::Atlas_Slot slot{};
    const bool drawn = glyph_slot(e, ui, ostel::font_glyph_index(*ui, 'g'), 0, slot, 30);
    std::pmr::set_default_resource(was);
    EXPECT_NE(id, 0);
    EXPECT_EQ(again, id);
    EXPECT_GT(face, font_slot_count);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(default_mem.allocs, 0);
    // The family's record, its key and map node, the face's node, the glyph's node and page.
    EXPECT_GE(engine_mem.allocs - before, 6);
    text_engine_destroy(e);
}

TEST_F(Engine, EmojiComeFromTheColourFace) {
    const ostel::Font* emoji = slot(Font_Slot::Emoji);
    ASSERT_NE(emoji, nullptr);
    EXPECT_TRUE(emoji->_has_colr);
    EXPECT_EQ(e.stack.view().back(), emoji);
    // A smiling face in a label: the UI face lacks it, the emoji face draws it in colour.
    auto lines = text_lines(e, "ok \xF0\x9F\x98\x80", Font_Weight::Regular, false, 0, 20, 0, false, false, 0, false);
    ASSERT_EQ(lines.size(), 1u);
    const ostel::Paragraph_Glyph& g = lines[0].glyphs.back();
    EXPECT_EQ(g.font, emoji);
    EXPECT_NE(g.glyph_id, 0);
    ostel::raster::Atlas_Slot s;
    ASSERT_TRUE(glyph_slot(e, g.font, g.glyph_id, 0, s, 20));
    EXPECT_TRUE(s.is_color);
    EXPECT_GT(s.px_size[0], 10);
}

TEST(TextEngine, EmojiWithTone) {
    const std::string thumbs = "\xF0\x9F\x91\x8D";          // U+1F44D
    const std::string dark = "\xF0\x9F\x8F\xBF";            // U+1F3FF
    const std::string light = "\xF0\x9F\x8F\xBB";           // U+1F3FB
    const std::string vs16 = "\xEF\xB8\x8F";
    const std::string zwj_rest = "\xE2\x80\x8D\xF0\x9F\x92\xBB";  // ZWJ, laptop
    struct Case {
        std::string in;
        bool takes;
        Skin_Tone tone;
        std::string want;
    } cases[] = {
        {thumbs, true, Skin_Tone::Dark, thumbs + dark},
        {thumbs + vs16, true, Skin_Tone::Dark, thumbs + dark},
        {thumbs, true, Skin_Tone::Light, thumbs + light},
        {thumbs, true, Skin_Tone::None, thumbs},
        {thumbs, false, Skin_Tone::Dark, thumbs},
        {"", true, Skin_Tone::Dark, ""},
        {thumbs + vs16 + zwj_rest, true, Skin_Tone::Medium, thumbs + "\xF0\x9F\x8F\xBD" + zwj_rest},
        // Too long for the buffer once toned: the plain emoji.
        {thumbs + std::string(58, 'x'), true, Skin_Tone::Dark, thumbs + std::string(58, 'x')},
        {thumbs + std::string(56, 'x'), true, Skin_Tone::Dark, thumbs + dark + std::string(56, 'x')},
    };
    for (const Case& c : cases) {
        std::array<char, 64> buf{};
        EXPECT_EQ(emoji_with_tone(c.in, c.takes, c.tone, buf), c.want) << c.in;
    }
}

TEST_F(Engine, LinesRejectBadSizes) {
    for (float s : {0.0f, -1.0f, 4096.5f, NAN})
        EXPECT_TRUE(text_lines(e, "abc", Font_Weight::Regular, false, 0, s, 0, false, false, 0, false).empty()) << s;
    EXPECT_FALSE(text_lines(e, "abc", Font_Weight::Regular, false, 0, 4096, 0, false, false, 0, false).empty());
    EXPECT_TRUE(e.lines.size() == 1);
}

TEST_F(Engine, LinesCacheKey) {
    const std::string text = "the quick brown fox jumps over the lazy dog and on";
    auto lay = [&](float wrap, bool mono = false, bool italic = false, std::uint8_t tab = 0) {
        return text_lines(e, text, Font_Weight::Regular, mono, tab, 14, wrap, italic, false, 0, false);
    };
    lay(200.2f);
    EXPECT_EQ(e.shaped, 1);
    auto a = lay(200.9f);
    EXPECT_EQ(e.shaped, 1);  // both widths round to 200
    for (const ostel::Line& l : a) EXPECT_LE(l.width, 200);
    EXPECT_GT(a.size(), 1u);
    auto nowrap = lay(-10.5f);  // negative: no wrapping
    EXPECT_EQ(nowrap.size(), 1u);
    EXPECT_EQ(e.shaped, 2);
    lay(0, true, false);
    lay(0, true, true);  // italic is ignored with mono
    EXPECT_EQ(e.shaped, 3);
    lay(0);
    EXPECT_EQ(e.shaped, 4);
    lay(0, false, false, 8);  // tab width is ignored without mono
    EXPECT_EQ(e.shaped, 4);
    lay(0, false, true);
    EXPECT_EQ(e.shaped, 5);
    EXPECT_EQ(e.tick, 8);
}

TEST_F(Engine, LinesCacheEvictsTheOlderHalf) {
    auto lay = [&](int i) {
        return text_lines(e, "n" + std::to_string(i), Font_Weight::Regular, false, 0, 12, 0, false, false, 0, false);
    };
    for (int i = 0; i < 256; ++i) lay(i);
    EXPECT_EQ(e.lines.size(), 256u);
    lay(0);  // touched: now the most recent
    EXPECT_EQ(e.shaped, 256);
    lay(256);
    EXPECT_EQ(e.lines.size(), 129u);
    auto before = e.shaped;
    lay(0);
    EXPECT_EQ(e.shaped, before);  // kept
    lay(1);
    EXPECT_EQ(e.shaped, before + 1);  // among the evicted
}

TEST_F(Engine, ControlCharactersAndTabs) {
    float zero = prefix_width(e, "0", true, 0, Font_Weight::Regular, 14, false, 0, false);
    ASSERT_GT(zero, 0);
    auto lines = text_lines(e, "a\tb", Font_Weight::Regular, true, 4, 14, 0, false, false, 0, false);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].glyphs.size(), 3u);
    float pen = 0;
    for (const auto& g : lines[0].glyphs) {
        if (g.cluster == 2) {
            EXPECT_NEAR(pen, 4 * zero, 0.01);  // "b" at the first stop
        }
        pen += g.x_advance;
    }
    EXPECT_NEAR(lines[0].width, pen, 0.01);
    // Text that ends right at a stop, less than 5 % before it, jumps to the next stop.
    auto full = text_lines(e, "aaaa\tb", Font_Weight::Regular, true, 1, 14, 0, false, false, 0, false);
    ASSERT_EQ(full.size(), 1u);
    pen = 0;
    for (const auto& g : full[0].glyphs) {
        if (g.cluster == 5) {
            EXPECT_NEAR(pen, 5 * zero, 0.01);
        }
        pen += g.x_advance;
    }
    for (std::string_view s : {"x\ry", "x\xC2\x85y", "x\xE2\x80\xA8y", "x\x7Fy"}) {
        auto l = text_lines(e, s, Font_Weight::Regular, false, 0, 14, 0, false, false, 0, false);
        ASSERT_FALSE(l.empty()) << s;
        float sum = 0;
        for (const auto& line : l)
            for (const auto& g : line.glyphs) {
                if (g.cluster == 1) {
                    EXPECT_EQ(g.x_advance, 0) << s;
                    EXPECT_EQ(g.x_offset, 0) << s;
                }
                sum += g.x_advance;
            }
        float line_sum = 0;
        for (const auto& line : l) line_sum += line.width;
        EXPECT_NEAR(line_sum, sum, 0.01) << s;
    }
}

TEST(TextEngine, LineRanges) {
    auto g = [](std::uint32_t cluster, float adv) {
        ostel::Paragraph_Glyph p;
        p.cluster = cluster;
        p.x_advance = adv;
        return p;
    };
    // "ab" then a right-to-left word "CDE" (bytes 2..4) shown reversed, then "f".
    std::vector<ostel::Paragraph_Glyph> line = {g(0, 10), g(1, 10), g(4, 10), g(3, 10), g(2, 10), g(5, 10)};
    std::pmr::monotonic_buffer_resource mem;
    auto r = line_ranges(line, 1, 4, &mem);  // "b", "C", "D": split visually
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::array<float, 2>{10, 20}));
    EXPECT_EQ(r[1], (std::array<float, 2>{30, 50}));
    auto all = line_ranges(line, 0, 6, &mem);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (std::array<float, 2>{0, 60}));
    EXPECT_TRUE(line_ranges(line, 6, 9, &mem).empty());
}

// A conjunct with a pre-base matra (drawn before its consonants) and a base with two marks:
// the caret moves over each as a whole, and each is one cluster of glyphs, so a selection
// between two caret stops covers whole glyphs and never half of one.
TEST_F(Engine, CaretAndSelectionMoveByWholeClusters) {
    const std::string text = "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF q\xCC\xA3\xCC\x81";
    std::vector<std::int64_t> stops = {0};
    while (stops.back() < std::int64_t(text.size())) stops.push_back(grapheme_next(text, stops.back()));
    EXPECT_EQ(stops, (std::vector<std::int64_t>{0, 12, 13, 18}));
    auto lines = text_lines(e, text, Font_Weight::Regular, false, 0, 20, 0, false, false, 0, false);
    ASSERT_EQ(lines.size(), 1u);
    const auto glyphs = lines[0].glyphs;
    ASSERT_GE(glyphs.size(), 5u);
    // The matra's glyph comes first, in the conjunct's cluster.
    EXPECT_EQ(glyphs[0].cluster, 0u);
    EXPECT_NE(glyphs[0].glyph_id, glyphs[1].glyph_id);
    float x = 0;
    std::pmr::monotonic_buffer_resource mem;
    for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        float width = 0;
        std::size_t count = 0;
        for (const ostel::Paragraph_Glyph& g : glyphs)
            if (g.cluster >= stops[k] && g.cluster < stops[k + 1]) width += g.x_advance, ++count;
        EXPECT_GE(count, 1u) << k;
        auto r = line_ranges(glyphs, std::uint32_t(stops[k]), std::uint32_t(stops[k + 1]), &mem);
        ASSERT_EQ(r.size(), 1u) << k;
        EXPECT_FLOAT_EQ(r[0][0], x) << k;
        EXPECT_FLOAT_EQ(r[0][1], x + width) << k;
        x += width;
    }
    for (const ostel::Paragraph_Glyph& g : glyphs)
        EXPECT_TRUE(std::find(stops.begin(), stops.end(), std::int64_t(g.cluster)) != stops.end()) << g.cluster;
    // The base and its two marks share one cluster.
    EXPECT_EQ(std::count_if(glyphs.begin(), glyphs.end(), [](const auto& g) { return g.cluster == 13; }), 3);
}

TEST_F(Engine, GlyphSlotsAreRasterisedOnceAndCached) {
    const ostel::Font* ui = slot(Font_Slot::UI);
    std::uint16_t a = ostel::font_glyph_index(*ui, 'a'), space = ostel::font_glyph_index(*ui, ' ');
    ostel::raster::Atlas_Slot s{};
    ASSERT_TRUE(glyph_slot(e, ui, a, 2, s, 28));
    EXPECT_GT(s.px_size[0], 0);
    EXPECT_FALSE(s.is_color);
    auto first = s;
    std::size_t entries = e.glyphs.size();
    ASSERT_TRUE(glyph_slot(e, ui, a, 2, s, 28.1f));  // the same quarter pixel
    EXPECT_EQ(e.glyphs.size(), entries);
    EXPECT_EQ(s.uv_rect, first.uv_rect);
    ASSERT_TRUE(glyph_slot(e, ui, a, 1, s, 28));  // another phase: another entry
    EXPECT_EQ(e.glyphs.size(), entries + 1);
    EXPECT_FALSE(glyph_slot(e, ui, space, 0, s, 28));  // nothing to draw, remembered
    EXPECT_EQ(s.px_size[0], 0);
    EXPECT_EQ(e.glyphs.size(), entries + 2);
    EXPECT_FALSE(glyph_slot(e, ui, space, 0, s, 28));
    EXPECT_EQ(e.glyphs.size(), entries + 2);
    for (float bad : {0.0f, -1.0f, 512.5f, 0.1f})
        EXPECT_FALSE(glyph_slot(e, ui, a, 0, s, bad)) << bad;
    EXPECT_FALSE(glyph_slot(e, nullptr, a, 0, s, 20));
}

TEST_F(Engine, AFullGlyphAtlasIsEmptiedAndGlyphsDrawnAgain) {
    const ostel::Font* ui = slot(Font_Slot::UI);
    std::uint16_t m = ostel::font_glyph_index(*ui, 'M');
    ostel::raster::Atlas_Slot s{};
    // Large glyphs fill 1024-pixel pages quickly.
    for (int px = 200; px <= 512 && e.atlas_resets == 0; px += 1) ASSERT_TRUE(glyph_slot(e, ui, m, 0, s, px));
    EXPECT_EQ(e.atlas_resets, 1);
    EXPECT_LE(e.atlas.pages_alpha.size(), glyph_atlas_page_limit);
    EXPECT_EQ(e.glyphs.size(), 1u);  // only the glyph drawn after the reset
    EXPECT_EQ(ostel::raster::atlas_pages_in_use(e.atlas), 1u);
    ASSERT_TRUE(glyph_slot(e, ui, m, 0, s, 200));  // drawn again
    EXPECT_GT(s.px_size[0], 0);
    EXPECT_EQ(s.page_index, 0);  // at the top of the first page again

    // Filled again, the atlas is emptied again into the pages it kept: no page is made anew.
    std::vector<const std::uint8_t*> pixels;
    for (const auto& p : e.atlas.pages_alpha) pixels.push_back(p.pixels.data());
    for (int px = 201; px <= 512 && e.atlas_resets == 1; px += 1) ASSERT_TRUE(glyph_slot(e, ui, m, 0, s, px));
    EXPECT_EQ(e.atlas_resets, 2);
    ASSERT_EQ(e.atlas.pages_alpha.size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(e.atlas.pages_alpha[i].pixels.data(), pixels[i]) << i;
}

TEST_F(Engine, ATreeWithTheEngineLaysTextOutAtItsWidths) {
    // Proportional widths: "Row 1" is narrower than "Row 2", "iiii" than "WWWW". A tree
    // that measured by the fixed-pitch estimate would give each pair one width.
    Ui ui;
    text_engine_attach(ui.tree, e);
    const char* texts[] = {"Row 1", "Row 2", "iiii", "WWWW"};
    std::vector<Node> nodes;
    build_begin(ui);
    Node column = reconcile_child(ui, Kind_Tag::Box, 0, std::source_location::current(), "column").n;
    node_get(ui.tree, column)->layout.align = Align::Start;  // each text at its own width
    scope_open(ui, column, std::source_location::current());
    for (const char* s : texts) {
        Reconciled r = reconcile_child(ui, Kind_Tag::Text, 0, std::source_location::current(), "label");
        set_text(ui.tree, r.n, s);
        node_get(ui.tree, r.n)->text()->size = 20;
        nodes.push_back(r.n);
    }
    end(ui);
    build_finish(ui);
    layout(ui, {400, 400});
    for (std::size_t i = 0; i < nodes.size(); ++i)
        EXPECT_NEAR(node_get(ui.tree, nodes[i])->abs.w, width(texts[i]), 1) << texts[i];
    EXPECT_LT(node_get(ui.tree, nodes[0])->abs.w + 1, node_get(ui.tree, nodes[1])->abs.w);
    EXPECT_LT(node_get(ui.tree, nodes[2])->abs.w * 2, node_get(ui.tree, nodes[3])->abs.w);
}
