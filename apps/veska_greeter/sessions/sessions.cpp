/*
 * Turns a folder of .desktop files into the sessions on offer. For each file sessions_load has
 * read_keys pick the wanted keys as raw text, drops entries that are hidden or cannot be started,
 * then unescapes the name, splits the command and finally sorts the list. An unreadable file costs
 * only itself, while a folder that cannot be listed to its end gives no sessions at all.
 */
#include "apps/veska_greeter/sessions/sessions.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "apps/appdb/exec.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_greeter {

namespace {

constexpr std::size_t entry_max = 1u << 20;

bool path_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// A name with a leading slash is checked as it stands; any other is tried in each PATH folder in
// turn, with a fixed list when PATH is empty.
bool try_exec_found(const std::string& name) {
    if (name.starts_with('/')) return path_exists(name);
    std::string path = xdg::env("PATH");
    if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // For "/usr/bin::/bin" the rounds see /usr/bin, an empty part that is skipped, and /bin;
        // without a further colon the rest becomes empty and the loop ends.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::string full(dir);
        full += '/';
        full += name;
        if (path_exists(full)) return true;
    }
    return false;
}

struct Entry_Keys {
    std::string name, exec, try_exec, desktops;
    bool have_try_exec = false, hidden = false;
};

// When a key is repeated the last value wins, but hidden stays set once any Hidden or NoDisplay is
// true. A translated key such as Name[de] matches none of the names and is ignored.
Entry_Keys read_keys(std::string_view text) {
    Entry_Keys k;
    bool in_group = false;
    conf::each_line(text, conf::Dialect{}, [&](std::string_view line) {
        if (line.starts_with('#')) return;
        if (line.starts_with('[')) {
            // Every group header sets this anew, so keys of other groups, such as an action's own
            // Exec, are not taken for the session's.
            in_group = line == "[Desktop Entry]";
            return;
        }
        if (!in_group) return;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        std::string_view key = conf::trim(line.substr(0, eq)), value = conf::trim(line.substr(eq + 1));
        if (key == "Name")
            k.name = value;
        else if (key == "Exec")
            k.exec = value;
        else if (key == "TryExec")
            k.try_exec = value, k.have_try_exec = true;
        else if (key == "DesktopNames")
            k.desktops = value;
        else if ((key == "Hidden" || key == "NoDisplay") && value == "true")
            k.hidden = true;
    });
    return k;
}

}  // namespace

std::string unescape_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == value.size()) {
            out.push_back(c);
            continue;
        }
        char n = value[++i];
        switch (n) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                out.push_back('\\');
                out.push_back(n);
        }
    }
    return out;
}

bool session_before(const Session& a, const Session& b) {
    bool at = a.id == "tanvo", bt = b.id == "tanvo";
    // Only when exactly one of the two is "tanvo" does the id decide, which keeps this a strict
    // ordering, as sorting requires.
    if (at != bt) return at;
    return a.name < b.name;  // std::string compares bytes as unsigned char
}

int session_index(const std::vector<Session>& sessions, std::string_view id) {
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].id == id) return static_cast<int>(i);
    // An unknown id falls back to the first session in the list.
    return sessions.empty() ? -1 : 0;
}

std::vector<Session> sessions_load(const std::string& folder) {
    std::vector<Session> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        std::string file = it->path().filename().string();
        if (file.size() < 8 || !file.ends_with(".desktop")) continue;
        bool ok = false;
        std::string text = files::read_small_file(it->path().string(), entry_max, &ok);
        if (!ok) continue;
        Entry_Keys k = read_keys(text);
        if (k.hidden || k.exec.empty()) continue;
        // An empty TryExec is treated as if it were absent.
        if (k.have_try_exec && !k.try_exec.empty() && !try_exec_found(unescape_value(k.try_exec))) continue;
        // Exec's value escapes are undone by the splitter itself, as for every desktop entry.
        auto words = appdb::exec_words(k.exec, appdb::Field_Codes::Drop);
        if (!words || words->empty()) continue;
        Session s;
        // Cuts off the 8 bytes of ".desktop": "tanvo.desktop" gives the id "tanvo".
        s.id = file.substr(0, file.size() - 8);
        s.name = k.name.empty() ? s.id : unescape_value(k.name);
        for (auto& w : *words) s.cmd.push_back(std::move(w.text));
        s.desktops = k.desktops;
        // Dropped before the replacement, so "A;B;" becomes "A:B" without a trailing colon.
        if (s.desktops.ends_with(';')) s.desktops.pop_back();
        std::ranges::replace(s.desktops, ';', ':');
        out.push_back(std::move(s));
    }
    // A failed increment can leave the iterator at the end, where the loop stops before its own
    // check; this keeps a partial list from being returned.
    if (ec) return {};
    std::ranges::sort(out, session_before);
    return out;
}

}  // namespace veska_greeter
