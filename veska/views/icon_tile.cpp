// One tile of an icon view: a glyph or thumbnail above a label (Icons), or a large
// picture with a title and subtitle (Pictures); its selection and cursor look, the
// rename editor over its label, and labels kept legible over pictures and the desktop.
#include <algorithm>

#include "veska/tree/containers.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/surface/legible.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

constexpr std::uint16_t selected_bit = 1u << static_cast<unsigned>(A11y_State::Selected);

// The look's role, size, weight and family and the given ink replace whatever `base` holds for
// them, so callers set only wrapping, alignment and key there.
Node label_text(Ui& ui, std::string_view s, const Text_Look& look, Color ink, const Text_Options& base,
                std::source_location loc) {
    Text_Options o = base;
    o.role = look.role;
    o.size = look.size;
    o.color = ink;
    o.weight = look.weight;
    o.family = look_family(ui.tree, look.family);
    Node n = text(ui, s, o, loc);
    if (Node_Data* d = node_get(ui.tree, n)) d->access.role = Role::None;  // the tile carries the name
    return n;
}

// The rename editor's width: two tiles where the view has room for them, never below one.
float rename_width(const Ui& ui, Node view, const Icon_View_State& vs) {
    const Theme& th = ui.tree.theme;
    const Node_Data* vd = node_get(ui.tree, view);
    // Before the first layout the view has no width to measure, so the editor gets its full two
    // tiles.
    if (!vd || !(vd->rect.w > 0)) return 2 * vs.tile.x;
    float m = 2 * th.scrollbar.margin.value_or(6), h = th.scrollbar.hover_width.value_or(10);
    float room = vd->rect.w - 2 * (m + h);
    // With the fallback margin 6 and width 10, room is the view's width less 44. For tiles 100
    // wide, a view of 300 gives 200, one of 190 gives 146, and one of 120 gives 100.
    return std::min(std::max(vs.tile.x, room), 2 * vs.tile.x);
}

void rename(Ui& ui, Node view, Icon_View_State& vs, std::int64_t index, Node tile, const Tile_Content& c,
            std::uint64_t key, Vec2 nudge, std::source_location loc) {
    // The editor is open only in builds where the tile's content carries a submit message.
    if (!c.on_submit) return;
    inline_edit_over(ui,
                     {.value = c.label,
                      .on_submit = *c.on_submit,
                      .on_cancel = c.on_cancel ? *c.on_cancel : Msg_Box{},
                      .ref = {.row = index},
                      .label = "Rename",
                      .anchor = tile,
                      .within = view,
                      .width = rename_width(ui, view, vs),
                      .nudge = nudge,
                      .key = key},
                     loc);
}

void icons_content(Ui& ui, Node view, Icon_View_State& vs, std::int64_t index, Node tile, const Tile_Content& c,
                   Color ink, const Glow& halo, bool measured, std::source_location loc) {
    const Icon_View_Look& look = vs.look;
    // The side of the picture's square, from the tile size less fixed allowances and at least 40.
    // A 70 by 110 tile gives min(54, 64) = 54, and an icon is drawn at 20/27 of that, 40.
    float b = std::max(std::min(vs.tile.x - 16, vs.tile.y - 46), 40.0f);
    Node glyph = c.picture              ? image(ui, c.picture,
                                                {.width = b, .height = b, .radius = look.thumbnail_radius,
                                                 .fit = Image_Fit::Contain, .key = 1},
                                                loc)
                 : !c.theme_icon.empty() ? theme_icon(ui, c.theme_icon, b * 20 / 27, ink, c.which, 1, loc)
                                         : icon(ui, c.which, {.size = b * 20 / 27, .color = ink, .key = 1}, loc);
    tile_legible(ui, glyph, ink, halo, measured);
    Node label = label_text(ui, c.label, look.label_text, ink,
                            {.ellipsis = Ellipsis::Middle, .max_lines = 2, .align = Text_Align::Center, .key = 3}, loc);
    tile_legible(ui, label, ink, halo, measured);
    // The nudge moves the editor down from the tile's top by the padding, the square and the gap,
    // which puts it over the label.
    rename(ui, view, vs, index, tile, c, 2, {0, b + look.tile_padding[0] + look.tile_gap}, loc);
}

void pictures_content(Ui& ui, Node view, Icon_View_State& vs, std::int64_t index, Node tile, const Tile_Content& c,
                      bool selected, bool cursor, Color ink, const Glow& halo, bool measured,
                      std::source_location loc) {
    Tree& t = ui.tree;
    const Icon_View_Look& look = vs.look;
    const auto& pad = look.picture_padding;
    // The square also makes way for the padding and the text lines below. A 200 by 240 tile padded
    // by 8 on each side gives min(184, 178) = 178; the side never falls below 24.
    float b = std::max(std::min(vs.tile.x - pad[3] - pad[1], vs.tile.y - pad[0] - pad[2] - 46), 24.0f);
    // This box stacks the picture and the action button on top of each other. It stays open until
    // the last end() before the title, which must come after it to land in the tile's own column.
    container(ui, {.axis = Axis::Stack, .width = b, .height = b}, 1, loc);
    if (c.picture) {
        image(ui, c.picture, {.width = b, .height = b, .radius = look.picture_radius, .fit = Image_Fit::Cover, .key = 1},
              loc);
    } else {
        container(ui,
                  {.axis = Axis::Stack,
                   .align = Align::Center,
                   .width = b,
                   .height = b,
                   .bg = look.placeholder_fill,
                   .radius = look.picture_radius},
                  2, loc);
        icon(ui, c.which, {.size = 0.4f * b, .color = look.placeholder_ink}, loc);
        end(ui, loc);
    }
    if (!c.action.msg.empty()) {
        // The 40 unit slot sits 8 units in from the square's right and bottom edges: for b = 178
        // it runs from 130 to 170.
        Node slot = container(
            ui, {.axis = Axis::Stack, .align = Align::Center, .width = 40, .height = 40, .offset = {b - 48, b - 48}}, 3,
            loc);
        Node button_node = button(ui, c.action.label, c.action.msg,
                                  {.variant = Button_Variant::Secondary, .icon = c.action.icon, .icon_only = true}, loc);
        if (Node_Data* bd = node_get(t, button_node)) {
            // A reader reads it with the tile and may press it there; Tab passes it by, not
            // to read it a second time (Enter opens the item, where its actions are).
            bd->put(Node_Flag::Focusable, cursor);
            bd->set(Node_Flag::Pointer_Only_Focus);
            Style st = bd->style;
            st.radius = 40;
            set_style(t, button_node, st);
        }
        // The button shows only its icon, so the tooltip is where a pointer user reads the label.
        tooltip(ui, button_node, c.action.label, loc);
        end(ui, loc);
        // Shown while the pointer is over the tile, or on the cursor of a view focused by keyboard.
        reveal_register(t, slot, tile, cursor && t.focus == view && t.focus_visible);
    }
    end(ui, loc);
    Node title = label_text(ui, c.label, look.title_text, ink,
                            {.nowrap = true, .ellipsis = Ellipsis::End, .align = Text_Align::Start, .key = 4}, loc);
    tile_legible(ui, title, ink, halo, measured);
    rename(ui, view, vs, index, tile, c, 1, {0, pad[0] + b + look.picture_gap}, loc);
    if (!c.subtitle.empty()) {
        // The subtitle has an ink of its own, but on a selected tile it takes the tile's ink to
        // stay readable on the selection fill.
        Node sub = label_text(ui, c.subtitle, look.subtitle_text, selected ? ink : look.subtitle_ink,
                              {.nowrap = true, .ellipsis = Ellipsis::End, .key = 5}, loc);
        tile_legible(ui, sub, selected ? ink : look.subtitle_ink, halo, measured);
    }
}

}  // namespace

// Picks the halo that contrasts more with the ink, by comparing the ink's contrast ratio on white
// and on black. White ink (l = 1) scores 1 against 21 and gets a dark halo; black ink (l = 0)
// scores 21 against 1 and gets a light one.
Glow tile_halo(Color ink) {
    float l = ink_luminance(ink);
    float on_white = (1 + 0.05f) / (l + 0.05f), on_black = (l + 0.05f) / 0.05f;
    Color c = on_black > on_white ? Color{0, 0, 0, 0.9f} : Color{1, 1, 1, 0.9f};
    return {c, 2, 4};
}

// Called for each glyph and text on every build, also with an empty halo, so that a tile which
// becomes selected loses the glow it had.
void tile_legible(Ui& ui, Node n, Color ink, const Glow& halo, bool measured) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return;
    if (measured) {
        legible_apply(ui, n, {ink, 4.5f});
        return;
    }
    // Drops the entry left from a build in which the backdrop was measured, so that treatment and
    // the fixed halo are not both in force.
    t.legibles.erase(n);
    // The style is set only when the glow differs, so an unchanged tile costs no style update.
    if (d->style.glow != halo) {
        Style st = d->style;
        st.glow = halo;
        set_style(t, n, st);
    }
}

// Builds or updates the node for one item. The order matters: the node is registered and styled
// first, then its scope is opened so that the glyph, texts and editor become its children, and
// closed again before returning.
Node icon_view_tile(Ui& ui, Node view, Icon_View_State& vs, std::int64_t index, const Tile_Content& c, Vec2 offset,
                    std::source_location loc) {
    Tree& t = ui.tree;
    const Icon_View_Look& look = vs.look;
    // The key is the item's index plus one, so item 0 uses key 1 and the same index finds its node
    // again in the next build.
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, static_cast<std::uint64_t>(index + 1), loc, "icon_view_tile");
    Node tile = r.n;
    Node_Data* d = node_get(t, tile);
    if (!d) return no_node;
    // Role and clipping are set once, when the node is made; what follows runs on every build
    // because the item's content may have changed.
    if (r.created) {
        d->access.role = Role::List_Item;
        d->set(Node_Flag::Clips);
        // A new tile glides from where the item was drawn before.
        if (auto it = vs.prev.find(index); vs.animate && it != vs.prev.end()) d->abs = it->second;
    }
    d->tag = static_cast<std::uint64_t>(index);
    // This entry is how grid_press, grid_click and the tile drag get from a node to its view and
    // item.
    input_of(ui).row_refs[tile] = {view, index};
    grid_row_dnd(ui, view, tile, index, vs.sel);
    // The tile itself carries the name and description, which is why its label texts have no role
    // of their own.
    set_name(t, tile, c.label);
    set_describe(t, tile, c.subtitle);

    bool pictures = vs.variant == Icon_View_Variant::Pictures;
    replace_layout(ui, tile,
                   {.axis = Axis::Column,
                    .offset = offset,
                    .width = vs.tile.x,
                    .height = vs.tile.y,
                    .padding = pictures ? look.picture_padding : look.tile_padding,
                    .gap = pictures ? look.picture_gap : look.tile_gap,
                    .align = pictures ? Align::Start : Align::Center});

    // Without a Selection the tile is neither selected nor the cursor.
    bool selected = vs.sel && selection_contains(*vs.sel, index);
    bool cursor = vs.sel && vs.sel->cursor == index;
    // Tells accessibility which tile is current while the focus stays on the view.
    if (cursor)
        if (Node_Data* vd = node_get(t, view)) vd->access.active = tile;
    // The flip touches the selected bit alone and happens only when it is out of date, so other
    // states survive and an unchanged tile is not repainted here.
    if (bool(d->access.states & selected_bit) != selected) {
        d->access.states ^= selected_bit;
        mark_paint_dirty(t, tile);
    }
    Style st = d->style;
    // An unselected tile gets an empty colour, which also clears the fill left from when it was
    // selected.
    st.bg = selected ? look.selected_fill : Color{};
    st.radius = look.radius;
    st.border = look.cursor_border;
    st.border_w = cursor ? look.cursor_border_width : 0;
    set_style(t, tile, st);

    Color ink = selected ? look.selected_ink : look.ink;
    // A selected tile has its own fill behind the text, so only unselected ones over an arbitrary
    // background need help. They get the fixed halo until the backdrop is known, and the measured
    // treatment after that.
    bool legible = !selected && vs.over == Label_Over::Anything;
    Glow halo = legible ? tile_halo(ink) : Glow{};
    bool measured = legible && backdrop_known(t);

    scope_open(ui, tile, loc);
    if (pictures)
        pictures_content(ui, view, vs, index, tile, c, selected, cursor, ink, halo, measured, loc);
    else
        icons_content(ui, view, vs, index, tile, c, ink, halo, measured, loc);
    close_scope(ui);
    return tile;
}

}  // namespace veska
