#include "apps/morrin_shot/overlay/overlay.hpp"

#include "apps/morrin_shot/cli/capture.hpp"

namespace morrin_shot {

int run_overlay(bool record) {
    overlay_capture_fallback(record);
}

}  // namespace morrin_shot
