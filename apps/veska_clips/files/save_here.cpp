// The editor's own save dialog: a name, a folder among the usual places, and a problem
// line; it stands in for the desktop's save window and takes every failed save.
#include <unistd.h>

#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/videocore/export/export.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_clips {

namespace fs = std::filesystem;

namespace {

// Creating a file in a directory needs both write and search permission, so both are tested. The
// error_code form turns a missing or unreadable path into false where the other form would throw.
bool usable_folder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec) && ::access(p.c_str(), W_OK | X_OK) == 0;
}

std::string_view ext_for(const State& s) {
    return s.save_here_for == Save_For::Project ? std::string_view(".clips") : videocore::preset_ext(s.export_as);
}

// The first usable candidate wins, so their order is the preference, and empty or repeated entries
// do no harm.
std::string first_folder(const State& s) {
    std::vector<std::string> candidates;
    const std::string home = xdg::env("HOME");
    if (s.save_here_for == Save_For::Project) {
        candidates = {s.project_folder,
                      s.project_path.empty() ? std::string{} : videocore::project_folder(s.project_path),
                      videocore::videos_folder(), home};
    } else {
        candidates = {s.export_folder.empty() ? videocore::videos_folder() : s.export_folder, s.export_folder,
                      videocore::videos_folder(), home};
    }
    for (const std::string& c : candidates)
        if (usable_folder(c)) return c;
    // Home is returned even when it failed the test itself, so the folder field always gets some
    // suggestion.
    return home;
}

}  // namespace

// Every opening starts without a problem or a confirmed target, so a yes given to replace a file
// earlier can't carry over. An empty proposal falls back to the project's name, or for an export
// to the file name export_target picks.
Cmd save_here_open(State& s, Save_For f, std::string_view message, std::string_view proposed) {
    s.save_here_open = true;
    s.save_here_for = f;
    s.save_here_message = message;
    s.save_here_problem.clear();
    s.save_here_confirmed.clear();
    std::string name(proposed);
    if (name.empty() && f == Save_For::Project) name = project_name(s);
    if (name.empty() && f == Save_For::Export) {
        name = fs::path(export_target(s, s.export_as)).filename().string();
        const std::string_view ext = videocore::preset_ext(s.export_as);
        // "Untitled.mp4" is shown as "Untitled"; save_here_done puts the extension back.
        if (name.size() >= 4 && name.ends_with(ext)) name.resize(name.size() - ext.size());
    }
    veska::text_set(s.save_here_name, name);
    veska::text_set(s.save_here_folder, tilde(first_folder(s)));
    return {};
}

void save_here_close(State& s) {
    s.save_here_open = false;
    s.save_here_message.clear();
    s.save_here_problem.clear();
    s.save_here_confirmed.clear();
}

void save_here_problem(State& s, std::string_view text) {
    s.save_here_problem = text;
    // Only an empty text withdraws the confirmation; a real problem leaves it, which is harmless
    // as it counts for that one path only.
    if (text.empty()) s.save_here_confirmed.clear();
}

Cmd save_here_done(State& s, bool ok) {
    // Cancelling also drops the action waiting on the save, or a later save would set off a close
    // nobody asked for any more.
    if (!ok) {
        save_here_close(s);
        s.after_save = Project_Action::None;
        return {};
    }
    const std::string_view ext = ext_for(s);
    std::string name(conf::trim(veska::text_view(s.save_here_name)));
    // "trip.clips" becomes "trip" so the extension isn't doubled below. A bare ".clips" becomes
    // empty and is refused as having no name.
    if (name.size() >= ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
    std::string folder(conf::trim(veska::text_view(s.save_here_folder)));
    // Only the user's own home is expanded: "~/Films" becomes HOME plus "/Films", while "~Videos"
    // stays as typed.
    if (folder == "~" || folder.starts_with("~/")) folder = xdg::env("HOME") + folder.substr(1);
    std::error_code ec;
    if (name.empty()) {
        save_here_problem(s, "Give it a name.");
        return {};
    }
    if (name.find('/') != std::string::npos) {
        save_here_problem(s, "A name can't have a / in it.");
        return {};
    }
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        save_here_problem(s, "There's no folder called that.");
        return {};
    }
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    // The root folder is replaced by nothing, giving "/a.clips" and not "//a.clips".
    const std::string target = std::format("{}/{}{}", folder == "/" ? "" : folder, name, ext);
    // symlink_status doesn't follow links, so a dangling link counts as a file too. The
    // confirmation is the full path, so changing the name or the folder asks again.
    if (fs::exists(fs::symlink_status(target, ec)) && target != s.project_path && target != s.save_here_confirmed) {
        s.save_here_problem = std::format(
            "There's already a file called \u201c{}{}\u201d there. Press Save again to replace it.", name, ext);
        s.save_here_confirmed = target;
        return {};
    }
    // The debug format escapes quotes and line breaks, keeping an odd name on one line of the log.
    std::fprintf(stderr, "clips: Save the Project: %s\n", std::format("{:?}", target).c_str());
    if (s.save_here_for == Save_For::Export) {
        export_to(s, veska::Files{.paths = {target}, .ok = true});
        save_here_close(s);
        return free_check(s);
    }
    return save_to(s, target);
}

Cmd save_here_place(State& s, std::int64_t index) {
    // Checked before the cast, as a negative index would turn into a huge one.
    if (index < 0 || index >= 4) return {};
    // A place with an empty folder stands for home itself.
    const std::string_view f = PLACES[std::size_t(index)].folder;
    veska::text_set(s.save_here_folder, f.empty() ? std::string("~") : std::format("~/{}", f));
    s.save_here_problem.clear();
    s.save_here_confirmed.clear();
    return {};
}

}  // namespace veska_clips
