// The records of the read-only rich views, their place in the input routing, which link
// targets they follow, and the typeset view.
#include "veska/rich/rich_views.hpp"

#include "veska/input/input.hpp"
#include "veska/paint/paint.hpp"
#include "veska/run/url.hpp"
#include "veska/text/typeset.hpp"

namespace veska {

namespace {

// Keeps one Rich_Views record per tree, holding node maps for the styled, markdown and typeset
// views, and plugs those views' handlers into the input hooks. The lookups return null when the
// record or the node's entry is absent, so callers can ask about any node. For the typeset view,
// the builder stores what to show in the node's state and asks for a repaint when that changes;
// the paint procedure later reads the same state to emit one draw command.
Click_Claim md_copy_step(Ui& ui, Node n) {
    Rich_Views* rv = rich_views_find(ui.tree);
    if (!rv || !rv->md_copy_of.contains(n)) return Click_Claim::Pass;
    // Once the node is known as a copy button the click is never passed on, even when the copy
    // fails.
    return md_view_copy_click(ui, n) ? Click_Claim::Taken : Click_Claim::Refused;
}

// A node counts as disabled when it or any ancestor carries the flag; the walk ends where no
// parent node is found.
bool disabled_here(const Tree& t, Node n) {
    for (const Node_Data* d = node_get(t, n); d; d = node_get(t, d->parent))
        if (d->has(Node_Flag::Disabled)) return true;
    return false;
}

}  // namespace

Rich_Views::Rich_Views(Tree& t)
    : styled(t),
      md_views(t),
      typesets(t),
      styled_link(t, Map_Phase::Forget),
      md_link(t, Map_Phase::Forget),
      md_picture(t, Map_Phase::Forget),
      on_context(t, Map_Phase::Forget),
      md_copy_of(t) {}

Rich_Views& rich_views(Tree& t) {
    return family_state<Rich_Views>(t, Family::Rich_Views);
}
Rich_Views* rich_views_find(const Tree& t) {
    return family_find<Rich_Views>(t, Family::Rich_Views);
}

// Null when the tree has no record, the node is no longer live, or it is not styled text.
Styled_State* styled_state(Tree& t, Node n) {
    Rich_Views* rv = rich_views_find(t);
    return rv && node_live(t, n) ? rv->styled.find(n) : nullptr;
}

Md_View_State* md_view_state(Tree& t, Node n) {
    Rich_Views* rv = rich_views_find(t);
    return rv && node_live(t, n) ? rv->md_views.find(n) : nullptr;
}

bool link_followable(std::string_view target) {
    return url_openable(target);
}

// Each handler is stored in the slot of its own enum value, so running this again just writes the
// same entries.
void rich_views_install(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.text_buttons[static_cast<std::size_t>(Text_Pointer::Md_View)] = md_view_pointer_button;
    hk.text_buttons[static_cast<std::size_t>(Text_Pointer::Styled)] = styled_pointer_button;
    hk.text_moves[static_cast<std::size_t>(Text_Pointer::Md_View)] = md_view_pointer_move;
    hk.text_moves[static_cast<std::size_t>(Text_Pointer::Styled)] = styled_pointer_move;
    hk.keys[static_cast<std::size_t>(Key_Stage::Md_View)] = md_view_key;
    hk.keys[static_cast<std::size_t>(Key_Stage::Styled)] = styled_key;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Md_Copy)] = md_copy_step;
}

void typeset_view_paint(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Rich_Views* rv = rich_views_find(t);
    const Typeset_View_State* s = rv ? rv->typesets.find(n) : nullptr;
    if (!s || !s->ts || s->count <= 0) return;
    const Theme& th = t.theme;
    // The theme is read at paint time, so an ink with zero alpha takes the theme's current colour
    // at each repaint.
    Color c = s->ink[3] > 0 ? s->ink : th.color.on_surface;
    // Comes after the ink choice so that the muted colour wins even over an explicit ink.
    if (disabled_here(t, n)) c = th.color.on_surface_muted;
    out.cmds.push_back(Draw_Typeset{
        .pos = {nd.abs.x, nd.abs.y}, .ts = s->ts, .first = s->first, .count = s->count, .color = c, .scale = 1});
}

Node typeset_view(Ui& ui, const Typeset* ts, std::int64_t first, std::int64_t count, const Typeset_View_Options& opt,
                  std::source_location loc) {
    Tree& t = ui.tree;
    Rich_Views& rv = rich_views(t);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, opt.key, loc, "typeset_view");
    Node n = r.n;
    Node_Data* d = node_get(t, n);
    if (!d) return n;
    // The second test covers a node that was kept but has no typeset record; it is set up like a
    // new one.
    if (r.created || !rv.typesets.contains(n)) {
        d->access.role = Role::Text;
        d->kind = Custom_Kind{.paint = typeset_view_paint};
        rv.typesets[n] = Typeset_View_State{};
    }
    Typeset_View_State& s = rv.typesets[n];
    std::uint64_t serial = ts ? ts->serial : 0;
    // The serial is compared as well as the pointer, because a typeset can change its contents
    // while staying at the same address.
    if (s.ts != ts || s.serial != serial || s.first != first || s.count != count || s.ink != opt.ink) {
        s.ts = ts;
        s.serial = serial;
        s.first = first;
        s.count = count;
        s.ink = opt.ink;
        mark_paint_dirty(t, n);
    }
    // The state keeps its own copy because opt.read is only a view, and the node's name is set
    // again only when the text differs.
    if (s.read != opt.read) {
        s.read.assign(opt.read);
        s.read_owned = true;
        set_name(t, n, s.read);
    }
    Vec2 size = opt.size;
    // The typeset's own size is used only if neither side is given: a size of 120 by 0 stays 120
    // by 0.
    if (ts && size.x <= 0 && size.y <= 0) size = {ts->size[0], ts->size[1]};
    std::get<Custom_Kind>(d->kind).size = size;
    // Starts from the node's present layout so that only width and height change.
    Layout_Props L = d->layout;
    L.width = size.x;
    L.height = size.y;
    set_layout(t, n, L);
    return n;
}

}  // namespace veska
