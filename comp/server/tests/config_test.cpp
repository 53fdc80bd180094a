/*
 * Feeds small pieces of settings text to the compositor's config readers and checks what ends up
 * in a Config_State: plain settings in `s`, longer-lived ones in `kept`, and a count of refused
 * lines in `errors`. Most tests call one reader on a state from fresh(), so no settings file is
 * involved. The last ones go through config_load_files on a temporary folder and cover what
 * persists between loads and what login mode leaves alone. Order matters in two places: the
 * modifier must be read before the built-in bindings are made, and workspaces before the rules
 * that name them.
 */
#include "comp/server/config.hpp"

#include "apps/keybinds/keybinds.hpp"
#include "testkit/testkit.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

using namespace comp;

namespace {

// Gives the single-reader tests a starting state whose title-bar buttons are already filled in,
// here an empty left side and minimize, maximize, close on the right. The load tests start from a
// plain Config_State instead, because config_load_files does the whole setup.
Config_State fresh() {
    Config_State c;
    parse_button_layout(":minimize,maximize,close", c.s.buttons_left, c.s.buttons_right);
    return c;
}

// The modifiers must match exactly, so a lookup for Super+l does not find Super+Shift+l. The
// result points into the vector of bindings, so take it after the last reader has run: adding or
// removing bindings can leave it dangling. Null means the chord is not bound, which several tests
// check for on purpose.
const zvo_bind* find_bind(const Config_State& c, std::uint32_t mods, std::uint32_t sym) {
    for (const auto& b : c.s.binds)
        if (b.mods == mods && b.keysym == sym) return &b;
    return nullptr;
}

}  // namespace

// One settings line and the condition that must hold after reading it. The condition takes the
// whole state, so a case can look at a value, at the error count, or at both.
struct Compositor_Case {
    const char* line;
    std::function<bool(const Config_State&)> holds;
};

// Numbers out of range are pulled to the nearest limit rather than refused: gaps = 500 gives 200
// and gap = -4 gives 0. Words that are not understood leave or give a default, so overview = maybe
// stays off while focus_border_turn = sometimes stays on. A number with trailing letters, 12px,
// leaves gaps at its default 8, but 0x10 is read as hexadecimal 16. An unknown key adds one error;
// a line without an equals sign is passed over without one.
TEST(CompConfig, CompositorKeysClampAndParse) {
    const Compositor_Case cases[] = {
        {"gaps = 500", [](auto& c) { return c.s.gaps == 200; }},
        {"gap = -4", [](auto& c) { return c.s.gaps == 0; }},
        {"master_ratio = 2", [](auto& c) { return c.s.master_ratio == 0.9; }},
        {"master_ratio = 0.01", [](auto& c) { return c.s.master_ratio == 0.1; }},
        {"corner_radius = -3", [](auto& c) { return c.s.corner_radius == 0; }},
        {"overview = on", [](auto& c) { return c.s.overview; }},
        {"overview = True", [](auto& c) { return c.s.overview; }},
        {"overview = maybe", [](auto& c) { return !c.s.overview; }},
        {"overview = yes", [](auto& c) { return c.s.overview; }},
        {"focus_border_turn = off", [](auto& c) { return !c.s.focus_border_turn; }},
        {"focus_border_turn = sometimes", [](auto& c) { return c.s.focus_border_turn; }},
        {"focus_border_turn = no", [](auto& c) { return !c.s.focus_border_turn; }},
        {"default_layout = TILE", [](auto& c) { return c.s.default_layout == 1; }},
        {"modifier = Alt", [](auto& c) { return c.kept.wm_modifier == mod_alt; }},
        {"modifier = control", [](auto& c) { return c.kept.wm_modifier == mod_ctrl; }},
        {"modifier = hyper", [](auto& c) { return c.kept.wm_modifier == mod_logo; }},
        {"max_render_time = off", [](auto& c) { return c.s.max_render_time == 0; }},
        {"max_render_time = 250", [](auto& c) { return c.s.max_render_time == 100; }},
        {"anim_slow = 0", [](auto& c) { return c.s.anim_slow == 1; }},
        {"anim_slow = 99", [](auto& c) { return c.s.anim_slow == 50; }},
        {"anim_speed = 9", [](auto& c) { return c.s.anim_speed == 2; }},
        {"dim_inactive = 1", [](auto& c) { return c.s.dim_inactive == 0.6; }},
        {"anim_close = melt", [](auto& c) { return c.s.anim_close == 24; }},
        {"anim_close = sparkle", [](auto& c) { return c.s.anim_close == 2; }},
        {"anim_open = materialise", [](auto& c) { return c.s.anim_open == 17; }},
        {"super_tap = overview", [](auto& c) { return c.s.super_tap == 2; }},
        {"  gaps=12   # twelve  ", [](auto& c) { return c.s.gaps == 12; }},
        {"blur = true", [](auto& c) { return c.errors == 0; }},
        {"no_such_key = 1", [](auto& c) { return c.errors == 1; }},
        {"gaps 20", [](auto& c) { return c.s.gaps == 8 && c.errors == 0; }},
        {"gaps = 12px", [](auto& c) { return c.s.gaps == 8; }},
        {"gaps = 0x10", [](auto& c) { return c.s.gaps == 16; }},
        {"# gaps = 20", [](auto& c) { return c.s.gaps == 8 && c.errors == 0; }},
    };
    for (const auto& k : cases) {
        // A new state for each line keeps one case's values and error count out of the next, which
        // the checks for the default 8 and for zero errors depend on.
        Config_State c = fresh();
        config_read_compositor(c, k.line);
        EXPECT_TRUE(k.holds(c)) << k.line;
    }
}

// A value outside its range is clamped without counting as an error, so of these nine lines only
// bogus adds to the count. The repeat rate goes from 500 to 100, the delay from -1 to 0 and
// pointer_accel from -3 to -1.
TEST(CompConfig, InputKeysClampAndCountUnknown) {
    Config_State c = fresh();
    config_read_input(c, "keyboard_repeat_rate = 500\nkeyboard_repeat_delay = -1\npointer_accel = -3\n"
                         "touchpad_accel = 0.5\naccel_profile = flat\ntap_to_click = false\ngestures = 0\n"
                         "keyboard_layout = gb\nbogus = 1\n");
    EXPECT_EQ(c.kept.keyboard_repeat_rate, 100);
    EXPECT_EQ(c.kept.keyboard_repeat_delay, 0);
    EXPECT_EQ(c.s.pointer_accel, -1);
    EXPECT_EQ(c.s.touchpad_accel, 0.5);
    EXPECT_TRUE(c.s.accel_flat);
    EXPECT_FALSE(c.s.tap_to_click);
    EXPECT_FALSE(c.s.gestures);
    EXPECT_EQ(c.s.keyboard_layout, "gb");
    EXPECT_EQ(c.errors, 1);
}

// The text before the colon fills the left side and the text after it the right, three slots a
// side. The codes are 2 for close, 3 for minimize and 4 for maximize, with 0 for an unused slot. A
// button counts once over both sides, and close is added on the right when the text does not place
// it: "minimize,minimize:maximize,minimize" gives 3 on the left, then 4 and the added 2 on the
// right.
TEST(CompConfig, ButtonLayout) {
    struct Case {
        const char* text;
        int left[3], right[3];
    } cases[] = {
        {":minimize,maximize,close", {0, 0, 0}, {3, 4, 2}},
        {"close:", {2, 0, 0}, {0, 0, 0}},
        {"", {0, 0, 0}, {2, 0, 0}},
        {"minimize,minimize:maximize,minimize", {3, 0, 0}, {4, 2, 0}},
        {"bogus:maximize", {0, 0, 0}, {4, 2, 0}},
    };
    for (const auto& k : cases) {
        // Left uninitialised on purpose of the check: the parser has to write the unused slots as
        // well, or the comparisons with 0 below would read garbage.
        int l[3], r[3];
        parse_button_layout(k.text, l, r);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(l[i], k.left[i]) << k.text;
            EXPECT_EQ(r[i], k.right[i]) << k.text;
        }
    }
}

TEST(CompConfig, WorkspacesAndRules) {
    Config_State c = fresh();
    // Layout words ignore case, so Tile gives 1, and an unknown word such as junk does not spoil
    // the rest of its line. Workspace 1 must still be called WWW after the line for 10, so the key
    // is read as a whole number and not by its first digit.
    config_read_workspaces(c, "1 = WWW, layout=Tile, output=DP-1\n10 = Ten\n3 = Chat, tile_mode=grid, junk\n");
    EXPECT_TRUE(c.s.workspaces[1].set);
    EXPECT_STREQ(c.s.workspaces[1].name, "WWW");
    EXPECT_STREQ(c.s.workspaces[1].output, "DP-1");
    EXPECT_EQ(c.s.workspaces[1].layout, 1);
    EXPECT_TRUE(c.s.workspaces[1].layout_set);
    EXPECT_EQ(c.s.workspaces[3].tile_mode, 1);
    // tile_mode alone does not mark the layout as chosen; only a layout= entry does, as on
    // workspace 1.
    EXPECT_FALSE(c.s.workspaces[3].layout_set);
    for (int i = 4; i <= 9; ++i) EXPECT_FALSE(c.s.workspaces[i].set);

    // The workspace in a rule may be given by name and is looked up among those read above, so WWW
    // becomes 1. Reading the rules first would find no such name.
    config_read_rules(c, "firefox -> workspace=WWW, follow\nsteam_app_* -> fullscreen\nchat -> ws=Nope\n"
                         "broken line\n -> float\nmpv -> tile # shipped rule replaced\n");
    const app_rule* r = rule_for(c, "firefox");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ws_num, 1);
    EXPECT_TRUE(r->follow);
    // The trailing star matches any ending, so steam_app_570 is caught while the shorter steam is
    // not.
    ASSERT_TRUE(rule_for(c, "steam_app_570"));
    EXPECT_TRUE(rule_for(c, "steam_app_570")->fs);
    EXPECT_FALSE(rule_for(c, "steam"));
    // A rule with an unknown workspace name is still kept, with 0 as its workspace number.
    EXPECT_EQ(rule_for(c, "chat")->ws_num, 0);
    EXPECT_FALSE(rule_for(c, "Firefox"));
}

// The theme key outranks the dark key wherever it stands: theme = light followed by dark = true
// gives 0. An unknown theme word gives 1 even after dark = false, which by itself would give 0. An
// accent needs six hex digits, with or without the leading #, so the three-digit #39f is refused
// and accent_set stays false.
TEST(CompConfig, AppearanceThemeAndAccent) {
    struct Case {
        const char* text;
        int theme;
        bool accent;
    } cases[] = {
        {"theme = dark\n", 2, false},
        {"theme = light\ndark = true\n", 0, false},
        {"dark = false\ntheme = fancy\n", 1, false},
        {"dark = false\n", 0, false},
        {"accent = #3399ff\n", 1, true},
        {"accent = 3399ff\n", 1, true},
        {"accent = #39f\n", 1, false},
    };
    for (const auto& k : cases) {
        Config_State c = fresh();
        config_read_appearance(c, k.text);
        EXPECT_EQ(c.s.theme_kind, k.theme) << k.text;
        EXPECT_EQ(c.s.accent_set, k.accent) << k.text;
        // The colour is checked only where one was accepted. Its last pair, ff, is 255 of 255 and
        // so gives 1.0 for the third component.
        if (k.accent) { EXPECT_FLOAT_EQ(c.s.accent[2], 1.0f); }
    }
    Config_State c = fresh();
    config_read_appearance(c, "wallpaper = /pics/a#b.png\nwallpaper.DP-1 = /x.png\nwallpaper_mode.DP-1 = fit\n");
    EXPECT_EQ(c.s.wallpaper, "/pics/a#b.png");  // no comments in appearance.conf
    // The path and the mode for DP-1 come from two separate keys but must land in one entry for
    // that output.
    ASSERT_EQ(c.s.wallpaper_overrides.size(), 1u);
    EXPECT_STREQ(c.s.wallpaper_overrides[0].path, "/x.png");
    EXPECT_EQ(c.s.wallpaper_overrides[0].mode, 1);
}

TEST(CompConfig, BuiltinBindings) {
    Config_State c = fresh();
    config_builtin_binds(c);
    EXPECT_LE(c.s.binds.size(), std::size_t(max_binds));
    // The digit key carries its workspace number in arg, so Super+1 goes to workspace 1.
    const zvo_bind* w1 = find_bind(c, mod_logo, XKB_KEY_1);
    ASSERT_TRUE(w1);
    EXPECT_EQ(w1->act, ACT_WORKSPACE);
    EXPECT_EQ(w1->arg, 1);
    // Super+l locks rather than focusing right.
    const zvo_bind* l = find_bind(c, mod_logo, XKB_KEY_l);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->act, ACT_SPAWN);
    EXPECT_STREQ(l->spawn, "loginctl lock-session");
    // The exception for l covers that one chord: h still moves the focus, and l with Shift is
    // still ACT_MOVE.
    EXPECT_EQ(find_bind(c, mod_logo, XKB_KEY_h)->act, ACT_FOCUS);
    EXPECT_EQ(find_bind(c, mod_logo | mod_shift, XKB_KEY_l)->act, ACT_MOVE);
    // Right Alt is a modifier of its own here, distinct from mod_alt, and media keys are bound
    // with no modifier at all.
    EXPECT_EQ(find_bind(c, mod_ralt, XKB_KEY_F9)->act, ACT_DICTATE_HOLD);
    EXPECT_EQ(find_bind(c, 0, XKB_KEY_XF86AudioMute)->act, ACT_SPAWN);

    // The built-in bindings use whatever modifier the state holds when they are made. With alt
    // read first, Alt+5 exists and Super+5 does not.
    Config_State alt = fresh();
    config_read_compositor(alt, "modifier = alt\n");
    config_builtin_binds(alt);
    EXPECT_TRUE(find_bind(alt, mod_alt, XKB_KEY_5));
    EXPECT_FALSE(find_bind(alt, mod_logo, XKB_KEY_5));
}

TEST(CompConfig, KeybindsFileAddsReplacesRemoves) {
    Config_State c = fresh();
    config_builtin_binds(c);
    // Taken before the file is read, so the size check at the end does not depend on how many
    // built-in bindings there are.
    std::size_t before = c.s.binds.size();
    config_read_keybinds(c, "$mod+shift+b = spawn brave --incognito\n"  // add
                            "$mod+q = none\n"                              // remove the built-in close
                            "$mod+N = spawn tanvo-notes\n"                 // uppercase key → lowercase keysym
                            "$mod+n = spawn tanvo-notes --second\n"        // same chord again: the later wins
                            "super+shift = close\n"                        // no key: error
                            "$mod+nosuchkey = close\n"                     // unknown key name: error
                            "$mod+comma = frobnicate\n"                    // unknown action: error
                            "= close\n"                                    // empty chord: error
                            "altgr+F2 = spawn dictate\n"
                            "Mod+F1 = workspace 4\n"
                            "$mod+l = focus right\n");
    // A refused line is dropped by itself: the valid lines after the four bad ones still take
    // effect.
    EXPECT_EQ(c.errors, 4);
    const zvo_bind* b = find_bind(c, mod_logo | mod_shift, XKB_KEY_b);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->act, ACT_SPAWN);
    EXPECT_STREQ(b->spawn, "brave --incognito");
    EXPECT_FALSE(find_bind(c, mod_logo, XKB_KEY_q));
    const zvo_bind* n = find_bind(c, mod_logo, XKB_KEY_n);
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->spawn, "tanvo-notes --second");
    EXPECT_TRUE(find_bind(c, mod_ralt, XKB_KEY_F2));
    // Mod means the same as $mod, which is Super here because no modifier was read.
    EXPECT_EQ(find_bind(c, mod_logo, XKB_KEY_F1)->arg, 4);
    const zvo_bind* l = find_bind(c, mod_logo, XKB_KEY_l);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->act, ACT_FOCUS);
    EXPECT_EQ(l->arg, 1);
    // one added (b), one removed (q), one added (n); the rest replaced in place of existing chords
    EXPECT_EQ(c.s.binds.size(), before + 1 - 1 + 1 + 1 + 1);
}

TEST(CompConfig, KeybindsTableStopsAt160) {
    Config_State c = fresh();
    config_builtin_binds(c);
    std::string text;
    // The remainder keeps the key within F1 to F12, so these lines name twelve different chords
    // over and over.
    for (int i = 0; i < 200; ++i) text += "ctrl+alt+shift+super+F" + std::to_string(1 + i % 12) + " = workspace 1\n";
    // The letter wraps round after z, which gives 26 more chords.
    for (int i = 0; i < 200; ++i) text += "ctrl+" + std::string(1, char('a' + i % 26)) + "+alt = close\n";
    config_read_keybinds(c, text);
    EXPECT_LE(c.s.binds.size(), std::size_t(max_binds));
}

// The shell shows the bindings through apps/keybinds: from the same files it must list
// exactly the table the compositor binds.
TEST(CompConfig, KeybindsReadTheSameTableAsTheShell) {
    // A null env leaves TANVO_MOD unset, while any other value is put into the environment before
    // both sides load.
    struct Fixture {
        const char* compositor;
        const char* keybinds;
        const char* env;
    } fixtures[] = {
        {"", "", nullptr},
        {"modifier = alt\n", "$mod+Return = exec foot\n$mod+q = none\n$mod+enter = spawn kitty\n", nullptr},
        {"modifier = ctrl\n", "super+shift+x = float\nmod+esc = focus sideways\nctrl+alt = close\n", "alt"},
        {"modifier = alt\n", "$mod+1 = workspace 03\n$mod+F10 = unbind\nPrint = spawn grim\n$mod+o = move-to-output prev\n",
         ""},
    };
    for (const Fixture& f : fixtures) {
        testkit::Temp_Dir dir;
        // The temporary stream closes at the end of its statement, so the text is on disk before
        // either side reads it.
        std::ofstream(dir.path / "compositor.conf") << f.compositor;
        std::ofstream(dir.path / "keybinds.conf") << f.keybinds;
        // The compositor's loader is handed the value, but the shell's load() gets only the
        // folder, so the variable has to stay set until both have run. It is cleared afterwards to
        // keep it out of the next fixture.
        f.env ? ::setenv("TANVO_MOD", f.env, 1) : ::unsetenv("TANVO_MOD");
        Config_State c;
        config_load_files(c, dir.path.string(), false, std::getenv("TANVO_MOD"));
        keybinds::Bindings shown = keybinds::load(dir.path.string());
        ::unsetenv("TANVO_MOD");
        // Stops here when the sizes differ, since the loop below indexes both lists with the same
        // i. It also means the order of the bindings has to agree.
        ASSERT_EQ(c.s.binds.size(), shown.binds.size()) << f.keybinds;
        for (std::size_t i = 0; i < shown.binds.size(); ++i) {
            const zvo_bind& b = c.s.binds[i];
            const keybinds::Bind& k = shown.binds[i];
            // Translated bit by bit, because the two sides number their modifiers separately and
            // the raw masks need not be equal.
            std::uint32_t mods = 0;
            if (k.mods & keybinds::bit(keybinds::Mod::Super)) mods |= mod_logo;
            if (k.mods & keybinds::bit(keybinds::Mod::Ctrl)) mods |= mod_ctrl;
            if (k.mods & keybinds::bit(keybinds::Mod::Right_Alt)) mods |= mod_ralt;
            if (k.mods & keybinds::bit(keybinds::Mod::Alt)) mods |= mod_alt;
            if (k.mods & keybinds::bit(keybinds::Mod::Shift)) mods |= mod_shift;
            EXPECT_EQ(b.mods, mods) << i << " " << k.key;
            EXPECT_EQ(b.keysym, keysym_of(k.key)) << i << " " << k.key;
            // Without this check, a key name that neither side can resolve would compare equal as
            // 0 and pass.
            EXPECT_NE(b.keysym, 0u) << k.key;
            // Only spawn has its command compared as text.
            if (b.act == ACT_SPAWN) {
                EXPECT_EQ(std::string_view(b.spawn), k.arg) << k.key;
            }
        }
    }
}

TEST(CompConfig, LoadWritesTemplatesAndKeepsSomeValues) {
    testkit::Temp_Dir dir;
    std::string d = (dir.path / "tanvo").string();
    Config_State c;
    // The folder does not exist yet, so this first load has to create it and write a template for
    // each of the files listed below.
    config_load_files(c, d, false, nullptr);
    for (const char* f : {"compositor.conf", "input.conf", "workspaces.conf", "rules.conf", "keybinds.conf",
                          "autostart.conf", "appearance.conf"})
        EXPECT_TRUE(std::filesystem::exists(dir.path / "tanvo" / f)) << f;
    EXPECT_EQ(c.errors, 0) << "templates must read back without errors";
    EXPECT_EQ(c.s.gaps, 8);
    EXPECT_EQ(c.s.rules.size(), 7u);  // the built-in rules

    // Opening the stream empties the file, so these lines replace the template rather than add to
    // it.
    std::ofstream(dir.path / "tanvo" / "compositor.conf") << "modifier = alt\ncursor_size = 48\nbad = 1\n";
    std::ofstream(dir.path / "tanvo" / "input.conf") << "keyboard_repeat_rate = 40\n";
    config_load_files(c, d, false, nullptr);
    EXPECT_EQ(c.kept.wm_modifier, mod_alt);
    EXPECT_EQ(c.errors, 1);
    // Keys removed: the kept settings keep their values, the others return to defaults.
    std::ofstream(dir.path / "tanvo" / "compositor.conf") << "gaps = 3\n";
    std::ofstream(dir.path / "tanvo" / "input.conf") << "\n";
    // The error count starts again with each load: the one error from the bad key is gone once
    // that line is.
    config_load_files(c, d, false, nullptr);
    EXPECT_EQ(c.kept.wm_modifier, mod_alt);
    EXPECT_EQ(c.kept.cursor_size, 48);
    EXPECT_EQ(c.kept.keyboard_repeat_rate, 40);
    EXPECT_EQ(c.s.gaps, 3);
    EXPECT_EQ(c.errors, 0);
    // TANVO_MOD overrides the file.
    config_load_files(c, d, false, "ctrl");
    EXPECT_EQ(c.kept.wm_modifier, mod_ctrl);
    EXPECT_TRUE(find_bind(c, mod_ctrl, XKB_KEY_1));
}

// The third argument turns on login mode, in which a folder that is not there stays that way and
// no templates are written.
TEST(CompConfig, LoginModeCreatesNothing) {
    testkit::Temp_Dir dir;
    Config_State c;
    config_load_files(c, (dir.path / "login").string(), true, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "login"));
    EXPECT_EQ(config_dir(true), "/etc/tanvo/login");
}
