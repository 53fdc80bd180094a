/*
 * Takes a blocking inhibitor lock from logind over the system bus and returns it as a descriptor.
 * The bus connection lives only for the one call; the lock lasts until the descriptor is closed.
 */
#include "dbus/logind.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "dbus/connection.hpp"

namespace dbus {

std::string system_bus_address() {
    const char* v = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return v && *v ? std::string(v) : std::string("unix:path=/run/dbus/system_bus_socket");
}

// Returns -1 on any failure; otherwise the caller owns the descriptor.
int logind_inhibit(std::string_view what, std::string_view who, std::string_view why, int timeout_ms) {
    auto bus = connect_address(system_bus_address(), timeout_ms);
    if (!bus || !*bus) return -1;
    Message m = method_call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "Inhibit",
                            {Value(std::string(what)), Value(std::string(who)), Value(std::string(why)),
                             Value(std::string("block"))});
    Call_Result r = call(**bus, m, timeout_ms);
    int fd = -1;
    if (r.error == Error::None && !r.reply.body.empty())
        if (const auto* index = as<Unix_Fd>(r.reply.body[0])) {
            // The reply's value is an index into the descriptors that came with the message, not a
            // descriptor itself, hence the range check.
            const auto i = static_cast<std::size_t>(*index);
            if (i < r.reply.fds.size()) fd = r.reply.fds[i];
        }
    for (int other : r.reply.fds)
        if (other != fd && other >= 0) ::close(other);
    disconnect(*bus);
    if (fd >= 0 && fd < 3) {  // never one of the standard descriptors
        // Picks the lowest free number from 3 up; if that fails, -1 is returned.
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = high;
    }
    return fd;
}

}  // namespace dbus
