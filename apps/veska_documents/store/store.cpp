// Reading places, recent documents and the state folder's file procedures (store.hpp).
#include "apps/veska_documents/store/store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/named.hpp"
#include "sys/files/small_file.hpp"

namespace veska_documents {

namespace {

constexpr std::size_t state_file_cap = 1 << 20;

// A file of the state folder; empty when there is none.
std::string in_state(std::string_view name) {
    // Without a state folder the result stays empty instead of becoming "/name" at the root, and
    // write_whole refuses an empty path.
    const std::string dir = state_dir();
    return dir.empty() ? dir : dir + "/" + std::string(name);
}

// Modification time in nanoseconds; 0 when the file's status can't be read.
std::int64_t mtime_ns(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Only a leading number is needed, so "12abc" reads as 12. from_chars also accepts "inf" and
// "nan"; refusing them here lets place_read clamp and convert the result without further checks.
std::optional<double> number(const std::map<std::string, std::string>& kv, const char* key) {
    const auto it = kv.find(key);
    if (it == kv.end()) return std::nullopt;
    double v = 0;
    const char* b = it->second.data();
    const auto [end, err] = std::from_chars(b, b + it->second.size(), v);
    if (err != std::errc{} || end == b || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The views point into the caller's text, which must outlive them. "a\r\n\nb\n" gives "a", "" and
// "b": a final LF adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace

std::string state_dir() { return conf::state_path("documents"); }

bool write_whole(const std::string& path, std::string_view data, unsigned mode) {
    if (path.empty()) return false;
    std::error_code ec;
    // The error is not looked at, because a folder that could not be made shows up as a failed
    // write on the next line.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return files::write_atomic(path, data, files::Write_Options{.mode = mode}).has_value();
}

std::map<std::string, std::string> key_values(const std::string& path) {
    std::map<std::string, std::string> out;
    const std::string text = files::read_small_file(path, state_file_cap);
    for (std::string_view line : lines(text)) {
        const std::size_t eq = line.find('=');
        const std::string_view key = line.substr(0, eq);
        if (key.empty()) continue;
        out[std::string(key)] = eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
    }
    return out;
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
    // The unsigned type matters: a negative char would be sign-extended and alter the upper bits
    // of the hash too.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// When the file can't be opened the starting hash is formatted as it stands, so all such files get
// the same fingerprint. Place files are named by this value, so changing the blocks, their order
// or the size bytes orphans the ones already saved.
std::string fingerprint(const std::string& path) {
    constexpr std::size_t block = 65536;
    std::uint64_t h = 0xcbf29ce484222325ull;
    char out[17];
    struct stat st{};
    // A regular file only: a FIFO put under the name would hold the read.
    if (const auto opened = files::open_regular(path, &st)) {
        const int fd = *opened;
        const std::uint64_t size = std::uint64_t(st.st_size);
        std::string buf(block, '\0');
        // A failed or empty read adds nothing to the hash and is not reported.
        const auto feed = [&](off_t at) {
            const ssize_t n = ::pread(fd, buf.data(), block, at);
            if (n > 0) h = fnv1a(std::string_view(buf.data(), std::size_t(n)), h);
        };
        feed(0);
        // The second block never overlaps the first. With 100000 bytes it starts at 65536 and
        // covers the remaining 34464; with 200000 it starts at 134464.
        if (size > block) feed(off_t(size <= 2 * block ? block : size - block));
        char le[8];
        // The size is laid out low byte first by hand, so the fingerprint doesn't depend on the
        // machine's byte order.
        for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((size >> (8 * i)) & 0xff);
        h = fnv1a(std::string_view(le, 8), h);
        ::close(fd);
    }
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::string place_file(std::string_view fp, std::string_view path) {
    if (path.empty()) return in_state(std::string(fp) + ".conf");
    char name[40];
    std::snprintf(name, sizeof name, "path-%016llx.conf", static_cast<unsigned long long>(fnv1a(path)));
    return in_state(name);
}

bool is_place_name(std::string_view name) {
    if (name.starts_with("path-")) name.remove_prefix(5);
    // 16 digits and the 5 characters of ".conf". places_trim deletes by this test, so it must keep
    // matching the names place_file makes and must reject others such as "recent".
    if (name.size() != 16 + 5 || !name.ends_with(".conf")) return false;
    return name.substr(0, 16).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string place_text(std::string_view path, const Place& p) {
    // The path line is informative only; a line break in it would start another key.
    std::string shown(path);
    std::replace(shown.begin(), shown.end(), '\n', '?');
    char rest[160];
    // The longest values, a float of 39 digits included, come to 128 characters and fit in rest.
    // The min keeps a zoom outside the enum within zoom_names.
    std::snprintf(rest, sizeof rest, "page=%d\ny=%.1f\nzoom=%s\nscale=%.3f\n", p.page, double(p.y),
                  zoom_names[std::min<std::size_t>(std::size_t(p.zoom), 2)].data(), double(p.scale));
    return "path=" + shown + "\n" + rest;
}

void place_write(std::string_view fp, std::string_view path, const Place& p) {
    if (state_dir().empty()) return;
    const std::string text = place_text(path, p);
    const std::string by_fp = place_file(fp, {});
    // Asked before the write, since afterwards the file would be there and the trim would be
    // skipped for new contents.
    const bool known = path_exists(by_fp);
    write_whole(by_fp, text);
    write_whole(place_file(fp, path), text);
    if (!known) places_trim();
}

Place place_read(std::string_view fp, std::string_view path, std::span<const std::array<float, 2>> pages) {
    const std::string by_fp = place_file(fp, {}), by_path = place_file(fp, path);
    std::string chosen = by_fp;
    // A document whose contents changed has a new fingerprint with no file yet, so its place is
    // found by path. With neither file present, the missing one reads as empty and the defaults of
    // Place remain.
    if (!path_exists(by_fp) || (path_exists(by_path) && mtime_ns(by_fp) < mtime_ns(by_path))) chosen = by_path;
    const auto kv = key_values(chosen);
    Place p;
    const int last = std::max<int>(0, static_cast<int>(pages.size()) - 1);
    // The clamp is done in double because converting an out-of-range double to int is undefined.
    // With 10 pages, 99 becomes 9, -3 becomes 0 and 2.7 becomes 2; the page height below relies on
    // this index being in range.
    if (const auto page = number(kv, "page")) p.page = static_cast<int>(std::clamp(std::trunc(*page), 0.0, double(last)));
    const float height = pages.empty() ? 0 : pages[std::size_t(p.page)][1];
    if (const auto y = number(kv, "y"); y && *y > 0) p.y = std::min(static_cast<float>(*y), height);
    if (const auto z = kv.find("zoom"); z != kv.end())
        for (std::size_t i = 0; i < std::size(zoom_names); ++i)
            if (z->second == zoom_names[i]) p.zoom = static_cast<Zoom_Set>(i);
    // A stored 20 becomes 8, but zero or a negative value is ignored and leaves the scale at 1.
    if (const auto sc = number(kv, "scale"); sc && *sc > 0) p.scale = static_cast<float>(std::clamp(*sc, 0.1, 8.0));
    return p;
}

// A document usually owns two place files, and both count towards places_kept, so 400 files cover
// about 200 documents.
void places_trim() {
    const std::string dir = state_dir();
    if (dir.empty()) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    struct Kept {
        std::string path;
        std::int64_t mtime;
    };
    std::vector<Kept> kept;
    while (const dirent* e = ::readdir(d)) {
        if (!is_place_name(e->d_name)) continue;
        std::string p = dir + "/" + e->d_name;
        // Read before p is moved from, and kept so that the sort compares fixed values. A file
        // whose time can't be read gets 0 and goes first.
        const std::int64_t t = mtime_ns(p);
        kept.push_back({std::move(p), t});
    }
    ::closedir(d);
    if (kept.size() <= places_kept) return;
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.mtime < b.mtime; });
    // With 403 files i runs from 0 to 2 and the three oldest go.
    for (std::size_t i = 0; i + places_kept < kept.size(); ++i) ::unlink(kept[i].path.c_str());
}

std::vector<std::string> recent_listed() {
    std::vector<std::string> out;
    const std::string text = files::read_small_file(in_state("recent"), state_file_cap);
    for (std::string_view line : lines(text))
        if (!line.empty()) out.emplace_back(line);
    return out;
}

void recent_save(const std::string& path) {
    // CR is refused as well because lines() drops one at the end of a line, so such a path would
    // not read back the same.
    if (path.empty() || path.find('\n') != std::string::npos || path.find('\r') != std::string::npos) return;
    std::vector<std::string> list{path};
    // Saving B over A, B, C gives B, A, C. The size test counts the new path too, so with 20
    // others listed the last one falls off.
    for (std::string& p : recent_listed())
        if (p != path && list.size() < recent_kept) list.push_back(std::move(p));
    std::string text;
    for (const std::string& p : list) text += (text.empty() ? "" : "\n") + p;
    write_whole(in_state("recent"), text);
}

}  // namespace veska_documents
