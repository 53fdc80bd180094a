// What the power menu's and the battery pop-up's messages do.
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/power/power.hpp"

namespace morrin_panel {

bool power_update(Panel& p, const Msg& m) {
    switch (m.kind) {
        case Kind::Power_Open:
            open_power(p);
            return true;
        case Kind::Power_Close:
            close_power(p);
            return true;
        case Kind::Power_Select:
            power_select(p, m.action);
            return true;
        case Kind::Power_Confirm:
            run_power(p, p.power.confirm);
            return true;
        case Kind::Power_Cancel:
            // A question asked without the tiles (the quit key) goes with the menu, and the
            // keyboard goes back to where it was.
            if (p.power.asked_alone)
                close_power(p);
            else
                p.power.confirm = 0;
            return true;
        case Kind::Battery_Open:
            close_popups(p, Popup::Battery);
            p.power.battery_open = true;
            p.power.battery_x = -1;
            brightness_refresh(p);
            profile_refresh(p);
            return true;
        case Kind::Battery_Close:
            p.power.battery_open = false;
            return true;
        case Kind::Brightness_Set:
            brightness_set(p, m.brightness);
            return true;
        case Kind::Profile_Set:
            profile_set(p, m.name);
            return true;
        default:
            return false;
    }
}

}  // namespace morrin_panel
