// Project files: opening, starting anew and closing behind the unsaved-changes question,
// saving (with the previous contents kept as a version), the recent projects list, safety
// copies and their recovery, the in-app save dialog and the export's destination.
#pragma once

#include <string>
#include <string_view>

#include "apps/veska_clips/core/clock.hpp"
#include "apps/veska_clips/core/state.hpp"
#include "apps/videocore/file/file.hpp"

namespace veska_clips {

// ---- relinking moved media (files/relink.cpp) ----
// Asks for the new place of a media's file (at once with TQ_CLIPS_DEBUG=1 and TQ_CLIPS_PICK).
Cmd find_file(State& s, std::uint32_t media);
// Points the media asked for at the chosen file, and every other missing media whose file of
// the same name is in that folder, as the one step "Find File".
Cmd file_found(State& s, const veska::Files& answer);

// ---- open, new, close (files/project.cpp) ----
// Loads and installs a project file; the notice says why when it can't.
Cmd open_project(State& s, const std::string& path);
// Installs `p` (moved in) under `path` (may be empty): playback, safety copy, imports, bin,
// history and selection of the old project are let go, and the board zooms to fit.
void project_reset(State& s, videocore::Project p, const std::string& path);
// Runs an action once the unsaved-changes question is settled.
Cmd act(State& s, Project_Action a);
// Runs `a` now, or parks it for the unsaved-changes question.
Cmd act_or_ask(State& s, Project_Action a);
// The name of the file at `path` less a trailing ".clips".
std::string name_less_clips(std::string_view path);
// The project file's name less ".clips", or "Untitled".
std::string project_name(const State& s);
// The length a project's clips span (their largest end).
Time project_length(const videocore::Project& p);
// The notice for a project file that did not load.
std::string_view load_words(videocore::Load_Status st);

// ---- saving (files/save.cpp) ----
Cmd save(State& s, bool save_as);
Cmd save_answered(State& s, const veska::Files& answer);
// The save itself: a version of what it replaces, the file, and what follows a save.
Cmd save_to(State& s, std::string path);
std::string save_folder(const State& s);
// The path with the home folder written as "~".
std::string tilde(std::string_view path);
// Logs a desktop file window's answer; true when that window never appeared.
bool never_opened(const State& s, std::string_view word, const veska::Files& answer);

// ---- versions (files/versions.cpp) ----
// "<data>/tanvo/clips/versions".
std::string versions_root();
// Keeps the bytes `old` of the file `target` as its newest version; silent on failure.
void version_keep(const std::string& target, std::string_view old);
Cmd versions_open(State& s);
void versions_free(State& s);
Cmd version_pick(State& s, std::int64_t index);
// Restores the version in `pending_path` as the open project, unsaved.
Cmd version_restore(State& s);
// "Today at 14:05", "Yesterday at 23:59", "3 Mar at 09:00" for a time in nanoseconds
// since 1970, against the moment `now_ns`.
std::string when_words(std::int64_t ns, std::int64_t now_ns);
// "Jan" … "Dec" for 1 … 12 (below 1 counts as 1, above 12 as 12).
std::string_view month_abbrev(int month);

// ---- the recent projects list (files/recent.cpp) ----
std::string recent_file();
// The list in the file's text: clean paths, at most 10.
std::vector<std::string> recent_parse(std::string_view text);
std::vector<std::string> recent_read();
void recent_add(State& s, const std::string& path);
void recent_clear(State& s);
void recent_save(const State& s);
Cmd open_recent(State& s, std::int64_t index);

// ---- safety copies (files/autosave.cpp) ----
std::string autosave_dir();
Cmd autosave(State& s, std::int64_t serial);
Cmd autosaved(State& s);
void autosave_drop(State& s);
// Fills `recovery` with the copies of runs that are gone, newest first.
void recovery_find(State& s);
Cmd recover_pick(State& s, bool bring);
void recover_later(State& s);

// ---- the in-app save dialog (files/save_here.cpp) ----
Cmd save_here_open(State& s, Save_For f, std::string_view message, std::string_view proposed);
void save_here_close(State& s);
void save_here_problem(State& s, std::string_view text);
// Save (ok) or Cancel.
Cmd save_here_done(State& s, bool ok);
Cmd save_here_place(State& s, std::int64_t index);
struct Place {
    std::string_view label, folder;
};
inline constexpr Place PLACES[4] = {
    {"Videos", "Videos"}, {"Documents", "Documents"}, {"Desktop", "Desktop"}, {"Home", ""}};

// ---- the export's destination (files/export_dest.cpp) ----
Cmd export_ask(State& s);
std::string export_target(const State& s, Export_As preset);
Cmd export_choose(State& s);
Cmd export_answered(State& s, const veska::Files& answer);
void export_to(State& s, const veska::Files& answer);
Cmd free_check(State& s);
// Free bytes for unprivileged users where `folder` is; -1 when it can't be told.
std::int64_t free_bytes(const std::string& folder);
Cmd export_paint(State& s);

}  // namespace veska_clips
