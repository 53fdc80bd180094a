/*
 * Decides whether each program icon and status item of a bar's tray stands on the bar or in an
 * overflow popover, and draws both places. tray_view draws what belongs on the bar, counts the
 * rest and adds a button for the popover when that count is not zero. Buttons and menu entries
 * send Status_Event messages to status_update, which either changes the open popup recorded in
 * State or returns a command that writes a bar option. Later builds read those options again to
 * place the items. An open popup belongs to the surface it was opened from, so other bars do not
 * draw it.
 */
#include "apps/tanvo_shell/tray/status.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/conf/conf.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_view.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/overview/tiling.hpp"
#include "apps/tanvo_shell/tray/tray_bar.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Bar;
using panelconf::Edge;

namespace {

// Also used when a choice is written: status_update stores nothing for a choice equal to this
// default, so changing a default changes what bars without the option show.
Status_Show default_show(std::string_view kind) {
    return kind == "display" ? Status_Show::Auto : Status_Show::Shown;
}

std::string_view trimmed(std::string_view v) {
    return conf::trim(v);
}

// The ids of "tray.hidden": trimmed, empty ones dropped.
std::vector<std::string_view> hidden_ids(const Bar& bar) {
    // Holds views and not copies, so the ids must be used before the option's text changes;
    // status_update finishes its joined string before it asks for the write.
    std::vector<std::string_view> out;
    auto v = panelconf::first_option(bar, "tray.hidden");
    if (!v) return out;
    std::string_view rest = *v;
    // Handles the last part before leaving, as substr up to npos takes all that is left. "mail ,
    // ,chat," gives "mail" and "chat"; the blank part and the one after the last comma are
    // dropped.
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view part = trimmed(rest.substr(0, comma));
        if (!part.empty()) out.push_back(part);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

Status_Show status_show(const Bar& bar, std::string_view kind) {
    std::string key = "tray." + std::string(kind);
    if (auto v = panelconf::first_option(bar, key)) {
        std::string_view t = trimmed(*v);
        // The position in status_show_names is cast straight to Status_Show, so the array and the
        // enum must keep the same order. A word that is not in the array, such as "maybe", falls
        // through to the default.
        for (std::size_t i = 0; i < status_show_names.size(); ++i)
            if (t == status_show_names[i]) return Status_Show(i);
    }
    return default_show(kind);
}

bool status_in(const Bar& bar, std::string_view kind) {
    // Whole entries are compared, so a zone holding "volumes" does not take "volume" out of the
    // tray.
    for (const auto& z : bar.zones)
        if (std::ranges::find(z, kind) != z.end()) return false;
    return true;
}

bool status_app_hidden(const Bar& bar, std::string_view app) {
    // Programs without an id cannot be listed, since hidden_ids drops empty parts; their icons
    // therefore stay on the bar.
    if (app.empty()) return false;
    const std::vector<std::string_view> ids = hidden_ids(bar);
    return std::ranges::find(ids, app) != ids.end();
}

// Opening and closing popups only changes State and returns an empty command. Set, Hide_App and
// Show_App return the command of bar_option_write, or an empty one when the event names nothing
// usable.
veska::Cmd<Msg> status_update(State& s, const Status_Event& e, std::uint64_t from,
                              std::span<const veska::Screen> screens) {
    switch (e.kind) {
        case Status_Kind::Overflow:
            // status_overflow is the surface whose popover is open, 0 for none. A click from the
            // same surface closes it, one from another bar moves it there. The generation grows
            // only on opening, which gives each newly opened popover a key of its own.
            if (s.status_overflow != from) {
                s.status_overflow = from;
                ++s.status_overflow_gen;
            } else {
                s.status_overflow = 0;
            }
            return {};
        case Status_Kind::Overflow_Close:
            s.status_overflow = 0;
            return {};
        case Status_Kind::Menu:
            // status_menu stores the index plus one, so that 0 can mean "no menu": index 1 is kept
            // as 2. The same item on another surface reopens there instead of closing.
            if (s.status_menu != e.index + 1 || s.status_menu_surface != from) {
                s.status_menu = e.index + 1;
                s.status_menu_surface = from;
                ++s.status_menu_gen;
            } else {
                s.status_menu = 0;
            }
            return {};
        case Status_Kind::Menu_Close:
            s.status_menu = 0;
            return {};
        case Status_Kind::Set: {
            // The menu closes before the event is checked, so a choice that is then rejected still
            // closes it.
            s.status_menu = 0;
            // The sign is tested before the cast, since a negative index would turn into a huge
            // unsigned one.
            if (e.index < 0 || std::size_t(e.index) >= status_items.size()) return {};
            std::string_view kind = status_items[std::size_t(e.index)];
            std::size_t show = std::size_t(e.show);
            if (show >= status_show_names.size()) return {};
            // A default choice is passed on as an empty value, so the option does not stay in the
            // file: Shown is empty for volume but "shown" for display, whose default is Auto.
            std::string_view value = e.show == default_show(kind) ? std::string_view() : status_show_names[show];
            return bar_option_write(s, from, "tray." + std::string(kind), value, screens);
        }
        case Status_Kind::Hide_App:
        case Status_Kind::Show_App: {
            Tray_Menu_Close close;
            tray_update(s, close, from);
            // The event carries only the item's number, so the program's id is looked up and
            // copied here. An item that has gone meanwhile or has no id leaves this empty, and
            // nothing is written.
            std::string app;
            for (const auto& it : s.tray.items)
                if (it->id == e.item) app = it->app;
            auto place = bar_of_surface(s, from, screens);
            if (app.empty() || !place) return {};
            std::string joined;
            // Rebuilds the whole list without the program and then, for Hide_App, puts it at the
            // end, so it is never listed twice. Hiding "chat" in "mail,chat ,, news" gives "mail,
            // news, chat".
            for (std::string_view id : hidden_ids(*place->bar)) {
                if (id == app) continue;
                joined += (joined.empty() ? "" : ", ") + std::string(id);
            }
            if (e.kind == Status_Kind::Hide_App) joined += (joined.empty() ? "" : ", ") + app;
            return bar_option_write(s, from, "tray.hidden", joined, screens);
        }
    }
    return {};
}

namespace {

// Mixed into an item's key by XOR so that its box, view and menu get different keys.
constexpr std::uint64_t status_box_mark = 0x7374617475730001ull, status_view_mark = 0x7374617475730000ull,
                        status_menu_mark = 0x7374617475730009ull;

// One status item in its cell, with its context menu; false when the view drew nothing.
void status_item_view(State& s, veska::Ui& ui, const Bar& bar, int index, std::uint64_t key, const Lane_Layout& lane,
                      float size) {
    std::string_view kind = status_items[std::size_t(index)];
    const std::uint64_t k = key ^ fnv1a(kind);
    veska::Container_Opts o{.axis = veska::Axis::Row, .align = veska::Align::Center, .justify = veska::Justify::Center};
    if (lane.side) o.width = size;
    if (lane.across) o.height = size;
    veska::Node box = veska::container(ui, o, k ^ status_box_mark);
    const veska::Msg_Box context = veska::box_msg(Msg{Status_Event{.kind = Status_Kind::Menu, .index = index}});
    if (kind == "tiling") tiling_view(s, ui, bar, k ^ status_view_mark, context);
    if (kind == "clipboard") clipboard_view(s, ui, bar, k ^ status_view_mark, context);
    // The other kinds' views draw here as they come.
    if (s.status_menu == index + 1 && s.status_menu_surface == ui.surface_tag &&
        veska::menu(ui, box, true, veska::box_msg(Msg{Status_Event{.kind = Status_Kind::Menu_Close}}),
                    {.placement = popup_side(bar.edge), .key = (s.status_menu_gen << 40) ^ status_menu_mark ^ k})) {
        const Status_Show t = status_show(bar, kind);
        // Each entry reports the item's index and the choice it stands for; n only keeps the keys
        // of the entries apart.
        auto item = [&](std::string_view label, Status_Show show, std::uint64_t n) {
            veska::menu_item(ui, label, veska::box_msg(Msg{Status_Event{Status_Kind::Set, index, show, 0}}),
                             {.checked = t == show, .radio = true, .key = k ^ status_menu_mark ^ n});
        };
        item("Show on the bar", Status_Show::Shown, 1);
        // Only display offers Auto, because status_on_bar treats Auto as plainly shown for the
        // other kinds.
        if (kind == "display") item("Show while another screen is on", Status_Show::Auto, 2);
        item("Hide in the tray", Status_Show::Hidden, 3);
        veska::end(ui);
    }
    // A kind whose view drew nothing leaves the box without a first child; the box is then hidden
    // rather than left as a blank cell.
    const veska::Node_Data* d = veska::node_get(ui.tree, box);
    const bool empty = !d || !veska::node_get(ui.tree, d->first);
    veska::end(ui);
    veska::set_hidden(ui.tree, box, empty);
}

// Whether a status item is drawn on the bar (true) or counted in the overflow (false);
// nullopt when it is in neither.
std::optional<bool> status_on_bar(const State& s, const Bar& bar, std::string_view kind, std::size_t screens) {
    // An item placed in a zone of its own is neither drawn nor counted here, so it does not appear
    // twice on the bar.
    if (!status_in(bar, kind)) return std::nullopt;
    switch (status_show(bar, kind)) {
        case Status_Show::Shown:
            return true;
        case Status_Show::Auto:
            // With one screen a display item on Auto counts as hidden and can still be reached in
            // the overflow; from two screens on it stands on the bar.
            return kind != "display" || screens >= 2;
        case Status_Show::Hidden:
            // A hidden battery counts only while the services report one, so the overflow does not
            // announce an item that has nothing to show.
            if (kind == "battery" && !(s.services && s.services->shelld && s.services->battery)) return std::nullopt;
            return false;
    }
    return std::nullopt;
}

// Points away from the bar's edge, into the screen. The return after the switch covers a value
// outside the four edges.
veska::Icon chevron(Edge edge) {
    switch (edge) {
        case Edge::Top:
            return veska::Icon::Chevron_Down;
        case Edge::Bottom:
            return veska::Icon::Chevron_Up;
        case Edge::Left:
            return veska::Icon::Chevron_Right;
        case Edge::Right:
            return veska::Icon::Chevron_Left;
    }
    return veska::Icon::Chevron_Up;
}

}  // namespace

void tray_view(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen, std::uint64_t key,
               const Lane_Layout& lane_in, std::span<const veska::Screen> screens) {
    (void)screen;
    // A copy, since "tray.per_row" may change the number of lanes for the tray alone.
    Lane_Layout lane = lane_in;
    bool own_count = false;
    float icon_base = float(bar.size - 8);
    if (lane.side && !lane.dock) {
        char* end = nullptr;
        std::string per_text(panelconf::first_option(bar, "tray.per_row").value_or(""));
        long p = std::strtol(per_text.c_str(), &end, 10);
        // Takes only a whole positive number that differs from the bar's own count; "3x" leaves
        // end on the "x" and is ignored. The empty text needs its own test, as end then also
        // points at a terminator.
        if (!per_text.empty() && !*end && p > 0 && p != lane.lanes) {
            // Caps the count so that cells stay at least 28 wide with gaps of 4. With a thickness
            // of 100, 104 / 32 allows 3 lanes, so a wish for 6 becomes 3 and each cell is (100 -
            // 8) / 3, about 30.7. At least one lane remains.
            int per = int(std::min<long>(p, std::max(1L, long((lane.thickness + 4) / 32))));
            lane.lanes = per;
            own_count = true;
            icon_base = (lane.thickness - float(per - 1) * 4) / float(per);
        }
    }
    const std::uint64_t group_key = key ^ word("traygrp");
    Lane_Group group = lane_group(ui, lane, lane.lanes, group_key, veska::Justify::Start);
    int hidden = 0;
    for (auto& it : s.tray.items) {
        // Passive items are skipped before the hidden test, so they neither show nor add to the
        // overflow's count.
        if (it->status == Tray_Status::Passive) continue;
        if (status_app_hidden(bar, it->app)) {
            ++hidden;
            continue;
        }
        tray_icon_view(s, ui, bar, *it, key, lane, group.cell);
    }
    for (std::size_t i = 0; i < status_items.size(); ++i) {
        auto on = status_on_bar(s, bar, status_items[i], screens.size());
        if (!on) continue;
        if (*on)
            status_item_view(s, ui, bar, int(i), key, lane, group.cell);
        else
            ++hidden;
    }
    // Program chips (recording, focus, remote, microphone) join here as their views come.
    if (hidden > 0) {
        veska::Container_Opts o{
            .axis = veska::Axis::Row, .align = veska::Align::Center, .justify = veska::Justify::Center};
        if (group.cell > 0 && lane.side) o.width = group.cell;
        if (group.cell > 0 && lane.across) o.height = group.cell;
        veska::container(ui, o, key ^ word("trayovf"));
        const bool small = !lane.side && !lane.across && bar.style == panelconf::Style::Bar && bar.size < 44;
        veska::Node more =
            veska::button(ui, "More in the tray", veska::box_msg(Msg{Status_Event{.kind = Status_Kind::Overflow}}),
                          {.variant = veska::Button_Variant::Ghost,
                           .icon = chevron(bar.edge),
                           .icon_only = true,
                           .size = small ? veska::Button_Size::Small : veska::Button_Size::Regular,
                           .pressed = s.status_overflow == ui.surface_tag,
                           .key = key ^ word("traymore")});
        veska::set_describe(ui.tree, more, std::to_string(hidden) + " hidden");
        // Built only for the bar that opened it. The generation in the key makes a reopened
        // popover a new node instead of the previous one.
        if (s.status_overflow == ui.surface_tag &&
            veska::popover(ui, more, true, veska::box_msg(Msg{Status_Event{.kind = Status_Kind::Overflow_Close}}),
                           {.placement = popup_side(bar.edge), .key = key ^ (s.status_overflow_gen << 40) ^ 3})) {
            // Keys inside the popover derive from this one, which keeps its icons and items apart
            // from those drawn on the bar with key.
            const std::uint64_t pk = key ^ (s.status_overflow_gen << 40) ^ 3;
            veska::container(ui, {.gap = 10.0f, .padding = 12.0f, .width = 196}, pk ^ 0x10);
            veska::text(ui, "In the tray", {.role = veska::Text_Role::Label, .key = pk ^ 0x11});
            // The container's 196 less 12 of padding on both sides leaves 172, which is four lanes
            // of 40 and three gaps of 4. Change these numbers together.
            Lane_Layout four{.side = true, .lanes = 4, .thickness = 172, .lane = 40};
            Lane_Group g = lane_group(ui, four, 4, pk ^ 0x12, veska::Justify::Start);
            // Repeats the conditions of the counting loops above; if the two drift apart, the
            // button's count no longer matches what the popover holds.
            for (auto& it : s.tray.items)
                if (it->status != Tray_Status::Passive && status_app_hidden(bar, it->app))
                    tray_icon_view(s, ui, bar, *it, pk, four, g.cell);
            for (std::size_t i = 0; i < status_items.size(); ++i)
                if (auto on = status_on_bar(s, bar, status_items[i], screens.size()); on && !*on)
                    status_item_view(s, ui, bar, int(i), pk, four, g.cell);
            // Looks for a first child, as a status item can be counted as hidden while its view
            // adds nothing.
            const veska::Node_Data* gd = veska::node_get(ui.tree, g.node);
            const bool empty = !gd || !veska::node_get(ui.tree, gd->first);
            veska::end(ui);
            veska::set_hidden(ui.tree, g.node, empty);
            veska::text(ui, "Right-click one to put it back on the bar.",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = pk ^ 0x13});
            // Closes the padded column and then the popover; the end after the block closes the
            // button's container whether or not the popover was built.
            veska::end(ui);
            veska::end(ui);
        }
        veska::end(ui);
    }
    if (!lane.dock) {
        // With its own lane count the icon size follows the width of one cell, otherwise the bar's
        // size less 8.
        float b = own_count ? icon_base : float(bar.size - 8);
        lane_icons(ui, group.node, std::nullopt, {}, lane_icon_size(b, 0.66f));
    }
    const veska::Node_Data* d = veska::node_get(ui.tree, group.node);
    const bool empty = !d || !veska::node_get(ui.tree, d->first);
    veska::end(ui);
    if (lane.side || lane.across) veska::set_hidden(ui.tree, group.node, empty);
}

}  // namespace tanvo_shell
