// The display and workspace-menu messages in the panel.
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/outputs/display.hpp"

namespace morrin_panel {

bool display_update(Panel& p, const Msg& m) {
    switch (m.kind) {
        case Kind::Display_Open:
            close_popups(p, Popup::Display);
            p.mirror_pick.clear();  // a fresh card, no picker left over it
            p.modepick.clear();
            p.display_open = true;
            p.display_x = -1;
            p.nightlight = nl_read();
            return true;
        case Kind::Display_Close:
            p.display_open = false;
            return true;
        case Kind::Display_Settings:
            disp_open_settings();
            p.display_open = false;
            return true;
        case Kind::Display_Toggle:
            disp_toggle(p, m.name);
            return true;
        case Kind::Display_Cycle_Mode:
            disp_cycle_mode(p, m.name);
            return true;
        case Kind::Display_Scale:
            disp_scale(p, m.name, m.choice);
            return true;
        case Kind::Display_Rotate:
            disp_rotate(p, m.name);
            return true;
        case Kind::Display_Profile:
            disp_apply_conf_idx(p, m.choice);
            return true;
        case Kind::Display_Mode_Picker:
            p.modepick = m.name;
            return true;
        case Kind::Display_Set_Mode:
            disp_set_mode(p, m.name, m.choice);
            p.modepick.clear();
            return true;
        case Kind::Display_Mirror_Screen:
            disp_mirror_screen(p, m.name);
            return true;
        case Kind::Display_Mirror_Window:
            disp_mirror_window(p, m.name, m.win_id);
            p.mirror_pick.clear();
            return true;
        case Kind::Display_Mirror_Off:
            disp_mirror_off(p, m.name);
            return true;
        case Kind::Display_Mirror_Picker:
            p.mirror_pick = m.name;
            return true;
        case Kind::Night_Light_Set:
            p.nightlight = nl_set(m.choice);
            return true;
        default:
            return false;
    }
}

}  // namespace morrin_panel
