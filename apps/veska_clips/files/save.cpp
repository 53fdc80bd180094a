// Save and Save As: where the file goes, the version of what it replaces, the safe write,
// and the in-app dialog whenever the desktop's window did not appear or the save failed.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/textfile/textfile.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/core/prefs.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/file/file.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/cmd.hpp"

namespace veska_clips {

namespace fs = std::filesystem;

namespace {

Msg save_answer(const veska::Ev<veska::Files>& e) {
    return msg::Save_To{e.value};
}

// An error while looking, such as a folder that may not be entered, counts as no folder, so
// callers move on to their next choice.
bool is_folder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// These are sentence parts that save_to() puts after a colon, hence the small first letter and no
// full stop.
std::string_view reason_words(textfile::Save_Problem p) {
    switch (p) {
        case textfile::Save_Problem::Denied:
            return "you can't save in that folder";
        case textfile::Save_Problem::Read_Only:
            return "that disk is read-only";
        case textfile::Save_Problem::No_Space:
            return "the disk is full";
        default:
            return "it couldn't be written there";
    }
}

// The bytes of the file now at `path`; empty when it can't be read.
std::string current_bytes(const std::string& path) {
    bool ok = false;
    std::string bytes = files::read_small_file(path, std::size_t(textfile::max_file_size), &ok);
    return ok ? bytes : std::string{};
}

}  // namespace

// A project that has a path is written at once. Otherwise, or for Save As, the window's answer
// comes back as Save_To and goes on in save_answered().
Cmd save(State& s, bool save_as) {
    if (!save_as && !s.project_path.empty()) return save_to(s, s.project_path);
    s.dialog_asked_at = mono_ns();
    s.focus_left = !s.has_keyboard;
    return veska::save_file<Msg>(veska::handler_fn<Msg>(save_answer), "Save the project", project_name(s) + ".clips",
                                 {{"Clips projects", {"*.clips"}}}, save_folder(s));
}

Cmd save_answered(State& s, const veska::Files& answer) {
    if (answer.ok && !answer.paths.empty()) {
        (void)never_opened(s, "save", answer);
        return save_to(s, answer.paths.front());
    }
    // `after_save` is left set on this path, so a save finished from the in-app dialog still goes
    // on to the parked action.
    if (never_opened(s, "save", answer))
        return save_here_open(s, Save_For::Project,
                              "Your desktop's save window didn't open, so choose where the project goes here.", "");
    // The user cancelled, so the parked action goes too; left set, a later ordinary save would
    // suddenly close or replace the project.
    s.after_save = Project_Action::None;
    return {};
}

// Judges by time and keyboard, as the answer itself doesn't tell a cancel from a window that
// failed to appear. No file after 120 ms means it never opened; no file after 5 seconds means so
// only if the keyboard stayed with the editor.
bool never_opened(const State& s, std::string_view word, const veska::Files& answer) {
    const std::int64_t ms = (mono_ns() - s.dialog_asked_at) / 1'000'000;
    const bool chosen = answer.ok && !answer.paths.empty();
    // The debug format quotes and escapes the path, so a line break in a file name can't split the
    // log line.
    const std::string what = chosen ? std::format("{:?}", answer.paths.front()) : std::string("with no file");
    std::fprintf(stderr, "clips: the %.*s window answered %s after %lld ms (the keyboard %s)\n", int(word.size()),
                 word.data(), what.c_str(), static_cast<long long>(ms), s.focus_left ? "went to it" : "stayed here");
    if (chosen) return false;
    if (ms < 350) return true;
    // save() and export_choose() start `focus_left` as true when the editor lacks the keyboard at
    // that moment, since its staying away would then prove nothing.
    return !s.focus_left;
}

// `path` is taken by value because the ending may be added to it and because save() passes
// `project_path`, which is assigned further down.
Cmd save_to(State& s, std::string path) {
    if (path.size() < 6 || !path.ends_with(".clips")) path += ".clips";
    // Has to happen before the write, which replaces these bytes. A new or empty file leaves no
    // version.
    if (const std::string old = current_bytes(path); !old.empty()) version_keep(path, old);
    // Starting from Failed sends a project that can't be turned into text down the same path as a
    // failed write.
    textfile::Save_Problem problem = textfile::Save_Problem::Failed;
    if (const auto text = videocore::save_text(s.project, path))
        problem = textfile::save(path, *text, textfile::Format{}).problem;
    if (problem != textfile::Save_Problem::None) {
        std::fprintf(stderr, "clips: the project couldn't be saved to %s: %s\n", std::format("{:?}", path).c_str(),
                     std::string(textfile::name(problem)).c_str());
        const std::string_view why = reason_words(problem);
        // An in-app dialog that is already up shows the reason itself and keeps what the user
        // entered there. In either case `project_path` and `saved_version` are unchanged, so the
        // project still counts as unsaved.
        if (s.save_here_open) {
            save_here_problem(s, std::format("It couldn't be saved: {}.", why));
            return {};
        }
        const fs::path p(path);
        const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
        const std::string lead = std::format(
            "\u201c{}\u201d couldn't be saved in \u201c{}\u201d: {}. Choose where it goes:", p.filename().string(),
            tilde(folder), why);
        return save_here_open(s, Save_For::Project, lead, name_less_clips(path));
    }
    Cmd out;
    if (path != s.project_path) {
        s.project_path = path;
        const std::string folder = videocore::project_folder(path);
        if (folder != s.project_folder) {
            s.project_folder = folder;
            (void)pref_set("project_folder", folder);
        }
    }
    // Set before the parked action runs and before any waiting delay arrives: autosave() sees the
    // versions match and writes no copy.
    s.saved_version = s.history.version;
    autosave_drop(s);
    recent_add(s, path);
    save_here_close(s);
    // Comes last because the action may replace the project or end the editor. `after_save` is
    // emptied first, so the next save doesn't repeat it.
    if (s.after_save != Project_Action::None) out = act(s, std::exchange(s.after_save, Project_Action::None));
    return out;
}

// Tries the open project's folder, then the last one saved to, then the videos folder, taking the
// first that still exists; the home folder is the last resort and isn't checked.
std::string save_folder(const State& s) {
    if (!s.project_path.empty()) {
        const std::string f = videocore::project_folder(s.project_path);
        if (is_folder(f)) return f;
    }
    if (is_folder(s.project_folder)) return s.project_folder;
    if (const std::string v = videocore::videos_folder(); is_folder(v)) return v;
    return xdg::env("HOME");
}

std::string tilde(std::string_view path) {
    const std::string home = xdg::env("HOME");
    // With "/" as home every path would lie under it, so nothing is shortened.
    if (home.empty() || home == "/") return std::string(path);
    if (path == home) return "~";
    // The slash check keeps a mere shared beginning from matching: with home "/home/user",
    // "/home/user/Videos" becomes "~/Videos" but "/home/user2/Videos" stays as it is.
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

}  // namespace veska_clips
