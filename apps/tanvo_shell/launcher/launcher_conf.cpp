/*
 * Reads launcher.conf into s.launcher and writes back the two lists the shell changes itself, the
 * pins and the recent apps. Lists are comma-separated text: join makes it and launcher_list takes
 * it apart again. launcher_read_conf must run before the other functions here are useful, since it
 * fills the pins, the recent list and the pins_set flag. The last part builds a shell command that
 * copies an app's desktop file to the desktop folder.
 */
#include "apps/tanvo_shell/launcher/launcher_conf.hpp"

#include <yyjson.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "apps/appdb/appdb.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/launchsearch/search.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace tanvo_shell {

namespace {

// Items are written as they are, so one that holds a comma would come back from launcher_list as
// two.
std::string join(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

// Replaces only this key's lines in the file. A failed write is reported on stderr, and the list
// in memory stays in force.
void write_key(const std::string& path, std::string_view key, const std::vector<std::string>& list) {
    std::string block = std::string(key) + " = " + join(list) + "\n";
    if (!conf::replace_keys(path, {key}, block)) std::fprintf(stderr, "tanvo-shell: couldn't write %s\n", path.c_str());
}

// The older config.json's "recent" array: its non-empty strings, at most eight.
std::vector<std::string> json_recent(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    std::vector<std::string> out;
    if (!ok) return out;
    // A file that isn't valid JSON gives no document and so an empty list, the same as a file that
    // can't be read.
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    if (!doc) return out;
    yyjson_val* recent = yyjson_obj_get(yyjson_doc_get_root(doc), "recent");
    if (yyjson_is_arr(recent)) {
        std::size_t i, n;
        yyjson_val* v;
        yyjson_arr_foreach(recent, i, n, v) {
            if (out.size() == 8) break;
            // The strings belong to the document, so they are copied before it is freed below.
            if (yyjson_is_str(v) && yyjson_get_len(v) > 0) out.emplace_back(yyjson_get_str(v), yyjson_get_len(v));
        }
    }
    yyjson_doc_free(doc);
    return out;
}

}  // namespace

// The return value tells an absent key from one that is present but empty, which the callers treat
// differently. "a, ,b," gives a and b.
bool launcher_list(std::vector<std::string>& list, const std::string& path, std::string_view key) {
    list.clear();
    auto value = conf::get(path, key);
    if (!value) return false;
    std::string_view v = *value;
    while (true) {
        std::size_t comma = v.find(',');
        // Without a comma left, find returns npos and substr takes the whole rest, so the last
        // item needs no case of its own.
        std::string_view item = conf::trim(v.substr(0, comma));
        if (!item.empty()) list.emplace_back(item);
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
    }
    return true;
}

void launcher_read_conf(State& s) {
    Launcher_State& l = s.launcher;
    const std::string& path = l.conf_path;
    auto get = [&](std::string_view key) { return conf::get(path, key); };
    auto mode = get("launcher_mode");
    std::string_view m = mode ? conf::trim(*mode) : std::string_view{};
    // The mode words are matched in exact case, unlike the engine name below. A missing or unknown
    // word means Spotlight.
    l.mode = m == "startmenu" || m == "start" || m == "1" ? Launcher_Mode::Start_Menu : Launcher_Mode::Spotlight;
    auto web = get("web_search");
    // Web search is on unless the key is present and reads as false.
    l.web_search = !(web && conf::boolean(*web) == false);
    auto engine = get("search_engine");
    std::string e = launchsearch::lower(engine ? conf::trim(*engine) : std::string_view{});
    l.engine = e == "google"   ? Search_Engine::Google
               : e == "brave"  ? Search_Engine::Brave
               : e == "kagi"   ? Search_Engine::Kagi
               : e == "custom" ? Search_Engine::Custom
                               : Search_Engine::DuckDuckGo;
    auto url = get("search_url");
    l.search_url = url ? std::string(conf::trim(*url)) : std::string();
    launcher_list(l.folders, path, "folders");
    l.pins_set = launcher_list(l.pins, path, "pins");
    // Once the key exists, even with an empty list, config.json is no longer consulted. Otherwise
    // its list is taken over and saved at once, so the next read finds it here.
    if (launcher_list(l.recent, path, "recent")) return;
    std::vector<std::string> old = json_recent(s.conf_dir + "/config.json");
    if (old.empty()) return;
    l.recent = std::move(old);
    launcher_save_recent(l);
}

void launcher_save_recent(const Launcher_State& l) {
    write_key(l.conf_path, "recent", l.recent);
}

// While no pins are written, the defaults are worked out on each call, so a default app that gets
// installed later shows up by itself.
std::vector<std::string> launcher_pins(const State& s) {
    if (s.launcher.pins_set) return s.launcher.pins;
    std::vector<std::string> out;
    for (std::string_view id : panelconf::desktop_pin_ids)
        if (apps_lookup(s, id)) out.emplace_back(id);
    return out;
}

// Starts from the pins in force, so the first change also writes the defaults down. With defaults
// a, b and c, unpinning b stores "a, c", and later installs no longer alter the list. A new pin
// goes last.
void launcher_toggle_pin(State& s, std::string_view id) {
    std::vector<std::string> pins = launcher_pins(s), next;
    bool had = false;
    for (std::string& p : pins) {
        if (p == id) {
            had = true;
            continue;
        }
        next.push_back(std::move(p));
    }
    if (!had) next.emplace_back(id);
    s.launcher.pins = std::move(next);
    // Without this flag, launcher_pins would go on returning the defaults.
    s.launcher.pins_set = true;
    write_key(s.launcher.conf_path, "pins", s.launcher.pins);
}

std::string launcher_to_desktop_line(std::string_view home, std::string_view id,
                                     const std::vector<std::string>& app_dirs) {
    // The id becomes a file name, so a slash or a dot name, which would lead to another folder, is
    // refused.
    if (home.empty() || id.empty() || id.find('/') != std::string_view::npos || id == "." || id == "..") return {};
    // $1 the home folder, $2 the id, then the application folders in their order.
    constexpr std::string_view script =
        "d=\"$1/Desktop\"; i=\"$2\"; shift 2; mkdir -p -- \"$d\" || exit 1; "
        "for a in \"$@\"; do "
        "f=\"$a/$i.desktop\"; [ -f \"$f\" ] || continue; "
        "t=\"$d/$i.desktop\"; cp -f -- \"$f\" \"$t\" && chmod +x -- \"$t\" || exit 1; "
        "gio set -t string \"$t\" metadata::trusted true 2>/dev/null; exit 0; done";
    // With sh -c, the word after the script becomes $0, so the home folder lands in $1 and the id
    // in $2, as the script expects. After its shift 2, "$@" holds just the application folders. A
    // failing gio call doesn't matter, because exit 0 follows it.
    std::string line = "sh -c " + shell_quote(script) + " tanvo-desktop " + shell_quote(home) + " " + shell_quote(id);
    // The order of the folders decides which copy wins. An empty folder is skipped, since the
    // script would otherwise look in the root folder.
    for (const std::string& dir : app_dirs)
        if (!dir.empty()) line += " " + shell_quote(dir);
    return line;
}

veska::Cmd<Msg> launcher_to_desktop(const State& s, std::string_view id) {
    // The folders the launcher's list came from: an entry found only through XDG_DATA_DIRS
    // (a staged prefix, a Flatpak export) is found here too.
    std::vector<std::string> dirs = s.apps && s.apps->list ? s.apps->list->dirs : appdb::app_dirs();
    std::string line = launcher_to_desktop_line(xdg::home(), id, dirs);
    // An empty line means the home folder or the id was unusable, so nothing is started.
    if (line.empty()) return {};
    return launch(line);
}

}  // namespace tanvo_shell
