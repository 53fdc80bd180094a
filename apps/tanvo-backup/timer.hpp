// The user timer that runs the scheduled backups (tanvo-backup.timer): started where backups
// are set up, by the settings program's wizard and by a restore that carries them on.
#pragma once

#include <string>
#include <string_view>

namespace backuptool {

inline constexpr std::string_view timer_on = "systemctl --user enable tanvo-backup.timer";
inline constexpr std::string_view timer_off = "systemctl --user disable --now tanvo-backup.timer";

// Enables the timer for this user (the install enables it for nobody), so that it runs at
// each login, and starts it: empty when it runs, else why automatic backups can't run in
// this session, from what systemctl said ("no user service manager … (systemctl said: …)").
std::string start_timer();
// Why automatic backups can't run, from what `systemctl --user start` said when it failed.
std::string timer_why(std::string_view said);

}  // namespace backuptool
