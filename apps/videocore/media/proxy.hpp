// Editing proxies and stills: a video's proxy is cut into ten-second H.264 pieces, every
// frame a key frame, made starting with the piece the editor wants first; a still image is
// decoded once into "picture.rgba".
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/child.hpp"
#include "apps/videocore/model/project.hpp"

namespace videocore {

inline constexpr Time PIECE = 10'000'000;

// max(1, ceil(duration ÷ 10 s))
int piece_count(Time duration);
// "%d.%06d": whole seconds and microseconds.
std::string secs(Time t);
// The ffmpeg video filter chain of piece p of n.
std::string piece_filter(const Media& m, int p, int n);
// The next piece to make: the first missing from the one at `wanted`, wrapping around; -1
// when none is missing.
int next_piece(const std::vector<bool>& present, Time wanted);

// Makes the missing pieces and then "proxy.done"; true when all are in place. Reads
// `im.from` afresh before each piece and reports progress through `im`.
bool make_pieces(const Media& m, const std::string& dir, Import& im);
bool make_piece(const Media& m, const std::string& dir, int p, int n, const std::atomic<bool>* cancel);
// Decodes a still's first frame, fitted within 2048 × 2048, into "picture.rgba".
bool make_picture(const Media& m, const std::string& dir, const std::atomic<bool>* cancel);
// The size `make_picture` decodes at.
Size picture_size(const Media& m);

// A frame rate as ffprobe writes it ("30000/1001", "25"); 0 when the denominator is 0.
double ratio(std::string_view text);

}  // namespace videocore
