// What the core asks of the places (drives, shares, backups) as far as it needs it now:
// whether a folder lies on a network mount. The sidebar's scans come with their own area.
#include <array>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/core/state.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

bool is_network_path(std::string_view path) {
    static constexpr std::array<std::string_view, 12> net = {"nfs",   "nfs4",  "cifs",       "smb3",
                                                             "smbfs", "sshfs", "fuse.sshfs", "fuse.rclone",
                                                             "9p",    "afs",   "davfs",      "fuse.gvfsd-fuse"};
    const auto mounts = backupdest::read_mounts();
    const backupdest::Mount* m = backupdest::mount_of(mounts, path);
    if (!m) return false;
    for (std::string_view t : net)
        if (m->fstype == t) return true;
    return false;
}

Cmd devices_refresh(State&) {
    return {};
}

std::string bk_away(const State& s) {
    switch (s.bk_kind) {
        case Bk_Kind::Share:
            return "Connect to " + s.bk_name;
        case Bk_Kind::Folder:
            return "Connect the disk " + s.bk_name + " is on";
        default:
            return "Plug in " + s.bk_name;
    }
}

Cmd bk_want_key(State&) {
    return {};
}

bool on_network_mount(std::string_view path) {
    auto under = [&](const std::string& root) {
        return !root.empty() && path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
    };
    const std::string run = xdg::runtime_dir(), home = xdg::home();
    return (!run.empty() && under(run + "/gvfs")) || (!home.empty() && under(home + "/.gvfs"));
}

}  // namespace veska_files
