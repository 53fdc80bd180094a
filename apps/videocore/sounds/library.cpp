/*
 * Lists sound and media files in folders, builds paths for search replies, previews and downloads,
 * and converts search replies and credits from and to JSON. reply_parse turns a reply into
 * results; for one of them, download_name picks a file path and credit_write stores its source and
 * licence beside the sound, at the same path plus `.credit`. credit_read loads that back, and
 * download_name compares its id to recognise a sound that is already there. No state is kept
 * between calls.
 */
#include "apps/videocore/sounds/library.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "apps/json/json.hpp"
#include "apps/json/write.hpp"
#include "apps/videocore/media/cache.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"

namespace videocore {

namespace {

constexpr std::array<std::string_view, 9> SOUND_EXTS{".mp3", ".wav", ".flac", ".ogg", ".opus",
                                                     ".m4a", ".aac", ".aif", ".aiff"};
constexpr std::array<std::string_view, 20> MEDIA_EXTS{".mp4", ".mov", ".mkv",  ".webm", ".avi", ".m4v", ".mts",
                                                      ".jpg", ".jpeg", ".png", ".webp", ".gif", ".heic", ".mp3",
                                                      ".wav", ".flac", ".ogg", ".opus", ".m4a", ".aac"};
constexpr std::uint64_t CREDIT_CAP = 64 << 10;

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    const std::string lower = ostel::ucd::lower_case(text);
    std::size_t i = 0;
    while (i < lower.size()) {
        while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
        std::size_t j = i;
        while (j < lower.size() && !std::isspace(static_cast<unsigned char>(lower[j]))) ++j;
        // Trailing white space leaves j equal to i, so no empty word is added; a blank text gives
        // no words.
        if (j > i) out.emplace_back(lower.substr(i, j - i));
        i = j;
    }
    return out;
}

// The names in a folder (none when it can't be opened), with whether each is a folder.
struct Entry {
    std::string name;
    bool dir = false;
};
std::vector<Entry> entries_of(const std::string& folder, bool follow_links) {
    std::vector<Entry> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // This also drops `.` and `..`, without which the walks would re-enter the same folder and
        // climb into its parent.
        if (name.starts_with(".")) continue;
        struct stat st {};
        const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
        // An entry whose stat fails is still listed, as a file.
        const bool dir = ::fstatat(::dirfd(d), e->d_name, &st, flags) == 0 && S_ISDIR(st.st_mode);
        out.push_back({std::string(name), dir});
    }
    ::closedir(d);
    return out;
}

void walk_sounds(const std::string& folder, const std::vector<std::string>& words, int depth,
                 std::vector<std::string>& out) {
    // The starting folder is depth 0, so three levels of subfolders below it are searched. Links
    // aren't followed here, so a linked folder is not entered.
    if (depth >= 4) return;
    for (const Entry& e : entries_of(folder, false)) {
        const std::string path = folder + "/" + e.name;
        if (e.dir) {
            walk_sounds(path, words, depth + 1, out);
            continue;
        }
        const std::string lower = ostel::ucd::lower_case(e.name);
        if (std::none_of(SOUND_EXTS.begin(), SOUND_EXTS.end(), [&](std::string_view x) { return lower.ends_with(x); }))
            continue;
        // Every word must occur somewhere in the file name, in whatever order; folder names don't
        // count. With no words the test is true, so an empty query lists all the sounds.
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& w) { return lower.find(w) != std::string::npos; }))
            out.push_back(path);
    }
}

void walk_media(const std::string& folder, int depth, Dropped& out) {
    std::vector<Entry> entries = entries_of(folder, true);
    // readdir gives no fixed order; sorting makes the result repeatable, including which files get
    // in before the limit.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : entries) {
        const std::string path = folder + "/" + e.name;
        if (e.dir) {
            // The first folder is depth 1, so two levels below it are read. Links are followed,
            // and this limit is what ends a loop of links.
            if (depth != 3) walk_media(path, depth + 1, out);
            continue;
        }
        const auto dot = e.name.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : ostel::ucd::lower_case(e.name.substr(dot));
        if (ext.empty() || std::find(MEDIA_EXTS.begin(), MEDIA_EXTS.end(), ext) == MEDIA_EXTS.end()) {
            ++out.skipped;
            continue;
        }
        // `cut` is set only when a further media file turns up, so exactly MAX_DROPPED files is
        // not a cut. The return ends this folder alone; the callers go on, but the same check
        // stops them adding files.
        if (out.files.size() >= MAX_DROPPED) {
            out.cut = true;
            return;
        }
        out.files.push_back(path);
    }
}

// A file, folder or link of this name is there already (a dangling link too).
bool taken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string> my_sounds(const std::string& folder, std::string_view query) {
    std::vector<std::string> out;
    walk_sounds(folder, words_of(query), 0, out);
    std::vector<std::pair<std::string, std::string>> keyed;
    // std::move is only a cast here: the string is moved inside emplace_back, after lower_case has
    // read it.
    for (std::string& p : out) keyed.emplace_back(ostel::ucd::lower_case(p), std::move(p));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& [key, path] : keyed) out.push_back(std::move(path));
    return out;
}

std::string search_cache_path(std::string_view root, std::string_view query, bool all_licences, std::time_t now) {
    std::string key = ostel::ucd::lower_case(files::trim_ascii(query));
    key += '\0';
    key += all_licences ? "true" : "false";
    // The UTC date goes into the name, so the same search gets a new path each day.
    std::tm day{};
    ::gmtime_r(&now, &day);
    char name[64];
    std::snprintf(name, sizeof name, "/openverse/%04d%02d%02d-%016llx.json", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday, static_cast<unsigned long long>(fnv1a64(key)));
    return std::string(root) + name;
}

std::string preview_path(std::string_view root, std::string_view id) {
    // Dropping slashes and dots keeps the id from changing the folder. The hash is taken from the
    // whole id, so `a/b` and `ab`, which both reduce to `ab`, still get separate names.
    std::string safe;
    for (char c : id)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') safe += c;
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(id)));
    return std::string(root) + "/previews/" + safe.substr(0, 64) + "-" + hash + ".mp3";
}

std::optional<Reply> reply_parse(std::string_view text) {
    if (!json::nesting_within(text, 16)) return std::nullopt;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    Reply out{.result_count = json::integer(root, "result_count")};
    std::size_t i, n;
    yyjson_val* r;
    // When `results` is missing or not an array the loop runs zero times, giving an empty list
    // rather than a failure.
    yyjson_arr_foreach(yyjson_obj_get(root, "results"), i, n, r) {
        if (!yyjson_is_obj(r)) continue;
        // The upper bound keeps the later step from milliseconds to microseconds within 64 bits;
        // 3,500 becomes 3,500,000.
        const std::int64_t ms = std::clamp<std::int64_t>(json::integer(r, "duration"), 0, std::int64_t{1} << 40);
        out.results.push_back({.id = json::str(r, "id"),
                               .title = json::str(r, "title"),
                               .creator = json::str(r, "creator"),
                               .url = json::str(r, "url"),
                               .landing = json::str(r, "foreign_landing_url"),
                               .licence = licence_of(json::str(r, "license")),
                               .licence_url = json::str(r, "license_url"),
                               .credit = json::str(r, "attribution"),
                               .length = ms * 1000});
    }
    return out;
}

std::string clean(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        // Moves on by at least one byte, so a decoded size of 0 can't stall the loop.
        i += std::max<std::size_t>(d.size, 1);
        std::int32_t cp = d.cp;
        if (cp < 0x20 || std::string_view("\"*/:<>?\\|").find(char(cp)) != std::string_view::npos) cp = ' ';
        ostel::ucd::append_utf8(out, cp);
    }
    std::string s(files::trim_ascii(out));
    if (s.empty()) return "Sound";
    // The limit is in bytes: if a three-byte character starts at byte 79, the cut moves back from
    // 80 to 79.
    if (s.size() > 80) {
        // Cut at a character boundary: a UTF-8 sequence is never split.
        std::size_t cut = 80;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.resize(cut);
    }
    return s;
}

std::string download_name(const std::string& folder, const Sound_Result& r) {
    std::string name = clean(r.title);
    // The creator is tested before cleaning, because clean turns an empty text into `Sound`.
    if (!r.creator.empty()) name += " \u2014 " + clean(r.creator);
    std::string path = folder + "/" + name + ".mp3";
    for (int n = 2; taken(path); ++n) {
        const auto credit = credit_read(path);
        // A taken path is reused when its credit holds the same id, so fetching a sound again
        // gives the same path. A file with another id, or with no readable credit, is left alone
        // and the next number is tried, from (2) up.
        if (credit && credit->id == r.id) break;
        path = folder + "/" + name + " (" + std::to_string(n) + ").mp3";
    }
    return path;
}

std::optional<Sound_Credit> credit_parse(std::string_view text) {
    if (!json::nesting_within(text, 8)) return std::nullopt;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    // These keys must match the ones credit_text writes.
    return Sound_Credit{.id = json::str(root, "openverse_id"),
                        .title = json::str(root, "title"),
                        .creator = json::str(root, "creator"),
                        .licence = licence_of(json::str(root, "license")),
                        .licence_url = json::str(root, "license_url"),
                        .source = json::str(root, "source"),
                        .attribution = json::str(root, "attribution")};
}

std::optional<Sound_Credit> credit_read(const std::string& sound_path) {
    const auto bytes = files::read_file_bytes(sound_path + ".credit", CREDIT_CAP);
    if (!bytes) return std::nullopt;
    return credit_parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::string credit_text(const Sound_Result& r) {
    json::Writer w;
    yyjson_mut_val* o = w.object();
    w.str(o, "openverse_id", r.id);
    w.str(o, "title", r.title);
    w.str(o, "creator", r.creator);
    w.str(o, "license", LICENCE_CODES[std::size_t(r.licence)]);
    w.str(o, "license_url", r.licence_url);
    w.str(o, "source", r.landing);
    w.str(o, "attribution", r.credit);
    return w.text(o, json::Layout::Tabs);
}

bool credit_write(const std::string& sound_path, const Sound_Result& r) {
    const std::string text = credit_text(r);
    // Empty text counts as failure and skips the write, so an existing credit file stays as it
    // was.
    return !text.empty() && files::write_atomic(sound_path + ".credit", text).has_value();
}

Dropped media_in_folders(const std::vector<std::string>& paths) {
    Dropped out;
    for (const std::string& p : paths) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::error_code ec;
            // Paths found in a folder come out absolute. Trailing slashes go because the walk adds
            // its own; a lone `/` is kept.
            std::string folder = std::filesystem::absolute(p, ec).string();
            while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
            walk_media(folder, 1, out);
            continue;
        }
        if (out.files.size() >= MAX_DROPPED) {
            out.cut = true;
            continue;
        }
        // A path that isn't a folder is kept as given, without the extension check that walk_media
        // makes, so it never adds to `skipped`.
        out.files.push_back(p);
    }
    return out;
}

}  // namespace videocore
