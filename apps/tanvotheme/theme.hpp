// The classic theme from the user's appearance settings.
#pragma once

#include <string>

#include "morrin/morrin.hpp"

namespace tanvotheme {

enum class Style : std::uint8_t { Light, Default, Dark, High_Contrast };

// The settings the classic theme reads from appearance.conf.
struct Appearance {
    Style style = Style::Default;
    morrin::Color accent{0.07227186f, 0.5209957f, 0.1714411f, 1};  // linear light; 4cbf73
    float text_scale = 1;
    bool reduce_transparency = false;
};

// XDG_CONFIG_HOME/tanvo, else HOME/.config/tanvo.
std::string config_dir();
std::string appearance_path();
Appearance load();
Appearance parse(std::string_view text);
// The theme of the settings (`theme()`: of the file as it is now).
morrin::Theme theme_of(const Appearance& a);
morrin::Theme theme();
// A see-through fill, or an opaque mix with the last theme's background when the user
// asked for reduced transparency.
morrin::Color glass(morrin::Color c, float alpha);

}  // namespace tanvotheme
