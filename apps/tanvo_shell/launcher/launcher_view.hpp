// What the user sees of the launcher: its result rows (shared by both forms), the centred
// search window, the start menu in its bar button's popover, the app menu, and the small
// settings applet.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/launcher/launcher_results.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The Enter hint of a row.
std::string_view launcher_hint(Hit_Kind kind);

void launcher_rows(State& s, veska::Ui& ui, std::span<const Hit> hits, veska::Node field, std::uint64_t key,
                   float max_height);
// The spotlight form: a centred window with the search box, the rows and a footer.
void launcher_view(State& s, veska::Ui& ui, std::span<const veska::Toplevel_Info> windows);
// The bar's launcher button and the start menu in its popover; `magnify` above 0 in a dock.
void launcher_button_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, float magnify,
                          std::span<const veska::Toplevel_Info> windows);
void start_menu_view(State& s, veska::Ui& ui, std::uint64_t key, std::span<const veska::Toplevel_Info> windows);
void launcher_app_menu(State& s, veska::Ui& ui, veska::Node anchor, int index, std::string_view id, std::uint64_t row);
void settings_view(veska::Ui& ui, std::uint64_t key);

// The spotlight window's mode: its label and glyph, from the query and a pending confirmation.
struct Launcher_Mode_Look {
    std::string_view label;
    veska::Icon icon;
};
Launcher_Mode_Look launcher_mode_look(const Launcher_State& l);

}  // namespace tanvo_shell
