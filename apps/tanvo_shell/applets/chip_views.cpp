/*
 * Draws the chips for a running recording, a focus session and a remote-desktop session from what
 * State holds at the moment of drawing. The text helpers take the time as an argument and touch no
 * state, while the view functions read the wall clock, call a helper and build the nodes. A view
 * whose source is inactive returns before it adds a node. Clicks change nothing here: they send a
 * Chip_Event, and chips_update acts on it.
 */
#include "apps/tanvo_shell/applets/chip_views.hpp"

#include <chrono>
#include <cstdio>

#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

namespace {

// Wall time rather than a monotonic clock, because rec_started comes from a file's modification
// time and only the same clock can be subtracted from it.
std::int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

veska::Msg_Box chip_msg(Chip_Kind k) {
    return veska::box_msg(Msg{Chip_Event{.kind = k}});
}

}  // namespace

// Fractions of a minute or hour are cut, not rounded: 3599 gives "59:59" and 3600 gives "1:00:00".
// A negative count shows as "0:00".
std::string chip_duration(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    if (seconds < 3600)
        std::snprintf(buf, sizeof buf, "%d:%02d", int(seconds / 60), int(seconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", (long long)(seconds / 3600), int(seconds / 60 % 60),
                      int(seconds % 60));
    return buf;
}

Chip_Texts rec_texts(const Chips& c, std::int64_t now_ns, bool vertical) {
    // A start that lies ahead of now, as after the clock was set back, counts as zero seconds
    // instead of a negative time.
    std::int64_t secs = now_ns > c.rec_started ? (now_ns - c.rec_started) / 1'000'000'000 : 0;
    Chip_Texts t;
    std::string time = chip_duration(secs);
    t.text = c.rec_stopping ? "Stopping" : vertical ? time : "REC " + time;
    // The description moves in coarse steps while the text changes each second. From 90 s on it
    // rounds to the nearest minute: 149 s gives (149 + 30) / 60 = 2, and 150 s gives 3.
    if (secs < 30)
        t.describe = "recording the screen, just started, click to stop";
    else if (secs < 90)
        t.describe = "recording the screen, about a minute so far, click to stop";
    else
        t.describe =
            "recording the screen, about " + std::to_string((secs + 30) / 60) + " minutes so far, click to stop";
    return t;
}

std::optional<Focus_Now> focus_now(const focuscore::Loaded& f, std::int64_t now_ms) {
    if (f.run.state == focuscore::Run_State::Stop) return std::nullopt;
    focuscore::Where w = focuscore::where_at(f.settings, f.run, now_ms);
    Focus_Now out;
    out.paused = f.run.state == focuscore::Run_State::Pause;
    // Any phase other than Focus counts as a break, so different kinds of break read alike on the
    // chip.
    out.on_break = w.phase != focuscore::Phase::Focus;
    out.left_ms = w.left;
    return out;
}

Chip_Texts focus_texts(const Focus_Now& f, bool vertical) {
    Chip_Texts t;
    // Rounded up, so 1500 ms shows "0:02" and "0:00" appears only once nothing is left. The
    // minutes below round up too: 61000 ms reads as 2 minutes.
    std::string left = chip_duration((f.left_ms + 999) / 1000);
    // A pause hides the time and wins over a break. A vertical lane drops the word "Break", which
    // the description still carries.
    t.text = f.paused ? "Paused" : f.on_break && !vertical ? "Break " + left : left;
    t.describe = std::string("Focus: ") +
                 (f.paused     ? "paused"
                  : f.on_break ? "on a break"
                               : "focusing") +
                 ", about " + std::to_string((f.left_ms + 59999) / 60000) + " minutes left, click to open Focus";
    return t;
}

void recorder_view(State& s, veska::Ui& ui, std::uint64_t key, const Lane_Layout& lane) {
    if (s.chips.rec_pid == 0) return;
    Chip_Texts t = rec_texts(s.chips, wall_ns(), lane.side);
    // While rec_stopping is set the chip stays in place but disabled, so the wait for the recorder
    // is visible and cannot be clicked again.
    veska::Node n = side_chip(ui, lane,
                              {.label = t.text,
                               .on_click = chip_msg(Chip_Kind::Rec_Stop),
                               .icon = veska::Icon::Circle_Dot,
                               .icon_color = ui.tree.theme.color.danger,
                               .disabled = s.chips.rec_stopping,
                               .key = key});
    veska::set_describe(ui.tree, n, t.describe);
}

void focus_view(State& s, veska::Ui& ui, std::uint64_t key, const Lane_Layout& lane) {
    // focus_now counts in milliseconds, hence the division of the nanosecond clock.
    auto f = focus_now(s.focus, wall_ns() / 1'000'000);
    if (!f) return;
    Chip_Texts t = focus_texts(*f, lane.side);
    veska::Node n = side_chip(
        ui, lane,
        {.label = t.text, .on_click = chip_msg(Chip_Kind::Focus_Open), .icon = veska::Icon::Timer, .key = key});
    veska::set_describe(ui.tree, n, t.describe);
}

void remote_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, bool compact) {
    Chips& c = s.chips;
    if (!c.remote_on) return;
    // remote_popover holds the tag of the surface whose chip opened it, and 0 means closed. With
    // the chip on several bars, only the one that was clicked shows the popover.
    const bool open = c.remote_popover != 0 && c.remote_popover == ui.surface_tag;
    const bool horizontal = bar.edge == panelconf::Edge::Top || bar.edge == panelconf::Edge::Bottom;
    const bool small = horizontal && bar.style != panelconf::Style::Dock && bar.lanes <= 1 && bar.size < 44;
    veska::Node b = veska::button(ui, "Remote", chip_msg(Chip_Kind::Remote_Toggle),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .icon = veska::Icon::Eye,
                                   .icon_only = compact,
                                   .size = small ? veska::Button_Size::Small : veska::Button_Size::Regular,
                                   .pressed = open,
                                   .key = key});
    veska::button_options(ui, b, {.icon_color = ui.tree.theme.color.danger});
    veska::set_describe(ui.tree, b, "someone is connected to this desktop");
    // The generation goes up with each opening, so each opening gets a key of its own. Shifting it
    // by 40 bits keeps it clear of the low bits that number the nodes inside.
    const std::uint64_t pk = key ^ (c.remote_popover_gen << 40);
    if (!open ||
        !veska::popover(ui, b, true, chip_msg(Chip_Kind::Remote_Close), {.placement = popup_side(bar.edge), .key = pk}))
        return;
    veska::container(ui, {.gap = 10.0f, .padding = 14.0f, .width = 300}, pk ^ 1);
    veska::text(ui, "Remote desktop",
                {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = pk ^ 2});
    std::string from = c.remote_who.empty() ? std::string("from another computer") : "from " + c.remote_who;
    veska::text(ui, "Someone connected " + from + " can see and use this desktop.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = pk ^ 3});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End},
                     pk ^ 4);
    veska::button(ui, "Settings", chip_msg(Chip_Kind::Remote_Settings),
                  {.variant = veska::Button_Variant::Ghost, .key = pk ^ 5});
    veska::button(ui, "Disconnect", chip_msg(Chip_Kind::Remote_Disconnect),
                  {.variant = veska::Button_Variant::Primary, .key = pk ^ 6});
    // Closes the button row, then the column, then the popover itself, which has to be ended only
    // when popover() returned true.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
