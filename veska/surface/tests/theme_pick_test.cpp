// Theme choice per surface: the order of the sources, finishing, the desktop's
// accessibility and title-bar preferences, the window icon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "veska/picture/image.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"

using namespace veska;
namespace pf = platform;

namespace {

// Sets or clears environment variables for the life of a case.
struct Env {
    // Each name passed to set, including those it cleared, so the destructor can unset them all.
    std::vector<std::string> names;
    // A null value clears the variable, so a case with no word does not see one left in the
    // surrounding environment.
    void set(const char* n, const char* v) {
        names.emplace_back(n);
        if (v)
            setenv(n, v, 1);
        else
            unsetenv(n);
    }
    // The names are unset, not put back to earlier values. An Env declared inside a loop therefore
    // gives each round a fresh start.
    ~Env() {
        for (auto& n : names) unsetenv(n.c_str());
    }
};

pf::Ev_Theme grey_palette(float v) {
    pf::Ev_Theme d;
    d.palette.ok = true;
    d.palette.window = {v, v, v, 1};
    d.palette.view = {v, v, v, 1};
    d.palette.window_text = d.palette.view_text = {1 - v, 1 - v, 1 - v, 1};
    d.palette.selection = {0.2f, 0.4f, 0.9f, 1};
    d.palette.selection_text = {1, 1, 1, 1};
    d.palette.link = {0.2f, 0.4f, 0.9f, 1};
    return d;
}

TEST(Theme_Pick, TheFirstSourceThatAppliesNamesTheTheme) {
    Theme own = theme_from_seed({0.5f, 0.1f, 0.1f, 1}, Theme_Mode::Light, Theme_Contrast::Normal, "Mine");
    // Left at its defaults, light stands for a desktop that offers no palette, accent or contrast
    // wish, and falls through to the built-in light theme.
    pf::Ev_Theme light, light_hc, dark_accent;
    light_hc.high_contrast = true;
    dark_accent.dark = true;
    dark_accent.has_accent = true;
    dark_accent.accent = {1, 0.5f, 0, 1};
    pf::Ev_Theme dark_grey = grey_palette(0.45f), light_grey = grey_palette(0.5f);
    dark_grey.font_family = "Inter";
    pf::Ev_Theme grey_hc = grey_palette(0.45f);
    grey_hc.high_contrast = true;
    struct Case {
        const char* what;
        const Theme* app;
        const char* veska_theme;
        pf::Ev_Theme desk;
        std::string name;
        bool dark;
    };
    // Each row pits one source against those below it: the app's theme, then the word in
    // VESKA_THEME, then the desktop. The word settles only light or dark: with "dark" on a
    // high-contrast desktop the contrast is kept. The match is case-sensitive, so "Dark" falls
    // through to the desktop.
    const Case cases[] = {
        {"the app's own theme wins over the switch", &own, "dark", light, "Mine", false},
        {"dark asked on a light desktop", nullptr, "dark", light, "Veska Dark", true},
        {"dark asked on a high-contrast desktop", nullptr, "dark", light_hc, "Veska High Contrast Dark", true},
        {"light asked", nullptr, "light", dark_accent, "", false},
        {"a capitalised word is ignored", nullptr, "Dark", light, "Veska Light", false},
        {"a dark-grey palette", nullptr, nullptr, dark_grey, "System", true},
        {"a light-grey palette", nullptr, nullptr, light_grey, "System", false},
        {"a palette in high contrast", nullptr, nullptr, grey_hc, "System Contrast", true},
        {"the desktop's accent seeds it", nullptr, nullptr, dark_accent, "", true},
        {"the desktop in high contrast", nullptr, nullptr, light_hc, "Veska High Contrast Light", false},
        {"an unnamed app theme is not the app's", nullptr, nullptr, light, "Veska Light", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        env.set("VESKA_THEME", c.veska_theme);
        Picked_Theme p = pick_theme(c.app, c.desk, nullptr, {});
        EXPECT_EQ(p.raw.name, c.name);
        EXPECT_EQ(p.raw.dark, c.dark);
        // Finishing keeps the name, so raw and finished can both be recognised by it.
        EXPECT_EQ(p.finished.name, c.name);
    }
    pf::Ev_Theme fonts = dark_grey;
    fonts.mono_family = "Iosevka";
    Picked_Theme p = pick_theme(nullptr, fonts, nullptr, {});
    EXPECT_EQ(p.raw.font_family, "Inter");
    EXPECT_EQ(p.raw.mono_family, "Iosevka");
    EXPECT_EQ(pick_theme(&own, fonts, nullptr, {}).raw.font_family, "");  // the app's theme stays as given

    // The palette's roles come through in high contrast.
    Picked_Theme hc = pick_theme(nullptr, grey_hc, nullptr, {});
    // The desktop's colours are sRGB-encoded and the theme's are linear, so they compare equal
    // only after conversion.
    EXPECT_EQ(hc.raw.color.bg, linear_of(grey_hc.palette.window));
    EXPECT_EQ(hc.raw.color.on_primary, linear_of(grey_hc.palette.selection_text));
    // grey_palette supplies no danger colour, so what is checked is that the one chosen can be
    // read on the surface.
    EXPECT_GE(contrast_ratio(hc.raw.color.danger, hc.raw.color.surface), 4.49f);
}

TEST(Theme_Pick, TheAppAccentComesBeforeTheDesktops) {
    pf::Ev_Theme d;
    // With neither an app accent nor a desktop one the result is the empty colour.
    EXPECT_EQ(theme_accent(d, {}), (Color{}));
    d.has_accent = true;
    // An sRGB 0.5 is ((0.5 + 0.055) / 1.055)^2.4, about 0.214, in linear light. The alpha of 0.3
    // is dropped and the accent comes out opaque.
    d.accent = {0.5f, 0.5f, 0.5f, 0.3f};
    Color lin = theme_accent(d, {});
    EXPECT_NEAR(lin[0], 0.214f, 0.001f);
    EXPECT_EQ(lin[3], 1);
    // The app's accent wins although has_accent is still set. Its channels are all 0 or 1, which
    // are the same in sRGB and linear.
    EXPECT_EQ(theme_accent(d, {0, 0, 1, 1}), (Color{0, 0, 1, 1}));
}

TEST(Theme_Pick, FinishingAdjustsThenAppliesDensityAndMotionScale) {
    struct Case {
        const char* density;
        const char* scale;
        float want_density, want_base;
    };
    // Density takes a number as it stands, even -3, and text that is no number gives 0. The motion
    // scale must be above zero: "2" turns 220 into 440, while "0" and "-1" leave it at 220.
    const Case cases[] = {
        {nullptr, nullptr, 0, 220}, {"1.5", "2", 1.5f, 440}, {"x", "0", 0, 220}, {"-3", "-1", -3, 220},
        {"", "0.5", 0, 110},
    };
    for (const Case& c : cases) {
        Env env;
        env.set("VESKA_DENSITY", c.density);
        env.set("VESKA_MOTION_SCALE", c.scale);
        Theme t;
        // An empty accent_text is filled from primary by finishing.
        t.color.accent_text = {};
        t.color.primary = {0.1f, 0.2f, 0.3f, 1};
        theme_finish(t, [](Theme& t) { t.motion.fast = 100; });
        EXPECT_EQ(t.density, c.want_density);
        EXPECT_EQ(t.motion.base, c.want_base);
        // The scale also reaches the value set by the adjusting function, which shows that the
        // function runs first: 100 becomes 200 at scale 2 and 50 at 0.5.
        EXPECT_EQ(t.motion.fast, 100 * c.want_base / 220);
        // Even a scale of "0" does not turn on reduced motion.
        EXPECT_FALSE(t.motion.reduce);
        EXPECT_EQ(t.color.accent_text, t.color.primary);
    }
}

TEST(Theme_Pick, AccessibilityPreferencesFromTheDesktopAndTheEnvironment) {
    struct Case {
        float desk_scale, font_size;
        const char* env_scale;
        float want;
    };
    // A font size counts against 11: 22 gives 2, 40 gives about 3.6 and is held at 2.5, and 5
    // gives about 0.45 and is raised to 0.6. A size or desktop scale of 0 counts as not given. A
    // positive VESKA_TEXT_SCALE replaces the result, and a negative one is ignored.
    const Case cases[] = {
        {1, 22, nullptr, 2}, {1, 40, nullptr, 2.5f}, {1, 5, nullptr, 0.6f}, {1.5f, 0, nullptr, 1.5f},
        {0, 11, nullptr, 1}, {1, 22, "1.25", 1.25f}, {1, 22, "-2", 2},
    };
    for (const Case& c : cases) {
        Env env;
        env.set("VESKA_TEXT_SCALE", c.env_scale);
        pf::Ev_Theme d;
        d.text_scale = c.desk_scale;
        d.font_size = c.font_size;
        EXPECT_FLOAT_EQ(a11y_prefs_of(d).text_scale, c.want);
    }
    Env env;
    env.set("VESKA_MOTION", "0");
    env.set("VESKA_GLASS", "1");
    pf::Ev_Theme d;
    A11y_Prefs a = a11y_prefs_of(d);
    EXPECT_TRUE(a.reduce_motion);
    EXPECT_FALSE(a.reduce_transparency);
    // VESKA_GLASS is still "1" here, so it cannot overrule a desktop that asks for less
    // transparency.
    d.reduce_transparency = true;
    EXPECT_TRUE(a11y_prefs_of(d).reduce_transparency);
}

TEST(Theme_Pick, DoubleClickWords) {
    using A = Titlebar_Action;
    struct Case {
        const char* word;
        A action;
    };
    // Vertical maximising becomes a full maximise. Words that are not recognised, such as the
    // capitalised "Minimize", fall back to Maximize, whereas "lower" and "nothing" really do
    // nothing.
    for (const Case& c : {Case{"toggle-maximize-vertically", A::Maximize}, Case{"minimize", A::Minimize},
                          Case{"toggle-shade", A::Roll_Up}, Case{"roll_up", A::Roll_Up}, Case{"menu", A::Menu},
                          Case{"lower", A::None}, Case{"nothing", A::None}, Case{"", A::Maximize},
                          Case{"Minimize", A::Maximize}})
        EXPECT_EQ(titlebar_action_of(c.word), c.action) << c.word;
}

TEST(Theme_Pick, TreeThemeAppliesThePreferences) {
    Tree t;
    Theme th;
    th.glass = Glass_Level::Clear;
    th.material[0].popover.tint = {1, 1, 1, 0.3f};
    A11y_Prefs p;
    p.reduce_transparency = true;
    p.reduce_motion = true;
    // tree_theme holds the scale between 0.5 and 3, a wider range than a11y_prefs_of showed above:
    // 5 becomes 3 and, further down, 0.2 becomes 0.5.
    p.text_scale = 5;
    tree_theme(t, th, p, 1);
    EXPECT_EQ(t.theme.glass, Glass_Level::Solid);
    // Reduced transparency makes the material's tint opaque as well as changing the glass level.
    EXPECT_EQ(t.theme.material[0].popover.tint[3], 1);
    EXPECT_TRUE(t.theme.motion.reduce);
    EXPECT_FLOAT_EQ(t.theme.type.body.size, th.type.body.size * 3);
    EXPECT_EQ(t.theme_asked.glass, Glass_Level::Clear);  // the asked theme is kept as asked
    p = {};
    p.text_scale = 0.2f;
    tree_theme(t, th, p, 1);
    EXPECT_FLOAT_EQ(t.theme.type.body.size, th.type.body.size * 0.5f);
    // Zero means no scale was given, so sizes stay as in the theme instead of dropping to the
    // lower limit.
    p.text_scale = 0;
    tree_theme(t, th, p, -1);
    EXPECT_FLOAT_EQ(t.theme.type.body.size, th.type.body.size);
}

TEST(Theme_Pick, WindowIconIsArgbOrNothing) {
    Image img;
    img.width = 2;
    img.height = 1;
    // Bytes are in RGBA order and the icon packs them as ARGB words: 10, 20, 30, 40 becomes
    // 0x280a141e, alpha first.
    img.pixels = {1, 2, 3, 4, 10, 20, 30, 40};
    Window_Icon w = window_icon_of(&img);
    EXPECT_EQ(w.width, 2);
    EXPECT_EQ(w.argb, (std::vector<std::uint32_t>{0x04010203u, 0x280a141eu}));
    // Seven bytes are left where 2 x 1 pixels need eight, so the icon comes back empty, just as it
    // does for a null image.
    img.pixels.pop_back();
    EXPECT_TRUE(window_icon_of(&img).argb.empty());
    EXPECT_TRUE(window_icon_of(nullptr).argb.empty());
}

}  // namespace

namespace {

TEST(Theme_Pick, InstallingRelaysOutOrRepaintsOnlyWhatChanged) {
    Ui ui;
    Tree& t = ui.tree;
    auto here = std::source_location::current();
    Node box = node_new(t, Kind_Tag::Box, here), text = node_new(t, Kind_Tag::Text, here, "x");
    node_insert_before(t, t.root, box, no_node);
    node_insert_before(t, box, text, no_node);
    // The box is made a layer so that the test can see its layer marked for redrawing when only
    // colours change.
    set_layer(t, box, true);
    Theme th = theme_from_seed({0.2f, 0.5f, 0.3f, 1}, Theme_Mode::Light, Theme_Contrast::Normal);
    tree_theme(t, th, {});
    // Wipes what building the tree or an earlier install marked, so that flags seen afterwards
    // come from the install under test. The list of dirty roots goes together with the Dirty_Root
    // flags, or the two would disagree.
    auto clear = [&] {
        t.dirty_roots.clear();
        for (std::uint32_t i = 1; i < t.node_count; ++i)
            for (Node_Flag f : {Node_Flag::Dirty_Layout, Node_Flag::Dirty_Paint, Node_Flag::Layer_Dirty,
                                Node_Flag::Dirty_Root})
                t.slot(i).clear(f);
    };
    struct Case {
        const char* what;
        void (*change)(Theme&);
        bool relaid;
    } cases[] = {
        {"colours only", [](Theme& x) { x.color.primary = {1, 0, 0, 1}; }, false},
        {"the smallest target", [](Theme& x) { x.min_target = 44; }, true},
        {"the type scale", [](Theme& x) { x.type.body.size += 2; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        // Starting from a copy of the installed theme makes the case's change the only difference.
        Theme next = th;
        c.change(next);
        tree_theme(t, next, {});
        for (Node n : {box, text}) {
            EXPECT_TRUE(node_has(t, n, Node_Flag::Dirty_Paint));
            // Layout is marked exactly when the change can alter sizes; painting is marked in
            // every case.
            EXPECT_EQ(node_has(t, n, Node_Flag::Dirty_Layout), c.relaid);
        }
        EXPECT_TRUE(node_has(t, box, Node_Flag::Layer_Dirty));
        EXPECT_TRUE(node_has(t, t.root, Node_Flag::Layer_Dirty));
        // Puts the base theme back, so the next case is compared with it and not with this change.
        // The flags this raises are wiped by the next clear.
        tree_theme(t, th, {});
    }
}

}  // namespace
