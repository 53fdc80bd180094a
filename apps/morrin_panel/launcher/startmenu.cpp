// The start menu without widgets: which category chips show, the rows of a category, where
// the card goes, and pinning favourites.
#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"

namespace morrin_panel {

namespace {

// Not measured from the card: it must be kept in step with the heights set in startmenu_overlay
// and its helpers.
constexpr float card_h = 565, margin = 12;

}  // namespace

// Indexes 0 and 1, the favourites and all apps in category_apps, show even when empty; later ones
// need at least one app.
std::vector<int> shown_categories(const appdb::App_List& apps) {
    std::vector<int> out{0, 1};
    for (int i = 2; i < int(start_categories.size()); ++i)
        if (std::ranges::any_of(apps.apps, [&](const appdb::App& a) { return a.category == start_categories[std::size_t(i)]; }))
            out.push_back(i);
    return out;
}

std::vector<int> category_apps(const appdb::App_List& apps, std::string_view category,
                               std::span<const std::string> pins) {
    std::vector<int> out;
    if (category == start_categories[0]) {
        // Favourites keep the order of the pins. A pin whose app isn't found is passed over but
        // stays in the settings.
        for (const std::string& id : pins)
            if (auto at = appdb::app_for_id(apps, id)) out.push_back(int(*at));
        return out;
    }
    for (int i = 0; i < int(apps.apps.size()); ++i)
        if (category == start_categories[1] || apps.apps[std::size_t(i)].category == category) out.push_back(i);
    return out;
}

float startmenu_anchor(float button_x, float button_w, float pointer_x) {
    float centre = button_w > 0 ? button_x + button_w / 2 : pointer_x;
    // The margin is taken off because startmenu_rect adds it back, which centres the card on the
    // button when there is room.
    return centre - startmenu_card_w / 2 - margin;
}

Card_Rect startmenu_rect(float anchor, float width, float height, float panel_height, bool panel_bottom) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp forbids; a narrow
    // output then gives left = 12.
    float left = margin + std::clamp(anchor, 0.f, std::max(0.f, width - startmenu_card_w - 2 * margin));
    // For height 1080 and a bottom panel of 40, top is 1080 - 40 - 565 = 475 and the card ends at
    // 1040.
    float top = panel_bottom ? height - panel_height - card_h : panel_height;
    return {left, top, left + startmenu_card_w, top + card_h};
}

bool toggle_start_pin(Launcher_Settings& s, const appdb::App_List& apps, int app, const std::string& path) {
    if (app < 0 || std::size_t(app) >= apps.apps.size()) return false;
    const std::string& id = apps.apps[std::size_t(app)].id;
    if (auto it = std::ranges::find(s.pins, id); it != s.pins.end())
        s.pins.erase(it);
    else
        s.pins.push_back(id);
    (void)save_launcher_pins(path, s.pins);  // a failed write keeps the change until the panel restarts
    return true;
}

}  // namespace morrin_panel
