// On the project's compositor: `morrin-shot region` through the real slurp and grim, the
// region dragged through the seat, the editor window showing the shot, a rectangle drawn
// on it through the seat, and the save (zenity a stand-in answering with a file name).
#include <gtest/gtest.h>

#include <thread>

#include "apps/morrin_shot/paint/raster.hpp"
#include "apps/veska_shot/testing/paint.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Rgba;

bool seat(e2e::Session& s, const std::string& what) {
    return compipc::command(s.ipc, "seat " + what).has_value();
}

// A drag through the seat from (x0, y0) to (x1, y1) of the layout, in small steps.
void drag(e2e::Session& s, int x0, int y0, int x1, int y1) {
    ASSERT_TRUE(seat(s, "move " + std::to_string(x0) + " " + std::to_string(y0)));
    ASSERT_TRUE(seat(s, "press left"));
    for (int step = 1; step <= 12; ++step)
        ASSERT_TRUE(seat(s, "move " + std::to_string(x0 + (x1 - x0) * step / 12) + " " +
                                std::to_string(y0 + (y1 - y0) * step / 12)));
    ASSERT_TRUE(seat(s, "release left"));
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // x1, y1 exclusive
    bool empty() const { return x1 < 0; }
};
// The bounding box of the pixels within `tolerance` of `c`.
Box box_of(const compipc::Picture& p, Rgba c, int tolerance) {
    Box b;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), c) <= tolerance) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
    return b;
}

constexpr Rgba red{208, 32, 32, 255};

TEST(Morrin_Shot_End_To_End, ARegionShotOpensTheEditorWhereARectangleIsDrawnAndSaved) {
    std::string error;
    auto s = e2e::start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000")) << s->comp->log();
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto window = comptest::open_window(*client, "shot-red", 400, 300, true);
    ASSERT_TRUE(window);
    shottest::paint(*window, 400, 300, 0xffd02020);
    auto red_at = e2e::wait_window(*s, "shot-red", 2);
    ASSERT_TRUE(red_at && e2e::settle(*s, red_at->id)) << s->comp->log();
    red_at = e2e::wait_window(*s, "shot-red", 2);
    ASSERT_TRUE(red_at);
    ASSERT_TRUE(seat(*s, "move 5 5"));
    // A keyboard on the seat for the whole test: slurp ends on modifiers that come without
    // a keymap, as they do on a seat that has no keyboard.
    auto keyboard = comptest::virtual_keyboard(*client);
    ASSERT_TRUE(keyboard);
    auto before = compipc::capture(s->ipc, "out HEADLESS-1 0");
    ASSERT_TRUE(before && before->w == 1600) << "no capture of the output";

    testkit::Temp_Dir home{"morrin-shot-home"};
    const fs::path shims = home.path / "bin", saved = home.path / "out" / "drawn.png";
    fs::create_directories(saved.parent_path());
    e2e::write_file(shims / "zenity", "#!/bin/sh\nprintf '%s\\n' '" + (home.path / "out" / "drawn").string() + "'\n");
    fs::permissions(shims / "zenity", fs::perms::owner_all);
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "HOME=" + home.path.string(),
        "XDG_CONFIG_HOME=" + (home.path / "conf").string(), "SDL_APP_ID=org.tanvo.MorrinShot",
        "PATH=" + shims.string() + ":" + std::getenv("PATH")};
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "morrin-shot").string(), "region"}, env, error)) << error;

    // slurp's layer shades the output once it is up.
    const int bx = red_at->x + red_at->w + 100, by = red_at->y + 20;  // beside the window
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto now = compipc::capture(s->ipc, "out HEADLESS-1 0");
            return now && now->w == 1600 && e2e::distance(now->at(bx, by), before->at(bx, by)) > 8;
        },
        60s))
        << "slurp did not come up:\n"
        << s->log();
    // A region of 200 × 120 inside the red window.
    const int x0 = red_at->x + 100, y0 = red_at->y + 90;
    drag(*s, x0, y0, x0 + 200, y0 + 120);

    auto editor = e2e::wait_window_titled(*s, "org.tanvo.MorrinShot", "Tanvo Screenshot", 2, 90s);
    ASSERT_TRUE(editor) << s->log() << "\ncompositor:\n" << s->comp->log();
    ASSERT_TRUE(e2e::settle(*s, editor->id));
    editor = e2e::wait_window_titled(*s, "org.tanvo.MorrinShot", "Tanvo Screenshot");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->w, 1100);
    EXPECT_EQ(editor->h, 820);

    // The shot fills the canvas: 200 × 120 scaled to fit, all red.
    auto shown = e2e::capture_until(*s, editor->id, [](const compipc::Picture& p) {
        Box b = box_of(p, red, 24);
        return !b.empty() && b.x1 - b.x0 > 600;
    });
    ASSERT_TRUE(shown);
    std::printf("the editor with the shot: %s\n", e2e::keep(*shown, "morrin-shot-editor.png").c_str());
    const Box pic = box_of(*shown, red, 24);
    ASSERT_FALSE(pic.empty()) << e2e::keep(*shown, "morrin-shot-editor-failed.png");
    const float scale = float(pic.x1 - pic.x0) / 200;
    EXPECT_NEAR(float(pic.y1 - pic.y0) / 120, scale, 0.05f) << "the picture keeps its shape";
    EXPECT_GT(scale, 4) << "a small shot is scaled up to the canvas";
    const Rgba bg = shown->at(4, 4);

    // The shot is on the clipboard too, all of it red.
    {
        const fs::path pasted = home.path / "pasted.png";
        auto p =
            testkit::run({"sh", "-c", "wl-paste --type image/png > '" + pasted.string() + "'"},
                         {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string()}, 30s);
        EXPECT_EQ(p.status, 0) << p.output;
        morrin_shot::Picture clip = morrin_shot::read_picture(pasted.string());
        EXPECT_NEAR(clip.width, 200, 1);
        EXPECT_NEAR(clip.height, 120, 1);
        compipc::Picture as_capture{clip.width, clip.height, clip.pixels};
        EXPECT_EQ(box_of(as_capture, red, 24).x1, clip.width);
        EXPECT_EQ(box_of(as_capture, red, 24).x0, 0);
    }

    // The toolbar's buttons, left to right along the row through the first button's middle.
    int bar_y = -1;
    for (int y = 10; y < pic.y0 && bar_y < 0; ++y)
        if (e2e::distance(shown->at(40, y), bg) > 6) {
            int bottom = y;
            while (bottom < pic.y0 && e2e::distance(shown->at(40, bottom), bg) > 6) ++bottom;
            bar_y = (y + bottom) / 2;
        }
    ASSERT_GT(bar_y, 0) << e2e::keep(*shown, "morrin-shot-editor-failed.png");
    std::vector<std::array<int, 2>> buttons;  // x from, x to
    for (int x = 0; x < shown->w;) {
        if (e2e::distance(shown->at(x, bar_y), bg) <= 6) {
            ++x;
            continue;
        }
        int end = x;
        // A button's fill, the label's ink inside it included: up to a run of the background.
        while (end < shown->w) {
            int gap = 0;
            while (end + gap < shown->w && e2e::distance(shown->at(end + gap, bar_y), bg) <= 6) ++gap;
            if (gap >= 6 || end + gap >= shown->w) break;
            end += gap + 1;
        }
        buttons.push_back({x, end});
        x = end + 1;
    }
    ASSERT_GE(buttons.size(), 10u) << e2e::keep(*shown, "morrin-shot-editor-failed.png");
    auto click_button = [&](std::array<int, 2> b) {
        return e2e::seat_click(*s, editor->x + (b[0] + b[1]) / 2, editor->y + bar_y);
    };
    // Rectangle, the first; it takes the accent.
    const auto rectangle = buttons.front();
    const Rgba idle = shown->at(rectangle[0] + 3, bar_y);
    ASSERT_TRUE(click_button(rectangle));
    ASSERT_TRUE(e2e::capture_until(*s, editor->id, [&](const compipc::Picture& p) {
        return e2e::distance(p.at(rectangle[0] + 3, bar_y), idle) > 20;
    })) << "the Rectangle tool was not chosen";

    // A rectangle from picture pixel (40, 30) to (160, 90), dragged on the canvas.
    auto at = [&](float px, float py) {
        return std::array<int, 2>{editor->x + pic.x0 + int(px * scale + 0.5f),
                                  editor->y + pic.y0 + int(py * scale + 0.5f)};
    };
    // Each seat word waits for the frame it brings: the editor reads the pointer once a
    // frame, so a press that shared its frame with the moves after it would start where
    // they end.
    auto commits = [&] {
        auto w = e2e::wait_window_titled(*s, "org.tanvo.MorrinShot", "Tanvo Screenshot");
        return w ? w->commits : 0;
    };
    auto paced = [&](const std::string& word) {
        const std::uint64_t before = commits();
        if (!seat(*s, word)) return false;
        e2e::wait_window_titled(*s, "org.tanvo.MorrinShot", "Tanvo Screenshot", before + 1, 5s);
        return true;
    };
    const auto a = at(40, 30), b = at(160, 90);
    auto rectangle_shown = [&](const compipc::Picture& p) {
        return e2e::distance(p.at(pic.x0 + int(41 * scale), pic.y0 + int(60 * scale)), red) > 60;
    };
    ASSERT_TRUE(paced("move " + std::to_string(a[0]) + " " + std::to_string(a[1])));
    ASSERT_TRUE(paced("press left"));
    for (int step = 1; step <= 6; ++step)
        ASSERT_TRUE(paced("move " + std::to_string(a[0] + (b[0] - a[0]) * step / 6) + " " +
                          std::to_string(a[1] + (b[1] - a[1]) * step / 6)));
    ASSERT_TRUE(paced("release left"));
    const std::optional<compipc::Picture> drawn = e2e::capture_until(*s, editor->id, rectangle_shown);
    ASSERT_TRUE(drawn) << "no rectangle on the canvas";
    std::printf("the rectangle drawn: %s\n", e2e::keep(*drawn, "morrin-shot-editor-drawn.png").c_str());

    // Save, the third from the right: the stand-in names "drawn", saved as drawn.png.
    const auto save = buttons[buttons.size() - 2];
    ASSERT_TRUE(click_button(save));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(saved); }, 60s)) << s->log();
    morrin_shot::Picture out;
    ASSERT_TRUE(testkit::wait_for([&] { return !(out = morrin_shot::read_picture(saved.string())).empty(); }, 10s));
    // slurp counts the pixel under the release in.
    ASSERT_NEAR(out.width, 200, 1);
    ASSERT_NEAR(out.height, 120, 1);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = out.pixels.data() + (std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    // The outline's bands (3 pixels inside the dragged rectangle, give or take the pointer's
    // rounding) are unlike red; inside and outside it the captured red stays.
    int band = 0, kept = 0, red_inside = 0, red_outside = 0;
    for (int y = 34; y < 86; ++y) {
        band += e2e::distance(pixel(41, y), red) > 60;
        band += e2e::distance(pixel(158, y), red) > 60;
    }
    for (int x = 44; x < 156; ++x) band += e2e::distance(pixel(x, 31), red) > 60;
    for (int y = 38; y < 82; ++y)
        for (int x = 48; x < 152; ++x) red_inside += e2e::distance(pixel(x, y), red) <= 24;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            if (x < 36 || x >= 164 || y < 26 || y >= 94) red_outside += e2e::distance(pixel(x, y), red) <= 24, ++kept;
    EXPECT_EQ(band, 52 * 2 + 112);
    EXPECT_EQ(red_inside, 44 * 104);
    EXPECT_EQ(red_outside, kept);
    compipc::Picture as_capture{out.width, out.height, out.pixels};
    std::printf("the saved shot: %s\n", e2e::keep(as_capture, "morrin-shot-saved.png").c_str());

    // New: the chooser in the same window, its cards in a row; Display ends this process and
    // starts another that shoots the whole output and opens its own editor.
    ASSERT_TRUE(click_button(buttons.back()));
    const std::optional<compipc::Picture> chooser =
        e2e::capture_until(*s, editor->id, [](const compipc::Picture& p) { return box_of(p, red, 24).empty(); });
    ASSERT_TRUE(chooser) << "no chooser after New";
    std::printf("the chooser: %s\n", e2e::keep(*chooser, "morrin-shot-chooser.png").c_str());
    // The first row below the texts where three cards stand side by side.
    int card_y = -1;
    std::vector<std::array<int, 2>> cards;
    for (int y = 60; y < 400 && card_y < 0; y += 2) {
        std::vector<std::array<int, 2>> found;
        for (int x = 0; x < chooser->w;) {
            if (e2e::distance(chooser->at(x, y), bg) <= 4) {
                ++x;
                continue;
            }
            int end = x;
            while (end < chooser->w && e2e::distance(chooser->at(end, y), bg) > 4) ++end;
            if (end - x >= 200) found.push_back({x, end});
            x = end;
        }
        if (found.size() == 3) card_y = y + 20, cards = found;
    }
    ASSERT_GE(card_y, 0) << e2e::keep(*chooser, "morrin-shot-chooser-failed.png");
    const std::uint32_t first_id = editor->id;
    ASSERT_TRUE(e2e::seat_click(*s, editor->x + (cards[2][0] + cards[2][1]) / 2, editor->y + card_y));
    const int status = e2e::wait_exit(*s, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::optional<e2e::Window> next;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            next = e2e::wait_window_titled(*s, "org.tanvo.MorrinShot", "Tanvo Screenshot", 2, 1s);
            return next && next->id != first_id;
        },
        60s))
        << "no editor from the successor";
    // Its shot is the whole output: 1600 × 1000 scaled into the canvas, the red window in it.
    auto whole = e2e::capture_until(*s, next->id, [](const compipc::Picture& p) {
        const Box b = box_of(p, red, 24);
        return !b.empty() && b.x1 - b.x0 > 150 && b.x1 - b.x0 < 400;
    });
    ASSERT_TRUE(whole);
    std::printf("the successor's editor: %s\n", e2e::keep(*whole, "morrin-shot-successor.png").c_str());
    // Closed, the successor ends (it is nobody's child here to be stopped).
    EXPECT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(next->id)));
    EXPECT_TRUE(testkit::wait_for(
        [&] { return !e2e::wait_window_titled(*s, "org.tanvo.MorrinShot", "Tanvo Screenshot", 1, 200ms); }, 20s));
}

}  // namespace
