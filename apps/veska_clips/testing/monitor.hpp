// For the editor's sound tests: the monitor of the private sound server's sink "tq"
// recorded to a file (48 kHz stereo f32), read back, and how much of it is one tone.
#pragma once

#include <cmath>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace veska_clips::testing
