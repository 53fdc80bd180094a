// The Panels pane. Your bars and docks, what is on them, and the launcher's style.
//
// The pane changes the layout only by writing the panel files (panelconf); the shell and
// this program follow them through their watches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/panelconf/panelconf.hpp"
#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

enum class Panel_Field : std::uint8_t {
    Kind,
    Edge,
    Screens,
    Length,
    Align,
    Floating,
    Corners,
    Exclusive,
    Rows,
    Magnify,
    Hide,
    Ends,
    Background
};
enum class Panel_Applet_Kind : std::uint8_t { Open, Close, Search, Add, Up, Down, Remove, Options, Options_Close };
// Forget asks first (Forget_Ask), and Restore and Forget name the earlier layout by its
// stamp, so a list changed on disk meanwhile cannot make them act on another.
enum class Panel_Layout_Kind : std::uint8_t {
    Open,
    Shut,
    Try,
    Tick,
    Keep,
    Back,
    Restore,
    Forget_Ask,
    Forget,
    Forget_Cancel
};

inline constexpr int trial_seconds_total = 15;
inline constexpr std::int64_t trial_tick_ms = 1000;

struct Panels_Pane {
    std::vector<panelconf::Bar> bars;  // in the order of panels.conf
    bool bars_loaded = false;          // false when panels.conf does not exist
    int bar_selected = 0;              // the bar edited; kept within the list
    bool add_chooser_open = false;
    bool applet_chooser_open = false;
    panelconf::Zone applet_chooser_zone = panelconf::Zone::Start;
    veska::Text applet_search;
    std::string options_applet;  // the applet whose options are open; empty: none
    int launcher_style = 0;      // 0 the search box, 1 the start menu with pinned apps
    std::string trial_snapshot;  // taken before the preset on trial; empty: no trial
    std::string_view trial_title;
    int trial_seconds = 0;
    int trial_gen = 0;
    std::string layout_message;  // the last failure of the layout section
    bool layouts_open = false;
    std::string forget_asked;  // the earlier layout whose forgetting waits for a yes
};

// launcher.conf's `launcher_mode` in the settings folder: 1 for "startmenu", "start" or
// "1", else 0.
int launcher_style_read(const std::string& conf_dir);

struct Panel_Pick {
    int index = 0;
};
struct Panel_Set {
    Panel_Field field = Panel_Field::Kind;
    int value = 0;
};
struct Panel_Size {
    int px = 0;
};
struct Panel_Add {
    panelconf::Shape shape = panelconf::Shape::Dock;
};
struct Panel_Add_Open {
    bool open = false;
};
struct Panel_Remove {};
// `id` carried as a std::string (Add and Options).
struct Panel_Applet {
    Panel_Applet_Kind kind = Panel_Applet_Kind::Open;
    panelconf::Zone zone = panelconf::Zone::Start;
    int index = 0;
    Carried id = 0;
};
struct Panel_Option {
    int option = 0;  // a row of panelconf::applet_options()
    int value = 0;
};
// `snapshot` carried as a std::string (Restore, Forget_Ask).
struct Panel_Layout {
    Panel_Layout_Kind kind = Panel_Layout_Kind::Open;
    int index = 0;  // Try: a panelconf::Preset
    int gen = 0;    // Tick: the trial's
    Carried snapshot = 0;
};
struct Launcher_Style_Set {
    int value = 0;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_PANELS_MSGS(X) \
    X(Panel_Pick, panels_update) \
    X(Panel_Set, panels_update) \
    X(Panel_Size, panels_update) \
    X(Panel_Add, panels_update) \
    X(Panel_Add_Open, panels_update) \
    X(Panel_Remove, panels_update) \
    X(Panel_Applet, panels_update) \
    X(Panel_Option, panels_update) \
    X(Panel_Layout, panels_update) \
    X(Launcher_Style_Set, panels_update)
// clang-format on

void panels_load(State& s);
// Merges "key = value" lines into the selected bar's file as it is now, then reloads;
// false (and a line on standard error) when the bar's file can't be written.
bool panels_patch(State& s, std::string_view text);
Cmd panels_update(State& s, Msg& m);
void panels_view(State& s, veska::Ui& ui);
// The "Add a panel" dialog.
void panels_add_chooser(State& s, veska::Ui& ui);
// When an earlier layout was taken, from its stamp name ("2026-03-07_09-05-00"), with
// `now` the stamp of this moment: the time alone for today, else the month, the day and the
// time; a name too short for a stamp as it is.
std::string panels_stamp_text(std::string_view name, std::string_view now);
void panels_flush(State& s);

}  // namespace veska_settings
