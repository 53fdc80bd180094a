// Network places by path: whether a path lies on a share (a gvfs mount folder or a kernel
// network mount), gvfs mount folders to and from share addresses, addresses as people read
// them, and the rows of the sidebar's Network section.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/core/records.hpp"
#include "apps/veska_files/listing/entry.hpp"
#include "sys/secret/secret.hpp"

namespace veska_files {

// "$XDG_RUNTIME_DIR/gvfs", "" when the runtime folder is unset or relative.
std::string gvfs_root();
// Below the gvfs root or ~/.gvfs: a look at the path alone, cheap enough for every row of
// every frame (the root itself is not a network path).
bool is_network_path(std::string_view path);
// A mount table field with its octal escapes ("\040") undone.
std::string unescape_mount(std::string_view field);
// cifs, smb3, fuse.sshfs, fuse.curlftpfs, davfs and every nfs type.
bool is_remote_fstype(std::string_view fstype);
// On a network path, or below a network file system's mount point (the deepest mount point
// holding the path decides). Reads the mount table: for navigation, not for drawing.
bool path_is_remote(std::string_view path);
// Whether any of the paths is remote, the mount table read once for all of them.
bool any_remote(const std::vector<std::string>& paths);
// The Network place ("network://") or a place listed through gio ("uri:…").
bool is_network_cwd(std::string_view location);
// The address a gvfs mount folder serves ("smb-share:server=nas,share=music" →
// "smb://nas/music"), the folder name's escapes kept; "" without a kind or a host.
std::string gvfs_uri_for_dir(std::string_view name);
// The folder below the gvfs root that shows the address, "" when no mounted share serves it
// (a bare smb server never does).
std::string gvfs_fuse_for(std::string_view uri);
// An address as people read it: "smb://nas:445/Music%20Files/" → "nas/Music Files · smb".
std::string pretty_uri(std::string_view uri);
// The Network section: kernel-mounted shares in mount table order, then the gvfs mounts.
std::vector<Side_Entry> build_network();

// ---- mounts through gio (job threads only: they wait for gio) ----

// gio mount with a user name and password (on gio's standard input only).
// Success is judged by the effect (a gvfs folder, a listing), not by gio's words.
void mount_with_password(std::string_view uri, std::string_view user, std::string_view password);
// gio mount as a guest.
void mount_anonymous(std::string_view uri);

// ---- share passwords in the keyring (job threads only) ----

// One saved item: the address it was saved for, the user name and the password.
struct Saved_Share {
    std::string server, user;
    secret::Bytes secret;
};
// Every item of the file manager with an address and a password, in keyring order.
std::vector<Saved_Share> keyring_items();
// The credentials saved for the share (or the share holding it), else for its server;
// empty when none or the keyring can't be read.
Saved_Share keyring_share_lookup(std::string_view uri);
// Replaces the credentials saved for the share, under whatever form of the address.
void keyring_share_store(std::string_view uri, std::string_view user, std::string_view password);
// Unmounts a gvfs share, once more with force when it is busy: "" on success, else the reason.
std::string share_unmount(std::string_view uri);

}  // namespace veska_files
