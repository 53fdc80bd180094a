/*
 * Converts SVG icons to PNG files with rsvg-convert and keeps them in the icon cache folder.
 * rasterize_svg builds the cache name from the icon's name and a hash of svg_identity, records
 * whether the drawing is of one tone, and runs the converter only when no such file exists.
 * icon_is_mono answers from that in-memory record alone, so it needs an earlier rasterize_svg call
 * for the same picture in this process.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "apps/appdb/icons.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace appdb {

namespace {

constexpr std::size_t svg_max = 16u << 20;
constexpr std::size_t png_max = 4u << 20;
// A converter that does not finish in this time (a picture built to exhaust it) is ended,
// and one that asks for more memory than an icon of this side needs is refused it.
constexpr std::chrono::seconds convert_deadline{30};
constexpr int icon_side = 64;

// Guards `mono`, which maps a cached PNG's path to whether its SVG may be tinted.
std::mutex mono_lock;
std::map<std::string, bool, std::less<>> mono;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A range that runs past the end counts as no digits, so callers can probe near the end of the
// text without checking its length first.
bool has_hex(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (hex_value(s[at + i]) < 0) return false;
    return true;
}

bool is_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The converter made a whole PNG: its exit status was 0 and its output begins like one.
bool converted(const spawn::Result& r) {
    return r.exit.exited && r.exit.code == 0 && !r.out_cut && r.out.starts_with("\x89PNG\r\n\x1a\n");
}

}  // namespace

// The bytes must be unsigned: a signed char of 0x80 or more would be sign-extended and flip the
// upper bits of the hash. The multiplication wraps at 32 bits by design of the algorithm.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t h = 0x811C9DC5u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Including the link's target gives a new cache name when the same path is linked to another
// picture. For a file that is no link readlink fails and only the path and the zero byte remain.
std::string svg_identity(const std::string& svg_path) {
    std::string id = svg_path;
    id.push_back('\0');
    char target[4096];
    ssize_t n = ::readlink(svg_path.c_str(), target, sizeof target);
    if (n > 0) id.append(target, std::size_t(n));
    return id;
}

// Searches the text without parsing the XML. An embedded image rules tinting out, then any use of
// the current text colour allows it at once, and otherwise every hex colour found must be near
// grey. Text with no hex colour at all gives false.
bool svg_text_is_mono(std::string_view svg) {
    if (svg.find("<image") != std::string_view::npos) return false;
    if (svg.find("currentColor") != std::string_view::npos || svg.find("currentcolor") != std::string_view::npos)
        return true;
    bool any = false;
    for (std::size_t i = 0; (i = svg.find('#', i)) != std::string_view::npos;) {
        if (!has_hex(svg, i + 1, 3)) {
            ++i;
            continue;
        }
        int rgb[3];
        std::size_t digits;
        if (!has_hex(svg, i + 4, 1)) {
            // A short colour doubles each digit, and 17 times the digit does that: "a" is 10 and
            // becomes 170, or 0xaa.
            for (int k = 0; k < 3; ++k) rgb[k] = 17 * hex_value(svg[i + 1 + k]);
            digits = 3;
        } else if (has_hex(svg, i + 4, 3)) {
            for (int k = 0; k < 3; ++k) rgb[k] = 16 * hex_value(svg[i + 1 + 2 * k]) + hex_value(svg[i + 2 + 2 * k]);
            digits = 6;
        } else {
            ++i;  // four or five digits: no colour
            continue;
        }
        int hi = std::max({rgb[0], rgb[1], rgb[2]}), lo = std::min({rgb[0], rgb[1], rgb[2]});
        // Slightly tinted greys still pass: "#2e3436" is 46, 52, 54 with a spread of 8, while
        // "#3399ff" is 51, 153, 255 with a spread of 204 and ends the search.
        if (hi - lo > 24) return false;
        any = true;
        i += 1 + digits;
    }
    return any;
}

bool icon_is_mono(const std::string& cache_path) {
    std::lock_guard hold(mono_lock);
    auto it = mono.find(cache_path);
    return it != mono.end() && it->second;
}

std::string rasterize_svg(const Icon_Places& at, std::string_view name, const std::string& svg_path) {
    // The name becomes part of a file name in the cache folder, so a slash or ".." could lead out
    // of it.
    if (at.home.empty() || at.cache.empty() || name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return {};
    // Eight hex digits and the terminating zero.
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", fnv1a(svg_identity(svg_path)));
    const std::string cached = at.cache + "/" + std::string(name) + "@" + hash + ".png";
    {
        std::lock_guard hold(mono_lock);
        // Done before the cache check so that a PNG left by an earlier run gets its record too.
        // The SVG is read at most once per cache name, and under the lock, so other threads wait
        // meanwhile.
        if (!mono.contains(cached)) mono.emplace(cached, svg_text_is_mono(files::read_small_file(svg_path, svg_max)));
    }
    if (is_file(cached)) return cached;
    std::error_code ec;
    // The error is not examined here: without the folder the write below fails and the result is
    // empty.
    std::filesystem::create_directories(at.cache, ec);
    auto r = spawn::run({.argv = {"rsvg-convert", "-w", std::to_string(icon_side), "-h", std::to_string(icon_side),
                                  svg_path},
                         .env = spawn::env_with(spawn::bounded_env()),
                         .out = spawn::Output::Capture,
                         .err = spawn::Output::Null,
                         .capture_max = png_max,
                         .address_space = spawn::picture_memory(std::uint64_t{64} << 20, icon_side * icon_side, 48)},
                        convert_deadline);
    // Only a whole PNG is cached (through a temporary sibling renamed over the name): a
    // failed or cut-short conversion leaves nothing that later requests would reuse.
    if (!r || !converted(*r)) return {};
    if (!files::write_atomic(cached, r->out, {.follow_link = false})) return {};
    return cached;
}

}  // namespace appdb
