// settings.conf, the places and their fingerprints.
#include "apps/veska_videos/store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/named.hpp"
#include "veska/picture/image.hpp"

namespace veska_videos {

namespace {

// The whole trimmed text has to be one number: "12abc" is refused because parsing stops before the
// end. from_chars ignores the locale, so the decimal sign is a point everywhere, but it accepts
// "inf" and "nan", hence the finite check.
std::optional<double> number(std::string_view t) {
    t = conf::trim(t);
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A missing key and any other word both count as false, and case matters: "Yes" is not "yes".
bool exactly(const std::map<std::string, std::string, std::less<>>& kv, std::string_view key, std::string_view word) {
    const auto it = kv.find(key);
    return it != kv.end() && it->second == word;
}

}  // namespace

double number_or(const std::map<std::string, std::string, std::less<>>& kv, std::string_view key, double fallback) {
    const auto it = kv.find(key);
    if (it == kv.end()) return fallback;
    return number(it->second).value_or(fallback);
}

void write_whole(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    // The form with an error code keeps a folder that can't be made from throwing out of a save.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    (void)files::write_atomic(path, bytes);
}

std::string state_dir() {
    return conf::state_path("videos");
}

std::map<std::string, std::string, std::less<>> key_values(const std::string& path) {
    std::map<std::string, std::string, std::less<>> out;
    // When a key is repeated, the last line wins.
    for (const auto& [k, v] : conf::read_all(path, conf::Dialect{})) out[k] = v;
    return out;
}

// An empty map, as from a missing file, sets the defaults: volume 100, the flags off. Numbers out
// of range are pulled in rather than dropped, so "volume=500" gives 130.
void prefs_read(State& s, const std::map<std::string, std::string, std::less<>>& kv) {
    s.volume = std::clamp(number_or(kv, "volume", 100), 0.0, 130.0);
    s.muted = exactly(kv, "muted", "yes");
    s.subtitle_size = std::clamp(number_or(kv, "subtitle-size", 1), 0.5, 3.0);
    s.subtitle_place = std::clamp(number_or(kv, "subtitle-place", 100), 50.0, 100.0);
    s.subtitle_box = exactly(kv, "subtitle-style", "box");
    s.play_next = exactly(kv, "play-next", "yes");
}

// The keys and words have to match what prefs_read looks for, or a setting falls back to its
// default at the next start. Rounding is part of the format: a volume of 87.6 is written as 88.
std::string prefs_text(const State& s) {
    return std::format(
        "volume={:.0f}\nmuted={}\nsubtitle-size={:.2f}\nsubtitle-place={:.0f}\nsubtitle-style={}\n"
        "play-next={}\n",
        s.volume, s.muted ? "yes" : "no", s.subtitle_size, s.subtitle_place, s.subtitle_box ? "box" : "outline",
        s.play_next ? "yes" : "no");
}

void prefs_save(const State& s) {
    const std::string dir = state_dir();
    if (!dir.empty()) write_whole(dir + "/settings.conf", prefs_text(s));
}

// Reads at most two blocks however large the file is, so the cost stays small. Two files of equal
// size that differ only between those blocks get the same fingerprint.
std::string fingerprint(const std::string& path) {
    struct stat st{};
    const auto opened = files::open_regular(path, &st);
    if (!opened) return {};
    const int fd = *opened;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The result names files on disk. Changing the constants, the block size or the order of the
    // mixing would cut existing videos off from their saved places.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    std::vector<std::uint8_t> block(fingerprint_block);
    // pread may return less than asked, so it is repeated until the block is full, the file ends
    // or an error comes. An interrupted call is tried again.
    const auto read_at = [&](std::uint64_t off) {
        std::size_t got = 0;
        while (got < block.size()) {
            const ssize_t n = ::pread(fd, block.data() + got, block.size() - got, static_cast<off_t>(off + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    };
    const std::size_t first = read_at(0);
    mix(block.data(), first);
    // The tail never starts before the end of the first read, so no byte is mixed twice. For
    // 100,000 bytes, the last block would start at 34,464, but reading starts at 65,536 and takes
    // the remaining 34,464. A file of one block or less has no tail.
    if (size > fingerprint_block) mix(block.data(), read_at(std::max<std::uint64_t>(size - fingerprint_block, first)));
    std::uint8_t le[8];
    // The size is split by shifts, so the result doesn't depend on the machine's byte order.
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(size >> (8 * i));
    mix(le, sizeof le);
    ::close(fd);
    return std::format("{:016x}", h);
}

// An empty result means there is nowhere to store the place; callers have to test it before using
// the path.
std::string place_file(const std::string& fp, std::string_view ext) {
    const std::string dir = state_dir();
    if (dir.empty() || fp.empty()) return {};
    return dir + "/places/" + fp + std::string(ext);
}

// A missing file gives the same result as an empty one: all numbers 0 and all texts empty, so the
// video starts at the beginning with no remembered tracks.
Place place_read(const std::string& fp) {
    Place p;
    const std::string file = place_file(fp, ".conf");
    if (file.empty()) return p;
    const auto kv = key_values(file);
    p.at = number_or(kv, "at", 0);
    p.duration = number_or(kv, "duration", 0);
    p.sub_delay = number_or(kv, "sub-delay", 0);
    p.audio_delay = number_or(kv, "audio-delay", 0);
    p.when = static_cast<std::int64_t>(number_or(kv, "when", 0));
    if (const auto it = kv.find("sid"); it != kv.end()) p.sid = it->second;
    if (const auto it = kv.find("aid"); it != kv.end()) p.aid = it->second;
    if (const auto it = kv.find("path"); it != kv.end()) p.path = it->second;
    if (const auto it = kv.find("title"); it != kv.end()) p.title = it->second;
    return p;
}

Place place_now(const State& s) {
    Place p;
    p.path = s.path;
    p.title = pretty_title(s.media_title, s.path);
    p.at = s.pos;
    // With a length of 600, both 20 and 575 become 0, while 570 is kept because exactly 30 seconds
    // are left. Without a known length only the start is tested. A video shorter than 60 seconds
    // is always stored at 0.
    if (p.at < 30 || (s.duration > 0 && s.duration - p.at < 30)) p.at = 0;
    p.duration = s.duration;
    p.sub_delay = s.subtitle_delay;
    p.audio_delay = s.audio_delay;
    // Until tracks are chosen, sid and aid stay empty, which reads back as nothing remembered;
    // "no" is different and records that the track is off.
    if (s.tracks_chosen) {
        std::int64_t sid = s.sid;
        // When the current subtitle track is a copy listed in replaced, the id of the track it
        // stands for is stored instead.
        for (const auto& [own, copy] : s.replaced)
            if (copy == sid) {
                sid = own;
                break;
            }
        p.sid = sid == 0 ? "no" : std::to_string(sid);
        p.aid = s.aid == 0 ? "no" : std::to_string(s.aid);
    }
    p.when = static_cast<std::int64_t>(std::time(nullptr));
    return p;
}

void place_save(const State& s) {
    // Nothing is written before the video has loaded, so an earlier place isn't overwritten by a
    // state that isn't filled in yet.
    if (s.fp.empty() || !s.loaded) return;
    const std::string file = place_file(s.fp, ".conf");
    if (file.empty()) return;
    const Place p = place_now(s);
    // A path or title holding a line break would read back as other keys: it is kept on
    // one line (the path is for showing; the place is found by its fingerprint).
    const auto one_line = [](std::string t) {
        std::ranges::replace(t, '\n', ' ');
        std::ranges::replace(t, '\r', ' ');
        return t;
    };
    write_whole(file, std::format("path={}\ntitle={}\nat={:.3f}\nduration={:.3f}\nwhen={}\nsub-delay={:.3f}\n"
                                  "audio-delay={:.3f}\nsid={}\naid={}\n",
                                  one_line(p.path), one_line(p.title), p.at, p.duration, p.when, p.sub_delay,
                                  p.audio_delay, p.sid, p.aid));
    const std::string picture = place_file(s.fp, ".png");
    // At 0 the .conf is still written, since it holds the delays and tracks, but the picture goes:
    // recent_read leaves such a place out.
    if (p.at <= 0) {
        ::unlink(picture.c_str());
        return;
    }
    // The pixels have to fit the sides exactly, four bytes each. Otherwise the picture already on
    // disk stays as it is.
    if (s.thumb_w < 1 || s.thumb_h < 1 ||
        s.thumb_pixels.size() != static_cast<std::size_t>(s.thumb_w) * static_cast<std::size_t>(s.thumb_h) * 4)
        return;
    veska::Image img;
    img.width = static_cast<int>(s.thumb_w);
    img.height = static_cast<int>(s.thumb_h);
    img.pixels = s.thumb_pixels;
    if (const auto png = veska::image_encode_png(img))
        write_whole(picture, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

}  // namespace veska_videos
