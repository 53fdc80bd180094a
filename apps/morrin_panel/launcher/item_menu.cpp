// The app item menu without widgets: its rows for an app and its place at the pointer.
#include <algorithm>
#include <cmath>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"

namespace morrin_panel {

// The view points into the app, which must outlive it.
std::string_view app_pin_key(const appdb::App& app) {
    return app.wm_class.empty() ? std::string_view(app.id) : std::string_view(app.wm_class);
}

Item_Menu item_menu(const appdb::App& app, const Dock_Conf& dock, std::span<const std::string> taskbar_pins,
                    bool on_desktop) {
    Item_Menu m;
    m.rows.push_back({"lm:launch", "Launch", Item_Action::Launch});
    if (dock.enabled) {
        // Exact comparison, as in dock_pin_toggle, so the label agrees with what the toggle will
        // do; taskbar pins go through ids_match instead.
        bool docked = std::ranges::find(dock.pins, app.id) != dock.pins.end();
        m.rows.push_back({"lm:dock", docked ? "Unpin from dock" : "Pin to dock", Item_Action::Dock_Pin});
    }
    std::string_view key = app_pin_key(app);
    bool pinned = std::ranges::any_of(taskbar_pins, [&](const std::string& pin) { return appdb::ids_match(pin, key); });
    m.rows.push_back({"lm:tb", pinned ? "Unpin from taskbar" : "Pin to taskbar", Item_Action::Taskbar_Pin});
    m.rows.push_back({"lm:desk", on_desktop ? "Already on desktop" : "Add to desktop", Item_Action::Desktop, !on_desktop});
    // Fixed heights that must follow the rows pushed above: the dock's row accounts for the 44
    // between them.
    m.height = dock.enabled ? 244 : 200;
    return m;
}

Card_Rect item_menu_rect(float px, float py, float menu_h, float width, float height) {
    constexpr float edge = 8;
    auto place = [&](float at, float size, float room) {
        // Needed before the clamp, because std::max and std::min with a NaN as first argument
        // return it unchanged.
        if (std::isnan(at)) at = edge;
        // On an output 1920 wide, a pointer at 1900 puts the left edge at 1920 - 230 - 8 = 1682.
        return std::min(std::max(at, edge), room - size - edge);
    };
    float x = place(px, item_menu_w, width), y = place(py, menu_h, height);
    return {x, y, x + item_menu_w, y + menu_h};
}

}  // namespace morrin_panel
