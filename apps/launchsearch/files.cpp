/*
 * Walks folder trees into a flat list of entries and answers name queries over that list. walk
 * sets up a plan with index_judge as its judge and hands it to walk_folders, which keeps its own
 * stack of folders still to be listed and puts each item to the judge. The judge classes the item
 * and appends what is kept to the vector walk was given. files_search returns pointers into the
 * finished index, so the index must stay alive and unchanged while they are used.
 */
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
    // For "/home/a/b.txt" the last slash is at 7 and name_at becomes 8; a path without a slash is
    // all name. name() reads name_at, so it has to be set before the lower-cased copy is made.
    e.name_at = slash == std::string::npos ? 0 : slash + 1;
    e.name_lower = lower(e.name());
    e.dir = dir;
    e.mtime = mtime;
    entries.push_back(std::move(e));
}

bool walk_never_enters(std::string_view name) {
    constexpr std::array<std::string_view, 8> names = {"node_modules", "__pycache__", "venv", "lost+found",
                                                       ".git",         ".cache",      "dist", "target"};
    return std::ranges::find(names, name) != names.end();
}

bool walk_skips_folder(std::string_view name) {
    return walk_never_enters(name) || name == "vendor" || name == "snap";
}

Item_Kind item_kind(unsigned char listed_type, bool stated, unsigned mode) {
    unsigned char type = listed_type;
    // An item with no listed type that could not be stated stays DT_UNKNOWN and comes out as
    // Other.
    if (type == DT_UNKNOWN && stated) type = IFTODT(mode);
    // A link counts as a file whatever it points to, which keeps the index walk from following it
    // into a folder or a loop.
    if (type == DT_REG || type == DT_LNK) return Item_Kind::File;
    if (type == DT_DIR) return Item_Kind::Folder;
    return Item_Kind::Other;
}

namespace {

struct Listed {
    std::string name;
    unsigned char type;
};

struct Pending {
    std::string path;  // relative to the root
    int level;
};

std::int64_t mtime_ns(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool walk_folders(const std::string& root, const Walk_Plan& plan) {
    if (plan.levels < 1 || !plan.judge) return false;
    std::string base = root;
    if (!base.ends_with('/')) base += '/';
    std::vector<Pending> stack{{"", 1}};
    std::vector<Listed> listing;
    std::size_t kept = 0;
    while (!stack.empty()) {
        if (plan.stop && plan.stop(plan.stop_data)) return false;
        Pending folder = std::move(stack.back());
        stack.pop_back();
        if (plan.entered) plan.entered(plan.data, folder.path);
        int fd = ::open((base + folder.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        listing.clear();
        while (dirent* d = ::readdir(dir)) {
            std::string_view name = d->d_name;
            if (name == "." || name == "..") continue;
            // The name is copied because a later readdir may overwrite the entry.
            listing.push_back({d->d_name, d->d_type});
        }
        std::ranges::sort(listing, {}, &Listed::name);
        std::size_t pushed = stack.size();
        std::string path;
        for (const Listed& item : listing) {
            path = folder.path.empty() ? item.name : folder.path + '/' + item.name;
            Walk_Take take = plan.judge(plan.data, {::dirfd(dir), path, item.name, item.type, kept >= plan.cap});
            if (take == Walk_Take::End) {
                ::closedir(dir);
                return true;
            }
            bool keep = take == Walk_Take::Keep || take == Walk_Take::Keep_And_Enter;
            // Reaching the cap does not end the walk by itself: with a cap of 2, the walk goes on
            // after the second kept item, and a third one to keep returns true.
            if (keep && kept >= plan.cap) {
                ::closedir(dir);
                return true;
            }
            kept += keep;
            bool enter = take == Walk_Take::Enter || take == Walk_Take::Keep_And_Enter;
            if (enter && folder.level < plan.levels) stack.push_back({path, folder.level + 1});
        }
        ::closedir(dir);
        // The stack is popped from its end, so subfolders a, b pushed in name order are turned to
        // b, a; then a is listed first, with its own subfolders before b.
        std::reverse(stack.begin() + std::ptrdiff_t(pushed), stack.end());
    }
    return false;
}

namespace {

struct Index_Walk {
    std::vector<File_Entry>& entries;
    std::string base;  // the root with a final "/"
    const std::vector<std::string>& skip;
};

Walk_Take index_judge(void* data, const Walk_Item& item) {
    auto& w = *static_cast<Index_Walk*>(data);
    if (item.name.starts_with('.')) return Walk_Take::Skip;  // hidden
    std::string path = w.base + std::string(item.path);
    if (std::ranges::find(w.skip, path) != w.skip.end()) return Walk_Take::Skip;
    // The listing's type when it gives one; a file system that leaves it undetermined
    // is asked item by item. The time always comes from the item itself.
    struct stat st{};
    bool stated = ::fstatat(item.folder_fd, std::string(item.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    Item_Kind kind = item_kind(item.listed_type, stated, st.st_mode);
    std::int64_t mtime = stated ? mtime_ns(st) : 0;
    if (kind == Item_Kind::File) {
        // When full, nothing is added, yet the answer still says keep, which is what makes
        // walk_folders stop.
        if (!item.full) add_entry(w.entries, path, false, mtime);
        return Walk_Take::Keep;
    }
    if (kind == Item_Kind::Folder && !walk_skips_folder(item.name)) {
        if (!item.full) add_entry(w.entries, path, true, mtime);
        return Walk_Take::Keep_And_Enter;
    }
    return Walk_Take::Skip;
}

}  // namespace

void walk(std::vector<File_Entry>& entries, const std::string& folder, int depth, const std::vector<std::string>& skip,
          Stop_Test stop, void* data) {
    // As unsigned, a negative depth becomes a huge number and is refused along with the too deep
    // ones. The size test also keeps the subtraction for the cap from wrapping.
    if (unsigned(depth) > unsigned(walk_depth_max) || entries.size() >= index_cap) return;
    Index_Walk w{entries, folder.ends_with('/') ? folder : folder + '/', skip};
    Walk_Plan plan;
    // Depth 1 gives 5 levels, depth 5 gives 1.
    plan.levels = walk_depth_max - depth + 1;
    plan.cap = index_cap - entries.size();
    plan.judge = index_judge;
    plan.data = &w;
    plan.stop = stop;
    plan.stop_data = data;
    walk_folders(folder, plan);
}

std::vector<const File_Entry*> files_search(const File_Index& index, std::string_view query) {
    std::string q = lower(query);
    std::vector<std::string_view> words;
    each_word(q, [&](std::string_view w) { words.push_back(w); });
    // Without words, each entry would pass the test below and match.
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
    // The first pass takes names that begin with the first word, the second the others, so no
    // entry is taken twice. For "re", an older report.txt comes before a newer core.txt.
    for (int pass = 0; pass < 2 && out.size() < 5; ++pass)
        for (const File_Entry* e : found) {
            if (out.size() == 5) break;
            if (e->name_lower.starts_with(words[0]) == (pass == 0)) out.push_back(e);
        }
    return out;
}

}  // namespace launchsearch
