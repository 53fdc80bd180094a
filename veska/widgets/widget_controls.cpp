// Switches and checkboxes: a focusable row with a custom-painted indicator that animates
// between off and on by itself, and an optional label.
#include <algorithm>

#include "veska/widgets/widgets.hpp"
#include "veska/input/input.hpp"

namespace veska {

namespace {

Text_Look body_look(const Theme& th, const Text_Override& o) {
    // The size stays 0 without an override, while the weight falls back to the theme's body
    // weight.
    return {Text_Role::Body, o.size.value_or(0), o.weight.value_or(th.type.body.weight), o.family.value_or("")};
}

// Blends all four channels, alpha included, in a straight line: v = 0 gives a, v = 1 gives b, and
// 0.2 to 0.6 at v = 0.5 gives 0.4. v is not clamped.
Color mix(Color a, Color b, float v) {
    return {a[0] + (b[0] - a[0]) * v, a[1] + (b[1] - a[1]) * v, a[2] + (b[2] - a[2]) * v, a[3] + (b[3] - a[3]) * v};
}

// The indicator's value: 0 off .. 1 on, following the parent row's Checked state.
struct Indicator {
    // Null when the indicator's parent cannot be found; both painters then draw nothing.
    const Node_Data* row = nullptr;
    float v = 0;
    float dim = 1;  // disabled alpha when the row is disabled
};
// Reads the Checked bit at paint time and eases the indicator's own value towards it. That is why
// set_checked need only flip the bit and ask for a repaint: no code has to start the animation.
Indicator indicator_value(Tree& t, Node n, const Node_Data& nd) {
    Indicator r;
    r.row = node_get(t, nd.parent);
    if (!r.row) return r;
    float target = (r.row->access.states & a11y_bit(A11y_State::Checked)) ? 1 : 0;
    r.v = anim_target(t, n, Anim_Prop::Value, Easing::Ease_Out, target, t.theme.motion.fast);
    if (r.row->has(Node_Flag::Disabled)) r.dim = t.theme.state.disabled_alpha;
    return r;
}

enum class Check_Kind : std::uint8_t { Switch, Checkbox };

// Builds both controls: the row takes focus, name and state, and a custom child paints the
// indicator from that state. The two kinds differ in role, look, painter and the name used when
// the label is empty.
Node bool_control(Ui& ui, Check_Kind kind, bool on, std::string_view label, const Handler<bool>& on_change,
                  const Toggle_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    bool sw = kind == Check_Kind::Switch;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, sw ? "toggle" : "checkbox");
    Toggle_Look tl = toggle_look(t.theme);
    Check_Look cl = check_look(t.theme);
    float gap = sw ? tl.gap : cl.gap;
    std::array<float, 4> pad = sw ? tl.padding : cl.padding;
    float radius = sw ? tl.radius : cl.radius;
    const Text_Look& tx = sw ? tl.text : cl.text;
    Color ink = sw ? tl.ink : cl.ink;

    if (Node_Data* d = node_get(t, r.n)) {
        // Role, focusability and the row's axis and alignment are set once. What follows is
        // renewed at each build, since the theme or the options may have changed.
        if (r.created) {
            d->access.role = sw ? Role::Switch : Role::Checkbox;
            d->set(Node_Flag::Focusable);
            d->layout = {.axis = Axis::Row, .align = Align::Center};
            mark_layout_dirty(t, r.n);
        }
        // Starts from the current layout so that the axis and alignment set at creation survive
        // when the gap and padding are replaced.
        Layout_Props l = d->layout;
        l.gap = gap;
        l.padding = pad;
        set_layout(t, r.n, l);
        if (d->style.radius != radius) {
            d->style.radius = radius;
            mark_paint_dirty(t, r.n);
        }
        d->tag = o.tag;
        // A switch without a label is still announced by a name; a checkbox passes its label on
        // even when it is empty.
        set_name(t, r.n, sw && label.empty() ? std::string_view{"toggle"} : label);
        // The state comes from the caller's value at each build, so the caller holds the truth and
        // the control merely shows it.
        set_checked(ui, r.n, on);
        set_disabled(ui, r.n, o.disabled);
        change_bool(ui, r.n, on_change);
    }
    scope_open(ui, r.n, loc);

    Reconciled ind = reconcile_child(ui, Kind_Tag::Custom, 0, loc, sw ? "toggle" : "checkbox");
    if (Node_Data* id = node_get(t, ind.n)) {
        Vec2 size = sw ? Vec2{tl.track_width, tl.track_height} : Vec2{cl.indicator_size, cl.indicator_size};
        Custom_Kind* ck = id->custom();
        // The custom kind is replaced only when it is new, absent or of another size, because
        // replacing it forces a new layout. A theme change that leaves the size alone needs none:
        // the painters read the look afresh.
        if (ind.created || !ck || ck->size != size) {
            id->kind = Custom_Kind{.size = size, .paint = sw ? paint_toggle : paint_checkbox, .overhang = sw ? 7.0f : 0.0f};
            mark_layout_dirty(t, ind.n);
        }
        // paint_checkbox takes its corner radius from the node's style, so it is stored here. The
        // switch needs none, as its painter rounds by half the track height.
        if (!sw) set_style(t, ind.n, Style{.radius = cl.indicator_radius});
    }
    // hide_label drops just the drawn text; the row has already been given the label as its name.
    if (!label.empty() && !o.hide_label) {
        Node lab = text(ui, label,
                        {.role = tx.role, .size = tx.size, .color = ink, .weight = tx.weight,
                         .family = look_family(t, tx.family)},
                        loc);
        // The row carries the name, so the text itself is not announced a second time.
        if (Node_Data* ld = node_get(t, lab)) ld->access.role = Role::None;
    }
    close_scope(ui);
    return r.n;
}

}  // namespace

// Resolves each field to the theme's toggle override or else a default. Both the build and the
// painter call it, so the measured track and the drawn one come from the same values.
Toggle_Look toggle_look(const Theme& th) {
    const Toggle_Style& s = th.toggle;
    Toggle_Look l;
    l.track_width = s.track_width.value_or(40);
    l.track_height = s.track_height.value_or(22);
    l.thumb_size = s.thumb_size.value_or(18);
    l.gap = s.gap.value_or(space_of(th, Space_Token::sm));
    // Density applies after the choice, so an explicit padding is adjusted in the same way as the
    // default one.
    l.padding = density_pad(th, s.padding.value_or(sides(space_of(th, Space_Token::xs))));
    l.radius = s.radius.value_or(th.radius.sm);
    l.text = body_look(th, s.text);
    l.ink = s.ink.value_or(th.color.on_surface);
    l.track = s.track.value_or(th.color.surface_high);
    l.selected_track = s.selected_track.value_or(th.color.primary);
    l.border = s.border.value_or(th.color.outline);
    l.border_width = s.border_width.value_or(1);
    l.thumb = s.thumb.value_or(th.color.on_surface_muted);
    l.selected_thumb = s.selected_thumb.value_or(th.color.on_primary);
    l.thumb_shadow = s.thumb_shadow.value_or(Shadow_Style{{0, 1}, 3, {0, 0, 0, 0.25f}});
    return l;
}

// Resolves the checkbox look the same way. radius belongs to the whole row, indicator_radius to
// the small box within it. The radio values are resolved here too, though paint_checkbox does not
// read them.
Check_Look check_look(const Theme& th) {
    const Check_Style& s = th.check;
    Check_Look l;
    l.indicator_size = s.indicator_size.value_or(18);
    l.gap = s.gap.value_or(space_of(th, Space_Token::sm));
    l.radius = s.radius.value_or(th.radius.sm);
    l.text = body_look(th, s.text);
    l.ink = s.ink.value_or(th.color.on_surface);
    l.border = s.border.value_or(th.color.outline);
    l.selected_fill = s.selected_fill.value_or(th.color.primary);
    l.padding = density_pad(th, s.padding.value_or(sides(space_of(th, Space_Token::xs))));
    l.indicator_radius = s.indicator_radius.value_or(th.radius.xs);
    l.border_width = s.border_width.value_or(1);
    l.fill = s.fill.value_or(th.color.surface_variant);
    l.selected_ink = s.selected_ink.value_or(th.color.on_primary);
    l.radio_padding = density_pad(th, s.radio_padding.value_or(sides(space_of(th, Space_Token::xs))));
    l.radio_border_width = s.radio_border_width.value_or(2);
    l.radio_gap = s.radio_gap.value_or(space_of(th, Space_Token::xxs));
    l.radio_gap_horizontal = s.radio_gap_horizontal.value_or(space_of(th, Space_Token::sm));
    return l;
}

Node toggle(Ui& ui, bool on, std::string_view label, const Handler<bool>& on_change, const Toggle_Options& o,
            std::source_location loc) {
    return bool_control(ui, Check_Kind::Switch, on, label, on_change, o, loc);
}

Node checkbox(Ui& ui, bool checked, std::string_view label, const Handler<bool>& on_change, const Toggle_Options& o,
              std::source_location loc) {
    return bool_control(ui, Check_Kind::Checkbox, checked, label, on_change, o, loc);
}

void set_checked(Ui& ui, Node n, bool checked) {
    Node_Data* d = node_get(ui.tree, n);
    if (!d) return;
    std::uint16_t b = a11y_bit(A11y_State::Checked);
    // An unchanged state returns before the repaint request, so rebuilding with the same value
    // costs no painting.
    if (((d->access.states & b) != 0) == checked) return;
    d->access.states = checked ? d->access.states | b : d->access.states & ~b;
    mark_paint_dirty(ui.tree, n);
}

void set_disabled(Ui& ui, Node n, bool disabled) {
    Node_Data* d = node_get(ui.tree, n);
    if (!d) return;
    std::uint16_t b = a11y_bit(A11y_State::Disabled);
    // Disabled is kept twice: as an accessibility bit for readers and as a node flag, which
    // indicator_value reads for dimming. The bit is written before the early return, so it is
    // brought in line even when the flag already matches.
    d->access.states = disabled ? d->access.states | b : d->access.states & ~b;
    if (d->has(Node_Flag::Disabled) == disabled) return;
    d->put(Node_Flag::Disabled, disabled);
    mark_paint_dirty(ui.tree, n);
}

void paint_toggle(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Indicator ind = indicator_value(t, n, nd);
    if (!ind.row) return;
    Toggle_Look l = toggle_look(t.theme);
    float op = t.paint_opacity, v = ind.v;
    Rect r = nd.abs;
    Color track = mix(l.track, l.selected_track, v);
    track[3] *= ind.dim * op;
    // The border narrows as the switch turns on: halfway it has half its width, and fully on it is
    // gone.
    out.cmds.push_back(Draw_Rect{.rect = r, .color = track, .radius = r.h / 2, .border_w = (1 - v) * l.border_width,
                                 .border = times_alpha(l.border, op)});
    // The thumb is centred vertically, and the same inset is kept at both ends. With the defaults
    // the inset is (22 - 18) / 2 = 2 and the travel is 40 - 18 - 4 = 18, so the thumb's left edge
    // moves from 2 to 20.
    float inset = (r.h - l.thumb_size) / 2;
    float travel = r.w - l.thumb_size - 2 * inset;
    Vec2 at{r.x + inset + v * travel, r.y + inset};
    // The shadow is pushed before the thumb so that the thumb covers it.
    out.cmds.push_back(Draw_Shadow{.rect = {at.x + l.thumb_shadow.offset.x, at.y + l.thumb_shadow.offset.y,
                                            l.thumb_size, l.thumb_size},
                                   .radius = l.thumb_size / 2,
                                   .blur = l.thumb_shadow.blur,
                                   .color = times_alpha(l.thumb_shadow.color, op)});
    Color thumb = mix(l.thumb, l.selected_thumb, v);
    thumb[3] *= ind.dim * op;
    out.cmds.push_back(Draw_Rect{.rect = {at.x, at.y, l.thumb_size, l.thumb_size}, .color = thumb,
                                 .radius = l.thumb_size / 2});
}

void paint_checkbox(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Indicator ind = indicator_value(t, n, nd);
    if (!ind.row) return;
    Check_Look l = check_look(t.theme);
    float op = t.paint_opacity, v = ind.v;
    Rect r = nd.abs;
    Color fill = mix(l.fill, l.selected_fill, v);
    fill[3] *= ind.dim * op;
    // Here the border keeps its width and fades out by its alpha instead, as the fill takes over.
    out.cmds.push_back(Draw_Rect{.rect = r, .color = fill, .radius = nd.style.radius, .border_w = l.border_width,
                                 .border = times_alpha(l.border, (1 - v) * ind.dim * op)});
    // Close to off there is no tick to draw, and the icon is left out.
    if (v <= 0.01f) return;
    // The tick grows from half the box to 0.8 of it while it fades in. In an 18 wide box it ends
    // at 14.4, and centring leaves 1.8 on each side.
    float s = (0.5f + 0.3f * v) * r.w;
    out.cmds.push_back(Draw_Icon{.pos = {r.x + (r.w - s) / 2, r.y + (r.h - s) / 2}, .icon = Icon::Check, .size = s,
                                 .color = times_alpha(l.selected_ink, v * op * ind.dim)});
}

}  // namespace veska
