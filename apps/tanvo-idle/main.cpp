// tanvo-idle: what happens when the machine is left alone, as power.conf says (the Power
// pane writes it): the screens go off after `dpms_timeout` seconds and come back with the
// next input, the session locks after `lock_timeout` (tanvo-lock) and the machine sleeps
// after `suspend_timeout` (tanvo-suspend, locking first with `lock_before_sleep`). 0 or a
// missing key is never. Idleness comes from the compositor's idle-notification protocol,
// which holds off while a window inhibits idling (a video playing); the screens are
// switched through its IPC. Changes of power.conf apply at once.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/background/background.hpp"
#include "apps/background/command_line.hpp"
#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "sys/spawn/spawn.hpp"

namespace wl = platform::wayland::wl;

namespace {

constexpr const char* usage =
    "usage: tanvo-idle\n"
    "Turns the screens off, locks and suspends when the machine is left alone, as power.conf\n"
    "says (dpms_timeout, lock_timeout, suspend_timeout in seconds, lock_before_sleep), and\n"
    "follows its changes. One runs per session: a second start leaves the first one on.\n";

enum class Step : std::uint8_t { Screens_Off, Lock, Suspend };

struct Settings {
    long long seconds[3] = {0, 0, 0};  // by Step
    bool lock_before_sleep = true;
};

Settings read_settings(const std::string& path) {
    Settings s;
    conf::Settings file = conf::read_all(path);
    const char* keys[3] = {"dpms_timeout", "lock_timeout", "suspend_timeout"};
    for (int i = 0; i < 3; ++i)
        if (auto it = file.find(keys[i]); it != file.end())
            if (auto n = conf::whole_number(conf::trim(it->second)); n && *n > 0) s.seconds[i] = std::min<long long>(*n, 86400 * 7);
    if (auto it = file.find("lock_before_sleep"); it != file.end())
        s.lock_before_sleep = conf::boolean(conf::trim(it->second)).value_or(true);
    return s;
}

struct Watcher;

struct Timeout {
    Watcher* watcher = nullptr;
    Step step{};
    wl::Ext_Idle_Notification_V1* notification = nullptr;
};

struct Watcher {
    wl::Ext_Idle_Notifier_V1* notifier = nullptr;
    wl::Wl_Seat* seat = nullptr;
    Settings settings;
    Timeout timeouts[3];
    bool screens_off = false;
};

void screens(bool on) {
    auto c = compipc::connect();
    if (!c) {
        std::fprintf(stderr, "tanvo-idle: can't switch the screens %s: %s\n", on ? "on" : "off",
                     compipc::failure_text(c.error()).c_str());
        return;
    }
    if (auto r = compipc::command(*c, on ? "dpms on" : "dpms off"); !r)
        std::fprintf(stderr, "tanvo-idle: the compositor didn't switch the screens %s: %s\n", on ? "on" : "off",
                     r.error().c_str());
}

void run(const std::vector<std::string>& argv) {
    auto r = spawn::start_detached({.argv = argv, .new_session = true});
    if (!r) std::fprintf(stderr, "tanvo-idle: couldn't start %s (%s)\n", argv[0].c_str(), spawn::failure_text(r.error()).c_str());
}

void on_idled(void* data, wl::Ext_Idle_Notification_V1*) {
    auto& t = *static_cast<Timeout*>(data);
    switch (t.step) {
        case Step::Screens_Off:
            t.watcher->screens_off = true;
            screens(false);
            break;
        case Step::Lock:
            run({"tanvo-lock"});
            break;
        case Step::Suspend:
            if (t.watcher->settings.lock_before_sleep) run({"tanvo-suspend", "--lock"});
            else run({"tanvo-suspend"});
            break;
    }
}

void on_resumed(void* data, wl::Ext_Idle_Notification_V1*) {
    auto& t = *static_cast<Timeout*>(data);
    if (t.step == Step::Screens_Off && t.watcher->screens_off) {
        t.watcher->screens_off = false;
        screens(true);
    }
}

const wl::Ext_Idle_Notification_V1_Listener notification_listener{on_idled, on_resumed};

void arm(Watcher& w) {
    for (int i = 0; i < 3; ++i) {
        Timeout& t = w.timeouts[i];
        if (t.notification) wl::ext_idle_notification_v1_destroy(t.notification);
        t = {&w, Step(i), nullptr};
        if (w.settings.seconds[i] <= 0) continue;
        t.notification = wl::ext_idle_notifier_v1_get_idle_notification(
            w.notifier, std::uint32_t(w.settings.seconds[i] * 1000), w.seat);
        wl::add_listener(t.notification, &notification_listener, &t);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (auto end = background::no_arguments(argc, argv, "tanvo-idle", usage)) return *end;
    if (!background::sole_instance("idle")) return 0;
    const std::string path = background::settings_path("power.conf");
    auto loop = background::loop_open({.seat = true}, {path});
    if (!loop) {
        std::fprintf(stderr, "tanvo-idle: %s\n", loop.error().c_str());
        return 1;
    }
    Watcher w;
    w.seat = loop->wl->seat;
    w.notifier = platform::wayland::client_bind<wl::Ext_Idle_Notifier_V1>(*loop->wl, wl::ext_idle_notifier_v1_interface, 1);
    if (!w.notifier || !w.seat) {
        std::fputs("tanvo-idle: the compositor offers no idle notifications (ext-idle-notify-v1)\n", stderr);
        return 1;
    }
    w.settings = read_settings(path);
    arm(w);
    while (true) {
        background::Woke woke = background::loop_wait(*loop, -1);
        if (woke.lost) {
            std::fputs("tanvo-idle: the compositor is gone\n", stderr);
            return 1;
        }
        if (woke.stop) break;
        if (woke.files_changed) {
            w.settings = read_settings(path);
            arm(w);
        }
    }
    if (w.screens_off) screens(true);
    return 0;
}
