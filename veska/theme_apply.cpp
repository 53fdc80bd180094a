// The desktop's theme and preferences handed to the open surfaces.
#include "veska/runtime.hpp"

namespace veska {

namespace {

Color app_accent(const App_Core& app) { return app.accent; }

// The surface's copies of the desktop's choice; its preferences and theme installed.
void surface_theme_take(Runtime& rt, Surface_Ctx& sc) {
    Surface_Theme& st = sc.theme;
    const App_Core& app = *rt.app;
    st.a11y_desktop = app.a11y ? *app.a11y : rt.desktop_a11y;
    // Preferences set by the app outrank the desktop's, so they are left standing when the desktop
    // changes.
    if (!st.a11y_app) st.a11y_prefs = st.a11y_desktop;
    st.double_click = rt.desktop_double_click;
    st.desktop = rt.desktop_theme;
    st.desktop_raw = rt.desktop_raw;
    st.adjust = app.adjust_theme;
}

}  // namespace

// Updates the runtime's copies without touching a surface; apply_theme must follow for open
// surfaces to show the change.
void desktop_theme_take(Runtime& rt, const platform::Ev_Theme& desk) {
    Picked_Theme p = pick_theme(rt.app->theme, desk, rt.app->adjust_theme, app_accent(*rt.app));
    rt.desktop_raw = std::move(p.raw);
    rt.desktop_theme = std::move(p.finished);
    rt.desktop_a11y = a11y_prefs_of(desk);
    rt.desktop_double_click = titlebar_action_of(desk.double_click);
}

void surface_theme_open(Runtime& rt, Surface_Ctx& sc) {
    surface_theme_take(rt, sc);
    Surface_Theme& st = sc.theme;
    const App_Core& app = *rt.app;
    Theme chosen = st.desktop;
    // An app theme with an empty name counts as none, and the surface then follows the desktop.
    if (app.theme && !app.theme->name.empty()) {
        st.app = true;
        st.app_raw = *app.theme;
        chosen = *app.theme;
        // Finishes the chosen copy, so app_raw keeps the theme as the app gave it.
        theme_finish(chosen, app.adjust_theme);
    }
    tree_theme(sc.ui->tree, chosen, st.a11y_prefs, st.app_text_scale);
}

void apply_theme(Runtime& rt) {
    for (auto& p : rt.surfaces) {
        Surface_Ctx& sc = *p;
        surface_theme_take(rt, sc);
        Tree& t = sc.ui->tree;
        // A surface with its own theme is given the theme its tree was last asked for, so a
        // desktop change brings it new preferences but not new colours.
        tree_theme(t, sc.theme.app ? t.theme_asked : sc.theme.desktop, sc.theme.a11y_prefs, sc.theme.app_text_scale);
        want_view(sc);
    }
}

}  // namespace veska
