// The Shortcuts pane. The keys that do things, and changing one by pressing the keys
// wanted.
//
// keybinds.conf in the settings folder holds what differs from the built-in table: the
// compositor binds its own table first and then every line of the file ("chord = action",
// "chord = none", "chord = spawn command"). The pane owns the lines that bind a table
// action, the "none" lines of default chords and the spawn lines, and writes them as a
// block at the end of the file; every other line is the user's and stays as it is.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska {
struct Chord;
}

namespace veska_settings {

struct Shortcut {
    std::string_view group, title, help;
    std::string_view action;  // the right side of a keybinds.conf line, compared byte for byte
    std::string_view chord;   // the built-in chord; "$mod" is the window modifier
};
inline constexpr std::size_t shortcut_count = 39;
extern const std::array<Shortcut, shortcut_count> SHORTCUTS;

inline constexpr std::string_view SUPER_TAP_NAMES[] = {"Search box", "Pinned apps", "The menu", "Overview"};
inline constexpr std::string_view keybinds_marker =
    "# Shortcuts you changed (Settings writes these; the rest of the file is yours)";

// A shortcut of the user's own: a chord that runs a command line.
struct Sc_Own {
    std::string keys, command;
    friend bool operator==(const Sc_Own&, const Sc_Own&) = default;
};

inline constexpr int sc_own_listens = -2;  // `listen`: the own-shortcut editor waits for keys

struct Shortcuts_Pane {
    std::array<std::string, shortcut_count> keys;  // each row's chord as written; empty: none
    std::vector<Sc_Own> own;                       // in file order
    bool loaded = false;                           // read once; never cleared
    int super_tap = 0;                             // 0 search box, 1 pinned apps, 2 the menu, 3 the overview
    std::string mod_name = "Super";                // the window modifier, shown
    bool has_launcher = true;                      // some bar has the launcher (or the bars can't be read)
    int listen = -1;                               // the row waiting for its chord, sc_own_listens, or -1
    std::string held;                              // the modifiers held so far while listening, shown
    int clash = -1;                                // the row that holds the chord just pressed; -1 none
    std::string clash_spec;                        // that chord
    int own_edit = -1;                             // the own shortcut edited; own.size() for a new one; -1 closed
    veska::Text own_text;                          // the editor's command
    std::string own_keys;                          // the editor's chord
    bool own_focus = false;                        // the command field takes the focus at the next view
};

struct Sc_Listen {
    int row = -1;
};
// A chord pressed while listening; `spec` and `shown` carried together (Sc_Chord_Text).
struct Sc_Chord {
    Carried text = 0;
    bool held = false;  // only modifiers are down so far
};
struct Sc_Chord_Text {
    std::string spec, shown;
};
struct Sc_Reset {
    int row = -1;
};
struct Sc_Reset_All {};
struct Sc_Take {};
struct Sc_Changed {};
struct Sc_Own_New {};
struct Sc_Own_Edit {
    int index = -1;
};
struct Sc_Own_Save {};
struct Sc_Own_Drop {
    int index = -1;
};
struct Sc_Own_Show {};
struct Sc_Super {
    int value = 0;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_SHORTCUTS_MSGS(X) \
    X(Sc_Listen, shortcuts_update) \
    X(Sc_Chord, shortcuts_update) \
    X(Sc_Reset, shortcuts_update) \
    X(Sc_Reset_All, shortcuts_update) \
    X(Sc_Take, shortcuts_update) \
    X(Sc_Changed, shortcuts_update) \
    X(Sc_Own_New, shortcuts_update) \
    X(Sc_Own_Edit, shortcuts_update) \
    X(Sc_Own_Save, shortcuts_update) \
    X(Sc_Own_Drop, shortcuts_update) \
    X(Sc_Own_Show, shortcuts_update) \
    X(Sc_Super, shortcuts_update)
// clang-format on

Cmd shortcuts_update(State& s, Msg& m);
void shortcuts_view(State& s, veska::Ui& ui);
void shortcuts_flush(State& s);

// ---- the store ----

// "ctrl+alt+shift+super+ralt+" for the modifiers (in that order), then the key: one
// character lower-cased, "return" for enter, "escape" for esc, the named keys up, tab,
// left, down, right, space lower-cased, any other as written. Empty for an empty chord.
std::string sc_canon(std::string_view chord);
// The same key combination; never for an empty chord.
bool sc_same(std::string_view a, std::string_view b);
// A chord as shown: "Not set" when empty; else the modifiers as "Super+", "Ctrl+",
// "Right Alt+", "Alt+", "Shift+" in that order, then the key's name ("Enter", "←",
// "Volume up"), a single character upper-cased, or the key as written.
std::string sc_shown(std::string_view chord);
// A key pressed while listening: the chord to store ("ctrl+alt+shift+super+" and the
// keysym; empty while only modifiers are down or without a keysym) and what the row
// shows meanwhile ("Ctrl+Shift+", then the key's name).
Sc_Chord_Text sc_chord_text(const veska::Chord& c);
// Every row's default chord, then the lines of a keybinds.conf text: a line binding a
// table action gives its rows the chord; "none" or "unbind" takes the chord from the rows
// holding it; a spawn line of no row is an own shortcut; a chord bound to anything takes it
// from the rows of other actions. A line that begins with "#" is a comment.
void shortcuts_read(Shortcuts_Pane& p, std::string_view text);
// The file written from the pane: the user's lines of `old_text` (blank ones at its end
// dropped), then the marker and the block: the "none" lines of default chords that no row,
// own shortcut or kept line holds now, the own shortcuts, the rows moved off their default.
std::string shortcuts_text(const Shortcuts_Pane& p, std::string_view old_text);
// Reads keybinds.conf and the Super-key settings into the state.
void shortcuts_load(State& s);
// Writes keybinds.conf from the state; the command asks the compositor to reload.
Cmd shortcuts_save(State& s);
// The chord of a table action ("dictate-hold"), loading the shortcuts first when needed.
std::string_view shortcut_chord(State& s, std::string_view action);
// A job that asks the compositor to read its settings files again.
Cmd compositor_reload();
void compositor_reload_job(veska::Job& job);

}  // namespace veska_settings
