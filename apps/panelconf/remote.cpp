#include "apps/panelconf/remote.hpp"

#include <unistd.h>

#include <csignal>
#include <string_view>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"

namespace panelconf {

bool remote_disconnect(const std::string& session_file) {
    if (session_file.empty()) return false;
    bool ok = false;
    const std::string text = files::read_small_file(session_file, 65536, &ok);
    const std::size_t nl = text.find('\n');
    if (!ok || nl == std::string::npos) return false;
    std::string_view second = std::string_view(text).substr(nl + 1);
    second = conf::trim(second.substr(0, second.find('\n')));
    long long pid = 0;
    for (char c : second) {
        if (c < '0' || c > '9' || pid > 1'000'000'000) return false;
        pid = pid * 10 + (c - '0');
    }
    const std::string entry = procfs::pid_entry(pid);
    if (entry.empty()) return false;
    // The descriptor names the process from here on; what /proc says after it was taken is
    // that process, and the signal can reach no other that took the id meanwhile.
    const int fd = spawn::pidfd_of(pid_t(pid));
    if (fd < 0) return false;
    const auto stat = procfs::read_process_stat(entry);
    const auto status = procfs::read_lines("/proc/" + entry + "/status");
    const auto uid = status ? procfs::status_uid(*status) : std::nullopt;
    const bool ours = stat && stat->comm == "tanvo-remote" && procfs::process_running(*stat) && uid == ::getuid();
    const bool sent = ours && spawn::signal_pidfd(fd, SIGUSR1);
    ::close(fd);
    return sent;
}

}  // namespace panelconf
