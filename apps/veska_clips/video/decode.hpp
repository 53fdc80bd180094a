// The picture of a media's editing proxy at any source time, as 8-bit I420: from a whole
// "proxy.mp4" or from its ten-second pieces "proxy-%05d.mp4", decoding forward while the
// asked times move on and seeking only when they jump. One handle per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veska_clips {

// The colour kind of a decoded picture: matrix and range.
enum class Yuv_Kind : std::uint8_t { BT709, BT601, BT709_Full, BT601_Full };

// Bytes of a w × h I420 picture: the Y plane, then U and V at half width and height.
inline std::size_t i420_size(int w, int h) {
    return std::size_t(w) * std::size_t(h) + 2 * (std::size_t(w / 2) * std::size_t(h / 2));
}

struct Tq_Dec;
// A decoder of the proxy in `dir` of exactly width × height; piece mode (piece_us > 0 and
// pieces > 0) when there is no whole proxy. Null when nothing can be opened.
Tq_Dec* tq_dec_open(const char* dir, int width, int height, std::int64_t piece_us, int pieces);
// The picture shown at source time t (µs) into `out` (width × height + 2 × (width/2 ×
// height/2) bytes), with its kind, its start and the start of the next (-1 when unknown).
// 1: a picture; 0: none at or after t (the media ended); 2: the proxy can't serve t (a
// piece missing, a wrong file, a decode failure): decode the media's own file instead.
int tq_dec_frame(Tq_Dec* d, std::int64_t t, std::span<std::uint8_t> out, Yuv_Kind* kind, std::int64_t* pts,
                 std::int64_t* until);
void tq_dec_close(Tq_Dec* d);

}  // namespace veska_clips
