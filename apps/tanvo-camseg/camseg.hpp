// tanvo-camseg: the camera's person finder. Started with its models folder, it answers
// one start line, then a person mask for every frame it is sent (apps/modelwire/camseg.hpp),
// from a square model ("person.onnx") and, when installed, a wide one ("person-wide.onnx")
// run through ONNX Runtime (apps/ortbind) and blended. Every buffer is fixed: a frame
// allocates nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>

#include "apps/modelwire/camseg.hpp"
#include "apps/ortbind/ortbind.hpp"

namespace camseg {

inline constexpr std::string_view program = "tanvo-camseg";
inline constexpr int side = modelwire::camseg_side;  // 256
inline constexpr int wide_rows = 144;                // the wide model's rows of 256
inline constexpr std::size_t plane = std::size_t{side} * side;
inline constexpr std::size_t wide_plane = std::size_t{wide_rows} * side;

struct Buffers {
    std::uint8_t rgb[modelwire::camseg_frame_bytes];  // the frame received
    float in[3 * plane];                              // the square model's input, planar
    float out[plane];                                 // its output, then the blended result
    float in_w[3 * wide_plane];                       // the frame at 144 rows
    float out_w[wide_plane];                          // the wide model's output
    float up[plane];                                  // that output back at 256 rows
    std::uint8_t mask[modelwire::camseg_mask_bytes];  // the answer
};

struct Helper;
// One model run over fixed buffers: input 1 × 3 × rows × 256, output 1 × 1 × rows × 256.
using Run_Model = bool (*)(const Helper& h, OrtSession* session, float* in, float* out, int rows);
bool run_model(const Helper& h, OrtSession* session, float* in, float* out, int rows);

struct Helper {
    ortbind::Runtime rt;
    OrtSession* square = nullptr;
    OrtSession* wide = nullptr;  // null when not installed or not loadable
    Run_Model run = run_model;
};

// The models folder: the argument when given, else TANVO_CAMSEG_MODELS; when the chosen
// value is missing or empty, the install's share/tanvo/camera.
std::string models_folder(const char* arg, const char* models_env);
// TANVO_CAMSEG_THREADS: the threads one run may use when above 0, else 2.
int run_threads(const char* value);

struct Start_Failure {
    int code = 1;
    std::string_view text;
};
std::expected<Helper, Start_Failure> start(const std::string& folder, int threads);
void finish(Helper& h);

// The mask of the frame in `b.rgb` into `b.mask`.
void segment(const Helper& h, Buffers& b);

// The start line, then a mask for each whole frame read from `in` until its end or until
// the answer can't be written; the exit status.
int serve(const std::string& folder, std::FILE* in, std::FILE* out);

}  // namespace camseg
