/*
 * Turns raw snapshots into a sorted, filtered list of table lines. model_adopt comes first: it
 * computes rates against the previous counters, climbs parent links to find window owners and
 * gathers processes into groups. relayout then sorts the groups, flattens them into lines and puts
 * the selection back by its key. Groups, processes and lines refer to one another by vector index,
 * so after an adoption the lines must be laid out again before they are read.
 */
#include "apps/veska_tasks/model/model.hpp"

#include <algorithm>
#include <charconv>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/ini.hpp"
#include "veska/views/selection.hpp"

namespace veska_tasks {

namespace {

// Bounds the climb through parent pids, so that a loop in the parent links still ends.
constexpr int ancestor_steps = 32;

// (now − then) / per, when there was a `then` and the counter did not go back; else 0.
double rate(bool had, std::uint64_t now, std::uint64_t then, double per) {
    // The counters are unsigned, so one that went back would wrap to a huge difference if it were
    // subtracted. With 150 now, 100 then and 500 for per, the result is 0.1.
    if (!had || per <= 0 || now < then) return 0;
    return double(now - then) / per;
}

std::string lower(std::string_view s) { return ostel::ucd::lower_case(s); }

// parse_key reads this form back, so the two must change together.
std::string proc_key(const PSample& s) {
    return "p:" + std::to_string(s.pid) + "/" + std::to_string(s.start_time);
}

}  // namespace

// The prefix keeps a windowed group apart from a background group with the same key.
std::string group_id(const Group& g) { return (g.windowed ? "w:" : "b:") + g.key; }

void model_adopt(Model& m, Snapshot& snap, const appdb::App_List& apps) {
    // A previous total of 0 means there is no earlier snapshot. The span is then 0, which makes
    // rate() return 0 for each process.
    const double ticks = m.prev_total != 0 && snap.total > m.prev_total ? double(snap.total - m.prev_total) : 0;
    const double dt = m.prev_mono != 0 && snap.mono_ns > m.prev_mono ? double(snap.mono_ns - m.prev_mono) / 1e9 : 0;

    m.procs.clear();
    m.groups.clear();
    m.procs.reserve(snap.rows.size());
    // The last snapshot's counters are updated where they stand: only a process new since
    // then adds an entry, and those gone are let go after.
    ++m.round;
    for (PSample& row : snap.rows) {
        Proc p;
        // The start time is part of the key, so a later process under a used pid gets a fresh
        // entry and no rate instead of a difference against its predecessor.
        auto [was, fresh] = m.prev.try_emplace(Proc_Id{row.pid, row.start_time});
        const bool had = !fresh;
        // A copy, because the entry is overwritten below once the rates are taken.
        const Model::Counters then = was->second;
        p.cpu_pct = float(rate(had, row.ticks, then.ticks, ticks) * 100);
        p.disk_bps = float(rate(had, row.io_bytes, then.io, dt));
        // dt is in seconds and gpu_ns in nanoseconds, hence the factor. 500'000'000 ns of engine
        // time over 2 s gives 25 %.
        p.gpu_pct = float(std::clamp(rate(had, row.gpu_ns, then.gpu, dt * 1e9) * 100, 0.0, 100.0));
        was->second = {row.ticks, row.io_bytes, row.gpu_ns, m.round};
        p.s = std::move(row);
        m.procs.push_back(std::move(p));
    }
    // Entries that this adoption did not stamp with its round belong to processes that are gone.
    std::erase_if(m.prev, [&](const auto& entry) { return entry.second.round != m.round; });
    snap.rows.clear();
    m.windows = std::move(snap.windows);
    snap.windows.clear();
    m.prev_total = snap.total;
    m.prev_mono = snap.mono_ns;

    // pid → process (sorted by pid, first of a pid), pid → its first window.
    std::vector<std::pair<std::int64_t, int>> by_pid;
    by_pid.reserve(m.procs.size());
    for (std::size_t i = 0; i < m.procs.size(); ++i) by_pid.emplace_back(m.procs[i].s.pid, int(i));
    // Stable, so among equal pids the earliest in snapshot order stays first, and that is the one
    // lower_bound finds.
    std::ranges::stable_sort(by_pid, {}, &std::pair<std::int64_t, int>::first);
    auto proc_of = [&](std::int64_t pid) -> int {
        auto at = std::ranges::lower_bound(by_pid, pid, {}, &std::pair<std::int64_t, int>::first);
        return at != by_pid.end() && at->first == pid ? at->second : -1;
    };
    // Holds pointers into m.windows, which must not change until the grouping is done. try_emplace
    // keeps the first window of a pid and ignores its later ones.
    std::unordered_map<std::int64_t, const Window*> window_of;
    for (const Window& w : m.windows) window_of.try_emplace(w.pid, &w);

    // The window whose owner the process is, or is below.
    auto owner_window = [&](const Proc& p) -> const Window* {
        std::int64_t pid = p.s.pid;
        // Step 0 looks at the process itself, so its own window wins over that of an ancestor. Up
        // to 32 parents follow.
        for (int step = 0; step <= ancestor_steps; ++step) {
            if (auto w = window_of.find(pid); w != window_of.end()) return w->second;
            const int at = proc_of(pid);
            if (at < 0) return nullptr;
            const std::int64_t parent = m.procs[std::size_t(at)].s.ppid;
            // A process that is its own parent, or whose parent pid is below 1, has nothing
            // further to climb to.
            if (parent == pid || parent < 1) return nullptr;
            pid = parent;
        }
        return nullptr;
    };

    std::unordered_map<std::string, int> group_at;
    group_at.reserve(64);
    std::string id;
    for (std::size_t i = 0; i < m.procs.size(); ++i) {
        Proc& p = m.procs[i];
        const Window* w = owner_window(p);
        const bool windowed = w != nullptr;
        // When the window has no application id, the process is keyed by its own app name but
        // still counts as windowed.
        const std::string& key = windowed && !w->app_id.empty() ? w->app_id : p.s.app;
        // The same text as group_id gives, built in one string that is reused from process to
        // process.
        id.assign(windowed ? "w:" : "b:").append(key);
        auto at = group_at.find(id);
        const bool fresh = at == group_at.end();
        // The index is taken before the push_back below, so it is the place the new group is about
        // to get.
        if (fresh) at = group_at.emplace(id, int(m.groups.size())).first;
        if (fresh) {
            Group g;
            g.key = key;
            g.windowed = windowed;
            m.groups.push_back(std::move(g));
        }
        Group& g = m.groups[std::size_t(at->second)];
        // The window of the first member that owns one; its owner names the application.
        if (windowed && g.window == 0 && w->pid == p.s.pid) {
            // A window of 0 means none was taken yet, so later owners in the same group change
            // neither the window nor the name.
            g.window = w->id;
            App_Name n = app_names(apps, w->app_id, p.s.app);
            g.name = std::string(n.name);
            g.icon = std::string(n.icon);
        }
        g.procs.push_back(int(i));
        g.cpu_pct += p.cpu_pct;
        g.mem_kb += p.s.mem_kb;
        g.disk_bps += p.disk_bps;
        // Each process is already held to 100, but their sum is not: two members at 80 % show 100
        // %, not 160 %.
        g.gpu_pct = std::min(g.gpu_pct + p.gpu_pct, 100.0f);
        g.gpu_vram += p.s.gpu_vram;
        g.threads += p.s.threads;
        p.group = at->second;
    }
    for (Group& g : m.groups) {
        // Groups that got no name from a window's owner, background groups among them, are named
        // from their key.
        if (g.name.empty()) {
            App_Name n = app_names(apps, {}, g.key);
            g.name = std::string(n.name);
            g.icon = std::string(n.icon);
        }
        // Folded once for each adoption, after the names are final, since sorting and searching
        // read these copies many times.
        g.name_lc = lower(g.name);
        g.key_lc = lower(g.key);
    }
}

bool name_has(const Group& g, std::string_view q) {
    return g.name_lc.find(q) != std::string::npos || g.key_lc.find(q) != std::string::npos;
}

namespace {

// `q` (lower-cased) in `text` lower-cased; ASCII text is compared as it is, without a copy.
bool has_folded(std::string_view text, std::string_view q) {
    if (!std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return lower(text).find(q) != std::string::npos;
    if (q.size() > text.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + q.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < q.size() && fold(text[at + i]) == q[i]) ++i;
        if (i == q.size()) return true;
    }
    return false;
}

// A selection key taken apart once: "g:" and a group's id, or "p:PID/START".
struct Sel_Key {
    bool group = false, proc = false;
    bool windowed = false;
    std::string_view key;
    std::int64_t pid = 0;
    std::uint64_t start = 0;
};
Sel_Key parse_key(std::string_view k) {
    Sel_Key out;
    // The four characters are "g:" and the prefix from group_id, and the rest is the group's key.
    // It is a view into k, so the result must not outlive the key text.
    if (k.starts_with("g:w:") || k.starts_with("g:b:")) {
        out.group = true;
        out.windowed = k[2] == 'w';
        out.key = k.substr(4);
    } else if (k.starts_with("p:")) {
        const std::size_t slash = k.find('/', 2);
        if (slash == std::string_view::npos) return out;
        const char* a = k.data() + 2;
        const char* b = k.data() + slash;
        auto r1 = std::from_chars(a, b, out.pid);
        auto r2 = std::from_chars(b + 1, k.data() + k.size(), out.start);
        // Each number must fill its whole part, so "p:12x/5" and "p:12/" name no process.
        out.proc = r1.ec == std::errc{} && r1.ptr == b && r2.ec == std::errc{} && r2.ptr == k.data() + k.size();
    }
    return out;
}

}  // namespace

bool proc_matches(const Proc& p, std::string_view q) {
    if (has_folded(p.s.name, q) || has_folded(p.s.user, q)) return true;
    char digits[24];
    // A signed 64-bit number takes at most 20 characters, so the buffer is large enough. The pid
    // matches by prefix: "10" finds 100 and 101 but not 210.
    const auto r = std::to_chars(digits, digits + sizeof digits, p.s.pid);
    return std::string_view(digits, std::size_t(r.ptr - digits)).starts_with(q);
}

void relayout(Model& m, std::string_view query, veska::Selection& sel, std::string_view sel_key) {
    // Brought once into the form that name_has and proc_matches expect, so "  WEB " searches for
    // "web".
    const std::string q = lower(files::trim_ascii(query));
    m.lines.clear();
    // A column out of range becomes the nearest valid one, which leaves 5 as the only value to
    // reach the default cases below.
    const int col = std::clamp(m.sort_col, 0, sort_columns - 1);
    const bool asc = m.sort_asc;
    auto lower_name = [&](int i) -> const std::string& { return m.groups[std::size_t(i)].name_lc; };

    auto group_value = [&](const Group& g) -> double {
        switch (col) {
            case 1: return g.cpu_pct;
            case 2: return double(g.mem_kb);
            case 3: return g.disk_bps;
            case 4: return g.gpu_pct;
            default: return double(g.gpu_vram);
        }
    };
    auto group_less = [&](int i, int j) {
        const Group &a = m.groups[std::size_t(i)], &b = m.groups[std::size_t(j)];
        if (col == 0) {
            if (int c = lower_name(i).compare(lower_name(j)); c != 0) return asc ? c < 0 : c > 0;
            return i < j;
        }
        const double x = group_value(a), y = group_value(b);
        if (x != y) return asc ? x < y : x > y;
        // Ties go by name from A to Z and then by index, whichever way the column is sorted. The
        // index makes the order total, which matters because this sort is not stable.
        if (int c = lower_name(i).compare(lower_name(j)); c != 0) return c < 0;
        return i < j;
    };
    auto proc_value = [&](const Proc& p) -> double {
        switch (col) {
            case 1: return p.cpu_pct;
            case 2: return double(p.s.mem_kb);
            case 3: return p.disk_bps;
            case 4: return p.gpu_pct;
            default: return double(p.s.gpu_vram);
        }
    };
    auto proc_less = [&](int i, int j) {
        const Proc &a = m.procs[std::size_t(i)], &b = m.procs[std::size_t(j)];
        if (col == 0) {
            if (int c = a.s.name.compare(b.s.name); c != 0) return asc ? c < 0 : c > 0;
        } else if (const double x = proc_value(a), y = proc_value(b); x != y) {
            return asc ? x < y : x > y;
        }
        // Pid and start time settle equal names or values in rising order, also when the column is
        // sorted down.
        if (a.s.pid != b.s.pid) return a.s.pid < b.s.pid;
        return a.s.start_time < b.s.start_time;
    };

    std::vector<int> order(m.groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::ranges::sort(order, group_less);
    // Reorders the member lists themselves, so the front of g.procs, which key_proc returns for a
    // group key, follows the current sort.
    for (Group& g : m.groups) std::ranges::sort(g.procs, proc_less);

    std::string open_key;
    for (bool apps : {true, false}) {
        // Kept as an index because the push_backs below may move the lines in memory.
        const std::size_t heading = m.lines.size();
        m.lines.push_back({.kind = Line_Kind::Heading, .apps = apps});
        int count = 0;
        for (int gi : order) {
            const Group& g = m.groups[std::size_t(gi)];
            if (g.windowed != apps) continue;
            const bool by_name = q.empty() || name_has(g, q);
            bool by_procs = false;
            if (!by_name)
                by_procs = std::ranges::any_of(g.procs, [&](int pi) { return proc_matches(m.procs[std::size_t(pi)], q); });
            if (!by_name && !by_procs) continue;
            m.lines.push_back({.kind = Line_Kind::Group, .group = gi});
            ++count;
            // A group with one process gets no process line, even when it is marked open or was
            // found through that process.
            if (g.procs.size() < 2) continue;
            open_key.assign(g.windowed ? "g:w:" : "g:b:").append(g.key);
            auto open = m.expanded.find(open_key);
            // A match through processes lists them even in a closed group, while a match by name
            // follows the stored open state and then lists all members.
            if (!by_procs && (open == m.expanded.end() || !open->second)) continue;
            for (int pi : g.procs)
                if (by_name || proc_matches(m.procs[std::size_t(pi)], q))
                    m.lines.push_back({.kind = Line_Kind::Process, .group = gi, .proc = pi});
        }
        // Nothing was added after the heading, so this removes the heading of an empty section.
        if (count == 0)
            m.lines.resize(heading);
        else
            m.lines[heading].count = count;
    }

    // Has to be read before sel_kept and the rows are overwritten. With the same key as last time
    // and one selected row, a line found below is the same item, perhaps moved, and the version
    // must stay as it is.
    const bool same_line = sel_key == m.sel_kept && sel.rows.size() == 1;
    m.sel_kept.assign(sel_key);
    const auto keep_on = [&](std::int64_t line) {
        if (same_line) {
            sel.rows = {line};
            sel.cursor = sel.anchor = line;
        } else {
            veska::selection_set(sel, line);
        }
    };
    const bool had = !sel.rows.empty();
    sel.rows.clear();
    const Sel_Key want = parse_key(sel_key);
    if (!want.group && !want.proc) {
        // The version moves only if there was a selection to lose, so layouts without one stay
        // quiet.
        if (had) ++sel.version;
        return;
    }
    for (std::size_t i = 0; i < m.lines.size(); ++i) {
        const Line& l = m.lines[i];
        bool same = false;
        if (want.group && l.kind == Line_Kind::Group) {
            const Group& g = m.groups[std::size_t(l.group)];
            same = g.windowed == want.windowed && g.key == want.key;
        } else if (want.proc && l.kind == Line_Kind::Process) {
            const PSample& p = m.procs[std::size_t(l.proc)].s;
            same = p.pid == want.pid && p.start_time == want.start;
        }
        if (same) {
            keep_on(std::int64_t(i));
            return;
        }
    }
    // The key names no visible line, perhaps because its group is closed or the search hides it.
    // The selection ends up empty, but the caller's key is untouched, so a later layout can find
    // the line again.
    if (had) ++sel.version;
}

std::string line_key(const Model& m, std::int64_t line) {
    if (line < 0 || std::size_t(line) >= m.lines.size()) return {};
    const Line& l = m.lines[std::size_t(line)];
    switch (l.kind) {
        // Gives keys such as "g:w:app", the same form that relayout looks up in m.expanded.
        case Line_Kind::Group: return "g:" + group_id(m.groups[std::size_t(l.group)]);
        case Line_Kind::Process: return proc_key(m.procs[std::size_t(l.proc)].s);
        default: return {};
    }
}

// A process key leads to the group the process belongs to, by way of key_proc.
int key_group(const Model& m, std::string_view sel_key) {
    if (sel_key.starts_with("g:")) {
        for (std::size_t i = 0; i < m.groups.size(); ++i)
            if (group_id(m.groups[i]) == sel_key.substr(2)) return int(i);
        return -1;
    }
    const int p = key_proc(m, sel_key);
    return p < 0 ? -1 : m.procs[std::size_t(p)].group;
}

// Searches the model and not the lines, so a key still resolves while its line is hidden. A group
// key gives the first process in the group's current order.
int key_proc(const Model& m, std::string_view sel_key) {
    if (sel_key.size() < 2) return -1;
    if (sel_key.starts_with("p:")) {
        for (std::size_t i = 0; i < m.procs.size(); ++i)
            if (proc_key(m.procs[i].s) == sel_key) return int(i);
        return -1;
    }
    if (sel_key.starts_with("g:")) {
        for (const Group& g : m.groups)
            if (group_id(g) == sel_key.substr(2) && !g.procs.empty()) return g.procs.front();
    }
    return -1;
}

}  // namespace veska_tasks
