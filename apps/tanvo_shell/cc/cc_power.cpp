// The Power card and page of the Control Centre, the brightness card, and the bar's power
// and battery applets.
#include <algorithm>
#include <cmath>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/shellipc/shellipc.hpp"
#include "apps/tanvo_shell/cc/cc_view.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/applets/quick.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using veska::Node;

namespace {

// Adding 0.5 before the floor rounds halves up: 79.5 reads "80%" and 79.4 reads "79%".
std::string percent_text(double p) {
    return std::to_string(int(std::floor(p + 0.5))) + "%";
}

// Words for the confirming button on the power page. Lock, Suspend and None fall to the empty
// string, so another action that asks first needs a case here and a question in cc_power_page.
std::string_view action_label(Power_Action a) {
    switch (a) {
        case Power_Action::Shut_Down:
            return "Shut down";
        case Power_Action::Restart:
            return "Restart";
        case Power_Action::Log_Out:
            return "Log out";
        default:
            return "";
    }
}

// Messages such as Cancel, Confirm and the menu's toggle carry no action of their own, so the
// default of None serves them. Only the rows of the page pass one.
Msg power_msg(Cc_Kind kind, Power_Action a = Power_Action::None) {
    return Cc{.kind = kind, .action = a};
}

// Gives the widget the focus the update asked for, once.
void take_focus(State& s, veska::Ui& ui, Node n, std::uint64_t which) {
    // The request stays in s.cc.focus until the widget with the matching tag is drawn and present
    // in the tree, so a draw without that widget doesn't lose it.
    if (s.cc.focus != which || !veska::node_get(ui.tree, n)) return;
    veska::set_focus(ui, n, true);
    // Without this reset each redraw would pull the focus back here after the user had moved it.
    s.cc.focus = 0;
}

}  // namespace

// Only charge and power source decide the icon. On battery, 19.9 is Low, 20 is Medium and 70 is
// Full.
veska::Icon battery_icon(const Services_Snapshot& snap) {
    // The limit of 99.5 agrees with percent_text, which shows "100%" from there on, so a
    // plugged-in battery stops showing as charging when its label reaches 100%.
    if (!snap.on_battery && snap.percentage < 99.5) return veska::Icon::Battery_Charging;
    if (snap.percentage < 20) return veska::Icon::Battery_Low;
    if (snap.percentage < 70) return veska::Icon::Battery_Medium;
    return veska::Icon::Battery_Full;
}

// Draws the battery line and the mode switch as one card. Either half can be absent: a machine
// without a battery gets the heading "Power mode" in place of the charge.
void power_section(veska::Ui& ui, const Services_Snapshot* snap, std::uint64_t key, float width) {
    if (!shelld_up(snap)) return;
    auto modes = cc_power_modes(snap);
    // This has to come before cc_card opens the card. With neither half to show, returning here
    // leaves no empty card and no container without its end.
    if (!snap->battery && modes.empty()) return;
    cc_card(ui, width, key);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .align = veska::Align::Center},
                     key ^ 1);
    if (snap->battery) {
        veska::icon(ui, battery_icon(*snap), {.size = 18, .key = key ^ 2});
        veska::text(ui, percent_text(snap->percentage), {.role = veska::Text_Role::Label, .key = key ^ 3});
        // A time of zero or less counts as no estimate, and the note then names only the power
        // source: "on battery" or "plugged in".
        std::string note = snap->on_battery
                               ? (snap->time_to_empty > 0 ? "\u00b7 " + cc_duration(snap->time_to_empty) + " left"
                                                          : std::string("\u00b7 on battery"))
                               : (snap->time_to_full > 0 ? "\u00b7 full in " + cc_duration(snap->time_to_full)
                                                         : std::string("\u00b7 plugged in"));
        veska::text(ui, note, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = key ^ 4});
    } else {
        veska::text(ui, "Power mode", {.role = veska::Text_Role::Label, .key = key ^ 3});
    }
    veska::end(ui);
    if (!modes.empty()) {
        // Labels and icons are filled in the same pass, so one index means the same mode in both
        // lists and in selected.
        std::vector<std::string_view> labels;
        std::vector<veska::Icon> icons;
        // Stays at -1, which is no mode's index, when the current profile matches none of the
        // names.
        std::int64_t selected = -1;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            labels.push_back(modes[i].label);
            icons.push_back(modes[i].icon);
            if (modes[i].name == snap->profile) selected = std::int64_t(i);
        }
        // The control is 20 narrower than the card: the battery popover passes 316, which gives
        // 296.
        veska::segmented(ui, selected, labels, veska::handler_fn(cc_power_mode),
                         {.icons = icons, .label = "Power mode", .width = width - 20, .key = key ^ 5});
    }
    veska::end(ui);
}

void brightness_section(State& s, veska::Ui& ui, std::uint64_t key, float width) {
    const Services_Snapshot* snap = s.services.get();
    if (!shelld_up(snap) || !snap->brightness_ok) return;
    cc_card(ui, width, key);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .align = veska::Align::Center},
                     key ^ 1);
    veska::text(ui, "Brightness", {.role = veska::Text_Role::Label, .key = key ^ 2});
    veska::spacer(ui, 0, key ^ 3);
    veska::text(ui, "Built-in screen", {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 4});
    veska::end(ui);
    // While the slot is being held the slider shows the held value, so a snapshot that still
    // carries an older level can't move the thumb back.
    float level = s.cc.holding[slot_brightness] ? s.cc.held[slot_brightness] : float(snap->brightness);
    veska::slider(ui, level, 0, 1, veska::handler_fn(cc_brightness),
                  {.step = 0.01f,
                   .width = width - 20,
                   .size = veska::Slider_Size::Large,
                   .icon = veska::Icon::Sun,
                   .label = "Brightness",
                   .key = key ^ 5});
    veska::end(ui);
}

// The result keeps the order of the list and points into it, so it holds only as long as the list
// lives and isn't changed. cc_power_page rebuilds it on each draw and doesn't store it.
std::vector<const Inhibitor*> cc_blocking(const std::vector<Inhibitor>& list) {
    std::vector<const Inhibitor*> out;
    for (const Inhibitor& i : list)
        if (shellipc::holds_power_back(i.what, i.mode)) out.push_back(&i);
    return out;
}

// Shows one of two states, chosen by cc.asking: the list of actions, or the question for the
// action picked. The bar's popover passes false for header and so gets the same content without
// the title.
void cc_power_page(State& s, veska::Ui& ui, std::uint64_t key, bool header) {
    const Services_Snapshot* snap = s.services.get();
    const veska::Theme& th = ui.tree.theme;
    Cc_State& cc = s.cc;
    if (header) cc_page_header(ui, "Power", key ^ 1);
    if (cc.asking == Power_Action::None) {
        veska::container(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch}, key ^ 2);
        // A click only sends the action as a message; nothing is carried out while drawing. The
        // fixed k of each row keeps its key the same when another row is left out.
        auto row = [&](std::string_view label, veska::Icon icon, Power_Action a, bool disabled, std::uint64_t tag,
                       std::uint64_t k) {
            Node n = veska::list_row(ui, label,
                                     {.on_click = veska::box_msg(power_msg(Cc_Kind::Power, a)),
                                      .icon = icon,
                                      .disabled = disabled,
                                      .tag = tag,
                                      .key = key ^ k});
            take_focus(s, ui, n, tag);
        };
        // Without shelld, Lock stays in place but is disabled, while Suspend, Restart and Shut
        // down disappear. Log out is offered in both cases.
        row("Lock", veska::Icon::Lock, Power_Action::Lock, !shelld_up(snap), 0, 3);
        if (shelld_up(snap) && snap->can_suspend) row("Suspend", veska::Icon::Moon, Power_Action::Suspend, false, 0, 4);
        row("Log out", veska::Icon::Log_Out, Power_Action::Log_Out, false, cc_focus_log_out, 5);
        if (shelld_up(snap) && snap->can_reboot)
            row("Restart", veska::Icon::Rotate_Ccw, Power_Action::Restart, false, cc_focus_restart, 6);
        if (shelld_up(snap) && snap->can_power_off)
            row("Shut down", veska::Icon::Power, Power_Action::Shut_Down, false, cc_focus_shut_down, 7);
        veska::end(ui);
        return;
    }
    veska::container(ui,
                     {.gap = veska::Space_Token::sm,
                      .padding = 12.0f,
                      .align = veska::Align::Stretch,
                      .bg = th.color.fill,
                      .radius = th.radius.lg},
                     key ^ 8);
    // Any action other than Shut down and Restart is asked about as a log out.
    std::string_view question = cc.asking == Power_Action::Shut_Down ? "Shut down now?"
                                : cc.asking == Power_Action::Restart ? "Restart now?"
                                                                     : "Log out now?";
    veska::text(ui, question, {.role = veska::Text_Role::Label, .key = key ^ 9});
    auto blocking = cc_blocking(cc.inhibitors);
    // Each blocker uses k, k + 1 and k + 2 and then steps by 4: 0x40 to 0x42, next 0x44 to 0x46.
    // That keeps clear of the keys 1 to 12 used by the rest of the page.
    std::uint64_t k = 0x40;
    for (const Inhibitor* i : blocking) {
        veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::xs, .align = veska::Align::Center},
                         key ^ k);
        veska::icon(ui, veska::Icon::Info, {.size = 14, .key = key ^ (k + 1)});
        veska::text(ui, i->why.empty() ? "Still working: " + i->who : "Still working: " + i->who + ", " + i->why,
                    {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ (k + 2)});
        veska::end(ui);
        k += 4;
    }
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = veska::Space_Token::sm,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::End},
                     key ^ 10);
    Node cancel = veska::button(ui, "Cancel", veska::box_msg(power_msg(Cc_Kind::Cancel)),
                                {.variant = veska::Button_Variant::Ghost, .tag = cc_focus_cancel, .key = key ^ 11});
    // The confirming button has no focus tag, so a requested focus can land only on Cancel in this
    // state.
    take_focus(s, ui, cancel, cc_focus_cancel);
    std::string label(action_label(cc.asking));
    // Blockers warn but don't prevent: the label becomes "Restart anyway", and the message sent is
    // the same Confirm.
    if (!blocking.empty()) label += " anyway";
    veska::button(ui, label, veska::box_msg(power_msg(Cc_Kind::Confirm)),
                  {.variant = veska::Button_Variant::Danger, .key = key ^ 12});
    veska::end(ui);
    veska::end(ui);
}

void power_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key) {
    // The menu belongs to one surface, so with several bars only the one whose tag was stored
    // shows it. Zero stands for closed and must not match a surface.
    bool open = s.cc.power_menu_surface != 0 && s.cc.power_menu_surface == ui.surface_tag;
    Node b = veska::button(ui, "Power", veska::box_msg(power_msg(Cc_Kind::Power_Toggle)),
                           {.variant = veska::Button_Variant::Ghost,
                            .icon = veska::Icon::Power,
                            .icon_only = true,
                            .pressed = open,
                            .key = key});
    // The count of openings goes into the bits from 40 up, so the first opening flips bit 40 and
    // the second bit 41. Each opening thus has new keys, and its widgets don't take over those of
    // the last one.
    const std::uint64_t base = key ^ (s.cc.power_menus_opened << 40) ^ 3;
    // When popover returns false there is nothing to end. When it returns true, the two ends below
    // close the inner container and then the popover.
    if (!veska::popover(ui, b, open, veska::box_msg(power_msg(Cc_Kind::Power_Close)),
                        {.placement = popup_side(bar.edge), .key = base}))
        return;
    veska::container(ui, {.gap = 10.0f, .padding = 12.0f, .align = veska::Align::Stretch, .width = 280}, base ^ 1);
    cc_power_page(s, ui, base ^ 0x10, false);
    veska::end(ui);
    veska::end(ui);
}

void battery_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, bool icon_only) {
    const Services_Snapshot* snap = s.services.get();
    if (!shelld_up(snap) || !snap->battery) return;
    // The quick popovers share one surface and one selector, so both must match before this one
    // counts as open.
    bool open = s.quick_surface == ui.surface_tag && s.quick_which == Quick_Which::Battery;
    std::string label = percent_text(snap->percentage);
    // Scrolling over the button changes the brightness only where the snapshot has a usable one;
    // otherwise the handler is left empty.
    Node b = veska::button(ui, label,
                           veska::box_msg(Msg{Quick_Event{.kind = Quick_Kind::Toggle, .which = Quick_Which::Battery}}),
                           {.variant = veska::Button_Variant::Ghost,
                            .icon = battery_icon(*snap),
                            .icon_only = icon_only,
                            .pressed = open,
                            .on_scroll = snap->brightness_ok ? veska::handler_fn(quick_brightness_scrolled)
                                                             : veska::Handler<veska::Scroll>{},
                            .key = key});
    // The icon-only form shows no text, so the description spells it out, as in "battery 80%, on
    // battery".
    veska::set_describe(ui.tree, b, "battery " + label + ", " + (snap->on_battery ? "on battery" : "plugged in"));
    const std::uint64_t base = key ^ (s.quick_opened << 40) ^ 1;
    if (!veska::popover(ui, b, open,
                        veska::box_msg(Msg{Quick_Event{.kind = Quick_Kind::Close, .which = Quick_Which::None}}),
                        {.placement = popup_side(bar.edge), .key = base}))
        return;
    // 340 less the padding of 12 on both sides leaves the 316 handed to the two cards.
    veska::container(ui, {.gap = 10.0f, .padding = 12.0f, .align = veska::Align::Stretch, .width = 340}, base ^ 2);
    // The sections flip only low bits of the key they get, so the offsets 0x10 and 0x20 keep their
    // widgets' keys apart.
    power_section(ui, snap, base ^ 0x10, 316);
    brightness_section(s, ui, base ^ 0x20, 316);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
