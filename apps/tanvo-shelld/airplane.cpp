// Radios from the kernel's rfkill event device (SHELLD_RFKILL_DEVICE names another; a
// Unix socket there is reached as a sequenced-packet socket carrying the same events).
// Airplane mode is every known radio soft-blocked; switching it is one change-all event.
#include "apps/tanvo-shelld/airplane.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tanvo_shelld {

namespace {

constexpr const char* radios_interface = "org.tanvo.Shell1.Radios";
// The table is fixed: with 32 radios known, apply() drops the events of further ones, so they have
// no say in airplane mode.
constexpr std::size_t max_radios = 32;
// Four bytes of index, then type, op, soft and hard at one byte each: 8 in all. apply() reads at
// these offsets and method_set_airplane() writes at them.
constexpr std::size_t rfkill_event_size = 8;

enum rfkill_op : std::uint8_t { RFKILL_OP_ADD = 0, RFKILL_OP_DEL = 1, RFKILL_OP_CHANGE = 2, RFKILL_OP_CHANGE_ALL = 3 };

struct radio {
    std::uint32_t idx;
    std::uint8_t type;
    bool soft, hard;
};

// The radios known now, beside the three values last announced. publish() compares the two, and
// the property getter answers from the announced ones.
struct {
    shelld* s = nullptr;
    int fd = -1;
    source_ptr io;
    radio radios[max_radios];
    std::size_t n = 0;
    bool available = false, airplane = false, hard = false;  // as published
    slot_ptr vtable_slot;
} airplane_state;

// Returns a non-blocking descriptor or a negative errno. A socket has to be connected to, as
// open() fails on one. When stat() fails, open() is still tried and gives the errno, so a missing
// device comes out as -ENOENT, which airplane_init() passes over in silence.
int radios_open(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::size_t len = std::strlen(path);
        // The copy takes the closing zero too, so a path exactly as long as sun_path is already
        // one byte too long.
        if (len >= sizeof addr.sun_path) return -ENAMETOOLONG;
        std::memcpy(addr.sun_path, path, len + 1);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -errno;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Kept first, because close() may overwrite errno.
            int e = errno;
            close(fd);
            return -e;
        }
        return fd;
    }
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

void publish() {
    bool available = airplane_state.n > 0;
    // Starts from `available`, so an empty table isn't airplane mode, though "no radio is
    // unblocked" would hold for it. Soft flags true, true give true; true, false give false. For
    // `hard`, one blocked radio is enough.
    bool airplane = available;
    bool hard = false;
    for (std::size_t i = 0; i < airplane_state.n; ++i) {
        airplane = airplane && airplane_state.radios[i].soft;
        hard = hard || airplane_state.radios[i].hard;
    }
    // Three names at most, and the null that ends the list.
    const char* changed[4] = {};
    std::size_t k = 0;
    if (available != airplane_state.available) changed[k++] = "Available";
    if (airplane != airplane_state.airplane) changed[k++] = "Airplane";
    if (hard != airplane_state.hard) changed[k++] = "HardwareBlocked";
    // Stored before the signal goes out: sd-bus fetches the new values through
    // airplane_get_property(), which reads these fields.
    airplane_state.available = available;
    airplane_state.airplane = airplane;
    airplane_state.hard = hard;
    if (k)
        sd_bus_emit_properties_changed_strv(airplane_state.s->bus, shell_path, radios_interface,
                                            const_cast<char**>(changed));
}

void close_source() {
    // The event source goes before its descriptor is closed, so the loop never watches a closed
    // number. Emptying the table makes the next publish() announce that the radios are gone. A
    // second call does nothing, as the descriptor is then -1.
    airplane_state.io.reset();
    if (airplane_state.fd >= 0) close(airplane_state.fd);
    airplane_state.fd = -1;
    airplane_state.n = 0;
}

void apply(const std::uint8_t* e) {
    std::uint32_t idx;
    std::memcpy(&idx, e, 4);
    std::uint8_t type = e[4], op = e[5], soft = e[6], hard = e[7];
    std::size_t i = 0;
    while (i < airplane_state.n && airplane_state.radios[i].idx != idx) ++i;
    if (op == RFKILL_OP_DEL) {
        // The last radio fills the gap, as order has no meaning here: with indexes 0, 1, 2,
        // deleting 0 leaves 2, 1. An unknown index is ignored.
        if (i < airplane_state.n) airplane_state.radios[i] = airplane_state.radios[--airplane_state.n];
        return;
    }
    if (op != RFKILL_OP_ADD && op != RFKILL_OP_CHANGE) return;
    // `i` is the radio's place, or the count when it is new. A change for an unknown index adds it
    // and an add for a known one overwrites it, so no index is held twice.
    if (i == airplane_state.n) {
        if (airplane_state.n == max_radios) return;
        ++airplane_state.n;
    }
    airplane_state.radios[i] = {.idx = idx, .type = type, .soft = soft != 0, .hard = hard != 0};
}

// Applies events until none are waiting, then publishes once, so a burst gives one signal at most.
int on_rfkill(sd_event_source*, int fd, std::uint32_t revents, void*) {
    for (;;) {
        std::uint8_t buf[64];
        // One read gives one event, since the device and a sequenced-packet socket both keep
        // records apart. A shorter record is skipped; of a longer one the first 8 bytes count.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Drained. After an error or hang-up the descriptor would stay ready and wake the loop
            // without end, so that case goes on to closing.
            if (!(revents & (EPOLLERR | EPOLLHUP))) {
                publish();
                return 0;
            }
            break;
        }
        if (n < 0) {
            shelld_log("warning", "rfkill stopped: %s", std::strerror(errno));
            break;
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) >= rfkill_event_size) apply(buf);
    }
    close_source();
    publish();
    return 0;
}

int airplane_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                          sd_bus_error*) {
    std::string_view p = property;
    bool v = p == "Available"  ? airplane_state.available
             : p == "Airplane" ? airplane_state.airplane
                               : airplane_state.hard;
    return sd_bus_message_append(reply, "b", static_cast<int>(v));
}

// Only asks for the switch. The table and the Airplane property change when the resulting events
// come back through on_rfkill().
int method_set_airplane(sd_bus_message* m, void*, sd_bus_error* error) {
    int on = 0;
    int r = sd_bus_message_read(m, "b", &on);
    if (r < 0) return r;
    if (airplane_state.fd < 0 || airplane_state.n == 0)
        return sd_bus_error_set(error, error_unavailable, "There are no radios");
    // idx 0, type 0 (all), op 3 (change all), soft, hard 0.
    std::uint8_t event[rfkill_event_size] = {0, 0, 0, 0, 0, RFKILL_OP_CHANGE_ALL, static_cast<std::uint8_t>(on != 0),
                                             0};
    ssize_t n;
    do n = write(airplane_state.fd, event, sizeof event);
    while (n < 0 && errno == EINTR);
    if (n < 0) return -errno;
    if (static_cast<std::size_t>(n) != sizeof event) return -EIO;
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable radios_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Available", "b", airplane_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Airplane", "b", airplane_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("HardwareBlocked", "b", airplane_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD_WITH_ARGS("SetAirplane", SD_BUS_ARGS("b", on), SD_BUS_NO_RESULT, method_set_airplane,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int airplane_init(shelld* s) {
    airplane_state.s = s;
    int r = shelld_serve(s, airplane_state.vtable_slot, shell_path, radios_interface, radios_vtable);
    if (r < 0) return r;
    const char* path = std::getenv("SHELLD_RFKILL_DEVICE");
    if (!path || !path[0]) path = "/dev/rfkill";
    int fd = radios_open(path);
    // Having no usable rfkill isn't a failure of the daemon: the interface stays served, with
    // Available false, and 0 is returned.
    if (fd < 0) {
        if (fd != -ENOENT) shelld_log("warning", "can't use rfkill (%s): no airplane mode", std::strerror(-fd));
        return 0;
    }
    airplane_state.fd = fd;
    sd_event_source* io = nullptr;
    r = sd_event_add_io(s->event, &io, fd, EPOLLIN, on_rfkill, nullptr);
    if (r < 0) {
        shelld_log("warning", "can't follow rfkill (%s): no airplane mode", std::strerror(-r));
        close_source();
        return 0;
    }
    airplane_state.io.reset(io);
    return 0;
}

void airplane_finish() {
    close_source();
    airplane_state.available = airplane_state.airplane = airplane_state.hard = false;
    airplane_state.vtable_slot.reset();
    airplane_state.s = nullptr;
}

}  // namespace tanvo_shelld
