// The choosing controls end to end: the controls sample runs in the software compositor,
// and clicks, drags and keys through its virtual input change what it shows and what it
// hears.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/tests/drive.hpp"

namespace controls_test {

using namespace e2e;
using compipc::Picture;

namespace {

const char* app_id = "org.tanvo.ControlsSample";

// The sample's fixed bands, from the window's top left corner.
constexpr int pad = 16;
constexpr int seg_mid = 36, seg_w = 98;  // three segments inside a 3 px track padding
constexpr int slider_mid = 88, slider_w = 300, thumb = 18;
constexpr int select_mid = 144, select_w = 200;

int seg_x(int i) {
    return pad + 3 + seg_w * i;
}

// The edges of a segment, clear of its label: where the indicator shows.
int segment_changed(const Picture& a, const Picture& b, int i) {
    return count_changed(a, b, seg_x(i) + 3, seg_mid - 5, 12, 10, 8) +
           count_changed(a, b, seg_x(i) + seg_w - 15, seg_mid - 5, 12, 10, 8);
}

// The number of the sample's last line "controls: WHAT N"; −1 when there is none.
long last_number(const std::string& log, const std::string& what) {
    const std::string head = "controls: " + what + " ";
    for (std::size_t at = log.rfind(head); at != std::string::npos;
         at = at ? log.rfind(head, at - 1) : std::string::npos) {
        const char* n = log.c_str() + at + head.size();
        if (*n >= '0' && *n <= '9') return std::strtol(n, nullptr, 10);
        if (at == 0) break;
    }
    return -1;
}

}  // namespace

TEST(Controls_End_To_End, SegmentsSlidersAndSelectsAnswerThePointerAndKeys) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "controls-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto first = capture_window(*s, win->id);
    ASSERT_TRUE(first);
    // The track and the indicator under the first segment differ from the window and each other.
    Rgba indicator = first->at(seg_x(0) + 6, seg_mid), track = first->at(seg_x(2) + 6, seg_mid);
    EXPECT_GT(distance(indicator, track), 2) << keep(*first, "controls-failed.png");

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);

    // A click on the third segment: the application hears it and the indicator slides there.
    pointer->move_to(win->x + seg_x(2) + seg_w / 2, win->y + seg_mid);
    pointer->button(BTN_LEFT, true);
    pointer->button(BTN_LEFT, false);
    EXPECT_TRUE(s->wait_log("controls: style 2")) << s->log();
    pointer->move_to(win->x + win->w - 20, win->y + win->h - 20);  // no hover on the segments
    // The slide has reached the third segment (its first frame may still be on its way when
    // the application has heard the click), then it has ended.
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) {
        return distance(p.at(seg_x(0) + 6, seg_mid), track) <= 3 && distance(p.at(seg_x(2) + 6, seg_mid), indicator) <= 3;
    }));
    ASSERT_TRUE(settle(*s, win->id));
    auto moved = capture_window(*s, win->id);
    ASSERT_TRUE(moved);
    EXPECT_LE(distance(moved->at(seg_x(0) + 6, seg_mid), track), 3) << keep(*moved, "controls-failed.png");
    EXPECT_LE(distance(moved->at(seg_x(2) + 6, seg_mid), indicator), 3) << keep(*moved, "controls-failed.png");
    EXPECT_GT(segment_changed(*first, *moved, 0), 20);
    EXPECT_EQ(segment_changed(*first, *moved, 1), 0) << "the middle segment ends as it began";
    // The right arrow, with the group focused by the click, wraps to the first.
    keyboard->key(KEY_RIGHT, true);
    keyboard->key(KEY_RIGHT, false);
    EXPECT_TRUE(s->wait_log("controls: style 0")) << s->log();

    // A drag along the slider from 30 to about 75: values while it moves, one commit at the end.
    const int usable = slider_w - thumb;
    const int x30 = pad + thumb / 2 + usable * 30 / 100, x75 = pad + thumb / 2 + usable * 75 / 100;
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    pointer->move_to(win->x + x30, win->y + slider_mid);
    pointer->button(BTN_LEFT, true);
    for (int x = x30; x <= x75; x += 15) pointer->move_to(win->x + x, win->y + slider_mid);
    pointer->move_to(win->x + x75, win->y + slider_mid);
    pointer->button(BTN_LEFT, false);
    EXPECT_TRUE(s->wait_log("controls: volume committed")) << s->log();
    long committed = last_number(s->log(), "volume committed");
    EXPECT_NEAR(committed, 75, 1) << s->log();
    EXPECT_GE(last_number(s->log(), "volume"), 30);
    ASSERT_TRUE(settle(*s, win->id));
    auto dragged = capture_window(*s, win->id);
    ASSERT_TRUE(dragged);
    EXPECT_GT(count_changed(*before, *dragged, x75 - thumb / 2, slider_mid - thumb / 2, thumb, thumb), 60)
        << "the thumb is not at 75" << keep(*dragged, "controls-failed.png");
    EXPECT_GT(count_changed(*before, *dragged, x30 - thumb / 2, slider_mid - thumb / 2, thumb, thumb), 60)
        << "the thumb is still at 30" << keep(*dragged, "controls-failed.png");

    // The select: a click opens its menu, Down and Enter choose the first option, and the
    // button shows it. The keys wait for the menu to show below the button: sent before it
    // is there, they would reach the button instead.
    pointer->move_to(win->x + pad + select_w / 2, win->y + select_mid);
    pointer->button(BTN_LEFT, true);
    pointer->button(BTN_LEFT, false);
    pointer->move_to(win->x + win->w - 20, win->y + win->h - 20);  // away from the menu
    auto menu_shown = capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, *dragged, pad, select_mid + 30, select_w, 50) > 200;
    });
    ASSERT_TRUE(menu_shown);
    ASSERT_GT(count_changed(*menu_shown, *dragged, pad, select_mid + 30, select_w, 50), 200)
        << "the select's menu did not open" << keep(*menu_shown, "controls-failed.png");
    ASSERT_TRUE(settle(*s, win->id));
    auto opened = capture_window(*s, win->id);
    ASSERT_TRUE(opened);
    for (std::uint32_t key : {KEY_DOWN, KEY_DOWN, KEY_ENTER}) {
        keyboard->key(key, true);
        keyboard->key(key, false);
    }
    EXPECT_TRUE(s->wait_log("controls: size 1")) << s->log();
    auto chosen = capture_until(
        *s, win->id, [&](const Picture& p) { return count_changed(p, *opened, pad + 8, select_mid - 8, 80, 16) > 30; });
    ASSERT_TRUE(chosen);
    EXPECT_GT(count_changed(*chosen, *opened, pad + 8, select_mid - 8, 80, 16), 30)
        << "the select still shows its placeholder" << keep(*chosen, "controls-failed.png");
    EXPECT_EQ(s->log().find("Sanitizer"), std::string::npos) << s->log();
}

}  // namespace controls_test
