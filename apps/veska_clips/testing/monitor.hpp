// For the editor's sound tests: the monitor of the private sound server's sink "tq"
// recorded to a file (48 kHz stereo f32), read back, and how much of it is one tone; the
// tone a test plays.
#pragma once

#include <cmath>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/videocore/media/sound.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips::testing {

// parec on "tq.monitor" writing raw samples to `file` until stopped.
inline std::expected<testkit::Process, std::string> record_monitor(const std::filesystem::path& file) {
    return testkit::spawn({"sh", "-c",
                           "exec parec -d tq.monitor --format=float32le --rate=48000 --channels=2 "
                           "--latency-msec=20 > \"$1\"",
                           "sh", file.string()});
}

// The left channel recorded so far.
inline std::vector<float> monitor_left(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> out;
    float lr[2];
    while (in.read(reinterpret_cast<char*>(lr), sizeof lr)) out.push_back(lr[0]);
    return out;
}

// The share of a stretch's power at `hz` (1 for a pure tone of that frequency).
inline double share_at(const std::vector<float>& x, double hz) {
    double re = 0, im = 0, all = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(2 * M_PI * hz * double(i) / 48'000);
        im += x[i] * std::sin(2 * M_PI * hz * double(i) / 48'000);
        all += double(x[i]) * x[i];
    }
    return all > 0 ? 2 * (re * re + im * im) / (double(x.size()) * all) : 0;
}

// A sound of 440 Hz (or `hz`) at half scale, `seconds` long, written to `path` and mapped;
// `left` and `right` scale its channels.
inline std::shared_ptr<const videocore::Sound> tone(const std::filesystem::path& path, int seconds, double hz = 440,
                                                    float left = 1, float right = 1) {
    std::vector<std::int16_t> v(std::size_t(2 * 48'000 * seconds));
    for (std::size_t f = 0; f < v.size() / 2; ++f) {
        const double x = 16384 * std::sin(2 * M_PI * hz * double(f) / 48'000);
        v[2 * f] = std::int16_t(std::lround(x * left));
        v[2 * f + 1] = std::int16_t(std::lround(x * right));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(2 * v.size()));
    auto m = videocore::sound_open_file(path.string());
    return m ? std::make_shared<const videocore::Sound>(std::move(*m)) : nullptr;
}

}  // namespace veska_clips::testing
