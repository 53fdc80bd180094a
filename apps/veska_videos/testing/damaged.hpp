// Damaged videos the tests make: a raw-video MOV whose sample description and track header
// give no picture size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/avprobe/testing/media.hpp"

namespace veska_videos::testing {

// Empty on success, else what went wrong.
inline std::string make_sizeless_mov(const std::filesystem::path& mov) {
    const std::string made = avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=2",
                                                       "-c:v", "rawvideo", "-pix_fmt", "rgb24", mov.string()});
    if (!made.empty()) return made;
    std::string b;
    {
        std::ifstream in(mov, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t stsd = b.find("stsd"), tkhd = b.find("tkhd");
    if (stsd == std::string::npos || tkhd == std::string::npos || tkhd < 4) return "no stsd or tkhd box";
    // The visual sample entry's format sits 16 bytes past the box's name; its width and
    // height 28 past the format. The track header's width and height end its box.
    b.replace(stsd + 16 + 28, 4, std::string(4, '\0'));
    const auto box = std::size_t(std::uint8_t(b[tkhd - 4])) << 24 | std::size_t(std::uint8_t(b[tkhd - 3])) << 16 |
                     std::size_t(std::uint8_t(b[tkhd - 2])) << 8 | std::size_t(std::uint8_t(b[tkhd - 1]));
    if (tkhd - 4 + box > b.size() || box < 8) return "a tkhd box past the end";
    b.replace(tkhd - 4 + box - 8, 8, std::string(8, '\0'));
    std::ofstream(mov, std::ios::binary | std::ios::trunc) << b;
    return {};
}

}  // namespace veska_videos::testing
