// tanvo-suspend: suspends the machine through logind (org.freedesktop.login1 on the system
// bus), after locking the session with tanvo-lock when asked to (--lock). The compositor
// runs "tanvo-suspend --lock" when the lid closes and power.conf says to suspend, and the
// idle watcher when the machine was left alone long enough.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-suspend [--lock]\n"
    "Suspends the machine through logind; with --lock, locks the session first (tanvo-lock).\n";

// The locker takes a moment to cover the screens; the machine sleeps after that.
constexpr auto lock_settle = std::chrono::milliseconds(1500);

}  // namespace

int main(int argc, char** argv) {
    bool lock = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a != "--lock") {
            std::fprintf(stderr, "tanvo-suspend: unknown argument %s\n%s", argv[i], usage);
            return 2;
        }
        lock = true;
    }
    if (lock) {
        // A lock that fails has told the user so; the machine sleeps all the same, as asked.
        auto r = spawn::run({.argv = {"tanvo-lock"}}, std::chrono::seconds(10));
        if (r && r->exit.exited && r->exit.code == 0) std::this_thread::sleep_for(lock_settle);
        else if (!r) std::fputs("tanvo-suspend: tanvo-lock isn't installed; suspending unlocked\n", stderr);
    }
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    auto bus = dbus::connect_address(address && *address ? address : "unix:path=/run/dbus/system_bus_socket");
    if (!bus) {
        std::fputs("tanvo-suspend: can't reach the system bus, so logind can't suspend the machine\n", stderr);
        return 1;
    }
    dbus::Message m = dbus::method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "Suspend", {dbus::Value(true)});
    dbus::Call_Result r = dbus::call(**bus, m, 10000);
    if (r.error != dbus::Error::None) {
        std::string why(r.error == dbus::Error::Remote ? dbus::error_text(r.reply) : "logind didn't answer");
        std::fprintf(stderr, "tanvo-suspend: logind didn't suspend the machine (%s)\n", why.c_str());
        return 1;
    }
    return 0;
}
