/*
 * Walks the application folders, parses desktop entries into applets, and pairs the result with
 * the application database's list for the loop thread. A scan passes one set of seen ids through
 * every folder and subfolder, so the order of `dirs` settles which file owns an id. The job
 * publishes a finished App_Db in one message and does not touch it afterwards. Finding the folders
 * to watch is separate and only asks the file system what exists.
 */
#include "apps/tanvo_shell/core/apps.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <unordered_set>

#include "apps/appdb/exec.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/core/msg.hpp"

namespace tanvo_shell {

namespace {

constexpr std::size_t entry_max = 1 << 20;

// One desktop entry as an applet; false when it is none.
bool applet_of(std::string_view text, std::string_view id, Applet_Entry& out) {
    // The views below point into `text`; only the final assignment to `out` copies, so `out` may
    // outlive the text.
    bool in_main = false, applet = false, hidden = false, have_name = false;
    std::string_view name, exec, type;
    conf::each_line(text, {}, [&](std::string_view line) {
        if (line.front() == '#') return;
        if (line.front() == '[') {
            // Any other group header ends the main group, so the Name or Exec of an action group
            // can't replace the entry's own.
            in_main = line == "[Desktop Entry]";
            return;
        }
        if (!in_main) return;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        // Keys are compared whole, so a translated "Name[de]" is ignored. The first Name wins; for
        // the other keys the last line does.
        std::string_view key = conf::trim(line.substr(0, eq)), value = conf::trim(line.substr(eq + 1));
        if (key == "X-Tanvo-Applet")
            applet = value == "true";
        else if (key == "Hidden")
            hidden = value == "true";
        else if (key == "Name" && !have_name)
            name = value, have_name = true;
        else if (key == "Exec")
            exec = value;
        else if (key == "Type")
            type = value;
    });
    if (!applet || hidden || type != "Application" || exec.empty()) return false;
    out = {std::string(have_name && !name.empty() ? name : id), appdb::clean_exec(exec)};
    return true;
}

void scan_dir(Applet_Table& out, const std::string& dir, const std::string& prefix, int depth,
              std::unordered_set<std::string>& seen) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    // The names are gathered and the folder closed before descending, so recursion never holds
    // more than one directory open.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        struct stat st{};
        // stat follows links: a linked entry or folder counts as its target, and a dangling link
        // is skipped.
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The top folder is depth 0, so folders down to depth 3 are read. The limit also ends
            // a loop of linked folders. Each folder name joins the id: "kde/clock.desktop" becomes
            // "kde-clock".
            if (depth != 3) scan_dir(out, path, prefix + n + "-", depth + 1, seen);
            continue;
        }
        constexpr std::string_view suffix = ".desktop";
        if (!S_ISREG(st.st_mode) || n.size() <= suffix.size() || !n.ends_with(suffix)) continue;
        std::string id = prefix + n.substr(0, n.size() - suffix.size());
        // The id is claimed before the file is read, so an unreadable or hidden entry still
        // shadows a later one with the same id.
        if (!seen.insert(id).second) continue;
        bool ok = false;
        std::string text = files::read_small_file(path, entry_max, &ok);
        // A plain text search spares the parse for entries that never mention the key.
        if (!ok || text.find("X-Tanvo-Applet") == std::string::npos) continue;
        Applet_Entry entry;
        if (applet_of(text, id, entry)) out[id] = std::move(entry);
    }
}

}  // namespace

Applet_Table scan_applets(const std::vector<std::string>& dirs) {
    Applet_Table out;
    std::unordered_set<std::string> seen;
    for (const std::string& dir : dirs) scan_dir(out, dir, "", 0, seen);
    return out;
}

std::vector<std::string> watch_dirs(const std::vector<std::string>& dirs) {
    std::vector<std::string> out;
    for (std::string d : dirs) {
        while (d.size() > 1 && d.ends_with('/')) d.pop_back();
        // Each round cuts the last component: a missing "/opt/x/apps" becomes "/opt/x", then
        // "/opt", then "/". A relative path with no slash left becomes empty and is dropped below.
        while (!d.empty() && d != "/") {
            struct stat st{};
            if (::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
            std::size_t slash = d.rfind('/');
            d = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : d.substr(0, slash);
        }
        if (d.empty() || d == "/" || std::ranges::find(out, d) != out.end()) continue;
        out.push_back(std::move(d));
    }
    return out;
}

void apps_scan_work(veska::Job& job) {
    appdb::scan_apps(1);  // the entries' icon files, of any size
    auto db = std::make_shared<App_Db>();
    db->list = appdb::apps();
    // Uses the folders recorded in the list when there are any, so the applets come from the same
    // places as the applications.
    db->applets = scan_applets(db->list->dirs.empty() ? appdb::app_dirs() : db->list->dirs);
    if (veska::job_stopped(job)) return;
    veska::job_post(job, Msg{Apps_Scanned{std::move(db)}});
}

}  // namespace tanvo_shell
