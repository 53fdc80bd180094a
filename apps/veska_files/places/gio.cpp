// Network listings and mounts through gio: the announced servers, the children of a
// location, guest and password mounts, and typed server addresses.
#include <chrono>
#include <thread>

#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/run/run.hpp"

namespace veska_files {

namespace {

using namespace std::chrono_literals;

File_Entry folder_row(std::string name, std::string target) {
    File_Entry e;
    e.name_lower = lower_name(name);
    e.name = std::move(name);
    e.is_dir = true;
    e.target = std::move(target);
    return e;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    const std::size_t first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

std::vector<std::string> gio_list(std::string_view uri, int limit_s) {
    // "--": an address beginning with "-" is a location, not an option.
    return capture_argv({"gio", "list", "--", std::string(uri)}, limit_s);
}

}  // namespace

bool is_smb_server(std::string_view uri) {
    if (!uri.starts_with("smb://")) return false;
    std::string_view rest = uri.substr(6);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    return !rest.empty() && rest.find('/') == std::string_view::npos;
}

std::vector<File_Entry> parse_net_servers(const std::vector<std::string>& lines) {
    constexpr std::string_view key = "standard::target-uri=";
    std::vector<File_Entry> rows;
    for (std::string_view line : lines) {
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t tab = std::min(line.find('\t', start), line.size());
            std::string_view field = line.substr(start, tab - start);
            start = tab + 1;
            if (!field.starts_with(key) || field.size() == key.size()) continue;
            const std::string_view uri = field.substr(key.size());
            rows.push_back(folder_row(pretty_uri(uri), "uri:" + std::string(uri)));
        }
    }
    return rows;
}

std::vector<File_Entry> network_place_entries() {
    std::vector<File_Entry> rows;
    for (Side_Entry& n : build_network()) rows.push_back(folder_row(std::move(n.label), std::move(n.path)));
    auto servers = [] {
        return parse_net_servers(capture_argv({"gio", "list", "-a", "standard::target-uri", "network:///"}, 8));
    };
    std::vector<File_Entry> found = servers();
    if (found.empty()) {
        // Announcements may come in just after the first look.
        std::this_thread::sleep_for(1200ms);
        found = servers();
    }
    for (File_Entry& e : found) rows.push_back(std::move(e));
    return rows;
}

Uri_Listing uri_entries(std::string_view uri) {
    std::vector<std::string> lines = gio_list(uri, 12);
    if (lines.empty()) {
        mount_anonymous(uri);
        lines = gio_list(uri, 12);
    }
    std::string_view base = uri;
    if (base.ends_with('/')) base.remove_suffix(1);
    Uri_Listing out;
    for (const std::string& line : lines) {
        const std::string_view name = trim(line);
        if (name.empty()) continue;
        out.entries.push_back(
            folder_row(std::string(name), "uri:" + std::string(base) + "/" + uri_escape(name, false)));
    }
    out.needs_auth = out.entries.empty() && is_smb_server(uri);
    return out;
}

void mount_anonymous(std::string_view uri) {
    Sh_Output r = run_secret({"gio", "mount", "--anonymous", "--", std::string(uri)}, "", 20s);
    scrub_bytes(r.text);
}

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

Address remote_address(std::string_view text, bool bare) {
    text = trim(text);
    if (text.empty()) return {};
    if (text.find("://") != std::string_view::npos) return {std::string(text), true};
    std::string rest;
    bool backslashes = true;
    if (text.starts_with("\\\\")) {
        rest = text.substr(2);
    } else if (text.starts_with("//")) {
        rest = text.substr(2);
        backslashes = false;
    } else if (bare && !text.starts_with('/') && !text.starts_with('~') && !text.starts_with('.')) {
        rest = text;
    } else {
        return {};
    }
    if (backslashes)
        for (char& c : rest)
            if (c == '\\') c = '/';
    std::string_view r = rest;
    while (!r.empty() && r.front() == '/') r.remove_prefix(1);
    while (!r.empty() && r.back() == '/') r.remove_suffix(1);
    if (r.empty()) return {};
    Address out{"smb://", true};
    std::size_t slash = r.find('/');
    out.uri += r.substr(0, slash);
    while (slash != std::string_view::npos) {
        r.remove_prefix(slash + 1);
        slash = r.find('/');
        const std::string_view element = r.substr(0, slash);
        if (!element.empty()) out.uri += "/" + uri_escape(element, false);
    }
    return out;
}

}  // namespace veska_files
