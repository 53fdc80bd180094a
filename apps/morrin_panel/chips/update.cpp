// What the chips' and the tiling menu's messages do.
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/panelconf/remote.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// Shared by the replay menu rows that start a command. Clearing rpmenu_open here matters because
// Replay_Menu toggles that flag: left set, the next click on the chip would close a menu instead
// of opening one.
void replay_run(Panel& p, std::string_view command) {
    wl::spawn(command);
    p.chips.rpmenu_open = false;
}

}  // namespace

// Returns true when the message was one of the kinds below, even if its action changed nothing in
// the panel, and false for any other kind so that the caller can tell it was not taken.
bool chips_update(Panel& p, const Msg& m) {
    switch (m.kind) {
        case Kind::Open_Tasks:
            wl::spawn("tanvo-tasks");
            return true;
        case Kind::Open_Remote_Settings:
            wl::spawn("tanvo-settings --page=remote");
            return true;
        case Kind::Remote_Signal:
            // The server that wrote the session file ends its session; no other process hears it.
            panelconf::remote_disconnect(remote_session_path());
            return true;
        case Kind::Tiling_Open:
            close_popups(p, Popup::Tiling);
            p.tiling_open = true;
            p.chips.tiling_x = -1;
            return true;
        case Kind::Tiling_Close:
            p.tiling_open = false;
            return true;
        case Kind::Tiling_Set:
            // An empty mode stands for floating, which goes out as a different command. For
            // workspace 3 that gives "ws-layout 3 floating", while mode "grid" gives "ws-tile-mode
            // 3 grid".
            comp_cmd(p, m.mode.empty() ? "ws-layout " + std::to_string(m.num) + " floating"
                                       : "ws-tile-mode " + std::to_string(m.num) + " " + m.mode);
            p.tiling_open = false;
            return true;
        case Kind::Record_Stop:
            rec_stop(rec_flag_path());
            return true;
        case Kind::Replay_Menu:
            p.chips.rpmenu_open = !p.chips.rpmenu_open;
            // The flag is already flipped, so this branch runs on opening only. The -1 makes
            // rpmenu_overlay take the pointer's position afresh for this opening.
            if (p.chips.rpmenu_open) {
                close_popups(p, Popup::Replay);
                p.chips.rpmenu_x = -1;
            }
            return true;
        case Kind::Replay_Save:
            replay_run(p, "tanvo-replay save");
            return true;
        case Kind::Replay_Mark:
            replay_run(p, "tanvo-replay mark");
            return true;
        case Kind::Replay_Studio:
            replay_run(p, "tanvo-clips");
            return true;
        case Kind::Replay_Settings:
            replay_run(p, "tanvo-settings --page=replay");
            return true;
        case Kind::Replay_Stop:
            replay_run(p, "tanvo-replay stop");
            return true;
        default:
            return false;
    }
}

}  // namespace morrin_panel
