// What the editor's save, export and import code asks of the project model: the kept
// earlier versions of a project, the export presets with their sizes and file names, the
// default folders, the size media is decoded at for an export, the free space of a disk,
// and the conversion of rendered RGBA frames into the I420 pictures the encoder takes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

// ---- versions ----
// The folder of a project's kept versions ("<root>/<16 hex digits of its path's hash>"),
// holding "<number>.clips".
std::string versions_folder(std::string_view root, std::string_view project_path);
struct Version {
    std::string path;
    std::int64_t number = 0;  // higher is later
};
// Newest first; empty when the folder can't be read.
std::vector<Version> versions_of(std::string_view root, std::string_view project_path);

// ---- presets and names ----
enum class Preset : std::uint8_t { YouTube_1080, HD_720, YouTube_4K, Shorts, Small, GIF, Sound_Only, Still };
inline constexpr std::array<std::string_view, 8> PRESET_KEYS{"1080p", "720p",  "4k",    "shorts",
                                                             "small", "gif",   "sound", "still"};
inline constexpr std::array<std::string_view, 8> PRESET_NAMES{
    "YouTube, 1080p", "720p", "YouTube, 4K", "Shorts and Reels", "Small, for messaging", "GIF", "Sound only",
    "This frame, as a picture"};
inline constexpr std::array<std::string_view, 8> PRESET_WORDS{
    "Full HD, for YouTube and anywhere else",
    "HD and still sharp: quicker to make, and about half the size of 1080p",
    "Four times the detail; takes longer, and a bigger file",
    "Upright, 1080 \u00d7 1920, for YouTube Shorts, Instagram Reels and TikTok",
    "720p and small, to send in a message or an email",
    "A short moving picture for a chat or Discord, that plays over and over; no sound",
    "Just the sound, as an M4A",
    "The frame at the playhead, full size, as a PNG"};
std::string_view preset_ext(Preset p);

struct Export_Size {
    std::int64_t w = 0, h = 0;
};
Export_Size export_size(Preset p, Shape s);
// "<folder>/<name><ext>", or "<folder>/<name> (2)<ext>", … : a path where nothing is yet.
// A "/" in the name becomes "-"; an empty name is "Video".
std::string export_path(std::string_view folder, std::string_view project_name, Preset p);
// The path with its known video, sound or picture extension (any case) replaced by `ext`.
std::string with_ext(std::string_view path, std::string_view ext);
std::string videos_folder();    // $HOME/Videos
std::string pictures_folder();  // $HOME/Pictures

// ---- import and export work ----
// The even size a media item's pictures are decoded at for an export frame of ow × oh:
// all the detail the frame can show (its fit, zoom, slow zoom and crop) and no more than
// the source has.
Export_Size decode_size(const Media& m, const Look& look, std::int64_t ow, std::int64_t oh);
// Free bytes for unprivileged users on the file system of the path; the largest value when
// that can't be told, so that a failed query never stops an import.
std::int64_t free_space(const std::string& path);

// Limited-range BT.709 Y′, Cb, Cr of an RGB colour (0…255 each), packed Y | Cb << 8 | Cr << 16.
std::uint32_t rgb_to_yuv(float r, float g, float b);
// The I420 picture of w × h RGBA pixels: the Y plane, then Cb and Cr of (w ÷ 2) × (h ÷ 2)
// each averaged over 2 × 2 pixels. Writes nothing when a buffer is too small.
void rgba_to_i420(std::span<const std::uint8_t> rgba, int w, int h, std::span<std::uint8_t> out);

}  // namespace videocore
