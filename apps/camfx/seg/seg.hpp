// The person finder's client: tanvo-camseg started when an effect first needs a mask, its
// start line read within a time limit, then one small picture written and one mask read per
// frame. Every failure ends the finder, is said in words and is retried 10 s later.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sys/spawn/spawn.hpp"

namespace camfx {

namespace seg_said {
inline constexpr std::string_view not_installed = "The person finder isn't installed.";
inline constexpr std::string_view not_started = "The person finder couldn't be started.";
inline constexpr std::string_view model_missing = "The person finder's model isn't installed.";
inline constexpr std::string_view no_runtime =
    "Background effects and framing need ONNX Runtime (libonnxruntime1.21), which isn't installed.";
inline constexpr std::string_view stopped = "The person finder stopped.";
inline constexpr std::string_view not_answering = "The person finder stopped answering.";
}  // namespace seg_said

struct Seg_Limits {
    std::chrono::milliseconds start{15000};  // the whole start line
    std::chrono::milliseconds write{1000};   // the whole picture of a frame
    std::chrono::milliseconds answer{1000};  // each wait for mask bytes
    std::chrono::milliseconds end_wait{300}; // for the finder's end after its input closes
    std::chrono::nanoseconds retry{std::chrono::seconds(10)};
};

struct Seg {
    spawn::Child child;
    bool running = false;
    std::string why;            // the last failure; empty when none or after a start
    std::int64_t last_try = 0;  // ns of the raw monotonic clock
    Seg_Limits limits;
};

struct Finder {
    std::string program, models;  // models empty: the finder's own default
};
// Where the finder is: TANVO_CAMSEG ("none": nowhere) with TANVO_CAMSEG_MODELS, else
// tanvo-camseg beside the running program, else the install's (prefix::helper).
std::optional<Finder> seg_find(const char* camseg, const char* models, std::string_view exe_dir);

std::int64_t seg_now();
// The folder of the running program; empty when it can't be told.
std::string exe_dir();

// True when the finder runs and has said it is ready; starts it when it isn't running and
// no failure is stored from the last 10 s.
bool seg_ready(Seg& s);
// One picture out and one mask in; false on any failure, the finder then ended with a reason.
bool seg_mask(Seg& s, const std::uint8_t* picture, std::uint8_t* mask);
// Ends the finder when it runs (input closed, killed when its output hasn't ended within
// 300 ms: output still coming is no end);
// a non-empty message is kept as the failure.
void seg_end(Seg& s, std::string_view message);
void seg_failed(Seg& s, std::string_view message);

}  // namespace camfx
