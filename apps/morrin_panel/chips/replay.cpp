// The replay recorder as the panel sees it: its settings and state files, the chip's
// words, and starting it for a game.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/tanvo-replay/replay.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "wl/process.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// Reads the replay recorder's settings and state files afresh on each call and turns them into the
// chip's text or a decision to start the recorder. Two paths lead to a start: replay_fs_edge takes
// the app id from a file when a window goes full screen, and replay_autostart takes it from the
// window list. Both must pass autostart_on and the allowlist, and both set replay_autostarted,
// without which leaving full screen asks for no pause.
std::optional<std::string> read_file(const std::string& path) {
    if (path.empty()) return std::nullopt;
    bool ok = false;
    std::string text = files::read_small_file(path, 1u << 20, &ok);
    if (!ok) return std::nullopt;
    return text;
}

// The views point into `text`, which must outlive them. Blank lines keep their place, so callers
// can go by line number, and a final newline adds no extra line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        out.push_back(conf::trim(text.substr(0, nl)));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The comparison is exact: "True" or "yes" leaves autostart off, as does a missing folder.
bool autostart_on(const Replay_Paths& rp) {
    return replay_conf_get(rp, "enabled") == "true" && replay_conf_get(rp, "autostart_games") == "true" &&
           !replay_conf_get(rp, "folder").empty();
}

// Adds the app to the list of apps seen full screen (at most 41 lines), once. The app id
// is any program's choice: it is written as data, never through a shell.
void remember_seen(const std::string& path, std::string_view app) {
    // Returns plain values and no views, so it can be given a temporary string.
    auto seen = [&](std::string_view text) {
        std::vector<std::string_view> l = lines_of(text);
        return std::pair{std::ranges::find(l, app) != l.end(), l.size()};
    };
    if (auto [found, n] = seen(read_file(path).value_or("")); found || n > 40) return;
    // O_NOFOLLOW refuses a symbolic link as the file, and O_APPEND puts the new line at the end
    // even if the file has grown. A missing parent folder is not created: the open fails and
    // nothing is remembered.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The file may have changed since the first look, so the decision is made again on what the
    // open descriptor holds.
    std::string now;
    char buf[4096];
    for (ssize_t r; (r = ::pread(fd, buf, sizeof buf, off_t(now.size()))) > 0 && now.size() < (1u << 20);)
        now.append(buf, std::size_t(r));
    // With 40 lines there is still room for one more; with 41 nothing is added.
    if (auto [found, n] = seen(now); !found && n <= 40) {
        std::string line = std::string(app) + "\n";
        [[maybe_unused]] ssize_t w = ::write(fd, line.data(), line.size());
    }
    ::close(fd);
}

}  // namespace

Replay_Paths replay_paths() {
    std::string runtime = xdg::runtime_dir();
    replay::Paths paths = replay::paths_of(xdg::home(), runtime);
    std::string cache = xdg::cache_home();
    return {.conf = paths.conf,
            .state = paths.state,
            .paused = paths.paused,
            .capmode = paths.capmode,
            .fs = runtime.empty() ? "" : runtime + "/tanvo-fs",
            .seen = cache.empty() ? "" : cache + "/tanvo/fullscreen-seen"};
}

std::string replay_conf_get(const Replay_Paths& rp, std::string_view key) {
    return replay::conf_get(read_file(rp.conf).value_or(""), key);
}

bool replay_allowed(const Replay_Paths& rp, std::string_view app_id) {
    // An item between two commas trims to nothing and would otherwise match an empty app id.
    if (app_id.empty()) return false;
    std::string list = replay_conf_get(rp, "game_allowlist");
    std::string_view rest = list;
    while (true) {
        std::size_t comma = rest.find(',');
        // Compared before the comma check, so the last item, which has no comma after it, counts
        // too.
        if (lower(conf::trim(rest.substr(0, comma))) == app_id) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

// Uses the state file's first line (pid), third (folder holding the marks) and fifth (minutes). A
// missing file or blank first line means not running.
Replay_Info replay_info(const Replay_Paths& rp, std::string_view proc) {
    auto text = read_file(rp.state);
    if (!text) return {};
    std::vector<std::string_view> l = lines_of(*text);
    if (l.empty() || l[0].empty()) return {};
    Replay_Info r;
    // The pause file counts by being there, whatever it holds. While it exists the pid is not
    // checked, so the chip stays even with the process gone.
    r.paused = read_file(rp.paused).has_value();
    if (!r.paused) {
        auto pid = conf::whole_number(l[0]);
        std::string entry = pid ? procfs::pid_entry(*pid) : std::string();
        if (entry.empty() || ::access((std::string(proc) + "/" + entry).c_str(), F_OK) != 0) return {};
    }
    auto minutes = l.size() > 4 ? conf::whole_number(l[4]) : std::nullopt;
    // Five minutes gives 300 s; a missing, malformed or non-positive number gives 900 s.
    r.window_s = minutes && *minutes > 0 ? int(*minutes) * 60 : 900;
    if (l.size() > 2 && !l[2].empty())
        if (auto marks = read_file(std::string(l[2]) + "/marks")) r.marks = replay::marks_in(*marks);
    r.running = true;
    return r;
}

std::string replay_label(const Replay_Info& r, bool whole_screen) {
    std::string label = whole_screen ? "Screen" : "REC";
    if (r.marks > 0) label += " ×" + std::to_string(r.marks);
    if (r.paused) label += " · paused";
    return label;
}

std::string replay_tooltip(const Replay_Info& r, bool whole_screen) {
    int n = r.window_s / 60;
    char buf[256];
    if (whole_screen)
        std::snprintf(buf, sizeof buf,
                      "Recording your WHOLE SCREEN — window capture wasn't available, so your desktop can appear in "
                      "clips. Holding the last %d min.",
                      n);
    else if (r.marks > 0)
        std::snprintf(buf, sizeof buf, "Tanvo Replay — holding the last %d min, %d marked moment(s)", n, r.marks);
    else
        std::snprintf(buf, sizeof buf, "Tanvo Replay — holding the last %d min", n);
    return buf;
}

void replay_fs_edge(Panel& p, const Replay_Paths& rp, bool entered) {
    if (!entered) {
        if (p.chips.replay_autostarted) (void)wl::tq_spawn("tanvo-replay autopause");
        return;
    }
    if (!autostart_on(rp)) return;
    std::string app;
    if (auto fs = read_file(rp.fs)) {
        std::vector<std::string_view> l = lines_of(*fs);
        if (l.size() > 1) app = lower(l[1]);
    }
    // Done before the allowlist check, so apps that are not on the list are remembered too.
    if (!app.empty() && !rp.seen.empty()) remember_seen(rp.seen, app);
    if (replay_allowed(rp, app)) {
        p.chips.replay_autostarted = true;
        (void)wl::tq_spawn("tanvo-replay autostart");
    }
}

void replay_autostart(Panel& p, const Replay_Paths& rp, const std::vector<Window>& windows) {
    // Returning here leaves the seen set alone, so a window opened while the recorder runs still
    // counts as new afterwards.
    if (!autostart_on(rp) || replay_info(rp).running) return;
    std::set<std::int64_t> present;
    const Window* pick = nullptr;
    for (const Window& w : windows) {
        present.insert(w.id);
        // The loop goes on after a pick because `present` must hold every window for the clean-up
        // below.
        if (pick) continue;
        std::string id = lower(conf::trim(w.app_id));
        if (!id.empty() && !p.chips.replay_auto_seen.contains(w.id) && replay_allowed(rp, id)) pick = &w;
    }
    // Forgetting closed windows keeps the set small and lets an id that is given out again count
    // as new.
    std::erase_if(p.chips.replay_auto_seen, [&](std::int64_t id) { return !present.contains(id); });
    if (!pick) return;
    // Only the picked window is marked: with 7 and 9 both allowed, this call takes 7 and the next
    // can take 9.
    p.chips.replay_auto_seen.insert(pick->id);
    p.chips.replay_autostarted = true;
    // The app id is quoted because it becomes part of a shell command line.
    wl::spawn("ZVO_TARGET_WID=" + std::to_string(pick->id) +
              " ZVO_TARGET_APP=" + spawn::sh_quote(conf::trim(pick->app_id)) + " tanvo-replay autostart");
}

}  // namespace morrin_panel
