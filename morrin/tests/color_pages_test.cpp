// Colour glyph pages live in the image cache with the pictures: when pictures push a page
// out, the emoji on it keep drawing (the page goes back in) instead of vanishing.
#include <gtest/gtest.h>

#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/renderer.hpp"
#include "morrin/testing/x_run.hpp"
#include "morrin/text_ostel.hpp"
#include "ostel/parse/font.hpp"

using namespace morrin;
using namespace morrin::testing_x;

namespace {

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
        return s;
    }
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
    return s;
}

int image_quads(const Batch& b) {
    int n = 0;
    for (std::size_t i = 0; i < b.vertices.size(); i += 4) n += b.vertices[i].kind == float(Vertex_Kind::Image);
    return n;
}

TEST(Morrin_Color_Pages, EmojiKeepDrawingAfterTheirPageWasEvicted) {
    struct Tick {};
    // Every emoji of the built-in face that is one code point (some 1,300) that Inter lacks, 100 a frame.
    struct Seen {
        std::vector<std::string> emoji;
        std::size_t next = 0;
        int frames = 0;
        int missing = 0;  // emoji drawn without their picture
        std::size_t pages = 0;
        std::uint64_t loads = 0;
    };
    auto seen = std::make_shared<Seen>();
    App<int, Tick> app;
    app.size = {640, 480};
    app.continuous = true;
    app.init = [] { return 0; };
    app.view = [seen](const int&, Ctx& ctx) {
        if (++seen->frames > 24) send(ctx, Tick{});
        return View{View_Canvas{.draw = [seen](const Canvas_Painter& p) {
            Renderer& r = *p.r;
            Text_Ostel& e = *r.text.ostel_state;
            if (seen->emoji.empty()) {
                const ostel::Font& face = *e.fonts[std::size_t(r.text.default_emoji_font)];
                const ostel::Font& inter = *e.fonts[0];
                for (char32_t c = 0x2000; c < 0x1FB00 && seen->emoji.size() < 2000; ++c)
                    if (std::uint16_t g = ostel::font_glyph_index(face, c); g && is_color_glyph(face, g) &&
                                                                            (c < 0xD800 || c > 0xDFFF) &&
                                                                            ostel::font_glyph_index(inter, c) == 0)
                        seen->emoji.push_back(utf8(c));
            }
            // 100 new emoji a frame at 48 pixels, then 300 pictures that push out the oldest
            // entries, colour pages among them.
            int before = image_quads(r.cur->batch);
            int drawn = 0;
            for (int i = 0; i < 100 && seen->next < seen->emoji.size(); ++i, ++drawn)
                draw_text(r, seen->emoji[seen->next++], 0, float(i % 20) * 30, 40 + float(i / 20) * 34, {1, 1, 1, 1},
                          48);
            // Every emoji of the frame was drawn from its page's picture.
            seen->missing += drawn - (image_quads(r.cur->batch) - before);
            std::vector<std::uint8_t> px(8 * 8 * 4, 200);
            for (int i = 0; i < 300; ++i)
                image_load_pixels(r, "filler-" + std::to_string(seen->frames) + "-" + std::to_string(i), 8, 8, px);
            seen->pages = e.atlas.pages_color.size();
            seen->loads = e.color_page_loads;
        }}};
    };
    app.update = [](int&, const Tick&) -> Command { return cmd_quit(); };
    std::string out = run_captured(std::move(app));
    ASSERT_GE(seen->emoji.size(), 1200u) << "every single colour emoji of the face";
    EXPECT_EQ(seen->next, seen->emoji.size()) << "all drawn";
    EXPECT_EQ(seen->missing, 0);
    EXPECT_GE(seen->pages, 2u) << "the emoji filled more than one page";
    EXPECT_GT(seen->loads, seen->pages) << "pages went back in after they were pushed out";
    expect_clean(out);
}

}  // namespace
