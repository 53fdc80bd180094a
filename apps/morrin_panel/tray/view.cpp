// The tray's buttons in the bar and the open item's menu under (or over) it.
#include <algorithm>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notify/views.hpp"
#include "apps/morrin_panel/tray/tray.hpp"
#include "apps/notifypolicy/policy.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/image.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "wl/sni.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {


// The pixmap in the image cache under a key of its contents, so that a new icon is a new
// picture; empty when there is no renderer or no pixmap.
std::string pixmap_key(Ctx& ctx, int index, const wl::Sni_Info& info) {
    auto pix = wl::tq_sni_pixmap(index);
    if (!pix || !ctx.renderer) return {};
    // Every byte is mixed in, in order, so an item that redraws its icon under the same id gets
    // another key and not the cached old picture.
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : pix->rgba) h = (h ^ b) * 1099511628211ull;
    // An item with id "red" gets "sni:red:" and the hash; without an id its index stands in, to
    // keep nameless items apart.
    std::string key = (info.id.empty() ? "sni#" + std::to_string(index) : "sni:" + info.id) + ":" + std::to_string(h);
    // Pixels are loaded only when the key is not in the cache, so later builds reuse the picture.
    // A failed load returns an empty key, and applet_tray falls back to the monogram.
    if (!image_cache_find(*ctx.renderer, key) &&
        !image_load_pixels(*ctx.renderer, key, std::uint32_t(pix->width), std::uint32_t(pix->height), pix->rgba))
        return {};
    return key;
}

}  // namespace

// Builds one button per listed item, in the glue's order. The index goes into the widget id and
// the messages, so a click acts on whatever item has that index when tray_update handles it.
std::vector<View> applet_tray(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    std::vector<View> out;
    if (!p.tray.hosting && !p.tray.mirror) return out;
    float size = float(tray_icon_size(p.panel_height));
    for (int i = 0, n = wl::tq_sni_count(); i < n; ++i) {
        auto info = wl::tq_sni_get(i);
        if (!info) continue;
        // The first of title, id and icon name that is not empty; it feeds the monogram and the
        // tooltip, and with none of them the tooltip is left out.
        std::string name = !info->title.empty() ? info->title : !info->id.empty() ? info->id : info->icon_name;
        View icon;
        // An icon name may be a path of the item's choosing: read only as an icon may be.
        bool usable_name = !info->icon_name.empty() &&
                           (info->icon_name[0] != '/' || !notifypolicy::icon_file_refusal(info->icon_name));
        // A named icon that resolves to a file comes first, then the item's own pixmap, then a
        // monogram, so each item shows something to click.
        if (std::string path = usable_name ? taskbar_icon_path(p, info->icon_name) : ""; !path.empty())
            icon = View{View_Image{.path = path, .size = {size, size}}};
        else if (std::string key = pixmap_key(ctx, i, *info); !key.empty())
            icon = View{View_Image{.path = key, .size = {size, size}}};
        else
            icon = app_monogram(ctx, name, size);
        // The click area takes the id with bit63 clear, the hover lookup the same id with it set;
        // changing one without the other would lose the hover tint.
        Widget_ID id = key_id("tq.tray." + std::to_string(i)) & ~bit63;
        View_Stack s;
        s.direction = Stack_Direction::Row;
        s.height = float(p.panel_height - 8);
        s.padding = t.space_xs;
        s.main_align = Main_Align::Center;
        s.cross_align = Cross_Align::Center;
        s.radius = t.radius_sm;
        if (widget_hovered(*ctx.widgets, id | bit63, ctx.input->mouse_pos)) s.bg = color_tint(t.bg, 0.08f);
        s.children = {std::move(icon)};
        bool menu = wl::tq_sni_has_menu(i);
        // A left click opens the menu only for items that say they are nothing but a menu; others
        // are activated even if they have one. A right click opens any menu there is, and
        // otherwise asks the item for its context action.
        Msg left{.kind = menu && wl::tq_sni_is_menu(i) ? Kind::Tray_Menu_Open : Kind::Tray_Activate, .item = i};
        Msg right{.kind = menu ? Kind::Tray_Menu_Open : Kind::Tray_Context_Menu, .item = i};
        View v = clickable_lr(ctx, View{std::move(s)}, left, right, id);
        if (!name.empty())
            v = tooltip(ctx, std::move(v), name, key_id("tq.tray.tip." + std::to_string(i)), p.frost ? 0 : -1);
        out.push_back(std::move(v));
    }
    return out;
}

View traymenu_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    std::vector<View> rows;
    std::vector<Tray_Row> shown = tray_menu_rows(p);
    for (const Tray_Row& r : shown) {
        if (r.separator) {
            rows.push_back(stack(Stack_Direction::Row, {rect(240 - 2 * t.space_sm, 1, t.border)}, 0, t.space_xs));
            continue;
        }
        // Built from the entry's id and not its row, so a reload that shifts the rows keeps each
        // widget's identity. Back has a fixed key because its id is just the default 0.
        std::string key = r.back ? "tm:back" : (r.submenu ? "tms:" : "tm:") + std::to_string(r.id);
        Widget_ID id = key_id(key) & ~bit63;
        // A disabled row never lights up, even under the pointer.
        bool hot = r.enabled && widget_hovered(*ctx.widgets, id | bit63, ctx.input->mouse_pos);
        View_Stack row;
        row.direction = Stack_Direction::Row;
        row.width = 240;
        row.padding = t.space_sm;
        row.radius = t.radius_sm;
        if (hot) row.bg = t.accent;
        row.children = {text(r.label, !r.enabled ? t.fg_muted : hot ? t.on_accent : t.fg, t.text_sm)};
        View v{std::move(row)};
        // Disabled entries and the "…" and "(no menu)" placeholders stay plain rows without a
        // message.
        if (r.enabled) {
            // Back is tested first and carries no entry: tray_update only pops the path for it.
            Msg m = r.back      ? Msg{.kind = Kind::Tray_Submenu_Back, .item = p.tray.menu}
                    : r.submenu ? Msg{.kind = Kind::Tray_Submenu_Enter, .item = p.tray.menu, .entry = r.id}
                                : Msg{.kind = Kind::Tray_Menu_Item, .item = p.tray.menu, .entry = r.id};
            v = clickable_left(ctx, std::move(v), m, id);
        }
        rows.push_back(std::move(v));
    }
    // An estimate of 40 per row, separators included, plus 24: four rows give 184. It places the
    // card above a bottom bar and sizes menu_rect; the card itself is not given this height.
    float h = 40.f * float(std::max<std::size_t>(shown.size(), 1)) + 24;
    // Taken once per opening, so the card stays put while the pointer moves over it and through
    // submenus.
    if (p.tray.menu_x < 0) p.tray.menu_x = ctx.input->mouse_pos[0];
    // Keeps the card on the output. With width 1920, space_sm 8 and menu_x 1900, 1876 is cut to
    // 1632, so x is 1640 and the right edge 1900. The inner max keeps the upper bound from falling
    // below 0 on a narrow output, as clamp requires.
    float x = std::clamp(p.tray.menu_x - 24, 0.f, std::max(float(width) - (2 * t.space_sm + 260) - 12, 0.f)) + t.space_sm;
    // On a 1080 high output with a 40 high bar, a 184 high card starts at 852 above a bottom bar,
    // or at 44 below a top one.
    float y = p.panel_bottom ? float(height - p.panel_height) - h - 4 : float(p.panel_height + 4);
    p.tray.menu_rect = {x, y, x + 260, y + h};
    View_Stack card;
    card.spacing = 2;
    card.padding = t.space_sm;
    card.bg = tanvotheme::glass(t.surface_hi, 0.86f);
    card.radius = t.radius_md;
    card.shadow = p.frost ? 0 : 22;
    card.shadow_y = 6;
    card.children = std::move(rows);
    // The row's own padding already moves its content by space_sm, so the spacer is that much
    // shorter and the card lands at the x kept in menu_rect.
    View row = stack(Stack_Direction::Row, {spacer(x - t.space_sm), View{std::move(card)}}, 0, t.space_sm);
    // Puts the card at the bar's side of the row: the end for a bottom bar, the start for a top
    // one.
    std::get<View_Stack>(row.v).cross_align = p.panel_bottom ? Cross_Align::End : Cross_Align::Start;
    return row;
}

}  // namespace morrin_panel
