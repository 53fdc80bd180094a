/*
 * Turns two outside events, the sound output leaving the listener's ears and the system going to
 * sleep, into calls of one Post. watch gives each watcher a detached thread and the same callback,
 * so the callback has to bear calls from both threads. In watch_outputs the lines of "pactl
 * subscribe" are only a trigger: output_now then reads the real state, and on_ears compares it
 * with the last reading. In watch_sleep the handler just collects senders during dispatch, and the
 * loop judges them afterwards. Both loops wait for at most 250 ms at a time, so that they see the
 * stop flag.
 */
#include "apps/pausecue/pausecue.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "dbus/connection.hpp"
#include "dbus/logind.hpp"
#include "sys/spawn/spawn.hpp"

extern char** environ;

namespace pausecue {

namespace {

// Set by the first call of watch and not cleared again.
std::atomic<bool> watching{false};
// The stop flag of the threads watch starts. It is static because they are detached and refer to
// it for as long as they run.
std::atomic<bool> never_stop{false};

// Monotonic, so setting the wall clock neither shortens nor stretches a wait. On Linux this clock
// stands still while the system is suspended.
std::int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Quotes go too, as pactl prints property values in them: "headset" with its quotes becomes the
// bare word.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// None unless the run ended by itself with code 0; an empty output of such a run is still a value.
std::optional<std::string> pactl_out(const std::string& pactl, const std::vector<std::string>& env,
                                     std::vector<std::string> args) {
    spawn::Options o;
    o.argv = {pactl};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = env;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.capture_max = 1 << 20;
    auto r = spawn::run(o, std::chrono::seconds(2));
    if (!r || !r->exit.exited || r->exit.code != 0) return std::nullopt;
    return std::move(r->out);
}

// Sleeps up to `ms`, waking early when `stop` is set.
void nap(std::int64_t ms, const std::atomic<bool>& stop) {
    const std::int64_t until = now_ms() + ms;
    while (!stop && now_ms() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

// One sign is enough. The port is compared in lower case, the name and the form factor as written.
// An empty Output is not on the ears, so a baseline that could not be read leads to no cue.
bool on_ears(const Output& o) {
    if (o.name.starts_with("bluez_output.") || o.name.starts_with("bluez_sink.")) return true;
    const std::string port = lower(o.port);
    if (port.find("headphone") != std::string::npos || port.find("headset") != std::string::npos) return true;
    return o.form_factor == "headset" || o.form_factor == "headphone";
}

std::optional<Output> output_now(const std::string& pactl, const std::vector<std::string>& env) {
    const std::optional<std::string> info = pactl_out(pactl, env, {"info"});
    if (!info) return std::nullopt;
    std::string sink;
    if (const std::size_t at = info->find("Default Sink:"); at != std::string::npos) {
        const std::size_t end = info->find('\n', at);
        // 13 is the length of "Default Sink:"; without a line break after it the name runs to the
        // end of the text.
        sink = std::string(trim(std::string_view(*info).substr(at + 13, end == std::string::npos ? std::string::npos
                                                                                                  : end - at - 13)));
    }
    if (sink.empty()) return std::nullopt;
    const std::optional<std::string> list = pactl_out(pactl, env, {"list", "sinks"});
    if (!list) return std::nullopt;
    Output o;
    // in_block holds while the lines belong to the default sink; found stays set once its name was
    // seen.
    bool in_block = false, found = false;
    std::size_t at = 0;
    while (at < list->size()) {
        std::size_t nl = list->find('\n', at);
        if (nl == std::string::npos) nl = list->size();
        const std::string_view line(list->data() + at, nl - at);
        at = nl + 1;
        const std::string_view t = trim(line);
        if (line.starts_with("Sink #")) {
            // The next header ends the default sink's block, so the rest of the list is not looked
            // at.
            if (found) break;
            in_block = false;
            continue;
        }
        if (t.starts_with("Name:")) {
            // The port and the form factor count only after a matching name, so this relies on
            // pactl printing Name first in a block.
            in_block = trim(t.substr(5)) == sink;
            if (in_block) {
                found = true;
                o.name = sink;
            }
        } else if (in_block && t.starts_with("Active Port:")) {
            o.port = std::string(trim(t.substr(12)));
        } else if (in_block && t.starts_with("device.form_factor = ")) {
            o.form_factor = std::string(trim(t.substr(21)));
        }
    }
    if (!found) return std::nullopt;
    return o;
}

// A null list counts as empty. Untranslated output matters because output_now and sink_event look
// for pactl's English words.
std::vector<std::string> child_env(const char* const* list) {
    std::vector<std::string> out;
    for (; list && *list; ++list) {
        const std::string_view e(*list);
        if (e.starts_with("LC_ALL=") || e.starts_with("LC_MESSAGES=") || e.starts_with("LANGUAGE=")) continue;
        out.emplace_back(e);
    }
    out.emplace_back("LC_ALL=C");
    return out;
}

// "Event 'change' on sink #52" passes; "Event 'new' on sink-input #9" does not, as the "#" has to
// follow "sink" and a space. Server events count because a new default sink is told of there.
bool sink_event(std::string_view line) {
    return line.size() >= 7 && line.starts_with("Event '") &&
           (line.find("' on sink #") != std::string_view::npos || line.find("' on server") != std::string_view::npos);
}

void watch_outputs(const Post& post, const std::atomic<bool>& stop, const std::string& pactl_name,
                   const std::function<void(const Output&)>& checked) {
    const std::vector<std::string> env = child_env(environ);
    const std::string pactl = spawn::find_in_path(pactl_name, &env);
    if (pactl.empty()) return;
    int quick = 0;
    while (!stop) {
        const std::int64_t began = now_ms();
        spawn::Options o;
        o.argv = {pactl, "subscribe"};
        o.env = env;
        o.out = spawn::Output::Capture;
        o.err = spawn::Output::Null;
        o.death_signal = SIGKILL;
        auto child = spawn::start(o);
        if (child) {
            // Read after the subscription was started, so a change made during the reading can
            // still arrive as an event.
            Output base = output_now(pactl, env).value_or(Output{});
            if (checked) checked(base);
            bool pending = false;
            std::int64_t due = 0, next_allowed = 0;
            int failures = 0;
            std::string line;
            char buf[4096];
            while (!stop) {
                const std::int64_t now = now_ms();
                if (!pending || due > now) {
                    // Bounded waits, so that `stop` is seen.
                    const std::int64_t wait = pending ? std::min<std::int64_t>(due - now, 250) : 250;
                    pollfd p{.fd = child->out, .events = POLLIN, .revents = 0};
                    const int r = poll(&p, 1, static_cast<int>(wait));
                    if (r < 0 && errno == EINTR) continue;
                    if (r < 0) break;
                    if (r > 0) {
                        const ssize_t n = read(child->out, buf, sizeof buf);
                        if (n < 0 && errno == EINTR) continue;
                        // 0 is the end of the pipe: the subscription has ended, and the outer loop
                        // decides on a restart.
                        if (n <= 0) break;
                        for (ssize_t i = 0; i < n; ++i) {
                            if (buf[i] != '\n') {
                                // Keeps a line without an end from growing the buffer; what
                                // sink_event looks for stands near the start.
                                if (line.size() < 512)
                                    line += buf[i];
                                continue;
                            }
                            // Further events before the check join it. After a check that began at
                            // 1000 ms next_allowed is 1250: an event at 1100 waits until 1250, one
                            // at 1400 is checked at once.
                            if (!pending && sink_event(line)) {
                                pending = true;
                                due = next_allowed;
                            }
                            line.clear();
                        }
                    }
                    if (!pending || due > now_ms()) continue;
                }
                // Taken before pactl runs, so the spacing is counted from the start of one check
                // to the next.
                const std::int64_t check_at = now_ms();
                if (std::optional<Output> out = output_now(pactl, env)) {
                    if (on_ears(base) && !on_ears(*out)) post(Cue::Headphones_Gone);
                    if (checked) checked(*out);
                    base = std::move(*out);
                    failures = 0;
                    pending = false;
                } else if (failures <= 2) {
                    ++failures;
                    due = check_at + 300;
                } else {
                    pending = false;
                }
                next_allowed = check_at + 250;
            }
            close(child->out);
            // The child may still be running when `stop` ended the loop, and waitpid would then
            // not return; the wait itself keeps a zombie from staying behind.
            kill(child->pid, SIGKILL);
            int status = 0;
            while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (stop) return;
        // Short runs are followed by waits of 2, 4 and 8 s, and the fourth returns; a run of over
        // 30 s clears the count and is followed by 1 s. A child that could not be started counts
        // as a short run.
        quick = now_ms() - began > 30'000 ? 0 : quick + 1;
        if (quick >= 4) return;
        nap(std::int64_t{1000} << quick, stop);
    }
}

std::string system_bus_address() {
    return dbus::system_bus_address();
}

namespace {

constexpr std::string_view login1 = "org.freedesktop.login1";

// Carries the senders from the handler to the loop, as judging one may take a bus call of its own,
// which is kept out of the dispatch.
struct Sleep_Signals {
    std::vector<std::string> senders;  // of each PrepareForSleep(true) since the last look
};

void on_prepare(dbus::Connection&, const dbus::Message& m, void* user) {
    if (m.body.empty()) return;
    // The signal carries true before sleep and false after waking; a value that is no boolean is
    // passed over.
    const bool* going = dbus::as<bool>(m.body.front());
    if (going && *going) static_cast<Sleep_Signals*>(user)->senders.push_back(m.sender);
}

// Signals carry the sender's unique name, such as ":1.5", so the well-known name has to be
// resolved before the two can be compared. Empty when the bus gives no answer.
std::string owner_of(dbus::Connection& c, std::string_view name) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetNameOwner", {dbus::Value(std::string(name))});
    dbus::Call_Result r = dbus::call(c, m, 2000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return {};
    const std::optional<std::string_view> s = dbus::as_string(r.reply.body.front());
    return s ? std::string(*s) : std::string();
}

}  // namespace

void watch_sleep(const Post& post, const std::string& address, const std::atomic<bool>& stop) {
    auto connected = dbus::connect_address(address, 2000);
    if (!connected) return;
    dbus::Connection_Ptr c = std::move(*connected);
    dbus::Message match = dbus::method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
        {dbus::Value(std::string("type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
                                 "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'"))});
    if (dbus::call(*c, match, 2000).error != dbus::Error::None) {
        dbus::disconnect(c);
        return;
    }
    // Handed to on_signal by address, so it has to stay in place until the connection is closed.
    Sleep_Signals got;
    dbus::on_signal(*c, "org.freedesktop.login1.Manager", "PrepareForSleep", on_prepare, &got,
                    "/org/freedesktop/login1");
    std::string owner = owner_of(*c, login1);
    while (!stop && c->connected) {
        if (dbus::dispatch(*c).error != dbus::Error::None) break;
        // Only logind's own signal counts: a unicast one from another client passes no
        // match rule, so the sender is compared (the owner read again should it have changed).
        for (const std::string& sender : got.senders) {
            // An empty sender would equal an owner that could not be read.
            if (sender.empty()) continue;
            if (sender != owner) owner = owner_of(*c, login1);
            if (sender == owner) post(Cue::Sleeping);
        }
        got.senders.clear();
        if (dbus::unrouted(*c)) continue;
        const dbus::Error w = dbus::wait_readable(*c, std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
        // A timeout is the usual end of a wait and leads back to the test of `stop`.
        if (w != dbus::Error::None && w != dbus::Error::Timeout) break;
    }
    dbus::disconnect(c);
}

void watch(Post post) {
    // The exchange lets just one caller through even when two threads call at once.
    if (watching.exchange(true)) return;
    auto shared = std::make_shared<Post>(std::move(post));
    std::thread([shared] { watch_outputs(*shared, never_stop); }).detach();
    std::thread([shared] { watch_sleep(*shared, system_bus_address(), never_stop); }).detach();
}

}  // namespace pausecue
