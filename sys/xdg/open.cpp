// Opening URLs and paths through the desktop's opener program, and reaping its processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sys/spawn/spawn.hpp"
#include "sys/xdg/xdg.hpp"

namespace xdg {

namespace {

// Opens URLs and files through the desktop portal if there is a connection, and otherwise, or when
// the portal request cannot start, by running s.opener. The outcome comes later as an Ev_Url with
// the caller's token: on_url_response pushes it for the portal, poll for a child process. The
// backend therefore has to keep calling poll, and poll_wait limits its sleep while children are
// left. Ages of children are measured on the monotonic clock, which setting the time of day does
// not move.
std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr std::int64_t opener_patience_ns = 10'000'000'000;

bool url_spawn(State& s, std::string_view text, std::uint64_t token) {
    std::string arg(text);
    // A zero byte would cut the argument short, since programs receive C strings. The test for
    // empty comes first because front needs a character.
    if (arg.empty() || arg.front() == '-' || arg.find('\0') != std::string::npos) {
        debugf(s, "open_url \"%s\": refused: it would reach the opener as an option", arg.c_str());
        return false;
    }
    auto child = spawn::start({.argv = {s.opener, arg}, .input = spawn::Input::Inherit});
    if (!child) {
        debugf(s, "open_url \"%s\": no portal and %s would not start (%s)", arg.c_str(), s.opener,
               spawn::failure_text(child.error()).c_str());
        return false;
    }
    pid_t pid = child->pid;
    // The start time lets poll judge how long the opener has been running; false means no event
    // has been pushed for it yet.
    s.openers.push_back({pid, token, s.clock_ns ? s.clock_ns() : now_ns(), false});
    debugf(s, "open_url \"%s\" through %s, pid %d (token %llu)", arg.c_str(), s.opener, int(pid),
           static_cast<unsigned long long>(token));
    return true;
}

struct Url_User {
    State* state = nullptr;
    std::uint64_t token = 0;
};

std::pmr::memory_resource* records(State& s) {
    return s.allocator ? s.allocator : std::pmr::get_default_resource();
}

void on_url_response(void* user, const void* result) {
    auto* u = static_cast<Url_User*>(user);
    State& s = *u->state;
    auto response = *static_cast<const portal::Response*>(result);
    debugf(s, "open_url (token %llu): portal says %s", static_cast<unsigned long long>(u->token),
           portal::name(response).data());
    push(s, platform::Ev_Url{u->token, response == portal::Response::Success});
    std::pmr::polymorphic_allocator<Url_User>(records(s)).delete_object(u);
}

// One OpenURI request: a URI, or the descriptor passed with the call.
bool portal_open(State& s, const char* member, dbus::Value target, std::span<const int> fds, std::uint64_t token) {
    // on_url_response frees this record. If the request does not start, that callback is not
    // relied on and the record is freed here.
    auto* user = std::pmr::polymorphic_allocator<Url_User>(records(s)).new_object<Url_User>(Url_User{&s, token});
    std::vector<dbus::Value> args{dbus::Value(std::string()), std::move(target)};
    std::vector<portal::Option> options;
    options.push_back({"ask", dbus::Value(false)});
    bool ok = portal::request_start(s.requests, s.conn.get(), "org.freedesktop.portal.OpenURI", member,
                                    portal::on_uri_response, std::move(args), std::move(options), on_url_response, user,
                                    records(s), fds);
    if (!ok) std::pmr::polymorphic_allocator<Url_User>(records(s)).delete_object(user);
    return ok;
}

// Removes entry i, moving the last into its place.
void drop(State& s, std::size_t i) {
    // The order changes, which poll allows for by walking from the back: the entry moved into
    // place i has already been looked at.
    s.openers[i] = s.openers.back();
    s.openers.pop_back();
}

}  // namespace

bool open_url(State& s, std::string_view url, std::uint64_t token) {
    if (s.conn && portal_open(s, "OpenURI", dbus::Value(std::string(url)), {}, token)) {
        debugf(s, "open_url \"%.*s\" through the portal (token %llu)", static_cast<int>(url.size()), url.data(),
               static_cast<unsigned long long>(token));
        return true;
    }
    return url_spawn(s, url, token);
}

bool open_path(State& s, std::string_view path, bool reveal, std::uint64_t token) {
    if (s.conn) {
        std::string p(path);
        // O_PATH names the file without opening it, so a FIFO or a device cannot block the loop.
        int fd = p.find('\0') == std::string::npos ? ::open(p.c_str(), O_PATH | O_CLOEXEC) : (errno = EINVAL, -1);
        struct stat st{};
        if (fd >= 0 && ::fstat(fd, &st) != 0) {
            // close may overwrite errno, and the message below is to name the fstat failure.
            int e = errno;
            ::close(fd);
            fd = -1;
            errno = e;
        }
        if (fd < 0) {
            debugf(s, "open_path \"%s\": cannot open it (%s)", p.c_str(), std::strerror(errno));
        } else {
            const int fds[] = {fd};
            // The 0 is a position in fds, not a descriptor number.
            bool ok = portal_open(s, reveal ? "OpenDirectory" : "OpenFile", dbus::Value(dbus::Unix_Fd{0}), fds, token);
            ::close(fd);
            if (ok) {
                debugf(s, "open_path \"%s\" (reveal %s) through the portal (token %llu)", p.c_str(),
                       reveal ? "true" : "false", static_cast<unsigned long long>(token));
                return true;
            }
        }
    }
    if (!reveal) return url_spawn(s, path, token);
    // The opener is given no file to select, so the folder is opened: "/home/a/b.txt" gives
    // "/home/a", "b.txt" gives "." and "/b.txt" gives an empty text that becomes "/".
    std::size_t cut = path.rfind('/');
    std::string folder = cut == std::string_view::npos ? std::string(".") : std::string(path.substr(0, cut));
    if (folder.empty()) folder = "/";
    return url_spawn(s, folder, token);
}

void poll(State& s) {
    std::int64_t now = s.clock_ns ? s.clock_ns() : now_ns();
    for (std::size_t i = s.openers.size(); i-- > 0;) {
        Opener& o = s.openers[i];
        int status = 0;
        pid_t r = waitpid(o.pid, &status, WNOHANG);
        if (r == o.pid) {
            // A child ended by a signal has no exit code; -1 makes it count as a failure.
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (!o.reported) push(s, platform::Ev_Url{o.token, code == 0});
            debugf(s, "open_url (token %llu): %s exited %d", static_cast<unsigned long long>(o.token), s.opener, code);
            drop(s, i);
        } else if (r < 0 && errno != EINTR) {
            // With an error such as ECHILD the exit status cannot be had any more, so the request
            // is reported as failed. EINTR leaves the entry for the next poll.
            if (!o.reported) push(s, platform::Ev_Url{o.token, false});
            drop(s, i);
        } else if (!o.reported && now - o.started_ns > opener_patience_ns) {
            // A browser started in the foreground: it took the request.
            o.reported = true;
            // The entry stays in the list so that the child is still reaped when it exits, without
            // a second event.
            push(s, platform::Ev_Url{o.token, true});
        }
    }
}

int poll_wait(const State& s, int wait_ms) {
    constexpr int reap_ms = 100;
    if (s.openers.empty()) return wait_ms;
    // A child's exit does not wake a wait on descriptors, so the wait is cut to 100 ms: -1
    // (forever) and 500 become 100, while 20 stays 20.
    return wait_ms < 0 || wait_ms > reap_ms ? reap_ms : wait_ms;
}

void openers_end(State& s) {
    for (const Opener& o : s.openers) {
        // Each child gets up to one second of its own, so three that hang take about three
        // seconds. One still running after that is forgotten, not killed, and no event is pushed
        // here.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        int status = 0;
        while (waitpid(o.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<Opener>().swap(s.openers);
}

}  // namespace xdg
