// The Windows pane. How windows open and move, games and the screen, the workspaces and the
// window rules.
//
// compositor.conf holds the fourteen window-management keys (the pane rewrites only those);
// workspaces.conf, which the pane writes whole, names the nine workspaces and their screens.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/appdb/appdb.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

enum class Windows_Field : std::uint8_t {
    Layout,
    Gaps,
    Master,
    Modifier,
    Tiler,
    Ffm,
    Overview,
    Tearing,
    Vrr,
    Present,
    Game_Out,
    X_Out
};

inline constexpr std::string_view MODIFIER_KEYS[] = {"super", "alt", "ctrl"};
inline constexpr std::string_view WM_KEYS[] = {"default_layout", "gaps",         "master_ratio",        "modifier",
                                               "tiler",          "tiler_pos",    "focus_follows_mouse", "overview",
                                               "allow_tearing",  "game_tearing", "presentation_time",   "vrr",
                                               "game_output",    "x_primary"};
inline constexpr std::size_t workspace_count = 9;
// How long the sliders and the workspace names must be still before they are written.
inline constexpr std::int64_t windows_settle_ms = 400;

// ---- window rules: rules.conf, one "app-id -> item, item" line a rule ----

enum class Rule_Field : std::uint8_t { Open, Workspace, Place, Follow, Skip_Taskbar, No_Shadow, No_Round };
inline constexpr std::string_view PLACE_KEYS[] = {"", "top-left", "top-right", "bottom-left", "bottom-right", "center"};
inline constexpr std::string_view PLACE_LABELS[] = {"Wherever it lands", "Top left",     "Top right",
                                                    "Bottom left",       "Bottom right", "The middle"};

struct Rule {
    std::string app;        // the application id, as written before "->"
    std::uint8_t open = 0;  // 0 as it asks (nothing written), 1 floating, 2 tiled, 3 full screen
    std::string workspace;  // after "workspace="; empty: none
    int place = 0;          // into PLACE_KEYS; 0 wherever it lands
    bool follow = false, skip_taskbar = false, no_shadow = false, no_round = false;
    int line = -1;  // the line of rules.conf it was read from; -1 added since
    friend bool operator==(const Rule&, const Rule&) = default;
};

struct Rules {
    std::vector<Rule> list;    // in file order, then the ones added since
    std::vector<Rule> loaded;  // as last read or written: what the list's changes are made against
    int open = -1;             // the rule whose editor is open
    int drop = -1;             // the rule whose removal waits for a yes
    bool picking = false;      // "Which app?" is open
    veska::Text pick_text;
    bool pick_focus = false;
    bool apps_ready = false;                      // the scan has finished once
    std::shared_ptr<const appdb::App_List> apps;  // the picker's applications, as scanned
    bool stale = false;                           // rules.conf changed while a dialog was open: read it when they close
    bool refused = false;                         // the last application picked has an id rules.conf can't hold
};

struct Space {
    std::string name;    // empty: the workspace keeps its number
    std::string output;  // the connector it lives on; empty: any
    friend bool operator==(const Space&, const Space&) = default;
};

struct Windows_Pane {
    int layout = 0;    // 0 floating, 1 tiling
    int gaps = 8;      // 0 … 40 px
    int master = 55;   // the main window's share in percent, 30 … 80
    int modifier = 0;  // the key that drags windows: MODIFIER_KEYS
    int tiler = 1;     // the helper shown while dragging: 0 off, 1 at the top, 2 at the bottom
    bool ffm = false, overview = true;
    int tearing = 1;  // 0 never, 1 games only, 2 any window
    bool vrr = false, present = true;
    std::string game_out, x_out;  // a screen's token; empty: wherever asked / left alone
    std::array<Space, workspace_count> spaces;
    std::array<veska::Text, workspace_count> space_texts;  // the name fields
    bool space_texts_made = false;
    // A name typed that the file can't hold (a "," or "#"): not stored, the field says so.
    std::array<bool, workspace_count> space_refused{};
    std::vector<screens::Output> screens;  // as the compositor last told
    // One generation per pause, so a name typed does not drop a pending slider save.
    int settle_gen = 0, names_gen = 0;
    bool settle_pending = false, names_pending = false;  // written at close when still waiting
    Rules rules;
};

struct Windows_Set {
    Windows_Field field = Windows_Field::Layout;
    int value = 0;
};
struct Windows_Screen {
    Windows_Field field = Windows_Field::Game_Out;
    int index = 0;  // 0 none, else 1-based into the screens
};
struct Windows_Settle {
    int gen = 0;
};
// The screens, carried as std::vector<screens::Output>.
struct Windows_Screens {
    Carried outs = 0;
};
struct Workspace_Name {
    int index = 0;  // 0-based; the text is in `space_texts`
};
struct Workspace_Named {
    int gen = 0;
};
struct Workspace_Home {
    int index = 0;
    int screen = 0;  // 0 any, else 1-based into the screens
};
struct Rules_Open {
    int index = -1;
};
struct Rules_Set {
    int index = -1;
    Rule_Field field = Rule_Field::Open;
    int value = 0;
};
struct Rules_Drop {
    int index = -1;
};
struct Rules_Drop_Do {};
// The application id, carried as a std::string.
struct Rules_Add {
    Carried app = 0;
};
struct Rules_Pick {
    bool open = false;
};
// The scan's applications, carried as a std::shared_ptr<const appdb::App_List>.
struct Rules_Apps {
    Carried apps = 0;
};
struct Rules_Changed {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_WINDOWS_MSGS(X) \
    X(Windows_Set, windows_update) \
    X(Windows_Screen, windows_update) \
    X(Windows_Settle, windows_update) \
    X(Windows_Screens, windows_update) \
    X(Workspace_Name, windows_update) \
    X(Workspace_Named, windows_update) \
    X(Workspace_Home, windows_update) \
    X(Rules_Open, rules_update) \
    X(Rules_Set, rules_update) \
    X(Rules_Drop, rules_update) \
    X(Rules_Drop_Do, rules_update) \
    X(Rules_Add, rules_update) \
    X(Rules_Pick, rules_update) \
    X(Rules_Apps, rules_update) \
    X(Rules_Changed, rules_update)
// clang-format on

// compositor.conf's yes: exactly "1", "yes" or "true", trimmed.
bool conf_true(std::string_view value);
// A workspace name workspaces.conf can hold.
bool space_name_ok(std::string_view name);
// The workspaces of a workspaces.conf text, and the text written for them.
std::array<Space, workspace_count> spaces_read(std::string_view text);
std::string spaces_text(const std::array<Space, workspace_count>& spaces);
void windows_load(State& s);
// Writes the fourteen keys; the command asks the compositor to reload.
Cmd windows_save(State& s);
// Writes workspaces.conf; the command asks the compositor to reload.
Cmd windows_save_spaces(State& s);
void windows_screens_job(veska::Job& job);
// An application id rules.conf can hold: not empty, no ",", "#", "->" or control bytes.
bool rule_app_ok(std::string_view app);
// The rules of a rules.conf text, each with its line number.
std::vector<Rule> rules_read(std::string_view text);
// The rule as its line, without the line feed; empty for a rule that asks nothing.
std::string rule_line(const Rule& r);
// The file with `rules` in place of the rule lines of `old_text`: a rule with a line of its
// own there takes it (keeping its comment), a line no rule takes goes, every other line
// stays, and new rules follow.
std::string rules_text(const std::vector<Rule>& rules, std::string_view old_text);
// "%d · %s" for a workspace number whose workspace has a name; else empty.
std::string workspace_named(const State& s, std::string_view workspace);
std::string rule_summary(const Rule& r, std::string_view named);
// Writes rules.conf: the list's changes since the last read, made to the file as it is now
// (so that a hand edit meanwhile stays); the command asks the compositor to reload.
Cmd rules_save(State& s);
void rules_apps_job(veska::Job& job);
void rules_load(State& s);
// Asks the compositor for its outputs in a job.
Cmd windows_screens(State& s);
Cmd windows_update(State& s, Msg& m);
Cmd rules_update(State& s, Msg& m);
void windows_view(State& s, veska::Ui& ui);
// Writes the window values and workspace names still waiting for their pause.
void windows_flush(State& s);

}  // namespace veska_settings
