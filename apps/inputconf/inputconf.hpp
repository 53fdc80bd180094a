// input.conf: the settings of mice, touchpads, keyboards, drawing tablets and touch
// screens. The compositor applies them; the settings program shows and rewrites them. Both
// read the file through `read`, so what one shows is what the other applies.
#pragma once

#include <string>
#include <string_view>

namespace inputconf {

// Every setting of the file, with the value a missing key leaves.
struct Input {
    std::string keyboard_layout, keyboard_variant, keyboard_options;  // at most 63, 63 and 127 bytes
    int keyboard_repeat_rate = 25;                                    // 0..100 a second
    int keyboard_repeat_delay = 600;                                  // 0..2000 ms
    double pointer_accel = 0, touchpad_accel = 0;                     // -1..1
    bool accel_flat = false;                                          // accel_profile is "flat"
    bool natural_scroll = false, touchpad_natural_scroll = true, tap_to_click = true, left_handed = false;
    bool gestures = true, cursor_shake_magnify = false;
    std::string tablet_output;  // empty or "auto": the main screen; "desktop": all of them; else a screen
    bool tablet_left_handed = false, tablet_keep_aspect = false;
    std::string touch_output;
};

// Reads the text's lines over `into` (the compositor's own dialect: lines cut at 511 bytes,
// "#" comments, the last line of a key wins). A key that is absent keeps its value in
// `into`; so does a repeat rate or delay that is no whole number. Booleans are true exactly
// for "true", "yes" and "1"; an accel that is no number reads 0. Returns the number of
// lines that set a key the file does not have.
int read(std::string_view text, Input& into);

}  // namespace inputconf
