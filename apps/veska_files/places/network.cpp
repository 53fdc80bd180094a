/*
 * Tells paths on network shares from local ones, turns gvfs folder names into share addresses and
 * back, and lists the mounted shares for the sidebar. Two things decide whether a path is remote:
 * its place below a gvfs folder, and the file system type of the mount holding it. The first needs
 * no mount table, so it is tried first and the table is asked for when it doesn't settle the
 * matter. Mount tables and gvfs names are parsed by backupdest, and no state is kept here between
 * calls.
 */
#include "apps/veska_files/places/network.hpp"

#include <dirent.h>

#include <algorithm>
#include <array>

#include "apps/backupdest/backupdest.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

namespace {

// Strictly below: the root itself doesn't count, and the slash test keeps "/run/gvfs2/a" from
// passing as below "/run/gvfs". An empty root holds nothing, which covers a gvfs_root of "".
bool below(std::string_view path, std::string_view root) {
    return !root.empty() && path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// A folder that can't be opened gives an empty list, the same as an empty folder. The names come
// in the order readdir gives them, unsorted.
std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

std::string gvfs_root() {
    const std::string run = xdg::runtime_dir();
    return run.empty() ? std::string() : run + "/gvfs";
}

bool is_network_path(std::string_view path) {
    if (below(path, gvfs_root())) return true;
    return below(path, xdg::env("HOME") + "/.gvfs");
}

std::string unescape_mount(std::string_view field) {
    return backupdest::unescape(field);
}

bool is_remote_fstype(std::string_view fstype) {
    static constexpr std::array<std::string_view, 5> types = {"cifs", "smb3", "fuse.sshfs", "fuse.curlftpfs",
                                                              "davfs"};
    if (fstype.starts_with("nfs")) return true;
    for (std::string_view t : types)
        if (fstype == t) return true;
    return false;
}

namespace {

bool remote_in(const std::vector<backupdest::Mount>& mounts, std::string_view path) {
    if (is_network_path(path)) return true;
    const backupdest::Mount* m = backupdest::mount_of(mounts, path);
    return m && is_remote_fstype(m->fstype);
}

}  // namespace

// Asks is_network_path first so that a gvfs path is answered without reading the mount table.
bool path_is_remote(std::string_view path) {
    return is_network_path(path) || remote_in(backupdest::read_mounts(), path);
}

bool any_remote(const std::vector<std::string>& paths) {
    if (paths.empty()) return false;
    const auto mounts = backupdest::read_mounts();
    return std::ranges::any_of(paths, [&](const std::string& p) { return remote_in(mounts, p); });
}

bool is_network_cwd(std::string_view location) {
    return location == "network://" || location.starts_with("uri:");
}

std::string gvfs_uri_for_dir(std::string_view name) {
    const backupdest::Gvfs_Name f = backupdest::gvfs_name(name);
    if (f.kind.empty() || f.host.empty()) return {};
    std::string uri(f.kind);
    uri += "://";
    if (!f.user.empty()) (uri += f.user) += '@';
    uri += f.host;
    if (!f.port.empty()) (uri += ':') += f.port;
    if (!f.share.empty()) (uri += '/') += f.share;
    return uri;
}

std::string gvfs_fuse_for(std::string_view uri) {
    return backupdest::gvfs_path(uri, xdg::runtime_dir());
}

std::string pretty_uri(std::string_view uri) {
    std::string_view scheme, rest = uri;
    if (std::size_t sep = uri.find("://"); sep != std::string_view::npos) {
        scheme = uri.substr(0, sep);
        rest = uri.substr(sep + 3);
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);
    std::string text(rest);
    // The host ends at the first slash, or at the end of the text when there is none.
    const std::size_t host_end = std::min(text.find('/'), text.size());
    // Drops the port: in "nas:445/Music%20Files" the host ends at 7 and the colon is at 3, so four
    // characters go. A colon after the first slash is part of a folder name and stays.
    if (std::size_t colon = text.rfind(':', host_end); colon != std::string::npos && colon < host_end)
        text.erase(colon, host_end - colon);
    // Decoded only after the port is cut, so that an escaped slash or colon can't be taken for the
    // end of the host or the start of a port.
    text = backupdest::percent_decode(text);
    if (scheme.empty()) return text;
    return text + " \u00b7 " + std::string(scheme);
}

std::vector<Side_Entry> build_network() {
    std::vector<Side_Entry> rows;
    for (const backupdest::Mount& m : backupdest::read_mounts()) {
        if (!is_remote_fstype(m.fstype)) continue;
        Side_Entry e;
        e.path = m.point;
        // A source of one character or none says nothing useful as a label, so the last part of
        // the mount point is shown instead.
        if (m.source.size() > 1) {
            e.label = m.source;
        } else {
            const std::size_t slash = m.point.rfind('/');
            e.label = m.point.empty() ? "." : m.point.substr(slash == std::string::npos ? 0 : slash + 1);
        }
        rows.push_back(std::move(e));
    }
    // Without a runtime folder there is no gvfs root to list, and the kernel mounts alone are
    // returned.
    const std::string root = gvfs_root();
    if (root.empty()) return rows;
    for (const std::string& name : folder_names(root)) {
        const backupdest::Gvfs_Name f = backupdest::gvfs_name(name);
        Side_Entry e;
        e.path = root + "/" + name;
        if (f.kind.empty()) {
            e.label = name;
        } else {
            // Share "music", user "ann", host "nas" and kind "smb" read "music on ann@nas · smb".
            if (!f.share.empty()) (e.label += f.share) += " on ";
            if (!f.user.empty()) (e.label += f.user) += '@';
            // Without a host the text after the first colon of the folder name is shown. If there
            // is no colon, npos + 1 wraps to 0 and the whole name is used.
            e.label += f.host.empty() ? std::string_view(name).substr(name.find(':') + 1) : f.host;
            (e.label += " \u00b7 ") += f.kind;
        }
        rows.push_back(std::move(e));
    }
    return rows;
}

}  // namespace veska_files
