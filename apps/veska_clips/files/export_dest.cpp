// Where an export goes: the export panel opened, the file named and chosen, the free space
// there measured on a job, and a finished still or video opened in the paint program.
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <format>
#include <limits>

#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/core/prefs.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/file/file.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"

namespace veska_clips {

namespace {

Msg export_answer(const veska::Ev<veska::Files>& e) {
    return msg::Export_To{e.value};
}

// Runs as a job because asking a slow or remote disk can take a while. The folder comes in by
// value and the answer goes back as a message, so State isn't touched here.
void free_work(veska::Job& j) {
    auto folder = veska::job_take<std::string>(j);
    if (!folder) return;
    veska::job_post(j, Msg(msg::Export_Free{free_bytes(*folder)}));
}

platform::File_Filter export_filter(Export_As p) {
    const std::string pattern = std::format("*{}", videocore::preset_ext(p));
    switch (p) {
        case Export_As::GIF:
            return {"GIFs", {pattern}};
        case Export_As::Sound_Only:
            return {"Sound", {pattern}};
        default:
            return {"Videos", {pattern}};
    }
}

}  // namespace

// Each request starts from the whole timeline: `export_part` is cleared, so a caller that wants
// only a part must set it afterwards.
Cmd export_ask(State& s) {
    if (s.export_queued) return say(s, "It's exporting already.");
    if (s.project.clips->empty()) return say(s, "There's nothing on the timeline to export yet.");
    s.export_open = true;
    s.export_part = false;
    return free_check(s);
}

// A file the user chose wins, with its extension changed to suit the preset. Otherwise the name is
// built from the project's name, in the last export folder or, failing that, the videos folder.
std::string export_target(const State& s, Export_As preset) {
    const std::string_view ext = videocore::preset_ext(preset);
    if (!s.export_dest.empty()) return videocore::with_ext(s.export_dest, ext);
    std::string base = project_name(s);
    if (s.export_part) {
        // Starting from the largest time and zero means that a selection in which no clip is found
        // leaves `from` above `to`, and the plain project name is kept.
        Time from = std::numeric_limits<Time>::max(), to = 0;
        for (std::uint32_t id : s.sel)
            if (const videocore::Clip* c = videocore::find_clip(s.project, id)) {
                from = std::min(from, c->at);
                to = std::max(to, videocore::clip_end(*c));
            }
        if (from < to) {
            // Times are in microseconds: 65,000,000 gives 65 seconds, and the name ends in "from
            // 1m05s".
            const std::int64_t secs = from / 1'000'000;
            base = std::format("{} from {}m{:02}s", base, secs / 60, secs % 60);
        }
    }
    const std::string folder = s.export_folder.empty() ? videocore::videos_folder() : s.export_folder;
    return videocore::export_path(folder, base, preset);
}

Cmd export_choose(State& s) {
    const std::string target = export_target(s, s.export_as);
    // The time of asking and the keyboard state are what never_opened() later judges the answer
    // by, so both are set before the window is asked for.
    s.dialog_asked_at = mono_ns();
    s.focus_left = !s.has_keyboard;
    const std::filesystem::path p(target);
    return veska::save_file<Msg>(veska::handler_fn<Msg>(export_answer), "Export To", p.filename().string(),
                                 {export_filter(s.export_as)}, videocore::project_folder(target), "Choose");
}

// A plain cancel isn't a failure to open: export_to() ignores it, the old destination stays and
// its free space is measured again.
Cmd export_answered(State& s, const veska::Files& answer) {
    if (never_opened(s, "export", answer))
        return save_here_open(s, Save_For::Export,
                              "Your desktop's save window didn't open, so choose where the video goes here.", "");
    export_to(s, answer);
    return free_check(s);
}

void export_to(State& s, const veska::Files& answer) {
    if (!answer.ok || answer.paths.empty()) return;
    // export_target() prefers this full path. The folder is kept separately, also as a preference,
    // for exports that have no chosen file.
    s.export_dest = answer.paths.front();
    s.export_folder = videocore::project_folder(s.export_dest);
    (void)pref_set("export_folder", s.export_folder);
}

std::int64_t free_bytes(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return -1;
    // Blocks are counted in units of `f_frsize`: 1,000,000 blocks of 4096 bytes are 4,096,000,000
    // bytes, which is why both sides are widened to 64 bits before multiplying.
    return std::int64_t(st.f_bavail) * std::int64_t(st.f_frsize);
}

Cmd free_check(State& s) {
    // Marked unknown until the job answers, so a figure measured for the previous folder isn't
    // taken for the new one.
    s.export_free = -1;
    return veska::job<Msg>(free_work, videocore::project_folder(export_target(s, s.export_as)), {});
}

Cmd export_paint(State& s) {
    if (s.last_export.empty()) return {};
    // Started detached, the path one argument of its own: never read by a shell, never an
    // option (an export's path is absolute).
    const std::string path = std::filesystem::absolute(s.last_export).string();
    // Without the paint program on the search path, the desktop's default program for the file is
    // used.
    const bool paint = !spawn::find_in_path("tanvo-paint").empty();
    (void)spawn::start_detached({.argv = {paint ? "tanvo-paint" : "xdg-open", path},
                                 .out = spawn::Output::Null,
                                 .err = spawn::Output::Null,
                                 .new_session = true});
    return {};
}

}  // namespace veska_clips
