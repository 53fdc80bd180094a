/*
 * Builds the launcher's file list and tells when it is due for a rebuild. By default scan_files
 * walks the usual folders first; list_home then adds the home folder's own items and walks only
 * the folders not yet covered.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "apps/launchsearch/search.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"

namespace morrin_panel {

namespace {

constexpr std::array<std::string_view, 7> usual_folders = {"Documents", "Downloads", "Desktop", "Pictures",
                                                          "Videos",    "Music",     "Projects"};

std::int64_t mtime_ns(const struct stat& st) {
    // Widened before multiplying, so the product is computed in 64 bits.
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The home folder's own items, one level; its folders other than the usual ones walked.
void list_home(std::vector<Launcher_File>& files, const std::string& home) {
    DIR* dir = ::opendir(home.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) names.emplace_back(d->d_name);
    std::ranges::sort(names);  // as the walks list
    int fd = ::dirfd(dir);
    std::vector<std::string> walk_next;
    for (const std::string& name : names) {
        if (files.size() >= launchsearch::index_cap) break;
        // The leading point also rules out "." and "..".
        if (name.starts_with('.') || launchsearch::walk_skips_folder(name)) continue;
        struct stat st{};
        // Links are not followed: one to a folder is listed as a plain item and not walked. An
        // item gone since the listing is skipped.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool folder = S_ISDIR(st.st_mode);
        std::string path = home + "/" + name;
        launchsearch::add_entry(files, path, folder, mtime_ns(st));
        // A usual folder gets its own entry here, but walking it again would list its contents
        // twice.
        if (folder && std::ranges::find(usual_folders, name) == usual_folders.end()) walk_next.push_back(path);
    }
    ::closedir(dir);
    // Walking last puts home's own items ahead of the contents of these folders.
    for (const std::string& path : walk_next) launchsearch::walk(files, path, 1);
}

}  // namespace

void scan_files(File_List& list, const std::string& home, std::span<const std::string> folders, std::int64_t now_ms) {
    list.files.clear();
    if (home.empty()) return;
    if (folders.empty()) {
        for (std::string_view name : usual_folders) launchsearch::walk(list.files, home + "/" + std::string(name), 1);
        list_home(list.files, home);
    } else {
        for (const std::string& f : folders) launchsearch::walk(list.files, f.starts_with('/') ? f : home + "/" + f, 1);
    }
    list.scan_ms = now_ms;
}

bool files_stale(const File_List& list, std::int64_t now_ms) {
    // Strictly more than the limit: at exactly 300000 ms the list still counts as fresh.
    return list.scan_ms == 0 || now_ms - list.scan_ms > files_rescan_ms;
}

}  // namespace morrin_panel
