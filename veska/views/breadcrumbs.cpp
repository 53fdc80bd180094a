// Breadcrumbs: crumbs, the trail's widths, the collapse into "…" and the re-collapse
// after a width change.
#include "veska/views/breadcrumbs.hpp"

#include <cmath>

#include "veska/input/input.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/measure.hpp"
#include "veska/views/view_maps.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Builds a trail of labels as clickable crumbs parted by chevrons, with the last label as plain
// text. When the trail is too wide, its leading labels give way to one "…" crumb; crumbs_first
// picks the cut from the same widths that the built nodes take up. The width comes from the
// previous layout, so breadcrumbs stores the one it used, and breadcrumbs_tick asks for a new
// build when a later layout gives another.
constexpr std::string_view more_label = "\xE2\x80\xA6";  // …
// Crumbs are keyed by index + 1 and their separators by that key with `separator_bit` set: the
// crumb at index 2 has key 3, its chevron 0x5e000003. A crumb thus keeps its key when the cut
// moves.
constexpr std::uint64_t more_key = 0xb4ead0001, more_separator_key = 0xb4ead0002, separator_bit = 0x5e000000;
// A separator between two crumbs, with the gaps beside it.
constexpr float separator_w = 14;

constexpr std::uint16_t state_bit(A11y_State s) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s));
}

Family_Id label_family(const Theme& th) {
    return th.type.label.family.empty() ? Family_Id{0}
                                        : static_cast<Family_Id>(role_family_base + static_cast<int>(Text_Role::Label));
}

// The natural width of a text in the Label role.
float label_width(Ui& ui, std::string_view s) {
    const Text_Style& ls = ui.tree.theme.type.label;
    return tree_text_measure(ui.tree, s, ls.weight, label_family(ui.tree.theme), ls.size).x;
}

// The width the trail has to fill: its maximum from the last layout, else its width.
float available_width(const Node_Data& d) {
    float most = d.cached_c.max.x;
    // An infinite or huge maximum means the parent set no bound, so the width the node was given
    // is used instead.
    return std::isfinite(most) && most < 5e29f && most > 0 ? most : d.rect.w;
}

void chevron(Ui& ui, std::uint64_t key, std::source_location loc) {
    icon(ui, Icon::Chevron_Right, {.size = 14, .color = ui.tree.theme.color.on_surface_muted, .key = key}, loc);
}

}  // namespace

// The two xs are the side padding that crumb() sets; both must change together.
float crumb_width(Ui& ui, std::string_view label) {
    return label_width(ui, label) + 2 * space_of(ui.tree.theme, Space_Token::xs);
}

// Width of the trail when it starts at label `from`. Each crumb brings a chevron and a gap on
// either side of it, hence `separator_w` + 2 * xxs; the last label is bare text without padding. A
// `from` above 0 adds the "…" crumb and its separator.
float crumbs_width(Ui& ui, std::span<const std::string_view> labels, std::int64_t from) {
    auto count = std::ssize(labels);
    if (count == 0) return 0;
    float xxs = space_of(ui.tree.theme, Space_Token::xxs);
    float w = 0;
    if (from > 0) w += 2 * xxs + crumb_width(ui, more_label) + separator_w;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i + 1 < count; ++i)
        w += crumb_width(ui, labels[static_cast<std::size_t>(i)]) + separator_w + 2 * xxs;
    return w + label_width(ui, labels.back());
}

// Index of the first label to show, 0 for the whole trail. The last two labels stay even if they
// do not fit. With five labels the loop starts from the width of "…", 3 and 4, then tries 2 and 1;
// if 1 no longer fits, the result is 2.
std::int64_t crumbs_first(Ui& ui, std::span<const std::string_view> labels, float available) {
    auto n = std::ssize(labels);
    if (n < 3) return 0;
    float viewport = ui.tree.viewport.x;
    // In a narrow viewport four or more labels collapse to the last two without measuring; three
    // still go by width.
    if (viewport > 0 && viewport < 600 && n != 3) return n - 2;
    // A width of 0 or less gives nothing to fit into, so the whole trail is shown.
    if (available <= 0 || crumbs_width(ui, labels, 0) <= available) return 0;
    float xxs = space_of(ui.tree.theme, Space_Token::xxs);
    float w = crumbs_width(ui, labels, n - 2);  // "…" and the last two
    for (std::int64_t i = n - 3; i >= 1; --i) {
        w += crumb_width(ui, labels[static_cast<std::size_t>(i)]) + separator_w + 2 * xxs;
        if (w > available) return i + 1;
    }
    return 1;  // all but the root fit
}

Node crumb(Ui& ui, std::string_view label, std::int64_t index, const Crumb_Opts& o, std::uint64_t key,
           std::source_location loc) {
    Tree& t = ui.tree;
    const Theme& th = t.theme;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "crumb");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    // The node outlives the build, so what never changes is set only once.
    if (r.created) {
        d->access.role = Role::Button;
        d->set(Node_Flag::Focusable);
    }
    d->tag = static_cast<std::uint64_t>(index);
    set_name(t, r.n, label);
    change_int(ui, r.n, o.on_change);
    Drag_Registry& reg = input_of(ui).drag;
    // Without a rest handler in this build, one registered by an earlier build has to go, or it
    // would still be called.
    if (o.on_rest.empty()) {
        reg.rests.erase(r.n);
        reg.rest_handlers.erase(r.n);
    } else {
        drag_rest(ui, r.n, o.on_rest, {}, false);
    }
    float xxs = space_of(th, Space_Token::xxs), xs = space_of(th, Space_Token::xs);
    set_layout(t, r.n, {.axis = Axis::Row, .padding = {xxs, xs, xxs, xs}, .align = Align::Center});
    Style st = d->style;
    st.radius = th.radius.sm;
    set_style(t, r.n, st);
    scope_open(ui, r.n, loc);
    Node lab =
        text(ui, label,
             {.role = Text_Role::Label, .color = th.color.accent_text, .nowrap = true, .ellipsis = Ellipsis::End}, loc);
    // The crumb itself already carries the label as its accessible name, so the inner text gets no
    // role of its own.
    if (Node_Data* ld = node_get(t, lab)) ld->access.role = Role::None;
    close_scope(ui);
    return r.n;
}

Node breadcrumbs(Ui& ui, std::span<const std::string_view> labels, const Crumb_Opts& o, std::string_view label,
                 std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "breadcrumbs");
    Node_Data* d = node_get(t, r.n);
    if (d) {
        if (r.created) d->access.role = Role::Group;
        set_name(t, r.n, label);
        set_layout(t, r.n,
                   {.axis = Axis::Row, .flex = 1, .gap = space_of(t.theme, Space_Token::xxs), .align = Align::Center});
    }
    scope_open(ui, r.n, loc);
    // The scope was opened regardless, so it must be closed before leaving.
    if (!d) {
        close_scope(ui);
        return r.n;
    }
    float available = available_width(*d);
    view_maps(t).crumb_widths[r.n] = available;
    auto n = std::ssize(labels);
    std::int64_t f = crumbs_first(ui, labels, available);
    if (f > 0) {
        // "…" stands for the deepest hidden label: with f = 3 it reports index 2, one step above
        // the first crumb shown.
        crumb(ui, more_label, f - 1, o, more_key, loc);
        chevron(ui, more_separator_key, loc);
    }
    for (std::int64_t i = f; i + 1 < n; ++i) {
        auto k = static_cast<std::uint64_t>(i + 1);
        crumb(ui, labels[static_cast<std::size_t>(i)], i, o, k, loc);
        chevron(ui, k | separator_bit, loc);
    }
    if (n > 0) {
        Node last = text(
            ui, labels.back(),
            {.role = Text_Role::Label, .nowrap = true, .ellipsis = Ellipsis::End, .key = static_cast<std::uint64_t>(n)},
            loc);
        // Marks the last label as the current place. The test keeps later builds from repainting a
        // text that already has the state.
        if (Node_Data* ld = node_get(t, last); ld && !(ld->access.states & state_bit(A11y_State::Selected))) {
            ld->access.states |= state_bit(A11y_State::Selected);
            mark_paint_dirty(t, last);
        }
    }
    close_scope(ui);
    return r.n;
}

// Compares each trail's width with the one its last build used; this has an effect only after a
// layout. Differences up to half a unit are ignored. One changed trail is enough, since view_dirty
// concerns the whole Ui, and the build that follows stores the new width, which ends the requests.
void breadcrumbs_tick(Ui& ui) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm) return;
    for (const auto& [n, was] : vm->crumb_widths.items) {
        const Node_Data* d = node_get(t, n);
        if (!d || std::abs(available_width(*d) - was) <= 0.5f) continue;
        view_dirty(ui);
        return;
    }
}

}  // namespace veska
