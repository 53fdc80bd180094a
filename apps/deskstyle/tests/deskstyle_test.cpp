// Switching styles over real settings folders: the saved files as written (golden texts),
// the keys and wallpaper families put back, the panels saved and restored byte for byte,
// high contrast, older saved versions, and a rewrite that fails on either file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/deskstyle/deskstyle.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// Opens in binary so the golden texts are compared byte for byte. A file that is missing gives an
// empty string, not a failure, so a check that a file exists must be made separately.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
// Replaces the whole file, creating its folders first, so a test can write straight into styles/
// or panels/. The stream is a temporary that closes at the end of the statement, which puts the
// text on disk before the next call reads it.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every file under a folder, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code forms of the constructor and of increment keep a missing folder from
    // throwing: it gives an empty map, which differs from any expected tree that holds files.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) out[fs::relative(it->path(), dir).string()] = slurp(it->path());
    return out;
}

// One temporary settings folder per test. `dir` must stay declared before `p`, because the
// initializer of `p` reads `dir.path` and members are initialized in declaration order. look() and
// fx() read the files again on each call, so a result stored before a switch is a snapshot to
// compare against.
struct Folder {
    testkit::Temp_Dir dir{"deskstyle"};
    deskstyle::Paths p = deskstyle::paths((dir.path / "appearance.conf").string(),
                                          (dir.path / "compositor.conf").string(), dir.path.string());
    fs::path at(const std::string& rel) const { return dir.path / rel; }
    conf::Settings look() const { return conf::read_all(p.appearance); }
    conf::Settings fx() const { return conf::read_all(p.compositor); }
    // The live panels: panels.conf and the bar files.
    std::map<std::string, std::string> panels() const {
        // Names here are relative to panels/, so a bar file appears as "main.conf", while a tree
        // of a style's saved panels lists it as "panels/main.conf".
        auto t = tree(dir.path / "panels");
        // The entry is made even when panels.conf is missing, with an empty text.
        t["panels.conf"] = slurp(dir.path / "panels.conf");
        return t;
    }
};

// Mixes what a switch must tell apart: kept keys, some of them absent (glass, palette,
// wallpaper_mode), per-screen wallpapers, keys that belong to no style (font_scale, cursor_size),
// and "wallpaper.", which equals a family prefix and so must be left alone. With no desktop_style
// line, the style in use is Tanvo.
const char* tanvo_look =
    "# mine\ntheme = light\ndark = false\naccent = 3399ff # blue\nfont_scale = 1.15\nwallpaper = /pics/a.png\n"
    "wallpaper.DP-1 = /pics/b.png\nwallpaper_mode.DP-1 = fit\nwallpaper.HDMI-A-1 = /pics/c.png\n"
    "wallpaper. = lone\ncursor_size = 32\n";
// Only corner_radius, super_tap and glow are kept keys; shadows and gaps must come through each
// switch unchanged.
const char* tanvo_fx = "shadows = true\ncorner_radius = 16\nsuper_tap = launcher\nglow = true\ngaps = 8\n";

// Writes the full starting state: both settings files, and live panels with two bar files so that
// a partial copy of panels/ would show.
void tanvo_desktop(const Folder& f) {
    put(f.p.appearance, tanvo_look);
    put(f.p.compositor, tanvo_fx);
    put(f.at("panels.conf"), "version = 3\norder = main, dock\n");
    put(f.at("panels/main.conf"), "style = bar\nedge = bottom\nstart = launcher\n");
    put(f.at("panels/dock.conf"), "style = dock\n");
}

// Golden text of the saved file, with the keys in KEPT_KEYS order. "!" marks a key that was
// absent, so that coming back removes it instead of leaving Pellet's value. "~" opens a family and
// is written even when it has no members, as for wallpaper_interval. The shared keys font_scale
// and gaps don't appear.
const char* tanvo_saved =
    "# The Tanvo style's settings, as they were when it was left: Settings puts them back when it's chosen again.\n"
    "version = 5\n"
    "appearance.theme = light\n"
    "appearance.dark = false\n"
    "appearance.accent = 3399ff\n"
    "!appearance.glass\n"
    "!appearance.palette\n"
    "appearance.wallpaper = /pics/a.png\n"
    "!appearance.wallpaper_mode\n"
    "!appearance.desktop_info\n"
    "!appearance.corners\n"
    "compositor.corner_radius = 16\n"
    "compositor.glow = true\n"
    "!compositor.anim_open\n"
    "!compositor.anim_close\n"
    "!compositor.anim_minimize\n"
    "!compositor.anim_restore\n"
    "!compositor.anim_maximize\n"
    "!compositor.anim_workspace\n"
    "!compositor.anim_speed\n"
    "!compositor.focus_border\n"
    "!compositor.focus_pulse\n"
    "!compositor.wobbly_windows\n"
    "!compositor.desktop_icons\n"
    "compositor.super_tap = launcher\n"
    "~appearance.wallpaper.\n"
    "appearance.wallpaper.DP-1 = /pics/b.png\n"
    "appearance.wallpaper.HDMI-A-1 = /pics/c.png\n"
    "~appearance.wallpaper_mode.\n"
    "appearance.wallpaper_mode.DP-1 = fit\n"
    "~appearance.wallpaper_interval.\n";

}  // namespace

TEST(Desk_Style, FirstPelletAndBackRestoresKeysFamiliesAndPanels) {
    Folder f;
    tanvo_desktop(f);
    // Taken before the first switch; the way back is judged against these.
    const auto look0 = f.look(), fx0 = f.fx();
    const auto panels0 = f.panels();

    ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Pellet));
    EXPECT_EQ(slurp(f.at("styles/tanvo.conf")), tanvo_saved);
    // The saved folder mirrors the settings folder, with panels.conf beside a panels/ folder. That
    // is why the keys on the two sides differ by the "panels/" prefix.
    EXPECT_EQ(tree(f.at("styles/tanvo-panels")),
              (std::map<std::string, std::string>{{"panels.conf", panels0.at("panels.conf")},
                                                  {"panels/main.conf", panels0.at("main.conf")},
                                                  {"panels/dock.conf", panels0.at("dock.conf")}}));
    EXPECT_EQ(deskstyle::current(f.p.appearance), deskstyle::Style::Pellet);
    auto look = f.look(), fx = f.fx();
    // Nothing was saved for Pellet yet, so all the table's values must arrive, including those of
    // keys Tanvo never set.
    for (const deskstyle::Kept_Key& k : deskstyle::KEPT_KEYS) {
        auto& got = k.file == deskstyle::File::Appearance ? look : fx;
        EXPECT_EQ(got[std::string(k.key)], deskstyle::pellet_value(k)) << k.key;
    }
    EXPECT_EQ(look["desktop_style"], "pellet");
    EXPECT_EQ(look["desktop_style_version"], "5");
    // Per-screen wallpapers must leave with Tanvo, since Pellet sets its own wallpaper and nothing
    // saved for Pellet names any screen.
    for (const char* gone : {"wallpaper.DP-1", "wallpaper_mode.DP-1", "wallpaper.HDMI-A-1"})
        EXPECT_FALSE(look.contains(gone)) << gone;
    EXPECT_EQ(look["wallpaper."], "lone") << "a key equal to a prefix is no family member";
    EXPECT_EQ(look["font_scale"], "1.15");
    EXPECT_EQ(fx["gaps"], "8");
    EXPECT_NE(f.panels(), panels0) << "Pellet's own panel";
    // Neither side folder may remain beside the saved panels once a switch has succeeded.
    EXPECT_FALSE(fs::exists(f.at("styles/tanvo-panels.tmp")));
    EXPECT_FALSE(fs::exists(f.at("styles/tanvo-panels.old")));

    ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Tanvo));
    auto look1 = f.look();
    auto want = look0;
    want["accent"] = "3399ff";  // the comment was never part of the value
    // Whole-map equality also shows that desktop_style and desktop_style_version are gone again,
    // as tanvo_look has neither, and that keys which only Pellet set, such as glass, were removed.
    EXPECT_EQ(look1, want);
    EXPECT_EQ(f.fx(), fx0);
    EXPECT_EQ(f.panels(), panels0);
    EXPECT_EQ(deskstyle::current(f.p.appearance), deskstyle::Style::Tanvo);
    // Pellet was left at version 5: its values and panel are kept for next time.
    EXPECT_EQ(conf::read_all(f.at("styles/pellet.conf").string())["version"], "5");
    EXPECT_TRUE(fs::exists(f.at("styles/pellet-panels/panels.conf")));
}

// Covers how the style name is read, and that choosing the style already in use returns true
// before anything is saved.
TEST(Desk_Style, TheStyleInUseWritesNothing) {
    Folder f;
    tanvo_desktop(f);
    put(f.p.appearance, std::string(tanvo_look) + "desktop_style =  Pellet \n");
    EXPECT_EQ(deskstyle::current(f.p.appearance), deskstyle::Style::Tanvo) << "case counts";
    ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Tanvo));
    // A missing styles folder is the proof: saving the leaving style would have created it.
    EXPECT_FALSE(fs::exists(f.at("styles")));
    put(f.p.appearance, "desktop_style =  pellet \n");
    EXPECT_EQ(deskstyle::current(f.p.appearance), deskstyle::Style::Pellet) << "blanks are trimmed";
}

// A missing saved file and an empty one mean different things. With no file, the kept keys and
// wallpaper families are removed so that defaults apply. An empty file says nothing about any key,
// not even "!", so each one stays as Pellet left it.
TEST(Desk_Style, TanvoWithoutOrWithAnEmptySavedFile) {
    struct Case {
        const char* name;
        bool saved_exists;
    };
    for (Case c : {Case{"missing", false}, Case{"empty", true}}) {
        Folder f;
        const std::string look = "desktop_style = pellet\ndesktop_style_version = 5\ntheme = dark\naccent = 8a8a8a\n"
                                 "wallpaper.DP-1 = /p.png\ncursor_size = 24\n";
        put(f.p.appearance, look);
        put(f.p.compositor, "glow = false\nsuper_tap = menu\ngaps = 4\n");
        if (c.saved_exists) put(f.at("styles/tanvo.conf"), "");
        ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Tanvo)) << c.name;
        if (c.saved_exists) {
            // Of the six lines written above, just desktop_style and desktop_style_version are
            // dropped.
            EXPECT_EQ(f.look(), (conf::Settings{{"theme", "dark"},
                                                {"accent", "8a8a8a"},
                                                {"wallpaper.DP-1", "/p.png"},
                                                {"cursor_size", "24"}}))
                << "only the style keys change";
            EXPECT_EQ(f.fx(), (conf::Settings{{"glow", "false"}, {"super_tap", "menu"}, {"gaps", "4"}}));
        } else {
            // theme, accent and wallpaper.DP-1 go as well; cursor_size stays because no style
            // keeps it.
            EXPECT_EQ(f.look(), (conf::Settings{{"cursor_size", "24"}})) << "the built-in defaults apply";
            EXPECT_EQ(f.fx(), (conf::Settings{{"gaps", "4"}}));
        }
        EXPECT_FALSE(fs::exists(f.at("panels.conf"))) << "no panels to put back: they stay as they are";
    }
}

// A saved Pellet file older than a key's `since` can't hold a deliberate value for it, so Pellet's
// own value is forced. From version 4, corners (since 5) is forced but desktop_info (since 4) is
// not.
TEST(Desk_Style, OlderPelletVersionsForceTheNewerKeys) {
    struct Case {
        int ver;
        std::vector<std::string> forced;
        bool families_back;
    };
    // Version 1 predates the wallpaper key (since 2), so the saved per-screen wallpapers aren't
    // put back either; from version 4 they are.
    const Case cases[] = {
        {1, {"palette", "wallpaper", "wallpaper_mode", "desktop_info", "corners"}, false},
        {4, {"corners"}, true},
        {5, {}, true},
    };
    for (const Case& c : cases) {
        Folder f;
        put(f.p.appearance, "theme = light\nwallpaper.DP-1 = /mine.png\n");
        put(f.p.compositor, "");
        // Each saved value differs from Pellet's table value, so the loop below can tell a forced
        // key from a restored one.
        put(f.at("styles/pellet.conf"),
            "version = " + std::to_string(c.ver) +
                "\nappearance.palette = mine\nappearance.wallpaper = /w.png\nappearance.wallpaper_mode = fit\n"
                "appearance.desktop_info = false\nappearance.corners = round\nappearance.theme = light\n"
                "~appearance.wallpaper.\nappearance.wallpaper.DP-2 = /saved.png\n");
        ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Pellet)) << c.ver;
        auto look = f.look();
        for (const deskstyle::Kept_Key& k : deskstyle::KEPT_KEYS) {
            // Keys with `since` 0 are not forced at any version. Of these the saved file holds
            // only theme, which is checked after the loop.
            if (k.file != deskstyle::File::Appearance || k.since == 0) continue;
            bool forced = std::ranges::find(c.forced, std::string(k.key)) != c.forced.end();
            if (forced)
                EXPECT_EQ(look[std::string(k.key)], deskstyle::pellet_value(k)) << c.ver << " " << k.key;
            else
                EXPECT_NE(look[std::string(k.key)], deskstyle::pellet_value(k)) << c.ver << " " << k.key;
        }
        EXPECT_EQ(look["theme"], "light") << "a saved value wins over Pellet's";
        // The leaving style's screen key goes in each case, even where no saved family replaces
        // it.
        EXPECT_FALSE(look.contains("wallpaper.DP-1")) << c.ver;
        EXPECT_EQ(look.contains("wallpaper.DP-2"), c.families_back) << c.ver;
    }
}

// Covers an old version number, no version line at all, and one that isn't a number. The last two
// count as version 0.
TEST(Desk_Style, LeavingAnOldPelletDropsItsPanelsAndStillPutsTanvosBack) {
    for (const char* ver : {"2", "", "x"}) {
        Folder f;
        std::string look = "desktop_style = pellet\n";
        if (*ver) look += std::string("desktop_style_version = ") + ver + "\n";
        put(f.p.appearance, look);
        put(f.p.compositor, "");
        put(f.at("panels.conf"), "order = pellet\n");
        put(f.at("panels/pellet.conf"), "style = bar\n");
        // Panels saved on an earlier visit. They must be deleted too, or the next switch to Pellet
        // could put them back.
        put(f.at("styles/pellet-panels/panels.conf"), "order = old\n");
        put(f.at("styles/tanvo-panels/panels.conf"), "order = main\n");
        put(f.at("styles/tanvo-panels/panels/main.conf"), "style = bar\nedge = bottom\n");
        ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Tanvo)) << ver;
        EXPECT_FALSE(fs::exists(f.at("styles/pellet-panels"))) << ver;
        EXPECT_EQ(slurp(f.at("panels.conf")), "order = main\n") << ver;
        EXPECT_EQ(tree(f.at("panels")), (std::map<std::string, std::string>{{"main.conf", "style = bar\nedge = bottom\n"}}))
            << "a live bar file the saved panels lack goes";
        // The saved file records the version Pellet was left at, not the current one, so that the
        // newer keys are forced on the next return.
        EXPECT_EQ(conf::read_all(f.at("styles/pellet.conf").string())["version"], *ver == '2' ? "2" : "0");
    }
}

// High contrast lies over both styles: a switch leaves theme and dark alone and works on
// theme_before_contrast instead. The saved file then records the theme beneath the contrast, with
// a matching dark.
TEST(Desk_Style, HighContrastKeepsTheThemeAndSwapsWhatItReturnsTo) {
    Folder f;
    put(f.p.appearance, "theme = high_contrast\ndark = true\ntheme_before_contrast = light\n");
    put(f.p.compositor, "");
    ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Pellet));
    auto saved = conf::read_all(f.at("styles/tanvo.conf").string());
    EXPECT_EQ(saved["appearance.theme"], "light");
    // Follows from the saved theme "light", not from the live dark = true, which belongs to high
    // contrast.
    EXPECT_EQ(saved["appearance.dark"], "false");
    auto look = f.look();
    EXPECT_EQ(look["theme"], "high_contrast");
    EXPECT_EQ(look["dark"], "true") << "left untouched";
    EXPECT_EQ(look["theme_before_contrast"], "dark") << "Pellet's theme, for when contrast goes off";

    // Leaving Pellet under contrast with a theme to return to that is neither: "dim".
    put(f.p.appearance, "theme = high_contrast\ntheme_before_contrast = hc\ndesktop_style = pellet\n"
                        "desktop_style_version = 5\n");
    put(f.at("styles/tanvo.conf"), "version = 5\nappearance.theme = dim\n");
    ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Tanvo));
    auto pellet = conf::read_all(f.at("styles/pellet.conf").string());
    // "hc" is neither light nor dark, so the theme is saved as dim, with dark true.
    EXPECT_EQ(pellet["appearance.theme"], "dim");
    EXPECT_EQ(pellet["appearance.dark"], "true");
    look = f.look();
    EXPECT_EQ(look["theme"], "high_contrast");
    // Tanvo's saved theme is dim, so the key is removed; keeping "hc" would carry Pellet's
    // leftover into Tanvo.
    EXPECT_FALSE(look.contains("theme_before_contrast")) << "dim is no theme to return to";
}

// Breaks each of the two files in turn, so that whichever is rewritten first, the other must come
// out unchanged.
TEST(Desk_Style, AFailedRewriteOfEitherFileLeavesBothAsTheyWere) {
    // A folder where a settings file should be: its rewrite fails.
    for (bool compositor_fails : {true, false}) {
        Folder f;
        tanvo_desktop(f);
        const fs::path broken = compositor_fails ? f.p.compositor : f.p.appearance;
        fs::remove(broken);
        // The inner folder makes the blocking one non-empty, so a plain remove can't clear it out
        // of the way; its survival is checked below.
        fs::create_directories(broken / "x");
        const auto look0 = slurp(f.p.appearance), fx0 = slurp(f.p.compositor);
        EXPECT_FALSE(deskstyle::switch_to(f.p, deskstyle::Style::Pellet)) << compositor_fails;
        EXPECT_EQ(slurp(f.p.appearance), look0) << compositor_fails;
        EXPECT_EQ(slurp(f.p.compositor), fx0) << compositor_fails;
        EXPECT_TRUE(fs::is_directory(broken / "x"));
        EXPECT_EQ(deskstyle::current(f.p.appearance), deskstyle::Style::Tanvo);
        // Nothing half done: the next switch saves Tanvo's own values again.
        if (compositor_fails) {
            // Appearance was left as tanvo_desktop wrote it, so repairing the compositor file
            // alone brings back the full starting state and the golden text must match.
            fs::remove_all(broken);
            put(f.p.compositor, tanvo_fx);
            ASSERT_TRUE(deskstyle::switch_to(f.p, deskstyle::Style::Pellet));
            EXPECT_EQ(slurp(f.at("styles/tanvo.conf")), tanvo_saved);
        }
    }
}

TEST(Desk_Style, FamilyKeys) {
    Folder f;
    put(f.p.appearance,
        "wallpaper. = x\nwallpaper.B = 1\nwallpaper.A = 2 # note\nnope\nwallpaper.B = 3\n# wallpaper.C = 4\n"
        "wallpaperX = 5\n");
    using KV = std::vector<std::pair<std::string, std::string>>;
    // B comes first because it appeared first, yet has its later value 3. The bare prefix, the
    // line without "=", the commented line and wallpaperX, which lacks the dot, are all left out.
    EXPECT_EQ(deskstyle::family_keys(f.p.appearance, "wallpaper."), (KV{{"wallpaper.B", "3"}, {"wallpaper.A", "2"}}));
    EXPECT_EQ(deskstyle::family_keys(f.at("none").string(), "wallpaper."), KV{});
    EXPECT_EQ(deskstyle::panels_dir(f.p, deskstyle::Style::Pellet), f.at("styles/pellet-panels").string());
}
