// store-apt VERB [OPERAND]: the privileged apt helper. Runs as root through pkexec; installs,
// removes and upgrades Debian packages with apt-get, its progress on standard output in
// apt's status-fd form, apt's errors on standard error, everything also in its log.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/apthelper/apthelper.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

constexpr const char* usage =
    "usage: store-apt install|remove|upgrade PACKAGE\n"
    "       store-apt install-deb /PATH/TO/FILE.deb\n"
    "       store-apt full-upgrade\n";

int log_fd = -1;

void to_log(std::string_view text) {
    if (log_fd >= 0 && ::write(log_fd, text.data(), text.size()) < 0) {
        // The log is a record, not the work: a full disk does not stop an install.
    }
}

// Says `text` on standard error and in the log.
void say(const std::string& text) {
    std::string line = "store-apt: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    to_log(line);
}

// Copies the child's output to ours and to the log as it comes.
void relay(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    const int to[2] = {1, 2};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (spawn::write_quietly(to[i], buf, std::size_t(n)) < 0) {
                // The caller went away; apt goes on and the log keeps what it says.
            }
            to_log({buf, std::size_t(n)});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!apthelper::args_ok(args)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (::geteuid() != 0) {
        std::fputs("store-apt: this runs as root, through pkexec\n", stderr);
        return 1;
    }
    const char* log_path = std::getenv("TANVO_STORE_APT_LOG");
    if (!log_path || !*log_path || ::getenv("PKEXEC_UID")) log_path = apthelper::helper_log;
    log_fd = ::open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    {
        char when[64] = "";
        time_t now = ::time(nullptr);
        tm t{};
        if (::localtime_r(&now, &t)) ::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
        std::string head = std::string("== ") + when + " store-apt";
        for (const std::string& a : args) head += " " + a;
        to_log(head + "\n");
    }
    std::vector<std::string> env = spawn::env_with(std::vector<std::string>{"DEBIAN_FRONTEND=noninteractive"});

    // A removal, or an upgrade that would remove, never takes a part of the desktop away.
    if (args[0] == "remove" || args[0] == "full-upgrade") {
        for (const std::string& p : apthelper::preview(args).remove) {
            if (!apthelper::desktop_package(p)) continue;
            say("It would remove " + p + ", a part of the desktop; nothing was changed.");
            return 3;
        }
    }

    spawn::Options o;
    o.argv = apthelper::apt_get_argv(args, false);
    o.env = env;
    o.out = o.err = spawn::Output::Capture;
    auto child = spawn::start(o);
    if (!child) {
        say("apt-get couldn't be run: " + spawn::failure_text(child.error()));
        return 100;
    }
    relay(child->out, child->err);
    ::close(child->out);
    ::close(child->err);
    int ws = 0;
    while (::waitpid(child->pid, &ws, 0) < 0 && errno == EINTR) {
    }
    spawn::Exit e = spawn::exit_of(ws);
    int status = e.exited ? e.code : 100;
    to_log("== exit " + std::to_string(status) + "\n");
    return status;
}
