// What the panel editor draws: on every bar the right-click panel menu, and in edit mode
// the Escape shortcut, the applet menu and the gallery, and the removal confirmation; the
// editing banner and the settings sheet on surfaces of their own. Every control sends a
// `Panel_Event` (see panel_edit.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/paint/icon.hpp"
#include "veska/run/handler.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The editor's widgets on one bar surface: `root` is the bar's frame, `zones` the anchors
// of its three zones (their "Add applets" buttons; none outside edit mode).
void panel_edit_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, veska::Node root,
                     const std::array<veska::Node, 3>& zones);
// The banner of edit mode and the settings sheet (a bar's settings or one applet's options).
void panel_pill_view(State& s, veska::Ui& ui);
// An editing event boxed for a widget's handler.
veska::Msg_Box panel_event_box(Panel_Event e);
void panel_sheet_view(State& s, veska::Ui& ui, std::span<const veska::Screen> screens = veska::known_outputs());

// The options sheet's controls: a switch or a choice of the row given as the control's tag.
Msg panel_option_on_toggle(const veska::Ev<bool>& ev);
Msg panel_option_on_choice(const veska::Ev<std::int64_t>& ev);

// Opens one labelled row of the settings sheet; the caller adds the control and ends it.
void panel_row(veska::Ui& ui, std::string_view label, std::uint64_t key);

// "Dock", "Top panel", "Bottom panel", "Left panel", "Right panel".
std::string_view bar_kind_name(const panelconf::Bar& bar);
// "left", "centre", "right", or on a side bar "top", "middle", "bottom".
std::string_view zone_name(const panelconf::Bar& bar, int zone);
// An applet's name: the catalogue's, else the one its app gives, else the id.
std::string panel_applet_name(const State& s, std::string_view id);
// The applet has rows in its options sheet on this bar (the launcher's are its own).
bool applet_has_options(const panelconf::Bar& bar, std::string_view id);
// The rows of APPLET_OPTIONS the options sheet of the applet shows on this bar.
std::vector<std::size_t> applet_option_rows(const panelconf::Bar& bar, std::string_view id);

// ---- the gallery ----

struct Gallery_Item {
    std::string id, name, about;
    veska::Icon icon = veska::Icon::App_Window;
    friend bool operator==(const Gallery_Item&, const Gallery_Item&) = default;
};
veska::Icon panel_applet_glyph(std::string_view id);
// The catalogue rows of the group whose lower-cased name or description holds the query
// (already trimmed and lower-cased; empty: all).
std::vector<Gallery_Item> panel_gallery_items(panelconf::Applet_Group group, std::string_view query);
// The applets of installed apps that match, sorted by id; none before the first scan.
std::vector<Gallery_Item> panel_gallery_apps(const State& s, std::string_view query);
// The gallery's search as matched: trimmed and lower-cased.
std::string panel_gallery_query(std::string_view typed);
void panel_gallery(State& s, veska::Ui& ui, const panelconf::Bar& bar, veska::Node root,
                   const std::array<veska::Node, 3>& zones);

}  // namespace tanvo_shell
