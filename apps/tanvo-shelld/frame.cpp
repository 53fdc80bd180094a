// The daemon's frame: the command line, start-up in module order, the one event loop,
// the bus names (a replaced daemon waits in the bus's queue as a standby), shutdown in
// the same order, and the restart from a replaced program file.
#include "apps/tanvo-shelld/modules.hpp"
#include "apps/tanvo-shelld/shelld.hpp"
#include "sys/prefix/prefix.hpp"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tanvo_shelld {

namespace {

// The program file to start in place of this one when the loop ends; empty: none.
char g_new_exe[4096];
std::uint64_t g_update_every_us = 30'000'000;

const char usage_text[] =
    "Usage: tanvo-shelld [--replace]\n\n"
    "The Tanvo desktop's services: notifications, the tray watcher and org.tanvo.Shell1.\n\n"
    "  --replace   take over names another process owns (the Morrin panel's notifications and tray)\n"
    "  --version   print the version";

int shell_get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", prefix::version());
}

const sd_bus_vtable base_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "s", shell_get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

int on_name_lost(sd_bus_message* m, void*, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) >= 0) shelld_log("warning", "lost %s to another process", name);
    return 0;
}

int on_name_acquired(sd_bus_message* m, void*, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) >= 0 && name[0] != ':') shelld_log("info", "now owns %s", name);
    return 0;
}

bool modules_busy() {
    for (const shelld_module& m : shelld_modules())
        if (m.busy && m.busy()) return true;
    return false;
}

int on_update_check(sd_event_source* timer, std::uint64_t due, void*) {
    static constexpr char deleted[] = " (deleted)";
    constexpr std::size_t deleted_len = sizeof deleted - 1;
    char link[4096];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    bool replaced = false;
    if (n > static_cast<ssize_t>(deleted_len) && std::memcmp(link + n - deleted_len, deleted, deleted_len) == 0) {
        link[n - deleted_len] = '\0';
        if (access(link, X_OK) == 0) {
            std::memcpy(g_new_exe, link, static_cast<std::size_t>(n - deleted_len) + 1);
            replaced = true;
        }
    }
    if (replaced && !modules_busy()) {
        shelld_log("info", "its program was updated: starting again from it");
        return sd_event_exit(sd_event_source_get_event(timer), 0);
    }
    g_new_exe[0] = '\0';
    sd_event_source_set_time(timer, due + g_update_every_us);
    return sd_event_source_set_enabled(timer, SD_EVENT_ONESHOT);
}

void finish_modules(std::size_t started) {
    auto modules = shelld_modules();
    for (std::size_t i = 0; i < started && i < modules.size(); ++i) modules[i].finish();
}

void close_buses(shelld& s) {
    s.sys = sd_bus_flush_close_unref(s.sys);
    s.bus = sd_bus_flush_close_unref(s.bus);
}

// Steps up to the loop; 0 when it may run, else the exit status. `started` counts the
// modules that have to be finished.
int start(shelld& s, std::size_t& started) {
    int r = sd_bus_open_user(&s.bus);
    if (r < 0) {
        shelld_log("error", "no session bus: %s", std::strerror(-r));
        return 1;
    }
    r = sd_bus_attach_event(s.bus, s.event, SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) {
        shelld_log("error", "couldn't attach the bus: %s", std::strerror(-r));
        return 1;
    }
    r = sd_bus_open_system(&s.sys);
    if (r >= 0) r = sd_bus_attach_event(s.sys, s.event, SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) {
        shelld_log("warning",
                   "no system bus (%s): no battery, power profiles, brightness, power actions, networking or Bluetooth",
                   std::strerror(-r));
        s.sys = sd_bus_flush_close_unref(s.sys);
    }
    const char* driver = "org.freedesktop.DBus";
    r = sd_bus_match_signal_async(s.bus, nullptr, driver, "/org/freedesktop/DBus", driver, "NameLost", on_name_lost,
                                  nullptr, &s);
    if (r >= 0)
        r = sd_bus_match_signal_async(s.bus, nullptr, driver, "/org/freedesktop/DBus", driver, "NameAcquired",
                                      on_name_acquired, nullptr, &s);
    if (r < 0) {
        shelld_log("error", "couldn't follow the bus names: %s", std::strerror(-r));
        return 1;
    }
    r = sd_bus_add_object_vtable(s.bus, nullptr, shell_path, shell_name, base_vtable, &s);
    if (r < 0) {
        shelld_log("error", "couldn't serve %s: %s", shell_name, std::strerror(-r));
        return 1;
    }
    for (const shelld_module& m : shelld_modules()) {
        if (m.init(&s) < 0) return 1;
        ++started;
    }
    // Clients see the name only once every module serves.
    r = shelld_request_name(&s, shell_name);
    if (r < 0) {
        shelld_log("error", "couldn't ask for %s: %s", shell_name, std::strerror(-r));
        return 1;
    }
    return 0;
}

}  // namespace

int shelld_main(int argc, char** argv) {
    shelld s;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replace") == 0) {
            s.replace = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tanvo-shelld %s\n", prefix::version());
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s\n", usage_text);
            return 0;
        } else {
            std::printf("%s\n", usage_text);
            return 2;
        }
    }
    g_update_every_us = update_period_us(std::getenv("TANVO_SHELLD_UPDATE_MS"));
    s.config_dir = settings_dir();
    s.state_dir = state_dir();

    // The three signals reach the daemon only through the loop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    int r = sd_event_default(&s.event);
    if (r < 0) {
        shelld_log("error", "no event loop: %s", std::strerror(-r));
        return 1;
    }
    // Without a handler either signal ends the loop with 0.
    r = sd_event_add_signal(s.event, nullptr, SIGTERM, nullptr, nullptr);
    if (r >= 0) r = sd_event_add_signal(s.event, nullptr, SIGINT, nullptr, nullptr);
    if (r < 0) {
        shelld_log("error", "no event loop: %s", std::strerror(-r));
        sd_event_unref(s.event);
        return 1;
    }

    std::size_t started = 0;
    int status = start(s, started);
    source_ptr update_check;
    if (status == 0) {
        sd_event_source* timer = nullptr;
        r = sd_event_add_time_relative(s.event, &timer, CLOCK_MONOTONIC, g_update_every_us, 0, on_update_check,
                                       nullptr);
        update_check.reset(timer);
        if (r < 0) shelld_log("warning", "won't notice updates of its program: %s", std::strerror(-r));
        shelld_log("info", "running (version %s)", prefix::version());
        r = sd_event_loop(s.event);
        status = r < 0 ? 1 : 0;
        if (r < 0) shelld_log("error", "the event loop failed: %s", std::strerror(-r));
    }
    finish_modules(started);
    update_check.reset();
    close_buses(s);
    s.event = sd_event_unref(s.event);
    if (status != 0 || g_new_exe[0] == '\0') return status;

    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    // The same arguments, so --replace stays in effect.
    execv(g_new_exe, argv);
    shelld_log("warning", "the new program couldn't be started (%s): leaving, for the compositor to start it",
               std::strerror(errno));
    return 1;
}

}  // namespace tanvo_shelld
