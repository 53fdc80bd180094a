/*
 * Turns the options of box-like widgets into tree nodes. Each builder matches or creates its node
 * through reconcile_child, resolves spacing tokens against the current theme, and hands layout and
 * style to finish, which opens the child scope. Rows and columns pass through line into container,
 * while scroll and card reconcile under their own builder names. Every call opens a scope that the
 * caller must close with end. Options are applied again on each pass, apart from some scroll setup
 * made once at creation.
 */
#include "veska/tree/containers.hpp"

#include <cmath>

#include "veska/tree/tree.hpp"

namespace veska {

namespace {

std::array<float, 4> all_sides(float v) { return {v, v, v, v}; }

// Fields not named here, such as min_w, keep the defaults of Layout_Props.
Layout_Props sized(Axis axis, float width, float height, float flex, float max_w, float max_h) {
    return {.axis = axis, .width = width, .height = height, .max_w = max_w, .max_h = max_h, .flex = flex};
}

// The common end of every builder: stores layout and style (each only on a change) and
// opens the scope. An absent node still opens one, so the caller's `end` balances.
Node finish(Ui& ui, Node n, const Layout_Props& lp, const Style& style, std::source_location loc) {
    set_layout(ui.tree, n, lp);
    set_style(ui.tree, n, style);
    scope_open(ui, n, loc);
    return n;
}

// Builders start from the stored style, so fields they don't set, such as the exit transition,
// survive the pass. An absent node yields defaults.
Style current_style(const Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    return d ? d->style : Style{};
}

void put_flag(Tree& t, Node n, Node_Flag f, bool on, bool relayout) {
    Node_Data* d = node_get(t, n);
    // Stopping when the flag already has the wanted value keeps an unchanged pass from marking
    // layout dirty.
    if (!d || d->has(f) == on) return;
    d->put(f, on);
    if (relayout) mark_layout_dirty(t, n);
}

Node line(Ui& ui, Axis axis, const Line_Opts& o, std::uint64_t key, std::source_location loc) {
    // The caller's site is passed on, so two rows on different lines stay distinct. All lines
    // share the builder name "container", so a keyed row, column and container with the same key
    // can match one another's node.
    Node n = container(ui,
                       {.axis = axis,
                        .gap = o.gap,
                        .padding = o.padding,
                        .align = o.align,
                        .justify = o.justify,
                        .width = o.width,
                        .height = o.height,
                        .flex = o.flex,
                        .bg = o.bg,
                        .radius = o.radius,
                        .border = o.border,
                        .border_width = o.border_width,
                        .material = o.material,
                        .offset = o.offset,
                        .max_width = o.max_width,
                        .max_height = o.max_height},
                       key, loc);
    // Written on every pass, so an option the caller no longer sets goes back to its default.
    if (Node_Data* d = node_get(ui.tree, n)) {
        d->put(Node_Flag::Animate_Moves, o.animate);
        d->tag = o.tag;
    }
    return n;
}

}  // namespace

Node container(Ui& ui, const Container_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Node n = reconcile_child(ui, Kind_Tag::Box, key, loc, "container").n;
    Layout_Props lp = sized(o.axis, o.width, o.height, o.flex, o.max_width, o.max_height);
    // Can only raise the minimum; a min_width of 0 leaves the default in place.
    if (o.min_width > 0) lp.min_w = std::max(lp.min_w, o.min_width);
    lp.offset = o.offset;
    lp.padding = all_sides(space_size(t.theme.space, o.padding));
    lp.gap = space_size(t.theme.space, o.gap);
    lp.align = o.align;
    lp.justify = o.justify;
    Style st = current_style(t, n);
    st.bg = o.bg;
    st.radius = o.radius;
    st.material = o.material;
    // A border needs both a positive fourth colour component and a positive width. Otherwise both
    // are stored as zero, so a width of 2 with a clear colour takes up no border width.
    bool bordered = o.border[3] > 0 && o.border_width > 0;
    st.border = bordered ? o.border : Color{};
    st.border_w = bordered ? o.border_width : 0;
    return finish(ui, n, lp, st, loc);
}

Node row(Ui& ui, const Line_Opts& o, std::uint64_t key, std::source_location loc) {
    // Switching vertical changes only the axis. Kind and builder name stay the same, so the node
    // and its children can be kept.
    return line(ui, o.vertical ? Axis::Column : Axis::Row, o, key, loc);
}

Node column(Ui& ui, const Line_Opts& o, std::uint64_t key, std::source_location loc) {
    return line(ui, Axis::Column, o, key, loc);
}

Node scroll(Ui& ui, const Scroll_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "scroll");
    Node n = r.n;
    if (Node_Data* d = node_get(t, n)) {
        // Done once, because repeating it would reset the scroll state on every pass. follow_end
        // sets at_end only here, while s.follow_end below is refreshed each time.
        if (r.created) {
            d->set(Node_Flag::Clips);
            d->set(Node_Flag::Scroll_V);
            d->access.role = Role::Scroll_Area;
            set_layer(t, n, true);
            t.scrolls[n] = {.last_activity_ms = -1e12, .at_end = o.follow_end};
        }
        Scroll_State& s = t.scrolls[n];
        s.follow_end = o.follow_end;
        if (o.content_width > 0)
            s.content.x = std::isnan(s.content.x) ? o.content_width : std::max(s.content.x, o.content_width);
        // With a width or height given, the node becomes a relayout boundary; losing both clears
        // the flag again.
        put_flag(t, n, Node_Flag::Relayout_Boundary, o.width > 0 || o.height > 0, true);
        put_flag(t, n, Node_Flag::Scroll_H, o.content_width > 0, true);
    }
    float pad = space_size(t.theme.space, o.padding);
    std::array<float, 4> padding = all_sides(pad);
    // Widens one side by the scrollbar and its margin on both sides. With a pad of 8 and the
    // fallback sizes this gives 8 + 10 + 2 * 3 = 24.
    if (o.gutter)
        padding[1] = pad + t.theme.scrollbar.hover_width.value_or(10) + 2 * t.theme.scrollbar.margin.value_or(3);
    Layout_Props lp = sized(o.axis, o.width, o.height, o.flex, o.max_width, o.max_height);
    lp.padding = padding;
    lp.gap = space_size(t.theme.space, o.gap);
    lp.align = o.align;
    lp.content_w = o.content_width;
    Style st = current_style(t, n);
    st.bg = o.bg;
    return finish(ui, n, lp, st, loc);
}

Node card(Ui& ui, const Card_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    const Theme& th = t.theme;
    const Card_Style& cs = th.card;
    Node n = reconcile_child(ui, Kind_Tag::Box, key, loc, "card").n;
    Elevation_Level level = o.elevation ? *o.elevation : cs.elevation.value_or(Elevation_Level::Mid);
    Layout_Props lp = sized(Axis::Column, o.width, o.height, o.flex, o.max_width, o.max_height);
    lp.offset = o.offset;
    // The caller's option wins, then the theme's card style, then a spacing token. The gap below
    // follows the same order.
    lp.padding = o.padding ? all_sides(space_size(th.space, *o.padding))
                           : cs.padding.value_or(all_sides(space_size(th.space, Space_Token::lg)));
    lp.gap = o.gap ? space_size(th.space, *o.gap) : cs.gap.value_or(space_size(th.space, Space_Token::md));
    lp.align = o.align.value_or(Align::Stretch);
    Style st = current_style(t, n);
    st.bg = cs.fill.value_or(th.color.surface);
    st.border = cs.border.value_or(th.color.outline_variant);
    st.border_w = cs.border_width.value_or(1);
    st.radius = cs.radius.value_or(th.radius.lg);
    switch (level) {
        // The style was copied from the node, so None must clear a shadow left by an earlier pass.
        case Elevation_Level::None: st.shadow = {}; break;
        case Elevation_Level::Low: st.shadow = th.elev.low; break;
        case Elevation_Level::Mid: st.shadow = th.elev.mid; break;
        case Elevation_Level::High: st.shadow = th.elev.high; break;
    }
    // The empty material likewise removes the glass of an earlier pass when the option is turned
    // off.
    st.material = o.glass ? th.material[static_cast<std::size_t>(th.glass)].panel : Material{};
    // Only an unset role is filled in, so a role given to the node elsewhere is kept on later
    // passes.
    if (Node_Data* d = node_get(t, n); d && d->access.role == Role::None) d->access.role = Role::Group;
    return finish(ui, n, lp, st, loc);
}

}  // namespace veska
