// Background pictures: the four built-in looks, a picture file read upright through the
// picture decoder, and a picture scaled to cover a frame (centred, its excess cut off).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace camfx {

struct Fx;

// The built-in looks, in the order of the effects popover's tiles; "studio" stands for an
// empty choice.
inline constexpr std::array<std::string_view, 4> OURS = {"studio", "warm", "calm", "dusk"};

// The folder of the built-in looks: TANVO_CAMERA_BACKGROUNDS, else
// the install's share/tanvo/camera/backgrounds when it is there, else share/tanvo/camera/backgrounds
// of the build tree the running program is in (tools/camera_looks draws them there), else
// the install's anyway.
std::string backgrounds_dir();
// "<folder>/<look>.jpg".
std::string ours_path(std::string_view look);

// The most pixels a background picture may have; larger ones are refused before decoding.
inline constexpr std::int64_t picture_pixels_max = 40'000'000;
// The most bytes a background picture file may have.
inline constexpr std::uint64_t picture_bytes_max = 200u << 20;

struct Picture {
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
    int w = 0, h = 0;
};
// A picture file decoded and turned upright as its EXIF orientation says; none for a file
// that can't be read, isn't a picture, or is too large.
std::optional<Picture> picture_read(const std::string& path);

// Whether the file's header declares a picture of 1 to picture_pixels_max pixels, read
// without decoding it (only the file's first megabyte is read).
bool picture_fits(const std::string& path);

// Fills the RGBA destination `dw` × `dh` with the source scaled to cover it: enlarged
// bilinearly or shrunk by box means, centred, alpha 255.
void cover(std::span<const std::uint8_t> src, int sw, int sh, std::span<std::uint8_t> dst, int dw, int dh);

// Makes the covered picture of the wanted path (the settings' picture, else "studio") when
// the path changed; true when it is usable for this frame.
bool picture_ready(Fx& fx);

}  // namespace camfx
