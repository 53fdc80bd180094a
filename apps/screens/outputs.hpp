// The compositor's screens as records: its answer to the outputs query read into a list,
// a label for people and a stable key for files and commands. Refresh rates stay in
// millihertz everywhere; only `rate_text` turns one into the text a command or a file
// carries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace screens {

// A screen's box in the layout, in the compositor's logical pixels. A box whose w or h is
// not above 0 is a screen without a place; the geometry skips it.
struct Rect {
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Mode {
    std::int64_t width = 0, height = 0;
    std::int64_t refresh = 0;  // millihertz as the compositor reports it (59940); 0: none given
    bool operator==(const Mode&) const = default;
};

enum class Mirror_Kind : std::uint8_t { None, Screen, Window };

struct Output {
    std::string name;                 // the connector (eDP-1, HDMI-A-1)
    std::string make, model, serial;  // from the screen's identification data; may be empty
    bool active = false, primary = false, focused = false;
    double scale = 1.0;
    std::string transform = "normal";  // normal, 90, 180, 270, flipped, flipped-90, …
    Rect rect;                         // all zero for a screen that is off
    Mode mode;                         // the current one
    std::vector<Mode> modes;           // offered, in the compositor's order
    Mirror_Kind mirror = Mirror_Kind::None;
    std::string mirror_of;          // the mirrored connector when `mirror` is Screen
    std::int64_t mirror_window = 0;  // the mirrored window's id when `mirror` is Window
    std::string wallpaper;  // the picture the compositor shows on it; empty: none
};

enum class Parse_Error : std::uint8_t { Not_Json, Not_Array };

// The reply to the outputs query. Elements that are not objects and objects without a
// name are left out; missing or mistyped fields take their defaults.
std::expected<std::vector<Output>, Parse_Error> parse_outputs(std::string_view json);

// "Built-in display" for a laptop panel, else the trimmed model, the trimmed make or the
// connector. A view into the record (or a constant).
std::string_view label(const Output& o);

// make~model~serial with every byte but ASCII letters, digits and "~" written "_"; the
// connector name when that holds no letter or digit. The compositor resolves the same key.
std::string identity_key(std::string_view make, std::string_view model, std::string_view serial,
                         std::string_view connector);
std::string edid_token(const Output& o);
// The key files and commands name a screen by: its identification key, unless another
// screen of `all` (on another connector) has the same one; then its connector name.
std::string token(const Output& o, std::span<const Output> all);

// The screen of `all` a stored or typed name stands for: a connector name first, then a
// stable key or identification key. Every reader of a screen name in a file uses this, so
// a key written by one program and a connector name written by another name one screen.
std::optional<std::size_t> resolve(std::span<const Output> all, std::string_view name_or_token);
const Output* find(std::span<const Output> all, std::string_view name_or_token);

// A rate as a mode argument carries it: whole hertz ("60") when it is one, else hertz with
// three decimals ("59.940"), so the exact mode comes back.
std::string rate_text(std::int64_t millihertz);
// "60 Hz", "59.94 Hz": the rate as people read it.
std::string rate_label(std::int64_t millihertz);

}  // namespace screens
