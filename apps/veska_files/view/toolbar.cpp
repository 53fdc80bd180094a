// The toolbar: back, forward and up, the path bar (crumbs, or a typed path with the
// folders that match it), the drive's or share's own button, search, the filter, and the
// toggles of hidden files, the two views, the preview, the commands and the settings.
#include <format>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/breadcrumbs.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// The breadcrumbs report the chosen crumb as the event's value, which goes into the message as it
// is.
Msg crumb_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Crumb{ev.value});
}
// Here the value describes the drag, so the crumb is taken from the event's tag instead. A drag of
// any kind but "files" yields an empty Msg.
Msg crumb_rest(const veska::Ev<veska::Drag_Rest>& ev) {
    if (ev.value.kind != "files") return Msg();
    return Msg(msg::Crumb_Rest{std::int64_t(ev.tag)});
}
// The text in the event is dropped because the field is bound to the window's own filter string;
// the message says only that it changed. The path handlers below do the same with path_text.
Msg filter_changed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Filter_Changed{});
}
Msg path_changed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Path_Changed{});
}
Msg path_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Path_Submit{});
}
Msg path_key(const veska::Ev<veska::Key_Press>& ev) {
    return Msg(msg::Path_Key{ev.value.key});
}

// Leaving pressed as nullopt makes a plain button, while true or false makes a toggle that shows
// its state. The tooltip hangs on the node that is returned.
veska::Node tool(veska::Ui& ui, std::string_view label, veska::Icon icon, Msg m, std::string_view tip,
                 bool disabled = false, std::optional<bool> pressed = std::nullopt, std::uint64_t key = 0) {
    veska::Node b = veska::button(ui, label, veska::box_msg(std::move(m)),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .disabled = disabled,
                                   .icon = icon,
                                   .icon_only = true,
                                   .pressed = pressed,
                                   .key = key});
    veska::tooltip(ui, b, tip);
    return b;
}

}  // namespace

bool up_enabled(std::string_view l) {
    if (l == "/" || l == "backup://") return false;
    if (!is_virtual(l)) return true;
    return l.starts_with("uri:") || l.starts_with("archive:/") || (l.starts_with("backup://") && l.size() > 9);
}

// Stands in for the crumbs while path_open is set. It needs a current window, since s.win is
// dereferenced unchecked, and the field edits w.path_text in place through its pointer.
void path_bar(State& s, veska::Ui& ui) {
    Window& w = *s.win;
    veska::Node field = veska::text_input(ui, {.value = &w.path_text,
                                               .placeholder = "Type a folder path",
                                               .on_change = veska::handler_fn(path_changed),
                                               .on_submit = veska::handler_fn(path_submit),
                                               .label = "Folder path",
                                               .flex = 1,
                                               .on_cancel = veska::box_msg(Msg(msg::Path_Cancel{})),
                                               .on_key = veska::handler_fn(path_key),
                                               .focus = true,
                                               .tag = 0x9A7B});
    // With no matches the field stands alone. Nothing has been opened yet, so this return needs no
    // end().
    if (w.path_matches.empty()) return;
    if (!veska::popover(ui, field, true, veska::box_msg(Msg(msg::Path_Cancel{})), {.min_width = 360})) return;
    veska::tree_view(ui, {.label = "Matching folders"}, 0x9A7C);
    for (std::size_t i = 0; i < w.path_matches.size(); ++i) {
        const std::string& m = w.path_matches[i];
        std::string_view last = base_name(m);
        veska::Tree_Item_Opts o;
        // The row number goes out with a hash of the folder's text, so a click can be checked
        // against the list as it stands when the message is handled.
        o.on_click = veska::box_msg(Msg(msg::Path_Pick{std::int64_t(i), std::int64_t(fnv1a(m))}));
        // path_pick is a row index, so a value outside the list, such as -1, highlights nothing.
        o.selected = std::int64_t(i) == w.path_pick;
        o.icon = veska::Icon::Folder;
        // Keys start at 1, which keeps the first row from getting key 0.
        o.key = i + 1;
        // A match with an empty last part is shown as "." so that its row is not blank.
        veska::tree_item(ui, last.empty() ? std::string_view(".") : last, o);
    }
    // Closes the tree view, then the popover. Both ends are owed only once popover() has returned
    // true.
    veska::end(ui);
    veska::end(ui);
}

void toolbar(State& s, veska::Ui& ui) {
    Window& w = *s.win;
    const std::string& l = w.path;
    veska::row(ui, {.gap = veska::Space_Token::xs, .padding = veska::Space_Token::sm, .align = veska::Align::Center},
               0x7001);
    tool(ui, "Back", veska::Icon::Arrow_Left, Msg(msg::Go_Back{}), "Back (Alt+Left)", w.back.empty());
    tool(ui, "Forward", veska::Icon::Arrow_Right, Msg(msg::Go_Fwd{}), "Forward (Alt+Right)", w.fwd.empty());
    tool(ui, "Up", veska::Icon::Arrow_Up, Msg(msg::Go_Up{}), "Enclosing folder (Alt+Up)", !up_enabled(l));

    if (w.path_open) {
        path_bar(s, ui);
    } else {
        // labels holds views rather than copies, so c has to stay alive until the breadcrumbs are
        // built.
        const Crumbs c = crumbs(s, l);
        std::vector<std::string_view> labels(c.labels.begin(), c.labels.end());
        veska::Node trail = veska::row(ui, {.gap = veska::Space_Token::xxs, .flex = 1}, 0x7002);
        veska::set_name(ui.tree, trail, "Location");
        veska::tooltip(ui, trail, "Type a path (Ctrl+L)");
        // Without labels the flexible row is still made, so it goes on filling the space between
        // the arrows and the tools to its right.
        if (!labels.empty())
            veska::breadcrumbs(ui, labels,
                               {.on_change = veska::handler_fn(crumb_chosen), .on_rest = veska::handler_fn(crumb_rest)},
                               "Location", 0x7003);
        veska::end(ui);
    }

    // Index 0 is a valid drive, hence the test for >= 0; a negative result means there is nothing
    // to eject here. The message pairs the index with removables_gen, so an index from an older
    // list can be recognised.
    if (const std::int64_t i = removable_at(s, l); i >= 0) {
        const Removable& r = s.removables[std::size_t(i)];
        veska::Node b =
            veska::button(ui, "Eject", veska::box_msg(Msg(msg::Drive_Act{Drive_Op::Eject, i, s.removables_gen})),
                          {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Hard_Drive, .key = 0x7004});
        veska::tooltip(ui, b, std::format("Unmount \u201c{}\u201d and power it off, ready to unplug", r.label));
    }
    // The index test must come first: a negative i cast to size_t would read far outside
    // network_places. A mount whose path is not a network path gets no button.
    if (const std::int64_t i = net_mount_at(s, l); i >= 0 && is_network_path(s.network_places[std::size_t(i)].path)) {
        veska::Node b =
            veska::button(ui, "Unmount", veska::box_msg(Msg(msg::Net_Unmount{i, s.net_gen})),
                          {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Link, .key = 0x7005});
        veska::tooltip(ui, b, std::format("Unmount \u201c{}\u201d", s.network_places[std::size_t(i)].label));
    }
    tool(ui, "Search", veska::Icon::Search, Msg(msg::Search_Toggle{}), "Search (Ctrl+Shift+F)", false,
         l == "search://");
    // Unlike the path field, which always asks for focus, this one asks only while w.filter_focus
    // is set.
    veska::text_input(ui, {.value = &w.filter,
                           .placeholder = "Filter",
                           .on_change = veska::handler_fn(filter_changed),
                           .label = "Filter this folder",
                           .width = 200,
                           .on_cancel = veska::box_msg(Msg(msg::Filter_Cancel{})),
                           .focus = w.filter_focus,
                           .tag = 0x7006});
    // The icon and the pressed state both follow show_hidden, which sits in State rather than in
    // the window, as preview_on does.
    tool(ui, "Show hidden files", s.show_hidden ? veska::Icon::Eye : veska::Icon::Eye_Off, Msg(msg::Toggle_Hidden{}),
         "Hidden files (Ctrl+H)", false, s.show_hidden);
    // The two view buttons send a fixed value instead of a toggle, so clicking the lit one asks
    // for the view already shown. Both read w.grid, so exactly one is lit.
    tool(ui, "List view", veska::Icon::List, Msg(msg::Set_Grid{false}), "List (Ctrl+1)", false, !w.grid);
    tool(ui, "Icon view", veska::Icon::Layout_Grid, Msg(msg::Set_Grid{true}), "Icons (Ctrl+2)", false, w.grid);
    tool(ui, "Preview", veska::Icon::Panel_Right, Msg(msg::Toggle_Preview{}), "Preview (Alt+P)", false, s.preview_on);
    tool(ui, "Commands", veska::Icon::Menu, Msg(msg::Palette_Open{}), "Commands (Ctrl+K)");
    tool(ui, "Settings", veska::Icon::Settings, Msg(msg::Settings_Open{}), "Settings (Ctrl+,)");
    // Closes the outer row 0x7001; the crumb row was closed inside its own branch.
    veska::end(ui);
}

}  // namespace veska_files
