// The listing's context menu and the copy-or-move question of a drop. What a menu offers
// is worked out as a list of rows (context_rows), which the view then builds: the rows
// depend on the kind of location (inside an archive, the backups, the network, the home
// bin, an ordinary folder) and on whether the menu belongs to a row or the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/veska_files/core/state.hpp"

namespace veska_files {

struct Menu_Row {
    enum class Kind : std::uint8_t { Item, Separator, Submenu, End };
    Kind kind = Kind::Item;
    std::string label, keys;
    veska::Icon icon = veska::Icon::None;
    Msg msg;
    std::optional<bool> checked;  // a check row, or a radio row with `radio`
    bool radio = false;
    bool disabled = false;  // shown, but not chosen
};

// A backup item's label ("Older Versions…", "Browse Backups Here") for an item or folder of
// the home folder: as it is when the backups are there, else dimmed with why in parentheses
// ("(no backups on NAME yet)", "(plug in NAME)"); none while backups aren't set up or the
// path isn't below the home folder (or, with `home_too`, the home folder itself).
struct Bk_Menu_Label {
    std::string label;
    bool enabled = false;
};
std::optional<Bk_Menu_Label> bk_menu_label(const State& s, std::string_view what, std::string_view path,
                                           bool home_too);

// The rows of the current window's context menu for its ctx_row (−1: the background);
// empty on a desktop surface's background, whose menu the compositor draws.
std::vector<Menu_Row> context_rows(const State& s);
// The menu, while ctx_open is set.
void context_menu(State& s, veska::Ui& ui);
// "Copy here", "Move here" and "Cancel", while a drop waits for its answer.
void drop_menu(State& s, veska::Ui& ui);

}  // namespace veska_files
