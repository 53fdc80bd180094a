// The person-segmentation helper's protocol, both sides: tanvo-camseg answers one start
// line ("READY 256 256" or an "ERR %d %s" line, then it ends), then for each frame of
// 256 × 256 R, G, B bytes it is sent, exactly 256 × 256 mask bytes, with no headers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace modelwire {

inline constexpr int camseg_side = 256;
inline constexpr std::size_t camseg_frame_bytes = 256 * 256 * 3;  // 196,608
inline constexpr std::size_t camseg_mask_bytes = 256 * 256;       // 65,536

namespace camseg_said {
inline constexpr std::string_view model_missing = "the person finder's model isn't installed";
inline constexpr std::string_view not_started = "the person finder couldn't be started";
inline constexpr std::string_view not_loaded = "the person finder's model couldn't be loaded";
}  // namespace camseg_said

// "READY 256 256\n"
std::string camseg_ready_line();

struct Camseg_Start {
    bool ready = false;  // READY at the one size; else an error
    int code = 0;
    std::string text;
};
// The camera's reading of the helper's first line (without its LF); nullopt when it makes
// no sense (READY at any other size included).
std::optional<Camseg_Start> read_camseg_start(std::string_view line);

}  // namespace modelwire
