// The loop's background checks. The two commands that take their time (counting the
// microphone's capture streams every 1.5 s, the upgradable packages every 6 hours) run on
// one worker thread; the loop hands it requests and takes the latest counts, never waiting.
#include "apps/morrin_panel/checks/checks.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/morrin_panel/sound/sound.hpp"
#include "wl/process.hpp"

namespace morrin_panel {

namespace {

// The shell pipeline prints only a number: grep -c counts matching lines and prints 0 when none
// match, so a microphone nobody records from still gives an answer.
constexpr std::string_view mic_command = "pw-dump 2>/dev/null | grep -c '\"media.class\": \"Stream/Input/Audio\"'";
constexpr std::string_view updates_command = "apt list --upgradable 2>/dev/null | grep -c upgradable";

// The worker: one request flag per command, the latest answer of each with its number.
struct Counts {
    std::mutex mu;
    std::condition_variable wake;
    bool want_mic = false, want_updates = false;
    std::optional<long long> mic, updates;  // answers not yet taken
    bool started = false;
};
// Never destroyed: the thread outlives the process's static objects.
Counts& counts() {
    static Counts* shared = new Counts;
    return *shared;
}

// Loops for the life of the process, taking requests under the lock, running the commands without
// it and storing the answers under it again.
void worker() {
    Counts& c = counts();
    while (true) {
        bool mic = false, updates = false;
        {
            std::unique_lock lock(c.mu);
            // The condition is tested before sleeping, so a request made before the thread first
            // gets here is not lost.
            c.wake.wait(lock, [&] { return c.want_mic || c.want_updates; });
            // Swapping with false takes the request and clears it in one step. A request arriving
            // while a command runs sets the flag again and gets another run; several in that time
            // merge into one.
            std::swap(mic, c.want_mic);
            std::swap(updates, c.want_updates);
        }
        // No lock while a command runs.
        std::optional<long long> mic_n, upd_n;
        if (mic) mic_n = count_in(wl::tq_popen(mic_command, 16384, std::chrono::seconds(5)));
        if (updates) {
            std::string out = wl::tq_popen(updates_command, 16384, std::chrono::seconds(120));
            auto n = conf::whole_number(conf::trim(out));
            upd_n = n.value_or(0);
        }
        std::lock_guard lock(c.mu);
        // An answer is replaced only if its command ran this round; a newer count overwrites one
        // not yet taken.
        if (mic_n) c.mic = mic_n;
        if (upd_n) c.updates = upd_n;
    }
}

// The worker is started by the first request. `started` is read and set under the lock, so there
// is only one such thread.
void ask(bool Counts::*flag) {
    Counts& c = counts();
    std::lock_guard lock(c.mu);
    if (!c.started) {
        c.started = true;
        std::thread(worker).detach();
    }
    c.*flag = true;
    c.wake.notify_one();
}

// Taking an answer empties it, so each count is acted on once; empty means nothing new has come
// in.
std::optional<long long> take(std::optional<long long> Counts::*answer) {
    Counts& c = counts();
    std::lock_guard lock(c.mu);
    return std::exchange(c.*answer, std::nullopt);
}

Osd_Level read_level(Panel& p, int kind) {
    if (kind == 2) {
        brightness_refresh(p);
        return {p.power.has_backlight ? p.power.brightness : -1, false};
    }
    audio_refresh_basic(p.sound);
    return {p.sound.vol, p.sound.muted};
}

}  // namespace

// Another key before the read replaces the kind and restarts the delay: keys at 1000 and 1050 give
// one read, at 1170 or later.
void osd_key(Osd& o, int kind, std::int64_t now) {
    o.pending = kind;
    o.read_at = now + 120;
}

bool osd_step(Osd& o, std::int64_t now, const std::function<Osd_Level(int kind)>& read) {
    bool changed = false;
    if (o.pending != 0 && now >= o.read_at) {
        Osd_Level l = read(o.pending);
        o.muted = l.muted;
        // With an unknown level, a display already shown keeps its kind, level and end time.
        if (l.level >= 0) {
            o.level = l.level;
            o.kind = o.pending;
            o.until = now + 1500;
        }
        o.pending = 0;
        changed = true;
    }
    // Strictly less, so a display read at 2130 is still shown at 3630 and goes at 3631.
    if (o.kind != 0 && o.until < now) {
        o.kind = 0;
        changed = true;
    }
    return changed;
}

long long count_in(std::string_view out) {
    std::string_view t = conf::trim(out);
    // Only the leading digits are parsed. Text starting with anything else leaves an empty piece,
    // which counts as 0.
    std::size_t digits = t.find_first_not_of("0123456789");
    return conf::whole_number(t.substr(0, digits)).value_or(0);
}

// Counts of 3, 3, 1, 0, 1 announce the first, third and fifth: a repeat is silent, and zero resets
// `last` so that the same count is news again.
std::string update_notice(long long count, long long& last) {
    if (count <= 0) {
        last = 0;
        return {};
    }
    if (count == last) return {};
    last = count;
    return std::to_string(count) + " package" + (count == 1 ? "" : "s") + " can be upgraded.";
}

void read_system_roots(Panel& p) {
    // An unset or empty variable leaves the paths as they were.
    if (const char* root = std::getenv("TANVO_SYSFS_ROOT"); root && *root) {
        p.power.power_supply_root = std::string(root) + "/class/power_supply";
        p.power.backlight_root = std::string(root) + "/class/backlight";
    }
    if (const char* proc = std::getenv("TANVO_PROC_ROOT"); proc && *proc) p.chips.proc_root = proc;
}

void background_checks(Panel& p, std::int64_t now) {
    Checks_State& c = p.checks;
    // Zero stands for not yet set; the first turn's time becomes the base for the first update
    // check.
    if (c.start_ms == 0) c.start_ms = now;
    if (osd_step(c.osd, now, [&](int kind) { return read_level(p, kind); })) p.dirty = true;

    // The microphone: asked every 1.5 s, the latest answer taken.
    if (c.mic_asked_ms == 0 || now - c.mic_asked_ms >= 1501) {
        c.mic_asked_ms = now;
        ask(&Counts::want_mic);
    }
    // Only a change between none and some matters: going from one stream to two redraws nothing.
    if (auto n = take(&Counts::mic); n && (*n > 0) != c.mic_active) {
        c.mic_active = *n > 0;
        p.dirty = true;
    }

    // The battery notices come from the panel that hosts notifications: one of each per session.
    battery_check(p, now, p.notif.hosting);

    // The first check comes 90 s after the first turn, later ones 6 hours after the previous
    // request. With a start at 1000, that is 91000, then 21691000 at the earliest.
    std::int64_t every = c.upd_last_check == 0 ? 90000 : 21600000;
    if (now - std::max(c.start_ms, c.upd_last_check) >= every) {
        c.upd_last_check = now;
        ask(&Counts::want_updates);
    }
    // The answer to a request is picked up on whichever later turn finds it ready.
    if (auto n = take(&Counts::updates)) {
        std::string body = update_notice(*n, c.upd_last_count);
        if (!body.empty()) post_internal_notif("Software updates", body, "tanvo-update-now", "Update now");
    }
}

void replay_events(Panel& p, std::uint32_t mask) {
    Replay_Paths rp = replay_paths();
    // Bit n of the mask stands for event n. If both 9 and 10 are set, entering is handled before
    // leaving, so the flag ends false.
    if (mask & (1u << 9)) {
        p.checks.game_fullscreen = true;
        p.shortcuts_open = false;
        replay_fs_edge(p, rp, true);
    }
    if (mask & (1u << 10)) {
        p.checks.game_fullscreen = false;
        p.shortcuts_open = false;
        replay_fs_edge(p, rp, false);
    }
    if (mask & (1u << 2)) replay_autostart(p, rp, fetch_windows(p, false));
}

}  // namespace morrin_panel
