// Which files are videos, sound files and subtitles, and the neighbours of the open file
// in its folder, in natural order.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "apps/veska_videos/store/store.hpp"
#include "sys/files/natural.hpp"

namespace veska_videos {

namespace {

// From the last "." of the last path component, dot included; empty without one.
std::string extension(std::string_view path) {
    // The search runs on the last component alone, so a dot in a folder's name gives no extension:
    // "/films.old/clip" yields an empty string.
    const std::string_view name = file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot));
    // Only ASCII letters are lowered, which is enough because the extension lists are plain lower
    // case: "FILM.MKV" matches ".mkv".
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// The result is a view into path (or a literal), so path has to outlive it. "/films/a.mkv" gives
// "/films", and "/a.mkv" gives "/" rather than an empty string.
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

}  // namespace

bool ext_in(std::string_view path, std::span<const std::string_view> exts) {
    const std::string ext = extension(path);
    // The empty check comes first, so a name without a dot belongs to no kind.
    return !ext.empty() && std::ranges::contains(exts, std::string_view(ext));
}

bool is_subtitle(std::string_view path) {
    return extension(path).size() == 4 && ext_in(path, subtitle_exts);
}

Neighbours siblings(std::string_view path) {
    const std::span<const std::string_view> kind = ext_in(path, audio_exts)
                                                       ? std::span<const std::string_view>(audio_exts)
                                                       : std::span<const std::string_view>(video_exts);
    const std::string folder(folder_of(path));
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<std::string> entries;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // The name is tested before stat, so files of other kinds cost no disk access.
        if (name.empty() || name[0] == '.' || !ext_in(name, kind)) continue;
        std::string full = prefix + std::string(name);
        struct stat st {};
        // stat follows links: a link to a folder is skipped like a folder, and a dangling link
        // fails and is skipped too.
        if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        entries.push_back(std::move(full));
    }
    ::closedir(d);
    std::ranges::sort(entries, [](const std::string& a, const std::string& b) {
        return files::natural_less(file_name(a), file_name(b));
    });
    // The match is on the whole string, so path has to be spelled as its folder plus the entry's
    // name. When the file is no longer listed, both neighbours stay empty.
    const auto at = std::ranges::find(entries, path);
    if (at == entries.end()) return {};
    Neighbours n;
    // There is no wrapping round: the first file has an empty prev and the last an empty next.
    if (at != entries.begin()) n.prev = *(at - 1);
    if (at + 1 != entries.end()) n.next = *(at + 1);
    return n;
}

}  // namespace veska_videos
