// tanvo-sketch end to end on the project's compositor: the window opens on its scratch
// drawing, a mouse drag through the seat draws the pencil's blue along its path (the
// layer canvases shown through the toolkit), and closing saves the stroke for the next
// start.
#include <gtest/gtest.h>

#include "apps/veska_sketch/core/state.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;

namespace {

// The default pencil, sRGB (77, 161, 255): blue well above red.
bool pencil_blue(Rgba c) {
    return c[2] > 200 && c[0] < 140 && c[1] > 110 && c[1] < 210;
}

int blue_across(const compipc::Picture& p, int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += pencil_blue(p.at(x, y));
    return n;
}

}  // namespace

TEST(Sketch_End_To_End, ADragDrawsThePencilAndClosingKeepsIt) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                    "XDG_CONFIG_HOME=" + s->comp->config.string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-sketch").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-sketch");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-sketch");
    ASSERT_TRUE(win);
    auto shown = capture_until(*s, win->id, [](const compipc::Picture& p) { return p.w > 400 && p.h > 300; });
    ASSERT_TRUE(shown) << s->log();
    const int y = shown->h / 2, x0 = shown->w / 4, x1 = shown->w * 3 / 4;
    ASSERT_EQ(blue_across(*shown, y, 0, shown->w), 0) << keep(*shown, "sketch-window.png");

    auto seat = [&](const std::string& what, int x, int yy) {
        auto r = compipc::command(s->ipc, what + " " + std::to_string(win->x + x) + " " + std::to_string(win->y + yy));
        ASSERT_TRUE(r) << what << ": " << r.error();
    };
    ASSERT_NO_FATAL_FAILURE(seat("seat move", x0, y));
    ASSERT_NO_FATAL_FAILURE(seat("seat press left", x0, y));
    for (int step = 1; step <= 12; ++step) ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + (x1 - x0) * step / 12, y));
    ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));

    // Blue along the path, about the pencil's 8 pixels wide at a mouse's pressure.
    auto stroked = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.h == shown->h && blue_across(p, y, 0, p.w) >= x1 - x0 - 4;
    });
    const std::string kept = keep(stroked ? *stroked : *capture_window(*s, win->id), "sketch-stroke.png");
    ASSERT_TRUE(stroked) << kept;
    EXPECT_LE(blue_across(*stroked, y, 0, stroked->w), x1 - x0 + 12) << kept;
    EXPECT_EQ(blue_across(*stroked, y - 8, 0, stroked->w), 0) << kept;
    EXPECT_EQ(blue_across(*stroked, y + 8, 0, stroked->w), 0) << kept;
    EXPECT_GT(blue_across(*stroked, y - 3, 0, stroked->w), x1 - x0 - 8) << kept;

    // Closing writes the scratch drawing without a question.
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
    veska_sketch::Loaded saved = veska_sketch::doc_load((s->comp->config / "tanvo/sketch/untitled.json").string());
    ASSERT_EQ(saved.result, veska_sketch::Load_Result::Loaded) << s->log();
    ASSERT_EQ(saved.doc.layers.at(0).strokes.size(), 1u);
    EXPECT_GE(saved.doc.layers[0].strokes[0].samples.size(), 6u);
}
