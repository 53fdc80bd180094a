// Theme icon nodes: the builder, their paint procedure and their drawing in the render
// step, with the built-in and "application-x-executable" fallbacks.
#include <cmath>

#include "veska/draw/draw.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"

namespace veska {

namespace {

// The last name tried; render_theme_icon compares against it to end its fallback chain.
constexpr std::string_view generic_icon = "application-x-executable";

}  // namespace

// Runs on each build and compares the arguments with what the node already holds. A new size marks
// layout, while a new name, fallback or colour marks only paint, so an unchanged icon costs
// neither.
Node theme_icon(Ui& ui, std::string_view name, float size, Color color, Icon fallback, std::uint64_t key,
                std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "theme_icon");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    // Written so that NaN also fails the test and becomes 16.
    const float s = size > 0 ? size : 16;
    const Custom_Kind* ck = d->custom();
    // Comparing size.x is enough because both sides are set to s. The paint pointer is checked
    // too, so a custom node with another procedure is taken over.
    if (r.created || !ck || ck->size.x != s || ck->paint != paint_theme_icon) {
        d->kind = Custom_Kind{.size = {s, s}, .paint = paint_theme_icon};
        mark_layout_dirty(t, r.n);
    }
    Theme_Icon_Use* use = t.theme_icon_uses.find(r.n);
    if (!use || use->name != name) {
        use = &t.theme_icon_uses[r.n];
        use->name = std::string(name);
        mark_paint_dirty(t, r.n);
    }
    if (use->fallback != fallback) {
        use->fallback = fallback;
        mark_paint_dirty(t, r.n);
    }
    // All zero stands for unset, so fully transparent black cannot be asked for. The colour is
    // resolved now, from the theme of the enclosing area.
    const Color fg = color == Color{} ? t.theme.color.on_surface : color;
    d = node_get(t, r.n);
    if (d->style.fg != fg) {
        d->style.fg = fg;
        mark_paint_dirty(t, r.n);
    }
    d->access.role = Role::None;
    return r.n;
}

void paint_theme_icon(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Theme_Icon_Use* use = t.theme_icon_uses.find(n);
    if (!use || use->name.empty()) return;
    float alpha = nd.style.fg[3] * t.paint_opacity;
    // Searches from the node towards the root and stops at the first disabled one, so nested
    // disabled nodes dim the icon once: 0.38, not 0.38 squared.
    for (Node p = n; p != Node{};) {
        const Node_Data* pd = node_get(t, p);
        if (!pd) break;
        if (pd->has(Node_Flag::Disabled)) {
            alpha *= t.theme.state.disabled_alpha;
            break;
        }
        p = pd->parent;
    }
    out.cmds.push_back(Draw_Theme_Icon{.rect = nd.abs,
                                       .name = layer_keep(out, use->name),
                                       .dir = layer_keep(out, use->dir),
                                       .color = {nd.style.fg[0], nd.style.fg[1], nd.style.fg[2], alpha},
                                       .fallback = use->fallback});
}

void render_theme_icon(Text_Engine& e, Render_State& st, const Draw_Theme_Icon& cmd) {
    const float scale = st.scale;
    const Rect r = cmd.rect;
    // std::min returns its first argument when a comparison with NaN fails, so a NaN height
    // already yields the width and only a NaN width needs this test.
    const float side = std::isnan(r.w) ? r.h : std::min(r.w, r.h);
    const float pxf = round_half_away(side * scale);
    // The negated tests also reject NaN, which must not reach the int conversion below.
    if (!(pxf >= 1 && pxf <= 512) || !(cmd.color[3] > 0) || cmd.name.empty() || !st.tree) return;
    const int px = int(pxf);
    // The 0.01 absorbs rounding noise: a scale of 1.005 looks up at 1, while 1.25 looks up at 2.
    const int lookup_scale = std::max(1, int(std::ceil(scale - 0.01f)));
    const int lookup_size = std::max(1, int(round_half_away(side)));
    const Theme_Icon_Answer a = theme_icon_slot(e, *st.tree, cmd, lookup_size, lookup_scale, px);
    if (a.missing) {
        if (cmd.fallback != Icon::None) {
            // The fallback is centred and at most 24 wide: in a 64 wide box it starts 20 from the
            // left.
            const float d = std::min(side, 24.0f);
            render_icon(e, st,
                        Draw_Icon{.pos = {r.x + (r.w - d) / 2, r.y + (r.h - d) / 2},
                                  .icon = cmd.fallback,
                                  .size = d,
                                  .color = cmd.color});
        } else if (cmd.name != generic_icon) {
            // Recurses once at most: the copy carries the generic name and a fallback that is not
            // None, so if that is missing too, the first branch draws App_Window.
            Draw_Theme_Icon generic = cmd;
            generic.name = generic_icon;
            generic.dir = {};
            generic.fallback = Icon::App_Window;
            render_theme_icon(e, st, generic);
        }
        return;
    }
    if (!a.ok) return;
    ostel::raster::Atlas_Slot slot = a.slot;
    slot.is_color = a.is_colour;
    gpu::Page page{};
    if (!glyph_page(e, st.host, slot, page)) return;
    gpu::Vec4 uv = a.slot.uv_rect;
    if (a.slot.px_size[0] != px && a.slot.px_size[0] > 0 && a.slot.px_size[1] > 0) {
        // A picture of another size: stay half a texel inside it.
        const float hx = (uv[2] - uv[0]) / float(a.slot.px_size[0]) / 2, hy = (uv[3] - uv[1]) / float(a.slot.px_size[1]) / 2;
        // Scaled sampling could otherwise pick up neighbouring atlas pictures. For a slot 32
        // texels wide spanning 0.25, each side moves in by about 0.0039.
        uv = {uv[0] + hx, uv[1] + hy, uv[2] - hx, uv[3] - hy};
    }
    // Centred, then rounded to whole device pixels so that a picture of the exact size stays
    // sharp.
    const float x = round_half_away(scale * (r.x + (r.w - side) / 2));
    const float y = round_half_away(scale * (r.y + (r.h - side) / 2));
    // Taken before the push, so it is the index of this glyph when glow_under receives it.
    const std::size_t mark = st.out->size();
    st.out->push_back(gpu::Glyph{{x, y, pxf, pxf}, uv, page, {cmd.color[0], cmd.color[1], cmd.color[2], cmd.color[3]}});
    if (!a.is_colour) glow_under(*st.out, mark, st.glow, scale);
}

}  // namespace veska
