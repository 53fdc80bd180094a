// A media file's sound in its cache folder: "audio.pcm" (signed 16-bit little-endian
// stereo at 48 kHz, no header) extracted by ffmpeg, "peaks.bin" (waveform peaks at five
// zoom levels, magic "CLPK"), and the read-only mappings of such PCM files for playback.
#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/videocore/media/child.hpp"
#include "apps/videocore/model/project.hpp"

namespace videocore {

inline constexpr int SOUND_RATE = 48'000;
inline constexpr int PEAK_LEVELS = 5;
inline constexpr std::size_t PEAKS_HEADER = 52;

// Extracts the first sound stream to "audio.pcm" and computes "peaks.bin"; true when both
// are in place.
bool make_sound(const Media& m, const std::string& dir, const std::atomic<bool>* cancel, Progress_Fn progress,
                void* user);

// The peaks file of a whole PCM file (level 0 one byte per 256 frames, each level above a
// quarter of the one below).
std::optional<std::vector<std::uint8_t>> peaks_of_file(const std::string& pcm_path);
// The peaks file of level-0 bytes.
std::vector<std::uint8_t> peaks_file(std::vector<std::uint8_t> level0);

struct Peaks_Level {
    int every = 0;  // frames per peak
    std::vector<std::uint8_t> data;
};
struct Peaks {
    std::array<Peaks_Level, PEAK_LEVELS> levels;
};
// A peaks file read, when it is one (the version field is not looked at).
std::optional<Peaks> peaks_read(std::span<const std::uint8_t> bytes);

// A speed as it keys and names a sound: 1 for none (0 or less), else rounded to 0.001, so
// that speeds which would share a file name share the sound.
float sound_speed(float speed);
// "audio-x%.3f%s.pcm" of the speed (as `sound_speed` gives it) and "-clean".
std::string stretched_name(bool clean, float speed);

// A PCM file mapped read-only and shared; unmapped when the record goes.
struct Sound {
    std::span<const std::int16_t> samples;  // left and right interleaved
    std::int64_t frames = 0;
    Sound() = default;
    Sound(Sound&& other) noexcept;
    Sound& operator=(Sound&& other) noexcept;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound();

    void* map = nullptr;
    std::size_t map_len = 0;
};
std::optional<Sound> sound_open(const std::string& dir);
// Nullopt when the file can't be opened, is shorter than 4 bytes or can't be mapped.
std::optional<Sound> sound_open_file(const std::string& path);

}  // namespace videocore
