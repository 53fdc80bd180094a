// The classic programs' framework on screen: its small sample program in a window of the
// software compositor, drawn on lavapipe under the validation layer, clicked through the seat.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/wayland_peer.hpp"
#include "platform/requests.hpp"
#include "sys/xdg/tests/fake_chooser.hpp"

namespace morrin_test {

using namespace e2e;
using compipc::Picture;

namespace {

// The sample's boxes (logical pixels; the headless output has scale 1) and their colours
// as the sRGB swapchain encodes them from the linear values the sample draws with.
constexpr std::array<int, 4> box_a{40, 40, 120, 80}, box_b{220, 40, 120, 80};
constexpr Rgba blue{63, 124, 231, 255}, red{231, 63, 63, 255}, green{63, 203, 89, 255}, ground{243, 243, 243, 255};

int like_in(const Picture& p, const std::array<int, 4>& box, Rgba colour) {
    // The middle of the box, 8 pixels in from its edges.
    return count_like(p, box[0] + 8 + 8, box[1] + 8, box[2] - 32, box[3] - 16, colour, 20);
}
int inner_area(const std::array<int, 4>& box) {
    return (box[2] - 32) * (box[3] - 16);
}

bool boxes_shown(const Picture& p, Rgba a) {
    return p.w >= 400 && p.h >= 240 && like_in(p, box_a, a) > inner_area(box_a) * 9 / 10 &&
           like_in(p, box_b, green) > inner_area(box_b) * 9 / 10;
}

// The compositor with the sample drawn once, on lavapipe under the validation layer.
std::optional<Session> start_sample(std::string& error, bool font_stash = false, std::vector<std::string> env = {}) {
    auto s = start_session(error);
    if (!s) return s;
    std::vector<std::string> argv{(bin_dir() / "morrin-sample").string()};
    if (font_stash) argv.push_back("--font-stash");
    env.insert(env.begin(), {"SDL_APP_ID=org.tanvo.MorrinSample", "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"});
    if (!run_app(*s, argv, env, error))
        return std::nullopt;
    if (!s->wait_log("morrin-sample: drawn")) {
        error = "the sample drew nothing:\n" + s->log();
        return std::nullopt;
    }
    return s;
}

TEST(Morrin_End_To_End, TheSampleShowsItsBoxesAndAClickRecoloursTheFirst) {
    std::string error;
    auto s = start_sample(error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->log_has("morrin: gpu ")) << s->log();
    auto win = wait_window(*s, "org.tanvo.MorrinSample");
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    auto shot = capture_until(*s, win->id, [](const Picture& p) { return boxes_shown(p, blue); });
    ASSERT_TRUE(shot) << "no capture of the window";
    std::filesystem::path png = artifact_dir() / "morrin-sample.png";
    ASSERT_TRUE(write_png(*shot, png));
    std::printf("capture of the morrin sample: %s\n", png.c_str());
    ASSERT_TRUE(boxes_shown(*shot, blue)) << keep(*shot, "morrin-failed.png");

    // Around the boxes the theme's background; the rounded corners leave it showing.
    EXPECT_LE(distance(shot->at(200, 200), ground), 6) << keep(*shot, "morrin-failed.png");
    EXPECT_LE(distance(shot->at(box_a[0] + 1, box_a[1] + 1), ground), 12) << "the corner is cut by the radius";
    EXPECT_LE(distance(shot->at(box_b[0] + 2, box_b[1] + box_b[3] - 3), ground), 12);
    EXPECT_LE(distance(shot->at(box_a[0] + 60, box_a[1] + 1), blue), 20) << "the top edge is straight";
    // The shadow under the first box, darker than the background and fading downwards;
    // none under the second.
    Rgba under = shot->at(box_a[0] + 60, box_a[1] + box_a[3] + 4);
    Rgba further = shot->at(box_a[0] + 60, box_a[1] + box_a[3] + 14);
    EXPECT_LT(under[0], ground[0] - 30) << keep(*shot, "morrin-failed.png");
    EXPECT_LT(under[0], further[0]);
    EXPECT_LT(further[0], ground[0] + 1);
    EXPECT_LE(distance(shot->at(box_b[0] + 60, box_b[1] + box_b[3] + 4), ground), 6);
    // The picture at (40, 150), 64 × 64: its two halves as the pixels gave them (sRGB in,
    // sRGB out), its corners rounded.
    EXPECT_GT(count_like(*shot, 48, 158, 20, 48, {250, 140, 20, 255}, 6), 20 * 48 * 9 / 10)
        << keep(*shot, "morrin-failed.png");
    EXPECT_GT(count_like(*shot, 76, 158, 20, 48, {120, 40, 200, 255}, 6), 20 * 48 * 9 / 10)
        << keep(*shot, "morrin-failed.png");
    EXPECT_LE(distance(shot->at(40, 150), ground), 12) << "the picture's corner is cut";

    // A click inside the first box, hit-tested by the sample from its window's input.
    ASSERT_TRUE(click_centre(*s, *win, box_a));
    ASSERT_TRUE(s->wait_log("morrin-sample: hit")) << s->log();
    auto after = capture_until(*s, win->id, [](const Picture& p) { return boxes_shown(p, red); });
    ASSERT_TRUE(after);
    ASSERT_TRUE(write_png(*after, artifact_dir() / "morrin-sample-clicked.png"));
    EXPECT_TRUE(boxes_shown(*after, red)) << keep(*after, "morrin-clicked-failed.png");
    // A click beside the boxes changes nothing.
    ASSERT_TRUE(click_centre(*s, *win, {180, 150, 20, 20}));
    ASSERT_TRUE(settle(*s, win->id));
    auto still = capture_window(*s, win->id);
    ASSERT_TRUE(still);
    EXPECT_TRUE(boxes_shown(*still, red)) << keep(*still, "morrin-still-failed.png");

    EXPECT_FALSE(s->log_has("Validation Error")) << s->log();
    EXPECT_FALSE(s->log_has("VUID-")) << s->log();
}

// Below the boxes (window coordinates): the label, the slider, the text field and the
// button, in a column with padding 12 and spacing 10; the toast in the bottom right corner.
constexpr std::array<int, 4> label{12, 252, 200, 20}, slider{12, 282, 376, 20}, field{12, 312, 376, 36},
    open_button{12, 358, 140, 30};
constexpr Rgba toast_blue{63, 63, 154, 255};

int occurrences(const std::string& log, std::string_view text) {
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

bool seat(Session& s, const std::string& words) {
    return compipc::command(s.ipc, "seat " + words).has_value();
}

// The sample's window once it has drawn, listed again then: the first listing can come
// before the compositor placed it.
std::optional<Window> placed_window(Session& s) {
    auto first = wait_window(s, "org.tanvo.MorrinSample");
    if (!first || !settle(s, first->id)) return std::nullopt;
    return wait_window(s, "org.tanvo.MorrinSample");
}

// The label, the slider, the field and the dialog, on the text engine or on the font stash
// that carries text when the engine cannot start (the captures' names end in `suffix`).
void text_and_widgets(bool font_stash, const std::string& suffix) {
    std::string error;
    auto s = start_sample(error, font_stash);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->log_has("falling back to fontstash"), font_stash) << s->log();
    auto win = placed_window(*s);
    ASSERT_TRUE(win) << s->log();
    auto shows_text = [](const Picture& p) {
        return p.h >= 440 && count_unlike(p, label[0], label[1], label[2], label[3], ground, 60) > 150 &&
               count_like(p, 330, 400, 40, 16, toast_blue, 24) > 40 * 16 / 3;
    };
    auto shot = capture_until(*s, win->id, shows_text);
    ASSERT_TRUE(shot) << "no capture of the window";
    ASSERT_TRUE(write_png(*shot, artifact_dir() / ("morrin-sample-widgets" + suffix + ".png")));
    EXPECT_TRUE(shows_text(*shot)) << "the label's ink and the toast: "
                                   << keep(*shot, ("morrin-widgets-failed" + suffix + ".png").c_str());
    // The label is text: ink in runs across its line, not one block.
    EXPECT_GE(runs_across(*shot, label[1] + 10, label[0], label[0] + label[2], 60).size(), 9u)
        << keep(*shot, ("morrin-widgets-failed" + suffix + ".png").c_str());

    // Drag the slider: its thumb follows the pointer and its value reaches the program.
    auto at = [&](int x, int y) { return std::to_string(win->x + x) + " " + std::to_string(win->y + y); };
    int slider_y = slider[1] + slider[3] / 2;
    bool dragged = false;
    for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
        ASSERT_TRUE(seat(*s, "press left " + at(200, slider_y)));
        ASSERT_TRUE(s->wait_log("morrin-sample: slider 0.50", std::chrono::seconds(20))) << s->log();
        for (int x = 200; x <= 290; x += 30) ASSERT_TRUE(seat(*s, "move " + at(x, slider_y)));
        dragged = s->wait_log("morrin-sample: slider 0.75", std::chrono::seconds(20));
        ASSERT_TRUE(seat(*s, "release left"));
    }
    EXPECT_TRUE(dragged) << s->log();

    // Click into the field and type through the seat.
    const std::string typed = "h\xC3\xA9llo \xE4\xBD\xA0\xE5\xA5\xBD";
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        ASSERT_TRUE(click_centre(*s, *win, field));
        ASSERT_TRUE(settle(*s, win->id));
        ASSERT_TRUE(seat_type(*s, typed));
        shown = s->wait_log("morrin-sample: field " + typed, std::chrono::seconds(20));
    }
    EXPECT_TRUE(shown) << s->log();
    auto typed_shot = capture_until(*s, win->id, [](const Picture& p) {
        return count_unlike(p, field[0] + 12, field[1] + 8, 120, 20, p.at(field[0] + 300, field[1] + 18), 60) > 60;
    });
    ASSERT_TRUE(typed_shot);
    ASSERT_TRUE(write_png(*typed_shot, artifact_dir() / ("morrin-sample-typed" + suffix + ".png")));

    // The dialog: over a scrim; a click outside it reaches nothing beneath.
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        ASSERT_TRUE(click_centre(*s, *win, open_button));
        open = s->wait_log("morrin-sample: dialog open", std::chrono::seconds(20));
    }
    ASSERT_TRUE(open) << s->log();
    auto dimmed = capture_until(*s, win->id, [](const Picture& p) { return p.at(200, 150)[0] < ground[0] - 60; });
    ASSERT_TRUE(dimmed);
    ASSERT_TRUE(write_png(*dimmed, artifact_dir() / ("morrin-sample-dialog" + suffix + ".png")));
    EXPECT_LT(dimmed->at(200, 150)[0], ground[0] - 60)
        << keep(*dimmed, ("morrin-dialog-failed" + suffix + ".png").c_str());
    // The panel, 240 wide in the middle of the window.
    EXPECT_LE(distance(dimmed->at(200, 200), dimmed->at(110, 260)), 8)
        << keep(*dimmed, ("morrin-dialog-failed" + suffix + ".png").c_str());
    int hits = occurrences(s->log(), "morrin-sample: hit");
    ASSERT_TRUE(click_centre(*s, *win, box_a));
    ASSERT_TRUE(settle(*s, win->id));
    // Close it, and a click on the box counts again.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        ASSERT_TRUE(click_centre(*s, *win, {100, 220, 100, 30}));
        closed = s->wait_log("morrin-sample: dialog closed", std::chrono::seconds(20));
    }
    ASSERT_TRUE(closed) << s->log();
    EXPECT_EQ(occurrences(s->log(), "morrin-sample: hit"), hits) << "the click outside the dialog was swallowed";
    ASSERT_TRUE(click_centre(*s, *win, box_a));
    EXPECT_TRUE(s->wait_log("morrin-sample: hit", std::chrono::seconds(20)));

    EXPECT_FALSE(s->log_has("Validation Error")) << s->log();
    EXPECT_FALSE(s->log_has("VUID-")) << s->log();
}

TEST(Morrin_End_To_End, TextAndWidgetsTakeInputAndADialogSwallowsClicksOutside) {
    text_and_widgets(false, "");
}

TEST(Morrin_End_To_End, OnTheFontStashTextAndWidgetsDrawAndTakeInputAlike) {
    text_and_widgets(true, "-stash");
}

// Beside the button, centred in its row: the check box's 18 × 18 box and the toggle's
// 36 × 20 track, drawn in the theme's accent once on (lighter while hovered).
constexpr std::array<int, 4> check_box{168, 364, 18, 18}, toggle_track{240, 363, 36, 20};
constexpr Rgba accent{93, 157, 112, 255};

TEST(Morrin_End_To_End, ACheckBoxAndAToggleTurnOnWhenClicked) {
    std::string error;
    auto s = start_sample(error);
    ASSERT_TRUE(s) << error;
    auto win = placed_window(*s);
    ASSERT_TRUE(win) << s->log();
    // The box's rim (outside the tick) and the track left of where the knob goes when on.
    auto box_lit = [](const Picture& p) {
        return count_like(p, check_box[0] + 2, check_box[1] + 2, 3, 14, accent, 24) > 3 * 14 * 2 / 3;
    };
    auto track_lit = [](const Picture& p) {
        return count_like(p, toggle_track[0] + 3, toggle_track[1] + 8, 8, 4, accent, 40) > 8 * 4 * 2 / 3;
    };
    auto off = capture_until(*s, win->id, [](const Picture& p) { return p.h >= 440; });
    ASSERT_TRUE(off);
    EXPECT_FALSE(box_lit(*off)) << keep(*off, "morrin-controls-failed.png");
    EXPECT_FALSE(track_lit(*off)) << keep(*off, "morrin-controls-failed.png");
    // The knob at the track's left while off: lighter than the track beside it.
    Rgba knob_off = off->at(toggle_track[0] + 10, toggle_track[1] + 10);
    EXPECT_GT(int(knob_off[0]), int(off->at(toggle_track[0] + 28, toggle_track[1] + 10)[0]) + 60)
        << keep(*off, "morrin-controls-failed.png");

    auto click_until = [&](const std::array<int, 4>& box, const std::string& line) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!click_centre(*s, *win, box)) return false;
            if (s->wait_log(line, std::chrono::seconds(20))) return true;
        }
        return false;
    };
    ASSERT_TRUE(click_until(check_box, "morrin-sample: wifi on")) << s->log();
    ASSERT_TRUE(click_until(toggle_track, "morrin-sample: dark on")) << s->log();
    auto on = capture_until(*s, win->id, [&](const Picture& p) { return box_lit(p) && track_lit(p); });
    ASSERT_TRUE(on);
    ASSERT_TRUE(write_png(*on, artifact_dir() / "morrin-sample-controls.png"));
    EXPECT_TRUE(box_lit(*on)) << keep(*on, "morrin-controls-failed.png");
    EXPECT_TRUE(track_lit(*on)) << keep(*on, "morrin-controls-failed.png");
    // The knob moved to the right end.
    EXPECT_GT(int(on->at(toggle_track[0] + 28, toggle_track[1] + 10)[0]),
              int(on->at(toggle_track[0] + 6, toggle_track[1] + 10)[0]) + 60)
        << keep(*on, "morrin-controls-failed.png");
    EXPECT_EQ(occurrences(s->log(), "morrin-sample: wifi on"), 1) << s->log();
    EXPECT_FALSE(s->log_has("Validation Error")) << s->log();
}

// The second box's drag carried out of the window onto another program, which reads the
// bytes the sample offered through the compositor.
TEST(Morrin_End_To_End, ADragLeavesTheWindowAndItsBytesReachTheProgramItIsDroppedOn) {
    namespace pf = platform;
    std::string error;
    auto s = start_sample(error);
    ASSERT_TRUE(s) << error;
    e2e::Wayland_Peer target;
    ASSERT_NO_FATAL_FAILURE(target.open_window(*s->comp, "drop-target", {200, 300}));
    ASSERT_TRUE(wait_window(*s, "drop-target"));
    ASSERT_TRUE(compipc::command(s->ipc, "position app:org.tanvo.MorrinSample 20 20"));
    ASSERT_TRUE(compipc::command(s->ipc, "position app:drop-target 600 40"));
    auto win = placed_window(*s);
    auto to = wait_window(*s, "drop-target");
    ASSERT_TRUE(win && to) << s->log();
    ASSERT_GE(to->x, win->x + win->w) << "the target lies right of the sample";
    auto seat = [&](const std::string& words) { return compipc::command(s->ipc, "seat " + words).has_value(); };
    auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    int x0 = win->x + box_b[0] + box_b[2] / 2, y0 = win->y + box_b[1] + box_b[3] / 2;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        ASSERT_TRUE(seat("release left"));
        ASSERT_TRUE(seat("move " + at(x0, y0)));
        ASSERT_TRUE(seat("press left"));
        started = s->wait_log("morrin-sample: drag start", std::chrono::seconds(10));
    }
    ASSERT_TRUE(started) << s->log();
    // Out of the window a few steps at a time, until the compositor has the drag.
    int x1 = to->x + to->w / 2, y1 = to->y + to->h / 2;
    int out_x = win->x + win->w + 10;
    bool out = false;
    for (int step = 1; step <= 40 && !out; ++step) {
        int x = std::min(out_x, x0 + (out_x - x0) * step / 8) + step % 2;
        ASSERT_TRUE(seat("move " + at(x, y0)));
        target.pump(10);
        out = s->log_has("morrin-sample: drag out");
    }
    ASSERT_TRUE(out) << s->log() << "\ncompositor:\n" << s->comp->log();
    // Its icon, drawn from the drag's visual (60 × 40, radius 8, orange): the colour in the
    // middle as the sRGB image holds it, in wl_shm's byte order; the rounded corner clear.
    EXPECT_TRUE(s->wait_log("morrin-sample: drag icon 60x40 centre ", std::chrono::seconds(5))) << s->log();
    auto icon_line = s->log().substr(s->log().find("drag icon 60x40"));
    int b = 0, g = 0, r = 0, a = 0, cb = 0, cg = 0, cr = 0, ca = 0;
    ASSERT_EQ(std::sscanf(icon_line.c_str(), "drag icon 60x40 centre %d %d %d %d corner %d %d %d %d", &b, &g, &r, &a,
                          &cb, &cg, &cr, &ca),
              8)
        << icon_line;
    EXPECT_LE(distance({r, g, b, a}, {249, 203, 89, 255}), 6) << icon_line;
    EXPECT_EQ(a, 255);
    EXPECT_EQ(ca, 0) << "outside the rounded corner the icon is transparent";
    bool entered = false;
    for (int step = 1; step <= 40 && !entered; ++step) {
        int k = std::min(step, 4);
        ASSERT_TRUE(seat("move " + at(out_x + (x1 - out_x) * k / 4 + step % 2, y0 + (y1 - y0) * k / 4)));
        entered = target.until([&] { return !target.all<pf::Ev_Drag_Enter>().empty(); },
                               std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(entered) << s->comp->log();
    std::vector<std::string> mimes(target.all<pf::Ev_Drag_Enter>().back().mimes.begin(),
                                   target.all<pf::Ev_Drag_Enter>().back().mimes.end());
    EXPECT_EQ(mimes, (std::vector<std::string>{"text/plain;charset=utf-8"}));
    target.pump(20);  // the target's answer reaches the compositor before the release
    ASSERT_TRUE(seat("release left"));
    ASSERT_TRUE(target.until([&] { return !target.all<pf::Ev_Drag_Drop>().empty(); })) << s->comp->log();
    ASSERT_TRUE(target.b->drag_receive(*target.b, "text/plain;charset=utf-8"));
    ASSERT_TRUE(target.until([&] { return !target.all<pf::Ev_Drag_Data>().empty(); })) << s->log();
    auto data = target.all<pf::Ev_Drag_Data>()[0];
    EXPECT_TRUE(data.ok);
    EXPECT_EQ(std::string(data.data.begin(), data.data.end()), "dragged out of the morrin sample: café ✓");
    target.b->drag_finish(*target.b, true);
    pf::wayland::flush(target.state());
    // The sample lives on and draws again.
    ASSERT_TRUE(click_centre(*s, *win, box_a));
    EXPECT_TRUE(s->wait_log("morrin-sample: hit", std::chrono::seconds(20))) << s->log();
    EXPECT_FALSE(s->log_has("Validation Error")) << s->log();
}

// Ctrl+O in the sample asks the desktop portal (a stand-in on a private bus) for a file:
// the file it answers with, and then its cancel, come back to the program as the dialog
// command's results.
TEST(Morrin_End_To_End, AFileDialogAsksThePortalAndItsAnswerComesBack) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    xdg_test::Fake_Chooser chooser;
    ASSERT_TRUE(chooser.start(bus->address));
    chooser.set(xdg_test::Fake_Chooser::Mode::Predicted, 0, {"file:///tmp/notes/a%20b.txt"});
    std::string error;
    auto s = start_sample(error, false, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address});
    ASSERT_TRUE(s) << error;
    auto win = placed_window(*s);
    ASSERT_TRUE(win) << s->log();
    const std::string key = "seat key-in id:" + std::to_string(win->id) + " ctrl+o";
    // Ctrl+O until the sample has asked `times` times in all.
    auto ask = [&](int times) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!compipc::command(s->ipc, key)) return false;
            if (testkit::wait_for([&] { return occurrences(s->log(), "morrin-sample: choosing") >= times; },
                                  std::chrono::seconds(10)))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(ask(1)) << s->log();
    ASSERT_TRUE(s->wait_log("morrin-sample: chose /tmp/notes/a b.txt", std::chrono::seconds(20))) << s->log();
    auto calls = chooser.seen();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].interface, "org.freedesktop.portal.FileChooser");
    EXPECT_EQ(calls[0].member, "OpenFile");
    EXPECT_NE(calls[0].option("filters"), nullptr) << "the text files' filter";

    chooser.set(xdg_test::Fake_Chooser::Mode::Predicted, 1, {});
    ASSERT_TRUE(ask(2)) << s->log();
    EXPECT_TRUE(s->wait_log("morrin-sample: chose nothing", std::chrono::seconds(20))) << s->log();
    EXPECT_EQ(chooser.seen().size(), 2u);
}

}  // namespace

}  // namespace morrin_test
