// Pictures made at test time by real encoders (ImageMagick, cwebp and webpmux, ffmpeg,
// gifsicle), the outside decoders the tests compare with, and how far two pictures differ.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/picdecode/picdecode.hpp"

namespace picdecode::testing {

using Bytes = std::vector<std::uint8_t>;

// Runs an outside program; its output when it fails (empty when it succeeded).
std::string tool(const std::vector<std::string>& argv);
Bytes slurp(const std::filesystem::path& p);
void spill(const std::filesystem::path& p, const Bytes& bytes);

// A JPEG's bytes with an EXIF block declaring the orientation put after its start marker.
Bytes with_exif_orientation(const Bytes& jpeg, int orientation);

// A picture file read by the toolkit's hub into RGBA (16-bit samples narrowed).
std::optional<Picture> load(const std::filesystem::path& p);
// `vips thumbnail` of a file at a largest side, as RGBA.
std::optional<Picture> vips_thumbnail(const std::filesystem::path& p, int side, const std::filesystem::path& scratch);
// The mean difference per channel (alpha included) of two pictures of one size; a large
// number when the sizes differ.
double mean_difference(const Picture& a, const Picture& b);

// A search path that holds every tool of the system's own PATH but bubblewrap.
std::string path_without_bwrap(const std::filesystem::path& scratch);

}  // namespace picdecode::testing
