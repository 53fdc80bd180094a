// tanvo-shelld: the session services daemon. One event loop on one thread carries the
// session and system bus connections, timers, child watches and device monitors; every
// service is a module with an init and a finish operation (modules.cpp lists them in
// their order). Inside, failures are negative errno values; on the bus they are named
// errors under org.tanvo.Shell1.Error.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tanvo_shelld {

inline constexpr const char* shell_path = "/org/tanvo/Shell1";
inline constexpr const char* shell_name = "org.tanvo.Shell1";

// Names of the errors modules answer with.
inline constexpr const char* error_unavailable = "org.tanvo.Shell1.Error.Unavailable";
inline constexpr const char* error_no_such_notification = "org.tanvo.Shell1.Error.NoSuchNotification";
inline constexpr const char* error_no_such_action = "org.tanvo.Shell1.Error.NoSuchAction";
inline constexpr const char* error_no_such_player = "org.tanvo.Shell1.Error.NoSuchPlayer";
inline constexpr const char* error_limit_exceeded = "org.tanvo.Shell1.Error.LimitExceeded";
inline constexpr const char* error_not_allowed = "org.tanvo.Shell1.Error.NotAllowed";
inline constexpr const char* error_invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* error_not_found = "org.tanvo.Shell1.Error.NotFound";
inline constexpr const char* error_permission_denied = "org.tanvo.Shell1.Error.PermissionDenied";

// Interfaces more than one module speaks.
inline constexpr const char* network_interface = "org.tanvo.Shell1.Network";
inline constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";

// The daemon's context, handed to every module.
struct shelld {
    sd_event* event = nullptr;
    sd_bus* bus = nullptr;  // the session bus
    sd_bus* sys = nullptr;  // the system bus; none when it could not be opened
    bool replace = false;   // --replace: name requests take names over
    std::optional<std::string> config_dir, state_dir;
};

// Owners of the library's reference-counted handles.
struct source_unref {
    void operator()(sd_event_source* s) const { sd_event_source_disable_unref(s); }
};
struct slot_unref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
struct track_unref {
    void operator()(sd_bus_track* t) const { sd_bus_track_unref(t); }
};
using source_ptr = std::unique_ptr<sd_event_source, source_unref>;
using slot_ptr = std::unique_ptr<sd_bus_slot, slot_unref>;
using track_ptr = std::unique_ptr<sd_bus_track, track_unref>;

// "tanvo-shelld: LEVEL: message" on standard error; LEVEL is "error", "warning" or "info".
void shelld_log(const char* level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The settings folder, xdg::config_home()'s "tanvo"; none without one.
std::optional<std::string> settings_dir();
// The state folder (conf::state_dir: made, 0700); none without one.
std::optional<std::string> state_dir();

// The period of the program-file check from TANVO_SHELLD_UPDATE_MS: a base-10 number of
// at least 100 milliseconds (trailing text ignored), else 30 s. In microseconds.
std::uint64_t update_period_us(const char* value);

// The last "key = integer" line of settings text whose value is a whole number
// (conf::whole_number), else the fallback.
long conf_long_in(std::string_view text, std::string_view key, long fallback);
// The text of the file `file` of the settings folder; empty when it cannot be read.
std::string shelld_conf_text(const shelld* s, const char* file);
// conf_long_in over the file `file` of the settings folder.
long shelld_conf_long(const shelld* s, const char* file, const char* key, long fallback);

// Makes the folder and the missing ones above it, 0700. 0 or a negative errno.
int shelld_make_dirs(const std::string& path);

// Replaces the file atomically with a private (0600) file synced before the rename; the
// missing folders above it are made 0700. 0 or a negative errno.
int shelld_write_atomic(const std::string& path, std::string_view data);

// A file of the settings folder followed: `on_change` (its userdata none) runs 50 ms after
// the last event of the file `name` (written, renamed over, moved away, removed), so that a
// burst of writes is read once. The folder is made when missing, so that a file written
// later is seen. 0, or a negative errno when the folder can't be watched.
struct setting_watch {
    shelld* s = nullptr;
    const char* name = nullptr;
    sd_event_time_handler_t on_change = nullptr;
    source_ptr watch, timer;
};
int shelld_watch_setting(shelld* s, setting_watch& w, const char* name, sd_event_time_handler_t on_change);

// Starts a program looked up in PATH, in a session of its own with default signals, and
// watches its exit on the loop: `on_exit` gets the watch (which it must release) and
// `data`. 0 or a negative errno.
int shelld_spawn_watched(shelld* s, const std::vector<std::string>& argv, sd_event_child_handler_t on_exit, void* data,
                         pid_t* pid = nullptr);
int shelld_spawn(shelld* s, const std::vector<std::string>& argv);

// Serves `vtable` as `interface` on `path` while `slot` holds it; when it can't, logs
// "couldn't serve INTERFACE: …" and returns the negative errno.
int shelld_serve(shelld* s, slot_ptr& slot, const char* path, const char* interface, const sd_bus_vtable* vtable);

// Sends `msg` and answers the incoming `call` later, from `done` (which gets the answer
// and the call as its userdata; the call stays referenced until `done` has run or the
// answer can never come). A timeout of 0 is the bus's default. 1 (answered later) or a
// negative errno.
int shelld_send_for(sd_bus_message* call, sd_bus_message* msg, sd_bus_message_handler_t done, std::uint64_t timeout_us);
// Forwards a call to a system service on `bus` (interactive authorisation allowed) and
// answers `call` with its answer: an empty return, or the service's own error. Without a
// bus, sets Unavailable "There's no system bus" in `error` and returns it. `done` replaces
// the default answer.
int shelld_forward(sd_bus* bus, sd_bus_message* call, sd_bus_error* error, sd_bus_message_handler_t done,
                   const char* destination, const char* path, const char* interface, const char* member,
                   const char* signature, ...);
// The completion of shelld_send_for that answers the call (its userdata) with an empty
// return, or with the answer's own error.
int shelld_forwarded(sd_bus_message* answer, void* call, sd_bus_error* error);

// Walks the a{sv} at the message's position: fn(key, message at the entry's variant, data)
// must read or skip the variant; a negative result stops the walk. The last result, or a
// negative errno for a malformed dictionary.
using shelld_prop_fn = int (*)(const char* key, sd_bus_message* m, void* data);
int shelld_read_props(sd_bus_message* m, shelld_prop_fn fn, void* data);
// Reads the variant at the message's position into `out` when it holds `signature` (a
// basic type, read as sd_bus_message_read does, or "as" into a std::vector<std::string>):
// 1; otherwise skips it: 0. A negative errno when even that fails.
int shelld_variant_read(sd_bus_message* m, const char* signature, void* out);

// The same into `field`, which keeps its value when the variant holds another type: 1 when
// it was read, 0 when skipped, or a negative errno. Text fields take "s", "o" or "g".
template <class T>
int shelld_variant_into(sd_bus_message* m, const char* signature, T& field) {
    T v{};
    int r = shelld_variant_read(m, signature, &v);
    if (r > 0) field = v;
    return r;
}
int shelld_variant_text(sd_bus_message* m, const char* signature, std::string& field);
int shelld_variant_flag(sd_bus_message* m, bool& field);

// Adds an asynchronous match for `rule` on `bus`, kept in `slots`; when it can't, logs
// "couldn't follow WHAT: …" and returns the negative errno.
int shelld_add_match(sd_bus* bus, std::vector<slot_ptr>& slots, const char* rule, sd_bus_message_handler_t handler,
                     void* data, const char* what);
// Runs `handler` once at the end of this loop turn, however often it is asked for before;
// `source` keeps the deferred event.
void shelld_later(shelld* s, source_ptr& source, sd_event_handler_t handler);

// Asks the bus for a well-known name (taking it over with --replace); the answer is
// logged. 0 or a negative errno.
int shelld_request_name(shelld* s, const char* name);

// Monotonic and wall-clock time in microseconds; wall-clock time in milliseconds.
std::uint64_t now_monotonic_us();
std::uint64_t now_wall_us();
std::int64_t now_wall_ms();

// The daemon: arguments, start, loop, stop and a restart from a replaced program file.
int shelld_main(int argc, char** argv);

}  // namespace tanvo_shelld
