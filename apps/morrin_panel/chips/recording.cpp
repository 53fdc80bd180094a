// The panel's own notices, and the screen recording under way: its pid file, stopping it.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/recorder/recorder.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// A GVariant text literal of `s`, for gdbus.
std::string gvariant_str(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

bool process_exists(int pid, const char* proc) {
    std::string entry = procfs::pid_entry(pid);
    return !entry.empty() && ::access((std::string(proc) + "/" + entry).c_str(), F_OK) == 0;
}

}  // namespace

std::string notify_command(const Notice& n) {
    std::string actions = "[";
    for (std::size_t i = 0; i < n.actions.size(); ++i) actions += (i ? ", " : "") + gvariant_str(n.actions[i]);
    actions += "]";
    std::string line =
        "gdbus call --session --dest org.freedesktop.Notifications --object-path "
        "/org/freedesktop/Notifications --method org.freedesktop.Notifications.Notify " +
        spawn::sh_quote(gvariant_str(n.app)) + " 0";  // replaces nothing
    for (std::string_view text : {n.icon, n.summary, n.body}) line += " " + spawn::sh_quote(gvariant_str(text));
    return line + " " + spawn::sh_quote(actions) + " \"{'urgency': <byte " + std::to_string(n.urgency) + ">}\" " +
           std::to_string(n.timeout_ms);
}

void post_internal_notif(std::string_view summary, std::string_view body, std::string_view action_key,
                         std::string_view action_label) {
    wl::spawn(notify_command({.app = "Tanvo",
                              .summary = summary,
                              .body = body,
                              .actions = {std::string(action_key), std::string(action_label)}}));
}

std::string rec_flag_path() {
    return recorder::pid_file(xdg::home());
}

std::optional<Rec_Info> rec_info(const std::string& flag_path, const char* proc) {
    bool ok = false;
    std::string text = files::read_small_file(flag_path, 65536, &ok);
    if (!ok || conf::trim(text.substr(0, text.find('\n'))).empty()) return std::nullopt;
    auto flag = recorder::read_flag(flag_path);
    if (!flag || !process_exists(flag->pid, proc)) {
        // The recorder went without removing its file.
        ::unlink(flag_path.c_str());
        return std::nullopt;
    }
    // A pid another program has taken since shows no chip (and is never signalled).
    if (!recorder::recorder_alive(flag->pid, proc)) return std::nullopt;
    return Rec_Info{flag->pid, flag->file};
}

std::string rec_folder(std::string_view path, std::string_view home) {
    std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && slash > 0) return std::string(path.substr(0, slash));
    return std::string(home) + "/Videos";
}

void rec_stop(const std::string& flag_path, const char* proc) {
    auto info = rec_info(flag_path, proc);
    if (!info) return;
    // Held by a pidfd, the process checked is the process signalled even if it ends and
    // its number is given out again in between.
    int fd = int(::syscall(SYS_pidfd_open, info->pid, 0));
    if (fd >= 0) {
        if (recorder::recorder_alive(info->pid, proc)) ::syscall(SYS_pidfd_send_signal, fd, SIGINT, nullptr, 0);
        ::close(fd);
    }
    ::unlink(flag_path.c_str());
    std::string folder = rec_folder(info->path, xdg::home());
    post_internal_notif("Recording saved", info->path.empty() ? folder : info->path, "tanvo-open-videos:" + folder,
                        "Open folder");
}

}  // namespace morrin_panel
