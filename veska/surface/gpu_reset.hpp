// Surviving a lost GPU: the rehearsal switch, the hooks that forget what lived on the
// GPU, and the loop's step that rebuilds the device and redraws everything.
#pragma once

#include <span>

#include "veska/draw/page_states.hpp"

namespace veska {

struct Runtime;
struct Text_Engine;

// Reads VESKA_SIMULATE_GPU_RESET ("first ms" or "first ms, every ms"): stores the time of
// the first pretended loss (0: none) and returns the repeat interval (0: once).
double gpu_rehearsal_read(double& first_ms, double now_ms);
// Marks every CPU atlas page of the engine dirty over its whole area (none allowed).
void text_engine_gpu_lost(Text_Engine* e);
// Forgets the renderer pages behind atlas pages, so that they are asked for again.
void page_states_gpu_lost(std::span<Page_State> states);
// Once per turn: pretends a loss when the rehearsal says so and, while the device is lost,
// tries at most every 250 ms to rebuild it; once back, every surface is built, laid out
// and painted again in whole.
void gpu_reset_step(Runtime& rt);

}  // namespace veska
