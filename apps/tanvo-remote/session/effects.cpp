/*
 * Applies a remote session's side effects on the desktop and takes them back: the session file,
 * notifications, the dpms inhibit and a systemd sleep lock. The sessions counter decides when: the
 * begin that finds 0 applies them, and the end that brings it back to 0 undoes them. end_effects
 * cleans up when serving stops, whatever the count. effects_mutex guards the lock's process id and
 * pipe.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "apps/tanvo-remote/session/server.hpp"
#include "sys/spawn/spawn.hpp"

namespace remote {

// Monotonic, so deadlines survive changes to the wall clock. For example, 5 s and 250,000,000 ns
// give 5250.
std::uint64_t tick_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

namespace {
void detached(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    (void)spawn::start_detached(o);
}

void write_session_file(const std::string& path, const std::string& name) {
    if (path.empty()) return;
    // O_NOFOLLOW makes the open fail if the path ends in a symbolic link; mode 0600 applies only
    // when the file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The client's name, then this server's process id: the bars' Disconnect signals this
    // process alone (panelconf::remote_disconnect).
    std::string line = name + "\n" + std::to_string(::getpid()) + "\n";
    (void)spawn::write_quietly(fd, line.data(), line.size());
    ::close(fd);
}

// The caller holds effects_mutex. Closing the pipe must come first: cat then reads end of file and
// exits, systemd-inhibit follows, and waitpid can return. Both fields go back to -1, so a second
// call does nothing.
void end_inhibitor(Server& s) {
    if (s.inhibitor_pipe >= 0) ::close(s.inhibitor_pipe);
    s.inhibitor_pipe = -1;
    if (s.inhibitor > 0) {
        int status = 0;
        while (::waitpid(s.inhibitor, &status, 0) < 0 && errno == EINTR) {
        }
    }
    s.inhibitor = -1;
}
}  // namespace

void notify(const std::string& title, const std::string& body) {
    detached({"notify-send", "-a", "Tanvo Remote", title.substr(0, 255), body.substr(0, 255)});
}

// Splits at spaces with no quoting: "virtual-output 1920x1080" becomes two arguments after
// tanvo-msg. At most six words pass, and text beyond 127 bytes is cut.
void comp_command(const std::string& words) {
    std::vector<std::string> argv{"tanvo-msg"};
    std::string text = words.substr(0, 127);
    std::size_t i = 0;
    while (i < text.size() && argv.size() < 7) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) argv.push_back(text.substr(i, j - i));
        i = j;
    }
    detached(std::move(argv));
}

void session_begin(Server& s, const std::string& name) {
    // fetch_add returns the count before the addition, so 0 means this is the first session.
    int count = s.sessions.fetch_add(1);
    if (count == 0) {
        write_session_file(s.paths.session, name);
        notify("Remote session started", "Connected from " + name);
        comp_command("dpms inhibit");
        std::lock_guard lock(s.effects_mutex);
        if (s.inhibitor < 0) {
            spawn::Options o;
            // The sleep lock lasts as long as the command it wraps. cat runs until its input
            // closes, so keeping child->in open holds the lock.
            o.argv = {"systemd-inhibit", "--what=sleep", "--who=Tanvo Remote", "--why=Active remote session",
                      "--mode=block", "cat"};
            o.input = spawn::Input::Bytes;
            o.out = spawn::Output::Null;
            o.err = spawn::Output::Null;
            if (auto child = spawn::start(o)) {
                s.inhibitor = child->pid;
                s.inhibitor_pipe = child->in;
            }
        }
    }
    std::printf("  \u25b6 remote session active (%d) \u2014 from %s\n", count + 1, name.c_str());
}

void session_end(Server& s) {
    int count = s.sessions.fetch_sub(1);
    if (count <= 1) {
        // An unmatched end would leave -1, and the next begin would not see 0 and would skip its
        // effects.
        s.sessions = 0;
        if (!s.paths.session.empty()) ::unlink(s.paths.session.c_str());
        notify("Remote session ended", "The remote connection has closed");
        comp_command("dpms uninhibit");
        std::lock_guard lock(s.effects_mutex);
        end_inhibitor(s);
    }
    std::printf("  \u25fc remote session closed (%d active)\n", s.sessions.load());
}

void end_effects(Server& s) {
    if (!s.paths.session.empty()) ::unlink(s.paths.session.c_str());
    if (s.sessions.load() > 0) {
        // Waits for the command, unlike comp_command, because the process is about to exit.
        spawn::Options o;
        o.argv = {"tanvo-msg", "dpms", "uninhibit"};
        o.out = spawn::Output::Null;
        o.err = spawn::Output::Null;
        (void)spawn::run(o, std::chrono::seconds(5));
    }
    std::lock_guard lock(s.effects_mutex);
    end_inhibitor(s);
}

}  // namespace remote
