// The media bin: the Media, Sounds and Titles tabs, the media cards with their thumbnails
// and import progress, and the title style cards.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_clips/core/msg.hpp"
#include "veska/tree/geometry.hpp"

namespace veska_clips {

struct Item;

// The card's detail line: "Video · 0:12", "Sound · 3:05", "Photo · 1920 × 1080", the step's
// word before it while the import runs, "Couldn't be read" for a file that can't be.
std::string card_detail(const videocore::Media& m, const Item* item);
// The word of an import step under way: "Making its strip", "Reading its sound", …
std::string_view step_word(videocore::Import_Step step);

// The words and the colour of a sound's licence.
struct Licence_Words {
    std::string_view words;
    veska::Color color;
};
Licence_Words licence_words(videocore::Licence l);
// Whether a result shows with "Show all licences" off: free to use, or with credit only.
bool licence_shown(videocore::Licence l);
// The drag tag of a sound row: the row in the low 32 bits, the results' generation above.
std::uint64_t sound_tag(std::int64_t row, std::uint32_t gen);
// The service the sound search asks.
inline constexpr std::string_view SOUND_SERVICE = "openverse.org";

// One row of the Sounds tab: a search result (`found`) or one of the user's sounds.
void snd_row(State& s, veska::Ui& ui, std::int64_t row, std::string_view title, videocore::Licence licence,
             std::string_view detail, bool found);

// Where a style's preview picture of w × h sits in the card's 124 × 69.75 preview area.
veska::Rect preview_place(videocore::Title_Style style, float w, float h);

// The title and shape cards of the Titles tab, and its 80 stickers.
inline constexpr std::array<videocore::Title_Style, 10> TITLE_CARDS{
    videocore::Title_Style::Plain,    videocore::Title_Style::Big,    videocore::Title_Style::Lower_Third,
    videocore::Title_Style::Subtitle, videocore::Title_Style::Speech, videocore::Title_Style::Thought,
    videocore::Title_Style::Bang,     videocore::Title_Style::Timer,  videocore::Title_Style::Blur,
    videocore::Title_Style::Pixelate};
inline constexpr std::array<videocore::Title_Style, 6> SHAPE_CARDS{
    videocore::Title_Style::Arrow,  videocore::Title_Style::Line,      videocore::Title_Style::Box,
    videocore::Title_Style::Circle, videocore::Title_Style::Spotlight, videocore::Title_Style::Colour};
extern const std::array<std::string_view, 80> STICKERS;

// A sticker's square of `side` pixels showing its emoji, sending `on_click`; it is left
// open for the caller to add to and end.
veska::Node sticker_cell(veska::Ui& ui, std::size_t index, float side, float emoji_size, Msg on_click,
                         std::uint64_t key);
// One card per style, in the order given, into the current scope.
void style_cards(State& s, veska::Ui& ui, std::span<const videocore::Title_Style> styles);
// The whole panel, `width` wide and `height` high.
void bin_view(State& s, veska::Ui& ui, float width, float height);

}  // namespace veska_clips
