// What the renderer's per-buffer shader effects are handed, as plain data: the effect
// colours, the drawing room around a snapshot, which part is the main one, how live
// shadows fade under an effect, and shadow pictures drawn on the CPU (with their cache)
// for the effects that break up a shadow together with its window.
#pragma once

#include "comp/wm/layout.hpp"
#include "comp/effects/look.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace comp {

// The renderer's effect kinds.
enum Shader_Kind : std::uint8_t {
    Sh_None,
    Sh_Burn,
    Sh_Dissolve,
    Sh_Pixelate,
    Sh_Glitch,
    Sh_Switch,
    Sh_Portal,
    Sh_Lightning,
    Sh_Dust,
    Sh_Melt,
    Sh_Black_Hole,
    Sh_Suck,
    Sh_Genie,
    Sh_Shatter,
    Sh_Explode,
    Sh_Border,
    Sh_Wobble
};

// The shader kind an effect setting (a `compositor.conf` effect value) hands the renderer,
// 0 for the effects that only move, and the base duration of the shader effects (700
// for the rest).
int fx_shader_kind(int fx);
int fx_shader_ms(int fx);

// The light and deep colours of the coloured effects, from `effect_colour`: one of the
// named pairs, "accent", six hexadecimal digits, or else the fire colour; the light one
// is then the deep one 60 % of the way to white.
struct Fx_Colours {
    std::array<float, 3> a, b;
};
Fx_Colours fx_colours(std::string_view word, const std::array<float, 3>& accent);

// Extra drawing room an effect needs around a snapshot, in pixels.
struct Fx_Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Fx_Margins&) const = default;
};
// `now` is the snapshot's box, `output_bottom` the bottom edge of its window's output
// (none without one) and `target` what the genie effect aims at.
Fx_Margins fx_shader_margins(int kind, const Box& now, std::optional<int> output_bottom, const Box& target);

// The main part of a snapshot: the non-shadow buffer with the largest on-screen box
// (the first on ties); -1 when none has an area.
struct Shader_Part {
    Box inner;
    bool shadow = false;
};
int shader_main_part(std::span<const Shader_Part> parts);

// How much of a live shadow shows at effect progress g: gone within the first 40 % of
// an effect, or, for the wobble, as the grid's largest offset (`wobble_reach`, px)
// nears 24 px.
double shader_shadow_fade(int kind, double g, double wobble_reach);

// Shadow pictures: the renderer's soft shadow of a rounded box, drawn on the CPU.
struct Shadow_Key {
    int w = 0, h = 0, radius = 0;
    float sigma = 0;
    std::array<float, 4> colour{};  // straight RGBA
    Box clip;                       // left undrawn (shadow-local); none when empty
    Look_Corners clip_corners;
    bool operator==(const Shadow_Key&) const = default;
};
// Sides beyond this are drawn live, never as pictures: a picture is made on the event
// loop and held in memory (at most 64 MiB each).
inline constexpr int shadow_picture_max_side = 4096;
// The effects that break up a shadow with the window, so the snapshot carries it as a
// picture when it fits.
bool shadow_as_picture(int kind, int w, int h);
// Draws the picture into `out` (premultiplied ARGB, `stride` pixels a row, w × h).
void shadow_pixels(const Shadow_Key& key, std::uint32_t* out, int stride);

// Which of four cache slots a picture takes: the one holding its key, else the least
// recently used (the lowest on ties), whose old picture the caller releases.
struct Shadow_Slots {
    std::array<Shadow_Key, 4> key{};
    std::array<bool, 4> full{};
    std::array<std::uint64_t, 4> used{};
    std::uint64_t tick = 0;
    struct Pick {
        int slot;
        bool hit;
    };
    Pick pick(const Shadow_Key& k);
};

}  // namespace comp
