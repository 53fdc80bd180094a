// The clipboard history on screen: the applet button with its popover, and the history
// panel (search, private mode, kind filter, entries grouped by age, clear and settings)
// that the popover and the stand-alone dialog both hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_data.hpp"
#include "veska/theme/theme.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

struct State;

// A picture larger than this (from its header) shows its kind's icon instead of a thumbnail.
inline constexpr std::int64_t clip_thumb_pixels_max = std::int64_t(4096) * 4096;

enum class Clip_Group : std::uint8_t { Today, Yesterday, Earlier, Pinned };
struct Clip_Age {
    std::string text;
    Clip_Group group = Clip_Group::Today;
};
// The age text and group of an entry copied at `time`, at `now`, with `midnight` the seconds
// since local midnight.
Clip_Age clip_age(std::int64_t now, std::int64_t time, std::int64_t midnight, bool pinned);
// The swatch of a colour entry in linear light; transparent when the text is no colour.
veska::Color clip_swatch(std::string_view text);
// Whether a picture's thumbnail is drawn (its size is known and within the cap).
bool clip_thumb_shown(const Clip_Entry& e);

// The button of a bar's clipboard applet and its popover; `context` is what a secondary
// click sends.
void clipboard_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key,
                    const veska::Msg_Box& context = {});
// The history panel.
void clip_content(State& s, veska::Ui& ui, std::uint64_t key);
// The stand-alone surface's dialog.
void clipboard_dialog(State& s, veska::Ui& ui);

}  // namespace tanvo_shell
