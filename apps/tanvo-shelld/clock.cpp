// The alarm clock. One wall-clock timer is set to the earliest due alarm, timer or snooze;
// when it fires everything due within half a second rings. Alarm occurrences and timer
// ends that rang are kept in clock-rang, so a restart neither rings them twice nor
// forgets them. The zone file (TZ's, else /etc/localtime) is watched, and a change
// schedules everything again in the new local time.
#include "apps/tanvo-shelld/clock.hpp"

#include "sys/files/small_file.hpp"
#include "apps/tanvo-shelld/notifications.hpp"

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace tanvo_shelld {

namespace {

constexpr std::int64_t late_ms = 1'800'000;
constexpr std::size_t max_rang = 128, max_rings = 16, max_snoozes = 16;

struct snooze {
    std::string id;
    std::int64_t due_ms = 0;
    std::string label, body;
};

struct ring {
    std::uint32_t notice = 0;
    char kind = 'a';
    std::string id;
    std::int64_t at_ms = 0;
    std::string sound;
};

struct {
    shelld* s = nullptr;
    std::string conf_path, rang_path, zone_file;
    clockfile::Clock_File conf;
    std::vector<snooze> snoozes;
    std::vector<clockfile::Rang> rangs;
    std::vector<ring> rings;
    source_ptr next, sound, zone_watch;
    setting_watch conf_watch;
    std::uint64_t sound_since = 0, played_at = 0;
    pid_t player = 0;
    bool player_failed = false;
    std::int64_t snooze_ms = 600'000;
} clock_state;

std::int64_t rang_at(char kind, const std::string& id) {
    for (const clockfile::Rang& r : clock_state.rangs)
        if (r.timer == (kind == 't') && r.id == id) return r.at;
    return 0;
}

void save_rang() {
    if (clock_state.rang_path.empty()) return;
    if (shelld_write_atomic(clock_state.rang_path, clockfile::compose_rang(clock_state.rangs)) < 0)
        shelld_log("warning", "clock: couldn't write %s", clock_state.rang_path.c_str());
}

void load_rang() {
    clock_state.rangs.clear();
    if (clock_state.rang_path.empty()) return;
    bool ok = false;
    std::string text = files::read_small_file(clock_state.rang_path, 1 << 20, &ok);
    if (!ok) return;
    clock_state.rangs = clockfile::parse_rang(text);
    if (clock_state.rangs.size() > max_rang)
        clock_state.rangs.erase(clock_state.rangs.begin(), clock_state.rangs.end() - max_rang);
}

void rang_set(char kind, const std::string& id, std::int64_t at) {
    bool timer = kind == 't';
    auto it = std::ranges::find_if(clock_state.rangs,
                                   [&](const clockfile::Rang& r) { return r.timer == timer && r.id == id; });
    if (it != clock_state.rangs.end()) {
        it->at = at;
    } else {
        if (clock_state.rangs.size() >= max_rang) clock_state.rangs.erase(clock_state.rangs.begin());
        clock_state.rangs.push_back({timer, id, at});
    }
    save_rang();
}

// When the alarm is due next, or -1.
std::int64_t alarm_due(const clockfile::Alarm& a, std::int64_t now) {
    if (!a.on) return -1;
    std::int64_t r = rang_at('a', a.id);
    if (a.days) {
        std::int64_t t = clockfile::next_time(a, std::max(r, a.armed));
        if (t >= 0 && t < now - late_ms) t = clockfile::next_time(a, now - late_ms);
        return t;
    }
    std::int64_t t = clockfile::next_time(a, a.armed);
    return t > r ? t : -1;
}

bool timer_due(const clockfile::Timer& t) {
    return t.state == clockfile::Timer_State::Run && t.value >= 0 && t.value != rang_at('t', t.id);
}

// ---- the sound --------------------------------------------------------------------

void play();

int on_sound_timer(sd_event_source*, std::uint64_t, void*) {
    if (!clock_state.rings.empty() && now_monotonic_us() - clock_state.sound_since < 180'000'000) play();
    return 0;
}

void sound_at(std::uint64_t monotonic_us) {
    if (!clock_state.sound) {
        sd_event_source* timer = nullptr;
        if (sd_event_add_time(clock_state.s->event, &timer, CLOCK_MONOTONIC, monotonic_us, 0, on_sound_timer, nullptr) <
            0)
            return;
        clock_state.sound.reset(timer);
    }
    sd_event_source_set_time(clock_state.sound.get(), monotonic_us);
    sd_event_source_set_enabled(clock_state.sound.get(), SD_EVENT_ONESHOT);
}

int on_player_exit(sd_event_source* watch, const siginfo_t* si, void*) {
    sd_event_source_disable_unref(watch);
    clock_state.player = 0;
    if (si->si_code == CLD_EXITED && si->si_status != 0) clock_state.player_failed = true;
    if (!clock_state.rings.empty()) sound_at(std::max(clock_state.played_at + 3'000'000, now_monotonic_us() + 600'000));
    return 0;
}

std::string sound_file() {
    std::string_view want =
        clock_state.player_failed || clock_state.rings.empty() ? "" : std::string_view(clock_state.rings.back().sound);
    if (std::string file = clockfile::builtin_sound(want); !file.empty()) return file;
    if (want.starts_with("/") && access(std::string(want).c_str(), R_OK) == 0) return std::string(want);
    return clockfile::builtin_sound("");
}

void play() {
    const char* base_env = std::getenv("TANVO_CLOCK_SOUND");
    if (base_env && std::strcmp(base_env, "none") == 0) return;
    if (clock_state.player) return;
    std::string file = sound_file();
    clock_state.played_at = now_monotonic_us();
    if (shelld_spawn_watched(clock_state.s, {"pw-play", file}, on_player_exit, nullptr, &clock_state.player) < 0 &&
        shelld_spawn_watched(clock_state.s, {"paplay", file}, on_player_exit, nullptr, &clock_state.player) < 0) {
        clock_state.player = 0;
        sound_at(clock_state.played_at + 3'000'000);
    }
}

// ---- ringing ----------------------------------------------------------------------

void schedule();

void ring_remove(std::size_t i) {
    clock_state.rings[i] = std::move(clock_state.rings.back());
    clock_state.rings.pop_back();
    if (!clock_state.rings.empty()) return;
    clock_state.player_failed = false;
    if (clock_state.sound) sd_event_source_set_enabled(clock_state.sound.get(), SD_EVENT_OFF);
    if (clock_state.player > 0) kill(clock_state.player, SIGTERM);
}

const clockfile::Alarm* alarm_named(const std::string& id) {
    const clockfile::Alarm* found = nullptr;
    for (const clockfile::Alarm& a : clock_state.conf.alarms)
        if (a.id == id) found = &a;
    return found;
}

void on_answer(std::uint32_t notice, std::string_view key) {
    if (!clock_state.s) return;
    auto it = std::find_if(clock_state.rings.begin(), clock_state.rings.end(),
                           [&](const ring& r) { return r.notice == notice; });
    if (it == clock_state.rings.end()) return;
    std::string id = it->id;
    ring_remove(static_cast<std::size_t>(it - clock_state.rings.begin()));
    if (key != "snooze" || clock_state.snoozes.size() >= max_snoozes) return;
    snooze z{id, now_wall_ms() + clock_state.snooze_ms, "", ""};
    if (const clockfile::Alarm* a = alarm_named(id)) {
        z.label = a->name;
        char body[64];
        std::snprintf(body, sizeof body, "%02d:%02d, snoozed", a->hour, a->minute);
        z.body = body;
    }
    clock_state.snoozes.push_back(std::move(z));
    schedule();
}

void ring_one(char kind, const std::string& id, std::int64_t at, const std::string& summary, const std::string& body,
              bool snoozable, const std::string& sound) {
    if (clock_state.rings.size() >= max_rings) return;
    static const char* const with_snooze[] = {"snooze", "Snooze 10 minutes", "stop", "Stop", nullptr};
    static const char* const stop_only[] = {"stop", "Stop", nullptr};
    std::uint32_t id_ = notifications_post("Clock", "alarm-clock", summary.c_str(), body.c_str(), 2, true, 0,
                                           snoozable ? with_snooze : stop_only, on_answer);
    clock_state.rings.push_back({id_, kind, id, at, sound});
    shelld_log("info", "clock: %s %s rings", kind == 't' ? "timer" : "alarm", id.c_str());
    if (!clock_state.player &&
        !(clock_state.sound && sd_event_source_get_enabled(clock_state.sound.get(), nullptr) > 0)) {
        clock_state.sound_since = now_monotonic_us();
        play();
    }
}

void ring_due() {
    std::int64_t now = now_wall_ms(), soon = now + 500;
    for (const clockfile::Alarm& a : clock_state.conf.alarms) {
        std::int64_t t = alarm_due(a, now);
        if (t < 0 || t > soon) continue;
        rang_set('a', a.id, t);
        char hm[16];
        std::snprintf(hm, sizeof hm, "%02d:%02d", a.hour, a.minute);
        if (t < now - late_ms) {
            std::string summary = std::string("Missed alarm at ") + hm;
            notifications_post("Clock", "alarm-clock", summary.c_str(), a.name.c_str(), 1, false, 0, nullptr, nullptr);
            continue;
        }
        ring_one('a', a.id, t, a.name.empty() ? "Alarm" : a.name, hm, true, a.sound);
    }
    for (const clockfile::Timer& t : clock_state.conf.timers) {
        if (!timer_due(t) || t.value > soon) continue;
        rang_set('t', t.id, t.value);
        ring_one('t', t.id, t.value, t.name.empty() ? "Timer" : t.name, clockfile::length_text(t.length) + " is up",
                 false, clock_state.conf.timer_sound);
    }
    for (std::size_t i = 0; i < clock_state.snoozes.size();) {
        if (clock_state.snoozes[i].due_ms > soon) {
            ++i;
            continue;
        }
        snooze z = std::move(clock_state.snoozes[i]);
        clock_state.snoozes[i] = std::move(clock_state.snoozes.back());
        clock_state.snoozes.pop_back();
        const clockfile::Alarm* a = alarm_named(z.id);
        ring_one('a', z.id, z.due_ms, z.label.empty() ? "Alarm" : z.label, z.body, true, a ? a->sound : "");
    }
    schedule();
}

int clock_on_next(sd_event_source*, std::uint64_t, void*) {
    ring_due();
    return 0;
}

void schedule() {
    std::int64_t now = now_wall_ms(), next = -1;
    auto consider = [&](std::int64_t t) {
        if (t >= 0 && (next < 0 || t < next)) next = t;
    };
    for (const clockfile::Alarm& a : clock_state.conf.alarms) consider(alarm_due(a, now));
    for (const clockfile::Timer& t : clock_state.conf.timers)
        if (timer_due(t)) consider(t.value);
    for (const snooze& z : clock_state.snoozes) consider(z.due_ms);
    if (next < 0) {
        if (clock_state.next) sd_event_source_set_enabled(clock_state.next.get(), SD_EVENT_OFF);
        return;
    }
    std::uint64_t at = static_cast<std::uint64_t>(std::max(next, now)) * 1000;
    if (!clock_state.next) {
        sd_event_source* timer = nullptr;
        if (sd_event_add_time(clock_state.s->event, &timer, CLOCK_REALTIME, at, 1'000'000, clock_on_next, nullptr) <
            0) {
            shelld_log("warning", "clock: no timer");
            return;
        }
        clock_state.next.reset(timer);
    }
    sd_event_source_set_time(clock_state.next.get(), at);
    sd_event_source_set_enabled(clock_state.next.get(), SD_EVENT_ONESHOT);
}

void load_conf() {
    clock_state.conf = clockfile::load(clock_state.conf_path, clockfile::Reader::Daemon);
}

int clock_on_reload(sd_event_source*, std::uint64_t, void*) {
    load_conf();
    for (std::size_t i = clock_state.rings.size(); i-- > 0;) {
        const ring& r = clock_state.rings[i];
        bool keep;
        if (r.kind == 'a') {
            const clockfile::Alarm* a = alarm_named(r.id);
            keep = a && a->on;
        } else {
            auto t = std::find_if(clock_state.conf.timers.begin(), clock_state.conf.timers.end(),
                                  [&](const clockfile::Timer& x) { return x.id == r.id; });
            keep = t != clock_state.conf.timers.end() && t->state == clockfile::Timer_State::Run && t->value == r.at_ms;
        }
        if (keep) continue;
        notifications_withdraw(r.notice);
        ring_remove(i);
    }
    std::erase_if(clock_state.snoozes, [](const snooze& z) {
        const clockfile::Alarm* a = alarm_named(z.id);
        return !a || !a->on;
    });
    schedule();
    return 0;
}

int on_zone_dir(sd_event_source*, const inotify_event* e, void*) {
    std::string_view name = clock_state.zone_file;
    name = name.substr(name.rfind('/') + 1);
    if (!e->len || name != e->name) return 0;
    // The C library reads a zone file again only for another TZ: it is shown one between.
    if (const char* tz = std::getenv("TZ")) {
        std::string keep = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
        setenv("TZ", keep.c_str(), 1);
    }
    tzset();
    shelld_log("info", "clock: the time zone changed");
    schedule();
    return 0;
}

// The zone file the C library reads: TZ's (":file" or an absolute path), else /etc/localtime.
std::string zone_file() {
    const char* tz = std::getenv("TZ");
    if (!tz || !tz[0]) return "/etc/localtime";
    std::string_view v = tz;
    if (v.starts_with(":")) v.remove_prefix(1);
    if (v.starts_with("/")) return std::string(v);
    if (v.find_first_of(",+-0123456789") != std::string_view::npos && v.find('/') == std::string_view::npos) return "";
    return "/usr/share/zoneinfo/" + std::string(v);
}

}  // namespace

int clock_init(shelld* s) {
    clock_state.s = s;
    if (const char* z = std::getenv("SHELLD_TEST_SNOOZE_MS"); z && z[0]) {
        long v = std::strtol(z, nullptr, 10);
        if (v > 0) clock_state.snooze_ms = v;
    }
    if (s->config_dir) clock_state.conf_path = *s->config_dir + "/clock.conf";
    if (s->state_dir) clock_state.rang_path = *s->state_dir + "/clock-rang";
    shelld_watch_setting(s, clock_state.conf_watch, "clock.conf", clock_on_reload);
    clock_state.zone_file = zone_file();
    if (!clock_state.zone_file.empty()) {
        std::string dir = clock_state.zone_file.substr(0, clock_state.zone_file.rfind('/'));
        sd_event_source* watch = nullptr;
        if (sd_event_add_inotify(s->event, &watch, dir.empty() ? "/" : dir.c_str(),
                                 IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE, on_zone_dir, nullptr) >= 0)
            clock_state.zone_watch.reset(watch);
    }
    tzset();
    load_rang();
    if (!clock_state.conf_path.empty()) load_conf();
    schedule();
    return 0;
}

void clock_finish() {
    if (clock_state.player > 0) kill(clock_state.player, SIGTERM);
    clock_state.player = 0;
    clock_state.next.reset();
    clock_state.sound.reset();
    clock_state.conf_watch = {};
    clock_state.zone_watch.reset();
    clock_state.conf = clockfile::Clock_File{};
    clock_state.snoozes.clear();
    clock_state.rangs.clear();
    clock_state.rings.clear();
    clock_state.conf_path.clear();
    clock_state.rang_path.clear();
    clock_state.s = nullptr;
}

}  // namespace tanvo_shelld
