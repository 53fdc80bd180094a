// The pieces of the lock screen that are decided rather than drawn: which screen shows the
// prompt, the status line's rule, the status bar's and bottom row's words, the keyboard
// layout line and each screen's wallpaper. The view draws them; the tests read them
// without a surface. The clock, date and initials texts are the login look's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/veska_locker/core/state.hpp"
#include "veska/paint/icon.hpp"
#include "veska/theme/theme.hpp"

namespace veska {
struct Ui;
}

namespace veska_locker {

// The surface that has the keyboard shows the prompt, and every surface does before any
// has had it; a preview shows it when asked. `focus_seen` is set here.
bool shows_prompt(State& s, const veska::Ui& ui);

// The status line under the password row: the first rule that applies.
struct Line {
    veska::Icon icon = veska::Icon::None;
    float icon_size = 16;
    veska::Color color{};
    std::string text;  // the whole line, as a reader reads it
    veska::Font_Weight weight = veska::Font_Weight::Regular;
    // What readers are told once as it comes (a refusal, PAM's words; with a wait, the seconds
    // to wait as it began). While a wait counts down the line is in two: `lead`, the refusal,
    // and `wait`, the count of seconds after it, which changes in place and is not announced.
    std::string said, wait, lead;
};
Line status_line_of(const State& s, bool caps_lock);
Line status_line_of(const State& s, const veska::Ui& ui);

// The status bar's and the bottom row's texts and icons.
veska::Icon battery_icon(const Status& st);
std::string battery_text(const Status& st);
std::string wifi_label(const Status& st);
std::string notes_text(int notes);

// The keyboard's current layout when it has two or more; empty: no layout line.
std::string layout_line_of(const veska::Ui& ui);

// The surface's wallpaper: its screen's, else the default one (filed under ""); null for none.
veska::Image* wallpaper_of(const State& s, std::uint64_t surface_tag);

}  // namespace veska_locker
