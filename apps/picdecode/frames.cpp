// Frame streams: a child started with "--decode-frames" writes "TQAF", the frames' width,
// height (the canvas's, or fitted to the side asked) and the frame count (little-endian 32-bit
// words), then each composed frame as its delay and its pixels; the parent reads them frame by
// frame. A count of 0 after the canvas's own size refuses a canvas too large to compose.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "apps/picdecode/picdecode.hpp"
#include "apps/picdecode/stream.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/rows.hpp"
#include "veska/picture/sized.hpp"

namespace picdecode {

namespace {

constexpr std::uint64_t frames_file_max = std::uint64_t{1} << 30;

// After a read from the child failed: whether it ended for want of memory. A child that ended
// is waited for (a few seconds at most); one told to stop is killed.
bool ran_out_of_memory(Child& c, const std::atomic<bool>* stop) {
    const bool stopped = stop && stop->load(std::memory_order_acquire);
    c.deadline = std::min(c.deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    return child_end(c, stopped) == out_of_memory_status && !stopped;
}

}  // namespace

std::optional<Frames> frames_read_header(Child c, std::string dir, const std::atomic<bool>* stop) {
    Frames f{.child = c, .dir = std::move(dir), .stop = stop};
    std::uint8_t header[16];
    if (!child_read(f.child, header, stop)) {
        // One that ran out of its memory is told from a file that is no animation.
        const bool out_of_memory = ran_out_of_memory(f.child, stop);
        frames_close(f);
        if (out_of_memory) return Frames{.out_of_memory = true};
        return std::nullopt;
    }
    if (std::memcmp(header, "TQAF", 4) != 0) {
        frames_close(f);
        return std::nullopt;
    }
    const std::uint32_t w = u32_at(header, 4), h = u32_at(header, 8), n = u32_at(header, 12);
    if (n == 0 && w >= 1 && h >= 1 && w <= anim_side_max && h <= anim_side_max &&
        std::int64_t{w} * h > frames_canvas_max) {
        frames_close(f);
        return Frames{.width = static_cast<int>(w), .height = static_cast<int>(h)};
    }
    if (w < 1 || h < 1 || w > anim_side_max || h > anim_side_max || std::int64_t{w} * h > pixels_max || n < 2 ||
        n > anim_frames_max) {
        frames_close(f);
        return std::nullopt;
    }
    f.width = static_cast<int>(w);
    f.height = static_cast<int>(h);
    f.count = static_cast<int>(n);
    return f;
}

std::optional<Frames> frames_open(const std::string& path, const std::atomic<bool>* stop, int max_side) {
    const std::string own = own_exe();
    const std::string picture = absolute(path);
    if (own.empty() || picture.empty()) return std::nullopt;
    std::string dir = work_dir();
    if (dir.empty()) return std::nullopt;
    auto argv = sandboxed({own, "--decode-frames", picture, std::to_string(std::max(max_side, 0))}, picture, dir, own);
    struct stat st{};
    if (::stat(picture.c_str(), &st) != 0) {
        work_done(dir);
        return std::nullopt;
    }
    auto c = child_start(argv, std::chrono::seconds(300),
                         child_memory(static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)), frames_work));
    if (!c) {
        work_done(dir);
        return std::nullopt;
    }
    return frames_read_header(*c, std::move(dir), stop);
}

std::optional<int> frames_next(Frames& f, std::span<std::uint8_t> pixels) {
    if (f.child.pid <= 0 || pixels.size() != std::size_t(f.width) * std::size_t(f.height) * 4) return std::nullopt;
    std::uint8_t delay[4];
    if (!child_read(f.child, delay, f.stop) || !child_read(f.child, pixels, f.stop)) {
        f.out_of_memory = ran_out_of_memory(f.child, f.stop);
        return std::nullopt;
    }
    const std::uint32_t ms = u32_at(delay, 0);
    return ms < 20 ? 100 : static_cast<int>(std::min<std::uint32_t>(ms, 60000));
}

void frames_close(Frames& f) {
    if (f.child.pid > 0 || f.child.fd >= 0) child_end(f.child, true);
    work_done(f.dir);
    f = Frames{};
}

int frames_helper_main(const std::string& path, int max_side) {
    auto bytes = files::read_file_bytes(path, frames_file_max);
    if (!bytes) return 1;
    Anim a;
    if (!anim_open(*bytes, &a)) return 1;
    if (std::int64_t{a.width} * a.height > frames_canvas_max) {
        // Too large a canvas to compose within the child's bound: its size alone.
        std::uint8_t refused[16];
        std::memcpy(refused, "TQAF", 4);
        put_u32(refused, 4, static_cast<std::uint32_t>(a.width));
        put_u32(refused, 8, static_cast<std::uint32_t>(a.height));
        put_u32(refused, 12, 0);
        return write_all(STDOUT_FILENO, refused) ? 2 : 1;
    }
    // Frames of a larger canvas go out fitted, each composed canvas shrunk a row at a time.
    const bool fit = max_side > 0 && std::max(a.width, a.height) > max_side;
    const auto [w, h] = fit ? veska::fitted_size(a.width, a.height, max_side) : std::pair{a.width, a.height};
    std::uint8_t header[16];
    std::memcpy(header, "TQAF", 4);
    put_u32(header, 4, static_cast<std::uint32_t>(w));
    put_u32(header, 8, static_cast<std::uint32_t>(h));
    put_u32(header, 12, static_cast<std::uint32_t>(a.count));
    if (!write_all(STDOUT_FILENO, header)) return 1;
    const auto row_bytes = static_cast<std::size_t>(a.width) * 4;
    std::vector<std::uint8_t> row(fit ? row_bytes : 0);
    for (int k = 0; k < a.count; ++k) {
        auto delay = anim_next(&a);
        if (!delay) break;
        std::uint8_t d[4];
        put_u32(d, 0, static_cast<std::uint32_t>(*delay));
        if (!write_all(STDOUT_FILENO, d)) return 1;
        if (!fit) {
            if (!write_all(STDOUT_FILENO, a.steps.canvas)) return 1;
            continue;
        }
        veska::Row_Shrink shrink;
        veska::row_shrink_begin(&shrink, a.width, a.height, max_side);
        for (int y = 0; y < a.height; ++y) {
            // The shrinker premultiplies what it is given: the canvas goes on to the next frame.
            std::memcpy(row.data(), &a.steps.canvas[row_bytes * static_cast<std::size_t>(y)], row_bytes);
            veska::row_shrink_add(&shrink, row.data());
        }
        auto img = veska::row_shrink_end(&shrink);
        if (!img || img->width != w || img->height != h || !write_all(STDOUT_FILENO, img->pixels)) return 1;
    }
    return 0;
}

}  // namespace picdecode
