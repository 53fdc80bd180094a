// New items in the folder a window shows: an empty file and an empty folder under the first
// free name of their series, selected with their rename started, and duplicates.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/trash/trash.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// Nothing is made in virtual places, nor among a bin's items, where it would have no record.
bool makes_here(const Window& w) {
    return !is_virtual(w.path) && !trash::in_trash(w.path);
}

Cmd select_and_rename(State& s, std::string name) {
    Window& w = *s.win;
    w.keep_names = {std::move(name)};
    w.edit_after_load = true;
    return load(s);
}

}  // namespace

std::string unique_folder_name(const std::string& folder) {
    for (std::int64_t k = 1;; ++k) {
        std::string name = k == 1 ? std::string("untitled folder") : std::format("untitled folder {}", k);
        if (!fsx::lexists(join(folder, name))) return name;
    }
}

Cmd new_file(State& s) {
    const Window& w = *s.win;
    if (!makes_here(w)) return {};
    std::string name;
    for (std::int64_t k = 1;; ++k) {
        name = k == 1 ? std::string("untitled file.txt") : std::format("untitled file {}.txt", k);
        if (!fsx::lexists(join(w.path, name))) break;
    }
    const int fd = ::open(join(w.path, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        push_toast(s, "Couldn't create a file here: " + fsx::err_text(fsx::file_error(errno)), veska::Tone::Danger);
        return {};
    }
    ::close(fd);
    return select_and_rename(s, std::move(name));
}

Cmd new_folder(State& s) {
    const Window& w = *s.win;
    if (!makes_here(w)) return {};
    std::string name = unique_folder_name(w.path);
    if (::mkdir(join(w.path, name).c_str(), 0777) != 0) {
        push_toast(s, "Couldn't create a folder here: " + error_words(errno), veska::Tone::Danger);
        return {};
    }
    return select_and_rename(s, std::move(name));
}

Cmd duplicate_sel(State& s) {
    const Window& w = *s.win;
    if (!makes_here(w)) return {};
    const std::vector<std::string> paths = selected_paths(s);
    if (paths.empty()) return {};
    return start_transfer(s, FS_Op::Copy, paths, w.path, Conflict_Policy::Keep_Both);
}

}  // namespace veska_files
