/*
 * Turns the Dock state into the view tree of one frame. The root column and the row inside it each
 * begin with a spacer, and these two place the shelf; badges, tooltip and popover follow as
 * overlays of the root. view() also changes the Dock: it settles which item the popover belongs
 * to, releases thumbnails and times the tooltip before it builds anything. Overlays and hover
 * tests use the rectangles computed by the shelf code, so paddings and sizes written here have to
 * agree with those.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_dock/draw/draw.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "ostel/ucd/ucd.hpp"

namespace morrin_dock {

using morrin::View;

namespace {

using morrin::Cross_Align;
using morrin::Main_Align;
using morrin::Stack_Direction;
using morrin::View_Stack;

constexpr float pi = std::numbers::pi_v<float>;
const morrin::Color white{1, 1, 1, 1};

using morrin::spacer;
using morrin::text;

View image(std::string path, float w, float h) {
    return View{morrin::View_Image{.path = std::move(path), .size = {w, h}}};
}
View overlay(morrin::Rect anchor, morrin::Overlay_Placement placement, View child) {
    return View{morrin::View_Overlay{.anchor = anchor, .placement = placement, .child = morrin::view_ref(std::move(child))}};
}
morrin::Color alpha(morrin::Color c, float a) {
    return tanvotheme::glass(c, a);
}

// Counts characters for the tooltip's width, so the two bytes of é count once. The loop ends only
// because decode_strict moves on by at least one byte, malformed input included.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < s.size(); ++n) at += ostel::ucd::decode_strict(s, at).size;
    return n;
}

// Ids from different sources may be spelled differently for one app, so badges, the popover and
// the tooltip compare them through this and not with ==.
bool same(std::string_view a, std::string_view b) {
    return appdb::ids_match(a, b);
}

// The icon of an item at size s.
View icon_of(const Dock& d, const morrin::Theme& th, const Dock_Item& it, float s) {
    if (it.overview) {
        // Four squares with a gap between them span 0.72 of the size: at 48 the squares are 14.4,
        // the gap 5.76 and the grid 34.56, centred in the box.
        const float q = 0.3f * s, gap = 0.12f * s;
        auto square = [&] { return View{View_Stack{.width = q, .height = q, .bg = th.accent, .radius = 0.09f * s}}; };
        auto pair = [&] {
            View_Stack row{.direction = Stack_Direction::Row};
            row.children = {square(), spacer(gap), square()};
            return View{std::move(row)};
        };
        View_Stack grid{.direction = Stack_Direction::Column};
        grid.children = {pair(), spacer(gap), pair()};
        View_Stack box{.width = s, .height = s, .main_align = Main_Align::Center, .cross_align = Cross_Align::Center};
        box.children.push_back(View{std::move(grid)});
        return View{std::move(box)};
    }
    if (it.launcher) {
        // Brightness of the background by the Rec. 601 weights, in which green counts most. Above
        // one half the background is taken as light, and the branding picture is chosen by that.
        const float luma = 0.299f * th.bg[0] + 0.587f * th.bg[1] + 0.114f * th.bg[2];
        return image(branding_picture(d, luma > 0.5f), s, s);
    }
    if (!it.icon.empty()) return image(it.icon, s, s);
    return monogram(th, it.name, s);
}

// How far the icon hops now: the launch bounce, or the attention bounce of an urgent item.
float bounce(const Dock& d, const Dock_Item& it, float s) {
    const std::int64_t now = d.now();
    if (!d.launch_app.empty() && d.launch_app == it.id) {
        // The difference is taken in integers first, since a float could not hold a large
        // millisecond clock exactly.
        const float t = float(now - d.launch_t0);
        // One hop lasts 500 ms and peaks halfway at 0.28 of the size, 13.44 for an icon of 48. It
        // repeats for as long as launch_app names this item; there is no end to it here.
        return std::fabs(std::sin(t * pi / 500)) * s * 0.28f;
    }
    if (it.urgent && d.cfg.anims) {
        // In each 3 seconds the icon makes two hops of 300 ms and then rests for 2.4 seconds. The
        // phase comes from the clock itself, so urgent items hop in step with each other.
        const std::int64_t t = now % 3000;
        if (t < 600) return std::fabs(std::sin(float(t) * pi / 300)) * s * 0.18f;
    }
    return 0;
}

// i is an index into d.items and not the place in the drawn order, which differs while a pin is
// dragged. hovered is an index of the same kind, or -1.
View cell(const Dock& d, const morrin::Theme& th, int i, int hovered) {
    const Dock_Item& it = d.items[std::size_t(i)];
    const float f = item_scale(d, i), s = float(d.cfg.icon_px) * f;
    View content = icon_of(d, th, it, s);
    if (float b = bounce(d, it, s); b > 0) {
        View_Stack hop{.direction = Stack_Direction::Column, .main_align = Main_Align::End, .cross_align = Cross_Align::Center};
        // The spacer under the icon parts it from its indicator by b, so the icon hops while the
        // indicator is not part of the moving stack.
        hop.children = {std::move(content), spacer(b)};
        content = View{std::move(hop)};
    }
    const morrin::Color ind = it.focused ? th.accent : th.fg_muted;
    View indicator;
    if (it.running && it.windows.size() >= 2) {
        View_Stack dots{.direction = Stack_Direction::Row, .spacing = 3, .main_align = Main_Align::Center};
        // Two to four windows show as many dots, and five or more still show four.
        for (std::size_t k = 0; k < std::min<std::size_t>(it.windows.size(), 4); ++k)
            dots.children.push_back(View{View_Stack{.width = 4, .height = 4, .bg = ind, .radius = 2}});
        indicator = View{std::move(dots)};
    } else {
        // An item that is not running gets the same bar without a colour, so its icon sits as high
        // as that of an item with one window.
        indicator = View{View_Stack{.width = 10, .height = 3, .bg = it.running ? ind : morrin::Color{}, .radius = 1.5f}};
    }
    morrin::Color highlight{};
    // Only a cell that is hardly magnified gets a highlight. Urgent wins over focused and focused
    // over hovered, and a drag suppresses the hover tint.
    if (f <= 1.05f) {
        if (it.urgent)
            highlight = alpha(th.accent, 0.35f);
        else if (it.focused)
            highlight = alpha(th.fg, 0.14f);
        else if (hovered == i && !d.drag_active)
            highlight = alpha(th.fg, 0.08f);
    }
    // The cell is 14 wider and 12 taller than the icon before scaling: 62 by 60 for an icon of 48
    // at scale 1.
    View_Stack box{.direction = Stack_Direction::Column,
                   .spacing = 2,
                   .width = (float(d.cfg.icon_px) + 14) * f,
                   .height = (float(d.cfg.icon_px) + 12) * f,
                   .main_align = Main_Align::Center,
                   .cross_align = Cross_Align::Center,
                   .bg = highlight,
                   .radius = th.radius_md};
    box.children = {std::move(content), std::move(indicator)};
    return View{std::move(box)};
}

View separator(const Dock& d, const morrin::Theme& th) {
    const float I = float(d.cfg.icon_px);
    const bool row = d.cfg.edge == Dock_Edge::Bottom;
    View_Stack box{.direction = Stack_Direction::Row,
                   .width = row ? 13 : I + 14,
                   .height = row ? I + 12 : 13,
                   .main_align = Main_Align::Center,
                   .cross_align = Cross_Align::Center};
    box.children.push_back(View{View_Stack{.width = row ? 1 : (I + 14) * 0.7f, .height = row ? (I + 12) * 0.7f : 1, .bg = th.border}});
    return View{std::move(box)};
}

// Resets the popover state as a whole; -1 is what the rest of the code reads as no popover.
// menu_redraw is raised as well, because the state has changed in the middle of building a frame.
void close_popover(Dock& d) {
    d.menu_item = -1;
    d.menu_preview = false;
    d.menu_app.clear();
    d.menu_redraw = true;
}

// No width is set, so the pill follows its text; the radius is half the height, which makes the
// ends round.
View count_badge(const morrin::Theme& th, std::int64_t count) {
    View_Stack pill{.direction = Stack_Direction::Row,
                    .padding = 4,
                    .height = 17,
                    .main_align = Main_Align::Center,
                    .cross_align = Cross_Align::Center,
                    .bg = th.danger,
                    .radius = 8.5f};
    pill.children.push_back(text(badge_text(count), white, 11));
    return View{std::move(pill)};
}

View progress_badge(const morrin::Theme& th, float track, double progress) {
    View_Stack bar{.direction = Stack_Direction::Row, .width = track, .height = 4, .bg = alpha(th.fg, 0.22f), .radius = 2};
    // NaN and the infinities are replaced by 0 before the clamp, as std::clamp cannot order a NaN.
    // A progress of 1.7 fills the whole track, while -0.2 leaves it without a child.
    const float fill = track * float(std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0));
    if (fill > 0) bar.children.push_back(View{View_Stack{.width = fill, .height = 4, .bg = th.accent, .radius = 2}});
    return View{std::move(bar)};
}

// The caller has made sure that menu_item is a valid index and that the item has windows.
View preview(Dock& d, const morrin::Theme& th, const Thumb_Sink* sink) {
    const Dock_Item& it = d.items[std::size_t(d.menu_item)];
    d.popover_shown = true;
    // Six tiles at most. The same bound limits the thumbnails requested, so windows beyond the
    // sixth are not fetched.
    const std::size_t n = std::min<std::size_t>(it.windows.size(), 6);
    // This comes before the tiles are built, so a thumbnail that arrives now already shows in this
    // frame. Without a sink nothing is fetched and the tiles fall back to icons or letters.
    if (sink) thumbs_update(d, *sink, std::span(it.windows).first(n));
    const Corners r = preview_rect(d);
    const bool row = d.cfg.edge == Dock_Edge::Bottom;
    // The pitch is a tile plus the spacing of 8: 180 wide in a row, 130 tall in a column.
    const float pitch = row ? 188 : 138, tile_len = row ? 180 : 130;
    int hovered = -1;
    bool on_close = false;
    if (r.contains(d.px, d.py)) {
        const float along = row ? d.px - (r.x0 + 8) : d.py - (r.y0 + 8);
        // Converting to int rounds towards zero, so without this check a point in the leading
        // padding would count as tile 0.
        if (along >= 0) {
            const int k = int(along / pitch);
            // Excludes the gap between tiles. In a row, 183 gives k = 0 but lies beyond the 180 of
            // that tile, so nothing is hovered; 200 gives k = 1, 12 into the second tile.
            if (std::size_t(k) < n && along - float(k) * pitch <= tile_len) {
                hovered = k;
                const float tx = r.x0 + 8 + (row ? float(k) * pitch : 0), ty = r.y0 + 8 + (row ? 0 : float(k) * pitch);
                // These bounds must match the close box built below: 154 is the tile's 180 less
                // its padding of 6 and the box's 20, and the header is 20 tall below the same
                // padding.
                on_close = d.px >= tx + 154 && d.px <= tx + 174 && d.py >= ty + 6 && d.py <= ty + 26;
            }
        }
    }
    View_Stack box{.direction = row ? Stack_Direction::Row : Stack_Direction::Column,
                   .spacing = 8,
                   .padding = 8,
                   .bg = alpha(th.surface_hi, 0.95f),
                   .radius = th.radius_md,
                   .shadow = 18,
                   .shadow_y = 6};
    for (std::size_t k = 0; k < n; ++k) {
        const bool hot = int(k) == hovered;
        const std::int64_t wid = it.windows[k];
        View_Stack header{.direction = Stack_Direction::Row, .spacing = th.space_xs, .height = 20, .cross_align = Cross_Align::Center};
        header.children.push_back(it.icon.empty() ? monogram(th, it.name, 16) : image(it.icon, 16, 16));
        // There may be fewer titles than windows; a missing one is shown as untitled. The flex
        // takes the free width and so pushes the close box to the right end.
        header.children.push_back(View{morrin::View_Flex{
            .weight = 1, .child = morrin::view_ref(text(tile_title(k < it.titles.size() ? it.titles[k] : ""),
                                                          hot ? th.fg : th.fg_muted, th.text_xs))}});
        if (hot) {
            View_Stack x{.direction = Stack_Direction::Row,
                         .width = 20,
                         .height = 20,
                         .main_align = Main_Align::Center,
                         .cross_align = Cross_Align::Center,
                         .bg = on_close ? alpha(th.danger, 0.16f) : morrin::Color{},
                         .radius = th.radius_sm};
            x.children.push_back(text("×", on_close ? th.danger : th.fg_muted, th.text_md));
            header.children.push_back(View{std::move(x)});
        } else {
            // Keeps the room of the close box, so the title does not change its width when the
            // pointer enters the tile.
            header.children.push_back(spacer(20));
        }
        // What remains of a tile of 180 by 130 after its padding of 6, the header of 20 and the
        // spacing of 4.
        View_Stack picture{.direction = Stack_Direction::Row,
                           .width = 168,
                           .height = 94,
                           .main_align = Main_Align::Center,
                           .cross_align = Cross_Align::Center};
        auto thumb = d.thumbs.find(wid);
        if (thumb != d.thumbs.end() && thumb->second[0] > 0 && thumb->second[1] > 0) {
            // The smaller ratio fits the picture into 168 by 94 with its proportions kept. For
            // 1920 by 1080 the height decides, at about 0.087, which gives roughly 167 by 94; a
            // smaller picture is enlarged. Both sides were checked to be above zero, as they are
            // divisors here.
            const float scale = std::min(168 / thumb->second[0], 94 / thumb->second[1]);
            // The path is the key under which the sink stored the picture, not a file.
            picture.children.push_back(image(thumb_key(wid), thumb->second[0] * scale, thumb->second[1] * scale));
        } else {
            picture.children.push_back(it.icon.empty() ? monogram(th, it.name, 36) : image(it.icon, 36, 36));
        }
        // The tint of the hovered tile takes precedence over the weaker one that marks the focused
        // window.
        View_Stack tile{.direction = Stack_Direction::Column,
                        .spacing = 4,
                        .padding = 6,
                        .width = 180,
                        .height = 130,
                        .cross_align = Cross_Align::Stretch,
                        .bg = hot                          ? alpha(th.accent, 0.20f)
                              : wid == it.focused_window ? alpha(th.accent, 0.10f)
                                                         : morrin::Color{},
                        .radius = th.radius_sm};
        tile.children = {View{std::move(header)}, View{std::move(picture)}};
        box.children.push_back(View{std::move(tile)});
    }
    // The anchor has no height, it is just a line to hang the box on: the lower side of the
    // rectangle at the bottom edge, where the box grows upwards, and the upper side otherwise.
    const morrin::Rect anchor = row ? morrin::Rect{r.x0, r.y1, r.x1 - r.x0, 0} : morrin::Rect{r.x0, r.y0, r.x1 - r.x0, 0};
    return overlay(anchor, row ? morrin::Overlay_Placement::Above : morrin::Overlay_Placement::Below, View{std::move(box)});
}

View context_menu(Dock& d, const morrin::Theme& th) {
    d.popover_shown = true;
    const Corners r = menu_rect(d);
    const auto entries = menu_entries(d, d.items[std::size_t(d.menu_item)]);
    int hovered = -1;
    // Rows of 38 start after the padding of 6. A pointer 50 below the top gives 44 / 38, so row 1.
    // In the lower padding the result equals the number of entries and matches no row.
    if (r.contains(d.px, d.py)) hovered = int((d.py - r.y0 - 6) / 38);
    View_Stack box{.direction = Stack_Direction::Column,
                   .padding = 6,
                   .width = 210,
                   .cross_align = Cross_Align::Stretch,
                   .bg = alpha(th.surface_hi, 0.95f),
                   .radius = th.radius_md,
                   .shadow = 18,
                   .shadow_y = 6};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        View_Stack row{.direction = Stack_Direction::Row,
                       .padding = th.space_md,
                       .height = 38,
                       .cross_align = Cross_Align::Center,
                       .bg = int(k) == hovered ? alpha(th.fg, 0.10f) : morrin::Color{},
                       .radius = th.radius_sm};
        row.children.push_back(text(entries[k].label, entries[k].kind == 3 ? th.danger : th.fg, th.text_sm));
        box.children.push_back(View{std::move(row)});
    }
    const bool bottom = d.cfg.edge == Dock_Edge::Bottom;
    return overlay(bottom ? morrin::Rect{r.x0, r.y1, 210, 0} : morrin::Rect{r.x0, r.y0, 210, 0},
                   bottom ? morrin::Overlay_Placement::Above : morrin::Overlay_Placement::Below, View{std::move(box)});
}

}  // namespace

std::string badge_text(std::int64_t count) {
    return count > 99 ? "99+" : std::to_string(count);
}

std::string tile_title(std::string_view title) {
    if (title.empty()) return "Untitled";
    // at is a byte offset that moves by whole characters, so the cut cannot split one. Twenty-one
    // é are 42 bytes: the loop stops at 40 and the ellipsis follows. With twenty, at reaches the
    // end and the title is returned unchanged.
    std::size_t at = 0, n = 0;
    while (at < title.size() && n < 20) at += ostel::ucd::decode_strict(title, at).size, ++n;
    if (at >= title.size()) return std::string(title);
    return std::string(title.substr(0, at)) + "…";
}

// sink may be null: then no thumbnails are fetched, and those held are merely forgotten in d. The
// popover and the thumbnails are dealt with even when the dock turns out to be hidden.
View view(Dock& d, const morrin::Theme& th, const Thumb_Sink* sink) {
    // The open popover follows its app, and closes when the app's item is gone.
    if (d.menu_item >= 0) {
        if (!d.menu_app.empty()) {
            // Items may have moved since the last frame, so the index is looked up again from the
            // app's id each time.
            auto found = std::find_if(d.items.begin(), d.items.end(), [&](const Dock_Item& it) { return same(it.id, d.menu_app); });
            if (found == d.items.end())
                close_popover(d);
            else
                d.menu_item = int(found - d.items.begin());
        } else if (std::size_t(d.menu_item) >= d.items.size()) {
            // Without an app id there is just the index to go by, and it is given up once it
            // points past the end.
            close_popover(d);
        }
    }
    // Thumbnails are held only for an open preview. This runs after the popover is settled, so one
    // that closed just above is released in the same frame, and before the early return, so a
    // hidden dock releases them too.
    if ((d.menu_item < 0 || !d.menu_preview) && !d.thumbs.empty()) {
        if (sink)
            thumbs_release_all(d, *sink);
        else
            d.thumbs.clear();
    }
    // Stands for this frame alone; preview() and context_menu() set it again when they draw.
    d.popover_shown = false;
    if (d.items.empty() || d.reveal <= 0.001f) return spacer(0);

    const int hovered = d.ptr_in ? item_at(d, d.px, d.py) : -1;
    // An open popover or a drag counts as no item under the pointer, which also clears a tooltip
    // already showing.
    const int tip = d.menu_item < 0 && !d.drag_active ? hovered : -1;
    // Moving to another item restarts the wait, while moving within one item leaves tip_t0 alone.
    if (tip >= 0 && !same(d.items[std::size_t(tip)].id, d.tip_app)) {
        d.tip_app = d.items[std::size_t(tip)].id;
        d.tip_t0 = d.now();
    } else if (tip < 0 && !d.tip_app.empty()) {
        d.tip_app.clear();
    }

    // The display order, with a dragged pin drawn at its landing slot.
    std::vector<int> order(d.items.size());
    // Only the drawing order is permuted. d.items keeps its order, so indexes held elsewhere, such
    // as drag_idx and menu_item, stay valid.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    const bool dragging = d.drag_active && d.drag_idx >= 0;
    if (dragging) {
        // drag_slot is shifted by the leading buttons to become a position in order.
        const int landing = leading_buttons(d) + drag_slot(d);
        if (std::size_t(d.drag_idx) < order.size() && landing != d.drag_idx && std::size_t(landing) < order.size()) {
            // With 0 1 2 3, drag_idx 1 and landing 3, the erase leaves 0 2 3 and the insert gives
            // 0 2 3 1. As landing was below the old size, it is at most the end of the shortened
            // list and a valid place to insert.
            order.erase(order.begin() + d.drag_idx);
            order.insert(order.begin() + landing, d.drag_idx);
        }
    }
    const bool any_pinned = std::any_of(d.items.begin(), d.items.end(), [](const Dock_Item& it) { return it.pinned; });
    const bool any_running_only = std::any_of(d.items.begin(), d.items.end(), running_only);
    // Needs both a pinned and a running-only item, since otherwise there is nothing to divide. The
    // flag is cleared at its first use, so at most one separator is drawn.
    bool separator_due = any_pinned && any_running_only && !dragging;

    const bool row = d.cfg.edge == Dock_Edge::Bottom;
    const float len = shelf_len(d), thick = band_thick(d);
    // The cross alignment holds the cells against the screen edge, so magnified ones reach
    // inwards: Start at the left edge, End at the bottom and the right.
    View_Stack shelf{.direction = row ? Stack_Direction::Row : Stack_Direction::Column,
                     .spacing = 4,
                     .padding = 8,
                     .width = row ? len : thick,
                     .height = row ? thick : len,
                     .main_align = Main_Align::Start,
                     .cross_align = d.cfg.edge == Dock_Edge::Left ? Cross_Align::Start : Cross_Align::End,
                     .bg = alpha(th.surface_hi, std::clamp(d.cfg.frost ? 0.62f : 0.92f, 0.0f, 1.0f)),
                     .radius = th.radius_lg,
                     .shadow = 18,
                     .shadow_y = 4};
    for (int i : order) {
        if (separator_due && running_only(d.items[std::size_t(i)])) {
            shelf.children.push_back(separator(d, th));
            separator_due = false;
        }
        shelf.children.push_back(cell(d, th, i, hovered));
    }
    const auto [sx, sy] = shelf_xy(d);
    View_Stack across{.direction = Stack_Direction::Row};
    across.children = {spacer(sx), View{std::move(shelf)}};
    View_Stack root{.direction = Stack_Direction::Column};
    // The overlays are appended after these two children, so the shelf stays at index 1 and is
    // drawn beneath them.
    root.children = {spacer(sy), View{std::move(across)}};

    if (d.cfg.badges && !d.badge_map.empty()) {
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            const Dock_Item& it = d.items[i];
            if (it.launcher || it.overview) continue;
            // The first matching entry wins if several keys match one item.
            auto b = std::find_if(d.badge_map.begin(), d.badge_map.end(), [&](const auto& kv) { return same(kv.first, it.id); });
            if (b == d.badge_map.end()) continue;
            const Corners c = cell_rect(d, int(i));
            // A visible count still needs to be at least 1, so zero and negative counts draw no
            // pill.
            if (b->second.count_visible && b->second.count >= 1)
                root.children.push_back(
                    overlay({c.x1 - 26, c.y0 + 19, 26, 0}, morrin::Overlay_Placement::Above, count_badge(th, b->second.count)));
            // The track leaves 8 free on either side of the cell: 46 for a cell 62 wide.
            if (b->second.progress_visible)
                root.children.push_back(overlay({c.x0 + 8, c.y1 - 7, c.x1 - c.x0 - 16, 0}, morrin::Overlay_Placement::Above,
                                                progress_badge(th, c.x1 - c.x0 - 16, b->second.progress)));
        }
    }

    // view() sets no timer: with the pointer at rest, the tooltip appears in the first frame built
    // at least 350 ms after tip_t0.
    if (tip >= 0 && same(d.items[std::size_t(tip)].id, d.tip_app) && d.now() - d.tip_t0 >= 350) {
        const Dock_Item& it = d.items[std::size_t(tip)];
        const std::string label = it.launcher ? "Tanvo" : it.name;
        // An estimate of 7 per character plus 20, so three letters give 41. It is used to place
        // the anchor, as the text has not been measured here.
        const float w = label.empty() ? 20 : 7 * float(code_points(label)) + 20;
        const Corners c = cell_rect(d, tip);
        const float cy = (c.y0 + c.y1) / 2;
        View_Stack box{.direction = Stack_Direction::Row,
                       .padding = 6,
                       .main_align = Main_Align::Center,
                       .cross_align = Cross_Align::Center,
                       .bg = alpha(th.surface_hi, 0.97f),
                       .radius = th.radius_sm,
                       .shadow = 10,
                       .shadow_y = 3};
        box.children.push_back(text(label, th.fg, th.text_sm));
        // Centred 6 above the cell at the bottom edge, 8 to the right of it at the left edge. At
        // the right edge the anchor has to start a full w + 8 before the cell, so there the
        // estimate decides how close the tooltip comes.
        morrin::Rect anchor = d.cfg.edge == Dock_Edge::Bottom ? morrin::Rect{(c.x0 + c.x1) / 2 - w / 2, c.y0 - 6, w, 0}
                              : d.cfg.edge == Dock_Edge::Left ? morrin::Rect{c.x1 + 8, cy - 14, w, 0}
                                                              : morrin::Rect{c.x0 - w - 8, cy - 14, w, 0};
        root.children.push_back(overlay(anchor,
                                        d.cfg.edge == Dock_Edge::Bottom ? morrin::Overlay_Placement::Above
                                                                        : morrin::Overlay_Placement::Below,
                                        View{std::move(box)}));
    }

    if (d.menu_item >= 0 && std::size_t(d.menu_item) < d.items.size()) {
        if (d.menu_preview) {
            // A pinned app keeps its item after its last window closes, so the lookup above does
            // not catch this case. Any thumbnails still held are released by the next call.
            if (d.items[std::size_t(d.menu_item)].windows.empty())
                close_popover(d);
            else
                root.children.push_back(preview(d, th, sink));
        } else if (!menu_entries(d, d.items[std::size_t(d.menu_item)]).empty()) {
            // If the item has no entries this is skipped: menu_item stays set, but popover_shown
            // remains false.
            root.children.push_back(context_menu(d, th));
        }
    }
    return View{std::move(root)};
}

}  // namespace morrin_dock
