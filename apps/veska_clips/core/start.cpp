// Start-up: the App record, the first state (preferences, recent list, stale export files,
// the empty four-track project), the windows the editor declares, its timers, and the
// keep-alive rule while a safety copy is being written.
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <format>
#include <system_error>

#include "apps/cmdline/cmdline.hpp"
#include "apps/conf/conf.hpp"
#include "apps/veska_clips/core/bench.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/core/prefs.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "apps/videocore/media/cache.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_clips {

namespace fs = std::filesystem;

namespace {

// Filled by main() before anything reads it; init() takes no arguments and gets at the command
// line through here.
std::vector<std::string>& arguments() {
    static std::vector<std::string> args;
    return args;
}

// Hidden partial exports of runs that are gone: ".<name> (exporting <pid>)<ext>".
void remove_stale_exports(const std::string& folder) {
    // Errors end the walk instead of throwing, so a folder that doesn't exist is simply skipped.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with('.')) continue;
        // Searched from the end, so a film whose own name contains the same words is still split
        // at the mark that was added last.
        const std::size_t at = name.rfind(" (exporting ");
        if (at == std::string::npos) continue;
        // 12 is the length of " (exporting ". In ".film (exporting 4242).mp4" the mark is at 5,
        // the number starts at 17 and the bracket is at 21, which leaves "4242".
        const std::size_t from = at + 12, close = name.find(')', from);
        if (close == std::string::npos) continue;
        const std::string digits = name.substr(from, close - from);
        char* stop = nullptr;
        const long pid = std::strtol(digits.c_str(), &stop, 0);
        // The whole text has to be a number above zero, since kill() takes 0 and negative values
        // for groups of processes. This run's own files are left alone.
        if (digits.empty() || *stop || pid <= 0 || pid == long(::getpid())) continue;
        // Signal 0 sends nothing and just tests for the process. Success means it is alive, and so
        // does a refusal for lack of permission; ESRCH alone proves it gone. A number since taken
        // by another process spares the file.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        // A failed removal doesn't stop the walk, because the next increment sets the error code
        // afresh.
        fs::remove(it->path(), ec);
    }
}

// Search answers of earlier days.
void prune_search_cache(const std::string& cache_root) {
    const std::time_t now = std::time(nullptr);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions below. The day is that of
    // UTC, so the change of day need not fall at local midnight.
    std::tm utc{};
    gmtime_r(&now, &utc);
    const std::string today = std::format("{:04}{:02}{:02}-", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    std::error_code ec;
    // An entry is kept when its name starts with today's eight digits and a hyphen; everything
    // else in the folder goes, subfolders included.
    for (fs::directory_iterator it(cache_root + "/openverse", ec), end; !ec && it != end; it.increment(ec))
        if (!it->path().filename().string().starts_with(today)) fs::remove_all(it->path(), ec);
}

// The file named on the command line, as it was given.
std::string command_line_argument() {
    const auto& args = arguments();
    // Starts at 1 to pass over the program's name. Options are skipped wherever they stand, and an
    // empty argument ends the search with the same result as no file at all.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].empty() || !args[i].starts_with('-')) return args[i];
    return {};
}

// The same made absolute with its links resolved: a relative path would break when the
// project is opened again from another folder.
std::string command_line_file() {
    const std::string a = command_line_argument();
    if (a.empty()) return {};
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(a, ec), ec);
    // When the links can't be resolved, as in a loop of links, the path is made absolute and
    // tidied as text: "films/../a.mp4" in /work becomes "/work/a.mp4".
    return ec ? fs::absolute(a).lexically_normal().string() : real.string();
}

Msg gpu_ready(const veska::Ev<veska::Gpu>& e) {
    return msg::Gpu_Ready{e.value};
}

Msg win_state(const veska::Ev<veska::Window_State>& e) {
    return msg::Win_State{e.value};
}

// Milliseconds become nanoseconds: shown at 1012.5 with now at 1000 gives a lead of 12,500,000.
// The lead is negative if the moment has already passed.
Msg frame_tick(const veska::Ev<veska::Frame_Time>& e) {
    return msg::Frame_Tick{std::int64_t((e.value.present_ms - e.value.now_ms) * 1e6), e.value.present_ms,
                           e.value.refresh_ms};
}

}  // namespace

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.project = videocore::project_new();
    s.cache_root = videocore::cache_root();
    // Read before the clean-up below, which needs the export folder from it.
    const Prefs p = prefs_read(prefs_path(), xdg::env("HOME"));
    s.export_as = s.export_pref = p.export_preset;
    s.sounds_folder = p.sounds_folder;
    s.export_folder = p.export_folder;
    s.project_folder = p.project_folder;
    s.recent = recent_read();
    // The chosen export folder comes first, then the standard ones, where earlier exports may have
    // gone. A folder swept twice has nothing left the second time.
    remove_stale_exports(s.export_folder.empty() ? videocore::videos_folder() : s.export_folder);
    remove_stale_exports(videocore::videos_folder());
    remove_stale_exports(videocore::pictures_folder());
    // An empty root would turn the path into "/openverse" at the top of the file system.
    if (!s.cache_root.empty()) prune_search_cache(s.cache_root);
    s.open_arg = command_line_file();
    // Sound is turned off by the variable being set at all, even to an empty value.
    s.player = player_make(std::getenv("TQ_CLIPS_NO_SOUND") == nullptr);
    s.bench = bench_wanted();
    s.bench_t0 = mono_ns();
    return s;
}

Cmd start(State& s) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Gpu_Open)};
    c.core.on_gpu = veska::handler_fn<Msg>(gpu_ready);
    // Without a player there is nothing to warm up, and opening the GPU is the whole start.
    // Otherwise both go out together in one batch.
    if (!s.player) return c;
    return veska::batch(std::move(c), veska::job<Msg>(warm_work, s.player, {}));
}

// An unsaved project called Holiday gives "Holiday • — Clips"; once saved, the dot goes.
std::string window_title(const State& s) {
    return std::format("{}{} — Clips", project_name(s), unsaved(s) ? " \u2022" : "");
}

// Describes the windows that should exist for this state, so a window is closed by no longer being
// listed. Quitting lists none.
void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (s.quitting) return;
    veska::Surface_Desc main;
    main.tag = main_tag;
    main.title = window_title(s);
    main.size = {1360, 860};
    main.fullscreen = s.full;
    // The close button sends a message and changes nothing by itself, which leaves time to ask
    // about unsaved work.
    veska::set_on_close(main, Msg(msg::Close_Ask{}));
    main.on_window_state = veska::handler_fn<Msg>(win_state);
    out.push_back(std::move(main));
    if (s.help != -1) {
        veska::Surface_Desc help;
        help.tag = help_tag;
        help.title = "Clips Help";
        help.size = {760, 640};
        // Sets the topic back to -1, the value tested above, so the next pass leaves this window
        // out.
        veska::set_on_close(help, Msg(msg::Help_Open{-1}));
        out.push_back(std::move(help));
    }
}

// Lists the timers that should run for this state. With nothing playing, running, recording or
// being tried the list stays empty and no timer wakes the program.
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    // Playback gets a message per frame and a slower tick besides. The else below means the 250 ms
    // and 500 ms ticks are never listed together.
    if (s.playing) {
        out.push_back(veska::on_frames<Msg>(veska::handler_fn<Msg>(frame_tick), 5));
        out.push_back(veska::every<Msg>(250, Msg(msg::Tick{250}), 1));
    } else if (s.player && s.player->running) {
        out.push_back(veska::every<Msg>(500, Msg(msg::Tick{500}), 2));
    }
    if (s.snd_trying >= 0) out.push_back(veska::every<Msg>(150, Msg(msg::Snd_Tick{}), 3));
    // A recording without playback still shows its level as it goes.
    if (s.voice_on && !s.playing) out.push_back(veska::every<Msg>(100, Msg(msg::Frame_Ready{}), 6));
}

// Holds while a safety copy is being written, a recording is being finished or an export job still
// exists, work that would be cut off if the program ended with its last window.
bool keep_running(State& s) {
    return s.autosaving || s.voice_ending || s.export_job != nullptr;
}

int main(int argc, char** argv) {
    // Has to come first: the check below and init() both read the stored arguments.
    arguments().assign(argv, argv + argc);
    // What isn't a project's or a medium's file (or a folder of them) is refused at once,
    // before a window opens on a new project.
    if (!cmdline::named_file("tanvo-clips", command_line_argument(), uri::Takes::Files_And_Folders)) return 1;
    // The app record keeps a pointer to this theme, so it must stay alive until run() returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Clips",
        .app_id = "tanvo-clips",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .has_on_gpu_reset = true,
        .on_gpu_reset = Msg(msg::Gpu_Reset{}),
        .keep_running = keep_running,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    // run() returns when the program is over, and its result is turned into the number handed back
    // to the shell.
    return veska::exit_status(veska::run(app), "tanvo-clips");
}

}  // namespace veska_clips
