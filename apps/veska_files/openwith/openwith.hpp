// Opening files with applications: the installed applications read on a job, a file
// started in an application's own command line, the Open With chooser's list, and what
// opening a file means (a document, a launcher, a program or a script) with the question
// asked before anything untrusted runs. The dialogs are drawn by openwith/dialogs.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/core/state.hpp"

namespace appdb {
struct App;
struct App_List;
}
namespace veska {
struct Ui;
}

namespace veska_files {

// The Open With rows draw an application's icon on a 36-point tile, 72 pixels at twice the
// scale: its icon file is looked up for that size.
constexpr int open_with_icon_px = 72;

// The job reading the installed applications (with their icons); it posts Apps_Ready.
Cmd apps_load();
// ---- file-kind icons (openwith/icons.cpp) ----
// The start's job: the theme's pictures of folders and file kinds (Icon_Ready each), then
// the application list (Apps_Ready).
Cmd icons_start();
// A refresh of the kinds' pictures, or one marked to follow (while one runs, or before the
// application list is in).
Cmd icons_refresh(State& s);
// Icon_Ready, Icons_Stale (a refresh 700 ms after the last), Icons_Refresh, Icons_Done.
Cmd icons_update(State& s, Msg& m);
// Starts `path` in the application's own command line (field codes expanded, a terminal
// application through tanvo-terminal); false when the command line gives nothing to run.
bool launch_with(const appdb::App& app, const std::string& path);

// ---- Open With ----
Cmd ow_start(State& s);
// The rows of a window's chooser: the type's applications first (while nothing is
// typed), then every application whose name holds the typed text.
void ow_rebuild(const State& s, Window& w);
Cmd ow_launch(State& s, std::int64_t row);
// The chooser's ids for a type, lower-cased, each once: those gio's answer to `gio mime
// TYPE` names (default, registered, recommended), then the application database's (gio may
// list none where its caches are missing).
std::vector<std::string> type_ids(std::string_view gio_answer, const appdb::App_List& list, std::string_view mime);

// ---- opening and the run question ----
struct Probed {
    Open_Kind kind = Open_Kind::Document;
    std::string name;
    // A document's: the command line of its type's default application (gio's answer, found
    // among the installed applications) with the file; "" for the desktop's opener.
    std::string command;
    bool trusted = false;
};
// What opening the file means (the probe job's work, on any thread): the one choice of a
// program for the windows and the desktop's icons alike.
Probed probe_file(const std::string& path, bool as_document);
// The job classifying a file to open; it posts Open_Probed.
Cmd open_probe(std::string path, bool as_document, std::int64_t win);
bool is_trusted(const std::string& path);
bool in_applications_dir(std::string_view path);
// A launcher's own Name= and Icon= of its [Desktop Entry] group (the first with a value;
// localised keys don't count), each "" when missing.
struct Launcher_Entry {
    std::string name, icon;
};
Launcher_Entry read_launcher(std::string_view text);
std::string launcher_name(std::string_view text);
// The icons of applications (by position) decoded on a job; one App_Icon_Ready each.
Cmd app_icons_load(std::vector<std::pair<std::int64_t, std::string>> files, std::uint64_t tag);

// ---- desktop launchers (openwith/launchers.cpp) ----
// A launcher's desktop id from its key (thumb_key of its file): the file name, lower-cased,
// without ".desktop".
std::string launcher_id(std::string_view key);
// The desktop window's launchers not read yet, each given an empty look and read on a job
// (Launcher_Ready each).
Cmd launchers_for(State& s);
// A read launcher stored in its look (dropped when the look is gone), then its application.
Cmd launcher_ready(State& s, msg::Launcher_Ready& m);
// The installed application lending the look its icon (same icon name, or the launcher's
// desktop id), once; the job loading that icon when nobody asked for it yet.
Cmd launcher_app_icon(State& s, Launcher_Look& look, std::string_view key);
// Every look matched again once the application list is in.
Cmd launchers_apps_ready(State& s);
// A desktop launcher's look once its file was read, else nullptr; and its picture: its own,
// else its application's icon, else nullptr.
const Launcher_Look* launcher_look_for(const State& s, const File_Entry& e);
veska::Image* launcher_picture(const State& s, const Launcher_Look& look);
Cmd run_answer(State& s, Run_Action a);

// The messages of the family: Apps_Ready, Open_With_*, App_Icon_Ready, Open_Probed,
// Run_Answer and Run_Trust.
Cmd openwith_update(State& s, Msg& m);

// ---- the dialogs (openwith/dialogs.cpp) ----
void run_dialog(State& s, veska::Ui& ui, bool open);
void open_with_dialog(State& s, veska::Ui& ui, bool open);
struct Run_Words {
    std::string title, body, count;
};
Run_Words run_words(const State& s);
std::string open_with_caption(const Window& w);

}  // namespace veska_files
