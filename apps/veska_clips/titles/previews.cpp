// The pictures on the Titles tab's style cards, made once the first time the tab shows: the
// shapes and the word styles by the real renderers with each style's starting look, and the
// blur, pixelate and spotlight cards computed, as an effect has nothing to show on its own.
#include <algorithm>
#include <cmath>

#include "apps/veska_clips/core/state.hpp"
#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/titles/titles.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips {

namespace {

using videocore::Title_Style;

constexpr int frame_w = 640, frame_h = 360;

veska::Image picture(int w, int h, std::vector<std::uint8_t> px) {
    veska::Image img;
    img.width = w;
    img.height = h;
    img.pixels = std::move(px);
    img.version = 1;
    img.dirty = {0, 0, w, h};
    return img;
}

// Clear in an oval in the middle, darkening towards the corners.
veska::Image spotlight_card() {
    constexpr int w = 192, h = 108;
    std::vector<std::uint8_t> px(std::size_t(w * h * 4), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float nx = (float(x) + 0.5f - 96) / 34, ny = (float(y) + 0.5f - 54) / 34;
            const float a = 170 * std::clamp(2 * (nx * nx + ny * ny - 0.8f), 0.f, 1.f);
            px[std::size_t((y * w + x) * 4 + 3)] = std::uint8_t(std::trunc(a));
        }
    return picture(w, h, std::move(px));
}

// A light, slightly blue band fading out at its edges, or a mosaic of 24-pixel blocks.
veska::Image effect_card(bool pixelate) {
    constexpr int w = 192, h = 72;
    std::vector<std::uint8_t> px(std::size_t(w * h * 4));
    for (int y = 0; y < h; ++y) {
        const int b = int(std::trunc(30.f * float(y) / 72 + 200)), r = y / 24;
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[std::size_t((y * w + x) * 4)];
            if (pixelate) {
                const int k = x / 24, m = (r * 97 + k * (r * 31 + 53)) % 120;
                p[0] = std::uint8_t(90 + m);
                p[1] = std::uint8_t(std::floor(float(90 + m) * 9 / 10));
                p[2] = std::uint8_t(115 + m);
                p[3] = 255;
            } else {
                const float edge = float(std::min(std::min(y, h - 1 - y), std::min(x, w - 1 - x)));
                p[0] = p[1] = std::uint8_t(b);
                p[2] = std::uint8_t(b + 12);
                p[3] = std::uint8_t(std::trunc(220 * std::clamp(edge / 14, 0.f, 1.f)));
            }
        }
    }
    return picture(w, h, std::move(px));
}

void keep(State& s, Title_Style st, std::optional<Title_Picture> made) {
    if (made && made->w > 0 && made->h > 0)
        s.style_previews[std::size_t(st)] = picture(made->w, made->h, std::move(made->px));
}

}  // namespace

void style_previews_follow(State& s) {
    if (s.bin_tab != 2 || s.style_previews_built || !s.the_ui) return;
    s.style_previews_built = true;
    for (Title_Style st : {Title_Style::Arrow, Title_Style::Line, Title_Style::Box, Title_Style::Circle,
                           Title_Style::Colour})
        keep(s, st, shape_raster(videocore::title_look(st), frame_w, frame_h, 1));
    s.style_previews[std::size_t(Title_Style::Spotlight)] = spotlight_card();
    s.style_previews[std::size_t(Title_Style::Blur)] = effect_card(false);
    s.style_previews[std::size_t(Title_Style::Pixelate)] = effect_card(true);
    struct Sample {
        Title_Style style;
        std::string_view words;
    };
    static constexpr Sample samples[] = {
        {Title_Style::Plain, "Your title"},      {Title_Style::Big, "BIG TITLE"},
        {Title_Style::Lower_Third, "Your name"}, {Title_Style::Subtitle, "What's being said"},
        {Title_Style::Speech, "Hello!"},         {Title_Style::Thought, "Hmm\u2026"},
        {Title_Style::Bang, "BANG!"},            {Title_Style::Timer, "1:23.4"},
    };
    for (const Sample& e : samples) {
        videocore::Title t = videocore::title_look(e.style);
        t.text = std::string(e.words);
        const bool comic =
            e.style == Title_Style::Speech || e.style == Title_Style::Thought || e.style == Title_Style::Bang;
        if (comic && has_font(s, "Comic Sans MS")) t.font = "Comic Sans MS";
        keep(s, e.style, title_raster(&s.the_ui->tree, t, frame_w, frame_h, -1));
    }
}

}  // namespace veska_clips
