// Start-up: the theme, the Recordings folder, recorder.conf's speech keys; the main window
// and the watches of appearance.conf and of the folder (dropped while recording, so the
// file being written sets off no rescans); the ending signals taken as a close.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_recorder/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "audio/audio.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_recorder {

namespace {

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Appearance_Changed{}};
}
Msg folder_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Rescan{}};
}

std::string home_folder(std::string_view name) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + std::string(name);
}

// A shutdown or kill (SIGTERM), Ctrl+C (SIGINT) and the end of the terminal or session (SIGHUP).
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// Takes the ending signals, which every thread has blocked, until the run ends; each is a Close.
void signals_work(veska::Job& job) {
    const sigset_t set = ending_signals();
    const timespec step{0, 200'000'000};
    while (!veska::job_stopped(job))
        if (::sigtimedwait(&set, nullptr, &step) > 0) veska::job_post(job, Msg{msg::Close{}});
}

}  // namespace

std::int64_t wall_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void read_speech_settings(State& s) {
    const conf::Settings all = conf::read_all(s.conf_path);
    s.speech_model = -1;
    if (auto it = all.find("speech_model"); it != all.end()) {
        const auto& models = speechcore::published_models().models;
        for (int i = 0; i < speechcore::model_count; ++i)
            if (models[std::size_t(i)].name == it->second) s.speech_model = i;
    }
    auto it = all.find("speech_auto");
    s.speech_auto = it == all.end() || it->second != "false";
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.theme_name = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.dir = home_folder("Recordings");
    s.now = wall_seconds();
    s.conf_path = speechcore::config_path("recorder.conf");
    read_speech_settings(s);
    return s;
}

Cmd start(State& s) {
    Cmd scan = rescan(s);
    Cmd signals = veska::job<Msg>(signals_work, nullptr, {}, signals_tag);
    if (scan.core.kind == veska::Cmd_Kind::None) return signals;
    return veska::batch<Msg>(std::move(scan), std::move(signals));
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d{.tag = 1, .title = "Sound Recorder", .size = {460, 640}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
    for (const auto& w : s.windows) {
        veska::Surface_Desc t{.tag = tx_window_tag_base + std::uint64_t(w->id),
                              .title = std::format("{} \u2014 Transcription", w->name),
                              .size = {540, 620}};
        veska::set_on_close(t, Msg{msg::Tx_Win_Close{w->id}});
        out.push_back(std::move(t));
    }
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    std::error_code ec;
    if (!s.rec_pause && std::filesystem::is_directory(s.dir, ec))
        out.push_back(veska::watch_path<Msg>(s.dir, veska::handler_fn(folder_changed), 2));
}

int main() {
    // Blocked before any thread starts, so that only the signals job takes them (the
    // process runner gives its children an empty mask).
    const sigset_t ending = ending_signals();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    audio::set_identity({.name = "Sound Recorder", .icon = "tanvo-recorder", .role = "production"});
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Sound Recorder",
        .app_id = "tanvo-recorder",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    const int status = veska::exit_status(veska::run(app), "tanvo-recorder");
    // The display gone, the run ends without waiting long for its jobs: a recording is
    // finished first.
    if (!recordings_closed(std::chrono::seconds(30)))
        std::fputs("tanvo-recorder: the recording couldn't be finished in time\n", stderr);
    return status;
}

}  // namespace veska_recorder
