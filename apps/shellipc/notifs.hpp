// notifications.conf, which the settings program writes and the shell and the shell
// services daemon read: how long a toast stays, how many show at once, how many the
// history keeps, and the screen toasts go to.
#pragma once

#include <string>
#include <string_view>

namespace shellipc {

struct Notif_Conf {
    int toast_ms = 5000;     // 1000 to 30000
    int toast_max = 4;       // 1 to 8
    int history_max = 100;   // 0 to 100000
    std::string output;      // a screen's token or connector; empty (written "auto"): automatic
};

// The settings of notifications.conf text: an integer (a base prefix taken) out of its
// range takes the nearer end; one that does not parse, or a missing key, keeps the default.
Notif_Conf notif_conf_parse(std::string_view text);
// The text of its four keys, in the order they are read: "toast_ms = 5000\n…output = auto\n".
std::string notif_conf_block(const Notif_Conf& c);

}  // namespace shellipc
