// What the notifications and the on-screen display draw: one notification as a card (a
// toast, or an entry of the bell's list), the toast column, the bell applet with its
// popover, and the volume, brightness and dictation pill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/paint/icon.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The title, on one line: the summary with each line break shown as "⏎", else the
// application's name, else "Notification".
std::string notif_title(const Notification& n);
// What a click on the card sends: the "default" action, else Open (for a list entry only
// when the notification's application is known); nothing: not clickable.
std::optional<Notif> notif_click(const State& s, const Notification& n, bool toast);
// The icon a card shows: the picture, the program's icon or its application's, a
// "file://" URI decoded to its path; empty for the bell circle.
std::string notif_icon(const State& s, const Notification& n);
// "now", "%d min", "%d h", or empty (a date is due: `notif_card` writes it).
std::string notif_age(std::int64_t now_us, std::int64_t time_us);

void notif_card(State& s, veska::Ui& ui, const Notification& n, std::int64_t now_us, bool toast, std::uint64_t key);
void notifications_toasts_view(State& s, veska::Ui& ui);
void notifications_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key);
// The bell's accessible description: the missed count and Do Not Disturb, as they apply.
std::string bell_description(const State& s);

// What the pill shows; nothing for a volume or brightness pill without a snapshot.
struct Osd_Look {
    veska::Icon icon = veska::Icon::None;
    std::string label, number;  // number: "%d", or "Muted"
    float value = 0;            // the bar, 0 to 1
    std::string describe;
};
std::optional<Osd_Look> osd_look(const State& s);
void osd_view(State& s, veska::Ui& ui);

}  // namespace tanvo_shell
