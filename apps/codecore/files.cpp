/*
 * Lists single folders and walks whole projects, deciding by kind, name and ignore rules which
 * files count as text. Both list_dir and the walk's judge rely on entry_kind to classify an item.
 * walk sets up a Project_Walk, loads the exclude file into its rules and hands its address to
 * walk_folders along with two callbacks. read_gitignore adds rules to that shared state and judge
 * reads them while collecting paths, so the state has to live until the walk returns.
 */
#include "apps/codecore/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "apps/codecore/ignore.hpp"
#include "apps/launchsearch/files.hpp"
#include "sys/files/small_file.hpp"

namespace codecore {

bool entry_kind(int folder_fd, const char* name, unsigned char listed_type, Entry_Kind& kind) {
    switch (listed_type) {
        case DT_DIR: kind = Entry_Kind::Dir; return true;
        case DT_REG: kind = Entry_Kind::File; return true;
        case DT_CHR:
        case DT_BLK:
        case DT_FIFO:
        case DT_SOCK: kind = Entry_Kind::Other; return true;
        // Links and DT_UNKNOWN, which some file systems report, need a look at the item itself.
        default: break;
    }
    struct stat st{};
    // The first look does not follow links, so a link is seen as one; a second look, made just for
    // links, follows it to tell a folder from a file.
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        kind = Entry_Kind::Dir;
    } else if (S_ISREG(st.st_mode)) {
        kind = Entry_Kind::File;
    } else if (!S_ISLNK(st.st_mode)) {
        kind = Entry_Kind::Other;
    } else {
        // A broken link counts as a link to a file.
        bool dir = ::fstatat(folder_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        kind = dir ? Entry_Kind::Link_Dir : Entry_Kind::Link_File;
    }
    return true;
}

bool list_dir(const std::string& path, std::vector<Entry>& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the stream owns the descriptor and closedir closes it; it is closed by hand just
    // when fdopendir fails.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Entries already in `out` keep their places; the sort at the end covers just the new ones.
    // After a read error the entries read so far stay, sorted.
    std::size_t first = out.size();
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // It is cleared in each round because the calls in the previous one may have set it.
        errno = 0;
        dirent* d = ::readdir(dir);
        if (!d) {
            ok = errno == 0;
            break;
        }
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        Entry e;
        // An item that cannot be examined, such as one deleted since the listing, is left out
        // without failing the whole listing.
        if (!entry_kind(::dirfd(dir), d->d_name, d->d_type, e.kind)) continue;
        e.name = name;
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return ok;
}

namespace {

struct Project_Walk {
    std::string root;
    Ignore_Rules rules;
    Walk_Result result;
};

// The rules are added together with the folder they came from. An empty `folder` is the root:
// joining "/p" with "" gives "/p/", and the file name is appended without a second slash. A file
// that cannot be read adds nothing.
void read_gitignore(void* data, std::string_view folder) {
    auto& w = *static_cast<Project_Walk*>(data);
    std::string text;
    if (read_small(join(join(w.root, folder), ".gitignore"), text)) ignore_add(w.rules, folder, text);
}

launchsearch::Walk_Take judge(void* data, const launchsearch::Walk_Item& item) {
    using launchsearch::Walk_Take;
    auto& w = *static_cast<Project_Walk*>(data);
    // The name alone decides, before any look at the kind, so a plain file called .git is skipped
    // too.
    if (item.name == ".git") return Walk_Take::Skip;
    Entry_Kind kind{};
    // The name is copied to get the terminating null that entry_kind needs.
    if (!entry_kind(item.folder_fd, std::string(item.name).c_str(), item.listed_type, kind)) return Walk_Take::Skip;
    if (kind == Entry_Kind::File || kind == Entry_Kind::Link_File) {
        if (not_text_name(item.name) || ignored(w.rules, item.path, false)) return Walk_Take::Skip;
        // Once the item is marked full, its path is no longer stored, but it is still reported as
        // kept.
        if (!item.full) w.result.files.emplace_back(item.path);
        return Walk_Take::Keep;
    }
    if (kind == Entry_Kind::Dir && !ignored(w.rules, item.path, true)) return Walk_Take::Enter;
    return Walk_Take::Skip;  // links to folders are never followed, so the walk cannot loop
}

}  // namespace

Walk_Result walk(const std::string& root) {
    Project_Walk w;
    w.root = root;
    std::string exclude;
    // These rules go in before the walk starts, ahead of those from any .gitignore, with the root
    // as their folder.
    if (read_small(join(root, ".git/info/exclude"), exclude)) ignore_add(w.rules, "", exclude);
    launchsearch::Walk_Plan plan;
    // Deeper than any real tree, so depth does not limit the walk.
    plan.levels = 1 << 30;
    plan.cap = walk_cap;
    plan.judge = judge;
    plan.entered = read_gitignore;
    plan.data = &w;
    w.result.capped = launchsearch::walk_folders(root, plan);
    // A member of a local is not moved on return by itself; without the move the whole file list
    // would be copied.
    return std::move(w.result);
}

bool not_text_name(std::string_view name) {
    static constexpr std::array<std::string_view, 67> binary = {
        ".png",  ".jpg", ".jpeg", ".gif",  ".webp",  ".bmp",  ".ico", ".icns", ".tif",    ".tiff", ".avif", ".heic",
        ".psd",  ".xcf", ".kra",  ".blend", ".pdf",  ".zip",  ".gz",  ".tgz",  ".xz",     ".bz2",  ".zst",  ".7z",
        ".rar",  ".tar", ".deb",  ".rpm",  ".iso",   ".img",  ".qcow2", ".o",   ".a",     ".so",   ".obj",  ".lib",
        ".dll",  ".exe", ".bin",  ".class", ".jar",  ".pyc",  ".woff", ".woff2", ".ttf",  ".otf",  ".eot",  ".mp3",
        ".mp4",  ".m4a", ".wav",  ".flac", ".ogg",   ".opus", ".webm", ".mkv", ".mov",    ".avi",  ".sqlite", ".db",
        ".wasm", ".spv", ".ggml", ".gguf", ".onnx",  ".pt",   ".npy"};
    // Only the last extension counts: "a.tar.gz" is judged by ".gz", and "lib.so.1" by ".1", which
    // is not in the table. A name without a dot is taken as text.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view ext = name.substr(dot);
    // Only the name's letters are folded, as the table is all lower case; "A.PNG" matches ".png".
    auto same = [&](std::string_view e) {
        return e.size() == ext.size() && std::ranges::equal(e, ext, [](char a, char b) {
                   return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
               });
    };
    return std::ranges::any_of(binary, same);
}

bool read_small(const std::string& path, std::string& out) {
    bool ok = false;
    out = files::read_small_file(path, small_file_max, &ok);
    return ok;
}

std::string join(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    if (!out.ends_with('/')) out.push_back('/');
    out.append(name);
    return out;
}

}  // namespace codecore
