#include "apps/tanvo-restore-apps/steps.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "sys/spawn/spawn.hpp"

namespace restoreapps {

namespace {

using restoreplan::Plan;
using restoreplan::Report;

constexpr std::size_t batch_size = 25;
constexpr const char* flathub_repo_file = "https://dl.flathub.org/repo/flathub.flatpakrepo";
constexpr const char* sources_folder = "/etc/apt/sources.list.d";

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::string_view(" \t\r\n").find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && std::string_view(" \t\r\n").find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// What apt, its download methods and flatpak say (in the C locale) when a source's host
// can't be reached at all, as opposed to one that answered with an error.
bool says_unreachable(std::string_view said) {
    static constexpr std::string_view phrases[] = {
        "Temporary failure resolving", "Could not resolve", "Network is unreachable", "No route to host",
        "Could not connect to",        "Connection timed out", "Unable to connect",  "Couldn't resolve host",
    };
    return std::ranges::any_of(phrases, [&](std::string_view p) { return said.find(p) != std::string_view::npos; });
}

// Whether apt-get update's lines show it read a source over the network ("Hit:" or "Get:"
// lines for an http or https address): a computer that did is not offline.
bool reached_a_network_source(std::string_view said) {
    for (std::size_t at = 0; at < said.size();) {
        const std::size_t nl = std::min(said.find('\n', at), said.size());
        const std::string_view line = said.substr(at, nl - at);
        at = nl + 1;
        if (!line.starts_with("Hit:") && !line.starts_with("Get:")) continue;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view uri = line.substr(space + 1);
        if (uri.starts_with("http://") || uri.starts_with("https://")) return true;
    }
    return false;
}

struct Tool_Result {
    bool ok = false;           // ran and ended with status 0
    bool unreachable = false;  // it said a host couldn't be reached (apt-get update does so with status 0)
    bool reached_network = false;  // apt-get update read some source over the network
};

// Runs a tool; what it prints goes to our standard error (the log), and is read for whether
// it couldn't reach its sources.
Tool_Result run_tool(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = o.err = spawn::Output::Fd;
    const int said_fd = ::memfd_create("tanvo-restore-apps-tool", MFD_CLOEXEC);
    o.out_fd = o.err_fd = said_fd >= 0 ? said_fd : STDERR_FILENO;
    auto r = spawn::run(o);
    Tool_Result result{r && r->exit.exited && r->exit.code == 0, false};
    if (said_fd < 0) return result;
    std::string said;
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(said_fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(STDERR_FILENO, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += w;
        }
        // Only the tail is read for the host's word: apt says it last.
        said.append(buf, static_cast<std::size_t>(n));
        if (said.size() > (1u << 20)) said.erase(0, said.size() - (1u << 19));
    }
    ::close(said_fd);
    result.unreachable = says_unreachable(said);
    result.reached_network = reached_a_network_source(said);
    return result;
}

// Whether the tool ran and ended with status 0; what it prints goes to our standard error.
bool run(std::vector<std::string> argv) { return run_tool(std::move(argv)).ok; }

// What the tool printed on its standard output; empty when it couldn't start.
std::string capture(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o);
    return r ? r->out : std::string();
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// A new root-owned file of mode 0644 whatever the umask; it must not exist yet, so nothing
// planted at the path is followed.
bool write_new_file(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

std::optional<std::string> unbase64(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

void put_back_source(const restoreplan::Source& s, Report& report) {
    const std::string path = std::string(sources_folder) + "/" + s.name;
    if (exists(path)) return;
    for (const auto& k : s.keys) {
        if (exists(k.path)) continue;
        const auto bytes = unbase64(k.data);
        if (!bytes) continue;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(k.path).parent_path(), ec);
        (void)write_new_file(k.path, *bytes);
    }
    std::error_code ec;
    std::filesystem::create_directories(sources_folder, ec);
    if (write_new_file(path, s.text)) report.sources_added.push_back(s.name);
}

enum class Verdict : std::uint8_t { Already, Unavailable, Install };

// apt-cache's word on one package. Its answer must be about that package alone (the first
// line exactly "NAME:"): a name apt would read as a pattern gets none of ours.
Verdict verdict_of(const std::string& package, std::string_view policy) {
    std::string_view first = policy;
    while (!first.empty()) {
        const std::size_t nl = first.find('\n');
        std::string_view line = trim(first.substr(0, nl));
        if (!line.empty()) {
            first = line;
            break;
        }
        first = nl == std::string_view::npos ? std::string_view{} : first.substr(nl + 1);
    }
    const std::string installed = policy_field(policy, "Installed:");
    if (!installed.empty() && installed != "(none)") return Verdict::Already;
    const std::string candidate = policy_field(policy, "Candidate:");
    if (first != package + ":" || candidate.empty() || candidate == "(none)") return Verdict::Unavailable;
    return Verdict::Install;
}

std::vector<std::string> install_argv(std::span<const std::string> packages) {
    std::vector<std::string> argv = {"apt-get", "install", "-y", "-q", "-o", "Dpkg::Options::=--force-confold"};
    argv.insert(argv.end(), packages.begin(), packages.end());
    return argv;
}

void install_packages(const std::vector<std::string>& wanted, Report& report) {
    const std::size_t total = wanted.size();
    for (std::size_t start = 0; start < total; start += batch_size) {
        const std::size_t end = std::min(start + batch_size, total);
        say_line("progress", std::to_string(start * 100 / total));
        char step[64];
        std::snprintf(step, sizeof step, "Installing apps (%zu of %zu)", end, total);
        say_line("step", step);
        const std::span<const std::string> batch(wanted.data() + start, end - start);
        if (run(install_argv(batch))) {
            report.installed.insert(report.installed.end(), batch.begin(), batch.end());
            continue;
        }
        for (const std::string& one : batch) {
            const Tool_Result r = run_tool(install_argv({&one, 1}));
            (r.ok ? report.installed : r.unreachable ? report.unreachable : report.failed).push_back(one);
        }
    }
    say_line("progress", "100");
}

}  // namespace

void say_line(std::string_view keyword, std::string_view payload) {
    std::string line;
    line.reserve(keyword.size() + payload.size() + 2);
    line.append(keyword).append(" ").append(payload).append("\n");
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string policy_field(std::string_view text, std::string_view label) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        if (line.starts_with(label)) return std::string(trim(line.substr(label.size())));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    return {};
}

Report restore(const Plan& plan, const std::string& user) {
    // pkexec keeps the caller's language: apt's words must be its own ("Installed:").
    ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
    ::setenv("APT_LISTCHANGES_FRONTEND", "none", 1);
    ::setenv("LC_ALL", "C", 1);
    ::unsetenv("LANGUAGE");
    Report report;

    say_line("step", "Getting ready");
    (void)run({"dpkg", "--configure", "-a"});
    for (const auto& arch : plan.arches)
        if (capture({"dpkg", "--print-foreign-architectures"}).find(arch) == std::string::npos)
            (void)run({"dpkg", "--add-architecture", arch});
    for (const auto& source : plan.sources) put_back_source(source, report);

    say_line("step", "Reading the software sources");
    // Offline, a package the lists don't name may still be in the sources: it isn't called
    // gone. A source that is down while others answer doesn't make the computer offline.
    const Tool_Result update = run_tool({"apt-get", "update", "-q"});
    const bool sources_unreachable = update.unreachable && !update.reached_network;
    std::vector<std::string> wanted;
    for (const auto& package : plan.packages) {
        switch (verdict_of(package, capture({"apt-cache", "policy", package}))) {
        case Verdict::Already: report.already.push_back(package); break;
        case Verdict::Unavailable:
            (sources_unreachable ? report.unreachable : report.unavailable).push_back(package);
            break;
        case Verdict::Install: wanted.push_back(package); break;
        }
    }
    install_packages(wanted, report);

    if (!plan.flatpaks.empty()) {
        say_line("step", "Installing Flatpak apps");
        for (const auto& f : plan.flatpaks) {
            if (f.remote == "flathub")
                (void)run({"flatpak", "remote-add", "--system", "--if-not-exists", "flathub", flathub_repo_file});
            const std::string ref = f.branch.empty() ? f.id : f.id + "//" + f.branch;
            const Tool_Result r = run_tool({"flatpak", "install", "--system", "--noninteractive", "-y", f.remote, ref});
            (r.ok ? report.flatpaks : r.unreachable ? report.unreachable : report.flatpaks_failed).push_back(f.id);
        }
    }

    for (const auto& group : plan.groups) {
        if (capture({"getent", "group", group}).empty()) continue;
        const std::string in = " " + std::string(trim(capture({"id", "-Gn", user}))) + " ";
        if (in.find(" " + group + " ") != std::string::npos) continue;
        if (run({"usermod", "-aG", group, user})) report.groups_added.push_back(group);
    }
    return report;
}

}  // namespace restoreapps
