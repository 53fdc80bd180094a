#include "apps/avprobe/avprobe.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "apps/avprobe/probe/probe.hpp"
#include "ostel/ucd/ucd.hpp"

namespace avprobe {

namespace {

std::atomic<std::int64_t> probes{0};

// The bytes of a fixed field before its first NUL, trimmed of white space.
template <std::size_t N>
std::string clone(const char (&field)[N]) {
    const std::size_t len = strnlen(field, N);
    return std::string(ostel::ucd::trim_white_space(std::string_view(field, len)));
}

}  // namespace

std::int64_t leading_int(std::string_view text) {
    text = ostel::ucd::trim_white_space(text);
    std::int64_t n = 0;
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int d = c - '0';
        n = n > (top - d) / 10 ? top : n * 10 + d;
    }
    return n;
}

std::int64_t probes_made() {
    return probes.load();
}

std::optional<Probe_Info> read(const std::string& path, const std::string& cover_path) {
    if (zvo_probe_size() != probe_bytes) {
        std::fputs("avprobe's Probe no longer matches probe\n", stderr);
        std::abort();
    }
    probes.fetch_add(1);
    auto p = std::make_unique<Probe>();
    const int r = zvo_probe(path.c_str(), p.get(), cover_path.empty() ? nullptr : cover_path.c_str());
    if (r < 0) return std::nullopt;
    Probe_Info info;
    info.stopped = r == 1;
    info.duration = p->duration;
    info.held = p->held;
    info.title = clone(p->title);
    info.artist = clone(p->artist);
    info.album_artist = clone(p->album_artist);
    info.author = clone(p->author);
    info.album = clone(p->album);
    info.genre = clone(p->genre);
    info.year = leading_int(clone(p->date));
    info.track = leading_int(clone(p->track));
    info.disc = leading_int(clone(p->disc));
    info.chapters.reserve(static_cast<std::size_t>(p->chapter_count));
    for (int i = 0; i < p->chapter_count; ++i)
        info.chapters.push_back({p->chapter_start[i], clone(p->chapter_title[i])});
    info.picture = p->picture_written != 0;
    return info;
}

}  // namespace avprobe
