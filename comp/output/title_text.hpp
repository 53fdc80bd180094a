// Window titles on one line, laid out and drawn with the text library: the chrome's face as
// the system's font configuration names it, then the built-in emoji face, then for what
// neither draws the faces the font configuration offers; right-to-left titles in their order;
// a title wider than its room cut after a whole grapheme and ended with "…", its start kept
// whichever way it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace comp {

struct Title_Style {
    const char* family = "sans-serif";  // the chrome's face, as the font configuration knows it
    bool bold = false;
    float size = 14;                 // pixels per em
    float colour[4] = {1, 1, 1, 1};  // straight, 0…1
};

// What of a title is shown in `room` pixels: the bytes kept of its shown form (the title with
// its control characters as spaces, broken UTF-8 as U+FFFD, at most `title_bytes_max` bytes),
// ending where a grapheme ends, and whether "…" follows them; how wide that is; and whether
// the title reads right to left.
struct Title_Fit {
    std::size_t kept = 0;
    bool ellipsis = false;
    float width = 0;
    bool rtl = false;
};
inline constexpr std::size_t title_bytes_max = 2048;
Title_Fit title_fit(std::string_view title, const Title_Style& style, float room);

// Draws the title into an ARGB32 picture (premultiplied, rows `stride` bytes apart, w × h)
// within the columns [x, x + width): 10 pixels in from x, or in the middle when `centre` and
// it fits with 12 to spare; its baseline in the middle of the picture's height.
void title_draw(std::uint8_t* pixels, int stride, int w, int h, std::string_view title, const Title_Style& style, int x,
                int width, bool centre);

}  // namespace comp
