// The power menu (lock, suspend, log out, reboot, shut down, with a confirmation that names
// the programs holding the action back, as logind lists them), the battery applet and
// pop-up (charge, time left, brightness, power mode) and the battery notices.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_panel/core/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_panel {

struct Msg;

// ---- the power menu ----

std::string_view power_label(int action);  // "Lock" … "Shut down"; "Suspend" for others
std::string_view power_glyph(int action);  // the tile's mark
// logind's inhibitor kind an action asks about: "sleep", "shutdown", or empty.
std::string_view power_inhibitor_kind(int action);
// The blockers in busctl's JSON answer to ListInhibitors: the "block" inhibitors whose
// what (colon-separated) names `kind`, as "who" or "who: why", each once, in order.
std::vector<std::string> blockers_in(std::string_view busctl_json, std::string_view kind);
// The command line an action runs; `anyway` past the inhibitors. Empty for log out (a
// compositor command) and unknown numbers.
std::string power_command(int action, bool anyway);

void open_power(Panel& p);
void close_power(Panel& p);
// Asks logind (on the system bus, through busctl, at most 2 s).
void power_gather_blockers(Panel& p, int action);
void power_select(Panel& p, int action);
// The compositor asks (its quit key, its menu's restart or shut-down item): the menu opens at
// that action's question; the same question again withdraws it.
void ask_power(Panel& p, int action);
void run_power(Panel& p, int action);
// The tiles the menu offers: all five, or log out, reboot and shut down in a live session.
std::vector<int> power_tiles(Panel& p);

// ---- battery, brightness, power profile ----

// The battery's folder under the power-supply root: BAT0, BAT1 or BAT2, the first with a
// capacity; none without a battery.
std::optional<std::string> bat_dir(const Panel& p);
// The time to empty (or to full while charging) as "H:MM"; none without an estimate.
std::optional<std::string> bat_time_left(const std::string& folder, bool charging);
struct Battery_Reading {
    int capacity = 0;
    std::string status;
};
Battery_Reading bat_read(const std::string& folder);
// "Full", "Not charging" and "Charging" count as plugged in.
bool bat_plugged(std::string_view status);
std::string_view bat_level_glyph(int capacity);
// The applet's look: the level glyph, the bolt while plugged in, the text after them
// ("62%", or "62% (1:30)" on battery with an estimate), and whether it warns (15 % or
// less on battery).
struct Battery_Label {
    std::string_view glyph;
    bool bolt = false;
    std::string text;
    bool danger = false;
};
Battery_Label battery_label(const std::string& folder, const Battery_Reading& r);
// The pop-up's status line.
std::string battery_status_line(const std::string& folder, const Battery_Reading& r);

void brightness_refresh(Panel& p);
void brightness_set(Panel& p, float level);
void profile_refresh(Panel& p);
void profile_set(Panel& p, std::string_view id);

// One critical desktop notice from "Power".
void bat_notify(std::string_view icon, std::string_view summary, std::string_view body);
// The battery check of the loop (every 30 s, on the panel that hosts notifications).
// power.conf's battery_low: the threshold (at most 50), none when it turns notices off.
std::optional<int> battery_threshold(std::string_view power_conf);
void battery_check(Panel& p, std::int64_t now, bool hosting);

// Power_*, Battery_*, Brightness_Set and Profile_Set; false for other kinds.
bool power_update(Panel& p, const Msg& m);

// ---- views ----

std::vector<morrin::View> applet_power(morrin::Ctx& ctx, Panel& p);
std::vector<morrin::View> applet_battery(morrin::Ctx& ctx, Panel& p);
// The power menu over a scrim, for the area below the bar.
morrin::View power_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width);
morrin::View battery_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width);

}  // namespace morrin_panel
