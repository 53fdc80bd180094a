// The session's part is worked out from focus.conf alone, by arithmetic on its start
// time; the only state kept is the marker that says this module switched Do Not Disturb
// on. A turn missed by more than five minutes (a suspended machine) isn't announced.
#include "apps/tanvo-shelld/focus.hpp"

#include "apps/focuscore/focuscore.hpp"
#include "apps/tanvo-shelld/notifications.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tanvo_shelld {

focus_notice focus_say(const focuscore::Settings& f, focuscore::Phase phase, std::int64_t done) {
    double minutes = phase == focuscore::Phase::Focus         ? f.focus_min
                     : phase == focuscore::Phase::Short_Break ? f.short_min
                                                         : f.long_min;
    char length[64];
    if (minutes >= 1 && minutes == std::floor(minutes))
        std::snprintf(length, sizeof length, "%d minute%s", static_cast<int>(minutes), minutes == 1 ? "" : "s");
    else
        std::snprintf(length, sizeof length, "%d seconds", static_cast<int>(std::lround(minutes * 60)));
    char body[256];
    switch (phase) {
        case focuscore::Phase::Short_Break:
            std::snprintf(body, sizeof body, "%s. Stand up, stretch, look away from the screen.", length);
            return {"Time for a break", body};
        case focuscore::Phase::Long_Break:
            std::snprintf(body, sizeof body, "%s \u2014 that's %lld done. Well earned.", length,
                          static_cast<long long>(done));
            return {"Time for a long break", body};
        case focuscore::Phase::Focus:
            break;
    }
    std::snprintf(body, sizeof body, "%s.", length);
    return {"Back to focus", body};
}

namespace {

struct {
    shelld* s = nullptr;
    std::string conf_path;
    std::optional<std::string> flag_path;
    focuscore::Loaded f;
    bool known = false;
    focuscore::Phase phase = focuscore::Phase::Focus;
    std::int64_t part_end = 0;
    source_ptr next;
    setting_watch watch;
} focus_state;

void dnd_follow(bool focusing) {
    if (focusing && focus_state.f.settings.dnd) {
        if (notifications_dnd()) return;
        notifications_set_dnd(true);
        if (focus_state.flag_path) shelld_write_atomic(*focus_state.flag_path, "1\n");
        return;
    }
    if (focus_state.flag_path && access(focus_state.flag_path->c_str(), F_OK) == 0) {
        notifications_set_dnd(false);
        unlink(focus_state.flag_path->c_str());
    }
}

void focus_on_action(std::uint32_t, std::string_view key) {
    if (key == "open" && focus_state.s) shelld_spawn(focus_state.s, {"tanvo-focus"});
}

void say(focuscore::Phase phase, std::int64_t done) {
    focus_notice n = focus_say(focus_state.f.settings, phase, done);
    static const char* const actions[] = {"open", "Open Focus", nullptr};
    notifications_post("Focus", "alarm-timer", n.summary.c_str(), n.body.c_str(), 1, true, 0, actions, focus_on_action);
    if (!focus_state.f.settings.sound) return;
    const char* file = std::getenv("TANVO_FOCUS_SOUND");
    if (!file || !file[0]) file = "/usr/share/sounds/freedesktop/stereo/complete.oga";
    if (std::strcmp(file, "none") == 0) return;
    if (shelld_spawn(focus_state.s, {"pw-play", file}) < 0) shelld_spawn(focus_state.s, {"paplay", file});
}

void look(bool may_announce) {
    std::int64_t now = now_wall_ms();
    if (focus_state.f.run.state == focuscore::Run_State::Stop) {
        focus_state.known = false;
        dnd_follow(false);
        return;
    }
    focuscore::Where p = focuscore::where_at(focus_state.f.settings, focus_state.f.run, now);
    if (focus_state.f.run.state == focuscore::Run_State::Pause) {
        dnd_follow(false);
    } else if (may_announce && focus_state.known && p.phase != focus_state.phase &&
               now - focus_state.part_end <= 299'999) {
        if (p.phase == focuscore::Phase::Focus) {
            say(p.phase, p.done);
            dnd_follow(true);
        } else {
            dnd_follow(false);
            say(p.phase, p.done);
        }
    } else {
        dnd_follow(p.phase == focuscore::Phase::Focus);
    }
    focus_state.phase = p.phase;
    focus_state.part_end = p.ends_at;
    focus_state.known = true;
}

int focus_on_next(sd_event_source*, std::uint64_t, void*);

void set_timer() {
    if (focus_state.f.run.state != focuscore::Run_State::Run) {
        if (focus_state.next) sd_event_source_set_enabled(focus_state.next.get(), SD_EVENT_OFF);
        return;
    }
    auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(focus_state.part_end + 50, 0)) * 1000;
    if (!focus_state.next) {
        sd_event_source* timer = nullptr;
        if (sd_event_add_time(focus_state.s->event, &timer, CLOCK_REALTIME, at, 100'000, focus_on_next, nullptr) < 0)
            return;
        focus_state.next.reset(timer);
    }
    sd_event_source_set_time(focus_state.next.get(), at);
    sd_event_source_set_enabled(focus_state.next.get(), SD_EVENT_ONESHOT);
}

int focus_on_next(sd_event_source*, std::uint64_t, void*) {
    look(true);
    set_timer();
    return 0;
}

void read_file() {
    focus_state.f = focuscore::load(focus_state.conf_path);
}

int focus_on_reload(sd_event_source*, std::uint64_t, void*) {
    read_file();
    focus_state.known = false;
    look(false);
    set_timer();
    return 0;
}

}  // namespace

int focus_init(shelld* s) {
    focus_state.s = s;
    if (!s->config_dir) return 0;
    focus_state.conf_path = *s->config_dir + "/focus.conf";
    if (s->state_dir) focus_state.flag_path = *s->state_dir + "/focus-dnd";
    if (int r = shelld_watch_setting(s, focus_state.watch, "focus.conf", focus_on_reload); r < 0)
        shelld_log("warning", "focus: can't watch %s: %s", s->config_dir->c_str(), std::strerror(-r));
    read_file();
    look(false);
    set_timer();
    return 0;
}

void focus_finish() {
    focus_state.next.reset();
    focus_state.watch = {};
    focus_state.conf_path.clear();
    focus_state.flag_path.reset();
    focus_state.known = false;
    focus_state.s = nullptr;
}

}  // namespace tanvo_shelld
