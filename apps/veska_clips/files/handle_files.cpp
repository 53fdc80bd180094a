// The dispatcher's handling of project files: start-up's recovery and command-line project,
// open, new and close with the unsaved-changes question, saving, versions, the recent
// list, safety copies, the in-app save dialog and the export's destination.
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/play/voice.hpp"

namespace veska_clips::handle {

// This message can arrive more than once. The device is taken over each time, but recovery and the
// command-line argument are handled only the first time.
Cmd on(State& s, msg::Gpu_Ready& m) {
    const bool first = !s.gpu_ready;
    s.gpu = m.g;
    s.gpu_ready = true;
    s.redraw = true;
    if (!first) return {};
    recovery_find(s);
    const std::string& arg = s.open_arg;
    Cmd opened;
    // An argument ending in ".clips" is opened as a project; anything else that isn't empty is
    // brought in as media.
    if (arg.size() > 5 && arg.ends_with(".clips"))
        opened = open_project(s, std::string(arg));
    else if (!arg.empty())
        opened = bring_in(s, {arg}, 0, 0);
    // Tidying needs a cache folder, and `space_started` keeps it from being started twice.
    if (s.space_started || s.cache_root.empty()) return opened;
    s.space_started = true;
    return veska::batch(std::move(opened), space_job(s, Space_Task::Tidy));
}
Cmd on(State& s, msg::New_Project&) {
    return act_or_ask(s, Project_Action::New);
}
Cmd on(State& s, msg::Open_Ask&) {
    return act_or_ask(s, Project_Action::Open);
}
Cmd on(State& s, msg::Opened& m) {
    // A cancelled window leaves the open project as it is.
    if (!m.f.ok || m.f.paths.empty()) return {};
    return open_project(s, m.f.paths.front());
}
Cmd on(State& s, msg::Close_Ask&) {
    // Recording stops even when the close is then refused or waits for an answer, so its command
    // is batched into both results.
    Cmd recording = voice_stop(s);
    if (s.export_queued)
        return veska::batch(std::move(recording),
                            say(s, "It's still exporting: stop it first (along the top), or let it finish."));
    return veska::batch(std::move(recording), act_or_ask(s, Project_Action::Close));
}
Cmd on(State& s, msg::Close_Discard&) {
    // `pending` is emptied as it is read, so the question is settled before the action runs and
    // the action can't run twice.
    return act(s, std::exchange(s.pending, Project_Action::None));
}
Cmd on(State& s, msg::Close_Save&) {
    // The action moves from `pending` to `after_save`: save_to() runs it once the file is written,
    // while a cancelled save window drops it in save_answered(). A failed write therefore never
    // closes or replaces the project.
    s.after_save = std::exchange(s.pending, Project_Action::None);
    return save(s, false);
}
Cmd on(State& s, msg::Close_Keep&) {
    // Only the parked action is forgotten; the project and its unsaved changes stay.
    s.pending = Project_Action::None;
    return {};
}
Cmd on(State& s, msg::Save&) {
    return save(s, false);
}
Cmd on(State& s, msg::Save_As&) {
    return save(s, true);
}
Cmd on(State& s, msg::Save_To& m) {
    return save_answered(s, m.f);
}
Cmd on(State& s, msg::Open_Recent& m) {
    return open_recent(s, m.index);
}
Cmd on(State& s, msg::Recent_Clear&) {
    recent_clear(s);
    return {};
}
Cmd on(State& s, msg::Versions_Open&) {
    return versions_open(s);
}
Cmd on(State& s, msg::Versions_Close&) {
    // The flag and the loaded versions go together: closing the panel also lets go of what
    // versions_open() set up.
    s.versions_open = false;
    versions_free(s);
    return {};
}
Cmd on(State& s, msg::Version_Pick& m) {
    return version_pick(s, m.index);
}
Cmd on(State& s, msg::Autosave& m) {
    return autosave(s, m.serial);
}
Cmd on(State& s, msg::Autosaved&) {
    return autosaved(s);
}
Cmd on(State& s, msg::Recover_Pick& m) {
    return recover_pick(s, m.bring);
}
Cmd on(State& s, msg::Recover_Later&) {
    recover_later(s);
    return {};
}
Cmd on(State& s, msg::Save_Here_Done& m) {
    return save_here_done(s, m.ok);
}
Cmd on(State& s, msg::Save_Here_Place& m) {
    return save_here_place(s, m.index);
}
Cmd on(State& s, msg::Export_Ask&) {
    return export_ask(s);
}
Cmd on(State& s, msg::Export_As& m) {
    // Set before export_ask(), whose free-space check works out the destination from this preset.
    s.export_as = m.preset;
    Cmd out = export_ask(s);
    // Comes after export_ask(), which clears `export_part` and would undo a part chosen earlier.
    gif_part(s);
    return out;
}
Cmd on(State& s, msg::Export_Choose&) {
    return export_choose(s);
}
Cmd on(State& s, msg::Export_To& m) {
    return export_answered(s, m.f);
}
Cmd on(State& s, msg::Export_Paint&) {
    return export_paint(s);
}

}  // namespace veska_clips::handle
