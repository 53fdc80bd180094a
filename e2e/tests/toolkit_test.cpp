// The toolkit end to end: the sample program runs in the software compositor, draws on
// lavapipe, and is checked from outside through captures, the virtual pointer and the
// virtual keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <linux/input-event-codes.h>

#include "drive.hpp"

using namespace e2e;

namespace {

const char* app_id = "org.tanvo.ToolkitSample";

// The sample's fixed bands, from the window's top left corner.
constexpr int pad = 16;
constexpr int label_y = 16, label_h = 40;
constexpr int button_mid = 88;
constexpr int field_mid = 144, field_w = 320;
constexpr int rows_y = 176, row_h = 28;

Rgba background(const comptest::Picture& p) {
    return p.at(4, 4);
}

// The label's ink: many pixels of the label band unlike the background.
bool label_inked(const comptest::Picture& p) {
    return count_unlike(p, pad, label_y, 300, label_h, background(p)) > 200;
}

// The red disc of the button's theme icon.
bool icon_shown(const comptest::Picture& p) {
    return count_like(p, pad, button_mid - 24, 120, 48, {0xe0, 0x1b, 0x24, 255}, 48) > 40;
}

std::string picture_note(const comptest::Picture& p, const char* name) {
    std::filesystem::path at = artifact_dir() / name;
    return write_png(p, at) ? " (capture in " + at.string() + ")" : " (no capture written)";
}

}  // namespace

TEST(Toolkit_End_To_End, ASampleProgramDrawsTakesClicksTypingAndScrolls) {
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    ASSERT_GT(win->w, 400);
    ASSERT_GT(win->h, rows_y + 6 * row_h);

    // Drawn: the label in the built-in face and the button's theme icon (loaded on a thread).
    auto shot = capture_until(*s, win->id, [](const comptest::Picture& p) { return label_inked(p) && icon_shown(p); });
    ASSERT_TRUE(shot) << "no capture of the window";
    std::filesystem::path png = artifact_dir() / "e2e.png";
    ASSERT_TRUE(write_png(*shot, png));
    std::printf("capture of the sample: %s\n", png.c_str());
    EXPECT_TRUE(label_inked(*shot)) << s->log() << picture_note(*shot, "e2e-failed.png");
    EXPECT_TRUE(icon_shown(*shot)) << s->log() << picture_note(*shot, "e2e-failed.png");
    const comptest::Picture first = *shot;

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);
    std::fprintf(stderr, "window %d %d %d %d\n", win->x, win->y, win->w, win->h);

    // A click on the button reaches the program's update.
    pointer->move_to(win->x + pad + 20, win->y + button_mid);
    pointer->button(BTN_LEFT, true);
    pointer->button(BTN_LEFT, false);
    EXPECT_TRUE(s->wait_log("sample: clicked 1")) << s->log();

    // Typing into the field after a click on it.
    pointer->move_to(win->x + pad + 40, win->y + field_mid);
    pointer->button(BTN_LEFT, true);
    pointer->button(BTN_LEFT, false);
    for (std::uint32_t key : {KEY_H, KEY_E, KEY_L, KEY_L, KEY_O}) {
        keyboard->key(key, true);
        keyboard->key(key, false);
    }
    EXPECT_TRUE(s->wait_log("sample: text hello")) << s->log();

    // Scrolling the rows with the wheel.
    pointer->move_to(win->x + win->w / 2, win->y + rows_y + 3 * row_h);
    for (int i = 0; i < 10 && !s->log_has("sample: rows 1"); ++i) {
        pointer->wheel(3);
        testkit::wait_for([&] { return s->log_has("sample: rows 1"); }, std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(s->wait_log("sample: rows 1")) << s->log();
    settle(*s, win->id);
    auto after = capture_window(*s, win->id);
    ASSERT_TRUE(after);
    write_png(*after, artifact_dir() / "e2e-after.png");
}
