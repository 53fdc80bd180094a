// The window preview pop-up: the windows of one running taskbar group as tiles with the
// compositor's thumbnails, opened by resting the pointer on the group's button (hover
// mode) or by clicking a button of two or more windows (click mode).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morrin {
struct Ctx;
struct View;
}  // namespace morrin

namespace morrin_panel {

struct Panel;
struct Window;

struct Preview_State {
    bool sticky = false;               // opened by a click
    float x = -1;                      // the pointer's x when it opened; −1 until built
    std::array<float, 4> rect{};       // the card: left, top, right, bottom
    std::int64_t close_at = 0;         // a hover pop-up's pending close; 0 for none
    std::string hover_last;            // the group key being timed
    std::int64_t hover_since = 0;
    std::map<std::int64_t, std::array<float, 2>> thumbs;  // window id → thumbnail size
};

inline constexpr int preview_max_tiles = 5;
inline constexpr float preview_tile_w = 184, preview_tile_max_h = 124;
inline constexpr std::int64_t preview_hover_open_ms = 350, preview_hover_close_ms = 220;

// The group's windows on this panel's output, by id; the tiles take the first five.
std::vector<Window> pop_windows(const Panel& p, const std::vector<Window>& all);
// The size a thumbnail of w × h is shown at: 184 wide, at most 124 high.
std::array<float, 2> thumb_shown_size(float w, float h);
// The card's width as estimated for placing it, for m tiles.
float popover_width(int tiles);

void pop_open_hover(Panel& p, std::string_view key);
void pop_close(Panel& p);
// A click on a group's button (of two or more windows).
void pop_toggle(Panel& p, std::string_view key);
// The hover rules of one frame; `other_overlay` when another pop-up is open.
void preview_turn(Panel& p, std::int64_t now_ms, bool other_overlay);

// Where thumbnails go: `load` stores a picture under "thumb:ID" (false when it cannot),
// `drop` lets one go.
struct Thumb_Store {
    std::function<bool(const std::string& key, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t>)> load;
    std::function<void(const std::string& key)> drop;
};
inline constexpr std::uint64_t thumb_max_bytes = 32u << 20;
// Asks the compositor for the thumbnails the shown windows lack and drops those of windows
// no longer shown.
void thumb_import(Panel& p, const std::vector<Window>& shown, const Thumb_Store& store,
                  std::uint64_t max_bytes = thumb_max_bytes);
// All thumbnails dropped (the pop-up closed).
void thumbs_clear(Panel& p, const Thumb_Store& store);

// "+N more" for the windows past the tiles; empty when all have one.
std::string preview_more_text(int windows);

// The pop-up's overlay: the card of tiles under (or over) the bar.
morrin::View popover_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);

}  // namespace morrin_panel
