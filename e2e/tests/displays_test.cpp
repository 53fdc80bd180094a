// The Displays pane end to end: tanvo-settings on a two-screen software compositor, its
// arrangement canvas captured, a screen dragged through the seat to the other side, the
// compositor's layout and displays.conf read afterwards, and a change of scale kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;
using comptest::Json;
using comptest::num;

namespace {

struct Screen_Box {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
};

std::vector<Screen_Box> listed_screens(Session& s) {
    std::vector<Screen_Box> out;
    Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        yyjson_val* r = yyjson_obj_get(o, "rect");
        out.push_back({yyjson_get_str(yyjson_obj_get(o, "name")) ?: "", int(num(r, "x")), int(num(r, "y")),
                       int(num(r, "width")), int(num(r, "height"))});
    }
    // Listed newest first; by name, the first output made comes first.
    std::ranges::sort(out, {}, &Screen_Box::name);
    return out;
}

// The arrangement canvas: the first row of the pane area crossed by one run of one colour
// the canvas's whole width (a row below its rounded corners), followed up to its top edge.
struct Canvas {
    int x = 0, y = 0;
    Rgba color{};
};
std::optional<Canvas> find_canvas(const Picture& p) {
    for (int y = 60; y < p.h - 240; ++y) {
        int x = 240;
        for (const Run& r : runs_across(p, y, 240, p.w, 3)) {
            // Its left margin (no box comes within 24 pixels of the edges) keeps the colour
            // far down, unlike a run of a card beside a line of text.
            bool tall = r.length >= 556 && r.length <= 562;
            for (int down = 1; tall && down < 180; ++down) tall = distance(p.at(x + 3, y + down), r.color) <= 3;
            if (tall) {
                int top = y;
                while (top > 0 && distance(p.at(x + r.length / 2, top - 1), r.color) <= 3) --top;
                return Canvas{x, top, r.color};
            }
            x += r.length;
        }
    }
    return std::nullopt;
}

}  // namespace

TEST(Displays_End_To_End, TwoScreensOnTheCanvasAndADragToTheOtherSide) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto ok = [](const auto& r) { return r.has_value(); };
    ASSERT_TRUE(ok(compipc::command(s->ipc, "virtual-output 1280x720")));
    ASSERT_TRUE(testkit::wait_for([&] { return listed_screens(*s).size() == 2; })) << s->comp->log();
    auto before = listed_screens(*s);
    ASSERT_EQ(before[0].x + before[0].w, before[1].x) << "the second screen starts right of the first";

    const auto config = s->dir.path / "config";
    std::filesystem::create_directories(config / "tanvo");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=display"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-settings", 2);
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    // Drawn once the screens were read: the canvas is there.
    auto shown = capture_until(*s, win->id, [](const Picture& p) { return find_canvas(p).has_value(); });
    ASSERT_TRUE(shown) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(write_png(*shown, artifact_dir() / "settings-displays.png"));
    std::printf("capture of the Displays pane: %s\n", (artifact_dir() / "settings-displays.png").c_str());
    auto canvas = find_canvas(*shown);
    ASSERT_TRUE(canvas) << keep(*shown, "displays-failed.png");

    // The map's scale, as the pane computes it, places the two boxes side by side.
    const int span_w = before[1].x + before[1].w - before[0].x;
    const int span_h = std::max(before[0].h, before[1].h);
    const double scale = std::min(512.0 / span_w, 182.0 / span_h);
    const double off_x = (560 - span_w * scale) / 2, off_y = (230 - span_h * scale) / 2;
    auto box_of = [&](const Screen_Box& b) {
        return std::array<int, 4>{canvas->x + int(b.x * scale + off_x) + 1, canvas->y + int(b.y * scale + off_y) + 1,
                                  int(b.w * scale) - 2, int(b.h * scale) - 2};
    };
    for (const Screen_Box& b : before) {
        auto [x, y, w, h] = box_of(b);
        // Filled unlike the canvas, with its label inked in the middle.
        EXPECT_GT(count_unlike(*shown, x + 4, y + 4, w - 8, 8, canvas->color, 8), (w - 8) * 8 / 2)
            << b.name << keep(*shown, "displays-failed.png");
        const Rgba fill = shown->at(x + 4, y + 4);
        EXPECT_GT(count_unlike(*shown, x + 4, y + h / 2 - 12, w - 8, 24, fill, 60), 20)
            << b.name << " has no label" << keep(*shown, "displays-failed.png");
    }

    // The first screen's box, taken near its left edge, dropped just right of the second.
    auto [x1, y1, w1, h1] = box_of(before[0]);
    auto [x2, y2, w2, h2] = box_of(before[1]);
    const int grab_x = x1 + 10, grab_y = y1 + 20;
    const int drop_x = x2 + w2 + 2 + 10;
    auto seat = [&](const std::string& what, int x, int y) {
        return compipc::command(s->ipc, what + " " + std::to_string(win->x + x) + " " + std::to_string(win->y + y));
    };
    ASSERT_TRUE(ok(seat("seat move", grab_x, grab_y)));
    ASSERT_TRUE(ok(seat("seat press left", grab_x, grab_y)));
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(ok(seat("seat move", grab_x + (drop_x - grab_x) * step / 10, grab_y)));
        struct timespec ts{0, 30'000'000};
        nanosleep(&ts, nullptr);
    }
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat release left")));

    // The compositor holds the new arrangement: the first screen right of the second,
    // touching it, overlapping nothing.
    std::vector<Screen_Box> after;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            after = listed_screens(*s);
            return after.size() == 2 && after[0].x == after[1].x + after[1].w;
        },
        std::chrono::seconds(20)))
        << compipc::request(s->ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or("") << s->log() << s->comp->log();
    EXPECT_EQ(after[0].y, after[1].y);
    // Recorded at once for this set of screens, starting at 0 0.
    const auto file = config / "tanvo" / "displays.conf";
    ASSERT_TRUE(testkit::wait_for([&] {
        return file_text(file).find("position " + std::to_string(after[1].w)) != std::string::npos;
    })) << file_text(file);
    const std::string saved = file_text(file);
    EXPECT_TRUE(saved.starts_with("[")) << saved;
    EXPECT_NE(saved.find("output " + after[1].name + " enable"), std::string::npos) << saved;
    EXPECT_NE(saved.find("position 0 0"), std::string::npos) << saved;
    auto moved = capture_until(
        *s, win->id, [&](const Picture& p) { return count_changed(p, *shown, canvas->x, canvas->y, 560, 200) > 1000; });
    ASSERT_TRUE(moved);
    write_png(*moved, artifact_dir() / "settings-displays-moved.png");

    // The dragged screen is the chosen one: its "150%" scale, clicked, waits to be kept,
    // and Enter on the question (Keep is its default) records it for this set of screens.
    ASSERT_TRUE(settle(*s, win->id));
    auto asked = capture_window(*s, win->id);
    ASSERT_TRUE(asked);
    write_png(*asked, artifact_dir() / "settings-displays-settled.png");
    win = wait_window(*s, "tanvo-settings");  // it went with its screen
    ASSERT_TRUE(win);
    // The scale row lies under the canvas, by the window's bottom edge: a notch of the wheel
    // over the page brings it inside, and the canvas is found again where it went.
    ASSERT_TRUE(ok(seat("seat move", canvas->x - 16, canvas->y + 40)));
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat scroll 0 1")));
    auto scrolled = capture_until(*s, win->id, [&](const Picture& p) {
        const auto c = find_canvas(p);
        return c && c->y < canvas->y;
    });
    ASSERT_TRUE(scrolled) << keep(*capture_window(*s, win->id), "displays-failed.png");
    ASSERT_TRUE(settle(*s, win->id));
    scrolled = capture_window(*s, win->id);
    ASSERT_TRUE(scrolled);
    const auto moved_canvas = find_canvas(*scrolled);
    ASSERT_TRUE(moved_canvas) << keep(*scrolled, "displays-failed.png");
    const int scale_x = moved_canvas->x + 439, scale_y = moved_canvas->y + 473;  // "150%" under the canvas
    ASSERT_TRUE(seat_click(*s, win->x + scale_x, win->y + scale_y));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto now = listed_screens(*s);
            return now.size() == 2 && std::abs(now[0].w - after[0].w * 2 / 3) <= 1;
        },
        std::chrono::seconds(20)))
        << compipc::request(s->ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or("") << s->log()
        << keep(*asked, "displays-failed.png");
    // The question, on the window drawn at the new scale: its Keep button in the colour of
    // the chosen screen's box, and the scrim over the rest, which dims that box (right of the
    // dialog, below it) out of the colour. The box alone has the colour before the question
    // shows: Return pressed then would find no question.
    const auto chosen_box = box_of(before[0]);
    const Rgba primary = shown->at(chosen_box[0] + 4, chosen_box[1] + 4);
    auto dialog = capture_until(*s, win->id, [&](const Picture& p) {
        return p.w > asked->w &&
               count_like(p, p.w * 64 / 100, p.h * 53 / 100, p.w * 8 / 100, p.h * 8 / 100, primary) > 1000 &&
               count_like(p, p.w * 75 / 100, p.h * 68 / 100, p.w * 20 / 100, p.h * 6 / 100, primary) < 100;
    });
    ASSERT_TRUE(dialog) << s->log();
    write_png(*dialog, artifact_dir() / "settings-displays-keep.png");
    EXPECT_EQ(file_text(file).find("scale 1.50"), std::string::npos) << "nothing recorded before it is kept";
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat key-in id:" + std::to_string(win->id) + " Return")));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(file).find("scale 1.50") != std::string::npos; },
                                  std::chrono::seconds(20)))
        << file_text(file) << keep(*dialog, "displays-failed.png");
    EXPECT_EQ(file_text(file).find("[", 1), std::string::npos) << "one section for this set of screens";
}
