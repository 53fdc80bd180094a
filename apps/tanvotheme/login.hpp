// The classic login look that the older greeter and locker share: their fixed palette, the
// theme record built on it, and the clock and date texts with the user's 12- or 24-hour
// choice.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "morrin/morrin.hpp"

namespace tanvotheme {

// An 8-bit sRGB colour (0xRRGGBB) in linear light; alpha as given.
morrin::Color srgb(std::uint32_t rgb, float alpha = 1);

// The fixed colours of both login screens, already in linear light.
struct Login_Palette {
    morrin::Color glass, hairline, field_bg, field_border, fg, muted, faint, danger;
};
const Login_Palette& login_palette();

inline constexpr std::uint32_t login_default_accent = 0x4CBF73;

// The login screens' theme: the palette's colours with the given accent (sRGB), the colour
// of text on it and the selection colour of text fields; radii 4, 12, 18, 22, text sizes
// 11, 13, 15, 22, display sizes 24 and 78.
morrin::Theme login_theme(std::uint32_t accent, morrin::Color on_accent, morrin::Color selection);

// Whether datetime.conf's text asks for the 24-hour clock: every "clock_24h" line counts,
// the last wins, and only "0", "false" and "no" (exactly) choose 12 hours.
bool clock_24h_of(std::string_view datetime_conf);
// The same of HOME/.config/tanvo/datetime.conf, read on the first call of the process
// (24 hours when HOME or the file is missing).
bool clock_24h();

struct Clock_Texts {
    std::string time;  // "21:07" or "9:07 PM"; "--:--" when local time cannot be had
    std::string date;  // "Tuesday, 5 March"; empty when local time cannot be had
};
Clock_Texts clock_texts(bool h24, const std::tm* local);
// Now, in the system's time zone.
Clock_Texts clock_texts_now();

// A screen's scale: its height over 900, held to 1.0 .. 2.2.
float login_scale(float height);

// Pictures of the login screens, from the renderer's image cache. `cover` fills the box,
// cropped to keep the picture's proportions; `contain` fits it whole inside, centred. A
// picture that cannot be decoded draws nothing.
enum class Fit : std::uint8_t { Cover, Contain };
morrin::View picture(std::string path, std::array<float, 2> size, Fit fit);
// The part of a w × h picture (texture coordinates) and of the box a fit takes.
struct Fitted {
    std::array<float, 2> uv0{0, 0}, uv1{1, 1};
    morrin::Rect box;
};
Fitted fit_picture(float w, float h, morrin::Rect box, Fit fit);

}  // namespace tanvotheme
