// The font stash against the text engine on the same strings: it starts only when the
// engine cannot (here: when forced), with the faces and fallback it is given, and measures,
// wraps and inks text as the engine does (on strings without pair kerning, which the stash
// does not read from Inter); its atlas grows without moving drawn glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "morrin/draw.hpp"
#include "morrin/renderer.hpp"
#include "morrin/testing/cpu_text.hpp"
#include "morrin/testing/x_run.hpp"
#include "morrin/text_ostel.hpp"
#include "morrin/text_stash.hpp"

using namespace morrin;

namespace {

using testing_text::Cpu_Text;

// A renderer on the font stash, as when the text engine cannot start.
std::unique_ptr<Cpu_Text> on_stash(float scale = 1) {
    text_force_font_stash(true);
    auto c = std::make_unique<Cpu_Text>(scale);
    text_force_font_stash(false);
    return c;
}

const char* const strings[] = {
    "Hello, world",
    "The quick brown fox jumps over the lazy dog",
    "Sixty zebras quietly mixed jam",
    "h\xC3\xA9llo \xC3\xA5ngstr\xC3\xB6m",
    "1234567890 (){}[] ~!@#$%",
};

TEST(Morrin_Font_Stash, StartsOnlyWhenTheEngineCannotWithTheRegularFaceFallingBackToEmoji) {
    Cpu_Text engine;
    EXPECT_NE(engine.r.text.ostel_state, nullptr);
    auto stash = on_stash();
    Text& t = stash->r.text;
    ASSERT_EQ(t.ostel_state, nullptr);
    ASSERT_NE(t.fs, nullptr);
    EXPECT_EQ(t.default_font, 0);
    EXPECT_EQ(t.bold_font, 1);
    EXPECT_EQ(t.italic_font, 2);
    EXPECT_EQ(t.bold_italic_font, 3);
    ASSERT_EQ(t.default_emoji_font, 4);
    EXPECT_EQ(std::vector<int>(stash_fallbacks(*t.fs, 0).begin(), stash_fallbacks(*t.fs, 0).end()),
              (std::vector<int>{4, 5})) << "the emoji face, then the icon face";
    for (int face : {1, 2, 3}) EXPECT_TRUE(stash_fallbacks(*t.fs, face).empty()) << face;
    // A character the regular face lacks comes from the emoji face; the bold face has no fallback.
    std::vector<Stash_Glyph> run;
    stash_layout(*t.fs, 0, "a\xF0\x9F\x98\x80", 14, run);
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].face, 0);
    EXPECT_EQ(run[1].face, 4);
    EXPECT_EQ(run[1].cluster, 1u);
    EXPECT_NE(run[1].glyph, 0);
    stash_layout(*t.fs, 0, "\uf002", 14, run);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].face, 5) << "an icon's code point from the icon face";
    EXPECT_NE(run[0].glyph, 0);
    stash_layout(*t.fs, 1, "\xF0\x9F\x98\x80", 14, run);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].face, 1);
    EXPECT_EQ(run[0].glyph, 0);
    // A program's fallback goes to the face it names; the list holds at most 20.
    for (int i = 0; i < 25; ++i) font_add_fallback(stash->r, t.italic_font, t.default_font);
    EXPECT_EQ(stash_fallbacks(*t.fs, 2).size(), std::size_t(stash_max_fallbacks));
    // Faces that are no font are refused.
    std::vector<std::uint8_t> junk(64, 0x41);
    EXPECT_EQ(text_add_font(stash->r, junk), -1);
    EXPECT_EQ(stash_face_count(*t.fs), 6);
}

TEST(Morrin_Font_Stash, MeasuresAsTheEngineDoes) {
    for (float scale : {1.0f, 2.0f}) {
        Cpu_Text engine(scale);
        auto stash = on_stash(scale);
        for (const char* s : strings)
            for (float size : {11.0f, 14.0f, 28.0f}) {
                Text_Extent a = measure_text(engine.r, s, 0, size), b = measure_text(stash->r, s, 0, size);
                EXPECT_GT(a.w, 0) << s;
                EXPECT_NEAR(b.w, a.w, a.w * 0.02f + 0.5f) << s << " at " << size << " scale " << scale;
                EXPECT_NEAR(b.h, a.h, 0.25f) << s << " at " << size;
                EXPECT_NEAR(text_ascent(stash->r, 0, size), text_ascent(engine.r, 0, size), 0.25f) << size;
                // Caret advances agree on the way and end where the measured width does.
                auto ea = text_line_advances(engine.r, s, 0, size), sa = text_line_advances(stash->r, s, 0, size);
                ASSERT_EQ(ea.size(), sa.size());
                EXPECT_NEAR(sa.back(), b.w, 0.01f) << s;
                for (std::size_t i = 0; i < ea.size(); ++i) EXPECT_NEAR(sa[i], ea[i], ea[i] * 0.02f + 0.5f) << s << i;
            }
    }
}

// Inter kerns its pairs in GPOS (variable records, extension lookups): the stash reads them
// as the engine's shaping does, and kerns its bold as the regular.
TEST(Morrin_Font_Stash, KernsPairsAsTheEngineDoes) {
    Cpu_Text engine;
    auto stash = on_stash();
    Text& t = stash->r.text;
    for (const char* s : {"AV", "To", "Ty", "LT", "AVAWAY", "WAVE Tokyo", "Yo, P. F. Vowel", "r.", "\"Ta\""})
        for (Font face : {t.default_font, t.bold_font, t.italic_font})
            for (float size : {14.0f, 40.0f}) {
                float kerned = measure_text(engine.r, s, face, size).w;
                float got = measure_text(stash->r, s, face, size).w;
                float apart = 0;  // each character on its own: no pair adjusted
                for (const char* c = s; *c; ++c) apart += measure_text(stash->r, std::string(1, *c), face, size).w;
                // The engine's bold is the weight-700 instance, kerned with its deltas; the
                // stash's is drawn from the regular outlines and kerned as the regular is.
                if (face != t.bold_font)
                    EXPECT_NEAR(got, kerned, kerned * 0.01f + 0.3f) << s << " face " << face << " at " << size;
                EXPECT_LT(got, apart - size * 0.02f) << s << " face " << face << " at " << size << ": no kerning read";
            }
    // A pair the font does not kern keeps the plain advances.
    float ab = measure_text(stash->r, "ab", 0, 40).w;
    EXPECT_NEAR(ab, measure_text(stash->r, "a", 0, 40).w + measure_text(stash->r, "b", 0, 40).w, 0.01f);
}

TEST(Morrin_Font_Stash, WrapsAsTheEngineDoes) {
    Cpu_Text engine;
    auto stash = on_stash();
    const std::string para =
        "Older programs keep drawing text when the text library cannot start: the stash measures and breaks "
        "every line the same way.\nA second paragraph\twith a tab, and averyveryverylongwordthatmustbecut.";
    for (float width : {90.0f, 150.0f, 233.0f, 400.0f}) {
        auto a = wrap_text(engine.r, para, 0, width, 14), b = wrap_text(stash->r, para, 0, width, 14);
        EXPECT_EQ(b, a) << "at " << width;
        for (const auto& line : b) EXPECT_LE(measure_text(stash->r, line, 0, 14).w, width + 0.01f) << line;
    }
}

// The glyph quads a draw pushed and the ink (summed coverage) under their texels.
struct Inked {
    std::size_t quads = 0;
    double ink = 0;
    float left = 1e9f, right = -1e9f;
};
Inked ink_of(const Batch& b, std::span<const std::uint8_t> px, std::uint32_t w, std::uint32_t h) {
    Inked out;
    for (std::size_t i = 0; i + 3 < b.vertices.size(); i += 4) {
        const Vertex& v0 = b.vertices[i];
        const Vertex& v2 = b.vertices[i + 2];
        if (v0.kind != float(Vertex_Kind::Glyph)) continue;
        ++out.quads;
        out.left = std::min(out.left, v0.pos[0]);
        out.right = std::max(out.right, v2.pos[0]);
        auto x0 = std::uint32_t(std::lround(v0.uv[0] * float(w))), x1 = std::uint32_t(std::lround(v2.uv[0] * float(w)));
        auto y0 = std::uint32_t(std::lround(v0.uv[1] * float(h))), y1 = std::uint32_t(std::lround(v2.uv[1] * float(h)));
        for (std::uint32_t y = y0; y < y1 && y < h; ++y)
            for (std::uint32_t x = x0; x < x1 && x < w; ++x) out.ink += px[std::size_t(y) * w + x] / 255.0;
    }
    return out;
}

TEST(Morrin_Font_Stash, InksTheSameGlyphsAsTheEngine) {
    Cpu_Text engine;
    auto stash = on_stash();
    for (const char* s : strings)
        for (float size : {12.0f, 20.0f}) {
            engine.clear();
            stash->clear();
            draw_text(engine.r, s, 0, 10, 40, {0, 0, 0, 1}, size);
            draw_text(stash->r, s, 0, 10, 40, {0, 0, 0, 1}, size);
            const auto& page = engine.r.text.ostel_state->atlas.pages_alpha.at(0);
            Inked a = ink_of(engine.t.batch, page.pixels, page.width, page.height);
            auto [w, h] = stash_size(*stash->r.text.fs);
            Inked b = ink_of(stash->t.batch, stash_pixels(*stash->r.text.fs), std::uint32_t(w), std::uint32_t(h));
            ASSERT_GT(a.quads, 0u) << s;
            EXPECT_EQ(b.quads, a.quads) << s;
            EXPECT_NEAR(b.ink, a.ink, a.ink * 0.1) << s << " at " << size;
            EXPECT_NEAR(b.left, a.left, 1.5f) << s;
            EXPECT_NEAR(b.right, a.right, a.right * 0.02f + 1.5f) << s;
        }
}

// The stash has only the variable faces' regular instance: its bold is drawn from it, as
// wide as the engine's bold to within a few per cent and darker than its own regular.
TEST(Morrin_Font_Stash, BoldIsWiderAndDarkerAsTheEnginesBoldIs) {
    Cpu_Text engine;
    auto stash = on_stash();
    Text& et = engine.r.text;
    Text& st = stash->r.text;
    auto [w, h] = stash_size(*st.fs);
    for (const char* s : strings)
        for (float size : {12.0f, 20.0f, 28.0f}) {
            float regular = measure_text(stash->r, s, st.default_font, size).w;
            float bold = measure_text(stash->r, s, st.bold_font, size).w;
            float engine_bold = measure_text(engine.r, s, et.bold_font, size).w;
            EXPECT_GT(bold, regular * 1.01f) << s << " at " << size;
            EXPECT_NEAR(bold, engine_bold, engine_bold * 0.035f) << s << " at " << size;
            EXPECT_NEAR(measure_text(stash->r, s, st.bold_italic_font, size).w,
                        measure_text(engine.r, s, et.bold_italic_font, size).w, engine_bold * 0.035f)
                << s << " at " << size;
            stash->clear();
            draw_text(stash->r, s, st.default_font, 10, 40, {0, 0, 0, 1}, size);
            Inked thin = ink_of(stash->t.batch, stash_pixels(*st.fs), std::uint32_t(w), std::uint32_t(h));
            stash->clear();
            draw_text(stash->r, s, st.bold_font, 10, 40, {0, 0, 0, 1}, size);
            Inked thick = ink_of(stash->t.batch, stash_pixels(*st.fs), std::uint32_t(w), std::uint32_t(h));
            engine.clear();
            draw_text(engine.r, s, et.bold_font, 10, 40, {0, 0, 0, 1}, size);
            const auto& page = et.ostel_state->atlas.pages_alpha.at(0);
            Inked engine_thick = ink_of(engine.t.batch, page.pixels, page.width, page.height);
            EXPECT_GT(thick.ink, thin.ink * 1.2) << s << " at " << size;
            EXPECT_NEAR(thick.ink, engine_thick.ink, engine_thick.ink * 0.25) << s << " at " << size;
        }
    // A regular face is left as it is.
    EXPECT_FALSE(stash_embolden(*st.fs, 99));
}

TEST(Morrin_Font_Stash, AGrownAtlasKeepsTheGlyphsAlreadyDrawnOnTheirTexels) {
    auto c = on_stash();
    Font_Stash& fs = *c->r.text.fs;
    draw_text(c->r, "Keep me", 0, 10, 40, {0, 0, 0, 1}, 16);
    auto [w0, h0] = stash_size(fs);
    Inked before = ink_of(c->t.batch, stash_pixels(fs), std::uint32_t(w0), std::uint32_t(h0));
    ASSERT_GT(before.ink, 0);
    // Large glyphs until the atlas doubles, within the same frame.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (float size = 120; stash_size(fs)[0] == w0 && size < 400; size += 7)
        for (char l : letters) {
            draw_text(c->r, std::string(1, l), 0, 0, 300, {0, 0, 0, 1}, size);
            if (stash_size(fs)[0] != w0) break;
        }
    auto [w1, h1] = stash_size(fs);
    ASSERT_EQ(w1, 2 * w0) << "the atlas doubles in width first";
    EXPECT_EQ(h1, h0);
    EXPECT_TRUE(stash_take_grown(fs));
    auto d = stash_take_dirty(fs);
    EXPECT_EQ(d, (std::array<int, 4>{0, 0, w1, h1})) << "a grown atlas goes up whole";
    EXPECT_EQ(stash_take_dirty(fs)[0], w1) << "then nothing is dirty";
    Batch first = c->t.batch;
    first.vertices.resize(before.quads * 4);
    Inked after = ink_of(first, stash_pixels(fs), std::uint32_t(w1), std::uint32_t(h1));
    EXPECT_EQ(after.quads, before.quads);
    EXPECT_NEAR(after.ink, before.ink, 1e-6);
}

// On the GPU: glyphs go up into page 0 as they are rasterised, and a grown atlas makes
// page 0 anew at the stash's size with every window's set pointed at it, under the
// validation layer.
TEST(Morrin_Font_Stash, PageZeroFollowsTheStashOnTheGpu) {
    struct Tick {};
    struct Seen {
        int frames = 0, grown_at = 0;
        std::uint32_t page_w = 0, page_h = 0;
        std::array<int, 2> stash{};
        bool stash_only = false;
    };
    auto seen = std::make_shared<Seen>();
    App<int, Tick> app;
    app.size = {320, 240};
    app.continuous = true;
    app.init = [] { return 0; };
    app.view = [seen](const int&, Ctx& ctx) {
        ++seen->frames;
        if (seen->grown_at && seen->frames > seen->grown_at + 3) send(ctx, Tick{});
        if (seen->frames > 400) send(ctx, Tick{});
        return View{View_Canvas{.draw = [seen](const Canvas_Painter& p) {
            Renderer& r = *p.r;
            seen->stash_only = !r.text.ostel_state && r.text.fs;
            if (!r.text.fs) return;
            seen->page_w = r.text.atlas_w;
            seen->page_h = r.text.atlas_h;
            seen->stash = stash_size(*r.text.fs);
            if (!seen->grown_at && seen->page_w > 1024) seen->grown_at = seen->frames;
            draw_text(r, "Keep me", 0, 10, 40, {0, 0, 0, 1}, 20);
            // Ever larger letters, a few a frame, until page 0 has grown.
            if (!seen->grown_at) {
                float size = 100 + float(seen->frames) * 9;
                draw_text(r, "QWERTYUIOPASDFGHJKLZXCVBNM", 0, 0, 200, {0, 0, 0, 1}, size);
            }
        }}};
    };
    app.update = [](int&, const Tick&) -> Command { return cmd_quit(); };
    text_force_font_stash(true);
    std::string out = testing_x::run_captured(std::move(app));
    text_force_font_stash(false);
    EXPECT_TRUE(seen->stash_only);
    EXPECT_NE(out.find("morrin: ostel init failed; falling back to fontstash"), std::string::npos) << out;
    ASSERT_GT(seen->grown_at, 0) << "the atlas grew";
    EXPECT_EQ(seen->page_w, std::uint32_t(seen->stash[0]));
    EXPECT_EQ(seen->page_h, std::uint32_t(seen->stash[1]));
    EXPECT_GE(seen->page_w, 2048u);
    testing_x::expect_clean(out);
}

}  // namespace
