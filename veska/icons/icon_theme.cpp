// The icon theme set: roots, theme records from index.theme, GTK caches, folder
// listings, change stamps, and the lookup through the theme chain.
#include "veska/icons/icon_theme.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <optional>
#include <unordered_map>

#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska {

namespace {

// `is_transparent` here and in Sv_Eq lets the maps be searched with a string_view, without
// building a pmr string for each lookup. Stored keys convert to the same view, so both hash alike.
struct Sv_Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct Sv_Eq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
template <class V>
using Str_Map = std::pmr::unordered_map<std::pmr::string, V, Sv_Hash, Sv_Eq>;

// The modification time of a path and the wall-clock time at which it was read, both in ns. An
// mtime of 0 stands for a path that could not be examined, so its later appearance counts as a
// change.
struct Icon_Stamp {
    std::int64_t mtime = 0;
    std::int64_t taken = 0;
};

// One folder's icon files by name without extension. A folder with app.png and app.svg has a
// single entry "app" with both type bits set.
struct Icon_Listing {
    Str_Map<Icon_Ext_Set> names;
};

constexpr std::size_t arena_block = 1 << 20;
constexpr std::size_t max_index_bytes = 4 << 20;     // an index.theme larger than this is not read
constexpr std::size_t max_settings_bytes = 1 << 20;  // likewise a settings file
// Lookups may come in bursts; the stamped paths are examined at most once in these two seconds.
constexpr std::int64_t recheck_ns = 2'000'000'000;
// A path modified less than 100 ms before its stamp could change again without a visible
// difference in mtime, so its stamp is not relied on.
constexpr std::int64_t fresh_ns = 100'000'000;

}  // namespace

// What has been learned from disk, replaced as a whole by icon_themes_reset. Theme records hold
// views into `index_texts` and `maps`, and the lookup tables hold pointers into `infos` and
// `listing_store`, so none of these can be dropped alone. Deques are used because adding at the
// end leaves existing elements where they are.
struct Icon_Themes_Disk {
    // Declared first so that it is destroyed last, after the maps that allocate from it. It does
    // not reuse memory released before its own end.
    std::pmr::monotonic_buffer_resource arena{arena_block};
    // Keyed by folder, NUL, theme name. A null value records a theme that was looked for and not
    // found.
    Str_Map<Icon_Theme_Info*> themes{&arena};
    Str_Map<Icon_Listing*> listings{&arena};
    // Finished lookups; an empty path records a miss.
    Str_Map<std::pmr::string> found{&arena};
    Str_Map<Icon_Stamp> stamps{&arena};
    std::vector<std::span<const std::uint8_t>> maps;
    std::deque<Icon_Theme_Info> infos;
    std::deque<Icon_Listing> listing_store;
    std::deque<std::string> index_texts;

    ~Icon_Themes_Disk() {
        for (auto m : maps) munmap(const_cast<std::uint8_t*>(m.data()), m.size());
    }
};

// The deletion is defined here because the type must be complete for its destructor to run.
void Icon_Themes_Disk_Free::operator()(Icon_Themes_Disk* d) const {
    delete d;
}

namespace {

std::int64_t clock_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t mono_now(const Icon_Themes& set) {
    // A clock supplied in the set takes precedence. The monotonic clock is the fallback, so
    // setting the system time does not disturb the recheck interval.
    return set.mono_ns ? set.mono_ns() : clock_ns(CLOCK_MONOTONIC);
}

// Modification time in ns; 0 when the path cannot be examined.
std::int64_t mtime_of(const char* path) {
    struct stat st{};
    if (stat(path, &st) != 0) return 0;
    return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool is_dir(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void icon_stamp(Icon_Themes& set, std::string_view path) {
    std::string p(path);
    // `taken` uses the real-time clock because it is compared with a file's mtime.
    Icon_Stamp s{.mtime = mtime_of(p.c_str()), .taken = clock_ns(CLOCK_REALTIME)};
    auto& stamps = set.disk->stamps;
    if (auto it = stamps.find(path); it != stamps.end())
        it->second = s;
    else
        stamps.emplace(std::pmr::string(path, &set.disk->arena), s);
}

// Pointers from icon_theme_info and paths held in `found` end here. The base and pixmap folders
// are stamped at once, missing ones included, so that one created later is noticed.
void icon_themes_reset(Icon_Themes& set) {
    set.disk.reset(new Icon_Themes_Disk);
    set.checked = mono_now(set);
    for (auto& b : set.bases) icon_stamp(set, b);
    for (auto& p : set.pixmaps) icon_stamp(set, p);
}

// A whole integer with optional sign and base prefix; nothing when the text is not one.
std::optional<int> parse_int(std::string_view v) {
    if (v.empty()) return {};
    std::string s(v);
    errno = 0;
    char* end = nullptr;
    // Base 0 reads the prefix: "0x10" is 16 and "010" is 8.
    long long n = std::strtoll(s.c_str(), &end, 0);
    // The end must be reached, so "48px" gives nothing rather than 48.
    if (end != s.c_str() + s.size() || errno == ERANGE || n < INT_MIN || n > INT_MAX) return {};
    // strtoll skips leading white space by itself, so " 48" has to be refused separately.
    if (std::isspace(static_cast<unsigned char>(s[0]))) return {};
    return static_cast<int>(n);
}

// Adds to `out`, so Directories and ScaledDirectories share one list and one limit. The pieces are
// views into v's storage. Empty pieces are dropped: "a,,b," gives "a" and "b".
void split_list(std::string_view v, std::vector<std::string_view>& out, std::size_t most) {
    while (out.size() < most) {
        auto comma = v.find(',');
        auto piece = files::trim_ascii(v.substr(0, comma));
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
    }
}

// The values of one section while the file is still being read. MinSize and MaxSize default to
// Size, which may come on a later line, so the flags record whether they were given and the
// default is filled in afterwards.
struct Keys {
    int size = 0, scale = 1, min_size = 0, max_size = 0, threshold = 2;
    bool has_min = false, has_max = false;
    Icon_Dir_Type type = Icon_Dir_Type::Threshold;
};

// Maps a theme folder's cache. An empty result means there is no usable one, and icon_theme_find
// then lists the directories instead.
std::span<const std::uint8_t> icon_cache_open(Icon_Themes& set, const std::string& folder) {
    std::string file = std::string(folder) + "/icon-theme.cache";
    struct stat cst{};
    if (stat(file.c_str(), &cst) != 0) return {};
    auto cache_s = std::int64_t{cst.st_mtim.tv_sec};
    if (cache_s == 0 && cst.st_mtim.tv_nsec == 0) return {};
    struct stat fst{};
    std::int64_t folder_s = stat(folder.c_str(), &fst) == 0 ? std::int64_t{fst.st_mtim.tv_sec} : 0;
    // Compared in whole seconds: writing the cache into the folder updates the folder's own mtime,
    // so a cache from the same second still counts as current.
    if (cache_s < folder_s) return {};
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st{};
    // Examined again through the descriptor, because the path may have been replaced since the
    // first stat and the mapping needs the size of the file actually opened. The header's two
    // offsets, at 4 and 8, end at byte 12.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 12) {
        close(fd);
        return {};
    }
    auto size = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (p == MAP_FAILED) return {};
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(p), size);
    // Recorded before the header is checked, so that a rejected file is unmapped too. It is also
    // stamped, so a later replacement is noticed.
    set.disk->maps.push_back(bytes);
    icon_stamp(set, file);
    icon_stamp(set, folder);
    return icon_cache_header_ok(bytes) ? bytes : std::span<const std::uint8_t>{};
}

void icon_listing_add(Icon_Listing& listing, std::string_view name, std::pmr::memory_resource* mr) {
    // Keeps the subtraction below from wrapping for names shorter than an extension.
    if (name.size() < 4) return;
    auto ext = name.substr(name.size() - 4);
    Icon_Ext e;
    if (ext == ".png")
        e = Icon_Ext::Png;
    else if (ext == ".svg")
        e = Icon_Ext::Svg;
    else if (ext == ".xpm")
        e = Icon_Ext::Xpm;
    else
        return;
    auto stem = name.substr(0, name.size() - 4);
    auto it = listing.names.find(stem);
    if (it == listing.names.end()) it = listing.names.emplace(std::pmr::string(stem, mr), Icon_Ext_Set{0}).first;
    it->second |= icon_ext_bit(e);
}

// Reads a folder once and answers from memory until the next reset. A folder that cannot be opened
// is kept as an empty listing and stamped as well, so it is not tried again for each icon.
const Icon_Listing& icon_listing(Icon_Themes& set, std::string_view folder) {
    auto& d = *set.disk;
    if (auto it = d.listings.find(folder); it != d.listings.end()) return *it->second;
    auto* listing = &d.listing_store.emplace_back();
    std::string f(folder);
    int fd = open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // On success the stream owns the descriptor and closedir closes it; it is closed by hand
        // only when fdopendir fails.
        if (DIR* dir = fdopendir(fd)) {
            while (auto* ent = readdir(dir)) icon_listing_add(*listing, ent->d_name, &d.arena);
            closedir(dir);
        } else {
            close(fd);
        }
    }
    d.listings.emplace(std::pmr::string(folder, &d.arena), listing);
    icon_stamp(set, folder);
    return *listing;
}

// Builds one theme's record from all folders of that name, those under `dir` first, then the bases
// in order. The first non-empty index.theme describes the theme, while every folder may contribute
// images. Gives null when there is no folder or no index.
Icon_Theme_Info* icon_theme_parse_and_build(Icon_Themes& set, std::string_view name, std::string_view dir) {
    auto& d = *set.disk;
    std::vector<std::string> folders;
    if (!dir.empty()) folders.push_back(std::string(dir) + "/" + std::string(name));
    for (auto& b : set.bases) folders.push_back(b + "/" + std::string(name));
    std::erase_if(folders, [](const std::string& f) { return !is_dir(f.c_str()); });
    if (folders.empty()) return nullptr;

    std::string* index = nullptr;
    for (auto& f : folders) {
        auto path = f + "/index.theme";
        auto text = files::read_small_file(path, max_index_bytes);
        if (text.empty()) continue;
        // The record keeps views into this text, so it is moved to its lasting place before it is
        // parsed.
        index = &d.index_texts.emplace_back(std::move(text));
        icon_stamp(set, path);
        break;
    }
    if (!index) return nullptr;

    auto* info = &d.infos.emplace_back();
    std::vector<std::string_view> dir_names;
    // Sections are gathered for the whole file and matched with the directory list afterwards, so
    // their order in the file does not matter.
    std::unordered_map<std::string_view, Keys> sections;
    for (auto& line : files::ini_parse(*index)) {
        if (line.section == "Icon Theme") {
            if (line.key == "Directories" || line.key == "ScaledDirectories")
                split_list(line.value, dir_names, icon_theme_max_dirs);
            else if (line.key == "Inherits")
                split_list(line.value, info->parents, icon_theme_max_parents);
            continue;
        }
        auto& k = sections[line.section];
        // Tried on each line, text values too; a key whose value is not a whole number keeps its
        // default.
        auto n = parse_int(line.value);
        if (line.key == "Size") {
            if (n) k.size = *n;
        } else if (line.key == "Scale") {
            if (n) k.scale = *n;
        } else if (line.key == "MinSize") {
            if (n) {
                k.min_size = *n;
                k.has_min = true;
            }
        } else if (line.key == "MaxSize") {
            if (n) {
                k.max_size = *n;
                k.has_max = true;
            }
        } else if (line.key == "Threshold") {
            if (n) k.threshold = *n;
        } else if (line.key == "Type") {
            if (line.value == "Threshold")
                k.type = Icon_Dir_Type::Threshold;
            else if (line.value == "Fixed")
                k.type = Icon_Dir_Type::Fixed;
            else if (line.value == "Scalable")
                k.type = Icon_Dir_Type::Scalable;
        }
    }
    auto n = folders.size();
    for (auto dn : dir_names) {
        if (info->dirs.size() >= icon_theme_max_dirs) break;
        auto it = sections.find(dn);
        // A listed directory without a section, or without a positive Size, is left out.
        if (it == sections.end() || it->second.size < 1) continue;
        auto& k = it->second;
        auto& id = info->dirs.emplace_back();
        // `paths`, `cached` and the theme's `caches` share one index: entry j belongs to
        // folders[j].
        for (auto& f : folders) id.paths.push_back(f + "/" + std::string(dn));
        // The zeros are placeholders: icon_theme_find reads `cached[j]` only where caches[j] is
        // not empty, and there the loop below has filled it in.
        id.cached.assign(n, 0);
        id.size = k.size;
        id.threshold = k.threshold;
        id.scale = k.scale >= 2 ? k.scale : 1;
        // With Size 48 and only MinSize 16 given, the range is 16 to 48.
        id.min_size = k.has_min ? k.min_size : k.size;
        id.max_size = k.has_max ? k.max_size : k.size;
        id.type = k.type;
    }
    info->caches.assign(n, {});
    for (std::size_t j = 0; j < n; ++j) {
        auto bytes = icon_cache_open(set, folders[j]);
        if (bytes.empty()) continue;
        info->caches[j] = bytes;
        std::unordered_map<std::string_view, int> index_of;
        for (auto [dname, pos] : icon_cache_dirs(bytes)) index_of[dname] = pos;
        for (auto& id : info->dirs) {
            std::string_view rel(id.paths[j]);
            // Takes off the folder and its slash, leaving the name as the index wrote it, such as
            // "48x48/apps", which is how the cache's directory list is searched.
            rel.remove_prefix(folders[j].size() + 1);
            auto f = index_of.find(rel);
            // -1 says that the cache does not know this directory, and icon_theme_find then skips
            // it without touching the disk.
            id.cached[j] = f == index_of.end() ? -1 : f->second;
        }
    }
    return info;
}

// Depth first: if A inherits B and C, and B inherits D, the chain is A, B, D, C.
void icon_theme_chain(Icon_Themes& set, std::string_view name, std::string_view dir,
                      std::vector<const Icon_Theme_Info*>& chain) {
    if (chain.size() >= icon_theme_max_parents) return;
    auto* info = icon_theme_info(set, name, dir);
    // Skipping themes already present also ends inheritance cycles.
    if (!info || std::find(chain.begin(), chain.end(), info) != chain.end()) return;
    chain.push_back(info);
    // Building a parent adds to `infos` while this loop reads from `info`; the deque keeps that
    // record in place.
    for (auto parent : info->parents) icon_theme_chain(set, parent, dir, chain);
}

// Lists the name and its shorter forms, cutting at the last dash each time, along with the same
// forms in the other style. "folder-open-symbolic" gives "folder-open-symbolic", "folder-symbolic"
// in `first` and "folder-open", "folder" in `twin`.
void icon_name_variants(std::string_view name, std::vector<std::string>& first, std::vector<std::string>& twin) {
    constexpr std::string_view suffix = "-symbolic";
    bool symbolic = name.size() >= suffix.size() && name.ends_with(suffix);
    auto form = symbolic ? name.substr(0, name.size() - suffix.size()) : name;
    while (!form.empty()) {
        std::string plain(form), sym = std::string(form) + std::string(suffix);
        first.push_back(symbolic ? sym : plain);
        twin.push_back(symbolic ? plain : sym);
        auto dash = form.rfind('-');
        // A dash at the very start would leave an empty name, so shortening stops there.
        if (dash == std::string_view::npos || dash == 0) break;
        form = form.substr(0, dash);
    }
}

// The extension a set of present file types resolves to: PNG before SVG before XPM.
const char* ext_text(Icon_Ext_Set exts) {
    if (exts & icon_ext_bit(Icon_Ext::Png)) return ".png";
    if (exts & icon_ext_bit(Icon_Ext::Svg)) return ".svg";
    return ".xpm";
}

// Looks at the size alone; the caller compares the scale. Size 48 with threshold 2 accepts 46 to
// 50.
bool dir_exact(const Icon_Dir& d, int size) {
    switch (d.type) {
        case Icon_Dir_Type::Threshold:
            return d.size - d.threshold <= size && size <= d.size + d.threshold;
        case Icon_Dir_Type::Scalable:
            return d.min_size <= size && size <= d.max_size;
        case Icon_Dir_Type::Fixed:
            return d.size == size;
    }
    return false;
}

// Distance in device pixels, so directories of other scales can be compared. A Fixed 24 directory
// at scale 2 covers 48, which is 16 away from a target of 32. A result of 0 need not be an exact
// match: the scales may still differ.
std::int64_t dir_distance(const Icon_Dir& d, std::int64_t target) {
    std::int64_t lo = d.size, hi = d.size;
    if (d.type == Icon_Dir_Type::Scalable)
        lo = d.min_size, hi = d.max_size;
    else if (d.type == Icon_Dir_Type::Threshold)
        lo = std::int64_t{d.size} - d.threshold, hi = std::int64_t{d.size} + d.threshold;
    lo *= d.scale;
    hi *= d.scale;
    if (lo > target) return lo - target;
    if (hi < target) return target - hi;
    return 0;
}

// Returns the first exact match in the order of directories, then folders. Failing that, it
// returns the nearest image seen, or an empty path when the theme has none.
std::string icon_theme_find(Icon_Themes& set, const Icon_Theme_Info& theme, std::string_view name, int size, int s) {
    std::string best;
    std::int64_t best_distance = INT_MAX;
    auto target = std::int64_t{size} * s;
    // Per theme folder with a cache: the file types of the name in each cached directory,
    // from the first image listed for it. Read once, so that many directories and many
    // images cost their sum, not their product.
    struct Memo {
        bool done = false;
        std::unordered_map<int, std::uint8_t> flags;
    };
    std::vector<Memo> memo(theme.caches.size());
    for (auto& d : theme.dirs) {
        for (std::size_t j = 0; j < theme.caches.size(); ++j) {
            Icon_Ext_Set exts = 0;
            auto cache = theme.caches[j];
            if (!cache.empty()) {
                if (d.cached[j] < 0) continue;
                if (!memo[j].done) {
                    memo[j].done = true;
                    auto list = icon_cache_images(cache, name);
                    for (std::int64_t i = 0; i < list.count; ++i) {
                        auto img = icon_cache_image(cache, list, i);
                        // try_emplace keeps the first image listed for a directory and ignores
                        // repeats.
                        memo[j].flags.try_emplace(img.dir, img.flags);
                    }
                }
                if (auto it = memo[j].flags.find(d.cached[j]); it != memo[j].flags.end()) {
                    // Flags with none of these three bits leave `exts` at 0, and the entry is
                    // skipped below.
                    if (it->second & 4) exts |= icon_ext_bit(Icon_Ext::Png);
                    if (it->second & 2) exts |= icon_ext_bit(Icon_Ext::Svg);
                    if (it->second & 1) exts |= icon_ext_bit(Icon_Ext::Xpm);
                }
            } else {
                auto& listing = icon_listing(set, d.paths[j]);
                if (auto it = listing.names.find(name); it != listing.names.end()) exts = it->second;
            }
            if (!exts) continue;
            std::string candidate = std::string(d.paths[j]) + "/" + std::string(name) + ext_text(exts);
            if (d.scale == s && dir_exact(d, size)) return candidate;
            auto dist = dir_distance(d, target);
            // Strictly less, so among equally distant images the earlier one stays.
            if (dist < best_distance) {
                best_distance = dist;
                best = std::move(candidate);
            }
        }
    }
    return best;
}

}  // namespace

void icon_themes_init(Icon_Themes& set, std::pmr::memory_resource* allocator) {
    // The assignment below resets each field, so the supplied clock is saved and put back.
    auto* clock = set.mono_ns;
    set = Icon_Themes{};
    set.allocator = allocator;
    set.mono_ns = clock;
    const std::string home = xdg::home(), data_home = xdg::data_home();
    // The order of `bases` is the search order: the user's data folder, then .icons in the home
    // folder, then the data directories.
    if (!data_home.empty()) set.bases.push_back(data_home + "/icons");
    if (!home.empty()) set.bases.push_back(home + "/.icons");
    for (const std::string& e : xdg::data_dirs()) {
        set.bases.push_back(e + "/icons");
        set.pixmaps.push_back(e + "/pixmaps");
    }
    // Comes last because it stamps the folders collected above.
    icon_themes_reset(set);
}

void icon_themes_destroy(Icon_Themes& set) {
    // Assigning an empty set drops the disk state, which unmaps the caches along with the records
    // that point into them.
    set = Icon_Themes{};
}

void icon_themes_use(Icon_Themes& set, std::string_view name) {
    if (set.theme == name) return;
    set.theme = std::string(name);
    // The keys of `found` do not contain the theme name, so old answers would be wrong for the new
    // theme. Parsed themes and listings are keyed by their own names and stay usable.
    if (set.disk) set.disk->found.clear();
}

Icon_Rebuild icon_themes_recheck_why(Icon_Themes& set) {
    if (!set.disk) return Icon_Rebuild::None;
    auto now = mono_now(set);
    if (now - set.checked < recheck_ns) return Icon_Rebuild::None;
    set.checked = now;
    Icon_Rebuild why = Icon_Rebuild::None;
    for (auto& [path, stamp] : set.disk->stamps) {
        auto m = mtime_of(path.c_str());
        // Any difference counts, not just a later time: a restored older file, or a path that
        // vanished and now reads 0, also triggers a rebuild.
        if (m != stamp.mtime) {
            why = Icon_Rebuild::Changed;
            break;
        }
        // No break here, since a later path may still show a real change, which is the stronger
        // answer. An mtime 50 ms before its stamp forces a rebuild; an unchanged file stamped anew
        // two seconds later no longer does.
        if (stamp.mtime != 0 && stamp.taken - stamp.mtime < fresh_ns) why = Icon_Rebuild::Stamped_Early;
    }
    // Done after the loop, because the reset destroys the stamps being walked.
    if (why != Icon_Rebuild::None) icon_themes_reset(set);
    return why;
}

bool icon_themes_recheck(Icon_Themes& set) {
    return icon_themes_recheck_why(set) != Icon_Rebuild::None;
}

std::string icon_theme_default() {
    const std::string config = xdg::config_home();
    if (config.empty()) return {};
    struct Source {
        const char* file;
        std::string_view section, key;
    };
    // The order is the priority: the first file with a non-empty value for its key decides.
    static constexpr Source sources[] = {
        {"/gtk-4.0/settings.ini", "Settings", "gtk-icon-theme-name"},
        {"/gtk-3.0/settings.ini", "Settings", "gtk-icon-theme-name"},
        {"/kdeglobals", "Icons", "Theme"},
    };
    for (auto& src : sources) {
        auto text = files::read_small_file(config + src.file, max_settings_bytes);
        for (auto& line : files::ini_parse(text)) {
            if (line.section != src.section || line.key != src.key || line.value.empty()) continue;
            auto v = line.value;
            // Strips quotes from both ends, so a quoted theme name matches its folder.
            auto quote = [](char c) { return c == '"' || c == '\''; };
            while (!v.empty() && quote(v.front())) v.remove_prefix(1);
            while (!v.empty() && quote(v.back())) v.remove_suffix(1);
            return std::string(v);
        }
    }
    return {};
}

const Icon_Theme_Info* icon_theme_info(Icon_Themes& set, std::string_view name, std::string_view dir) {
    if (!set.disk) return nullptr;
    // The NUL cannot occur in a path, so dir "a" with name "bc" and dir "ab" with name "c" get
    // different keys.
    std::string key = std::string(dir) + '\0' + std::string(name);
    if (auto it = set.disk->themes.find(std::string_view(key)); it != set.disk->themes.end()) return it->second;
    auto* info = icon_theme_parse_and_build(set, name, dir);
    // A null result is stored as well, so a missing theme is not searched for again before the
    // next reset.
    set.disk->themes.emplace(std::pmr::string(key, &set.disk->arena), info);
    return info;
}

Icon_Lookup icon_theme_lookup(Icon_Themes& set, std::string_view name, int size, int scale, std::string_view dir) {
    if (name.empty() || size < 1) return {};
    // An absolute path is answered directly, without the theme chain or the stored results.
    if (name.front() == '/') {
        std::string p(name);
        struct stat st{};
        return {name, stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)};
    }
    // No file name holds more than NAME_MAX bytes, and an icon's has an extension too.
    if (name.size() > NAME_MAX - 4 || !set.disk) return {};
    // Must come before `found` is taken by reference, since a recheck may replace the whole disk
    // state.
    icon_themes_recheck(set);
    int s = scale >= 1 ? scale : 1;
    // Size 48 at scale 2 enters the key as 48 * 64 + 2 = 3074.
    std::string key = std::string(name) + '\0' + std::to_string(std::int64_t{size} * 64 + s) + '\0' + std::string(dir);
    auto& found = set.disk->found;
    if (auto it = found.find(std::string_view(key)); it != found.end()) return {it->second, !it->second.empty()};

    std::vector<const Icon_Theme_Info*> chain;
    chain.reserve(8);
    icon_theme_chain(set, set.theme.empty() ? std::string_view("hicolor") : std::string_view(set.theme), dir, chain);
    // Adds hicolor as the last resort; it changes nothing when the chain already holds it.
    icon_theme_chain(set, "hicolor", dir, chain);
    std::vector<std::string> first, twin;
    icon_name_variants(name, first, twin);
    // Folders searched directly by file name, without sizes or an index.
    std::vector<std::string_view> loose;
    if (!dir.empty()) loose.push_back(dir);
    for (auto& p : set.pixmaps) loose.push_back(p);

    auto search = [&]() -> std::string {
        // The requested style is tried through the themes and the loose folders before the other
        // style is considered.
        for (auto* list : {&first, &twin}) {
            // The theme outranks the exactness of the name: for "folder-open", a "folder" in the
            // first theme wins over a "folder-open" in one it inherits.
            for (auto* theme : chain)
                for (auto& n : *list)
                    if (auto p = icon_theme_find(set, *theme, n, size, s); !p.empty()) return p;
            for (auto& n : *list)
                for (auto folder : loose) {
                    auto& listing = icon_listing(set, folder);
                    if (auto it = listing.names.find(n); it != listing.names.end())
                        return std::string(folder) + "/" + n + ext_text(it->second);
                }
        }
        return {};
    };
    auto path = search();
    // Stored even when empty. The result refers to the stored string, which stays in place as the
    // map grows but ends with the next reset or change of theme.
    auto it = found.emplace(std::pmr::string(key, &set.disk->arena), std::pmr::string(path, &set.disk->arena)).first;
    return {it->second, !it->second.empty()};
}

}  // namespace veska
