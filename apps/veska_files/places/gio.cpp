// Mounts through gio with a user name and password (the listings of network places are
// the listing job's, in listing/virtual.cpp).
#include <chrono>

#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/run/run.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_files {

using namespace std::chrono_literals;

void mount_with_password(std::string_view uri, std::string_view user, std::string_view password) {
    // gio asks for the user, for an smb share the domain (left empty), and the password, one
    // line each; other kinds ask no domain, and an empty line there would be the password.
    const bool domain = uri.size() >= 6 && lower_name(uri.substr(0, 6)) == "smb://";
    std::string answers;
    answers.reserve(user.size() + password.size() + 3);
    answers += user;
    answers += domain ? "\n\n" : "\n";
    answers += password;
    answers += '\n';
    Sh_Output r = run_secret({"gio", "mount", "--", std::string(uri)}, answers, 30s);
    scrub_bytes(r.text);
    scrub_bytes(answers);
}

void mount_anonymous(std::string_view uri) {
    run_secret({"gio", "mount", "--anonymous", "--", std::string(uri)}, {}, 20s);
}

namespace {

// One gio unmount, judged by its exit status: "" when done, else gio's reason.
std::string unmount_once(std::string_view uri, bool force) {
    const std::string line =
        std::string("exec gio mount ") + (force ? "-uf" : "-u") + " -- " + spawn::sh_quote(uri) + " </dev/null";
    Sh_Output out = run_sh_secret(line, {}, 12s);
    if (out.ok()) return {};
    std::string reason = "gio couldn't unmount it";
    for (std::string_view l : out_lines(out.text)) {
        if (l.size() <= 3 || !l.starts_with("gio:")) continue;
        const std::size_t at = l.rfind(": ");
        reason = std::string(at == std::string_view::npos ? l : l.substr(at + 2));
    }
    return reason;
}

}  // namespace

std::string share_unmount(std::string_view uri) {
    std::string reason = unmount_once(uri, false);
    if (!reason.empty() && lower_name(reason).find("busy") != std::string::npos) reason = unmount_once(uri, true);
    return reason;
}

}  // namespace veska_files
