// The user's accessibility preferences.
#pragma once

namespace veska {

struct A11y_Prefs {
    bool reduce_motion = false;
    bool reduce_transparency = false;
    float text_scale = 1;
    bool steady_caret = false;
    int caret_blink_ms = 0;
    int caret_blink_timeout_ms = 0;
};

}  // namespace veska
