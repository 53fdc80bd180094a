// The login look that the greeter and the screen locker share: the dark theme, pictures
// decoded in a sandboxed child of the program, the darkening scrim, and the clock, date
// and initials texts.
#pragma once

#include <array>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "veska/picture/image.hpp"
#include "veska/run/locale.hpp"
#include "veska/theme/theme.hpp"

namespace veska {
struct Ui;
}

namespace loginlook {

// The default seed, "4cbf73" in linear light.
inline constexpr veska::Color default_seed{0.0723f, 0.5210f, 0.1714f, 1};

// The login theme: dark, normal contrast, white text and lines, seeded with `accent` when
// given, else the desktop's accent; the desktop's glass level; named after the desktop theme
// with " login" after it.
veska::Theme theme(std::optional<veska::Color> accent = std::nullopt);
// The same with what another screen of the look changes: the text after the desktop
// theme's name, and whether the desktop's fonts are taken.
struct Theme_Options {
    std::optional<veska::Color> accent;
    std::string_view suffix = " login";
    bool desktop_fonts = false;
};
veska::Theme theme(const Theme_Options& o);

// The picture file fitted to `max_side`, decoded in the sandboxed child when it works; null
// when it cannot be decoded. Blocking: for jobs.
std::shared_ptr<veska::Image> picture(const std::string& path, int max_side);

// Black bands from alpha `top` at the top edge to `bottom` at the bottom, smoothstepped,
// as the next child of the open scope: one column w × h.
void scrim(veska::Ui& ui, float w, float h, float top, float bottom);
// One band of the scrim: its height and alpha.
struct Band {
    float height = 0, alpha = 0;
};
int scrim_bands(float h);  // how many bands
Band scrim_band(float h, float top, float bottom, int i);

// The clock and date for a moment of local time, as the locale writes them.
std::string clock_text(const veska::Locale& locale, const std::tm& local);
std::string date_text(const veska::Locale& locale, const std::tm& local);
// The same for now: the clock in UTC when no time zone loads, the date empty when the local
// date cannot be worked out.
std::string clock_text(const veska::Locale& locale);
std::string date_text(const veska::Locale& locale);
// The upper-cased first characters of the name's words, until they make 2 bytes or more.
std::string initials(std::string_view name);

}  // namespace loginlook
