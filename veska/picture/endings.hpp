// The file name endings of the pictures the toolkit reads.
#pragma once

#include <string_view>

namespace veska {

// The endings (lower case) of the raster pictures the decoding hub reads: each of them but TGA
// is told by its bytes, TGA (which has no signature without its footer) by this name. SVG is
// drawn by `veska/picture/svg`, not read by the hub.
inline constexpr std::string_view picture_endings[] = {".png",  ".apng", ".jpg", ".jpeg", ".jpe", ".jfif", ".gif",
                                                       ".webp", ".bmp",  ".qoi", ".tga",  ".pnm", ".ppm",  ".pgm",
                                                       ".pbm",  ".ico",  ".cur", ".psd",  ".hdr"};

}  // namespace veska
