// Damaged videos the tests make: a raw-video MOV whose sample description and track header
// give no picture size, and clips whose picture is sound but whose sound track isn't.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// A clip of `seconds` of lavfi's `picture` with a sound track of `codec` ("aac",
// "libvorbis", or empty for none); `extra` goes before the output path. Empty on success,
// else what went wrong.
inline std::string make_clip(const std::filesystem::path& clip, double seconds, const std::string& codec,
                             const std::vector<std::string>& extra = {},
                             const std::string& picture = "testsrc2=size=160x90:rate=25") {
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", picture + ":duration=" + d};
    if (!codec.empty()) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + d});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (!codec.empty()) args.insert(args.end(), {"-c:a", codec});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(clip.string());
    return avprobe::testing::ffmpeg(args);
}

// FLAC sound whose every packet from `from` seconds on is noise: each fails its sync code
// and is refused whole (noise in AAC may pass for frames of dozens of channels instead).
inline std::string make_noisy_sound(const std::filesystem::path& clip, double seconds, double from,
                                    const std::string& picture = "testsrc2=size=160x90:rate=25") {
    return make_clip(clip, seconds, "flac",
                     {"-bsf:a", "noise=amount=if(gte(pts*tb\\," + std::to_string(from) + ")\\,1\\,0)"}, picture);
}

// Vorbis sound in Matroska whose identification header has lost its signature, so that no
// decoder starts on it.
inline std::string make_headless_sound(const std::filesystem::path& clip, double seconds) {
    if (std::string made = make_clip(clip, seconds, "libvorbis"); !made.empty()) return made;
    std::string b;
    {
        std::ifstream in(clip, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t id = b.find("\x01vorbis");
    if (id == std::string::npos) return "no Vorbis identification header";
    b.replace(id + 1, 6, "nosong");
    std::ofstream(clip, std::ios::binary | std::ios::trunc) << b;
    return {};
}

}  // namespace veska_videos::testing
