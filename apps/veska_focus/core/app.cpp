// Start-up: the theme, focus.conf, the pictures of the figure; the window, the watches and
// the tick that runs only with a session.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/veska_focus/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_focus {

namespace {

// The event's content is dropped: the message only says that something changed, and update reads
// the appearance again in full.
Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Appearance_Changed{}};
}
Msg conf_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Conf_Changed{}};
}

}  // namespace

std::int64_t wall_ms() {
    using namespace std::chrono;
    // The system clock, not a steady one: a run's start is written to focus.conf and compared with
    // the clock later, perhaps by another process, so both must count from the same epoch.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string conf_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as if the variable were unset. Without a usable HOME either,
    // the result is empty, and init, save and subscriptions each check for that.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/tanvo/focus.conf";
    const char* home = std::getenv("HOME");
    return home && home[0] ? std::string(home) + "/.config/tanvo/focus.conf" : std::string();
}

void load_poses(State& s) {
    const char* art = std::getenv("TANVO_FOCUS_ART");
    const std::string folder = art && art[0] ? art : prefix::data("focus");
    for (std::size_t i = 0; i < POSE_FILES.size(); ++i) {
        auto bytes = files::read_file_bytes(folder + "/" + std::string(POSE_FILES[i]), 16u << 20);
        // Cleared before the read, so a picture that is missing or can't be decoded leaves null
        // and not the one from an earlier load.
        s.poses[i].reset();
        if (!bytes) continue;
        if (std::optional<veska::Image> img = veska::image_load(*bytes))
            s.poses[i] = std::make_shared<veska::Image>(std::move(*img));
    }
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    // Kept apart from the theme so that update can tell by name whether a changed appearance file
    // really brings another theme.
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.reduce_motion = veskatheme::tanvo_a11y().reduce_motion;
    s.conf_path = conf_path();
    focuscore::Loaded f = s.conf_path.empty() ? focuscore::Loaded{} : focuscore::load(s.conf_path);
    s.settings = f.settings;
    s.run = f.run;
    // The first view may come before any message, so the clock is set here as well as in update.
    s.now = wall_ms();
    load_poses(s);
    return s;
}

void save(const State& s) {
    std::error_code ec;
    // The error code is not looked at: if the folder can't be made, the write below fails and
    // reports it. The empty path is tested first on both lines, so nothing is written without a
    // place for it.
    if (!s.conf_path.empty()) std::filesystem::create_directories(std::filesystem::path(s.conf_path).parent_path(), ec);
    if (s.conf_path.empty() || !focuscore::save(s.conf_path, s.settings, s.run))
        std::fprintf(stderr, "tanvo-focus: couldn't write %s\n", s.conf_path.c_str());
}

void surfaces(State&, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d{.tag = 1, .title = "Focus", .size = {420, 640}};
    // Closing the window arrives as a message, and update answers it with the quit command.
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

std::int64_t tick_period(const State& s) {
    if (s.run.state != focuscore::Run_State::Run) return 0;
    // The condition covers both tests: 80 ms needs the working picture and motion allowed.
    // Otherwise nothing moves but the time, and four ticks a second keep its seconds current.
    return s.poses[std::size_t(Pose::Working)] && !s.reduce_motion ? 80 : 250;
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    if (!s.conf_path.empty()) out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(conf_changed), 2));
    // A period of 0 adds no timer at all, so a stopped or paused session doesn't wake the program.
    if (std::int64_t every = tick_period(s)) out.push_back(veska::every<Msg>(every, Msg{msg::Tick{}}, 0));
}

int main() {
    // The app record holds a pointer to this theme, so it must live until run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Focus",
        .app_id = "tanvo-focus",
        .init = init,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-focus");
}

}  // namespace veska_focus
