/*
 * Turns the password database and the desktop entries of two folders into the lists the login
 * screen offers. Both kinds of text are walked with conf::each_line, and a line or file that does
 * not qualify is skipped without an error. users_of and load_sessions each end in a fallback
 * entry, so callers may take the first element unchecked, while scan_session_dir alone may append
 * nothing. Entries of one folder come in readdir's order, so default_session looks by name and not
 * by position.
 */
#include "apps/morrin_greeter/sessions/sessions.hpp"

#include <dirent.h>

#include <charconv>
#include <memory>

#include "apps/appdb/exec.hpp"
#include "apps/conf/conf.hpp"
#include "apps/morrin_greeter/util/roots.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_greeter {

namespace {

constexpr std::size_t file_max = 4u << 20;

// Empty fields are kept, the last one too: "a::" gives "a", "" and "". An account line ending in a
// colon therefore still has its seventh field, an empty shell.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t c = line.find(':');
        out.push_back(line.substr(0, c));
        if (c == std::string_view::npos) return out;
        line.remove_prefix(c + 1);
    }
}

}  // namespace

std::vector<User> users_of(std::string_view text) {
    std::vector<User> out;
    conf::each_line(text, conf::Dialect{}, [&](std::string_view line) {
        std::vector<std::string_view> f = fields(line);
        if (f.size() < 7) return;
        std::optional<long long> uid = conf::whole_number(f[2]);
        if (!uid || *uid < 1000 || *uid > 60000) return;
        if (f[6].ends_with("nologin") || f[6].ends_with("false")) return;
        // Without a comma find gives npos and substr takes the whole field. " , ," is cut to one
        // space, trims to nothing and so falls back to the account name.
        std::string_view real = conf::trim(f[4].substr(0, f[4].find(',')));
        out.push_back({std::string(f[0]), std::string(real.empty() ? f[0] : real)});
    });
    if (out.empty()) out.push_back({"", "User"});
    return out;
}

std::vector<User> enumerate_users() {
    bool ok = false;
    std::string text = files::read_small_file(system_path("/etc/passwd"), file_max, &ok);
    return users_of(ok ? std::string_view(text) : std::string_view());
}

void scan_session_dir(const std::string& dir, std::string_view suffix, std::vector<Session>& out) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return;
    while (dirent* e = ::readdir(d.get())) {
        std::string_view file = e->d_name;
        if (file.size() < 8 || !file.ends_with(".desktop")) continue;
        bool ok = false;
        std::string text = files::read_small_file(dir + "/" + std::string(file), file_max, &ok);
        if (!ok) continue;
        // Both are views into `text`, which lives for this round of the loop only; what is kept
        // must be copied into the Session.
        std::optional<std::string_view> name, exec;
        conf::each_line(text, conf::Dialect{}, [&](std::string_view line) {
            if (line.size() < 5) return;
            // The first match wins, and a translated key such as "Name[de]=" does not start with
            // "Name=", so it is never taken.
            if (!name && line.starts_with("Name=")) name = conf::trim(line.substr(5));
            if (!exec && line.starts_with("Exec=")) exec = conf::trim(line.substr(5));
        });
        if (!exec || exec->empty()) continue;
        auto words = appdb::exec_words(*exec, appdb::Field_Codes::Drop);
        if (!words || words->empty()) continue;
        Session s;
        // Without a Name the file's own name serves, less the 8 characters of ".desktop":
        // "quoted.desktop" becomes "quoted (Wayland)".
        s.name = std::string(name ? *name : file.substr(0, file.size() - 8)) + std::string(suffix);
        for (appdb::Exec_Word& w : *words) s.cmd.push_back(std::move(w.text));
        out.push_back(std::move(s));
    }
}

std::vector<Session> load_sessions() {
    std::vector<Session> out;
    scan_session_dir(system_path("/usr/share/wayland-sessions"), " (Wayland)", out);
    scan_session_dir(system_path("/usr/share/xsessions"), " (X11)", out);
    if (out.empty()) out.push_back({"Tanvo", {"tanvo-session"}});
    return out;
}

int default_session(const std::vector<Session>& sessions) {
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].name.contains("Tanvo") && sessions[i].name.contains("Wayland")) return int(i);
    return 0;
}

}  // namespace morrin_greeter
