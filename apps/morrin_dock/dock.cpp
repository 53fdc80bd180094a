/*
 * Supplies the dock's monotonic time in whole milliseconds, unaffected by wall-clock changes.
 */
#include "apps/morrin_dock/dock.hpp"

#include <chrono>

namespace morrin_dock {

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace morrin_dock
