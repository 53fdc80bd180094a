// The 64-bit keys the shell names its surfaces, cells, applet hosts and jobs with: FNV-1a
// 64 hashes joined by XOR, and words of up to eight ASCII letters packed first letter
// highest. A key computed in two places is computed here.
#pragma once

#include <cstdint>
#include <string_view>

namespace tanvo_shell {

inline constexpr std::uint64_t fnv_basis = 0xcbf29ce484222325u, fnv_prime = 0x100000001b3u;
inline constexpr std::uint64_t golden = 0x9e3779b97f4a7c15u;

constexpr std::uint64_t fnv1a(std::string_view s, std::uint64_t h = fnv_basis) {
    for (char c : s) {
        h ^= std::uint8_t(c);
        h *= fnv_prime;
    }
    return h;
}

// "toasts__" → 0x746f617374735f5f; a shorter word sits in the low bytes.
constexpr std::uint64_t word(std::string_view w) {
    std::uint64_t v = 0;
    for (char c : w.substr(0, 8)) v = (v << 8) | std::uint8_t(c);
    return v;
}
// A word of up to seven letters followed by zero bytes up to eight: "lanebox" and one
// zero byte, "editx" and three.
constexpr std::uint64_t word_padded(std::string_view w) {
    return word(w) << (8 * (8 - w.substr(0, 8).size()));
}

inline constexpr std::uint64_t tag_toasts = word("toasts__"), tag_osd = word("osd_pill"),
                               tag_launcher = word("launcher"), tag_clipboard = word("clipboar"),
                               tag_shortcuts = word("shortcut"), tag_panel_pill = word("panelpil"),
                               tag_panel_sheet = word("panelsht"), tag_deskinfo = word("deskinfo");

// The bar's surface on a screen (an empty screen name: no screen known); never 0.
constexpr std::uint64_t bar_surface_key(std::string_view bar, std::string_view screen) {
    std::uint64_t h = fnv1a(screen, fnv1a(bar) ^ golden);
    return h ? h : 1;
}
// The desktop information card on a screen; never 0.
constexpr std::uint64_t deskinfo_key(std::string_view screen) {
    std::uint64_t h = fnv1a(screen, tag_deskinfo);
    return h ? h : tag_deskinfo;
}
// An applet's cell in a bar: zones 1 start, 2 center, 3 end.
constexpr std::uint64_t cell_key(std::string_view kind, int zone, int index) {
    return fnv1a(kind) ^ std::uint64_t(index) ^ (std::uint64_t(zone) << 56);
}
// The host of an external applet: its cell on a bar surface; never 0.
constexpr std::uint64_t host_key(std::uint64_t cell, std::uint64_t place) {
    std::uint64_t k = cell ^ (place * fnv_prime);
    return k ? k : 1;
}

// Job tags.
inline constexpr std::uint64_t job_tray = word("tray"), job_apps = word("apps"), job_services = word("services"),
                               job_ipc_events = word("ipc_even"), job_hide = word_padded("hidewin"),
                               job_display = word("displays"), job_applet_marker = word_padded("applet");
constexpr std::uint64_t applet_job_tag(std::uint64_t host) {
    return host ^ job_applet_marker;
}

}  // namespace tanvo_shell
