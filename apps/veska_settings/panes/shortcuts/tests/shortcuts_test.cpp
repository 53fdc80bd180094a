// The Shortcuts pane's store: keybinds.conf read and written against the built-in table,
// checked by the compositor's own reader of the file, and the pane's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/keybinds/keybinds.hpp"
#include "apps/veska_settings/testing/kit.hpp"

namespace shortcuts_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int row_of(std::string_view action) {
    for (std::size_t i = 0; i < shortcut_count; ++i)
        if (SHORTCUTS[i].action == action) return int(i);
    return -1;
}

std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return s;
}

// What the compositor binds a chord to after reading the text; empty when nothing. Its
// keys compare without case.
std::string bound(std::string_view text, std::string_view chord) {
    keybinds::Table t = keybinds::table(text, keybinds::Mod::Super);
    auto c = keybinds::parse_chord(chord, keybinds::Mod::Super);
    std::string out;
    for (const keybinds::Bind& b : t.binds)
        if (c && b.mods == c->mods && lower(sc_canon(b.key)) == lower(sc_canon(c->key))) {
            out = std::string(b.action);
            if (!b.arg.empty()) out += " " + b.arg;
        }
    return out;
}

Shortcuts_Pane read(std::string_view text) {
    Shortcuts_Pane p;
    shortcuts_read(p, text);
    return p;
}

TEST(ShortcutsStore, CanonicalChords) {
    struct Case {
        std::string_view chord, canon;
    } cases[] = {
        {"$mod+Shift+G", "shift+super+g"},
        {"ctrl+shift+Escape", "ctrl+shift+escape"},
        {"Super + Enter", "super+return"},
        {"shift+ralt+F9", "shift+ralt+F9"},
        {"logo+mod1+control+TAB", "ctrl+alt+super+tab"},
        {"AltGr+esc", "ralt+escape"},
        {"XF86AudioMute", "XF86AudioMute"},
        {"Print", "Print"},  // named keys other than the few keep their case
        {"ctrl+shift", "ctrl+shift+"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sc_canon(c.chord), c.canon) << c.chord;
    EXPECT_TRUE(sc_same("$mod+Q", "super+q"));
    EXPECT_FALSE(sc_same("print", "Print"));
    EXPECT_FALSE(sc_same("", ""));
}

TEST(ShortcutsStore, ReadingAgainstTheTable) {
    Shortcuts_Pane none = read("");
    for (std::size_t i = 0; i < shortcut_count; ++i) EXPECT_EQ(none.keys[i], SHORTCUTS[i].chord);
    EXPECT_TRUE(none.own.empty());

    Shortcuts_Pane p = read(
        "$mod+Q = close\r\n"                                // the default, as written
        "$mod+f = none\n"                                   // unbound
        "ctrl+alt+x = none\n"                               // no row's chord: nothing
        "$mod+m = spawn notify-send hello\n"                // own, and takes $mod+m from Maximise
        "   # $mod+t = spawn commented out\n"               // a comment
        "$mod+w = spawn echo a#b\n"                         // "#" after the start is part of the line
        "$mod+shift+escape = workspace 3 # mine\n"          // another action takes the chord
        "$mod+y = toggle-float\n$mod+u = toggle-float\n");  // the later line wins
    EXPECT_EQ(p.keys[0], "$mod+Q");
    EXPECT_EQ(p.keys[std::size_t(row_of("fullscreen"))], "");
    EXPECT_EQ(p.keys[std::size_t(row_of("maximize"))], "");
    EXPECT_EQ(p.keys[std::size_t(row_of("toggle-layout"))], "$mod+t");
    EXPECT_EQ(p.keys[std::size_t(row_of("quit"))], "");
    EXPECT_EQ(p.keys[std::size_t(row_of("toggle-float"))], "$mod+u");
    EXPECT_EQ(p.own, (std::vector<Sc_Own>{{"$mod+m", "notify-send hello"}, {"$mod+w", "echo a#b"}}));
}

// The cases of the file the pane writes: the user's lines first, then its block.
TEST(ShortcutsStore, WritingTheBlock) {
    auto changed = [](std::string_view file, auto edit) {
        Shortcuts_Pane p = read(file);
        edit(p);
        return shortcuts_text(p, file);
    };
    auto nothing = [](Shortcuts_Pane&) {};
    std::string marker = std::string(keybinds_marker) + "\n";

    EXPECT_EQ(changed("", nothing), "");
    EXPECT_EQ(changed("$mod+Q = close\n", nothing), "");  // the default again: no line
    EXPECT_EQ(changed("", [](Shortcuts_Pane& p) { p.keys[0] = "$mod+w"; }), marker + "$mod+q = none\n$mod+w = close\n");
    // Taken over from Full screen: no "none" for $mod+f, which close holds now.
    EXPECT_EQ(changed("",
                      [](Shortcuts_Pane& p) {
                          p.keys[std::size_t(row_of("fullscreen"))].clear();
                          p.keys[0] = "$mod+f";
                      }),
              marker + "$mod+q = none\n$mod+f = close\n");
    // The user's lines stay as they are, CRs and trailing blanks gone; other "none" lines stay.
    EXPECT_EQ(changed("# mine\r\n\r\n$mod+x = workspace 3 # mine\nctrl+alt+x = none\n\n\n$mod+e = none\n", nothing),
              "# mine\n\n$mod+x = workspace 3 # mine\nctrl+alt+x = none\n\n" + marker + "$mod+e = none\n");
    // A spawn line written by hand moves into the block, whole.
    EXPECT_EQ(changed("$mod+z = spawn foot -e sh -c 'ls # all'\n# end\n", nothing),
              "# end\n\n" + marker + "$mod+z = spawn foot -e sh -c 'ls # all'\n");
    // A freed default chord that the user's own shortcut or line holds is not unbound.
    EXPECT_EQ(changed("$mod+q = spawn notify-send hello\n", nothing), marker + "$mod+q = spawn notify-send hello\n");
    EXPECT_EQ(changed("$mod+m = workspace 2\n", nothing), "$mod+m = workspace 2\n");
    // Own shortcuts without keys or command are not written.
    EXPECT_EQ(changed("", [](Shortcuts_Pane& p) { p.own = {{"", "x"}, {"$mod+k", "  "}, {"$mod+j", " ls "}}; }),
              marker + "$mod+j = spawn ls\n");
}

// What the compositor binds after reading the written file is what the pane shows, and
// reading it back into the pane changes nothing.
TEST(ShortcutsStore, TheCompositorBindsWhatThePaneShows) {
    const std::string_view files[] = {
        "",
        "$mod+q = spawn notify-send hello\n",
        "$mod+m = workspace 2\n$mod+f = none\n",
        "$mod+w = close\n$mod+q = spawn foot\n",
        "$mod+x = spawn sh -c 'echo 1 # 2'\n",
    };
    for (std::string_view file : files) {
        Shortcuts_Pane p = read(file);
        if (file.empty()) {
            p.keys[0] = "$mod+w";
            p.own.push_back({"$mod+q", "notify-send mine"});  // on the chord close gave up
        }
        std::string text = shortcuts_text(p, file);
        EXPECT_EQ(shortcuts_text(read(text), text), text) << file;  // a fixpoint
        Shortcuts_Pane again = read(text);
        EXPECT_EQ(again.keys, p.keys) << file;
        EXPECT_EQ(again.own, p.own) << file;
        for (std::size_t i = 0; i < shortcut_count; ++i) {
            std::string want = p.keys[i].empty() ? "" : std::string(SHORTCUTS[i].action);
            if (want.empty()) continue;
            keybinds::Table t = keybinds::table(text, keybinds::Mod::Super);
            EXPECT_FALSE(t.binds.empty());
            // The table's "group" and "unstack" are the compositor's stack actions.
            std::string got = bound(text, p.keys[i]);
            if (want == "group") want = "stack-group";
            if (want == "unstack") want = "stack-ungroup";
            if (want.starts_with("spawn ") || want.starts_with("move"))
                EXPECT_EQ(got, want) << file << " " << p.keys[i];
            else
                EXPECT_EQ(got.substr(0, got.find(' ')), want) << file << " " << p.keys[i];
        }
        for (const Sc_Own& o : p.own) EXPECT_EQ(bound(text, o.keys), "spawn " + o.command) << file;
    }
    // An own shortcut on the chord close gave up stays bound, and the command with "#" is whole.
    Shortcuts_Pane p = read("");
    p.keys[0] = "$mod+w";
    p.own.push_back({"$mod+q", "sh -c 'date # now'"});
    std::string text = shortcuts_text(p, "");
    EXPECT_EQ(bound(text, "$mod+q"), "spawn sh -c 'date # now'");
    EXPECT_EQ(bound(text, "$mod+w"), "close");
    // A row without a chord is unbound in the compositor.
    p.keys[std::size_t(row_of("fullscreen"))].clear();
    EXPECT_EQ(bound(shortcuts_text(p, ""), "$mod+f"), "");
}

struct Pane_Test : ::testing::Test {
    Config_Dir c;
    State s;
    fs::path keybinds = c.tanvo() / "keybinds.conf";
    void SetUp() override {
        s.conf_dir = c.tanvo().string();
        s.compositor_conf = (c.tanvo() / "compositor.conf").string();
    }
    static Msg chord(std::string spec, std::string shown, bool held = false) {
        return Msg{Sc_Chord{carry(Sc_Chord_Text{std::move(spec), std::move(shown)}), held}};
    }
};

TEST_F(Pane_Test, ListeningConflictsAndTakingOver) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    Runtime rt(s, update);
    rt.hold.push_back(compositor_reload_job);
    Shortcuts_Pane& p = s.shortcuts;
    int full = row_of("fullscreen");

    rt.send(Msg{Sc_Listen{0}});
    rt.send(chord("", "Ctrl+Shift+", true));
    EXPECT_EQ(p.held, "Ctrl+Shift+");
    rt.send(chord("escape", "Escape"));  // Escape alone stops listening
    EXPECT_EQ(p.listen, -1);
    EXPECT_EQ(p.keys[0], "$mod+q");
    EXPECT_FALSE(fs::exists(keybinds));

    rt.send(Msg{Sc_Listen{0}});
    rt.send(chord("super+f", "Super+F"));  // Full screen has it: asked first
    EXPECT_EQ(p.clash, full);
    EXPECT_EQ(p.listen, 0);
    EXPECT_FALSE(fs::exists(keybinds));
    rt.send(Msg{Sc_Take{}});
    EXPECT_EQ(p.keys[0], "super+f");
    EXPECT_EQ(p.keys[std::size_t(full)], "");
    EXPECT_EQ(p.listen, -1);
    EXPECT_EQ(p.clash, -1);
    EXPECT_EQ(slurp(keybinds), std::string(keybinds_marker) + "\n$mod+q = none\nsuper+f = close\n");
    EXPECT_EQ(rt.held.size(), 1u);  // the compositor is told off the loop thread

    // Ctrl+Escape is a chord; a chord only an own shortcut holds needs no question.
    p.own.push_back({"$mod+k", "foot"});
    rt.send(Msg{Sc_Listen{1}});
    rt.send(chord("ctrl+escape", "Ctrl+Escape"));
    EXPECT_EQ(p.keys[1], "ctrl+escape");
    rt.send(Msg{Sc_Listen{2}});
    rt.send(chord("super+k", "Super+K"));
    EXPECT_EQ(p.clash, -1);
    EXPECT_EQ(p.keys[2], "super+k");

    rt.send(Msg{Sc_Reset{0}});  // back to $mod+q
    EXPECT_EQ(p.keys[0], "$mod+q");
    rt.send(Msg{Sc_Reset{99}});
    rt.send(Msg{Sc_Reset_All{}});
    for (std::size_t i = 0; i < shortcut_count; ++i) EXPECT_EQ(p.keys[i], SHORTCUTS[i].chord);
    EXPECT_EQ(p.own.size(), 1u);
    EXPECT_EQ(slurp(keybinds), std::string(keybinds_marker) + "\n$mod+k = spawn foot\n");

    // A file changed while something listens is not read in; at rest it is.
    rt.send(Msg{Sc_Listen{3}});
    c.write("keybinds.conf", "$mod+x = close\n");
    rt.send(Msg{Sc_Changed{}});
    EXPECT_EQ(p.keys[0], "$mod+q");
    rt.send(Msg{Sc_Listen{-1}});
    rt.send(Msg{Sc_Changed{}});
    EXPECT_EQ(p.keys[0], "$mod+x");
    EXPECT_EQ(carried_count(), held_before);
}

TEST_F(Pane_Test, OwnShortcutEditor) {
    Runtime rt(s, update);
    rt.hold.push_back(compositor_reload_job);
    Shortcuts_Pane& p = s.shortcuts;
    rt.send(Msg{Sc_Own_New{}});
    EXPECT_EQ(p.own_edit, 0);
    EXPECT_TRUE(p.own_focus);
    EXPECT_EQ(s.row, 1188);
    rt.send(Msg{Sc_Own_Save{}});  // no command, no keys: nothing
    EXPECT_EQ(p.own_edit, 0);
    veska::text_set(p.own_text, "   ");
    rt.send(Msg{Sc_Listen{sc_own_listens}});
    rt.send(chord("super+n", "Super+N"));
    EXPECT_EQ(p.own_keys, "super+n");
    EXPECT_EQ(p.listen, -1);
    rt.send(Msg{Sc_Own_Save{}});  // a blank command counts as none
    EXPECT_TRUE(p.own.empty());
    veska::text_set(p.own_text, " notify-send \"hi # there\" ");
    rt.send(Msg{Sc_Listen{sc_own_listens}});
    rt.send(Msg{Sc_Own_Save{}});  // closes the editor and ends listening
    EXPECT_EQ(p.own, (std::vector<Sc_Own>{{"super+n", "notify-send \"hi # there\""}}));
    EXPECT_EQ(p.own_edit, -1);
    EXPECT_EQ(p.listen, -1);
    EXPECT_EQ(bound(slurp(keybinds), "super+n"), "spawn notify-send \"hi # there\"");

    rt.send(Msg{Sc_Own_Edit{0}});
    EXPECT_EQ(veska::text_view(p.own_text), "notify-send \"hi # there\"");
    rt.send(Msg{Sc_Own_Edit{5}});  // not there: closes the editor
    EXPECT_EQ(p.own_edit, -1);
    rt.send(Msg{Sc_Own_Drop{3}});
    EXPECT_EQ(p.own.size(), 1u);
    rt.send(Msg{Sc_Own_Drop{0}});
    EXPECT_TRUE(p.own.empty());
    EXPECT_EQ(slurp(keybinds), "");

    // The highlight ends 2.2 s after the last scroll to the editor.
    rt.send(Msg{Sc_Own_New{}});
    rt.advance(100);
    EXPECT_EQ(s.row, 1188);
    rt.advance(2200);
    EXPECT_EQ(s.row, 0);
}

TEST_F(Pane_Test, SuperKeyTap) {
    c.write("compositor.conf", "modifier = Alt\n");
    c.write("panels.conf", "order = panel\n");
    c.write("launcher.conf", "launcher_mode = spotlight\n");
    fs::create_directories(c.tanvo() / "panels");
    c.write("panels/panel.conf", "start = clock\n");
    shortcuts_load(s);
    Shortcuts_Pane& p = s.shortcuts;
    EXPECT_EQ(p.mod_name, "Alt");
    EXPECT_EQ(p.super_tap, 0);
    EXPECT_FALSE(p.has_launcher);

    Runtime rt(s, update);
    rt.hold.push_back(compositor_reload_job);
    rt.send(Msg{Sc_Super{2}});
    EXPECT_EQ(conf::get(s.compositor_conf, "super_tap"), "menu");
    EXPECT_EQ(slurp(c.tanvo() / "launcher.conf"), "launcher_mode = spotlight\n");
    rt.send(Msg{Sc_Super{1}});
    EXPECT_EQ(conf::get(s.compositor_conf, "super_tap"), "launcher");
    EXPECT_EQ(conf::get(s.conf_dir + "/launcher.conf", "launcher_mode"), "startmenu");
    EXPECT_EQ(s.panels.launcher_style, 1);
    EXPECT_EQ(conf::get(s.compositor_conf, "modifier"), "Alt");
    std::size_t told = rt.held.size();
    rt.send(Msg{Sc_Super{1}});  // no change, nothing told
    EXPECT_EQ(rt.held.size(), told);
    shortcuts_load(s);
    EXPECT_EQ(p.super_tap, 1);
}

}  // namespace

}  // namespace shortcuts_test
