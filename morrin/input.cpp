/*
 * Resets what an input state gathered during one frame and collects pen samples.
 * `window_clear_frame` drops the window's one-frame flags and clears its input too. The current
 * pen position, pressure and contact are not reset, because `pen_sample_push` builds samples from
 * them.
 */
#include "morrin/morrin.hpp"
#include "sys/secret/secret.hpp"

namespace morrin {

void input_clear_frame(Input& in) {
    in.mouse_delta = {};
    in.mouse_physical_moved = false;
    in.mouse_pressed = {};
    in.mouse_released = {};
    in.mouse_pressed_raw = {};
    in.mouse_click_count = {};
    in.scroll = {};
    secret::wipe(in.text);  // typed text may be a password
    in.keys_pressed.reset();
    in.keys_released.reset();
    in.dropped_files.clear();
    in.pen_pressed = in.pen_released = false;
    in.pen_buttons_pressed = {};
    in.pen_buttons_released = {};
    in.pen_samples.clear();
}

void window_clear_frame(Window& w) {
    w.close_requested = w.resized = w.system_theme_changed = w.had_events = w.focus_lost = false;
    input_clear_frame(w.input);
}

void pen_sample_push(Input& in) {
    Pen_Sample s{in.pen_pos, in.pen_pressure, in.pen_tilt, in.pen_eraser, in.pen_down};
    if (!in.pen_samples.empty()) {
        Pen_Sample& last = in.pen_samples.back();
        // Same place and contact: only the newest pressure and tilt are kept. Pressing or lifting
        // adds a sample.
        if (last.pos == s.pos && last.down == s.down) {
            last = s;
            return;
        }
    }
    in.pen_samples.push_back(s);
}

}  // namespace morrin
