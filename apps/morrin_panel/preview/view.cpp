// The pop-up's card: a tile per window (icon, title, close mark, thumbnail), five at most.
#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/morrin_panel/notify/views.hpp"
#include "apps/morrin_panel/preview/preview.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/image.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {


// Both ids of a tile go through here, so that the hover tests and the clickable areas use the same
// masked value.
Widget_ID wid(const std::string& key) {
    return key_id(key) & ~bit63;
}

// A window without an icon path gets a monogram made from its application's name, so the header
// and the empty picture box have something to show.
View app_icon(Ctx& ctx, Panel& p, const Window& w, float size) {
    std::string path = taskbar_icon_path(p, w.app_id);
    if (!path.empty()) return View{View_Image{.path = path, .size = {size, size}}};
    return app_monogram(ctx, appdb::window_app_name(*appdb::apps(), w.app_id, w.title), size);
}

View tile(Ctx& ctx, Panel& p, const Window& w) {
    const Theme& t = *ctx.theme;
    std::string id = std::to_string(w.id);
    // Made from the window's id and not its position, so hover and clicks stay with the right
    // window when another closes and the tiles move up.
    Widget_ID tile_id = wid("poptile" + id), close_id = wid("popx" + id);
    // The close mark counts as part of the tile; otherwise moving onto it would end the hover and
    // take the mark away.
    bool hot = hovered(ctx, tile_id) || hovered(ctx, close_id);
    std::vector<View> head{app_icon(ctx, p, w, 16),
                           View{View_Flex{.weight = 1,
                                          .child = view_ref(text(ellipsize(w.title, 22), hot ? t.fg : t.fg_muted,
                                                                 t.text_xs))}}};
    if (hot) {
        bool on_mark = hovered(ctx, close_id);
        View_Stack mark;
        mark.width = mark.height = 18;
        mark.main_align = Main_Align::Center;
        mark.cross_align = Cross_Align::Center;
        mark.radius = t.radius_sm;
        if (on_mark) mark.bg = tanvotheme::glass(t.danger, 0.16f);
        mark.children = {text("×", on_mark ? t.danger : t.fg_muted, t.text_md)};
        head.push_back(clickable_left(ctx, View{std::move(mark)}, Msg{.kind = Kind::Task_Close, .win_id = w.id},
                                      close_id));
    } else {
        // As wide as the close mark, so the title keeps its room when the mark comes and goes.
        head.push_back(spacer(18));
    }
    View header = stack(Stack_Direction::Row, std::move(head), t.space_xs);
    auto& hs = std::get<View_Stack>(header.v);
    hs.width = preview_tile_w;
    hs.cross_align = Cross_Align::Center;

    View picture;
    auto thumb = p.pop.thumbs.find(w.id);
    // No entry means the compositor gave no picture or the renderer refused it; the tile then
    // shows a large icon in a box.
    if (thumb != p.pop.thumbs.end() && thumb->second[0] > 0 && thumb->second[1] > 0) {
        auto size = thumb_shown_size(thumb->second[0], thumb->second[1]);
        // The path must equal the key under which thumb_import stored the picture.
        picture = View{View_Image{.path = "thumb:" + id, .size = size}};
    } else {
        View_Stack box;
        box.width = preview_tile_w;
        box.height = 88;
        box.main_align = Main_Align::Center;
        box.cross_align = Cross_Align::Center;
        box.children = {app_icon(ctx, p, w, 40)};
        picture = View{std::move(box)};
    }
    // Only the picture focuses the window; the header has no click of its own apart from the close
    // mark.
    picture = clickable_left(ctx, std::move(picture), Msg{.kind = Kind::Window_Focus, .win_id = w.id}, tile_id);

    View_Stack col;
    col.spacing = t.space_xs;
    col.padding = t.space_xs;
    col.cross_align = Cross_Align::Stretch;
    col.radius = t.radius_sm;
    // Hover wins over focus, so the focused window's tile also brightens under the pointer.
    if (hot)
        col.bg = tanvotheme::glass(t.accent, 0.2f);
    else if (w.focused)
        col.bg = tanvotheme::glass(t.accent, 0.1f);
    col.children = {std::move(header), std::move(picture)};
    return View{std::move(col)};
}

}  // namespace

// Building the card also fetches thumbnails, fixes the pop-up's x and stores the rectangle that
// preview_turn tests the pointer against.
View popover_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    std::vector<Window> shown = pop_windows(p, fetch_windows(p, false));
    // The group's last window may close while its card is open; the pop-up then closes itself
    // instead of drawing an empty card.
    if (shown.empty()) {
        pop_close(p);
        return spacer(0);
    }
    // Without a renderer both functions stay empty, thumb_import asks for nothing, and tiles
    // lacking a thumbnail show icons.
    Thumb_Store store;
    if (ctx.renderer) {
        Renderer* r = ctx.renderer;
        store.load = [r](const std::string& key, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> px) {
            return image_load_pixels(*r, key, w, h, px);
        };
        store.drop = [r](const std::string& key) { image_cache_drop(*r, key); };
    }
    // Comes before the tiles are built, since tile looks its picture up in p.pop.thumbs; later, a
    // new picture would miss this build.
    thumb_import(p, shown, store);
    int m = std::min(int(shown.size()), preview_max_tiles);
    std::vector<View> tiles;
    for (int i = 0; i < m; ++i) tiles.push_back(tile(ctx, p, shown[std::size_t(i)]));
    View content = stack(Stack_Direction::Row, std::move(tiles), t.space_sm);
    if (shown.size() > std::size_t(preview_max_tiles))
        content = stack(Stack_Direction::Column,
                        {std::move(content), text(preview_more_text(int(shown.size())), t.fg_muted, t.text_xs)},
                        t.space_xs);
    View_Stack card;
    card.padding = t.space_sm;
    card.cross_align = Cross_Align::Stretch;
    card.bg = tanvotheme::glass(t.surface_hi, 0.86f);
    card.radius = t.radius_md;
    card.shadow = p.frost ? 0 : 22;
    card.shadow_y = 6;
    card.children = {std::move(content)};

    float w = popover_width(m);
    // The pointer's x is taken on the first build only, so the card does not follow the pointer
    // afterwards. Opening sets it back to -1.
    if (p.pop.x < 0) p.pop.x = ctx.input->mouse_pos[0];
    // Keeps the card on the output: with a width of 1920, two tiles (416) and the pointer at 1800,
    // 1776 is limited to 1492. A card wider than the output starts at 0.
    float x = std::min(std::max(p.pop.x - 24, 0.f), std::max(float(width) - w - 12, 0.f));
    // The area reaches from the bar to the far edge of the output, not just to the card's end, so
    // a pointer below a card under a top bar still keeps it open.
    float top = p.panel_bottom ? 0 : float(p.panel_height), bottom = p.panel_bottom ? float(height - p.panel_height)
                                                                                  : float(height);
    p.pop.rect = {x + t.space_sm, top, x + t.space_sm + w, bottom};
    View row = stack(Stack_Direction::Row, {spacer(x), View{std::move(card)}}, 0, t.space_sm);
    // With the bar at the bottom the card is aligned to the lower end, next to the bar.
    std::get<View_Stack>(row.v).cross_align = p.panel_bottom ? Cross_Align::End : Cross_Align::Start;
    return row;
}

}  // namespace morrin_panel
