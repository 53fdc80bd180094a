// tanvo-subject: the paint program's subject finder. It reads requests on its standard
// input and answers each on its standard output (apps/modelwire/subject.hpp), running
// four models found in its models folder through ONNX Runtime (apps/ortbind): the
// subject of a picture, a look at a picture and clicks on it, and the eraser.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "apps/modelwire/subject.hpp"
#include "apps/ortbind/ortbind.hpp"
#include "apps/tanvo-subject/resample.hpp"

namespace subjectfinder {

inline constexpr std::string_view program = "tanvo-subject";

struct Finder {
    std::optional<ortbind::Runtime> rt;  // empty: the runtime is not usable
    std::string models;                  // the models folder
    bool times = false;                  // TQ_SUBJECT_TIMES: timings on standard error
    OrtSession* subject = nullptr;       // sessions, made on first use
    OrtSession* encoder = nullptr;
    OrtSession* decoder = nullptr;
    OrtSession* eraser = nullptr;
    // The encoder's outputs of the last good look: high_res_feats_0, high_res_feats_1,
    // image_embed; all null before the first look and after a failed one.
    std::array<OrtValue*, 3> looked{};
};

// The models folder: the last "--models" value, else TQ_SUBJECT_MODELS, else the user's
// data folder (XDG_DATA_HOME, else HOME's .local/share) when it holds one of the models,
// else the install's share/tanvo/models.
std::string models_folder(std::span<char* const> args, const char* models_env, const char* data_home, const char* home);

// The runtime and the options from the environment.
Finder start_finder(std::string models);

// Releases the look, the sessions and the runtime.
void end_finder(Finder& f);

// Answers requests from `in` on `out` until the end of input or QUIT; the exit status.
int serve(Finder& f, std::FILE* in, std::FILE* out);

// ---- the model runs; false when a runtime call failed (said on standard error) ----

struct Click {
    std::span<const modelwire::Click_Point> points;
};
bool run_subject(Finder& f, const Picture& p, std::FILE* out);
bool run_look(Finder& f, const Picture& p, std::FILE* out);
bool run_click(Finder& f, Click click, std::FILE* out);
bool run_erase(Finder& f, const Picture& p, std::span<const std::uint8_t> area, std::FILE* out);
void drop_look(Finder& f);

// Which of the decoder's M masks (each 256 × 256 logits, one after the other) a one-point
// click answers: mask 0 unless its score is under 0.3 and a later mask scores 0.85 or more
// with at least a tenth of mask 0's area; then the best such (the earlier on a tie).
struct Mask_Choice {
    int index = 0;
    bool counted = false;  // the areas were counted
};
Mask_Choice choose_mask(std::span<const float> masks, std::span<const float> scores, int count);

}  // namespace subjectfinder
