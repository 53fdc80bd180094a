// The screens from the panel's side: the compositor's outputs and the output commands the
// display messages send, the saved layouts of displays.conf, the night-light key of
// power.conf and the workspace menu's placement. Every command names an output by the
// compositor's own name and reads the list afresh; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/screens/outputs.hpp"

namespace morrin_panel {

struct Panel;

// "%d×%d@%d" with the refresh rounded to whole hertz; "—" for a mode without a width.
std::string mode_label(const screens::Mode& m);

// The text of each output command for the outputs `outs`; nullopt where the Part of the
// panel that sends it would send nothing (an output not listed, no modes, no other screen).
std::optional<std::string> toggle_command(std::span<const screens::Output> outs, std::string_view name);
std::optional<std::string> cycle_mode_command(std::span<const screens::Output> outs, std::string_view name);
std::string rotate_command(std::span<const screens::Output> outs, std::string_view name);
std::optional<std::string> scale_command(std::span<const screens::Output> outs, std::string_view name, int step);
std::optional<std::string> set_mode_command(std::span<const screens::Output> outs, std::string_view name, int index);
std::string mirror_off_command(std::string_view name);
std::string mirror_window_command(std::string_view name, std::int64_t window);
// The target shows the focused screen, else another active one.
std::optional<std::string> mirror_screen_command(std::span<const screens::Output> outs, std::string_view target);

// Each asks the compositor for its outputs and sends the command.
void disp_toggle(Panel& p, std::string_view name);
void disp_cycle_mode(Panel& p, std::string_view name);
void disp_rotate(Panel& p, std::string_view name);
void disp_scale(Panel& p, std::string_view name, int step);
void disp_set_mode(Panel& p, std::string_view name, int index);
void disp_mirror_off(Panel& p, std::string_view name);
void disp_mirror_window(Panel& p, std::string_view name, std::int64_t window);
void disp_mirror_screen(Panel& p, std::string_view name);
void disp_open_settings();

// ---- saved layouts and the night light ----

struct Layout_Profile {
    std::string name;
    std::vector<std::string> lines;  // compositor commands
};
// displays.conf in the configuration folder; empty when it is missing or has no section.
std::vector<Layout_Profile> disp_conf_profiles();
// Sends layout k's lines and moves it to the top of the file (k 0 leaves the file as it is).
void disp_apply_conf_idx(Panel& p, int k);

// power.conf's nightlight: "auto" 1, "on" 2, anything else (or none) 0.
int nightlight_of(std::string_view power_conf);
// The file with every nightlight line set to the mode's word, or one added.
std::string with_nightlight(std::string_view power_conf, int mode);
int nl_read();
// Stores the mode (clamped to 0..2) in power.conf and starts tanvo-nightlight; the mode back.
int nl_set(int mode);

}  // namespace morrin_panel
