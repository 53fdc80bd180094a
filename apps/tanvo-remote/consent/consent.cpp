#include "apps/tanvo-remote/consent/consent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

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

Hub_Mode take_hub_mode(const std::string& path) {
    if (path.empty()) return Hub_Mode::None;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A link planted at the path is not followed; it is removed so it cannot linger.
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
        return Hub_Mode::None;
    }
    struct stat st{};
    Hub_Mode mode = Hub_Mode::None;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        char buf[64];
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        mode = hub_mode_of(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    ::close(fd);
    ::unlink(path.c_str());
    return mode;
}

bool skips_question(Connection c, const Settings& s, Hub_Mode hub) {
    if (c == Connection::Direct) return s.unattended;
    return hub == Hub_Mode::Unattended && s.fleet_unattended.value_or(false);
}

std::string question_text(std::string_view host) {
    return "Allow " + safe_host(host, 127) + " to view and control this computer?";
}

bool ask(std::string_view host, std::int64_t limit_ms, const std::atomic<bool>* withdrawn) {
    spawn::Options o;
    o.argv = {"notify-send", "-w", "-u",        "critical",    "-a", "Tanvo Remote", "Remote connection request",
              question_text(host), "-A", "allow=Allow", "-A", "deny=Deny"};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.capture_max = 63;
    o.cancel = withdrawn;
    auto r = spawn::run(o, std::chrono::milliseconds(limit_ms));
    return r && r->out.starts_with("allow");
}

}  // namespace remote
