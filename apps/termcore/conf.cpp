// terminal.conf read and written, and the colour schemes.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/termcore/conf.hpp"
#include "sys/files/small_file.hpp"

namespace termcore {

namespace {

constexpr Term_Colors set(std::uint32_t fg, std::uint32_t bg, std::array<std::uint32_t, 16> p) {
    return Term_Colors{fg, bg, p};
}

// The keys conf_save hands to replace_keys for rewriting. The list must name the same keys as
// conf_block writes, or an old line would stay in the file beside the new one.
constexpr std::string_view keys[] = {"font_size", "scrollback",   "opacity",      "cursor_style",
                                     "bell",      "color_scheme", "cursor_blink", "font"};

// Folds only A to Z, whatever the locale, so "dracula" matches "Dracula" and bytes above ASCII
// must be equal.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (low(a[i]) != low(b[i])) return false;
    }
    return true;
}

}  // namespace

// The order matters: Conf::color_scheme is the index plus one, and scheme_colors takes entry 3 for
// the pellet look. The names are what the file stores, so a renamed scheme is no longer found in
// files saved before. The count of four is also written out in conf_block and scheme_colors.
const std::array<Scheme, 4> SCHEMES = {{
    {"Dracula", set(0xf8f8f2, 0x282a36,
                    {0x21222c, 0xff5555, 0x50fa7b, 0xf1fa8c, 0xbd93f9, 0xff79c6, 0x8be9fd, 0xf8f8f2, 0x6272a4, 0xff6e6e,
                     0x69ff94, 0xffffa5, 0xd6acff, 0xff92df, 0xa4ffff, 0xffffff})},
    {"Solarized", set(0x93a1a1, 0x002b36,
                      {0x073642, 0xdc322f, 0x859900, 0xb58900, 0x268bd2, 0xd33682, 0x2aa198, 0xeee8d5, 0x002b36,
                       0xcb4b16, 0x586e75, 0x657b83, 0x839496, 0x6c71c4, 0x93a1a1, 0xfdf6e3})},
    {"Gruvbox", set(0xebdbb2, 0x282828,
                    {0x282828, 0xcc241d, 0x98971a, 0xd79921, 0x458588, 0xb16286, 0x689d6a, 0xa89984, 0x928374, 0xfb4934,
                     0xb8bb26, 0xfabd2f, 0x83a598, 0xd3869b, 0x8ec07c, 0xebdbb2})},
    {"Brackwyn", set(0xd8d8d8, 0x2e3436,
                     {0x000000, 0xcc0000, 0x4e9a06, 0xc4a000, 0x3465a4, 0x75507b, 0x06989a, 0xd3d7cf, 0x555753,
                      0xef2929, 0x8ae234, 0xfce94f, 0x729fcf, 0xad7fa8, 0x34e2e2, 0xeeeeec})},
}};

const Term_Colors desktop_dark = set(0xabb2bf, 0x1e2127,
                                     {0x282c34, 0xe06c75, 0x98c379, 0xe5c07b, 0x61afef, 0xc678dd, 0x56b6c2, 0xabb2bf,
                                      0x5c6370, 0xef7a85, 0xa9d989, 0xf0d08a, 0x74c0ff, 0xd68ae8, 0x66c6d2, 0xffffff});
const Term_Colors desktop_light = set(0x383a42, 0xfafafa,
                                      {0x383a42, 0xe45649, 0x50a14f, 0xc18401, 0x4078f2, 0xa626a4, 0x0184bc, 0x4f525a,
                                       0xa0a1a7, 0xe45649, 0x50a14f, 0x986801, 0x4078f2, 0xa626a4, 0x0184bc, 0x090a0b});

Conf conf_parse(std::string_view text) {
    Conf c;
    conf::Settings all = conf::parse_all(text);
    // The view points into `all`, so it is good only inside this function; the font is copied into
    // a string for that reason.
    auto get = [&](std::string_view k) -> std::optional<std::string_view> {
        auto it = all.find(k);
        if (it == all.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    // A number out of range is clamped, not ignored: 4 gives 8. The clamp runs in long long before
    // the cast, so a huge number cannot wrap round in int.
    if (auto v = get("font_size"))
        if (auto n = conf::whole_number(*v)) c.font_size = static_cast<int>(std::clamp<long long>(*n, 8, 40));
    if (auto v = get("scrollback"))
        if (auto n = conf::whole_number(*v)) c.scrollback = static_cast<int>(std::clamp<long long>(*n, 200, 100000));
    if (auto v = get("opacity")) {
        float f = 0;
        auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), f);
        // "0.8x" is ignored because parsing stops before the end. NaN needs its own test, since
        // std::clamp would pass it through.
        if (ec == std::errc{} && p == v->data() + v->size() && !std::isnan(f)) c.opacity = std::clamp(f, 0.5f, 1.0f);
    }
    // "auto" needs no branch: it is the default, and unknown words end there too.
    if (auto v = get("cursor_style")) {
        if (*v == "block")
            c.cursor_style = Cursor_Style::Block;
        else if (*v == "underline")
            c.cursor_style = Cursor_Style::Underline;
        else if (*v == "bar")
            c.cursor_style = Cursor_Style::Bar;
    }
    // "visual" is the word conf_block writes for a bell that is on. A word not listed here turns
    // the bell off.
    if (auto v = get("bell")) c.bell = *v == "on" || *v == "true" || *v == "visual";
    // "gruvbox" matches index 2 and gives 3. "default" matches no entry, so the number stays 0 and
    // the desktop is followed.
    if (auto v = get("color_scheme"))
        for (std::size_t i = 0; i < SCHEMES.size(); ++i)
            if (same_word(*v, SCHEMES[i].name)) c.color_scheme = static_cast<int>(i) + 1;
    if (auto v = get("font")) c.font = std::string(*v);
    if (auto v = get("cursor_blink")) c.cursor_blink = *v == "1" || *v == "true" || *v == "on";
    return c;
}

// A file that cannot be read counts as empty text, which gives the defaults.
Conf conf_load(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    return conf_parse(ok ? text : std::string());
}

// A scheme number outside 1 to 4 is written as "default" and reads back as 0. Opacity keeps two
// decimals, so 0.666 comes back as 0.67 and the loaded Conf then differs from the saved one. The
// mask keeps the cursor style within its four names.
std::string conf_block(const Conf& c) {
    std::string scheme = c.color_scheme >= 1 && c.color_scheme <= 4
                             ? std::string(SCHEMES[static_cast<std::size_t>(c.color_scheme - 1)].name)
                             : std::string("default");
    return std::format(
        "font_size = {}\nscrollback = {}\nopacity = {:.2f}\ncursor_style = {}\nbell = {}\n"
        "color_scheme = {}\ncursor_blink = {}\nfont = {}\n",
        c.font_size, c.scrollback, c.opacity, CURSOR_STYLE_NAMES[static_cast<std::size_t>(c.cursor_style) & 3],
        c.bell ? "visual" : "off", scheme, c.cursor_blink ? "on" : "off", c.font);
}

bool conf_save(const std::string& path, const Conf& c) {
    std::size_t slash = path.rfind('/');
    // A bare file name or a file directly under the root has no folder to make. The error code is
    // not looked at; the result tells only how replace_keys went.
    if (slash != std::string::npos && slash > 0) {
        std::error_code ec;
        std::filesystem::create_directories(path.substr(0, slash), ec);
    }
    std::vector<std::string_view> k(std::begin(keys), std::end(keys));
    return conf::replace_keys(path, k, conf_block(c)).has_value();
}

// A chosen scheme wins over the desktop. With scheme 0 the pellet look is asked first, so pellet
// and light together still give SCHEMES[3].
Term_Colors scheme_colors(int color_scheme, Desktop_Look look) {
    if (color_scheme >= 1 && color_scheme <= 4) return SCHEMES[static_cast<std::size_t>(color_scheme - 1)].colors;
    if (look.pellet) return SCHEMES[3].colors;
    return look.light ? desktop_light : desktop_dark;
}

float srgb_linear(std::uint8_t c) {
    // Built once, on the first call; later calls only index it, and an 8-bit channel cannot run
    // past its 256 entries. Channels 0 to 10 fall on the straight part of the curve (10 / 255 is
    // about 0.039), the rest on the power part: 128 gives about 0.216.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double v = i / 255.0;
            t[static_cast<std::size_t>(i)] =
                static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table[c];
}

}  // namespace termcore
