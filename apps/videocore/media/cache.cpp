/*
 * Manages a cache on disk with one folder per source file, and the sizes and formats of what goes
 * in it. cache_dir() derives the folder's name from the file's path, size and time, so a changed
 * file gets a new folder. Inside, mark_used() and mark_source() leave small text files; used_at()
 * reads the first of them back, and cache_entries() uses it to list the folders by age. The
 * remaining functions work out thumbnail and proxy sizes and read the raw picture format.
 */
#include "apps/videocore/media/cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "sys/files/atomic.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace videocore {

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h) {
    // Read as unsigned char, so bytes above 127 are not sign-extended before the xor. Passing an
    // earlier result as `h` continues the hash over more bytes.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string cache_root() {
    std::string base = xdg::cache_home();
    if (base.empty()) base = "/.cache";
    return base + "/tanvo/clips";
}

std::string cache_dir(std::string_view root, const Media& m) {
    std::string key = m.path;
    // The zero byte keeps the parts apart: without it, path "a1" with size 2 and path "a" with
    // size 12 would give the same key.
    key += '\0';
    key += std::to_string(m.size);
    key += '\0';
    key += std::to_string(m.mtime);
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a64(key)));
    return std::string(root) + "/" + name;
}

bool cache_dir_make(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Sets owner-only access on each call, also for a folder that already existed. Parent folders
    // made on the way keep their default mode.
    return !ec && ::chmod(dir.c_str(), 0700) == 0;
}

namespace {
std::string join(std::string_view folder, std::string_view name) {
    std::string p(folder);
    p += '/';
    p += name;
    return p;
}
}  // namespace

bool has(std::string_view folder, std::string_view name) {
    // lstat looks at the entry itself, so a symbolic link counts as present even when its target
    // is gone.
    struct stat st {};
    return ::lstat(join(folder, name).c_str(), &st) == 0;
}

bool finish(std::string_view folder, std::string_view temp, std::string_view final_name) {
    // rename puts the finished file in place in one step, replacing an older one, so a reader
    // finds no half-written file under the final name.
    return ::rename(join(folder, temp).c_str(), join(folder, final_name).c_str()) == 0;
}

std::int64_t used_at(std::string_view folder) {
    bool ok = false;
    const std::string text = files::read_small_file(join(folder, "used"), 256, &ok);
    // A folder without a readable mark counts as time 0 and so sorts among the longest unused.
    if (!ok) return 0;
    std::string_view v = files::trim_ascii(text);
    std::int64_t n = 0;
    // std::from_chars does not accept a leading plus sign.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n;
}

bool mark_used(const std::string& folder, std::int64_t now) {
    return files::write_atomic(join(folder, "used"), std::to_string(now) + "\n").has_value();
}

bool mark_source(const std::string& folder, const Media& m) {
    if (has(folder, "source")) return true;
    const std::string text = m.path + "\n" + std::to_string(m.size) + "\n" + std::to_string(m.mtime) + "\n";
    return files::write_atomic(join(folder, "source"), text).has_value();
}

Cache_Listing cache_entries(const std::string& root) {
    Cache_Listing out;
    DIR* d = ::opendir(root.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // Names made by cache_dir() have 16 hex digits; this skips other entries, "." and ".."
        // among them.
        if (name.size() != 16) continue;
        const std::string path = join(root, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        Cache_Entry entry{.path = path, .used = used_at(path)};
        if (DIR* sub = ::opendir(path.c_str())) {
            while (const dirent* f = ::readdir(sub)) {
                const std::string_view fname = f->d_name;
                if (fname == "." || fname == "..") continue;
                struct stat fs {};
                // Adds up the direct entries only: a subfolder counts with its own size, not its
                // contents, and a link is not followed.
                if (::fstatat(::dirfd(sub), f->d_name, &fs, AT_SYMLINK_NOFOLLOW) == 0) entry.size += fs.st_size;
            }
            ::closedir(sub);
        }
        out.total += entry.size;
        out.entries.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(out.entries.begin(), out.entries.end(),
              [](const Cache_Entry& a, const Cache_Entry& b) { return a.used < b.used; });
    return out;
}

Thumb_Size thumb_size(const Media& m) {
    Thumb_Size s;
    if (m.width > 0 && m.height > 0) {
        // Half the width is rounded and then doubled, so the width is even: 1920 by 1080 gives 80,
        // so 160. The cap of 1e6 keeps an extreme shape from overflowing the conversion to int.
        const double half = std::round(double(m.width) * 90.0 / double(m.height) / 2.0);
        s.w = std::clamp(2 * static_cast<int>(std::min(half, 1e6)), 40, 240);
    }
    // Longer media get wider spacing, in whole steps of 1000000, to stay near 400 thumbnails: a
    // duration of 1000000000 gives 2.5, rounded up to 3, so about 333 of them.
    if (m.duration >= 400'000'001)
        s.every = static_cast<Time>(std::ceil(double(m.duration) / 400.0 / 1'000'000.0)) * 1'000'000;
    return s;
}

Size proxy_size(const Media& m) {
    const std::int64_t small = std::min(m.width, m.height);
    // Brings the shorter side down to 720 but does not enlarge: 3840 by 2160 becomes 1280 by 720,
    // while 640 by 480 stays as it is.
    const double s = std::min(720.0 / double(small >= 2 ? small : 1), 1.0);
    auto side = [&](std::int64_t v) { return std::max(2, 2 * static_cast<int>(std::round(double(v) * s / 2.0))); };
    return {side(m.width), side(m.height)};
}

bool proxy_whole(std::string_view folder) { return has(folder, "proxy.done") || has(folder, "proxy.mp4"); }

int thumbs_count(std::int64_t bytes, Thumb_Size size) {
    const std::int64_t frame = std::int64_t(size.w) * size.h * 3;
    // A length that is not a whole number of frames, as when writing stopped partway, counts as no
    // thumbnails at all.
    if (bytes <= 0 || frame <= 0 || bytes % frame != 0) return 0;
    return static_cast<int>(bytes / frame);
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t o) {
    assert(o + 4 <= b.size());
    // Lowest byte first, so the bytes 0, 1, 0, 0 read as 256. Each is widened before the shift,
    // since shifting a promoted int by 24 could reach the sign bit.
    return std::uint32_t(b[o]) | std::uint32_t(b[o + 1]) << 8 | std::uint32_t(b[o + 2]) << 16 |
           std::uint32_t(b[o + 3]) << 24;
}

void put_u32(std::span<std::uint8_t> b, std::size_t o, std::uint32_t v) {
    assert(o + 4 <= b.size());
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool picture_read(std::span<const std::uint8_t> bytes, Picture_File& out) {
    if (bytes.size() < 8) return false;
    const std::uint32_t w = u32_at(bytes, 0), h = u32_at(bytes, 4);
    // Limiting the sides first keeps the size computed below to at most 16777224 bytes. The length
    // must then match exactly, 16 bytes for a 2 by 1 picture, and `out` is left untouched on
    // failure.
    if (w < 1 || w > 2048 || h < 1 || h > 2048) return false;
    if (bytes.size() != std::size_t(w) * h * 4 + 8) return false;
    out = {int(w), int(h), bytes.subspan(8)};
    return true;
}

}  // namespace videocore
