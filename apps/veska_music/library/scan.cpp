#include "apps/veska_music/library/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "apps/avprobe/avprobe.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_music {

namespace {

constexpr int max_depth = 25;

struct Entry {
    std::string name, path;
    bool folder = false, regular = false;
    std::int64_t mtime = 0, size = 0;
};

// The entries of a folder, links not followed; false when it can't be opened or listed.
bool list_folder(const std::string& folder, std::vector<Entry>& out) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    const int fd = dirfd(d);
    errno = 0;
    while (dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        Entry entry{.name = std::string(name), .path = folder + (folder.ends_with('/') ? "" : "/") + std::string(name)};
        struct stat st {};
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.folder = S_ISDIR(st.st_mode);
            entry.regular = S_ISREG(st.st_mode);
            entry.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
            entry.size = static_cast<std::int64_t>(st.st_size);
        }
        out.push_back(std::move(entry));
        errno = 0;
    }
    const bool ok = errno == 0;
    closedir(d);
    return ok;
}

std::string stem_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string trimmed_folder(std::string_view folder) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
    return std::filesystem::path(folder).lexically_normal().string();
}

void show_now(Scan_Context& ctx) {
    ctx.shown = ctx.tracks.size();
    ctx.shown_at = std::chrono::steady_clock::now();
    ctx.show(ctx.tracks);
}

// The track of a file read, without its art.
Track track_of(const Song_File& f, const avprobe::Probe_Info& info) {
    Track t{.path = f.path};
    t.title = info.title.empty() ? stem_of(std::filesystem::path(f.path).filename().string()) : info.title;
    t.artist = !info.artist.empty() ? info.artist : !info.album_artist.empty() ? info.album_artist : "Unknown Artist";
    t.album = info.album.empty() ? "Unknown Album" : info.album;
    t.album_artist = info.album_artist.empty() ? t.artist : info.album_artist;
    t.genre = info.genre;
    t.track_no = info.track;
    t.disc = info.disc;
    t.year = info.year;
    t.duration = info.duration;
    // A file whose reading was stopped is read again at the next scan.
    t.mtime = info.stopped ? 0 : f.mtime;
    t.size = f.size;
    t.art = f.cover;
    return t;
}

// The files the walk met read, `to_read` emptied: one after another in the reader's child,
// which is ended at a file it works on past the bound (the file is then listed by its name and
// read again at the next scan).
void read_songs(Scan_Context& ctx) {
    using clock = std::chrono::steady_clock;
    std::vector<Song_File> files = std::move(ctx.to_read);
    ctx.to_read.clear();
    avprobe::Reader reader;
    auto since = clock::now();  // when the file being read was begun
    // While a file's tags are slow to come, the songs read so far are shown.
    const avprobe::Read_Wait wait{
        .every = std::clamp<std::chrono::milliseconds>(ctx.show_after, std::chrono::milliseconds(5),
                                                       std::chrono::milliseconds(250)),
        .tick =
            [&] {
                if (ctx.show && ctx.tracks.size() != ctx.shown && clock::now() - since >= ctx.show_after) show_now(ctx);
            },
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Song_File& f = files[i];
        since = clock::now();
        std::optional<Track> t;
        if (const auto info = avprobe::read(reader, f.path, {}, wait)) {
            t = track_of(f, *info);
            if (t->art.empty()) {
                // The album's art file, written from the first of its songs that has a picture.
                const std::string art = art_path(ctx.art_dir, album_key(t->album_artist, t->album));
                struct stat st{};
                if (stat(art.c_str(), &st) == 0) {
                    t->art = art;
                } else if (!info->stopped) {
                    if (const auto again = avprobe::read(reader, f.path, art, wait); again && again->picture)
                        t->art = art;
                }
            }
        }
        if (t)
            ctx.tracks.push_back(std::move(*t));
        else
            ctx.bad.push_back({f.path, f.mtime, f.size});
        // After a slow file, and about once a second as songs come (less often as the list
        // grows: each showing copies it), the songs read so far are shown; the last is handed
        // over with the library.
        const auto now = clock::now();
        const auto every = std::chrono::seconds(1) + std::chrono::milliseconds(ctx.shown / 10);
        if (ctx.show && i + 1 < files.size() && ctx.tracks.size() != ctx.shown &&
            (now - since >= ctx.show_after || now - ctx.shown_at >= every))
            show_now(ctx);
    }
}

}  // namespace

bool is_audio_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = ostel::ucd::lower_case(name.substr(dot + 1));
    static constexpr std::string_view accepted[] = {"mp3", "flac", "ogg", "oga", "opus", "m4a", "aac", "wav",
                                                    "wma", "aiff", "aif", "ape", "mka",  "wv",  "alac"};
    return std::find(std::begin(accepted), std::end(accepted), ext) != std::end(accepted);
}

bool is_cover_name(std::string_view name) {
    const std::string low = ostel::ucd::lower_case(name);
    const bool picture = low.ends_with(".jpg") || low.ends_with(".jpeg") || low.ends_with(".png");
    return picture && (low.starts_with("cover") || low.starts_with("folder") || low.starts_with("album") ||
                       low.starts_with("front"));
}

std::uint64_t key_hash(std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string art_path(std::string_view art_dir, std::string_view key) {
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.img", static_cast<unsigned long long>(key_hash(key)));
    return std::string(art_dir) + name;
}

void keep_known(Scan_Context& ctx, const std::string& folder) {
    ctx.unreachable.push_back(folder);
    std::string prefix = folder;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    prefix.push_back('/');
    for (const auto& [path, track] : ctx.known)
        if (path.starts_with(prefix)) ctx.tracks.push_back(track);
    for (const Unplayable& u : ctx.old_unplayable)
        if (u.path.starts_with(prefix)) ctx.bad.push_back(u);
}

void scan_dir(Scan_Context& ctx, const std::string& folder, const Scan_Progress_Fn& progress, int depth) {
    if (depth >= max_depth) return;
    if (!ctx.walked.insert(trimmed_folder(folder)).second) return;
    std::vector<Entry> entries;
    if (!list_folder(folder, entries)) {
        keep_known(ctx, folder);
        return;
    }
    std::string cover;
    for (const Entry& e : entries) {
        if (!e.folder && is_cover_name(e.name)) {
            cover = e.path;
            break;
        }
    }
    for (const Entry& e : entries) {
        if (e.name.starts_with('.')) continue;
        if (e.folder) {
            scan_dir(ctx, e.path, progress, depth + 1);
            continue;
        }
        if (!is_audio_name(e.name)) continue;
        if (++ctx.seen % 250 == 0 && progress) progress(ctx.seen);

        if (auto k = ctx.known.find(e.path);
            k != ctx.known.end() && k->second.mtime == e.mtime && k->second.size == e.size && e.mtime != 0) {
            Track t = k->second;
            if (!cover.empty() && t.art != cover) t.art = cover;
            ctx.tracks.push_back(std::move(t));
            continue;
        }
        ctx.to_read.push_back({.path = e.path, .cover = cover, .mtime = e.mtime, .size = e.size});
    }
}

void scan_folders(Scan_Context& ctx, const Scan_Progress_Fn& progress) {
    std::error_code ec;
    if (!ctx.art_dir.empty()) std::filesystem::create_directories(ctx.art_dir, ec);
    for (const std::string& folder : ctx.folders) scan_dir(ctx, folder, progress, 0);
    read_songs(ctx);
    std::sort(ctx.bad.begin(), ctx.bad.end(), [](const Unplayable& a, const Unplayable& b) { return a.path < b.path; });
    ctx.bad.erase(std::unique(ctx.bad.begin(), ctx.bad.end(),
                              [](const Unplayable& a, const Unplayable& b) { return a.path == b.path; }),
                  ctx.bad.end());
    in_scan_order(ctx.tracks);
}

void in_scan_order(std::vector<Track>& tracks) {
    // A file reached twice (a folder listed twice, or a folder kept from the old library
    // inside one that was read) is listed once.
    std::unordered_set<std::string_view> paths;
    std::vector<std::size_t> order;
    order.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (paths.insert(tracks[i].path).second) order.push_back(i);
    std::vector<std::string> artists(tracks.size());
    for (std::size_t i : order) artists[i] = name_key(tracks[i].album_artist);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (int c = artists[x].compare(artists[y])) return c < 0;
        const Track& a = tracks[x];
        const Track& b = tracks[y];
        if (a.album != b.album) return a.album < b.album;
        if (a.disc != b.disc) return a.disc < b.disc;
        if (a.track_no != b.track_no) return a.track_no < b.track_no;
        return a.path < b.path;
    });
    std::vector<Track> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(std::move(tracks[i]));
    tracks = std::move(sorted);
}

}  // namespace veska_music
