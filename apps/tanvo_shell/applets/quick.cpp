/*
 * Draws the volume and microphone buttons with their popovers and turns clicks and wheel steps
 * into state changes. One popover is open at a time, named by the pair quick_surface and
 * quick_which in State, which quick_update sets and the views compare with their own surface and
 * kind. Wheel steps pass through quick_update as well, which works out the new level and hands it
 * to cc_update, so the applets and the Control Centre change levels by the same route.
 */
#include "apps/tanvo_shell/applets/quick.hpp"

#include <algorithm>
#include <cmath>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;
using veska::Node;

namespace {

constexpr float step_change = -0.05f;  // a wheel step down lowers the level by five per cent

// The null test comes first, so callers can pass the snapshot pointer as it is; both flags must be
// set before the volume figures are used.
bool sound_there(const Services_Snapshot* snap) {
    return snap && snap->shelld && snap->audio;
}

Msg box_msg_quick(Quick_Kind kind, Quick_Which which) {
    return Quick_Event{.kind = kind, .which = which};
}

}  // namespace

// The held level wins even without a snapshot, so the icon and text stay with the user's value
// while it is being held. Otherwise a service volume of 1.3 is shown as 1.0, and no snapshot gives
// 0.
float shown_volume(const State& s) {
    if (s.cc.holding[slot_volume]) return s.cc.held[slot_volume];
    return s.services ? float(std::min(s.services->volume, 1.0)) : 0.0f;
}

Cmd quick_update(State& s, const Quick_Event& e, std::uint64_t from, std::span<const veska::Screen> screens) {
    switch (e.kind) {
        case Quick_Kind::Toggle:
            // These two menu flags sit in the Control Centre's state, so they are cleared on
            // opening, switching and closing alike; a menu left open would otherwise carry over
            // into the next popover.
            s.cc.output_menu = s.cc.input_menu = false;
            // Both halves of the pair must match to close. Clicking Microphone while Volume is
            // open on the same surface switches the popover in one click.
            if (s.quick_surface == from && s.quick_which == e.which) {
                s.quick_surface = 0;
                s.quick_which = Quick_Which::None;
            } else {
                s.quick_surface = from;
                s.quick_which = e.which;
                // The views mix this count into their popover keys, so it must change on each
                // opening.
                ++s.quick_opened;
            }
            return {};
        case Quick_Kind::Close:
            s.quick_surface = 0;
            s.quick_which = Quick_Which::None;
            s.cc.output_menu = s.cc.input_menu = false;
            return {};
        case Quick_Kind::Scroll: {
            const Services_Snapshot* snap = s.services.get();
            if (!snap || !snap->shelld || e.steps == 0) return {};
            float change = float(e.steps) * step_change;
            if (e.which == Quick_Which::Volume && snap->audio) {
                // The step is added to the shown level, not the service's, so further steps build
                // on a held value. Two steps down from 0.50 give 0.50 - 0.10 = 0.40; steps up are
                // negative and raise it.
                float v = std::clamp(shown_volume(s) + change, 0.0f, 1.0f);
                return cc_update(s, Cc{.kind = Cc_Kind::Volume, .value = v}, {from, screens});
            }
            // The wheel over the battery applet drives the screen's brightness, hence the Battery
            // kind here.
            if (e.which == Quick_Which::Battery && snap->brightness_ok) {
                float now = s.cc.holding[slot_brightness] ? s.cc.held[slot_brightness] : float(snap->brightness);
                // From 0.07 one step down would give 0.02, which the lower bound lifts to 0.05.
                float v = std::clamp(now + change, 0.05f, 1.0f);  // the wheel never darkens the screen fully
                return cc_update(s, Cc{.kind = Cc_Kind::Brightness, .value = v}, {from, screens});
            }
            return {};
        }
    }
    return {};
}

Msg quick_volume_scrolled(const veska::Ev<veska::Scroll>& ev) {
    return Quick_Event{.kind = Quick_Kind::Scroll, .which = Quick_Which::Volume, .steps = ev.value.steps[1]};
}
Msg quick_brightness_scrolled(const veska::Ev<veska::Scroll>& ev) {
    return Quick_Event{.kind = Quick_Kind::Scroll, .which = Quick_Which::Battery, .steps = ev.value.steps[1]};
}

std::string mic_in_use_text(std::span<const std::string> names) {
    switch (names.size()) {
        case 0:
            return {};
        case 1:
            return "In use by " + names[0];
        case 2:
            return "In use by " + names[0] + " and " + names[1];
        case 3:
            return "In use by " + names[0] + ", " + names[1] + " and " + names[2];
        // Four names or more land here, so the remainder is at least 2 and "more" never stands for
        // a single name: five names give "A, B and 3 more".
        default:
            return "In use by " + names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " more";
    }
}

void volume_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const veska::Msg_Box& context) {
    const Services_Snapshot* snap = s.services.get();
    bool there = sound_there(snap);
    float level = there ? shown_volume(s) : 0;
    // Adding a half before the cast rounds to the nearest whole: 0.347 becomes 35, not 34.
    int percent = int(level * 100 + 0.5f);
    bool muted = there && snap->muted;
    // The order matters: missing sound, mute and a zero level share the crossed icon before the
    // level is looked at. After that 0.33 gives Volume_1 and 0.5 gives Volume_2.
    veska::Icon icon = !there || muted || level <= 0 ? veska::Icon::Volume_X
                       : level < 0.34f               ? veska::Icon::Volume_1
                                                     : veska::Icon::Volume_2;
    bool open = s.quick_surface == ui.surface_tag && s.quick_which == Quick_Which::Volume;
    Node b =
        veska::button(ui, "Sound", veska::box_msg(Msg{box_msg_quick(Quick_Kind::Toggle, Quick_Which::Volume)}),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = icon,
                       .icon_only = true,
                       .pressed = open,
                       .on_middle_click = there ? veska::box_msg(Msg{Cc{.kind = Cc_Kind::Mute}}) : veska::Msg_Box{},
                       .on_context = context,
                       .on_scroll = veska::handler_fn(quick_volume_scrolled),
                       .key = key});
    veska::set_describe(ui.tree, b,
                        !there  ? std::string("sound isn't available")
                        : muted ? std::string("muted")
                                : "volume " + std::to_string(percent) + "%");
    // The opening count goes in from bit 40 up, so an opening's keys differ from those of the one
    // before, while the low bits stay free for the parts inside.
    std::uint64_t base = key ^ (s.quick_opened << 40) ^ 1;
    if (!veska::popover(ui, b, open, veska::box_msg(Msg{box_msg_quick(Quick_Kind::Close, Quick_Which::None)}),
                        {.placement = popup_side(bar.edge), .key = base}))
        return;
    veska::container(ui, {.gap = 10.0f, .padding = 12.0f, .align = veska::Align::Stretch, .width = 340}, base ^ 2);
    if (there) {
        // 316 is the container's width of 340 less its padding of 12 on both sides; change the
        // three together.
        sound_section(s, ui, base ^ 0x10, 316);
        media_section(s, ui, base ^ 0x20, 316);
    } else {
        veska::text(ui, "Sound", {.role = veska::Text_Role::Title, .key = base ^ 3});
        veska::text(ui,
                    snap && snap->shelld ? "No sound server is answering."
                                         : "Sound controls appear when the desktop's services are running.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 4});
    }
    // Ends the container, then the popover. Both are owed only when popover returned true, which
    // is why the false case returns early.
    veska::end(ui);
    veska::end(ui);
}

void microphone_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key) {
    const Services_Snapshot* snap = s.services.get();
    // The button exists only while something is using the input. The test also guarantees at least
    // one name for the text built below.
    if (!snap || !snap->shelld || snap->input_in_use_by.empty()) return;
    bool open = s.quick_surface == ui.surface_tag && s.quick_which == Quick_Which::Microphone;
    Node b =
        veska::button(ui, "Microphone", veska::box_msg(Msg{box_msg_quick(Quick_Kind::Toggle, Quick_Which::Microphone)}),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = snap->input_muted ? veska::Icon::Mic_Off : veska::Icon::Mic,
                       .icon_only = true,
                       .pressed = open,
                       .key = key});
    veska::button_options(ui, b, {.icon_color = ui.tree.theme.color.success});
    std::string in_use = mic_in_use_text(snap->input_in_use_by);
    // Dropping the "I" of "In use by A" and putting "i" in its place gives "microphone in use by
    // A". substr(1) needs a non-empty string, which the early return above ensures.
    veska::set_describe(ui.tree, b, "microphone i" + in_use.substr(1) + (snap->input_muted ? ", muted" : ""));
    std::uint64_t base = key ^ (s.quick_opened << 40) ^ 1;
    if (!veska::popover(ui, b, open, veska::box_msg(Msg{box_msg_quick(Quick_Kind::Close, Quick_Which::None)}),
                        {.placement = popup_side(bar.edge), .key = base}))
        return;
    veska::container(ui, {.gap = 10.0f, .padding = 12.0f, .align = veska::Align::Stretch, .width = 340}, base ^ 2);
    microphone_rows(s, ui, base ^ 0x10, 316);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
