/*
 * Checks inputconf::read on short texts. The first test reads each text of a table into a fresh
 * Input and asks a predicate whether the outcome holds; the second reads over a prefilled Input to
 * show that absent keys survive and which lines are counted.
 */
#include "apps/inputconf/inputconf.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace {

using inputconf::Input;

TEST(InputConf, ValuesAsTheCompositorAppliesThem) {
    struct Case {
        const char* text;
        // A predicate instead of a whole expected Input lets a case name only the fields it is
        // about.
        std::function<bool(const Input&)> holds;
    };
    const Case cases[] = {
        {"",
         [](const Input& i) {
             // Empty text sets nothing, so these are the struct's own defaults.
             return i.keyboard_repeat_rate == 25 && i.keyboard_repeat_delay == 600 && i.tap_to_click &&
                    i.touchpad_natural_scroll && i.gestures && !i.natural_scroll && i.pointer_accel == 0;
         }},
        {"pointer_accel = 2.5", [](const Input& i) { return i.pointer_accel == 1; }},
        {"pointer_accel = -3", [](const Input& i) { return i.pointer_accel == -1; }},
        {"pointer_accel = fast", [](const Input& i) { return i.pointer_accel == 0; }},
        {"pointer_accel = nan", [](const Input& i) { return i.pointer_accel == 0; }},
        {"touchpad_accel =   0.35  ", [](const Input& i) { return i.touchpad_accel == 0.35; }},
        {"keyboard_repeat_rate = 250", [](const Input& i) { return i.keyboard_repeat_rate == 100; }},
        {"keyboard_repeat_rate = -5", [](const Input& i) { return i.keyboard_repeat_rate == 0; }},
        {"keyboard_repeat_rate = +40", [](const Input& i) { return i.keyboard_repeat_rate == 40; }},
        // A typo does not switch key repeat off.
        {"keyboard_repeat_rate = abc", [](const Input& i) { return i.keyboard_repeat_rate == 25; }},
        {"keyboard_repeat_delay = soon", [](const Input& i) { return i.keyboard_repeat_delay == 600; }},
        {"keyboard_repeat_delay = 5000", [](const Input& i) { return i.keyboard_repeat_delay == 2000; }},
        {"natural_scroll = yes", [](const Input& i) { return i.natural_scroll; }},
        {"natural_scroll = on", [](const Input& i) { return i.natural_scroll; }},
        {"natural_scroll = True", [](const Input& i) { return i.natural_scroll; }},
        {"natural_scroll = sure", [](const Input& i) { return !i.natural_scroll; }},
        {"tap_to_click = 1\ntap_to_click = no", [](const Input& i) { return !i.tap_to_click; }},
        {"accel_profile = Flat", [](const Input& i) { return !i.accel_flat; }},
        {"accel_profile=flat", [](const Input& i) { return i.accel_flat; }},
        {"keyboard_layout = de # German", [](const Input& i) { return i.keyboard_layout == "de"; }},
        {"tablet_output = DP-1\ntouch_output = desktop",
         [](const Input& i) { return i.tablet_output == "DP-1" && i.touch_output == "desktop"; }},
    };
    for (const Case& c : cases) {
        // Must be fresh for each case: "keyboard_repeat_rate = abc" expects the default 25, which
        // would fail if the 100 from an earlier case were still there.
        Input in;
        // The count is 0 even for "fast" or "soon": a bad value under a known key is not an
        // unknown key.
        EXPECT_EQ(inputconf::read(c.text, in), 0) << c.text;
        EXPECT_TRUE(c.holds(in)) << c.text;
    }
}

TEST(InputConf, AbsentKeysKeepWhatWasThereAndUnknownKeysAreCounted) {
    Input in;
    // 40 and "fr" differ from the defaults 25 and empty, so a read that reset the struct first
    // would be caught.
    in.keyboard_repeat_rate = 40;
    in.keyboard_layout = "fr";
    // Only blur counts. The line without an equals sign sets no key, so the result is 1 and not 2.
    EXPECT_EQ(inputconf::read("natural_scroll = true\nblur = 1\nno equals sign\n", in), 1);
    EXPECT_EQ(in.keyboard_repeat_rate, 40);
    EXPECT_EQ(in.keyboard_layout, "fr");
    EXPECT_TRUE(in.natural_scroll);
}

}  // namespace
