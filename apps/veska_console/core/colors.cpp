// The settings saved, and the colours in effect: chosen from the scheme and the desktop's
// theme, handed to every tab's terminal and screen.
#include <cstdio>

#include "apps/veska_console/core/state.hpp"

namespace veska_console {

void save_conf(State& s) {
    if (!termcore::conf_save(s.conf_path, s.conf))
        std::fprintf(stderr, "tanvo-console: couldn't save %s\n", s.conf_path.c_str());
}

termcore::Desktop_Look desktop_look(const veska::Theme& theme) {
    std::string_view name = theme.name;
    return {.pellet = name.ends_with(" pellet"), .light = theme.mode == veska::Theme_Mode::Light};
}

// Each cast keeps only the low byte of its shift, so 0x336699 splits into 0x33, 0x66 and 0x99.
// Alpha passes through unconverted.
veska::Color linear(std::uint32_t rgb, float alpha) {
    return {termcore::srgb_linear(static_cast<std::uint8_t>(rgb >> 16)),
            termcore::srgb_linear(static_cast<std::uint8_t>(rgb >> 8)),
            termcore::srgb_linear(static_cast<std::uint8_t>(rgb)), alpha};
}

void set_background(State& s, Tab& t) {
    t.screen.background = linear(t.flash ? s.colors.palette[8] : s.colors.bg, s.conf.opacity);
    ++t.screen.rev;
    // All rows take the new revision, since the backdrop changes behind them although no cell
    // does.
    for (auto& r : t.screen.row_rev) r = t.screen.rev;
}

void apply_colors(State& s) {
    s.colors = termcore::scheme_colors(s.conf.color_scheme, desktop_look(s.theme));
    for (auto& t : s.tabs) {
        termcore::term_set_colors(*t->term, s.colors);
        t->screen.foreground = linear(s.colors.fg);
        set_background(s, *t);
        // Cells hold colours already resolved, so the next refresh has to convert all rows again,
        // not only those the terminal marked as changed.
        t->dirty = true;
    }
}

}  // namespace veska_console
