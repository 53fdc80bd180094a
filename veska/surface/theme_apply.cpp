// The desktop's theme and preferences handed to the open surfaces, and their glass.
#include <cstdio>

#include "veska/run/runtime.hpp"
#include "veska/surface/glass.hpp"
#include "veska/surface/popup.hpp"
#include "veska/surface/surface.hpp"
#include "veska/widgets/chrome.hpp"

namespace veska {

namespace {

Color app_accent(const App_Core& app) {
    return app.accent;
}

// The surface's copies of the desktop's choice; its preferences and theme installed.
void surface_theme_take(Runtime& rt, Surface_Ctx& sc) {
    Surface_Theme& st = sc.theme;
    const App_Core& app = *rt.app;
    st.a11y_desktop = app.a11y ? *app.a11y : rt.desktop_a11y;
    if (!st.a11y_app) st.a11y_prefs = st.a11y_desktop;
    chrome_of(*sc.ui).prefs = chrome_prefs(app.titlebar ? *app.titlebar : rt.desktop_titlebar);
    st.desktop = rt.desktop_theme;
    st.desktop_raw = rt.desktop_raw;
    st.adjust = app.adjust_theme;
}

}  // namespace

void desktop_theme_take(Runtime& rt, const platform::Ev_Theme& desk) {
    Picked_Theme p = pick_theme(rt.app->theme, desk, rt.app->adjust_theme, app_accent(*rt.app));
    rt.desktop_raw = std::move(p.raw);
    rt.desktop_theme = std::move(p.finished);
    rt.desktop_a11y = a11y_prefs_of(desk);
    rt.desktop_titlebar = {std::string(desk.button_layout), titlebar_action_of(desk.double_click),
                           Titlebar_Wheel::None};
}

void surface_glass_sync(Runtime& rt, Surface_Ctx& sc) {
    namespace pf = platform;
    const auto& caps = rt.backend->caps;
    Tree& t = sc.ui->tree;
    const Surface_Desc& d = sc.desc;
    // Solid as the theme asks, or with reduced transparency; a solid look for want of the
    // compositor's blur (`unblurred`) is not counted here, else it would undo itself.
    bool solid = t.theme_asked.glass == Glass_Level::Solid || t.a11y.reduce_transparency;
    bool clear = caps.has(pf::Cap::Transparent), blur = caps.has(pf::Cap::Backdrop_Blur);
    // A window manager that draws the title bar is told whether it goes with a dark theme.
    using Told = Surface_Ctx::Told_Dark;
    pf::Backend& backend = *rt.backend;
    if (Told dark = t.theme.dark ? Told::Dark : Told::Light;
        sc.platform_kind == pf::Surface_Kind::Window && backend.surface_set_dark && sc.told_dark != dark) {
        backend.surface_set_dark(backend, sc.surface, dark == Told::Dark);
        sc.told_dark = dark;
    }
    Tree_Glass g = t.glass;
    g.reported = caps.has(pf::Cap::Backdrop_Luminance);
    bool marked = t.backdrop_marked;
    if (sc.platform_kind == pf::Surface_Kind::Applet) {
        g.on = !solid;
        g.popups = !solid && clear && blur;
        g.role = Glass_Role::Applet;
        if (solid) g.known = false;
        g.watch = false;
    } else {
        bool glass = !solid && d.transparent && d.backdrop == pf::Backdrop::Blur && clear && blur;
        bool measure = d.backdrop == pf::Backdrop::Measure && d.transparent && clear && g.reported;
        if (glass != sc.blur || measure != t.glass.watch) {
            sc.blur = glass;
            pf::Backend& b = *rt.backend;
            if (b.surface_set_backdrop)
                b.surface_set_backdrop(b, sc.surface,
                                       glass ? pf::Backdrop::Blur : measure ? pf::Backdrop::Measure : pf::Backdrop::None);
            sc.regions.blur_said = false;  // the next frame sends the blur region again
        }
        marked = d.backdrop_areas;
        g.on = glass;
        g.popups = !solid && d.transparent && clear && blur;
        g.role = d.kind == pf::Surface_Kind::Layer ? Glass_Role::Panel : Glass_Role::Window;
        // A window's own clear colour is painted opaque then (glass_paint) and its popups
        // are opaque cards; a layer's cards and panels sit over what lies beneath it.
        g.unblurred = !solid && d.kind == pf::Surface_Kind::Layer && d.transparent &&
                      d.backdrop == pf::Backdrop::Blur && clear && !blur;
        if (!glass && !measure) g.known = false;
        g.watch = measure;
    }
    bool remark = marked != t.backdrop_marked;
    t.backdrop_marked = marked;
    if (!tree_glass_set(t, g) && remark) {
        Theme asked = t.theme_asked;
        tree_theme(t, asked);
    }
    glass_paint(sc, rt.app->clear);
}

void glass_paint(Surface_Ctx& sc, std::array<float, 4> app_clear) {
    namespace pf = platform;
    Surface_Frame& f = sc.frame;
    const Surface_Desc& d = sc.desc;
    const Theme& th = sc.ui->tree.theme;
    bool declared_applet = d.kind == pf::Surface_Kind::Applet;
    pf::Surface_Kind kind = declared_applet ? sc.platform_kind : d.kind;
    bool transparent = declared_applet ? f.transparent : d.transparent;
    bool layer = kind == pf::Surface_Kind::Layer;
    bool blurred = d.backdrop == pf::Backdrop::Blur;
    const Materials& m = th.material[static_cast<std::size_t>(th.glass)];
    // Without the desktop's blur a glass tint is painted opaque.
    auto tint = [&](const Material& x) {
        Color c = x.tint;
        if (!sc.blur && th.glass != Glass_Level::Solid) c[3] = 1;
        return c;
    };
    bool no_app_clear = app_clear == std::array<float, 4>{};

    // The frame paints the glass itself where the surface's outline is rounded or slides.
    bool filled = no_app_clear && layer && transparent && blurred && !d.clear && !d.backdrop_areas &&
                  (d.shape.radius > 0 || d.hide.mode != Hide_Mode::Never);
    std::array<float, 4> fill = filled ? tint(m.panel) : std::array<float, 4>{};
    std::array<float, 4> clear = f.app_clear;
    if (no_app_clear) {
        if (kind == pf::Surface_Kind::Applet)
            clear = {};
        else if (d.clear)
            clear = *d.clear;
        else if (blurred && d.backdrop_areas)
            clear = {};
        else if (!transparent)
            clear = th.color.bg;
        else if (!blurred || filled)
            clear = {};
        else
            clear = tint(layer ? m.panel : m.window);
    }
    // A bar's lit edge, unless it sits flush against the top of the screen.
    bool flush_top = d.layer.anchors.has(pf::Edge::Top) && d.layer.margins[0] <= 0;
    std::array<float, 4> edge =
        sc.blur && layer && !d.backdrop_areas && !flush_top ? m.panel.highlight : std::array<float, 4>{};
    float radius = filled ? d.shape.radius : 0;
    gpu::Corners square = filled ? d.shape.square : gpu::Corners{};

    if (clear != f.app_clear || edge != f.edge_color || fill != f.fill || radius != f.radius ||
        square.bits != f.square.bits)
        f.repaint_all = true;
    f.app_clear = clear;
    f.edge_color = edge;
    f.fill = fill;
    f.radius = radius;
    f.square = square;
}

void surface_backdrop_event(Runtime& rt, const platform::Ev_Backdrop& e) {
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: surface %u backdrop %.3f / %.3f / %.3f\n", unsigned(e.surface), e.min,
                     e.avg, e.max);
    for (auto& p : rt.surfaces) {
        Tree& t = p->ui->tree;
        if (p->surface == e.surface) {
            // A glass surface's theme is adapted again; the clear colour and glass fill follow.
            if (tree_backdrop(t, {e.min, e.avg, e.max}) && (t.glass.on || t.glass.watch)) {
                glass_paint(*p, rt.app->clear);
                want_view(*p);
            }
            break;
        }
        // One of its popup surfaces: that popup's own glass theme is built from it.
        bool popup = false;
        for (auto& pp : p->popups) {
            if (pp->surface != e.surface) continue;
            popup = true;
            if (popup_backdrop(t, pp->node, {e.min, e.avg, e.max})) want_view(*p);
            break;
        }
        if (popup) break;
    }
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: surface %u backdrop luminance %.3f / %.3f / %.3f\n", unsigned(e.surface),
                     e.min, e.avg, e.max);
}

void surface_theme_open(Runtime& rt, Surface_Ctx& sc) {
    surface_theme_take(rt, sc);
    Surface_Theme& st = sc.theme;
    const App_Core& app = *rt.app;
    Theme chosen = st.desktop;
    if (app.theme && !app.theme->name.empty()) {
        st.app = true;
        st.app_raw = *app.theme;
        chosen = *app.theme;
        theme_finish(chosen, app.adjust_theme);
    }
    tree_theme(sc.ui->tree, chosen, st.a11y_prefs, st.app_text_scale);
    surface_glass_sync(rt, sc);
}

void apply_theme(Runtime& rt) {
    for (auto& p : rt.surfaces) {
        Surface_Ctx& sc = *p;
        surface_theme_take(rt, sc);
        Tree& t = sc.ui->tree;
        tree_theme(t, sc.theme.app ? t.theme_asked : sc.theme.desktop, sc.theme.a11y_prefs, sc.theme.app_text_scale);
        surface_glass_sync(rt, sc);
        want_view(sc);
    }
}

}  // namespace veska
