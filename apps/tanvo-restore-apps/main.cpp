// tanvo-restore-apps: puts a user's software back from a restore plan, as root through
// pkexec (the backup tool's restore of everything starts it). The plan comes out of a
// backup, so nothing in it is trusted: it is read as the user's own file only, checked
// whole against the plan's rules, and only then does anything change. Standard output
// carries the protocol lines alone ("step", "progress", "report"); everything else goes to
// standard error, which the caller keeps in a log.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "apps/restoreplan/plan.hpp"
#include "apps/tanvo-restore-apps/steps.hpp"

namespace {

void say(const std::string& message) { std::fprintf(stderr, "tanvo-restore-apps: %s\n", message.c_str()); }

struct User {
    uid_t uid = 0;
    std::string name;
};

// The user on whose behalf pkexec started us: PKEXEC_UID, a whole number that names an
// account with a login name. 0 is root, who started pkexec itself (only root can start
// this program as root with that value): root's own restore, whose plan must be root's.
std::optional<User> invoking_user() {
    const char* v = std::getenv("PKEXEC_UID");
    if (!v || !*v) return std::nullopt;
    unsigned long uid = 0;
    const char* end = v + std::char_traits<char>::length(v);
    auto [at, ec] = std::from_chars(v, end, uid);
    if (ec != std::errc() || at != end || uid >= static_cast<unsigned long>(static_cast<uid_t>(-1)))
        return std::nullopt;
    const passwd* pw = ::getpwuid(static_cast<uid_t>(uid));
    if (!pw || !pw->pw_name || !*pw->pw_name) return std::nullopt;
    return User{static_cast<uid_t>(uid), pw->pw_name};
}

// The plan's bytes, read as root only when they are the user's own: a regular file (no
// link followed, no FIFO waited on) owned by the user, in a folder that nobody but the user
// or root can write, and at most 8 MiB.
std::optional<std::string> read_plan_file(const std::string& path, uid_t uid) {
    constexpr std::size_t limit = 8u << 20;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::nullopt;
    struct stat ds{};
    const bool dir_ok = ::fstat(dir, &ds) == 0 && (ds.st_uid == uid || ds.st_uid == 0) && (ds.st_mode & 022) == 0;
    const int fd = dir_ok ? ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    ::close(dir);
    if (fd < 0) return std::nullopt;
    struct stat fs{};
    std::optional<std::string> text;
    if (::fstat(fd, &fs) == 0 && S_ISREG(fs.st_mode) && fs.st_uid == uid) {
        std::string bytes;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > limit) {
                bytes.clear();
                break;
            }
            if (n == 0) {
                text = std::move(bytes);
                break;
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tanvo-restore-apps <plan.json>\n", stderr);
        return 2;
    }
    if (::getuid() != 0) {
        say("tanvo-restore-apps runs as root (through pkexec).");
        return 2;
    }
    const auto user = invoking_user();
    if (!user) {
        say("Started without pkexec: don't know whose restore this is.");
        return 2;
    }
    const auto text = read_plan_file(argv[1], user->uid);
    if (!text) {
        say("Can't read the plan.");
        return 1;
    }
    const auto plan = restoreplan::read_plan(*text);
    if (!plan) {
        say("The plan doesn't read.");
        return 1;
    }
    if (const std::string why = restoreplan::plan_refusal(*plan); !why.empty()) {
        say("The plan was refused: " + why);
        return 1;
    }
    const restoreplan::Report report = restoreapps::restore(*plan, user->name);
    restoreapps::say_line("report", restoreplan::report_json(report));
    return 0;
}
