// The Shortcuts pane as drawn: every searchable row once, each built-in shortcut with its
// chord, a listening row fed by real key events, the already-taken question, the editor of
// the user's own shortcuts, and the chords' display form.
#include <gtest/gtest.h>

#include <format>
#include <set>

#include "apps/veska_settings/testing/pane_tree.hpp"
#include "veska/input/input_dispatch.hpp"

using namespace settings_test;
using veska::Node;

namespace {

struct Shortcuts_Tree : Pane_Tree {
    Shortcuts_Tree() : Pane_Tree(shortcuts_view) {}
    // The chord or prompt shown in a built-in row, after its title and help.
    std::string chord_shown(std::size_t row) {
        auto found = keyed(1200 + row);
        if (found.size() != 1) return "?";
        auto t = texts(found[0]);
        std::size_t at = SHORTCUTS[row].help.empty() ? 1 : 2;
        return at < t.size() ? t[at] : "?";
    }
    bool disabled(Node n) { return n != Node{} && at(n).has(veska::Node_Flag::Disabled); }
};

int row_of(std::string_view action) {
    for (std::size_t i = 0; i < shortcut_count; ++i)
        if (SHORTCUTS[i].action == action) return int(i);
    return -1;
}

// A state read from this keybinds.conf text, without touching the disk.
State loaded(std::string_view keybinds = "") {
    State s;
    shortcuts_read(s.shortcuts, keybinds);
    s.shortcuts.loaded = true;
    return s;
}

TEST(Shortcuts_View, EverySearchableRowAndEveryShortcut) {
    State s = loaded("$mod+w = close\n$mod+f = none\n");
    Shortcuts_Tree t;
    t.build(s);
    int count = 0;
    for (const Setting_Row& r : SETTING_ROWS) {
        if (r.pane != Pane::Shortcuts) continue;
        ++count;
        auto found = t.keyed(std::uint64_t(r.row));
        ASSERT_EQ(found.size(), 1u) << r.row << " " << r.label;
    }
    EXPECT_EQ(count, 7);
    for (std::size_t i = 0; i < shortcut_count; ++i) {
        auto found = t.keyed(1200 + i);
        ASSERT_EQ(found.size(), 1u) << i;
        EXPECT_EQ(t.texts(found[0]).at(0), SHORTCUTS[i].title) << i;
    }
    // A section for each group, in table order.
    std::vector<std::string> shown = t.texts();
    auto at = [&](std::string_view title) { return std::ranges::find(shown, title) - shown.begin(); };
    EXPECT_LT(at("The Super key"), at("Windows"));
    EXPECT_LT(at("Windows"), at("Screens"));
    EXPECT_LT(at("Screens"), at("Apps"));
    EXPECT_LT(at("Apps"), at("Screen and sound"));
    EXPECT_LT(at("Screen and sound"), at("System"));
    EXPECT_LT(at("System"), at("Your own"));
    EXPECT_LT(at("Your own"), at("Also bound"));
    EXPECT_LT(at("Also bound"), std::ptrdiff_t(shown.size()));

    int close = row_of("close"), full = row_of("fullscreen"), max = row_of("maximize");
    EXPECT_EQ(t.chord_shown(std::size_t(close)), "Super+W");
    EXPECT_EQ(t.chord_shown(std::size_t(full)), "Not set");
    EXPECT_EQ(t.chord_shown(std::size_t(max)), "Super+M");
    // A way back on the rows off their default, a row without a chord included, and only there.
    Node back = t.button("Put Close the window back");
    ASSERT_NE(back, Node{});
    EXPECT_EQ(std::string(t.at(back).access.describe), "Put it back to Super+Q");
    const Msg* reset = t.click(back);
    ASSERT_TRUE(reset);
    EXPECT_EQ(std::get<Sc_Reset>(*reset).row, close);
    EXPECT_NE(t.button("Put Full screen back"), Node{});
    EXPECT_EQ(t.button("Put Maximise back"), Node{});
    const Msg* all = t.click(t.button("Restore them all"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->kind(), Msg_Kind::Sc_Reset_All);

    // Every row back: no way back anywhere.
    s = loaded("$mod+w = close\n");
    s.shortcuts.keys[std::size_t(close)] = "Super+Q";  // written otherwise, the same chord
    t.build(s);
    EXPECT_EQ(t.button("Put Close the window back"), Node{});
    EXPECT_EQ(t.button("Restore them all"), Node{});
    EXPECT_TRUE(t.shows("$mod+F7 … $mod+F12"));
}

// Every Change button tells a reader which shortcut it changes and its keys now: one a row,
// no two alike.
TEST(Shortcuts_View, EachChangeButtonSaysTheShortcutItChanges) {
    State s = loaded("$mod+w = close\n$mod+f = none\n");
    s.shortcuts.own = {{"Super+Alt+N", "notify-send hello"}};
    Shortcuts_Tree t;
    t.build(s);
    std::set<std::string> said;
    for (std::size_t i = 0; i < shortcut_count; ++i) {
        auto found = t.keyed(1200 + i);
        ASSERT_EQ(found.size(), 1u) << i;
        Node change = t.button("Change", found[0]);
        ASSERT_NE(change, Node{}) << SHORTCUTS[i].title;
        EXPECT_EQ(std::string(t.at(change).access.describe),
                  std::format("The keys for {}: {}", SHORTCUTS[i].title, t.chord_shown(i)));
        said.insert(std::string(t.at(change).access.describe));
    }
    EXPECT_EQ(said.size(), shortcut_count);
    auto all = t.all(
        [](const veska::Node_Data& d) { return d.access.name == "Change" && d.access.role == veska::Role::Button; });
    EXPECT_EQ(all.size(), shortcut_count + 1);
    for (Node n : all) EXPECT_FALSE(t.at(n).access.describe.empty());
    EXPECT_TRUE(std::ranges::any_of(all, [&](Node n) {
        return std::string(t.at(n).access.describe) == "The keys for notify-send hello: " + sc_shown("Super+Alt+N");
    }));
}

TEST(Shortcuts_View, TheSuperKeyRow) {
    State s = loaded();
    s.shortcuts.mod_name = "Alt";
    s.shortcuts.super_tap = 1;
    s.shortcuts.has_launcher = false;
    Shortcuts_Tree t;
    t.build(s);
    EXPECT_TRUE(t.shows("The Alt key"));
    EXPECT_TRUE(t.shows("Tapping Alt opens"));
    EXPECT_TRUE(t.shows("Pinned apps opens from the launcher button, and none of your panels has one — so this "
                        "opens the search box. Add the launcher to a panel in Panels & Dock."));
    EXPECT_NE(t.select_named("What tapping Alt opens"), Node{});
    s.shortcuts.has_launcher = true;
    t.build(s);
    EXPECT_TRUE(t.shows("Search box and Pinned apps are the launcher (its panel button follows); the menu is the "
                        "desktop's right-click menu. Hold Alt to see the shortcuts instead."));
}

// Keys pressed on the pane while a row listens, as the window hands them to the toolkit.
struct Keys {
    Shortcuts_Tree& t;
    State& s;
    veska::Mods mods;
    veska::Key_Outcome send(platform::Key key, bool pressed, std::string_view keysym) {
        if (key == platform::Key::Ctrl_L) mods.set(veska::Mod::Ctrl, pressed);
        if (key == platform::Key::Shift_L) mods.set(veska::Mod::Shift, pressed);
        veska::Key_Input e{.key = key, .pressed = pressed, .mods = mods, .keysym_name = keysym};
        auto out = veska::key_dispatch(t.ui, e);
        for (veska::Msg_Box& b : t.ui.msgs)
            if (const Msg* m = veska::msg_get<Msg>(b)) (void)shortcuts_update(s, const_cast<Msg&>(*m));
        t.ui.msgs.clear();
        t.build(s);
        return out;
    }
};

TEST(Shortcuts_View, AListeningRowTakesTheKeysPressed) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    Config_Dir c;
    State s = loaded();
    s.conf_dir = c.tanvo().string();
    s.compositor_conf = (c.tanvo() / "compositor.conf").string();
    Shortcuts_Tree t;
    t.build(s);
    EXPECT_FALSE(veska::input_of(t.ui).chord_capture);  // nothing listens: the desktop's keys work
    const Msg* change = t.click(t.button("Change", t.keyed(1200)[0]));
    ASSERT_TRUE(change);
    ASSERT_EQ(std::get<Sc_Listen>(*change).row, 0);
    (void)shortcuts_update(s, const_cast<Msg&>(*change));
    t.build(s);
    EXPECT_TRUE(veska::input_of(t.ui).chord_capture);
    EXPECT_TRUE(veska::input_of(t.ui).inhibit_shortcuts);
    EXPECT_EQ(t.chord_shown(0), "Press the keys you want");
    EXPECT_NE(t.button("Cancel", t.keyed(1200)[0]), Node{});
    EXPECT_NE(t.button("Change", t.keyed(1201)[0]), Node{}) << "the other rows keep theirs";

    Keys k{t, s, {}};
    EXPECT_EQ(k.send(platform::Key::Ctrl_L, true, "Control_L"), veska::Key_Outcome::Ended);
    k.send(platform::Key::Shift_L, true, "Shift_L");
    EXPECT_EQ(t.chord_shown(0), "Ctrl+Shift+");
    k.send(platform::Key::Shift_L, false, "Shift_L");
    EXPECT_EQ(t.chord_shown(0), "Ctrl+");
    k.send(platform::Key::Escape, true, "Escape");  // Ctrl+Escape is a chord like any
    EXPECT_EQ(s.shortcuts.keys[0], "ctrl+Escape");
    EXPECT_EQ(t.chord_shown(0), "Ctrl+Esc");
    EXPECT_FALSE(veska::input_of(t.ui).chord_capture);

    // Escape alone stops listening and changes nothing.
    Msg listen{Sc_Listen{1}};
    (void)shortcuts_update(s, listen);
    t.build(s);
    k.send(platform::Key::Ctrl_L, false, "Control_L");
    k.send(platform::Key::Escape, true, "Escape");
    EXPECT_EQ(s.shortcuts.listen, -1);
    EXPECT_EQ(s.shortcuts.keys[1], "$mod+space");
    EXPECT_EQ(carried_count(), held_before);
}

TEST(Shortcuts_View, TheAlreadyTakenQuestion) {
    State s = loaded();
    int full = row_of("fullscreen");
    s.shortcuts.listen = 0;
    s.shortcuts.clash = full;
    s.shortcuts.clash_spec = "super+f";
    Shortcuts_Tree t;
    t.build(s);
    EXPECT_TRUE(t.shows("Super+F is already taken"));
    EXPECT_TRUE(t.shows("It does “Full screen” now."));
    EXPECT_TRUE(t.shows("Give it to “Close the window” instead and “Full screen” will have no shortcut until you "
                        "give it one."));
    const Msg* take = t.click(t.button("Take it"));
    ASSERT_TRUE(take);
    EXPECT_EQ(take->kind(), Msg_Kind::Sc_Take);
    const Msg* leave = t.click(t.button("Leave it alone"));
    ASSERT_TRUE(leave);
    EXPECT_EQ(std::get<Sc_Listen>(*leave).row, -1);
    s.shortcuts.clash = -1;
    Shortcuts_Tree closed;
    closed.build(s);
    EXPECT_FALSE(closed.shows("Super+F is already taken"));
}

TEST(Shortcuts_View, TheOwnShortcutEditor) {
    State s = loaded("$mod+x = spawn foot\n$mod+y = spawn notify-send hi\n");
    Shortcuts_Pane& p = s.shortcuts;
    Shortcuts_Tree t;
    t.build(s);
    EXPECT_FALSE(t.shows("None yet."));
    EXPECT_NE(t.button("Remove the shortcut for foot"), Node{});
    EXPECT_TRUE(t.shows("Super+X"));

    // Editing the first: it leaves the list, its keys and "Remove it" are in the editor.
    p.own_edit = 0;
    veska::text_set(p.own_text, "foot");
    p.own_keys = "$mod+x";
    t.build(s);
    ASSERT_EQ(t.keyed(1188).size(), 1u);
    EXPECT_EQ(t.button("Remove the shortcut for foot"), Node{});
    EXPECT_NE(t.button("Remove the shortcut for notify-send hi"), Node{});
    const Msg* drop = t.click(t.button("Remove it"));
    ASSERT_TRUE(drop);
    EXPECT_EQ(std::get<Sc_Own_Drop>(*drop).index, 0);
    EXPECT_FALSE(t.disabled(t.button("Keep it")));

    // Keys another shortcut holds: the built-in row first, else the other own shortcut.
    p.own_keys = "super+q";
    t.build(s);
    EXPECT_TRUE(t.shows("“Close the window” does this now — it will lose it."));
    p.own_keys = "$mod+y";
    t.build(s);
    EXPECT_TRUE(t.shows("“notify-send hi” does this now — it will lose it."));

    // A new one: no "Remove it"; "Keep it" waits for a command that isn't blank and keys.
    p.own_edit = 2;
    veska::text_set(p.own_text, "   ");
    p.own_keys = "super+n";
    t.build(s);
    EXPECT_EQ(t.button("Remove it"), Node{});
    EXPECT_TRUE(t.disabled(t.button("Keep it")));
    veska::text_set(p.own_text, "notify-send new");
    p.own_keys.clear();
    t.build(s);
    EXPECT_TRUE(t.disabled(t.button("Keep it")));
    EXPECT_TRUE(t.shows("Press Change, then the keys you want."));
    p.listen = sc_own_listens;
    t.build(s);
    EXPECT_TRUE(t.shows("Listening…"));
    EXPECT_TRUE(veska::input_of(t.ui).chord_capture);

    // Nothing at all: "None yet." only while the editor is closed.
    s = loaded();
    t.build(s);
    EXPECT_TRUE(t.shows("None yet."));
    s.shortcuts.own_edit = 0;
    t.build(s);
    EXPECT_FALSE(t.shows("None yet."));
}

TEST(Shortcuts_View, ChordsAsShown) {
    struct Case {
        std::string_view chord, shown;
    } cases[] = {
        {"", "Not set"},
        {"$mod+shift+g", "Super+Shift+G"},
        {"shift+ralt+F9", "Right Alt+Shift+F9"},
        {"ctrl+alt+shift+super+return", "Super+Ctrl+Alt+Shift+Enter"},
        {"$mod+grave", "Super+`"},
        {"$mod+shift+comma", "Super+Shift+,"},
        {"shift+print", "Shift+Print Screen"},
        {"XF86AudioRaiseVolume", "Volume up"},
        {"XF86AudioMicMute", "Mute the microphone"},
        {"super+Left", "Super+←"},
        {"ctrl+BackSpace", "Ctrl+BackSpace"},
    };
    for (const Case& c : cases) EXPECT_EQ(sc_shown(c.chord), c.shown) << c.chord;

    using veska::Key;
    using veska::Mod;
    veska::Mods ctrl_shift;
    ctrl_shift.set(Mod::Ctrl, true);
    ctrl_shift.set(Mod::Shift, true);
    veska::Mods all = ctrl_shift;
    all.set(Mod::Alt, true);
    all.set(Mod::Super, true);
    struct Chord_Case {
        veska::Chord chord;
        std::string_view spec, shown;
    } chords[] = {
        {{Key::Shift_L, "Shift_L", ctrl_shift, true}, "", "Ctrl+Shift+"},
        {{Key::Page_Up, "Prior", ctrl_shift, false}, "ctrl+shift+Prior", "Ctrl+Shift+Page Up"},
        {{Key::K, "k", all, false}, "ctrl+alt+shift+super+k", "Ctrl+Alt+Shift+Super+K"},
        {{Key::Unknown, "XF86Launch5", {}, false}, "XF86Launch5", "XF86Launch5"},
        {{Key::F3, "", {}, false}, "", "F3"},  // no keysym: nothing to store
    };
    for (const Chord_Case& c : chords) {
        Sc_Chord_Text got = sc_chord_text(c.chord);
        EXPECT_EQ(got.spec, c.spec) << c.shown;
        EXPECT_EQ(got.shown, c.shown) << c.spec;
    }
}

}  // namespace

// A search result for a group of shortcuts opens the pane at the group's first shortcut
// (shortcut rows are 1200 and up, in the table's order).
TEST(Shortcuts_View, GroupSearchRowsNameTheGroupsFirstShortcut) {
    int groups = 0;
    for (const Setting_Row& r : SETTING_ROWS) {
        if (r.pane != Pane::Shortcuts) continue;
        auto first = std::ranges::find_if(SHORTCUTS, [&](const Shortcut& sc) { return sc.group == r.section; });
        if (first == SHORTCUTS.end()) continue;
        ++groups;
        EXPECT_EQ(r.row, 1200 + int(first - SHORTCUTS.begin())) << r.label;
    }
    EXPECT_EQ(groups, 4);
}
