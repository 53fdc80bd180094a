// The shortcut sheet: the chord each line shows for the bindings at hand, the user's own
// program bindings, and when the sheet opens and closes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/core/clock.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/shell.hpp"
#include "apps/tanvo_shell/launcher/shortcut_sheet.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace tanvo_shell {
namespace {

// Parses `conf` on top of the built-in bindings, so an empty text gives just the built-ins and a
// test writes only the lines it changes.
keybinds::Bindings bindings(std::string_view conf, keybinds::Mod mod = keybinds::Mod::Super) {
    return {.binds = keybinds::table(conf, mod).binds, .mod = mod};
}

// Finds a line by its exact label in the sheet's four tables. A label that none of them has is
// recorded as a failure; the first apps row is then returned because a reference must refer to
// something, and the test goes on.
const Sheet_Row& row(std::string_view label) {
    for (auto table : {std::span<const Sheet_Row>(sheet_apps_rows), std::span<const Sheet_Row>(sheet_dictation_rows),
                       std::span<const Sheet_Row>(sheet_window_rows), std::span<const Sheet_Row>(sheet_workspace_rows)})
        for (const Sheet_Row& r : table)
            if (r.label == label) return r;
    ADD_FAILURE() << label;
    return sheet_apps_rows[0];
}

TEST(ShortcutSheet, TheBuiltInsReadAsTheirChords) {
    // A case lays `conf` over the built-ins for one modifier and gives the text expected for one
    // line. With 3 and 4 unbound the other digits still share Super, so they are joined by
    // slashes; with 5 moved to Ctrl the modifiers differ and each chord is spelled out between
    // dots. An empty chord means no key is left for that line, as when Return spawns the user's
    // own program.
    struct Case {
        keybinds::Mod mod;
        // In the case that unbinds the four arrows, the letter keys remain. L has to be bound
        // there explicitly, because the built-ins give Super + L to locking the screen.
        std::string_view conf, label, chord;
    } cases[] = {
        {keybinds::Mod::Super, "", "Terminal", "Super + Enter"},
        {keybinds::Mod::Super, "", "Focus another window", "Super + ← ↑ ↓ →"},
        {keybinds::Mod::Super, "", "Go to a workspace", "Super + 1…9"},
        {keybinds::Mod::Super, "", "Move the window to a workspace", "Super + Shift + 1…9"},
        {keybinds::Mod::Super, "", "Move the workspace to another screen", "Super + Shift + , / ."},
        {keybinds::Mod::Super, "", "Switch windows", "Super + Tab  ·  Alt + Tab"},
        {keybinds::Mod::Super, "", "Lock the screen", "Super + L"},
        {keybinds::Mod::Super, "", "Log out", "Super + Shift + Esc"},
        {keybinds::Mod::Super, "", "Dictate (hold and talk)", "Right Alt + F9"},
        {keybinds::Mod::Super, "", "Dictate (start and stop)", "Right Alt + Shift + F9"},
        {keybinds::Mod::Alt, "", "Switch windows", "Alt + Tab"},
        {keybinds::Mod::Super, "$mod+5 = none\nctrl+5 = workspace 5\n", "Go to a workspace",
         "Super + 1  ·  Super + 2  ·  Super + 3  ·  Super + 4  ·  Ctrl + 5  ·  Super + 6  ·  Super + 7  ·  "
         "Super + 8  ·  Super + 9"},
        {keybinds::Mod::Super,
         "$mod+left = none\n$mod+right = none\n$mod+up = none\n$mod+down = none\n$mod+l = focus right\n",
         "Focus another window", "Super + H / K / J / L"},
        {keybinds::Mod::Super, "$mod+Return = spawn foot\n", "Terminal", ""},
        {keybinds::Mod::Super, "$mod+q = none\n", "Close the window", ""},
        {keybinds::Mod::Super, "$mod+3 = none\n$mod+4 = none\n", "Go to a workspace",
         "Super + 1 / 2 / 5 / 6 / 7 / 8 / 9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheet_chord(bindings(c.conf, c.mod), row(c.label)), c.chord) << c.label << " " << c.conf;
}

TEST(ShortcutSheet, YoursListsTheUsersOwnProgramsOnOrdinaryKeys) {
    // Nine program lines go in and six come out, in the order of the text. The tanvo-tasks line
    // and the media key are left out, and `six` would have been the seventh entry.
    keybinds::Bindings b = bindings(
        "$mod+Return = spawn foot\nctrl+alt+t = spawn tanvo-tasks\nxf86audioplay = spawn mpc toggle\n"
        "$mod+1 = spawn one\n$mod+2 = spawn two\n$mod+3 = spawn three\n$mod+4 = spawn four\n"
        "$mod+5 = spawn five\n$mod+6 = spawn six\n");
    auto yours = sheet_yours(b);
    // `yours` holds pointers to Bind, so `b` is a named local that outlives the loop. Joining
    // chord and argument checks both, and their order, in one comparison.
    std::vector<std::string> got;
    for (const keybinds::Bind* x : yours) got.push_back(keybinds::chord_label(*x) + " " + x->arg);
    EXPECT_EQ(got, (std::vector<std::string>{"Super + Enter foot", "Super + 1 one", "Super + 2 two", "Super + 3 three",
                                             "Super + 4 four", "Super + 5 five"}));
    // The built-in bindings alone don't count as the user's own.
    EXPECT_TRUE(sheet_yours(bindings("")).empty());
}

TEST(ShortcutSheet, TheCardsChordIsCompact) {
    keybinds::Bindings b = bindings("");
    // Where the sheet shows a range or two chords, the card takes just the first: 1…9 gives
    // `Super+1`, and the line with both Super + Tab and Alt + Tab gives `Super+Tab`. An unbound
    // line gives an empty string.
    EXPECT_EQ(deskinfo_chord(b, row("Go to a workspace")), "Super+1");
    EXPECT_EQ(deskinfo_chord(b, row("Terminal")), "Super+Enter");
    EXPECT_EQ(deskinfo_chord(b, row("Switch windows")), "Super+Tab");
    EXPECT_EQ(deskinfo_chord(bindings("$mod+q = none\n"), row("Close the window")), "");
}

TEST(ShortcutSheet, DictationOnlyForItsYesWords) {
    // The compositor's reading of compositor.conf (conf::boolean).
    for (std::string_view v : {"1", " true ", "yes", "on", "True"}) EXPECT_TRUE(sheet_dictation(v)) << v;
    // An empty value and an unknown word both mean off, while the yes words above may differ in
    // case and have spaces around them.
    for (std::string_view v : {"0", "", "off", "maybe"}) EXPECT_FALSE(sheet_dictation(v)) << v;
}

TEST(ShortcutSheet, OpensOnTheEventAndClosesOnTheNextOnATapOrAfterTwoMinutes) {
    testkit::Temp_Dir tmp;
    std::ofstream(tmp.path / "keybinds.conf") << "$mod+Return = spawn foot\n";
    State s;
    s.conf_dir = tmp.path.string();
    Compositor_Event e{.id = 8, .output = "DP-1"};
    // The time is passed in as plain nanoseconds, so the test can reach the limit exactly without
    // waiting.
    shortcuts_toggle(s, e, 1000);
    EXPECT_TRUE(s.shortcuts_open);
    EXPECT_EQ(s.shortcuts_output, "DP-1");
    EXPECT_EQ(s.sheet_gen, 1);
    EXPECT_FALSE(sheet_yours(s.sheet_binds).empty()) << "the folder's keybinds.conf is read";
    Compositor_Event again{.id = 8, .output = "HDMI-1"};
    // The event closes an open sheet whichever screen it names: HDMI-1 neither moves the sheet nor
    // replaces the stored output.
    shortcuts_toggle(s, again, 2000);
    EXPECT_FALSE(s.shortcuts_open);
    EXPECT_EQ(s.shortcuts_output, "DP-1");
    EXPECT_TRUE(s.sheet_binds.binds.empty()) << "nothing is held while closed";

    shortcuts_toggle(s, e, 5000);
    shortcuts_close(s);
    EXPECT_FALSE(s.shortcuts_open);
    // A close with no sheet open must change nothing.
    shortcuts_close(s);

    shortcuts_toggle(s, e, 5000);
    // The generation counts openings, not closings: those at 1000, 5000 and 5000 make three.
    EXPECT_EQ(s.sheet_gen, 3);
    // The limit is inclusive: at exactly `sheet_max_ns` after opening the sheet is still up, and
    // one nanosecond later it goes.
    shortcuts_tick(s, 5000 + sheet_max_ns);
    EXPECT_TRUE(s.shortcuts_open);
    shortcuts_tick(s, 5000 + sheet_max_ns + 1);
    EXPECT_FALSE(s.shortcuts_open);
}

TEST(ShortcutSheet, TheCompositorsEventsReachTheSheetAndTheClipboard) {
    testkit::Temp_Dir tmp;
    State s;
    s.conf_dir = tmp.path.string();
    s.launcher.files_busy = true;  // the Super tap opens the launcher: no index job to drop
    // Goes through the shell's own update instead of the sheet's functions, so the routing of
    // event ids is tested as well.
    auto event = [&](std::uint32_t id) { return update_at(s, Compositor_Event{.id = id, .output = "DP-1"}, 0, 0); };
    event(8);
    EXPECT_TRUE(s.shortcuts_open);
    event(8);
    EXPECT_FALSE(s.shortcuts_open);
    event(8);
    event(4);
    EXPECT_FALSE(s.shortcuts_open) << "a tap of Super closes it";
    s.sheet_opened_at = 0;
    event(8);
    // The tick is measured against the real clock, so the opening time is moved back past the
    // limit instead.
    s.sheet_opened_at = mono_raw_ns() - sheet_max_ns - 1;
    update_at(s, Tick{}, 0, 0);
    EXPECT_FALSE(s.shortcuts_open) << "two minutes at most";

    // Event 11, the clipboard shortcut, on a screen whose bars have no clipboard applet.
    veska::Cmd<Msg> c = event(11);
    EXPECT_EQ(s.clip_surface, tag_clipboard);
    EXPECT_EQ(s.clip_output, "DP-1");
    ASSERT_EQ(c.core.work, clip_work);
}

TEST(ShortcutSheet, TheSheetListsTheLinesSectionsAndTheUsersOwn) {
    testkit::Temp_Dir tmp;
    State s;
    s.conf_dir = tmp.path.string();
    s.compositor_conf = (tmp.path / "compositor.conf").string();
    std::ofstream(tmp.path / "keybinds.conf") << "$mod+Return = spawn foot\n";
    std::ofstream(s.compositor_conf) << "modifier = alt\ndictation = maybe\n";
    Compositor_Event e{.id = 8, .output = "A"};
    // Both files must be written before this call, which reads the bindings: with `modifier =
    // alt`, `$mod+Return` comes out as `Alt + Enter`.
    shortcuts_toggle(s, e, 0);
    std::vector<veska::Screen> screens = {shelltest::screen("A")};
    auto texts = [&] {
        // A new Ui for each build, so that texts from an earlier one can't satisfy a later check.
        veska::Ui ui;
        ui.surface_tag = tag_shortcuts;
        shelltest::build_view(s, ui, screens, {1280, 720});
        return shelltest::shown_texts(ui);
    };
    // Compares whole strings, so a chord and its program, such as `Alt + Enter` and `foot`, have
    // to be separate texts.
    auto has = [](const std::vector<std::string>& t, std::string_view x) { return std::ranges::find(t, x) != t.end(); };
    std::vector<std::string> t = texts();
    for (std::string_view x :
         {"Keyboard shortcuts", "Apps and the desktop", "Windows", "Workspaces and screens", "Alt + 1…9",
          "Switch windows", "Alt + Tab", "Open the launcher (tap)", "Alt + drag", "Alt + right-drag", "With the mouse",
          "Yours", "Alt + Enter", "foot", "Release Alt to close. Change shortcuts in Settings › Keybindings."})
        EXPECT_TRUE(has(t, x)) << x << "\n" << testing::PrintToString(t);
    EXPECT_FALSE(has(t, "Terminal")) << "nothing spawns the terminal any more";
    EXPECT_FALSE(has(t, "Dictate (hold and talk)")) << "\"maybe\" is not one of dictation's words";

    // The sheet stays open while the file changes, so this passes only if dictation is read again
    // when the view is built.
    std::ofstream(s.compositor_conf) << "modifier = alt\ndictation = yes\n";
    EXPECT_TRUE(has(texts(), "Dictate (hold and talk)"));
}

}  // namespace
}  // namespace tanvo_shell
