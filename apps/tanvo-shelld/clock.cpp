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
} C;

std::int64_t now_ms() {
    return static_cast<std::int64_t>(now_wall_us() / 1000);
}

std::int64_t rang_at(char kind, const std::string& id) {
    for (const clockfile::Rang& r : C.rangs)
        if (r.timer == (kind == 't') && r.id == id) return r.at;
    return 0;
}

void save_rang() {
    if (C.rang_path.empty()) return;
    if (shelld_write_atomic(C.rang_path, clockfile::compose_rang(C.rangs)) < 0)
        shelld_log("warning", "clock: couldn't write %s", C.rang_path.c_str());
}

void load_rang() {
    C.rangs.clear();
    if (C.rang_path.empty()) return;
    bool ok = false;
    std::string text = files::read_small_file(C.rang_path, 1 << 20, &ok);
    if (!ok) return;
    C.rangs = clockfile::parse_rang(text);
    if (C.rangs.size() > max_rang) C.rangs.erase(C.rangs.begin(), C.rangs.end() - max_rang);
}

void rang_set(char kind, const std::string& id, std::int64_t at) {
    bool timer = kind == 't';
    auto it = std::ranges::find_if(C.rangs, [&](const clockfile::Rang& r) { return r.timer == timer && r.id == id; });
    if (it != C.rangs.end()) {
        it->at = at;
    } else {
        if (C.rangs.size() >= max_rang) C.rangs.erase(C.rangs.begin());
        C.rangs.push_back({timer, id, at});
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
    if (!C.rings.empty() && now_monotonic_us() - C.sound_since < 180'000'000) play();
    return 0;
}

void sound_at(std::uint64_t monotonic_us) {
    if (!C.sound) {
        sd_event_source* timer = nullptr;
        if (sd_event_add_time(C.s->event, &timer, CLOCK_MONOTONIC, monotonic_us, 0, on_sound_timer, nullptr) < 0)
            return;
        C.sound.reset(timer);
    }
    sd_event_source_set_time(C.sound.get(), monotonic_us);
    sd_event_source_set_enabled(C.sound.get(), SD_EVENT_ONESHOT);
}

int on_player_exit(sd_event_source* watch, const siginfo_t* si, void*) {
    sd_event_source_disable_unref(watch);
    C.player = 0;
    if (si->si_code == CLD_EXITED && si->si_status != 0) C.player_failed = true;
    if (!C.rings.empty()) sound_at(std::max(C.played_at + 3'000'000, now_monotonic_us() + 600'000));
    return 0;
}

std::string sound_file() {
    std::string_view want = C.player_failed || C.rings.empty() ? "" : std::string_view(C.rings.back().sound);
    if (std::string file = clockfile::builtin_sound(want); !file.empty()) return file;
    if (want.starts_with("/") && access(std::string(want).c_str(), R_OK) == 0) return std::string(want);
    return clockfile::builtin_sound("");
}

void play() {
    const char* base_env = std::getenv("TANVO_CLOCK_SOUND");
    if (base_env && std::strcmp(base_env, "none") == 0) return;
    if (C.player) return;
    std::string file = sound_file();
    C.played_at = now_monotonic_us();
    if (shelld_spawn_watched(C.s, {"pw-play", file}, on_player_exit, nullptr, &C.player) < 0 &&
        shelld_spawn_watched(C.s, {"paplay", file}, on_player_exit, nullptr, &C.player) < 0) {
        C.player = 0;
        sound_at(C.played_at + 3'000'000);
    }
}

// ---- ringing ----------------------------------------------------------------------

void schedule();

void ring_remove(std::size_t i) {
    C.rings[i] = std::move(C.rings.back());
    C.rings.pop_back();
    if (!C.rings.empty()) return;
    C.player_failed = false;
    if (C.sound) sd_event_source_set_enabled(C.sound.get(), SD_EVENT_OFF);
    if (C.player > 0) kill(C.player, SIGTERM);
}

const clockfile::Alarm* alarm_named(const std::string& id) {
    const clockfile::Alarm* found = nullptr;
    for (const clockfile::Alarm& a : C.conf.alarms)
        if (a.id == id) found = &a;
    return found;
}

void on_answer(std::uint32_t notice, std::string_view key) {
    if (!C.s) return;
    auto it = std::find_if(C.rings.begin(), C.rings.end(), [&](const ring& r) { return r.notice == notice; });
    if (it == C.rings.end()) return;
    std::string id = it->id;
    ring_remove(static_cast<std::size_t>(it - C.rings.begin()));
    if (key != "snooze" || C.snoozes.size() >= max_snoozes) return;
    snooze z{id, now_ms() + C.snooze_ms, "", ""};
    if (const clockfile::Alarm* a = alarm_named(id)) {
        z.label = a->name;
        char body[64];
        std::snprintf(body, sizeof body, "%02d:%02d, snoozed", a->hour, a->minute);
        z.body = body;
    }
    C.snoozes.push_back(std::move(z));
    schedule();
}

void ring_one(char kind, const std::string& id, std::int64_t at, const std::string& summary, const std::string& body,
              bool snoozable, const std::string& sound) {
    if (C.rings.size() >= max_rings) return;
    static const char* const with_snooze[] = {"snooze", "Snooze 10 minutes", "stop", "Stop", nullptr};
    static const char* const stop_only[] = {"stop", "Stop", nullptr};
    std::uint32_t id_ = notifications_post("Clock", "alarm-clock", summary.c_str(), body.c_str(), 2, true, 0,
                                           snoozable ? with_snooze : stop_only, on_answer);
    C.rings.push_back({id_, kind, id, at, sound});
    shelld_log("info", "clock: %s %s rings", kind == 't' ? "timer" : "alarm", id.c_str());
    if (!C.player && !(C.sound && sd_event_source_get_enabled(C.sound.get(), nullptr) > 0)) {
        C.sound_since = now_monotonic_us();
        play();
    }
}

void ring_due() {
    std::int64_t now = now_ms(), soon = now + 500;
    for (const clockfile::Alarm& a : C.conf.alarms) {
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
    for (const clockfile::Timer& t : C.conf.timers) {
        if (!timer_due(t) || t.value > soon) continue;
        rang_set('t', t.id, t.value);
        ring_one('t', t.id, t.value, t.name.empty() ? "Timer" : t.name, clockfile::length_text(t.length) + " is up",
                 false, C.conf.timer_sound);
    }
    for (std::size_t i = 0; i < C.snoozes.size();) {
        if (C.snoozes[i].due_ms > soon) {
            ++i;
            continue;
        }
        snooze z = std::move(C.snoozes[i]);
        C.snoozes[i] = std::move(C.snoozes.back());
        C.snoozes.pop_back();
        const clockfile::Alarm* a = alarm_named(z.id);
        ring_one('a', z.id, z.due_ms, z.label.empty() ? "Alarm" : z.label, z.body, true, a ? a->sound : "");
    }
    schedule();
}

int on_next(sd_event_source*, std::uint64_t, void*) {
    ring_due();
    return 0;
}

void schedule() {
    std::int64_t now = now_ms(), next = -1;
    auto consider = [&](std::int64_t t) {
        if (t >= 0 && (next < 0 || t < next)) next = t;
    };
    for (const clockfile::Alarm& a : C.conf.alarms) consider(alarm_due(a, now));
    for (const clockfile::Timer& t : C.conf.timers)
        if (timer_due(t)) consider(t.value);
    for (const snooze& z : C.snoozes) consider(z.due_ms);
    if (next < 0) {
        if (C.next) sd_event_source_set_enabled(C.next.get(), SD_EVENT_OFF);
        return;
    }
    std::uint64_t at = static_cast<std::uint64_t>(std::max(next, now)) * 1000;
    if (!C.next) {
        sd_event_source* timer = nullptr;
        if (sd_event_add_time(C.s->event, &timer, CLOCK_REALTIME, at, 1'000'000, on_next, nullptr) < 0) {
            shelld_log("warning", "clock: no timer");
            return;
        }
        C.next.reset(timer);
    }
    sd_event_source_set_time(C.next.get(), at);
    sd_event_source_set_enabled(C.next.get(), SD_EVENT_ONESHOT);
}

void load_conf() {
    C.conf = clockfile::load(C.conf_path, clockfile::Reader::Daemon);
}

int on_reload(sd_event_source*, std::uint64_t, void*) {
    load_conf();
    for (std::size_t i = C.rings.size(); i-- > 0;) {
        const ring& r = C.rings[i];
        bool keep;
        if (r.kind == 'a') {
            const clockfile::Alarm* a = alarm_named(r.id);
            keep = a && a->on;
        } else {
            auto t = std::find_if(C.conf.timers.begin(), C.conf.timers.end(),
                                  [&](const clockfile::Timer& x) { return x.id == r.id; });
            keep = t != C.conf.timers.end() && t->state == clockfile::Timer_State::Run && t->value == r.at_ms;
        }
        if (keep) continue;
        notifications_withdraw(r.notice);
        ring_remove(i);
    }
    std::erase_if(C.snoozes, [](const snooze& z) {
        const clockfile::Alarm* a = alarm_named(z.id);
        return !a || !a->on;
    });
    schedule();
    return 0;
}

int on_zone_dir(sd_event_source*, const inotify_event* e, void*) {
    std::string_view name = C.zone_file;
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
    C.s = s;
    if (const char* z = std::getenv("SHELLD_TEST_SNOOZE_MS"); z && z[0]) {
        long v = std::strtol(z, nullptr, 10);
        if (v > 0) C.snooze_ms = v;
    }
    if (s->config_dir) C.conf_path = *s->config_dir + "/clock.conf";
    if (s->state_dir) C.rang_path = *s->state_dir + "/clock-rang";
    shelld_watch_setting(s, C.conf_watch, "clock.conf", on_reload);
    C.zone_file = zone_file();
    if (!C.zone_file.empty()) {
        std::string dir = C.zone_file.substr(0, C.zone_file.rfind('/'));
        sd_event_source* watch = nullptr;
        if (sd_event_add_inotify(s->event, &watch, dir.empty() ? "/" : dir.c_str(),
                                 IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE, on_zone_dir, nullptr) >= 0)
            C.zone_watch.reset(watch);
    }
    tzset();
    load_rang();
    if (!C.conf_path.empty()) load_conf();
    schedule();
    return 0;
}

void clock_finish() {
    if (C.player > 0) kill(C.player, SIGTERM);
    C.player = 0;
    C.next.reset();
    C.sound.reset();
    C.conf_watch = {};
    C.zone_watch.reset();
    C.conf = clockfile::Clock_File{};
    C.snoozes.clear();
    C.rangs.clear();
    C.rings.clear();
    C.conf_path.clear();
    C.rang_path.clear();
    C.s = nullptr;
}

}  // namespace tanvo_shelld
