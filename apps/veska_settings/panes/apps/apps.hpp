// The Apps pane. Which app opens what, the terminal, and what runs at login.
//
// The default application of a kind of file is kept by the desktop's MIME associations and
// read and changed through `gio mime`, in jobs; the terminal is the `terminal` key of
// defaults.conf. What runs at login is the user's own commands in autostart.conf (a "#"
// against a command switches it off) and the desktop entries of the user's autostart
// folder, switched through their `X-GNOME-Autostart-enabled` line and never deleted.
//
// The listing job scans the application database itself and hands the pane a finished
// snapshot (names resolved) by message: the view never reads the database. An outside
// change of autostart.conf that comes while a dialog of the pane is open is kept waiting;
// the file is read again before the dialog's answer is applied, so neither is lost.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace appdb {
struct App_List;
}

namespace veska_settings {

// One application that can open a kind of file.
struct Handler {
    std::string id;    // its desktop-entry id as gio lists it, without ".desktop"
    std::string name;  // the application's name, or the id when the database doesn't know it
    friend bool operator==(const Handler&, const Handler&) = default;
};

struct Default_Kind {
    std::string_view title, description;
    std::span<const std::string_view> types;  // the first is the one asked about
};
inline constexpr std::size_t default_kind_count = 7;
extern const std::array<Default_Kind, default_kind_count> DEFAULT_KINDS;
// The terminal programs offered, in order of preference.
extern const std::array<std::string_view, 6> TERMINALS;

// One line of what runs at login: a command of autostart.conf (`command` set) or a
// desktop entry of the autostart folder (`name` and `path` set).
struct Startup_Entry {
    std::string command, name, path;
    bool on = true;
    friend bool operator==(const Startup_Entry&, const Startup_Entry&) = default;
};

struct Apps_Pane {
    bool apps_loaded = false;
    std::vector<std::vector<Handler>> handlers;  // per kind, from the last listing
    std::vector<std::string> chosen_ids;         // per kind, the id shown as chosen
    std::vector<std::string> terminals;          // of TERMINALS, those installed
    std::vector<std::string> terminal_names;     // what each is called: its entry's Name, else the command
    std::string terminal;                        // defaults.conf's `terminal`
    bool handlers_known = false;                 // a listing has arrived
    int list_seen = 0;                           // the number of the newest listing taken
    std::vector<Startup_Entry> startup;          // autostart.conf's commands, in file order
    std::vector<Startup_Entry> startup_theirs;   // the autostart folder's entries, by name
    bool startup_add_open = false;
    veska::Text startup_add;
    int startup_drop = -1;       // the command whose removal is asked about; −1 none
    std::string drop_command;    // its command as asked about
    bool startup_stale = false;  // autostart.conf changed while a dialog was open
};

struct Apps_Listed {
    Carried lists = 0;  // Apps_Lists
    int seq = 0;        // listings are numbered as they begin: one older than the last taken is dropped
};
struct Apps_Open {
    int kind = 0, index = 0;
};
struct Apps_Term {
    int index = 0;
};
struct Apps_Startup {
    int index = 0;
    bool on = false;
};
struct Apps_Their {
    int index = 0;
    bool on = false;
};
struct Apps_Add {
    bool open = false;
};
struct Apps_Added {};
struct Apps_Drop {
    int index = -1;
};
struct Apps_Drop_Do {};
struct Apps_Changed {};

// What a listing found: one list of handlers per kind, and the installed terminals.
struct Apps_Lists {
    std::vector<std::vector<Handler>> handlers;
    std::vector<std::string> terminals;
    std::vector<std::string> terminal_names;  // one for each of terminals, when known
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_APPS_MSGS(X) \
    X(Apps_Listed, apps_update) \
    X(Apps_Open, apps_update) \
    X(Apps_Term, apps_update) \
    X(Apps_Startup, apps_update) \
    X(Apps_Their, apps_update) \
    X(Apps_Add, apps_update) \
    X(Apps_Added, apps_update) \
    X(Apps_Drop, apps_update) \
    X(Apps_Drop_Do, apps_update) \
    X(Apps_Changed, apps_update)
// clang-format on

// ---- default applications ----

// The handlers in the output of "gio mime TYPE": the default first, each application once
// (letter case aside, the first form met kept), named through the application list.
std::vector<Handler> handlers_of_gio(std::string_view output, const appdb::App_List& apps);
// The handlers of one MIME type, asked of gio.
std::vector<Handler> handlers_for(std::string_view type, const appdb::App_List& apps);
// The entries of TERMINALS found on PATH, in table order.
std::vector<std::string> terminals_installed();
// The jobs: listing (its data says whether the application database is scanned again
// first when its folders changed), and setting a default (its input an Apps_Default) then
// listing again.
void apps_list_job(veska::Job& job);
void apps_default_job(veska::Job& job);
struct Apps_Default {
    std::string id;
    std::vector<std::string> types;
};

// ---- what runs at login ----

// autostart.conf's commands, in file order.
std::vector<Startup_Entry> startup_parse(std::string_view text);
// autostart.conf as written for `entries`, keeping the comment lines of `old_text` at the top.
std::string startup_text(std::string_view old_text, const std::vector<Startup_Entry>& entries);
// A desktop entry of the autostart folder; `file_name` ends in ".desktop".
Startup_Entry startup_desktop_entry(std::string_view text, std::string_view file_name, std::string path);
// The entry's text switched on or off through its `X-GNOME-Autostart-enabled` line.
std::string startup_switched(std::string_view text, bool on);
// "1", "yes" and "true", trimmed, and nothing else.
bool conf_yes(std::string_view value);
// The user's autostart folder: XDG_CONFIG_HOME's, else HOME's .config's.
std::string autostart_dir();
void apps_startup_load(State& s);
void apps_startup_save(State& s);
// The job that switches a desktop entry: its input is an Apps_Switch.
void apps_switch_theirs(veska::Job& job);
struct Apps_Switch {
    std::string path;
    bool on = false;
};

void apps_load(State& s);
// The handlers of each kind of file and the installed terminals, in a job.
Cmd apps_list(State& s);
Cmd apps_update(State& s, Msg& m);
void apps_view(State& s, veska::Ui& ui);
void apps_flush(State& s);

}  // namespace veska_settings
