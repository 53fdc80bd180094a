// What the loop's background checks keep between turns.
#pragma once

#include <cstdint>

namespace morrin_panel {

// The on-screen display: asked by a key event, its level read 120 ms later, shown 1.5 s.
struct Osd {
    int pending = 0;  // 0 none, 1 volume, 2 brightness
    std::int64_t read_at = 0;
    int kind = 0;  // shown: 0 none, 1 volume, 2 brightness
    float level = 0;
    bool muted = false;
    std::int64_t until = 0;
};

struct Checks_State {
    Osd osd;
    bool selftest = false;         // the diagnostic self-test: the view is one button
    bool game_fullscreen = false;  // a window is full screen on some output
    bool mic_active = false;       // some program records from the microphone
    std::int64_t start_ms = 0, mic_asked_ms = 0, upd_last_check = 0;
    long long upd_last_count = 0;
};

}  // namespace morrin_panel
