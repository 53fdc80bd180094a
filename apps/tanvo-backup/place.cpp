// Checking a chosen backup place and naming it the way it is found again.
#include "apps/tanvo-backup/place.hpp"

#include <sys/stat.h>

#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

namespace {

bool is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string last_element(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parent_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > start) out.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string without_local(std::string host) {
    if (host.ends_with(".local")) host.resize(host.size() - 6);
    return host;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
    return out;
}

// The path below a mount point, without the leading "/".
std::string below(std::string_view path, std::string_view point) {
    if (point == "/") return std::string(path.substr(1));
    return path.size() > point.size() ? std::string(path.substr(point.size() + 1)) : std::string();
}

Place refused(std::string_view why) {
    Place p;
    p.why = std::string(why);
    return p;
}

constexpr std::string_view system_disk =
    "That's on the disk this computer runs from: if the disk fails, the backup goes with it. Choose a drive, "
    "another disk, or a network share.";

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

Place look_place(std::string_view chosen, std::string_view home) {
    const std::string repo_path = clean_path(chosen);
    std::string backups_name = "Tanvo Backups";
    std::string dest = repo_path;
    if (backupcore::is_backup(repo_path)) {
        backups_name = last_element(repo_path);
        dest = parent_of(repo_path);
    }
    if (dest.empty() || dest.front() != '/' || !is_dir(dest)) return refused("That folder isn't there any more.");
    dest = clean_path(dest);

    const auto mounts = backupdest::read_mounts();
    const backupdest::Mount* dest_mount = backupdest::mount_of(mounts, dest);
    const std::string home_clean = home.empty() ? std::string() : clean_path(home);
    if (!home.empty() && home.front() == '/' && home_clean != "/" && backupdest::inside_or_is(dest, home_clean)) {
        const backupdest::Mount* home_mount = backupdest::mount_of(mounts, home_clean);
        if (dest_mount && home_mount && dest_mount->point == home_mount->point)
            return refused(
                "That's inside your Home, which is what's being backed up. Choose a drive, another disk, "
                "or a network share.");
    }
    if (dest_mount && dest_mount->point == "/") return refused(system_disk);
    if (dest_mount && !dest_mount->device.empty()) {
        const auto disks = backupdest::whole_disks(dest_mount->device);
        std::vector<std::string> others = {"/"};
        if (!home.empty()) others.push_back(std::string(home));
        for (const auto& other : others) {
            const backupdest::Mount* m = backupdest::mount_of(mounts, other);
            if (!m || m->device.empty()) continue;
            for (const auto& d : backupdest::whole_disks(m->device))
                for (const auto& mine : disks)
                    if (d == mine) return refused(system_disk);
        }
    }

    Place w;
    const std::string runtime = backupdest::runtime_dir();
    if (auto split = backupdest::gvfs_split(dest, runtime); split.ok) {
        auto g = backupdest::gvfs_fields(split.name);
        w.path = dest;
        w.name = backupdest::share_name(dest, runtime);
        static constexpr std::string_view kinds[] = {"smb", "sftp", "ftp", "afp", "dav"};
        bool known = false;
        for (auto k : kinds) known = known || g.kind == k;
        if (!g.host.empty() && known) {
            std::string uri = (g.kind == "dav" && g.ssl ? std::string("davs") : g.kind) + "://";
            if (!g.domain.empty() && !g.user.empty()) uri += backupdest::percent_encode(g.domain) + ";";
            if (!g.user.empty()) uri += backupdest::percent_encode(g.user) + "@";
            uri += g.host;
            if (!g.port.empty()) uri += ":" + g.port;
            std::string_view prefix = g.prefix;
            while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
            while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
            for (auto& p : pieces(prefix)) uri += "/" + backupdest::percent_encode(p);
            if (!g.share.empty()) uri += "/" + backupdest::percent_encode(g.share);
            for (auto& p : pieces(split.inner)) uri += "/" + backupdest::percent_encode(p);
            w.uri = uri;
        }
    } else {
        bool placed = false;
        if (dest_mount && !dest_mount->device.empty() &&
            (dest_mount->point.starts_with("/media/") || dest_mount->point.starts_with("/run/media/"))) {
            const std::string disk = backupdest::system_root() + "/dev/disk/";
            std::string uuid, label;
            for (const char* by : {"by-uuid", "by-label"}) {
                const std::string folder = disk + by;
                for (const auto& entry : backupcore::list_names(folder))
                    if (backupdest::real_name(folder + "/" + entry) == dest_mount->device)
                        (std::string_view(by) == "by-uuid" ? uuid : label) = entry;
            }
            if (!uuid.empty()) {
                for (std::size_t at; (at = label.find("\\x20")) != std::string::npos;) label.replace(at, 4, " ");
                w.drive = uuid;
                w.name = label.empty() ? last_element(dest_mount->point) : label;
                std::string rel = below(dest, dest_mount->point);
                w.folder = rel.empty() ? backups_name : rel + "/" + backups_name;
                placed = true;
            }
        }
        if (!placed && dest_mount && (dest_mount->fstype == "cifs" || dest_mount->fstype == "smb3")) {
            w.path = dest;
            std::string_view source = dest_mount->source;
            if (source.starts_with("//")) source.remove_prefix(2);
            auto parts = pieces(source);
            for (auto& p : pieces(below(dest, dest_mount->point))) parts.push_back(p);
            if (parts.size() >= 2) {
                w.uri = "smb://" + parts[0];
                for (std::size_t i = 1; i < parts.size(); ++i) w.uri += "/" + backupdest::percent_encode(parts[i]);
                parts[0] = without_local(parts[0]);
                w.name = joined(parts, " › ");
            } else {
                w.name = std::string(source);
            }
            placed = true;
        }
        if (!placed) {
            w.path = dest;
            w.name = last_element(dest);
        }
    }
    if (w.folder.empty()) w.folder = backups_name;
    w.mount = w.drive.empty() ? w.path : dest_mount->point;
    // The place's names go into backup.conf one line each.
    if (has_line_break(w.mount) || has_line_break(w.name) || has_line_break(w.folder) || has_line_break(w.uri))
        return refused("That folder's name has a line break in it. Choose another one, or rename it first.");
    w.has = backupcore::is_backup(backupcore::join(w.mount, w.folder));
    return w;
}

}  // namespace backuptool
