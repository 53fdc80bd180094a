// What an installed tree must hold for the desktop to run from it: every desktop entry valid
// (desktop-file-validate), its Exec and its actions' naming a program of the prefix and its
// Icon one of the prefix's hicolor icons, and those the menus show their AppStream metainfo
// (share/metainfo, appstreamcli-valid); every default of its MIME lists an entry of the
// prefix; the desktop's two session entries in share/wayland-sessions, each session entry's
// Exec and TryExec naming a program of the prefix; greetd's configurations, the lockers' PAM
// service and the user units the programs start there, their programs the prefix's; every
// helper and data path the programs read from the install (sys/prefix) there; no link
// dangling; each program, helper and library that needs one of the desktop's libraries
// finding it through its own run path in the prefix's lib/tanvo, and holding no copy of
// that library's code.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace installcheck {

// The faults found below `root`, one sentence each naming the file; empty when none.
std::vector<std::string> check(const std::filesystem::path& root);

// The Debian packages' claims on the installed prefix `root`: each line of the dh_install lists
// in `debian` (NAME.install, a glob below the system's root, the prefix being /usr and its etc
// /etc) claims the files it matches, all of a folder's; every file of the prefix must be
// claimed by exactly one package and every line match something. Left out: the caches that
// the system's triggers make (make_caches). The faults, one sentence each; empty when none.
std::vector<std::string> package_claims(const std::filesystem::path& root, const std::filesystem::path& debian);

// `cmake --install` of the build tree `build` into `root`; what went wrong, if anything.
std::expected<void, std::string> install_tree(const std::filesystem::path& build, const std::filesystem::path& root);
// The caches an installed system's packages make, made for the prefix `root`: the desktop
// entries' MIME cache, the hicolor icons' cache and the MIME database (as ./dev run does).
std::expected<void, std::string> make_caches(const std::filesystem::path& root);

// The build tree `build` installed with its caches for the tests, in the temporary folder (in
// memory inside the build root, gone with it): one process at a time installs (a lock beside
// it), and a later install of the same tree copies nothing, so tests running side by side
// share one prefix and only read it. The prefix, or what went wrong.
std::expected<std::filesystem::path, std::string> shared_install(const std::filesystem::path& build);
// A copy of the prefix `root` at `copy` made of hard links (on the same file system), which a
// test may take files out of or add files to without touching the original; files of it
// must not be written in place.
std::expected<void, std::string> linked_copy(const std::filesystem::path& root, const std::filesystem::path& copy);

}  // namespace installcheck
