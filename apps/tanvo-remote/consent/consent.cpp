#include "apps/tanvo-remote/consent/consent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>

#include "dbus/value.hpp"
#include "sys/spawn/spawn.hpp"

namespace remote {

Hub_Mode hub_mode_of(std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.find('\n'), 63));
    if (!text.starts_with("unattended")) return Hub_Mode::Attended;
    if (text.size() == 10) return Hub_Mode::Unattended;
    char c = text[10];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum ? Hub_Mode::Attended : Hub_Mode::Unattended;
}

Fleet_Request fleet_request_of(std::string_view text) {
    Fleet_Request r{hub_mode_of(text), {}};
    std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) return r;
    std::string_view second = text.substr(line_end + 1);
    second = second.substr(0, second.find('\n'));
    for (char c : second) {
        if (r.technician.size() >= 63) break;
        const auto u = static_cast<unsigned char>(c);
        // Letters of any script (UTF-8's bytes), digits, and a few marks of names.
        bool keep = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '.' || c == '-' || c == '_' || c == '@' || c == '\'';
        if (keep) r.technician += c;
    }
    // A letter cut at the bound is dropped whole; a name that isn't UTF-8 is not shown.
    std::size_t cut = r.technician.size();
    while (cut > 0 && (static_cast<unsigned char>(r.technician[cut - 1]) & 0xC0) == 0x80) --cut;
    if (cut > 0 && static_cast<unsigned char>(r.technician[cut - 1]) >= 0xC0 &&
        !dbus::utf8_valid(std::string_view(r.technician).substr(cut - 1)))
        r.technician.resize(cut - 1);
    if (!dbus::utf8_valid(r.technician)) r.technician.clear();
    while (!r.technician.empty() && r.technician.back() == ' ') r.technician.pop_back();
    while (!r.technician.empty() && r.technician.front() == ' ') r.technician.erase(0, 1);
    return r;
}

Fleet_Request take_fleet_request(const std::string& path) {
    if (path.empty()) return {};
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A link planted at the path is not followed; it is removed so it cannot linger.
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
        return {};
    }
    struct stat st{};
    Fleet_Request request;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        request = fleet_request_of(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    ::close(fd);
    ::unlink(path.c_str());
    return request;
}

bool skips_question(Connection c, const Settings& s, Hub_Mode hub) {
    if (c == Connection::Direct) return s.unattended;
    return hub == Hub_Mode::Unattended && s.fleet_unattended.value_or(false);
}

std::string question_text(std::string_view host) {
    return "Allow " + safe_host(host, 127) + " to view and control this computer?";
}

std::string fleet_question_text(std::string_view hub, std::string_view technician) {
    const std::string support = hub.empty() ? std::string("your fleet's support") : "the support of " + safe_host(hub, 127);
    const std::string who = technician.empty() ? support : std::string(technician) + ", of " + support + ",";
    return "Allow " + who + " to view and control this computer?";
}

bool ask(const std::string& question, std::int64_t limit_ms, const std::atomic<bool>* withdrawn) {
    spawn::Options o;
    o.argv = {"notify-send", "-w", "-u", "critical", "-a", "Tanvo Remote", "Remote connection request", question,
              "-A", "allow=Allow", "-A", "deny=Deny"};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto child = spawn::start(o);
    if (!child) return false;
    using clock = std::chrono::steady_clock;
    const clock::time_point until = clock::now() + std::chrono::milliseconds(limit_ms);
    clock::time_point taken_back{};
    bool asked_to_close = false;
    std::string answer;
    int status = 0;
    for (;;) {
        if (::waitpid(child->pid, &status, WNOHANG) == child->pid) break;
        const clock::time_point now = clock::now();
        if (!asked_to_close && (now >= until || (withdrawn && withdrawn->load()))) {
            ::kill(child->pid, SIGINT);
            asked_to_close = true;
            taken_back = now;
        }
        if (asked_to_close && now - taken_back > std::chrono::seconds(2)) {
            ::kill(child->pid, SIGKILL);
            while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        pollfd p{child->out, POLLIN, 0};
        if (::poll(&p, child->out >= 0 ? 1 : 0, 50) > 0) {
            char buf[64];
            ssize_t n = ::read(child->out, buf, sizeof buf);
            if (n > 0 && answer.size() < 63) answer.append(buf, std::size_t(n));
            if (n == 0) {
                ::close(child->out);
                child->out = -1;
            }
        }
    }
    if (child->out >= 0) ::close(child->out);
    return !asked_to_close && answer.starts_with("allow");
}

}  // namespace remote
