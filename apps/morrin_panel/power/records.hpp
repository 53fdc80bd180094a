// What the panel keeps of the power menu, the battery pop-up and the battery notices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morrin_panel {

// Power actions by number: the order of the menu's tiles.
enum Power_Action : int { Power_None = 0, Power_Lock = 1, Power_Suspend, Power_Log_Out, Power_Reboot, Power_Shut_Down };

struct Power_State {
    // ---- the power menu ----
    int confirm = 0;                    // the action waiting for the user's go-ahead; 0: the tiles show
    int checked = 0;                    // the action the blockers were last gathered for
    int drawn = 0;                      // the question the last frame drew (its ring starts on nothing)
    bool asked_alone = false;           // the question came without the tiles: cancelling closes the menu
    std::vector<std::string> blockers;  // "who" or "who: why", each once
    bool dryrun = false;                // TANVO_POWER_DRYRUN: notices instead of actions (log out still runs)
    int live = -1;                      // /run/live exists: -1 not looked yet, else 0 or 1

    // ---- the battery pop-up ----
    bool battery_open = false;
    float battery_x = -1;
    float brightness = 0;  // 0..1, the last read or set
    bool has_backlight = false;
    std::string profile;  // as powerprofilesctl says; empty when it could not be read

    // ---- battery notices ----
    std::int64_t bat_check_ms = 0;
    bool bat_warned = false, bat_crit_warned = false;

    // Where the kernel's folders are (TANVO_SYSFS_ROOT moves them, for tests).
    std::string power_supply_root = "/sys/class/power_supply", backlight_root = "/sys/class/backlight";
};

}  // namespace morrin_panel
