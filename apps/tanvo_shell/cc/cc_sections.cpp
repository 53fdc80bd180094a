// The sound card (output device and modes, volume, the microphone rows) and the media card
// of the Control Centre, which the volume and microphone popovers share.
#include <algorithm>
#include <cmath>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/cc/cc_view.hpp"
#include "apps/tanvo_shell/applets/quick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/chips.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using veska::Node;

namespace {

// The port name, when there is one, is shown as it stands; only the longer description goes
// through cc_short_device to lose its profile suffix.
std::string device_label(std::string_view port, std::string_view description) {
    return !port.empty() ? std::string(port) : cc_short_device(description);
}

// Leaves its row open on purpose: the caller adds the control that belongs at the right edge,
// pushed there by the spacer, and then calls veska::end itself.
void header_row(veska::Ui& ui, std::string_view title, std::uint64_t key) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .align = veska::Align::Center}, key);
    veska::text(ui, title, {.role = veska::Text_Role::Label, .key = key ^ 1});
    veska::spacer(ui, 0, key ^ 2);
}

}  // namespace

// Finds runs of neighbouring modes with the same card and returns each as a half-open range of
// indexes into modes. Cards A A B C C give {0, 2} and {3, 5}. A card's modes must stand next to
// each other in the list, since a split card would be treated as two runs.
std::vector<Cc_Mode_Group> cc_mode_groups(const std::vector<Audio_Mode>& modes) {
    std::vector<Cc_Mode_Group> out;
    for (std::size_t i = 0; i < modes.size();) {
        std::size_t j = i;
        while (j < modes.size() && modes[j].card == modes[i].card) ++j;
        // A card with a single mode offers no choice, so it gets no group and no submenu.
        if (j - i > 1) out.push_back({i, j});
        // j is at least i + 1 here, because a mode always matches its own card, so the loop moves
        // on every time.
        i = j;
    }
    return out;
}

// Drops a trailing " Output", seven characters, and adds the monitor when one is known: "Digital
// Stereo (HDMI) Output" on monitor "Desk" becomes "Digital Stereo (HDMI) — Desk".
std::string cc_mode_label(const Audio_Mode& m) {
    std::string d = m.description;
    if (d.size() > 6 && d.ends_with(" Output")) d.resize(d.size() - 7);
    if (!m.monitor.empty()) d += " \u2014 " + m.monitor;
    return d;
}

// Mute wins over the level, and a level of zero looks the same as mute. From 0.34 upwards the
// louder icon is used, so 0.33 gives Volume_1 and 0.34 gives Volume_2.
veska::Icon cc_volume_icon(float value, bool muted) {
    if (muted || value <= 0) return veska::Icon::Volume_X;
    return value < 0.34f ? veska::Icon::Volume_1 : veska::Icon::Volume_2;
}

// Draws nothing while the services are down or report no audio. Otherwise it opens a card, fills
// the header row with a device chip or a plain caption, and adds the volume slider and, with a
// working input, the microphone rows.
void sound_section(State& s, veska::Ui& ui, std::uint64_t key, float width) {
    const Services_Snapshot* snap = s.services.get();
    if (!shelld_up(snap) || !snap->audio) return;
    Cc_State& cc = s.cc;
    auto groups = cc_mode_groups(snap->output_modes);
    cc_card(ui, width, key);
    header_row(ui, "Sound", key ^ 1);
    std::string label = device_label(snap->output_port, snap->output_description);
    // One output is still worth a menu when its card has several modes, because the modes are
    // chosen in the same menu.
    if (snap->outputs.size() > 1 || !groups.empty()) {
        Node chip = veska::menu_chip(ui, label, cc.output_menu, veska::box_msg(cc_msg(Cc_Kind::Output_Menu)), false, 0,
                                     key ^ 3);
        veska::set_describe(ui.tree, chip, "sound output");
        // The count sits in the upper 32 bits, so a new count gives the menu and its items new
        // keys without touching the small offsets used below: 0x100 for devices, 0x200 for
        // submenus, 0x1000 for modes.
        const std::uint64_t mk = key ^ (cc.menus_opened << 32) ^ 4;
        // The items and the matching veska::end belong inside this branch, as there is a menu to
        // fill and close only when the call returns true.
        if (veska::menu(ui, chip, cc.output_menu, veska::box_msg(cc_msg(Cc_Kind::Close_Output_Menu)), {.key = mk})) {
            for (std::size_t i = 0; i < snap->outputs.size(); ++i) {
                const Audio_Device& d = snap->outputs[i];
                // The message carries the position in snap->outputs, while the check mark compares
                // names.
                veska::menu_item(ui, cc_short_device(d.description),
                                 veska::box_msg(cc_msg(Cc_Kind::Output, std::int64_t(i))),
                                 {.checked = d.name == snap->output, .radio = true, .key = mk ^ (0x100 + i)});
            }
            if (!groups.empty()) {
                veska::separator(ui, mk ^ 5);
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    const Audio_Mode& first = snap->output_modes[groups[g].begin];
                    // With several cards the submenus need the card's name to be told apart; with
                    // one, the plain title is enough.
                    std::string title = groups.size() == 1 ? std::string("Output mode")
                                                           : cc_short_device(first.card_description) + " mode";
                    if (veska::submenu(ui, title,
                                       {.icon = veska::Icon::Settings, .min_width = 180, .key = mk ^ (0x200 + g)})) {
                        // i runs over the whole output_modes list, not from zero within the group,
                        // so the message index and the key differ between submenus as well.
                        for (std::size_t i = groups[g].begin; i < groups[g].end; ++i) {
                            const Audio_Mode& m = snap->output_modes[i];
                            veska::menu_item(ui, cc_mode_label(m),
                                             veska::box_msg(cc_msg(Cc_Kind::Output_Mode, std::int64_t(i))),
                                             {.checked = m.active, .radio = true, .key = mk ^ (0x1000 + i)});
                        }
                        veska::end(ui);
                    }
                }
            }
            veska::end(ui);
        }
    } else {
        veska::text(ui, label, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = key ^ 3});
    }
    veska::end(ui);
    float level = shown_volume(s);
    // The card pads 10 on each side, hence 20 less than its width. Pressing the icon mutes, and
    // the slider keeps showing its level while muted.
    veska::slider(ui, level, 0, 1, veska::handler_fn(cc_volume),
                  {.step = 0.01f,
                   .width = width - 20,
                   .size = veska::Slider_Size::Large,
                   .icon = cc_volume_icon(level, snap->muted),
                   .label = "Volume",
                   .on_icon = veska::box_msg(cc_msg(Cc_Kind::Mute)),
                   .icon_label = "Mute",
                   .icon_pressed = snap->muted,
                   .key = key ^ 6});
    // Drawn before the card is closed, so the microphone shares it, with the width inside the
    // padding.
    if (snap->input_ok) microphone_rows(s, ui, key ^ 0x40, width - 20);
    veska::end(ui);
}

// Brings its own column but no card background, so it can sit in the sound card or elsewhere. It
// checks the services itself but not input_ok, which sound_section tests before calling.
void microphone_rows(State& s, veska::Ui& ui, std::uint64_t key, float width) {
    const Services_Snapshot* snap = s.services.get();
    if (!shelld_up(snap)) return;
    Cc_State& cc = s.cc;
    // The gap is the one cc_card uses, which keeps the spacing even when these rows are nested in
    // the sound card.
    veska::container(ui, {.gap = 9.0f, .align = veska::Align::Stretch, .width = width}, key);
    header_row(ui, "Microphone", key ^ 1);
    std::string label = device_label(snap->input_port, snap->input_description);
    if (snap->inputs.size() >= 2) {
        Node chip =
            veska::menu_chip(ui, label, cc.input_menu, veska::box_msg(cc_msg(Cc_Kind::Input_Menu)), false, 0, key ^ 3);
        veska::set_describe(ui.tree, chip, "microphone");
        const std::uint64_t mk = key ^ (cc.menus_opened << 32) ^ 4;
        if (veska::menu(ui, chip, cc.input_menu, veska::box_msg(cc_msg(Cc_Kind::Close_Input_Menu)), {.key = mk})) {
            for (std::size_t i = 0; i < snap->inputs.size(); ++i) {
                const Audio_Device& d = snap->inputs[i];
                veska::menu_item(ui, cc_short_device(d.description),
                                 veska::box_msg(cc_msg(Cc_Kind::Input, std::int64_t(i))),
                                 {.checked = d.name == snap->input, .radio = true, .key = mk ^ (0x100 + i)});
            }
            veska::end(ui);
        }
    } else {
        veska::text(ui, label, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = key ^ 3});
    }
    veska::end(ui);
    // During a drag the held value is shown, so that the slider does not jump back to an older
    // snapshot. Otherwise the snapshot's volume is capped to the slider's range: 1.3 is drawn as
    // 1.0.
    float level = cc.holding[slot_input_volume] ? cc.held[slot_input_volume] : float(std::min(snap->input_volume, 1.0));
    veska::slider(ui, level, 0, 1, veska::handler_fn(cc_input_volume),
                  {.step = 0.01f,
                   .width = width,
                   .size = veska::Slider_Size::Large,
                   .icon = snap->input_muted || level <= 0 ? veska::Icon::Mic_Off : veska::Icon::Mic,
                   .label = "Microphone volume",
                   .on_icon = veska::box_msg(cc_msg(Cc_Kind::Input_Mute)),
                   .icon_label = "Mute the microphone",
                   .icon_pressed = snap->input_muted,
                   .key = key ^ 5});
    if (!snap->input_in_use_by.empty()) {
        veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::xs, .align = veska::Align::Center},
                         key ^ 6);
        veska::icon(ui, veska::Icon::Mic, {.size = 14, .key = key ^ 7});
        veska::text(ui, mic_in_use_text(snap->input_in_use_by), {.role = veska::Text_Role::Caption, .key = key ^ 8});
        veska::end(ui);
    }
    veska::end(ui);
}

// Shown only while a player is known. The row holds a music badge, two lines of text and three
// transport buttons.
void media_section(State& s, veska::Ui& ui, std::uint64_t key, float width) {
    const Services_Snapshot* snap = s.services.get();
    if (!shelld_up(snap) || snap->player.empty()) return;
    const veska::Theme& th = ui.tree.theme;
    // An lg radius of 12 gives 16 here, the same as card_radius in cc_view.cpp, which is private
    // to that file; change both together.
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = 12.0f,
                      .padding = 10.0f,
                      .align = veska::Align::Center,
                      .width = width,
                      .bg = th.color.fill,
                      .radius = th.radius.lg * 16 / 12},
                     key);
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::Center,
                      .width = 46,
                      .height = 46,
                      .bg = th.color.primary_container,
                      .radius = th.radius.lg * 10 / 12},
                     key ^ 1);
    veska::icon(ui, veska::Icon::Music, {.size = 20, .key = key ^ 2});
    veska::end(ui);
    // The text column takes the width left between badge and buttons, and both lines are cut with
    // an ellipsis instead of wrapping.
    veska::container(ui, {.gap = 2.0f, .flex = 1}, key ^ 3);
    auto lines = cc_media_lines(*snap);
    veska::text(ui, lines.first,
                {.role = veska::Text_Role::Label, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = key ^ 4});
    veska::text(ui, lines.second,
                {.role = veska::Text_Role::Caption,
                 .muted = true,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .key = key ^ 5});
    veska::end(ui);
    // Keeps the three buttons alike. A command the player does not offer leaves its button in
    // place but disabled, so the row does not shift.
    auto control = [&](std::string_view label, veska::Icon icon, Cc_Kind kind, bool can, std::uint64_t k) {
        veska::button(ui, label, veska::box_msg(cc_msg(kind)),
                      {.variant = veska::Button_Variant::Ghost,
                       .disabled = !can,
                       .icon = icon,
                       .icon_only = true,
                       .key = key ^ k});
    };
    // Any status other than exactly "Playing" shows Play. Both faces send Play_Pause and use key
    // 7, so it remains one button when its label changes.
    bool playing = snap->status == "Playing";
    control("Previous", veska::Icon::Skip_Back, Cc_Kind::Previous, snap->can_prev, 6);
    control(playing ? "Pause" : "Play", playing ? veska::Icon::Pause : veska::Icon::Play, Cc_Kind::Play_Pause,
            snap->can_play_pause, 7);
    control("Next", veska::Icon::Skip_Forward, Cc_Kind::Next, snap->can_next, 8);
    veska::end(ui);
}

// The artist appears only beside a title. "Song" by "Ann" gives "Song" and "Ann · Player"; without
// an artist the second line is "Player"; without a title both lines are the player's name.
std::pair<std::string, std::string> cc_media_lines(const Services_Snapshot& snap) {
    std::string first = snap.title.empty() ? snap.player_name : snap.title;
    std::string second =
        !snap.artist.empty() && !snap.title.empty() ? snap.artist + " \u00b7 " + snap.player_name : snap.player_name;
    return {first, second};
}

}  // namespace tanvo_shell
