// tanvo-sketch end to end on the project's compositor: the window opens on its scratch
// drawing with its menu bar and sidebar, a mouse drag through the seat draws the pencil's
// blue along its path (the layer canvases shown through the toolkit), Ctrl+Z takes it
// away and Ctrl+Shift+Z brings it back, Ctrl+E and Enter export it as a PNG whose stroke
// matches the capture, and closing saves the stroke for the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "apps/veska_sketch/core/state.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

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

// tanvo-sketch started on a session of its own, its window settled and captured once.
struct Sketch_Run {
    std::optional<Session> s;
    std::optional<Window> win;
    std::optional<compipc::Picture> shown;
};
void start_sketch(Sketch_Run& r, std::vector<std::string> env = {}) {
    std::string error;
    r.s = start_session(error);
    ASSERT_TRUE(r.s) << error;
    Session& s = *r.s;
    env.push_back("TANVOSOCK=" + comptest::ipc_path(*s.comp).string());
    env.push_back("XDG_CONFIG_HOME=" + s.comp->config.string());
    ASSERT_TRUE(run_app(s, {(bin_dir() / "tanvo-sketch").string()}, env, error)) << error;
    r.win = wait_window(s, "tanvo-sketch");
    ASSERT_TRUE(r.win) << s.log() << s.comp->log();
    ASSERT_TRUE(settle(s, r.win->id));
    r.win = wait_window(s, "tanvo-sketch");
    ASSERT_TRUE(r.win);
    r.shown = capture_until(s, r.win->id, [](const compipc::Picture& p) { return p.w > 400 && p.h > 300; });
    ASSERT_TRUE(r.shown) << s.log();
}

}  // namespace

TEST(Sketch_End_To_End, ADragDrawsThePencilAndClosingKeepsIt) {
    testkit::Temp_Dir out;
    const std::filesystem::path exported = out.path / "exported.png";
    Sketch_Run r;
    ASSERT_NO_FATAL_FAILURE(start_sketch(r, {"TQ_SKETCH_EXPORT_TO=" + exported.string()}));
    auto& s = r.s;
    auto& win = r.win;
    auto& shown = r.shown;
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

    // Ctrl+Z takes the stroke away; Ctrl+Shift+Z brings it back.
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+z"));
    auto undone = capture_until(*s, win->id, [&](const compipc::Picture& p) { return blue_across(p, y, 0, p.w) == 0; });
    ASSERT_TRUE(undone) << keep(*capture_window(*s, win->id), "sketch-undo.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+shift+z"));
    auto redone = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return blue_across(p, y, 0, p.w) >= x1 - x0 - 4;
    });
    ASSERT_TRUE(redone) << keep(*capture_window(*s, win->id), "sketch-redo.png");

    // The canvas holds the keys: Tab leaves it and Shift+Tab comes back; G then takes the
    // grid's faint lines away and G again brings them back.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Tab"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " shift+Tab"));
    ASSERT_TRUE(settle(*s, win->id));
    auto back = capture_window(*s, win->id);
    ASSERT_TRUE(back);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " g"));
    auto bare = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *back, 0, 0, p.w, p.h, 4) > 1000;
    });
    ASSERT_TRUE(bare) << keep(*capture_window(*s, win->id), "sketch-no-grid.png");
    keep(*bare, "sketch-no-grid.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " g"));
    auto again = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *back, 0, 0, p.w, p.h, 4) == 0;
    });
    ASSERT_TRUE(again) << keep(*capture_window(*s, win->id), "sketch-grid-again.png");

    // Export: the dialog opens on Ctrl+E and Enter takes its default button.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+e"));
    auto asked = capture_until(*s, win->id, [&](const compipc::Picture& p) { return count_changed(p, *redone, 0, 0, p.w, p.h) > 2000; });
    ASSERT_TRUE(asked) << keep(*capture_window(*s, win->id), "sketch-export-dialog.png");
    keep(*asked, "sketch-export-dialog.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(exported); })) << s->log();
    std::optional<veska::Image> png;
    ASSERT_TRUE(testkit::wait_for([&] {
        std::string bytes = file_text(exported);
        std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (!veska::png_sound(data)) return false;
        png = veska::image_load(data);
        return png.has_value();
    }));
    EXPECT_FALSE(std::filesystem::exists(exported.string() + ".part"));
    // The picture's middle row holds as many blue pixels as the stroke in the capture.
    int blue_png = 0;
    for (int row = 0; row < png->height; ++row) {
        int n = 0;
        for (int x = 0; x < png->width; ++x) {
            const std::uint8_t* p = &png->pixels[(std::size_t(row) * std::size_t(png->width) + std::size_t(x)) * 4];
            n += pencil_blue({p[0], p[1], p[2], p[3]});
        }
        blue_png = std::max(blue_png, n);
    }
    EXPECT_NEAR(blue_png, blue_across(*redone, y, 0, redone->w), 6) << keep(*redone, "sketch-redo.png");
    EXPECT_LT(png->height, 60) << "the stroke with its margin, not the window";

    // Closing writes the scratch drawing without a question.
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
    veska_sketch::Loaded saved = veska_sketch::doc_load((s->comp->config / "tanvo/sketch/untitled.json").string());
    ASSERT_EQ(saved.result, veska_sketch::Load_Result::Loaded) << s->log();
    ASSERT_EQ(saved.doc.layers.at(0).strokes.size(), 1u);
    EXPECT_GE(saved.doc.layers[0].strokes[0].samples.size(), 6u);
}

// A pen on the compositor's test tablet: the stroke keeps the pen's pressure, sample by
// sample, and shows in the pencil's blue.
TEST(Sketch_End_To_End, APenStrokeKeepsItsPressure) {
    Sketch_Run r;
    ASSERT_NO_FATAL_FAILURE(start_sketch(r));
    auto& s = r.s;
    auto& win = r.win;
    auto& shown = r.shown;
    const int y = shown->h / 2, x0 = shown->w / 3, x1 = shown->w * 2 / 3;
    auto pen = [&](const std::string& what) {
        auto r = compipc::command(s->ipc, "debug-input tablet " + what);
        ASSERT_TRUE(r) << what << ": " << r.error();
    };
    // The test tablet spans the 1280 × 720 output: its positions are fractions of it.
    auto at = [&](int x) {
        return std::to_string((win->x + x) / 1280.0) + " " + std::to_string((win->y + y) / 720.0);
    };
    ASSERT_NO_FATAL_FAILURE(pen("in " + at(x0) + " 0.2"));
    ASSERT_NO_FATAL_FAILURE(pen("tip down"));
    for (int step = 1; step <= 8; ++step)
        ASSERT_NO_FATAL_FAILURE(pen("move " + at(x0 + (x1 - x0) * step / 8) + " " + std::to_string(0.2 + 0.1 * step)));
    ASSERT_NO_FATAL_FAILURE(pen("tip up"));
    ASSERT_NO_FATAL_FAILURE(pen("out"));
    auto stroked = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return blue_across(p, y, 0, p.w) >= (x1 - x0) * 3 / 4;
    });
    ASSERT_TRUE(stroked) << keep(*capture_window(*s, win->id), "sketch-pen.png");
    keep(*stroked, "sketch-pen.png");

    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
    veska_sketch::Loaded saved = veska_sketch::doc_load((s->comp->config / "tanvo/sketch/untitled.json").string());
    ASSERT_EQ(saved.result, veska_sketch::Load_Result::Loaded) << s->log();
    ASSERT_EQ(saved.doc.layers.at(0).strokes.size(), 1u);
    const auto& samples = saved.doc.layers[0].strokes[0].samples;
    ASSERT_GE(samples.size(), 4u) << s->log();
    float low = 1, high = 0;
    for (const auto& sm : samples) {
        low = std::min(low, sm.pressure);
        high = std::max(high, sm.pressure);
    }
    EXPECT_LT(low, 0.45f) << "the pen's light start, not a mouse's 0.5";
    EXPECT_GT(high, 0.9f);
    EXPECT_LE(high, 1.0f);
    EXPECT_GT(samples.back().pressure, samples.front().pressure);
}

// With more layers than the sidebar shows at once, at the size the window opens at and at a
// small one: the sidebar scrolls inside the window, and scrolled to its end it shows its
// bottom padding above the window's edge (a sidebar cut at the window's bottom ends in
// content and does not move).
TEST(Sketch_End_To_End, TheSidebarScrollsToTheEndOfItsLayersAtEverySize) {
    Sketch_Run r;
    ASSERT_NO_FATAL_FAILURE(start_sketch(r));
    auto& s = r.s;
    auto& win = r.win;
    const std::string id = "id:" + std::to_string(win->id);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+shift+n"));
    const int sidebar = int(veska_sketch::sidebar_width), menus = int(veska_sketch::menu_bar_height);
    auto settled = [&](const char* name) {
        std::optional<compipc::Picture> last, now;
        testkit::wait_for([&] {
            now = capture_window(*s, win->id);
            const bool same = now && last && now->w == last->w && now->h == last->h &&
                              count_changed(*now, *last, 0, 0, now->w, now->h, 8) == 0;
            last = now;
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return same;
        });
        if (now) keep(*now, name);
        return now;
    };
    struct Size {
        int w = 0, h = 0;  // 0: as the window opened
        const char* top;
        const char* end;
    };
    for (const Size& size : {Size{0, 0, "sketch-sidebar-top.png", "sketch-sidebar-end.png"},
                             Size{900, 480, "sketch-small-sidebar-top.png", "sketch-small-sidebar-end.png"}}) {
        if (size.w > 0) {
            ASSERT_TRUE(
                compipc::command(s->ipc, "resize " + id + " " + std::to_string(size.w) + " " + std::to_string(size.h)));
            ASSERT_TRUE(testkit::wait_for([&] {
                auto p = capture_window(*s, win->id);
                return p && p->w == size.w && p->h == size.h;
            })) << size.w;
        }
        auto top = settled(size.top);
        ASSERT_TRUE(top);
        win = wait_window(*s, "tanvo-sketch");
        ASSERT_TRUE(win);
        ASSERT_TRUE(compipc::command(
            s->ipc, "seat move " + std::to_string(win->x + sidebar / 2) + " " + std::to_string(win->y + top->h / 2)));
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(compipc::command(s->ipc, "seat scroll 0 10"));
        auto end = settled(size.end);
        ASSERT_TRUE(end);
        const std::string kept = (artifact_dir() / size.end).string();
        EXPECT_GT(count_changed(*top, *end, 0, menus, sidebar, end->h - menus, 24), 500)
            << "the sidebar scrolled " << kept;
        // Its surface colour at the left edge, beside the content; the last rows above the
        // window's bottom are the same colour all across.
        const Rgba bg = end->at(4, end->h - 6);
        EXPECT_EQ(count_unlike(*end, 14, end->h - 10, sidebar - 40, 6, bg, 8), 0)
            << "the end of the sidebar lies inside the window " << kept;
    }
}
