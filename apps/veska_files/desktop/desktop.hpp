// The desktop-icons program (`tanvo-files --desktop`): the Desktop folder's icons on one
// transparent layer surface per screen, where each icon was put (desktop-layout.conf), the
// desktop's menu drawn by the compositor (its own when the compositor refuses) and the
// wallpaper set from a picture.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/core/state.hpp"
#include "veska/surface/surface.hpp"

namespace veska_files {

// The desktop's icon sizes: the menu's labels and their zoom.
struct Desk_Size {
    std::string_view label;
    float zoom = 1;
};
inline constexpr std::array<Desk_Size, 4> DESK_SIZES{{
    {"Small", 0.75f},
    {"Medium", 1.0f},
    {"Large", 1.35f},
    {"Extra large", 1.7f},
}};

// ---- the layout file (desktop/layout.cpp) ----

// A file name as a key of desktop-layout.conf: "\\", a line break, "#" and a space at either
// end written as escapes, so no name can start a comment, add a line or lose its spaces.
std::string desk_name_escape(std::string_view name);
// The name a key stands for; an unknown escape is kept as it is written.
std::string desk_name_unescape(std::string_view key);
// The places a layout file's text holds (later lines win; comments, "_size", lines without
// two numbers skipped).
std::map<std::string, Desk_Place> desk_layout_parse(std::string_view text);
// The file's text: the header, then every place whose name is in `names` (every place when
// `names` is empty).
std::string desk_layout_text(const std::map<std::string, Desk_Place>& places, std::span<const std::string> names);
// Reads `desk_layout` into `desk_places` (emptied first; a missing file leaves it empty).
void desk_read_places(State& s);
// Writes the places of the current window's names; false when the file couldn't be written
// (the places stay in memory).
bool desk_save_places(State& s);
// The remembered cell of the current window's row `index` ({-1, -1}: none); `user` is the
// state.
veska::Cell desk_place_of(const void* user, std::int64_t index);
// Whether a desktop window shows the entry `name`: on the screen its place names when that
// screen is known, else on the primary screen (the first known one without a primary).
bool desk_shows(const State& s, const Window& w, std::string_view name);
// Icons moved to new cells on the current window's screen; saved at once.
void desk_placed(State& s, const msg::Desk_Placed& m);
// Every remembered place forgotten and the file written with its header only.
void desk_tidy(State& s);

// ---- screens (desktop/screens.cpp) ----

// The compositor's primary output from its outputs reply: `desk_primary` and
// VESKA_PRIMARY_OUTPUT set to its name; nothing changes for a bad reply or none primary.
void desk_take_primary(State& s, std::string_view outputs_reply);
// Asks the compositor (the outputs query through compipc) and takes its primary.
void desk_read_primary(State& s);
// One desktop window per screen: windows added for new screens, then windows of screens no
// longer there closed, never the last one. Listing them is the caller's (load_all).
Cmd desktop_sync(State& s, std::span<const veska::Screen> screens);
// Start-up and every change of the screens: the primary read again, the windows kept one
// per screen and every window listed again.
Cmd desk_screens_changed(State& s, std::span<const veska::Screen> screens);

// ---- the desktop's menu (desktop/menu.cpp) ----

// The menu in the compositor's menu language, for the current window; `templates` are the
// full paths of the template files, in order.
std::string desk_menu_text(const State& s, std::span<const std::string> templates);
// The message a chosen id stands for; none for an unknown or empty id.
std::optional<Msg> desk_menu_msg(std::string_view id);
// The chosen id's message handled at once, as if its item had been clicked.
Cmd desk_menu_chosen(State& s, std::string_view id);
// The compositor's answer read: the chosen id (empty: none) or a refusal.
struct Desk_Menu_Reply {
    std::string chosen;
    bool refused = false;
};
Desk_Menu_Reply desk_menu_reply(std::string_view body);
// The whole exchange with the compositor on TANVOSOCK (blocks until the menu closes).
Desk_Menu_Reply desk_menu_exchange(std::string_view text);
// A background click: the menu asked of the compositor from a job, answered by
// Desk_Menu_Answer.
Cmd desk_menu_ask(State& s);
// Desk_Menu_Answer: the in-app menu when refused, else the chosen item's message.
Cmd desk_menu_answer(State& s, const msg::Desk_Menu_Answer& m);
// The in-app form of the same menu, in the desktop surface (ctx_row −1).
void desktop_menu(State& s, veska::Ui& ui);

// ---- the wallpaper (desktop/wallpaper.cpp) ----

// The settings block for a picture on the screen `screen` (empty: every screen), or none
// when the path cannot be kept in the settings file ("#" or a line break).
struct Wallpaper_Block {
    std::vector<std::string> keys;
    std::string text;
};
std::optional<Wallpaper_Block> wallpaper_block(std::string_view picture, std::string_view screen);
// Writes the block into `appearance` and has the compositor reread it: the toast's words.
struct Wallpaper_Said {
    std::string text;
    veska::Tone tone = veska::Tone::Neutral;
};
Wallpaper_Said wallpaper_set(const std::string& appearance, std::string_view picture, std::string_view screen);
// Wallpaper_Sel: the selected picture set as the focused screen's wallpaper, in a job.
Cmd wallpaper_start(State& s);

// ---- messages and views (desktop/desktop.cpp) ----

// The desktop family's messages (screens, places, tidying, the menu, pages, the folder).
Cmd desktop_update(State& s, Msg& m);
// One full-screen layer surface per desktop window, on its screen.
void desktop_surfaces(const State& s, std::vector<veska::Surface_Desc>& out);
// A desktop surface's view: the icons freely placed, the keys, the menu, the toasts.
void desktop_view(State& s, veska::Ui_Of<Msg> typed);
// The icon view of the current desktop window.
void desktop_icons(State& s, veska::Ui& ui);

}  // namespace veska_files
