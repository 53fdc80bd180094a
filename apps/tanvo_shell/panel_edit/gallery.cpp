// The applet gallery: the built-in applets by group and the applets of installed apps, with
// a search; a tile adds its applet to the end of the zone the gallery was opened for.
#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/panel_edit/panel_edit.hpp"
#include "apps/tanvo_shell/panel_edit/panel_edit_view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Bar;
using veska::Icon;

namespace {

// Changes ASCII letters and leaves other bytes alone, so UTF-8 text stays intact but accented
// capitals keep their case.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// `query` must already be in lower case, as panel_gallery_query leaves it; the two texts are
// lowered here. An empty query matches everything.
bool matches(std::string_view query, std::string_view name, std::string_view about) {
    return query.empty() || lower(name).find(query) != std::string::npos ||
           lower(about).find(query) != std::string::npos;
}

// Looks through all zones, so an applet sitting in another zone than the gallery's still counts as
// present.
bool on_bar(const Bar& bar, std::string_view id) {
    return std::ranges::any_of(bar.zones, [&](const auto& z) { return std::ranges::find(z, id) != z.end(); });
}

// Returns how many tiles it drew, which lets panel_gallery tell that no group had a match. An
// empty group draws no heading either.
int section(veska::Ui& ui, const Bar& bar, std::string_view title, const std::vector<Gallery_Item>& items,
            std::uint64_t key) {
    if (items.empty()) return 0;
    veska::text(ui, title, {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 1});
    // Room for two tiles of 240 and the gap of 8, which is also the popover's 520 less its padding
    // of 16 on both sides.
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = 8.0f, .width = 488}, key ^ 2);
    for (const Gallery_Item& it : items) {
        // The hash doubles as the message's value, since the event carries a number; gallery_add
        // turns it back into an id.
        const std::uint64_t h = fnv1a(it.id), k = key ^ (h * fnv_prime);
        const bool here = on_bar(bar, it.id);
        veska::Node tile = veska::container(
            ui, {.axis = veska::Axis::Row, .gap = 10.0f, .padding = 6.0f, .align = veska::Align::Center, .width = 240},
            k);
        veska::container(
            ui, {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = 32, .height = 32}, k ^ 1);
        veska::icon(ui, it.icon, {.size = 20, .key = k ^ 2});
        veska::end(ui);
        veska::container(ui, {.gap = 2.0f, .flex = 1}, k ^ 3);
        veska::text(ui, it.name,
                    {.role = veska::Text_Role::Label, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = k ^ 4});
        veska::text(ui, here ? std::string_view("On this bar") : std::string_view(it.about),
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .key = k ^ 5});
        veska::end(ui);
        if (here) veska::icon(ui, Icon::Check, {.key = k ^ 6});
        veska::end(ui);
        // A tile already on the bar gets no click handler. This is where a second copy is held
        // back, as gallery_add appends without looking for the id.
        if (!here)
            veska::clickable(ui, tile,
                             {.on_click = veska::box_msg(
                                  Msg{Panel_Event{.kind = Panel_Kind::Gallery_Add, .value = std::int64_t(h)}}),
                              .label = std::format("Add {}", it.name)});
    }
    veska::end(ui);
    return int(items.size());
}

}  // namespace

// An id not in the table gets the general window icon, the same one the taskbar has.
veska::Icon panel_applet_glyph(std::string_view id) {
    static constexpr std::pair<std::string_view, Icon> glyphs[] = {
        {"taskbar", Icon::App_Window},
        {"tray", Icon::Wifi},
        {"launcher", Icon::Layout_Grid},
        {"overview", Icon::Table},
        {"workspaces", Icon::Columns_3},
        {"clock", Icon::Clock},
        {"control_centre", Icon::Sliders_Horizontal},
        {"notifications", Icon::Bell},
        {"volume", Icon::Volume_2},
        {"recorder", Icon::Circle_Dot},
        {"microphone", Icon::Mic},
        {"battery", Icon::Battery_Medium},
        {"weather", Icon::Cloud_Sun},
        {"sysmon", Icon::Cpu},
        {"backups", Icon::Hard_Drive},
        {"power", Icon::Power},
        {"clipboard", Icon::Clipboard},
        {"notes", Icon::File_Text},
        {"tiling", Icon::Panel_Left},
        {"display", Icon::Monitor},
        {"remote", Icon::Eye},
        {"settings", Icon::Settings},
    };
    for (auto [name, icon] : glyphs)
        if (name == id) return icon;
    return Icon::App_Window;
}

// "  Clo " becomes "clo", which then finds "Clock". The state keeps the text as typed, so this has
// to run before matching.
std::string panel_gallery_query(std::string_view typed) {
    return lower(conf::trim(typed));
}

// Keeps the catalogue's order and copies the texts, so the items don't depend on the catalogue
// rows.
std::vector<Gallery_Item> panel_gallery_items(panelconf::Applet_Group group, std::string_view query) {
    std::vector<Gallery_Item> out;
    for (const panelconf::Catalogue_Row& r : panelconf::applet_catalogue)
        if (r.group == group && matches(query, r.name, r.about))
            out.push_back({std::string(r.id), std::string(r.name), std::string(r.about), panel_applet_glyph(r.id)});
    return out;
}

// Gives an empty list while `s.apps` is null.
std::vector<Gallery_Item> panel_gallery_apps(const State& s, std::string_view query) {
    std::vector<Gallery_Item> out;
    if (!s.apps) return out;
    // The map is sorted by id. An id a zone line can't hold as one item is not offered.
    for (const auto& [id, entry] : s.apps->applets) {
        if (!panel_applet_id_ok(id)) continue;
        // The description is the same for every app applet and is searched as well, so typing
        // "installed" lists them all.
        Gallery_Item it{id, panel_applet_name(s, id), "From an app you installed", Icon::App_Window};
        if (matches(query, it.name, it.about)) out.push_back(std::move(it));
    }
    return out;
}

void panel_gallery(State& s, veska::Ui& ui, const Bar& bar, veska::Node root, const std::array<veska::Node, 3>& zones) {
    // The clamp keeps the index inside `zones`. A zone without a node falls back to `root`, so the
    // popover still has an anchor.
    const int zone = int(std::clamp<std::int64_t>(s.gallery_zone, 0, 2));
    veska::Node anchor = zones[std::size_t(zone)] != veska::no_node ? zones[std::size_t(zone)] : root;
    // panel_gallery_open raises the generation, so each opening has new keys, and the surface tag
    // separates bars.
    const std::uint64_t key = ui.surface_tag ^ (s.gallery_gen << 40) ^ word("gallery");
    // Nothing has to be closed when this returns false; otherwise the three ends at the bottom
    // close the scroll area, the padded column and the popover.
    if (!veska::popover(ui, anchor, true, veska::box_msg(Msg{Panel_Event{.kind = Panel_Kind::Gallery_Close}}),
                        {.placement = popup_side(bar.edge), .key = key}))
        return;
    veska::container(ui, {.gap = 12.0f, .padding = 16.0f, .width = 520}, key ^ 1);
    veska::text(ui, "Add applets", {.role = veska::Text_Role::Title, .key = key ^ 2});
    veska::text(ui, std::format("To the {} of the {}", zone_name(bar, zone), lower(bar_kind_name(bar))),
                {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 3});
    veska::text_input(ui, {.value = &s.gallery_search,
                           .placeholder = "Search applets",
                           .on_change = veska::handler_fn(panel_on_search),
                           .label = "Search applets",
                           .key = key ^ 4});
    // The title and the search field stay outside the scroll area, so they remain in view while
    // long results scroll.
    veska::scroll(ui, {.gap = 10.0f, .max_height = 420}, key ^ 5);
    const std::string query = panel_gallery_query(s.gallery_query);
    int shown = 0;
    for (std::size_t g = 0; g < 3; ++g)
        shown += section(ui, bar, panelconf::applet_group_names[g],
                         panel_gallery_items(panelconf::Applet_Group(g), query), key ^ (0x10 + g));
    shown += section(ui, bar, "From your apps", panel_gallery_apps(s, query), key ^ 0x20);
    // Shown when every section, app applets included, came back empty.
    if (shown == 0)
        veska::text(ui, "No applets match your search.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 6});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
