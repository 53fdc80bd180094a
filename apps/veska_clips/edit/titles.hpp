// Titles and stickers added to the timeline with each style's starting look and words.
#pragma once

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

inline constexpr Time TITLE_LENGTH = 4'000'000;

// The words a new title of the style starts with (empty for the shapes).
std::string_view title_words(videocore::Title_Style style);
// One title clip as the step "Add Title": empty text for the style's words, track 0 for the
// topmost video lane (a new one when that is taken there), a negative time for the playhead.
void add_title(State& s, videocore::Title_Style style, std::string_view text, std::uint32_t track, Time at);

}  // namespace veska_clips
