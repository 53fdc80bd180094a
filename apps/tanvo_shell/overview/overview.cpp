/*
 * Draws a button of two by two tiles and, when it is clicked, has the compositor show every
 * window. The click posts Overview_Event; overview_open supplies the job for it, and overview_work
 * makes the request over a connection of its own. Nothing comes back to the state, so a failure
 * shows only on stderr.
 */
#include "apps/tanvo_shell/overview/overview.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/compipc/compipc.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

// The limits of 16 and 48 apply before the magnification, so a dock can go beyond them: size 80
// gives 48, and at 1.5 the side is 72, the gap 8 and a tile 27.
Overview_Sizes overview_sizes(int size, float scale) {
    const float b = std::round((float(size) - 8) * 0.66f * 0.5f);
    const float side = std::min(std::max(2 * b, 16.0f), 48.0f) * scale;
    const float gap = std::round(0.11f * side);
    return {side, gap, std::round((0.85f * side - gap) * 0.5f)};
}

namespace {

// Without this flag a node takes its new place at once instead of gliding there, so the tiles stay
// together while the button moves or grows.
void jump(veska::Ui& ui, veska::Node n) {
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->clear(veska::Node_Flag::Animate_Moves);
}

}  // namespace

void overview_view(veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane) {
    const Overview_Sizes z = overview_sizes(bar.size, lane.dock ? lane.dock->scale : 1.0f);
    const veska::Theme& th = ui.tree.theme;
    veska::Node outer = veska::container(ui,
                                         {.axis = veska::Axis::Column,
                                          .gap = z.gap,
                                          .align = veska::Align::Center,
                                          .justify = veska::Justify::Center,
                                          .width = z.side,
                                          .height = z.side},
                                         key);
    jump(ui, outer);
    for (std::uint64_t r = 0; r < 2; ++r) {
        veska::Node row = veska::container(
            ui,
            {.axis = veska::Axis::Row, .gap = z.gap, .align = veska::Align::Center, .justify = veska::Justify::Start},
            key ^ (r + 1));
        jump(ui, row);
        for (std::uint64_t t = 0; t < 2; ++t) {
            veska::Node tile = veska::container(
                ui, {.width = z.tile, .height = z.tile, .bg = th.color.primary, .radius = 0.3f * z.tile},
                key ^ (10 + 2 * r + t));
            jump(ui, tile);
            veska::end(ui);
        }
        veska::end(ui);
    }
    veska::clickable(ui, outer,
                     {.on_click = veska::box_msg(Msg{Overview_Event{}}), .label = "Overview", .focus_on_click = false});
    veska::button_options(ui, outer, {.quiet = bar.style == panelconf::Style::Dock});
    veska::set_describe(ui.tree, outer, "Show every window on this screen");
    veska::end(ui);
}

void overview_work(veska::Job&) {
    // The || skips the command when there is no connection, and both failures give the same
    // message.
    auto conn = compipc::connect();
    if (!conn || !compipc::command(*conn, "overview"))
        std::fputs("tanvo-shell: the compositor didn't take the overview\n", stderr);
}

veska::Cmd<Msg> overview_open() {
    return veska::job<Msg>(overview_work, nullptr, {});
}

}  // namespace tanvo_shell
