// The names enum members are written under in the project file.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace videocore::names {

// Ties enum values to the words that stand for them in the project file; save.cpp picks a word by
// index and load.cpp searches for it to get the index back. Position is the only link, so each
// table must follow the order of its enum. The first entry is also the fallback for an unknown
// word or value, so a changed word makes texts saved with the old one read as that entry.
inline constexpr std::array<std::string_view, 4> SHAPE{"Wide", "Tall", "Square", "Portrait"};
inline constexpr std::array<std::string_view, 3> MEDIA_KIND{"Video", "Image", "Audio"};
inline constexpr std::array<std::string_view, 2> TRACK_KIND{"Video", "Audio"};
inline constexpr std::array<std::string_view, 6> TRANSITION{"None",      "Crossfade", "Dip_Black",
                                                            "Dip_White", "Slide",     "Wipe"};
inline constexpr std::array<std::string_view, 2> FIT{"Fit", "Fill"};
inline constexpr std::array<std::string_view, 5> EASE{"Smooth", "Steady", "Speeds_Up", "Slows_Down", "Jump"};
inline constexpr std::array<std::string_view, 17> TITLE_STYLE{
    "Plain",    "Lower_Third", "Big",  "Subtitle", "Speech", "Thought",   "Bang",   "Sticker", "Blur",
    "Pixelate", "Arrow",       "Line", "Box",      "Circle", "Spotlight", "Colour", "Timer"};
inline constexpr std::array<std::string_view, 3> ALIGN{"Start", "Centre", "End"};
inline constexpr std::array<std::string_view, 6> ANIM{"Fade", "Slide", "None", "Pop", "Typewriter", "Draw"};
inline constexpr std::array<std::string_view, 4> TITLE_SHAPE{"None", "Speech", "Thought", "Burst"};
inline constexpr std::array<std::string_view, 4> BLEND{"None", "Across", "Down", "Round"};

}  // namespace videocore::names
