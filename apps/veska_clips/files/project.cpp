// The one open project replaced: opened from a file, started anew, or let go when the
// editor closes, each behind the unsaved-changes question.
#include <algorithm>
#include <filesystem>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/video/ring.hpp"
#include "apps/videocore/file/file.hpp"
#include "veska/run/cmd.hpp"

namespace veska_clips {

namespace {

// The version no history takes: the next edit of a new project is always autosaved.
constexpr std::int64_t no_autosave = -1;

Msg opened(const veska::Ev<veska::Files>& e) {
    return msg::Opened{e.value};
}

}  // namespace

std::string name_less_clips(std::string_view path) {
    std::string name = std::filesystem::path(path).filename().string();
    // "holiday.clips" has 13 characters and is cut to 7, "holiday". Other endings are kept, so
    // "holiday.txt" stays whole.
    if (name.size() > 5 && name.ends_with(".clips")) name.resize(name.size() - 6);
    return name;
}

std::string project_name(const State& s) {
    return s.project_path.empty() ? std::string("Untitled") : name_less_clips(s.project_path);
}

Time project_length(const videocore::Project& p) {
    return videocore::duration(p);
}

std::string_view load_words(videocore::Load_Status st) {
    switch (st) {
        case videocore::Load_Status::Missing:
            return "That project isn't there any more.";
        case videocore::Load_Status::Unreadable:
            return "That project couldn't be read.";
        case videocore::Load_Status::Not_A_Project:
            return "That isn't a Clips project.";
        case videocore::Load_Status::Newer:
            return "That project was made by a newer Clips.";
        default:
            return "That project is damaged, so it wasn't opened.";
    }
}

// Loads into a local project first, so a file that fails to load leaves the open one untouched.
// Only a project that did open enters the recent list.
Cmd open_project(State& s, const std::string& path) {
    videocore::Project p;
    const videocore::Load_Status st = videocore::load(path, p);
    if (st != videocore::Load_Status::Ok) return say(s, load_words(st));
    project_reset(s, std::move(p), path);
    recent_add(s, path);
    return {};
}

void project_reset(State& s, videocore::Project p, const std::string& path) {
    stop(s);
    // Runs while `autosave_path` still names the old project's copy. If a job is writing that
    // copy, its removal waits for the job to end.
    autosave_drop(s);
    s.gesture_before.reset();
    s.drag = Drag_Kind::None;
    videocore::history_clear(s.history);
    s.history = {};
    s.project = std::move(p);
    // Goes with the fresh history above: a project just installed counts as saved until its first
    // edit. A caller that wants it unsaved must change this after the call, as recover_pick()
    // does.
    s.saved_version = 0;
    s.autosave_version = no_autosave;
    s.project_path = path;
    s.sel.clear();
    s.playhead = 0;
    s.tl_left = 0;
    s.heads_top = 0;
    s.bin_pick = 0;
    s.mix_dirty = s.redraw = true;
    imports_reset(s);
    const double d = double(project_length(s.project)) / 1e6;
    // Fits the project into 92% of the timeline's width; a width of 100 or less isn't used and 828
    // pixels stand in. At 1000 pixels a 46-second project gets 920 / 46 = 20 pixels per second.
    const double w = s.tl_width > 100 ? 0.92 * double(s.tl_width) : 828.0;
    // Counting at least 10 seconds avoids dividing by zero for an empty project and keeps very
    // short ones from being blown up. Long ones stop at 0.2: three hours on 1000 pixels would come
    // to about 0.085.
    s.px_per_sec = float(std::clamp(w / std::max(d, 10.0), 0.2, 3000.0));
}

// Carries out the action without asking, so unsaved changes are lost here. Callers go through
// act_or_ask() or have settled the question already.
Cmd act(State& s, Project_Action a) {
    switch (a) {
        case Project_Action::Close:
            autosave_drop(s);
            stop(s);
            // An export under way stops, and its partial file goes before the editor ends.
            export_cancel(s);
            imports_cancel(s);
            decoders_quit(s);
            // From here on autosave() returns at once, so a late delay can't write a new copy
            // after the one dropped above.
            s.quitting = true;
            return {};
        case Project_Action::New:
            project_reset(s, videocore::project_new(), "");
            return {};
        case Project_Action::Open:
            // The window answers later through an Opened message, and the current project stays in
            // place until a chosen file has loaded.
            return veska::open_files<Msg>(veska::handler_fn<Msg>(opened), "Open a project", false, false,
                                          {{"Clips projects", {"*.clips"}}}, save_folder(s));
        case Project_Action::Open_Path:
            // Passed as a copy because open_project() takes a reference and changes the State that
            // holds the original.
            return open_project(s, std::string(s.pending_path));
        case Project_Action::Restore_Version:
            return version_restore(s);
        default:
            return {};
    }
}

// With unsaved changes nothing runs yet: the action waits in `pending` until Close_Discard,
// Close_Save or Close_Keep settles it.
Cmd act_or_ask(State& s, Project_Action a) {
    if (!unsaved(s)) return act(s, a);
    s.pending = a;
    return {};
}

}  // namespace veska_clips
