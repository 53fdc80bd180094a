// terminal.conf: the terminal's settings, read and written, and its colour schemes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/termcore/term.hpp"

namespace termcore {

enum class Cursor_Style : std::uint8_t { Auto, Block, Underline, Bar };
inline constexpr std::array<std::string_view, 4> CURSOR_STYLE_NAMES = {"auto", "block", "underline", "bar"};

struct Conf {
    int font_size = 18;     // points, 8 to 40
    int scrollback = 5000;  // lines, 200 to 100000
    float opacity = 1.0f;   // 0.5 to 1
    Cursor_Style cursor_style = Cursor_Style::Auto;
    bool bell = false;     // flash the window on the bell
    int color_scheme = 0;  // 0 follows the desktop; 1 to 4 an entry of SCHEMES
    bool cursor_blink = false;
    std::string font;  // empty: the default family
    friend bool operator==(const Conf&, const Conf&) = default;
};

struct Scheme {
    std::string_view name;
    Term_Colors colors;
};
extern const std::array<Scheme, 4> SCHEMES;
// The colours of a terminal that follows the desktop, by its look.
extern const Term_Colors desktop_dark, desktop_light;

// The settings in `text` (a missing file reads as empty): a key missing or not readable
// keeps its default.
Conf conf_parse(std::string_view text);
Conf conf_load(const std::string& path);
// The eight keys as the file holds them, one line each.
std::string conf_block(const Conf& c);
// Rewrites the eight keys at the end of the file at `path`, keeping every other line and
// comment in order; missing folders are made. The file is replaced atomically through a
// temporary of this process's own.
bool conf_save(const std::string& path, const Conf& c);

struct Desktop_Look {
    bool pellet = false;  // the desktop's second style
    bool light = false;
};
// The colours in effect for a scheme number and the desktop's look.
Term_Colors scheme_colors(int color_scheme, Desktop_Look look);

// An 8-bit sRGB channel as linear light.
float srgb_linear(std::uint8_t c);

}  // namespace termcore
