// Start-up: the theme, the lists read from clock.conf and clock-rang, the default places
// of a first start; the window, the watches and the tick that follows what moves.
#include <chrono>
#include <filesystem>

#include "apps/veska_clock/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_clock {

namespace {

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Appearance_Changed{}};
}
Msg rang_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Rang_Changed{}};
}
Msg conf_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Conf_Changed{}};
}

std::string parent_of(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

std::int64_t wall_ms() {
    using namespace std::chrono;
    // The system clock can be set back or forward, so two readings may not be in order.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.conf_path = clockfile::conf_path();
    s.rang_path = clockfile::rang_path();
    s.now = wall_ms();
    // subscriptions() watches this directory rather than the file in it, so it is made before the
    // watch starts. A failure lands in `ec` and start-up goes on.
    if (!s.rang_path.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent_of(s.rang_path), ec);
    }
    load(s);
    load_rang(s);
    // Needs the lists load() has just read: with timers but no alarms, the window opens on the
    // timers.
    if (!s.timers.empty() && s.alarms.empty()) s.tab = Tab::Timers;
    std::error_code ec;
    // An empty list alone isn't enough: someone who removed every place has a clock.conf and must
    // not get the defaults back. A zone that can't be loaded is left out.
    if (s.places.empty() && !s.conf_path.empty() && !std::filesystem::exists(s.conf_path, ec)) {
        if (auto z = worldclock::zone_load("America/New_York", "New York")) s.places.push_back(std::move(*z));
        if (auto z = worldclock::zone_load("Asia/Tokyo", "Tokyo")) s.places.push_back(std::move(*z));
    }
    return s;
}

void surfaces(State&, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d{.tag = 1, .title = "Clock", .size = {520, 640}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

std::int64_t tick_period(const State& s) {
    // The shortest period is tested first, as one tick serves everything. A stopwatch running
    // behind another tab falls through to 250 while a timer counts down, else to 1000.
    if (s.watch.running && s.tab == Tab::Stopwatch) return 100;
    // A running timer's `value` is compared with the wall clock as its end; once that has passed,
    // the timer no longer asks for the fast tick.
    for (const Timer& t : s.timers)
        if (t.state == Timer_State::Run && t.value > s.now) return 250;
    if (s.watch.running || !s.alarms.empty() || s.tab == Tab::World) return 1000;
    return 0;
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    if (!s.rang_path.empty())
        out.push_back(veska::watch_path<Msg>(parent_of(s.rang_path), veska::handler_fn(rang_changed), 2));
    if (!s.conf_path.empty()) out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(conf_changed), 3));
    // A period of 0 adds no tick at all, so an idle clock isn't woken by one.
    if (std::int64_t every = tick_period(s)) out.push_back(veska::every<Msg>(every, Msg{msg::Tick{}}, 0));
}

int main() {
    // The app record keeps only a pointer to this theme, so it has to live until veska::run
    // returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Clock",
        .app_id = "tanvo-clock",
        .init = init,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-clock");
}

}  // namespace veska_clock
