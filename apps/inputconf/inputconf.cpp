/*
 * Turns the text of input.conf into an Input: each setting the conf helpers hand over is matched
 * by key, converted and written over the caller's value. Numbers are clamped and strings cut on
 * the way in. An unknown key leaves the struct alone and only raises the returned count.
 */
#include "apps/inputconf/inputconf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "apps/conf/conf.hpp"

namespace inputconf {

namespace {

// Text that is no boolean counts as false, so a misspelt value switches off even a setting that
// defaults to true, such as tap_to_click.
bool truth(std::string_view v) {
    return conf::boolean(v).value_or(false);
}

std::string cut(std::string_view v, std::size_t n) {
    return std::string(v.substr(0, n));
}

std::optional<long long> whole(std::string_view v) {
    return conf::whole_number(v);
}

// A decimal number clamped to -1..1; 0 when there is none.
double accel(std::string_view v) {
    // strtod needs a terminating NUL, which a view does not promise, hence the copy.
    std::string s(v);
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // NaN has to go before the clamp: it compares false with both bounds and would come out
    // unchanged.
    if (end == s.c_str() || std::isnan(d)) return 0;
    return std::clamp(d, -1.0, 1.0);
}

}  // namespace

int read(std::string_view text, Input& in) {
    int unknown = 0;
    conf::each_setting(text, conf::compositor_files, [&](std::string_view k, std::string_view v) {
        if (k == "keyboard_layout") in.keyboard_layout = cut(v, 63);
        else if (k == "keyboard_variant") in.keyboard_variant = cut(v, 63);
        else if (k == "keyboard_options") in.keyboard_options = cut(v, 127);
        else if (k == "keyboard_repeat_rate") {
            // Clamped while still a long long, so a huge number becomes 100 instead of wrapping in
            // the cast.
            if (auto n = whole(v)) in.keyboard_repeat_rate = int(std::clamp<long long>(*n, 0, 100));
        } else if (k == "keyboard_repeat_delay") {
            if (auto n = whole(v)) in.keyboard_repeat_delay = int(std::clamp<long long>(*n, 0, 2000));
        } else if (k == "natural_scroll") in.natural_scroll = truth(v);
        else if (k == "touchpad_natural_scroll") in.touchpad_natural_scroll = truth(v);
        else if (k == "tap_to_click") in.tap_to_click = truth(v);
        else if (k == "left_handed") in.left_handed = truth(v);
        else if (k == "accel_profile") in.accel_flat = v == "flat";
        else if (k == "pointer_accel") in.pointer_accel = accel(v);
        else if (k == "touchpad_accel") in.touchpad_accel = accel(v);
        else if (k == "gestures") in.gestures = truth(v);
        else if (k == "cursor_shake_magnify") in.cursor_shake_magnify = truth(v);
        else if (k == "tablet_output") in.tablet_output = cut(v, 63);
        else if (k == "tablet_left_handed") in.tablet_left_handed = truth(v);
        else if (k == "tablet_keep_aspect") in.tablet_keep_aspect = truth(v);
        else if (k == "touch_output") in.touch_output = cut(v, 63);
        else ++unknown;
    });
    return unknown;
}

}  // namespace inputconf
