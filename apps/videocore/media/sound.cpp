/*
 * Makes the sound files of an import and opens them for reading. `make_sound` has ffmpeg decode
 * the first audio stream to raw 16-bit stereo, then reads the finished file back to build levels
 * of loudness peaks, each four times coarser than the one before. `peaks_file` lays out the peaks
 * and `peaks_read` checks that same layout, so the two must change together. A Sound owns a
 * read-only mapping of a sample file, passes it on when moved and releases it when destroyed.
 */
#include "apps/videocore/media/sound.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "apps/videocore/media/cache.hpp"
#include "sys/files/atomic.hpp"

namespace videocore {

namespace {

// One level-0 peak covers this much, so it must agree with the step of 256 frames that
// `peaks_file` writes for level 0.
constexpr std::size_t BLOCK = 1024;  // 256 frames of 4 bytes
// `sound_open_file` relies on this too: it hands out the file's bytes as samples without swapping
// them.
static_assert(std::endian::native == std::endian::little);

// The loudest of the whole 16-bit samples in n bytes, shifted right by 7, at most 255 (the
// file is little-endian, as is every machine this runs on).
std::uint8_t peak_of(const std::uint8_t* p, std::size_t n) {
    std::int16_t samples[BLOCK / 2];
    const std::size_t count = std::min(n, BLOCK) / 2;
    // Copied out because the bytes in the read buffer needn't be aligned for 16-bit access.
    std::memcpy(samples, p, count * 2);
    int most = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = samples[i];
        most = std::max(most, v < 0 ? -v : v);
    }
    // The cap is for -32768 alone: its size, 32768, shifted by 7 is 256, one more than a byte
    // holds.
    return static_cast<std::uint8_t>(std::min(most >> 7, 255));
}

}  // namespace

// Ten peaks in level 0 give 3 in level 1 and 1 in the next, each the largest of up to four below
// it. Sizes round up, so the last group may be short but is never empty, which `max_element` needs
// before its result is read. An empty level 0 makes all levels empty.
std::vector<std::uint8_t> peaks_file(std::vector<std::uint8_t> level0) {
    std::array<std::vector<std::uint8_t>, PEAK_LEVELS> levels;
    levels[0] = std::move(level0);
    for (int k = 1; k < PEAK_LEVELS; ++k) {
        const auto& below = levels[k - 1];
        auto& level = levels[k];
        level.resize((below.size() + 3) / 4);
        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::size_t end = std::min(below.size(), 4 * i + 4);
            level[i] = *std::max_element(below.begin() + std::ptrdiff_t(4 * i), below.begin() + std::ptrdiff_t(end));
        }
    }
    std::size_t total = PEAKS_HEADER;
    for (const auto& l : levels) total += l.size();
    std::vector<std::uint8_t> out(total);
    std::memcpy(out.data(), "CLPK", 4);
    put_u32(out, 4, 1);
    put_u32(out, 8, PEAK_LEVELS);
    std::size_t at = PEAKS_HEADER;
    for (int k = 0; k < PEAK_LEVELS; ++k) {
        // Level k has its step at 12 + 8k and its length at 16 + 8k; the steps run 256, 1024, 4096
        // and so on. The peaks follow the header level by level, without gaps.
        put_u32(out, 12 + 8 * std::size_t(k), 256u << (2 * k));
        put_u32(out, 16 + 8 * std::size_t(k), static_cast<std::uint32_t>(levels[k].size()));
        std::copy(levels[k].begin(), levels[k].end(), out.begin() + std::ptrdiff_t(at));
        at += levels[k].size();
    }
    return out;
}

// Works through the file in chunks, so memory for samples stays at 256 KiB however long the sound
// is.
std::optional<std::vector<std::uint8_t>> peaks_of_file(const std::string& pcm_path) {
    const int fd = ::open(pcm_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> buf(262'144);
    std::vector<std::uint8_t> level0;
    std::size_t held = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data() + held, buf.size() - held);
        if (n <= 0) break;
        held += static_cast<std::size_t>(n);
        std::size_t at = 0;
        for (; at + BLOCK <= held; at += BLOCK) level0.push_back(peak_of(buf.data() + at, BLOCK));
        // A read may stop inside a block. With 1500 bytes held, one block gives a peak and the
        // other 476 bytes move to the front for the next read to add to. Fewer than 1024 remain,
        // so the buffer has room again.
        std::memmove(buf.data(), buf.data() + at, held - at);
        held -= at;
    }
    ::close(fd);
    // The tail shorter than a block still gets a peak, so the end of the sound is covered.
    if (held > 0) level0.push_back(peak_of(buf.data(), held));
    return peaks_file(std::move(level0));
}

bool make_sound(const Media& m, const std::string& dir, const std::atomic<bool>* cancel, Progress_Fn progress,
                void* user) {
    const std::string part = dir + "/audio.part";
    Follow_Job job{.argv = {"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", media_input(m.path),
                            "-map", "0:a:0", "-vn", "-sn", "-dn", "-ac", "2", "-ar", std::to_string(SOUND_RATE), "-f",
                            "s16le", part, "-progress", "pipe:1"},
                   .readable = m.path,
                   .writable = dir,
                   .cancel = cancel,
                   .progress = progress,
                   .user = user,
                   .duration = m.duration};
    if (!follow(job)) return false;
    struct stat st {};
    // Four bytes are one stereo frame, so any other remainder means a file cut off in mid-frame.
    // `lstat` doesn't follow a link, so only a regular file of that name is accepted.
    if (::lstat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size % 4 != 0) return false;
    if (!finish(dir, "audio.part", "audio.pcm")) return false;
    auto peaks = peaks_of_file(dir + "/audio.pcm");
    if (!peaks) return false;
    // The peaks come last, made from the file under its final name, so a failure here leaves
    // "audio.pcm" in place.
    return files::write_atomic(dir + "/peaks.bin", std::span<const std::uint8_t>(*peaks), {.mode = 0644}).has_value();
}

// The steps and level count must match this build's own, and each length must fit in the bytes
// left; otherwise the whole file is refused.
std::optional<Peaks> peaks_read(std::span<const std::uint8_t> b) {
    if (b.size() < PEAKS_HEADER || std::memcmp(b.data(), "CLPK", 4) != 0 || u32_at(b, 8) != PEAK_LEVELS)
        return std::nullopt;
    Peaks out;
    std::size_t at = PEAKS_HEADER;
    for (int k = 0; k < PEAK_LEVELS; ++k) {
        const std::uint32_t every = u32_at(b, 12 + 8 * std::size_t(k));
        const std::size_t n = u32_at(b, 16 + 8 * std::size_t(k));
        // `at` never passes the end, so the subtraction can't wrap round, and a huge length is
        // caught before it is used.
        if (every != (256u << (2 * k)) || n > b.size() - at) return std::nullopt;
        out.levels[k] = {int(every), {b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n)}};
        at += n;
    }
    return out;
}

float sound_speed(float speed) {
    // Written as a negation so that NaN, for which every comparison is false, also becomes 1 along
    // with zero and negative speeds.
    if (!(speed > 0)) return 1;
    return static_cast<float>(std::round(double(speed) * 1000.0) / 1000.0);
}

// A speed of 1.5 with `clean` gives "audio-x1.500-clean.pcm". Speeds that round to the same
// thousandth share one name.
std::string stretched_name(bool clean, float speed) {
    char name[96];
    std::snprintf(name, sizeof name, "audio-x%.3f%s.pcm", double(sound_speed(speed)), clean ? "-clean" : "");
    return name;
}

// The source is left empty, so its destructor has nothing to unmap; otherwise the same pages would
// be released twice.
Sound::Sound(Sound&& o) noexcept : samples(o.samples), frames(o.frames), map(o.map), map_len(o.map_len) {
    o.map = nullptr;
    o.map_len = 0;
    o.samples = {};
    o.frames = 0;
}

Sound& Sound::operator=(Sound&& o) noexcept {
    // Assigning a Sound to itself would otherwise unmap the very samples it keeps.
    if (this != &o) {
        if (map) ::munmap(map, map_len);
        samples = o.samples;
        frames = o.frames;
        map = o.map;
        map_len = o.map_len;
        o.map = nullptr;
        o.map_len = 0;
        o.samples = {};
        o.frames = 0;
    }
    return *this;
}

Sound::~Sound() {
    if (map) ::munmap(map, map_len);
}

std::optional<Sound> sound_open(const std::string& dir) { return sound_open_file(dir + "/audio.pcm"); }

std::optional<Sound> sound_open_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // At least one frame is required; `mmap` would refuse an empty file anyway.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4) {
        ::close(fd);
        return std::nullopt;
    }
    const auto len = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return std::nullopt;
    Sound s;
    s.map = map;
    s.map_len = len;
    // `samples` counts both channels and `frames` counts pairs: a 4096-byte file has 2048 samples
    // and 1024 frames. The view points into the mapping, so it is valid only while the Sound that
    // owns the mapping lives.
    s.samples = {static_cast<const std::int16_t*>(map), len / 2};
    s.frames = static_cast<std::int64_t>(len / 4);
    return s;
}

}  // namespace videocore
