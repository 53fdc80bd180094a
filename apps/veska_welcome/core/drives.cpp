// Finding the places that hold backups: folders named in the environment, drives mounted
// under /media and /run/media, network shares mounted by gvfs and the folders the user
// pointed at. A place that can't be read simply isn't one.
#include <algorithm>
#include <cstdlib>

#include "apps/backupcore/backupcore.hpp"
#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "sys/files/small_file.hpp"

namespace veska_welcome {

namespace {

// Turns folder paths into a list of Drive records, one per backup root. look_drives gathers the
// candidates and hands them one by one to add_drive, which tests the path, skips a root already in
// the list and appends the rest, so the list keeps the order of the search. The two job functions
// start that work with a copy of what it needs, and the work functions answer with a message
// instead of touching State.
constexpr std::string_view backups_folder = "Tanvo Backups";
constexpr int share_tries = 50;  // sub-folders of one share tried at most

std::string last_component(std::string_view path) {
    if (path.empty()) return ".";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Cuts at the last slash: "/media/usb" gives "/media", "/usb" gives "/", and a name without a
// slash gives ".".
std::string parent_of(std::string_view path) {
    if (path.empty()) return ".";
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Collects the host named in each readable key file, sorted and without repeats, so two keys of
// one computer give one entry. A key that can't be read or names no host is passed over.
std::vector<std::string> hosts_of(const std::string& root) {
    std::vector<std::string> hosts;
    for (const auto& name : backupcore::list_names(backupcore::join(root, "keys"))) {
        if (name.size() < 5 || !name.ends_with(".json")) continue;
        auto key = backupcore::read_key_file(root, name);
        if (!key || key->host.empty()) continue;
        if (std::find(hosts.begin(), hosts.end(), key->host) == hosts.end()) hosts.push_back(key->host);
    }
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

}  // namespace

// True means the path holds a backup, even when its root was in the list already; look_drives
// relies on this to stop searching inside a share.
bool add_drive(std::vector<Drive>& found, const std::string& path) {
    Drive d;
    // The named sub-folder is tried first, and then the path is the mount. When the path is itself
    // the backup, its parent is the mount, so pointing at a drive or at the backup folder on it
    // describes the same place.
    if (std::string inner = backupcore::join(path, backups_folder); backupcore::is_backup(inner)) {
        d.root = inner;
        d.mount = path;
    } else if (backupcore::is_backup(path)) {
        d.root = path;
        d.mount = parent_of(path);
    } else {
        return false;
    }
    for (const Drive& f : found)
        if (f.root == d.root) return true;
    // An empty share name means the mount is no network share, and its last path component is
    // shown instead.
    d.name = backupdest::share_name(d.mount, env("XDG_RUNTIME_DIR"));
    d.share = !d.name.empty();
    if (!d.share) d.name = last_component(d.mount);
    d.hosts = hosts_of(d.root);
    found.push_back(std::move(d));
    return true;
}

std::vector<Drive> look_drives(const std::vector<std::string>& folders, std::string_view mountinfo) {
    std::vector<Drive> found;
    // A non-empty variable replaces the search of mounts and shares; the user's folders are still
    // added.
    if (std::string named = env("TANVO_WELCOME_DRIVES"); !named.empty()) {
        // Empty entries are skipped: in "a::b" the colons at 1 and 2 yield "a", then nothing, then
        // "b" when the missing colon is taken as the end, 4.
        for (std::size_t start = 0; start <= named.size();) {
            std::size_t colon = std::min(named.find(':', start), named.size());
            if (colon > start) add_drive(found, named.substr(start, colon - start));
            start = colon + 1;
        }
        for (const auto& f : folders) add_drive(found, f);
        return found;
    }
    for (const auto& m : backupdest::parse_mounts(mountinfo))
        if (m.point.starts_with("/media/") || m.point.starts_with("/run/media/")) add_drive(found, m.point);
    if (std::string runtime = env("XDG_RUNTIME_DIR"); !runtime.empty()) {
        const std::string gvfs = backupcore::join(runtime, "gvfs");
        for (const auto& share : backupcore::list_names(gvfs)) {
            const std::string top = backupcore::join(gvfs, share);
            if (add_drive(found, top)) continue;
            int tried = 0;
            for (const auto& inner : backupcore::list_names(top)) {
                if (inner.starts_with('.')) continue;
                // Hidden names don't count towards the limit; the check lets 50 sub-folders
                // through and stops at the next.
                if (tried++ == share_tries) break;
                add_drive(found, backupcore::join(top, inner));
            }
        }
    }
    for (const auto& f : folders) add_drive(found, f);
    return found;
}

Cmd look_drives_job(std::vector<std::string> folders) {
    return veska::job<Msg>(look_drives_work, std::move(folders), {});
}

void look_drives_work(veska::Job& job) {
    auto folders = veska::job_take<std::vector<std::string>>(job);
    if (!folders) return;
    // The mount table of the process; a table that can't be read leaves drives out.
    std::string table = files::read_small_file("/proc/self/mountinfo", 16u << 20);
    // Posted even when the list is empty, because the handler of Drives_Found clears s.looking,
    // and no new search starts while that is set.
    veska::job_post(job, Msg{msg::Drives_Found{look_drives(*folders, table)}});
}

Cmd look_in_job(std::string path) {
    return veska::job<Msg>(look_in_work, std::move(path), {});
}

void look_in_work(veska::Job& job) {
    auto path = veska::job_take<std::string>(job);
    if (!path) return;
    msg::Looked_In out{.path = *path};
    // The result is ignored: an empty found list already tells the handler that the path holds no
    // backup.
    add_drive(out.found, *path);
    veska::job_post(job, Msg{std::move(out)});
}

}  // namespace veska_welcome
