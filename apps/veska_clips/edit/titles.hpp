// Titles and stickers added to the timeline with each style's starting look and words.
#pragma once

#include "apps/veska_clips/core/state.hpp"

namespace veska {
struct Drop;
}

namespace veska_clips {

inline constexpr Time TITLE_LENGTH = 4'000'000;

// The words a new title of the style starts with (empty for the shapes).
std::string_view title_words(videocore::Title_Style style);
// One title clip as the step "Add Title": empty text for the style's words, track 0 for the
// topmost video lane (a new one when that is taken there), a negative time for the playhead.
void add_title(State& s, videocore::Title_Style style, std::string_view text, std::uint32_t track, Time at);
// A title card or a sticker dropped on the timeline: on the first lane from the one under the
// point upward that is free for the title's length, else on a new topmost lane. False for
// drops of other kinds.
bool title_dropped(State& s, const veska::Drop& d);
// The typed words of the title box into the first selected title, inside one open "Title
// Words" step.
void title_text_changed(State& s);
// A shape title turned into another shape style (Arrow … Spotlight), its area and look made
// to suit; the caller records the step.
void shape_kind(const State& s, videocore::Title& t, videocore::Title_Style to);
// The family is one of the installed fonts, byte for byte.
bool has_font(const State& s, std::string_view family);

}  // namespace veska_clips
