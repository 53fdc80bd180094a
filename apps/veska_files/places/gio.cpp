// Mounts through gio with a user name and password (the listings of network places are
// the listing job's, in listing/virtual.cpp).
#include <chrono>

#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/run/run.hpp"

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

}  // namespace veska_files
