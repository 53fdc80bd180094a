// The helpers every module uses: logging, settings, atomic writes, child programs,
// forwarded calls and property dictionaries.
#include "apps/conf/conf.hpp"
#include "apps/tanvo-shelld/shelld.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tanvo_shelld {

// The message is built in one fixed buffer, so longer text is cut rather than allocated. With
// level "info" the prefix takes 20 bytes, which leaves 2028 for the message and its final zero.
void shelld_log(const char* level, const char* fmt, ...) {
    char line[2048];
    int n = std::snprintf(line, sizeof line, "tanvo-shelld: %s: ", level);
    va_list args;
    va_start(args, fmt);
    // The test keeps `line + n` inside the buffer: snprintf returns the length it wanted, which
    // can exceed the size, or a negative number on failure.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof line) std::vsnprintf(line + n, sizeof line - n, fmt, args);
    va_end(args);
    // One write per line, so lines of two daemons sharing a log never interleave.
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// An unknown base folder becomes nullopt here, so callers test one optional and don't build a path
// such as "/tanvo" at the root.
std::optional<std::string> settings_dir() {
    std::string base = xdg::config_home();
    if (base.empty()) return std::nullopt;
    return base + "/tanvo";
}

std::optional<std::string> state_dir() {
    std::string dir = conf::state_dir();
    if (dir.empty()) return std::nullopt;
    return dir;
}

// Turns a setting in milliseconds into microseconds. "2500" gives 2,500,000; a null pointer, text
// without a leading number, an out-of-range number or anything under 100 gives the fallback of 30
// seconds. Text after the digits is ignored.
std::uint64_t update_period_us(const char* value) {
    constexpr std::uint64_t fallback = 30'000'000;
    if (!value) return fallback;
    char* end = nullptr;
    // strtoll sets errno on failure but doesn't clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    long long ms = std::strtoll(value, &end, 10);
    if (end == value || errno == ERANGE || ms < 100) return fallback;
    // Multiplying would wrap around here, turning a huge period into a short one, so the result
    // sticks at the maximum.
    if (static_cast<unsigned long long>(ms) > UINT64_MAX / 1000) return UINT64_MAX;
    return static_cast<std::uint64_t>(ms) * 1000;
}

namespace {

// Settings lines as the daemon reads them: 511 bytes at most, "#" comments.
constexpr conf::Dialect settings_dialect{.max_line = 511, .comments = true};
constexpr std::size_t settings_cap = conf::settings_file_max;

}  // namespace

// The scan doesn't stop at a match, so the last parsable line for the key wins. A later line whose
// value isn't a whole number leaves the earlier result standing.
long conf_long_in(std::string_view text, std::string_view key, long fallback) {
    long result = fallback;
    conf::each_setting(text, settings_dialect, [&](std::string_view k, std::string_view v) {
        if (k != key) return;
        if (auto n = conf::whole_number(v)) result = long(*n);
    });
    return result;
}

// Empty text stands for "no settings folder" and "path too long" as well as for an empty file, so
// callers fall back to their defaults without an error path.
std::string shelld_conf_text(const shelld* s, const char* file) {
    if (!s->config_dir) return {};
    std::string path = *s->config_dir + "/" + file;
    if (path.size() >= 4096) return {};
    return files::read_small_file(path, settings_cap);
}

long shelld_conf_long(const shelld* s, const char* file, const char* key, long fallback) {
    return conf_long_in(shelld_conf_text(s, file), key, fallback);
}

// Makes the path's folders one prefix at a time: "/a/b/c" tries "/a", "/a/b", then the whole path.
// The search starts at 1 so that a leading slash doesn't yield an empty first name. Returns 0 or a
// negative errno.
int shelld_make_dirs(const std::string& path) {
    // From the top down.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        // EEXIST is the normal case for the upper folders. It also covers another process making
        // the folder at the same moment.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
        if (at == std::string::npos) return 0;
    }
}

// Returns 0 or a negative errno, and creates the parent folders with mode 0700 and the file with
// 0600, so other users can't read either.
int shelld_write_atomic(const std::string& path, std::string_view data) {
    if (path.size() >= 4096) return -ENAMETOOLONG;
    // The missing folders; a failure shows in the write below.
    std::size_t slash = path.rfind('/');
    // A name without a slash lies in the current folder, and "/name" lies in the root; neither has
    // a parent to create.
    if (slash != std::string::npos && slash > 0) shelld_make_dirs(path.substr(0, slash));
    auto r = files::write_atomic(path, data, {.mode = 0600});
    if (!r) return -r.error().code;
    return 0;
}

// Returns 0 once the child has started, even if the exit watch couldn't be added; in that case
// `on_exit` won't run. The event source isn't kept here, so `on_exit` has to release the one it is
// handed, as `on_spawned_exit` does.
int shelld_spawn_watched(shelld* s, const std::vector<std::string>& argv, sd_event_child_handler_t on_exit, void* data,
                         pid_t* pid) {
    const char* name = argv.empty() ? "(nothing)" : argv[0].c_str();
    auto child = spawn::start({.argv = argv, .new_session = true});
    if (!child) {
        shelld_log("warning", "%s couldn't be started: %s", name, std::strerror(child.error().code));
        return -child.error().code;
    }
    sd_event_source* watch = nullptr;
    int r = sd_event_add_child(s->event, &watch, child->pid, WEXITED, on_exit, data);
    if (r < 0) shelld_log("warning", "%s (%d) won't be reaped", name, static_cast<int>(child->pid));
    // Written only on success; after a failed start the caller's variable keeps its old value.
    if (pid) *pid = child->pid;
    return 0;
}

namespace {

int on_spawned_exit(sd_event_source* watch, const siginfo_t*, void*) {
    // This is the reference that shelld_spawn_watched left behind. Without the unref, one source
    // would stay allocated for each child started through shelld_spawn.
    sd_event_source_disable_unref(watch);
    return 0;
}

void unref_call(void* call) {
    sd_bus_message_unref(static_cast<sd_bus_message*>(call));
}

}  // namespace

// The usual `done` handler for shelld_send_for: passes the other side's error on to the original
// caller, or answers with an empty reply. Values in a successful answer are dropped, so calls that
// return something need their own handler.
int shelld_forwarded(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto* call = static_cast<sd_bus_message*>(userdata);
    if (sd_bus_message_is_method_error(answer, nullptr))
        sd_bus_reply_method_error(call, sd_bus_message_get_error(answer));
    else
        sd_bus_reply_method_return(call, "");
    return 0;
}

// The interface stays registered as long as `slot` holds its handle. The vtable gets null
// userdata, so its handlers have to find their state elsewhere. On failure `added` is still null
// and the slot ends up empty.
int shelld_serve(shelld* s, slot_ptr& slot, const char* path, const char* interface, const sd_bus_vtable* vtable) {
    sd_bus_slot* added = nullptr;
    int r = sd_bus_add_object_vtable(s->bus, &added, path, interface, vtable, nullptr);
    slot.reset(added);
    if (r < 0) shelld_log("error", "couldn't serve %s: %s", interface, std::strerror(-r));
    return r < 0 ? r : 0;
}

int shelld_spawn(shelld* s, const std::vector<std::string>& argv) {
    return shelld_spawn_watched(s, argv, on_spawned_exit, nullptr);
}

// Sends `msg` and lets `done` answer `call` later, with `call` as its userdata. The return value 1
// tells sd-bus that the method was handled and that its reply will come later; a negative value
// makes sd-bus send the error itself.
int shelld_send_for(sd_bus_message* call, sd_bus_message* msg, sd_bus_message_handler_t done,
                    std::uint64_t timeout_us) {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_call_async(sd_bus_message_get_bus(msg), &slot, msg, done, call, timeout_us);
    if (r < 0) return r;
    // The slot owns the reference on the call from here on, until after `done` has run.
    sd_bus_message_ref(call);
    sd_bus_slot_set_destroy_callback(slot, unref_call);
    // A floating slot belongs to the bus, which keeps it until the answer or the timeout. If it
    // weren't floating, the unref below would drop the last reference and cancel the call.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return 1;
}

// Builds a method call from the signature and the trailing arguments and sends it on behalf of
// `call`. A null `done` means the caller just needs success or failure. `bus` may differ from the
// bus that `call` came from, because the reply goes through `call` itself.
int shelld_forward(sd_bus* bus, sd_bus_message* call, sd_bus_error* error, sd_bus_message_handler_t done,
                   const char* destination, const char* path, const char* interface, const char* member,
                   const char* signature, ...) {
    if (!bus) return sd_bus_error_set(error, error_unavailable, "There's no system bus");
    sd_bus_message* msg = nullptr;
    int r = sd_bus_message_new_method_call(bus, &msg, destination, path, interface, member);
    if (r < 0) return r;
    // Lets the receiving service ask the user for a password or a confirmation before it decides,
    // instead of refusing at once.
    r = sd_bus_message_set_allow_interactive_authorization(msg, 1);
    if (r >= 0 && signature && signature[0]) {
        va_list args;
        va_start(args, signature);
        r = sd_bus_message_appendv(msg, signature, args);
        va_end(args);
    }
    // A timeout of 0 selects sd-bus's default.
    if (r >= 0) r = shelld_send_for(call, msg, done ? done : shelld_forwarded, 0);
    // The pending call holds its own reference to the message, so this one is released on success
    // and on failure alike.
    sd_bus_message_unref(msg);
    return r;
}

// Walks an a{sv} dictionary and calls `fn` with the reader placed on each value. `fn` has to
// consume exactly that variant, by reading or skipping it, or leaving the entry fails. A negative
// result stops the walk; otherwise the last entry's result is returned, and 0 for an empty
// dictionary.
int shelld_read_props(sd_bus_message* m, shelld_prop_fn fn, void* data) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    int last = 0;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(m, "s", &key);
        if (r < 0) return r;
        last = fn(key, m, data);
        if (last < 0) return last;
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    // The loop ends with 0 at the end of the array and with a negative number on a broken message;
    // only the first may go on to leave the array.
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : last;
}

// Reads a variant if its contents have the expected signature. Returns 1 when `out` was written, 0
// when another type was skipped and `out` left alone, and a negative errno on failure. In the
// first two cases the reader is past the variant, as shelld_read_props needs. For "as", `out` has
// to be a vector of strings; a string pointer read with "s" points into the message and lasts no
// longer than it.
int shelld_variant_read(sd_bus_message* m, const char* signature, void* out) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    if (r > 0 && contents && std::strcmp(contents, signature) == 0) {
        if (std::strcmp(signature, "as") == 0) {
            r = sd_bus_message_enter_container(m, 'v', "as");
            if (r < 0) return r;
            char** strv = nullptr;
            r = sd_bus_message_read_strv(m, &strv);
            if (r < 0) return r;
            auto* list = static_cast<std::vector<std::string>*>(out);
            list->clear();
            for (char** p = strv; p && *p; ++p) {
                // sd-bus allocates the array and each string separately, so every string is freed
                // once copied and the array after the loop.
                list->emplace_back(*p);
                std::free(*p);
            }
            std::free(strv);
            r = sd_bus_message_exit_container(m);
            return r < 0 ? r : 1;
        }
        r = sd_bus_message_read(m, "v", signature, out);
        return r < 0 ? r : 1;
    }
    return sd_bus_message_skip(m, "v") < 0 ? -EBADMSG : 0;
}

int shelld_variant_text(sd_bus_message* m, const char* signature, std::string& field) {
    const char* v = nullptr;
    int r = shelld_variant_read(m, signature, &v);
    if (r > 0) field = v;
    return r;
}

int shelld_variant_flag(sd_bus_message* m, bool& field) {
    // sd-bus stores a boolean as an int; handing it the address of a bool would write past it.
    int v = 0;
    int r = shelld_variant_read(m, "b", &v);
    if (r > 0) field = v != 0;
    return r;
}

// The match lasts as long as its entry in `slots`, so clearing the vector stops the handler.
// `what` is just a name for the log.
int shelld_add_match(sd_bus* bus, std::vector<slot_ptr>& slots, const char* rule, sd_bus_message_handler_t handler,
                     void* data, const char* what) {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_match_async(bus, &slot, rule, handler, nullptr, data);
    if (r < 0) {
        shelld_log("warning", "couldn't follow %s: %s", what, std::strerror(-r));
        return r;
    }
    slots.emplace_back(slot);
    return 0;
}

namespace {

// Gathers a burst of file events into one callback by pushing the timer back each time. Events at
// 0 and 30 ms lead to one `on_change`, no sooner than 80 ms.
int on_setting_event(sd_event_source*, const inotify_event* e, void* data) {
    auto& w = *static_cast<setting_watch*>(data);
    // The watch covers the whole folder, so events for other files arrive here too; an event
    // without a name concerns the folder itself.
    if (!e->len || std::strcmp(e->name, w.name) != 0) return 0;
    if (!w.timer) {
        sd_event_source* timer = nullptr;
        if (sd_event_add_time_relative(w.s->event, &timer, CLOCK_MONOTONIC, 50'000, 0, w.on_change, nullptr) < 0)
            return 0;
        w.timer.reset(timer);
    } else {
        sd_event_source_set_time_relative(w.timer.get(), 50'000);
    }
    // A timer source turns itself off after firing, so a new time alone wouldn't start it again.
    sd_event_source_set_enabled(w.timer.get(), SD_EVENT_ONESHOT);
    return 0;
}

}  // namespace

// Watches the folder and not the file, because an atomic write replaces the file and a watch on
// the old one would miss later changes. `w` and `name` are kept by address, so both have to
// outlive the watch. `on_change` gets null userdata.
int shelld_watch_setting(shelld* s, setting_watch& w, const char* name, sd_event_time_handler_t on_change) {
    w.s = s;
    w.name = name;
    w.on_change = on_change;
    if (!s->config_dir) return -ENOENT;
    // inotify can't watch a folder that doesn't exist yet.
    shelld_make_dirs(*s->config_dir);
    sd_event_source* watch = nullptr;
    int r = sd_event_add_inotify(s->event, &watch, s->config_dir->c_str(),
                                 IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE, on_setting_event, &w);
    if (r >= 0) w.watch.reset(watch);
    return r < 0 ? r : 0;
}

// Runs `handler` once from the event loop; several requests before it runs collapse into one. The
// source is kept and switched on again, so later calls with the same `source` run the handler
// given first.
void shelld_later(shelld* s, source_ptr& source, sd_event_handler_t handler) {
    if (!source) {
        sd_event_source* defer = nullptr;
        if (sd_event_add_defer(s->event, &defer, handler, nullptr) < 0) {
            // Without a source the work is done at once instead of being lost, so a handler has to
            // cope with null arguments.
            handler(nullptr, nullptr);
            return;
        }
        source.reset(defer);
    }
    sd_event_source_set_enabled(source.get(), SD_EVENT_ONESHOT);
}

namespace {

struct name_request {
    std::string name;
};

void free_name_request(void* data) {
    delete static_cast<name_request*>(data);
}

int on_name_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const char* name = static_cast<name_request*>(userdata)->name.c_str();
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(reply);
        shelld_log("error", "couldn't ask for %s: %s", name, e && e->message ? e->message : "no answer");
        return 0;
    }
    std::uint32_t code = 0;
    if (sd_bus_message_read(reply, "u", &code) < 0) return 0;
    switch (code) {
        case 1:
            shelld_log("info", "owns %s", name);
            break;
        case 2:
            shelld_log("warning", "%s is owned by another process; waiting for it (use --replace to take it)", name);
            break;
        case 3:
            shelld_log("warning", "%s is owned by another process that doesn't allow replacement", name);
            break;
        case 4:
            shelld_log("info", "already owns %s", name);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

int shelld_request_name(shelld* s, const char* name) {
    // 1: allow replacement; 2: replace the existing owner. Never "do not queue": a name
    // another process owns is waited for in the bus's queue.
    std::uint32_t flags = s->replace ? 3 : 1;
    auto* request = new name_request{name};
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_call_method_async(s->bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "RequestName", on_name_reply, request, "su", name, flags);
    if (r < 0) {
        // The destroy callback isn't set yet, so nothing else would free the request; after
        // success the slot frees it.
        delete request;
        return r;
    }
    sd_bus_slot_set_destroy_callback(slot, free_name_request);
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return 0;
}

namespace {

// Whole microseconds, rounded down: 5 s and 2,500 ns give 5,000,002.
std::uint64_t now_us(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

}  // namespace

// Doesn't jump when the wall clock is set, which makes it the one for ordering events and
// measuring intervals.
std::uint64_t now_monotonic_us() {
    return now_us(CLOCK_MONOTONIC);
}

std::uint64_t now_wall_us() {
    return now_us(CLOCK_REALTIME);
}

std::int64_t now_wall_ms() {
    return static_cast<std::int64_t>(now_wall_us() / 1000);
}

}  // namespace tanvo_shelld
