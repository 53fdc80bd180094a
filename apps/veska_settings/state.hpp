// The settings window's whole state: the navigation, the search, the paths of the
// settings folder, the theme the window is drawn with, and one record per pane.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/panes.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/theme/theme.hpp"

namespace veska_settings {

// One search hit. The strings point into the static tables.
struct Result {
    std::string_view label, pane_title;
    Pane pane = Pane::Appearance;
    int row = 0;
    int score = 0;
};

// Its making, moving and freeing are in state.cpp: inline, every file that makes or drops a
// State (each test) compiled the constructors and destructors of all its panes again.
struct State {
    State();
    State(State&&);
    State& operator=(State&&);
    ~State();

    Pane pane = Pane::Appearance;  // the pane shown
    veska::Text query;             // the sidebar's search field
    std::vector<Result> results;   // of the last Query, best first
    int row = 0;                   // the row shown highlighted; 0 none
    int fade_gen = 0;              // the generation of the highlight's fade; only grows
    bool fade_waits = false;       // the start's row fades from the first frame, not from the start
    bool shown = false;            // the window's first frame is on screen (First_Frame came)
    bool later_started = false;    // what the start left for later has started
    float sidebar_width = 250;     // as last dragged
    bool closing = false;          // the window's close was asked for: it is declared no more
    bool no_chooser = false;       // a file chooser was asked for and no portal could show one

    Recording_Pane recording;
    std::string recorder_conf;
    Panels_Pane panels;
    std::string conf_dir;                 // the settings folder
    std::string panels_dir, panels_conf;  // its "panels" folder and "panels.conf"
    Shortcuts_Pane shortcuts;
    Notifications_Pane notifications;
    Devices_Pane devices;
    Power_Pane power;
    Apps_Pane apps;
    Privacy_Pane privacy;
    Updates_Pane updates;
    Advanced_Pane advanced;
    Snapshots_Pane snapshots;
    Backups_Pane backups;
    Accounts_Pane accounts;
    System_Pane system;
    Sound_Pane sound;
    Network_Pane network;
    Appearance_Pane appearance;
    Displays_Pane displays;
    Windows_Pane windows;
    Dictation_Pane dictation;
    std::string appearance_conf, compositor_conf;
    veska::Theme theme;     // the window is drawn with it
    std::string theme_key;  // what the theme was built from; equal keys, equal themes
};

}  // namespace veska_settings
