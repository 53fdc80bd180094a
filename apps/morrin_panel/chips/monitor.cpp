// The system monitor's samples, the remote session, the workspace the tiling applet shows
// and the shortcut sheet's entries.
#include <cstdio>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace morrin_panel {

// Turns /proc counters, a session file and a workspace list into what the bar's chips show. The
// processor load is a difference between two samples, so sysmon_sample keeps the previous totals
// in the panel's Chips_State and its first call only primes them. The other functions work from
// their arguments or the environment and leave nothing behind, reporting absence as an empty
// string or nullopt.
void sysmon_sample(Panel& p, std::int64_t now) {
    Chips_State& c = p.chips;
    // Zero means never sampled, so the first call always goes through. After a sample at 10000, a
    // call at 11000 returns here and one at 12000 samples again.
    if (c.sm_last_ms != 0 && now - c.sm_last_ms < 2000) return;
    // Stamped before the reads, so a failed read also waits out the 2 s.
    c.sm_last_ms = now;
    if (auto stat = procfs::read_lines(c.proc_root + "/stat"))
        if (auto times = procfs::cpu_times(*stat)) {
            // Without a result the old load stays, but the totals below still move on, so the next
            // difference starts from the newest sample.
            if (auto busy = procfs::cpu_busy({c.sm_prev_total, c.sm_prev_idle}, *times)) c.sm_cpu = *busy;
            c.sm_prev_total = times->total;
            c.sm_prev_idle = times->idle;
        }
    if (auto meminfo = procfs::read_lines(c.proc_root + "/meminfo")) {
        procfs::Memory m = procfs::memory(*meminfo);
        c.sm_mem_used = m.total_kib - m.available_kib;
    }
}

std::string sysmon_mem_label(std::int64_t kib) {
    char buf[32];
    // 104857600 KiB is 100 GiB. From there the decimal goes, so 150 GiB gives "150G", while one
    // KiB less than the limit still rounds to "100.0G".
    std::snprintf(buf, sizeof buf, kib >= 104857600 ? "%.0fG" : "%.1fG", double(kib) / 1048576.0);
    return buf;
}

std::string remote_session_path() {
    std::string runtime = xdg::runtime_dir();
    return runtime.empty() ? std::string() : runtime + "/tanvo-remote.session";
}

std::optional<std::string> remote_client(const std::string& session_file) {
    if (session_file.empty()) return std::nullopt;
    bool ok = false;
    std::string text = files::read_small_file(session_file, 65536, &ok);
    if (!ok) return std::nullopt;
    std::string who(conf::trim(std::string_view(text).substr(0, text.find('\n'))));
    // The file itself marks the session, so a blank first line still yields a name.
    return who.empty() ? "a remote client" : who;
}

std::optional<Workspace> tiling_current(const Panel& p, const std::vector<Workspace>& list) {
    // An output with no visible workspace in the list falls through to the focused one.
    if (!p.my_output.empty())
        for (const Workspace& w : list)
            if (w.visible && w.output == p.my_output) return w;
    for (const Workspace& w : list)
        if (w.focused) return w;
    return std::nullopt;
}

std::string tiling_mark(bool selected, std::string_view label) {
    return (selected ? "●  " : "     ") + std::string(label);
}

// The size is repeated in chips.hpp, so a new row changes both. Too few rows would still compile
// and leave empty entries.
const Shortcut shortcuts_left[15] = {
    {"Super", "Launcher — apps, files, calc, emoji"},
    {"Super + Enter", "Terminal"},
    {"Super + B", "Web browser"},
    {"Super + E", "Files"},
    {"Super + V", "Clipboard history"},
    {"Super + ,", "Settings"},
    {"Super + 1…9", "Switch workspace"},
    {"Super + Shift + 1…9", "Move window to workspace"},
    {"Super + Shift + , / .", "Move workspace between displays"},
    {"Super + Ctrl + , / .", "Move window between displays"},
    {"Super + L", "Lock screen"},
    {"Ctrl + Shift + Esc", "Task manager"},
    {"Print", "Screenshot & screen recording"},
    {"Super + Shift + R", "Reload configuration"},
    {"Super + Shift + Esc", "Log out (exit session)"},
};
const Shortcut shortcuts_right[15] = {
    {"Super + Q", "Close window"},
    {"Super + Space", "Toggle floating"},
    {"Super + F", "Fullscreen"},
    {"Super + M", "Maximize"},
    {"Super + Tab", "Switch windows (also Alt + Tab)"},
    {"Super + A", "Window overview"},
    {"Super + T", "Toggle tiling (this workspace)"},
    {"Super + Shift + T", "Cycle tile layout"},
    {"Super + G / Shift + G", "Group / ungroup window stack"},
    {"Super + `", "Cycle windows in a stack"},
    {"Super + ← ↑ ↓ →", "Focus window (or H J K L)"},
    {"Super + Shift + arrows", "Move / swap window"},
    {"Super + Ctrl + arrows", "Resize window"},
    {"Super + drag", "Move window (mouse)"},
    {"Super + right-drag", "Resize window (mouse)"},
};

}  // namespace morrin_panel
