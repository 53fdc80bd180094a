// The desktop information card: its settings in appearance.conf, the figures sampled from
// /proc and the root filesystem, and the card itself over the wallpaper, in an ink chosen
// from the backdrop's luminance under its texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/applets/deskinfo_data.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

struct State;

// Figures are renewed once this long has passed, on the one-second tick.
inline constexpr std::int64_t deskinfo_every_ns = 1'500'000'000;

// Reads desktop_info, desktop_info_size and desktop_info_screens; samples at once when the
// card was just switched on.
void deskinfo_read_conf(State& s, std::int64_t now_raw_ns);
void deskinfo_tick(State& s, std::int64_t now_raw_ns);
// One sample of every figure; `proc` and `root` are the folders read (the real ones by
// default).
void deskinfo_sample(State& s, std::int64_t now_raw_ns, const std::string& proc = "/proc", const char* root = "/");
// The first line of /proc/stat into the processor share and counters.
void deskinfo_cpu_times(Desk_Info& d, std::string_view stat);

// "7.5 / 15 GiB": the used amount and the total, in the unit the total calls for.
std::string deskinfo_amount(std::int64_t used, std::int64_t total);
// "%.0f" from 10 up and for 0, else "%.1f".
std::string deskinfo_num(double v);
// "0m", "1h 0m", "1d 1h 1m".
std::string deskinfo_uptime(double seconds);

// Luminances under one text: the samples at 20, 50 and 80 per cent of their sorted list.
struct Desk_Band {
    float low = 0, mid = 0, high = 0;
};
Desk_Band deskinfo_band(std::span<float> samples);
// The ink that reaches `target` against every band from `base`: a lighter or darker shade
// when one does, else dark ink with a white glow over a mostly bright backdrop and light
// ink with a black glow otherwise. No band: the base with no glow.
Desk_Ink deskinfo_choose(std::span<const Desk_Band> bands, veska::Color base, float target);

// Builds the card when the surface is one of its surfaces; false otherwise.
bool deskinfo_view(State& s, veska::Ui& ui, std::span<const veska::Screen> screens);

}  // namespace tanvo_shell
