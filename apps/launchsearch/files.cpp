#include "apps/launchsearch/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "apps/launchsearch/search.hpp"

namespace launchsearch {

void add_entry(std::vector<File_Entry>& entries, std::string_view path, bool dir, std::int64_t mtime) {
    File_Entry e;
    e.path = std::string(path);
    std::size_t slash = e.path.rfind('/');
    e.name_at = slash == std::string::npos ? 0 : slash + 1;
    e.name_lower = lower(e.name());
    e.dir = dir;
    e.mtime = mtime;
    entries.push_back(std::move(e));
}

bool walk_skips_folder(std::string_view name) {
    constexpr std::array<std::string_view, 7> names = {"node_modules", "__pycache__", "venv", "target",
                                                       "dist",         "vendor",      "snap"};
    return std::ranges::find(names, name) != names.end();
}

Item_Kind item_kind(unsigned char listed_type, bool stated, unsigned mode) {
    unsigned char type = listed_type;
    if (type == DT_UNKNOWN && stated) type = IFTODT(mode);
    if (type == DT_REG || type == DT_LNK) return Item_Kind::File;
    if (type == DT_DIR) return Item_Kind::Folder;
    return Item_Kind::Other;
}

namespace {

struct Listed {
    std::string name;
    unsigned char type;
};

std::int64_t mtime_ns(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

void walk(std::vector<File_Entry>& entries, const std::string& folder, int depth, const std::vector<std::string>& skip,
          Stop_Test stop, void* data) {
    if (unsigned(depth) > unsigned(walk_depth_max) || entries.size() >= index_cap) return;
    if (stop && stop(data)) return;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<Listed> listing;
    while (dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;  // hidden, and the folder's own links
        listing.push_back({d->d_name, d->d_type});
    }
    std::ranges::sort(listing, {}, &Listed::name);
    std::string base = folder;
    if (!base.ends_with('/')) base += '/';
    std::vector<std::string> folders;
    for (const Listed& item : listing) {
        if (entries.size() >= index_cap) break;
        std::string path = base + item.name;
        if (std::ranges::find(skip, path) != skip.end()) continue;
        // The listing's type when it gives one; a file system that leaves it undetermined
        // is asked item by item. The time always comes from the item itself.
        struct stat st{};
        bool stated = ::fstatat(::dirfd(dir), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        Item_Kind kind = item_kind(item.type, stated, st.st_mode);
        std::int64_t mtime = stated ? mtime_ns(st) : 0;
        if (kind == Item_Kind::File) {
            add_entry(entries, path, false, mtime);
        } else if (kind == Item_Kind::Folder) {
            if (walk_skips_folder(item.name)) continue;
            add_entry(entries, path, true, mtime);
            folders.push_back(std::move(path));
        }
    }
    ::closedir(dir);
    for (const std::string& f : folders) walk(entries, f, depth + 1, skip, stop, data);
}

std::vector<const File_Entry*> files_search(const File_Index& index, std::string_view query) {
    std::string q = lower(query);
    std::vector<std::string_view> words;
    each_word(q, [&](std::string_view w) { words.push_back(w); });
    if (words.empty()) return {};
    std::vector<const File_Entry*> found;
    found.reserve(64);
    for (const File_Entry& e : index.entries) {
        bool all = true;
        for (std::string_view w : words) all = all && e.name_lower.find(w) != std::string::npos;
        if (all) found.push_back(&e);
    }
    std::ranges::sort(found, [](const File_Entry* a, const File_Entry* b) { return a->mtime > b->mtime; });
    std::vector<const File_Entry*> out;
    out.reserve(std::min<std::size_t>(5, found.size()));
    for (int pass = 0; pass < 2 && out.size() < 5; ++pass)
        for (const File_Entry* e : found) {
            if (out.size() == 5) break;
            if (e->name_lower.starts_with(words[0]) == (pass == 0)) out.push_back(e);
        }
    return out;
}

}  // namespace launchsearch
