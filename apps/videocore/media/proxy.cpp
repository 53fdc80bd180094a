/*
 * Cuts a video into proxy pieces and decodes a still into raw RGBA, in both cases by building an
 * ffmpeg command and handing it to `follow`. For a video, `make_pieces` looks up which pieces the
 * folder already holds, lets `next_piece` choose one and has `make_piece` encode it, until none is
 * missing. The folder is thus the record of progress: a cancelled run keeps its finished pieces,
 * and a later one makes only the rest.
 */
#include "apps/videocore/media/proxy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apps/videocore/media/cache.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace videocore {

namespace {

// Piece 7 is "proxy-00007.mp4". `make_pieces` looks for the names that `make_piece` writes, so
// both take them from here.
std::string piece_name(int p, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "proxy-%05d.%s", p, ext);
    return name;
}

}  // namespace

// Rounds up: 25 s gives 3 pieces and exactly 20 s gives 2. A duration of zero or less gives one
// piece, which `piece_filter` leaves without an end, so it takes in the whole video.
int piece_count(Time d) { return d <= 0 ? 1 : static_cast<int>(std::max<Time>(1, (d + PIECE - 1) / PIECE)); }

// Whole-number arithmetic keeps every microsecond: 12'500'000 gives "12.500000". `t` must not be
// negative, as the remainder would then bring a minus sign of its own.
std::string secs(Time t) {
    char out[48];
    std::snprintf(out, sizeof out, "%lld.%06lld", static_cast<long long>(t / 1'000'000),
                  static_cast<long long>(t % 1'000'000));
    return out;
}

// Piece 1 of 3 starts with "trim=start=10.000000:end=20.000000". The end is exclusive, so a frame
// at exactly 20 s belongs to piece 2 alone.
std::string piece_filter(const Media& m, int p, int n) {
    std::string trim = "trim=start=" + secs(Time(p) * PIECE);
    // The last piece has no end, so frames beyond the stated duration are kept.
    if (p != n - 1) trim += ":end=" + secs(Time(p + 1) * PIECE);
    const Size s = proxy_size(m);
    // Tone mapping works on linear light, so HDR video is first made linear in floating point,
    // then compressed by the hable curve and brought back to BT.709.
    const char* tone =
        m.hdr ? "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:"
                "m=bt709:r=tv,"
              : "";
    // The output matrix and range must agree with the "-colorspace" and "-color_range" tags that
    // `make_piece` sets, or players would show wrong colours.
    return trim + "," + tone + "scale=" + std::to_string(s.w) + ":" + std::to_string(s.h) + ":flags=bicubic:" +
           (m.hd_709 ? "in_color_matrix=bt709:" : "") + "out_color_matrix=bt709:out_range=tv,format=yuv420p";
}

// With pieces 0 and 2 present out of 4 and `wanted` at 25 s, the search starts at 2 and returns 3;
// once that is made, it wraps round to 1. A time past the end starts at the last piece.
int next_piece(const std::vector<bool>& present, Time wanted) {
    const int n = static_cast<int>(present.size());
    if (n == 0) return -1;
    const int g = wanted < 1 ? 0 : static_cast<int>(std::min<Time>(wanted / PIECE, n - 1));
    for (int i = 0; i < n; ++i) {
        const int p = (g + i) % n;
        if (!present[std::size_t(p)]) return p;
    }
    return -1;
}

bool make_piece(const Media& m, const std::string& dir, int p, int n, const std::atomic<bool>* cancel) {
    const std::string part = piece_name(p, "part");
    const std::string part_path = dir + "/" + part;
    // -1 means that no "frame=" line was seen, which keeps that case apart from a reported count
    // of zero.
    int frames = -1;
    // "-ss" before "-i" jumps near the piece's start without decoding all that comes before.
    // "-copyts" and "-start_at_zero" keep times counted from the start of the media; without them
    // they would restart near zero and `trim` would cut the wrong range.
    Follow_Job job{.argv = {"nice",
                            "-n",
                            "10",
                            "ffmpeg",
                            "-nostdin",
                            "-v",
                            "error",
                            "-y",
                            "-noaccurate_seek",
                            "-ss",
                            secs(Time(p) * PIECE),
                            "-copyts",
                            "-start_at_zero",
                            "-i",
                            media_input(m.path),
                            "-map",
                            "0:v:0",
                            "-an",
                            "-sn",
                            "-dn",
                            "-vf",
                            piece_filter(m, p, n),
                            "-fps_mode",
                            "passthrough",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "veryfast",
                            "-tune",
                            "fastdecode",
                            "-g",
                            "1",
                            "-crf",
                            "26",
                            "-colorspace",
                            "bt709",
                            "-color_range",
                            "tv",
                            "-f",
                            "mp4",
                            part_path,
                            "-progress",
                            "pipe:1"},
                   .readable = m.path,
                   .writable = dir,
                   .cancel = cancel,
                   .frames = &frames};
    if (!follow(job)) {
        ::unlink(part_path.c_str());
        return false;
    }
    // The zero-length file under the final name makes `has` count the piece as present, so it
    // isn't tried again on each import.
    if (frames == 0) {
        ::unlink(part_path.c_str());
        // An empty piece: its range holds no frame.
        return files::write_atomic(dir + "/" + piece_name(p, "mp4"), std::string_view(), {.mode = 0644}).has_value();
    }
    return finish(dir, part, piece_name(p, "mp4"));
}

bool make_pieces(const Media& m, const std::string& dir, Import& im) {
    const int n = piece_count(m.duration);
    ::unlink((dir + "/proxy.part").c_str());
    std::vector<bool> present(static_cast<std::size_t>(n));
    int done = 0;
    for (int p = 0; p < n; ++p)
        if ((present[std::size_t(p)] = has(dir, piece_name(p, "mp4")))) ++done;
    while (done < n) {
        if (im.cancel.load(std::memory_order_acquire)) return false;
        const int percent = done * 100 / n;
        // Counts finished pieces only: three pieces report 0, 33 and 66.
        if (percent != im.percent) import_report(im, Import_Step::Proxy, percent);
        // `done` equals the number of true entries and is below `n` here, so a missing piece
        // exists and -1 can't come back.
        const int p = next_piece(present, im.from.load(std::memory_order_acquire));
        if (!make_piece(m, dir, p, n, &im.cancel)) return false;
        present[std::size_t(p)] = true;
        ++done;
    }
    // Written last, since this file states that all pieces are in place.
    return files::write_atomic(dir + "/proxy.done", std::to_string(n) + "\n", {.mode = 0644}).has_value();
}

// 6000 × 4000 becomes 2048 × 1365. The factor stops at 1, so small pictures aren't enlarged, and a
// side that would round to 0, as in 10000 × 2, is held at 1.
Size picture_size(const Media& m) {
    const std::int64_t big = std::max(m.width, m.height);
    const double f = std::min(2048.0 / double(big >= 2 ? big : 1), 1.0);
    auto side = [&](std::int64_t v) { return std::max(1, static_cast<int>(std::round(double(v) * f))); };
    return {side(m.width), side(m.height)};
}

bool make_picture(const Media& m, const std::string& dir, const std::atomic<bool>* cancel) {
    const Size s = picture_size(m);
    const std::string raw = dir + "/picture.raw";
    Follow_Job job{.argv = {"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", media_input(m.path),
                            "-map", "0:v:0", "-frames:v", "1", "-vf",
                            "scale=" + std::to_string(s.w) + ":" + std::to_string(s.h) + ":flags=lanczos", "-f",
                            "rawvideo", "-pix_fmt", "rgba", raw, "-progress", "pipe:1"},
                   .readable = m.path,
                   .writable = dir,
                   .cancel = cancel};
    if (!follow(job)) return false;
    const std::uint64_t want = std::uint64_t(s.w) * std::uint64_t(s.h) * 4;
    // Reading up to one byte more than expected keeps an overlong file from passing for one of the
    // exact size.
    auto pixels = files::read_file_bytes(raw, want + 1);
    ::unlink(raw.c_str());
    if (!pixels || pixels->size() != want) return false;
    std::vector<std::uint8_t> out(want + 8);
    put_u32(out, 0, std::uint32_t(s.w));
    put_u32(out, 4, std::uint32_t(s.h));
    std::copy(pixels->begin(), pixels->end(), out.begin() + 8);
    return files::write_atomic(dir + "/picture.rgba", std::span<const std::uint8_t>(out), {.mode = 0644}).has_value();
}

// "30000/1001" gives about 29.97, "25" gives 25, and "0/0" or text without a number gives 0.
double ratio(std::string_view text) {
    auto num = [](std::string_view s) {
        // `strtod` needs a terminating zero, which a view doesn't promise.
        const std::string t(s);
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        return end == t.c_str() ? 0.0 : v;
    };
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return num(text);
    const double d = num(text.substr(slash + 1));
    return d == 0 ? 0 : num(text.substr(0, slash)) / d;
}

}  // namespace videocore
