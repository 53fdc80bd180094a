// Update checks: apt-get's simulated dist-upgrade as a child whose output is gathered on
// the loop; checks run a while after start, a while after apt or dpkg changed their files
// (watched with inotify), and on request. A new set of packages posts one notice; the set
// announced last is kept in the state folder so a restart doesn't announce it again.
#include "apps/tanvo-shelld/updates.hpp"

#include "apps/pkgnames/pkgnames.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo-shelld/notifications.hpp"

#include "sys/spawn/spawn.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

// POSIX leaves it to the program to declare this; child_env copies from it.
extern char** environ;

namespace tanvo_shelld {

// Digits alone are accepted: a sign, a space or a unit such as "25s" gives the fallback. "0" is a
// valid value and means no delay.
std::uint64_t updates_ms(const char* value, std::uint64_t fallback) {
    if (!value || !value[0]) return fallback;
    std::uint64_t n = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return fallback;
        n = n * 10 + static_cast<std::uint64_t>(*p - '0');
        // Checked after each digit, so the next multiplication by ten can't wrap. The limit also
        // leaves room for the callers, which multiply by 1000 to get microseconds.
        if (n > (1ull << 40)) return fallback;
    }
    return n;
}

namespace {

constexpr const char* updates_interface = "org.tanvo.Shell1.Updates";
// 8 MiB, which is 8'388'608 bytes.
constexpr std::size_t output_limit = 8u << 20;

// The state of the one check that can run at a time, shared by the event loop's callbacks. A check
// ends when output_done and child_done are both true, in whichever order they come.
struct {
    shelld* s = nullptr;
    std::string lists_dir, dpkg_dir;
    // Replaces the apt-get command line when set.
    std::optional<std::string> command;
    // Microseconds: 90 s before the first check, 20 s of quiet after a file change, 120 s for a
    // check to run. updates_init can replace them from the environment.
    std::uint64_t delay_us = 90'000'000, debounce_us = 20'000'000, timeout_us = 120'000'000;
    int inotify_fd = -1, lists_wd = -1, dpkg_wd = -1;
    // The debounce timer serves the first check as well as those that follow file changes.
    source_ptr inotify_source, debounce, kill_timer, child, output_source;
    // 0 when there is no child to signal.
    pid_t pid = 0;
    int output_fd = -1;
    std::string output;
    bool output_done = false, child_done = false, child_ok = false, overflow = false;
    // `again` is a flag and not a counter, so requests made during a check add up to one more.
    bool checking = false, again = false;
    std::uint32_t count = 0;
    std::vector<std::string> packages;
    std::int64_t last_checked = 0;
    // The id of the notice last posted, or 0 for none.
    std::uint32_t notice = 0;
    slot_ptr vtable_slot;
} updates_state;

void start_check();

// Without a state folder, or with a path over 4095 bytes, there is no file, and update_notice then
// does nothing.
std::optional<std::string> state_file() {
    if (!updates_state.s->state_dir) return std::nullopt;
    std::string path = *updates_state.s->state_dir + "/updates-notified";
    if (path.size() > 4095) return std::nullopt;
    return path;
}

void updates_on_action(std::uint32_t, std::string_view key) {
    // Forgotten whatever the key is, so that a later check doesn't act on this id.
    updates_state.notice = 0;
    // An empty key carries no choice, so nothing is launched. The state is also empty after
    // updates_finish.
    if (key.empty() || !updates_state.s) return;
    // "default", sent for a click on the notice itself, takes the other branch and opens the
    // updates page.
    if (key == "install")
        shelld_spawn(updates_state.s, {"tanvo-update"});
    else
        shelld_spawn(updates_state.s, {"tanvo-settings", "--page=updates"});
}

void update_notice() {
    auto path = state_file();
    if (!path) return;
    // Removing the file forgets the set, so the same packages are announced again if they come
    // back later.
    if (updates_state.count == 0) {
        if (updates_state.notice) notifications_withdraw(updates_state.notice);
        updates_state.notice = 0;
        unlink(path->c_str());
        return;
    }
    std::string joined;
    // One name per line in apt's order: foo and bar give "foo\nbar\n". The comparison below is on
    // this exact text, so a changed order counts as a new set.
    for (const std::string& p : updates_state.packages) joined += p + "\n";
    bool ok = false;
    std::string announced = files::read_small_file(*path, 1'048'575, &ok);
    // A missing or unreadable file leaves ok false and leads to a notice.
    if (ok && announced == joined) return;
    std::string body = updates_state.count == 1
                           ? "An update is ready to install."
                           : std::to_string(updates_state.count) + " updates are ready to install.";
    // Pairs of key and label, closed by a null pointer.
    static const char* const actions[] = {"default", "Show updates", "install", "Update now", nullptr};
    std::uint32_t id = notifications_post("Software updates", "system-software-update", "Software updates",
                                          body.c_str(), 1, true, updates_state.notice, actions, updates_on_action);
    updates_state.notice = id;
    // Written only after a notice was really posted. With id 0 the old text stays, so the next
    // check tries to announce the set again.
    if (id) shelld_write_atomic(*path, joined);
}

void set_checking(bool on) {
    // Without a change there is no signal, so clients don't see repeated values.
    if (updates_state.checking == on) return;
    updates_state.checking = on;
    sd_bus_emit_properties_changed(updates_state.s->bus, shell_path, updates_interface, "Checking", nullptr);
}

// Reached from on_output, on_child or on_too_long, whichever completes the pair of flags.
void check_finished() {
    // Dropped first, so that this check's time limit can't strike the one that may start below.
    updates_state.kill_timer.reset();
    // A time-out also sets overflow. Output that was cut short would look like a shorter list of
    // updates, so the old values are kept instead.
    if (!updates_state.child_ok || updates_state.overflow) {
        shelld_log("warning", "the update check didn't finish cleanly; keeping the last count (%u)",
                   updates_state.count);
    } else {
        std::vector<std::string> names = pkgnames::apt_simulated_installs(updates_state.output);
        if (names.size() != updates_state.count) {
            // sd-bus reads the value through the property's getter while it builds the signal, so
            // the field must be set before the call.
            updates_state.count = static_cast<std::uint32_t>(names.size());
            sd_bus_emit_properties_changed(updates_state.s->bus, shell_path, updates_interface, "Count", nullptr);
        }
        updates_state.packages = std::move(names);
        updates_state.last_checked = static_cast<std::int64_t>(now_wall_us());
        // Sent after every successful check, because the set can change while the count doesn't:
        // foo replaced by baz is still 1.
        sd_bus_emit_properties_changed(updates_state.s->bus, shell_path, updates_interface, "Packages", "LastChecked",
                                       nullptr);
        update_notice();
    }
    updates_state.output.clear();
    // The output can take several megabytes and isn't needed until the next check.
    updates_state.output.shrink_to_fit();
    // Has to come before start_check, which would otherwise find a check running and merely set
    // `again` once more.
    set_checking(false);
    if (updates_state.again) {
        updates_state.again = false;
        start_check();
    }
}

void close_output() {
    // The event source goes before the descriptor is closed, so the loop doesn't hold a source on
    // a closed or reused number.
    updates_state.output_source.reset();
    if (updates_state.output_fd >= 0) close(updates_state.output_fd);
    updates_state.output_fd = -1;
    updates_state.output_done = true;
}

int on_output(sd_event_source*, int fd, std::uint32_t, void*) {
    // Reads until the pipe is empty (EAGAIN) or ended. That relies on the descriptor being
    // non-blocking, which start_check sets.
    for (;;) {
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        // 0 means that the writing ends are closed. Another read error is treated as the end too,
        // so that the check can still finish.
        if (n <= 0) break;
        // Beyond the limit the data is read and thrown away, so the child doesn't block on a full
        // pipe. The test comes before the append, so the text can pass the limit by less than one
        // buffer.
        if (updates_state.output.size() >= output_limit)
            updates_state.overflow = true;
        else
            updates_state.output.append(buf, static_cast<std::size_t>(n));
    }
    close_output();
    if (updates_state.child_done) check_finished();
    return 0;
}

int on_child(sd_event_source*, const siginfo_t* si, void*) {
    // An exit by signal, such as the kill after a time-out, isn't CLD_EXITED and so counts as
    // failed.
    updates_state.child_ok = si->si_code == CLD_EXITED && si->si_status == 0;
    // The process has ended and its number may be given to another, so it must not be signalled
    // later.
    updates_state.pid = 0;
    updates_state.child.reset();
    updates_state.child_done = true;
    // Output may still be waiting in the pipe; in that case on_output finishes the check when it
    // reaches the end.
    if (updates_state.output_done) check_finished();
    return 0;
}

int on_too_long(sd_event_source*, std::uint64_t, void*) {
    shelld_log("warning", "the update check took too long; stopping it");
    // Marks the result as unusable even if the child manages to exit with 0 in the meantime.
    updates_state.overflow = true;
    if (updates_state.pid > 0) kill(updates_state.pid, SIGKILL);
    // A process started by the child may hold the pipe open after the child is killed, so the end
    // of output isn't waited for.
    if (!updates_state.output_done) close_output();
    updates_state.kill_timer.reset();
    // If the child is still being ended, on_child comes later and finishes the check, as the
    // output is already done.
    if (updates_state.child_done) check_finished();
    return 0;
}

// Copies the environment with the language settings replaced, so that the output to be parsed
// doesn't depend on the user's language. The old entries are left out first, because with
// duplicates the earlier one could win.
std::vector<std::string> child_env() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v = *e;
        if (v.starts_with("LANG=") || v.starts_with("LANGUAGE=") || v.starts_with("LC_")) continue;
        env.emplace_back(v);
    }
    env.emplace_back("LANG=C");
    env.emplace_back("LC_ALL=C");
    return env;
}

void start_check() {
    if (updates_state.checking) {
        updates_state.again = true;
        return;
    }
    // "-s" makes apt-get simulate, so nothing is installed. The NoLocking option lets it run
    // without taking the package system's locks.
    std::vector<std::string> argv =
        updates_state.command
            ? std::vector<std::string>{*updates_state.command}
            : std::vector<std::string>{"apt-get", "-s", "-q", "-o", "Debug::NoLocking=1", "dist-upgrade"};
    // With no input the child can't wait for an answer, and its error output is left out of the
    // parsed text.
    auto child = spawn::start({.argv = argv,
                               .env = child_env(),
                               .input = spawn::Input::Null,
                               .out = spawn::Output::Capture,
                               .err = spawn::Output::Null});
    if (!child) {
        shelld_log("warning", "couldn't run the update check: %s", std::strerror(child.error().code));
        return;
    }
    // on_output reads until there is nothing left; on a blocking pipe that last read would stall
    // the whole daemon.
    fcntl(child->out, F_SETFL, fcntl(child->out, F_GETFL) | O_NONBLOCK);
    // Left over from the check before, a true flag would let this one finish too early or discard
    // its result.
    updates_state.output_done = updates_state.child_done = updates_state.child_ok = updates_state.overflow = false;
    updates_state.output.clear();
    updates_state.pid = child->pid;
    updates_state.output_fd = child->out;
    sd_event_source *io = nullptr, *watch = nullptr;
    int r = sd_event_add_io(updates_state.s->event, &io, child->out, EPOLLIN, on_output, nullptr);
    if (r >= 0) {
        updates_state.output_source.reset(io);
        r = sd_event_add_child(updates_state.s->event, &watch, child->pid, WEXITED, on_child, nullptr);
    }
    if (r < 0) {
        shelld_log("warning", "couldn't follow the update check");
        // No event source will collect this child, so it is killed and waited for here to leave no
        // zombie.
        kill(child->pid, SIGKILL);
        waitpid(child->pid, nullptr, 0);
        updates_state.output_source.reset();
        close(updates_state.output_fd);
        updates_state.output_fd = -1;
        updates_state.pid = 0;
        return;
    }
    updates_state.child.reset(watch);
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(updates_state.s->event, &timer, CLOCK_MONOTONIC, updates_state.timeout_us, 0,
                                   on_too_long, nullptr) >= 0)
        updates_state.kill_timer.reset(timer);
    // Set last, so the failed starts above can return without undoing it, and a later request can
    // try again.
    set_checking(true);
}

int on_debounce(sd_event_source*, std::uint64_t, void*) {
    start_check();
    return 0;
}

// Each call moves the deadline, so a burst of changes ends in one check: with 20 s, changes at 0
// and 15 s lead to a check at 35 s. A change before the first check replaces the start delay in
// the same way.
void arm(std::uint64_t after_us) {
    if (!updates_state.debounce) return;
    sd_event_source_set_time_relative(updates_state.debounce.get(), after_us);
    // A one-shot timer turns itself off when it fires, so it must be enabled again each time.
    sd_event_source_set_enabled(updates_state.debounce.get(), SD_EVENT_ONESHOT);
}

int on_inotify(sd_event_source*, int fd, std::uint32_t, void*) {
    bool relevant = false;
    for (;;) {
        // The kernel writes inotify_event records into the buffer, which must be aligned for them.
        alignas(inotify_event) char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // An event without a name has len 0, and its name must not be read then.
            std::string_view name = e->len ? e->name : "";
            // The queue overflowed and events were lost, so a relevant one is assumed to be among
            // them.
            if (e->mask & IN_Q_OVERFLOW) relevant = true;
            if (e->wd == updates_state.dpkg_wd && name == "status") relevant = true;
            // Lock files and the download folder change without the package lists being different,
            // so they don't count.
            if (e->wd == updates_state.lists_wd && name != "lock" && name != "partial") relevant = true;
            // Records vary in size: the fixed part is followed by len bytes of name and padding.
            p += sizeof(inotify_event) + e->len;
        }
    }
    if (relevant) arm(updates_state.debounce_us);
    return 0;
}

int updates_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                         sd_bus_error*) {
    std::string_view p = property;
    if (p == "Count") return sd_bus_message_append(reply, "u", updates_state.count);
    // A D-Bus boolean is passed to sd-bus as an int.
    if (p == "Checking") return sd_bus_message_append(reply, "b", static_cast<int>(updates_state.checking));
    if (p == "LastChecked") return sd_bus_message_append(reply, "x", updates_state.last_checked);
    if (p == "Packages") {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        // The loop stops at the first failure, and that error is returned to the caller.
        for (std::size_t i = 0; r >= 0 && i < updates_state.packages.size(); ++i)
            r = sd_bus_message_append(reply, "s", updates_state.packages[i].c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    return -EINVAL;
}

// Replies without waiting for the result; clients follow it through the changes of Checking, Count
// and LastChecked.
int method_check(sd_bus_message* m, void*, sd_bus_error*) {
    start_check();
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable updates_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Count", "u", updates_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Packages", "as", updates_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Checking", "b", updates_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("LastChecked", "x", updates_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("Check", "", "", method_check, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && v[0] ? v : fallback;
}

}  // namespace

int updates_init(shelld* s) {
    // Set before the object is served, since the handlers reach the bus and the event loop through
    // it.
    updates_state.s = s;
    updates_state.lists_dir = env_or("SHELLD_TEST_APT_LISTS", "/var/lib/apt/lists");
    updates_state.dpkg_dir = env_or("SHELLD_TEST_DPKG_DIR", "/var/lib/dpkg");
    if (const char* c = std::getenv("SHELLD_TEST_UPDATES_COMMAND"); c && c[0]) updates_state.command = c;
    updates_state.delay_us = updates_ms(std::getenv("SHELLD_TEST_UPDATES_DELAY_MS"), 90'000) * 1000;
    updates_state.debounce_us = updates_ms(std::getenv("SHELLD_TEST_UPDATES_DEBOUNCE_MS"), 20'000) * 1000;
    updates_state.timeout_us = updates_ms(std::getenv("SHELLD_TEST_UPDATES_TIMEOUT_MS"), 120'000) * 1000;
    int r = shelld_serve(s, updates_state.vtable_slot, shell_path, updates_interface, updates_vtable);
    // Failing to serve the interface is an error for the caller. A missing timer below is merely
    // logged, and the Check method still works.
    if (r < 0) return r;
    sd_event_source* timer = nullptr;
    r = sd_event_add_time_relative(s->event, &timer, CLOCK_MONOTONIC, updates_state.delay_us, 0, on_debounce, nullptr);
    if (r < 0) {
        shelld_log("warning", "no update checks: %s", std::strerror(-r));
        return 0;
    }
    // The start timer becomes the debounce timer: arm() later gives the same source a new time.
    updates_state.debounce.reset(timer);
    sd_event_source_set_enabled(timer, SD_EVENT_ONESHOT);
    updates_state.inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (updates_state.inotify_fd >= 0) {
        // The folder is watched and not single files, so that files renamed into place are seen
        // too (IN_MOVED_TO).
        updates_state.lists_wd = inotify_add_watch(updates_state.inotify_fd, updates_state.lists_dir.c_str(),
                                                   IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
        updates_state.dpkg_wd =
            inotify_add_watch(updates_state.inotify_fd, updates_state.dpkg_dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        // A failed watch isn't fatal; a check still runs after the start delay and on request.
        if (updates_state.lists_wd < 0 || updates_state.dpkg_wd < 0)
            shelld_log("warning", "can't watch apt and dpkg: updates are counted at login and on request only");
        sd_event_source* io = nullptr;
        if (sd_event_add_io(s->event, &io, updates_state.inotify_fd, EPOLLIN, on_inotify, nullptr) >= 0)
            updates_state.inotify_source.reset(io);
    }
    return 0;
}

void updates_finish() {
    // A running check is asked to stop but not waited for, so shutdown isn't held up.
    if (updates_state.pid > 0) kill(updates_state.pid, SIGTERM);
    updates_state.pid = 0;
    updates_state.debounce.reset();
    updates_state.kill_timer.reset();
    updates_state.child.reset();
    // The sources are dropped before their descriptors are closed below.
    updates_state.output_source.reset();
    updates_state.inotify_source.reset();
    if (updates_state.output_fd >= 0) close(updates_state.output_fd);
    if (updates_state.inotify_fd >= 0) close(updates_state.inotify_fd);
    updates_state.output_fd = updates_state.inotify_fd = updates_state.lists_wd = updates_state.dpkg_wd = -1;
    updates_state.output.clear();
    updates_state.packages.clear();
    updates_state.count = 0;
    updates_state.checking = updates_state.again = false;
    updates_state.notice = 0;
    updates_state.vtable_slot.reset();
    // updates_on_action tests this pointer, so an action that arrives after shutdown launches
    // nothing.
    updates_state.s = nullptr;
}

}  // namespace tanvo_shelld
