// The paint program end to end on the project's compositor: its window with the menu bar,
// the tool strip and a white 16:9 picture fitted in the canvas area; Ctrl+Plus zooms to
// the next step, Ctrl+Shift+N marks the title changed and Ctrl+Z takes the mark away; a
// brush stroke dragged across the picture through the seat shows black and is undone, and
// a marquee's outline marches.
#include <gtest/gtest.h>

#include <yyjson.h>

#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <fstream>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace paint_e2e_test {
namespace {

// A chord through the seat into the window; the compositor's refusal says why.
void key_in(Session& s, const std::string& id, const std::string& chord) {
    auto r = compipc::command(s.ipc, "seat key-in " + id + " " + chord);
    ASSERT_TRUE(r) << chord << ": " << r.error();
}

std::string window_title(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return {};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") == "tanvo-paint") return std::string(comptest::str(w, "title"));
    }
    return {};
}

struct Area {
    int x = 52, y = 76, w = 0, h = 0;
};
Area canvas_area(const Picture& p) {
    return {52, 76, std::max(p.w - 352, 1), std::max(p.h - 104, 1)};
}

// The longest run of white across the canvas area's centre row, and going down near that
// run's left end (clear of the task bar over the bottom's middle).
std::array<int, 2> white_extent(const Picture& p) {
    const Area a = canvas_area(p);
    std::array<int, 2> out{};
    int x = a.x, down_at = a.x + a.w / 2;
    for (const Run& r : runs_across(p, a.y + a.h / 2, a.x, a.x + a.w, 3)) {
        if (distance(r.color, {255, 255, 255, 255}) <= 3 && r.length > out[0]) {
            out[0] = r.length;
            down_at = x + std::min(20, r.length / 2);
        }
        x += r.length;
    }
    for (const Run& r : runs_down(p, down_at, a.y, a.y + a.h, 3))
        if (distance(r.color, {255, 255, 255, 255}) <= 3) out[1] = std::max(out[1], r.length);
    return out;
}

// The longest run of near-black across row y of the canvas area.
int dark_run(const Picture& p, int y) {
    const Area a = canvas_area(p);
    int best = 0;
    for (const Run& r : runs_across(p, y, a.x, a.x + a.w, 3))
        if (distance(r.color, {0, 0, 0, 255}) <= 40) best = std::max(best, r.length);
    return best;
}

float fitted(const Picture& p) {
    const Area a = canvas_area(p);
    return std::clamp(std::min(float(a.w - 24) / 1920, float(a.h - 24) / 1080), 0.01f, 64.0f);
}

}  // namespace

TEST(Paint_End_To_End, ShowsTheWindowZoomsAndMarksChanges) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-paint").string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);

    // The first picture: white, 16:9, fitted with twelve points around it at the least.
    auto shown = capture_until(*s, win->id, [](const Picture& p) {
        auto e = white_extent(p);
        return p.w > 400 && p.h > 200 && std::abs(e[0] - 1920 * fitted(p)) <= 2 &&
               std::abs(e[1] - 1080 * fitted(p)) <= 2;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string kept = keep(*shown, "paint-window.png");
    const auto e = white_extent(*shown);
    ASSERT_NEAR(e[0], 1920 * fitted(*shown), 2) << kept;
    ASSERT_NEAR(e[1], 1080 * fitted(*shown), 2) << kept;
    EXPECT_NEAR(float(e[0]) / float(e[1]), 16.0f / 9, 0.02f) << kept;

    // The menu bar's titles and the options bar are written; the tool strip holds its 18
    // buttons, each with ink: the strip's column meets 18 or more stretches of ink.
    const Rgba menu_fill = shown->at(shown->w - 4, 18);
    EXPECT_GT(count_unlike(*shown, 0, 0, 400, 36, menu_fill, 60), 60) << kept;
    const Rgba strip_fill = shown->at(2, 200);
    int stretches = 0;
    bool in_ink = false;
    for (int y = 76; y < shown->h - 28; ++y) {
        bool ink = false;
        for (int x = 10; x < 42 && !ink; ++x) ink = distance(shown->at(x, y), strip_fill) > 60;
        if (ink && !in_ink) stretches += 1;
        in_ink = ink;
    }
    EXPECT_GE(stretches, 18) << kept;
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2014 Tanvo Paint"; }))
        << window_title(*s);

    // Ctrl+Plus: the next zoom step; the picture's drawn height grows by its ratio (its
    // width may reach past the area).
    const float z0 = fitted(*shown);
    const float z1 = *std::ranges::find_if(veska_paint::zoom_steps, [&](float v) { return v > z0 * 1.001f; });
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+plus"));
    auto zoomed =
        capture_until(*s, win->id, [&](const Picture& p) { return std::abs(white_extent(p)[1] - 1080 * z1) <= 2; });
    ASSERT_TRUE(zoomed);
    const std::string kept_zoomed = keep(*zoomed, "paint-zoomed.png");
    EXPECT_NEAR(white_extent(*zoomed)[1], float(e[1]) * z1 / z0, 3) << kept_zoomed;

    // A new layer marks the picture changed; undoing it takes the mark away.
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+shift+n"));
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2022 \u2014 Tanvo Paint"; }))
        << window_title(*s);
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+z"));
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2014 Tanvo Paint"; }))
        << window_title(*s);
}

TEST(Paint_End_To_End, ABrushStrokeShowsAndIsUndoneAndAMarqueesOutlineMarches) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-paint").string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);
    // The window may still be placed and sized: the drag goes where it finally stands.
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win);
    auto shown = capture_until(*s, win->id, [&](const Picture& p) {
        auto e = white_extent(p);
        return p.w > 400 && p.h > 200 && std::abs(e[0] - 1920 * fitted(p)) <= 2;
    });
    ASSERT_TRUE(shown) << s->log();
    const Area a = canvas_area(*shown);
    const int y = a.y + a.h / 2, x0 = a.x + a.w / 4, x1 = a.x + a.w * 3 / 4;
    ASSERT_EQ(dark_run(*shown, y), 0);

    // The canvas holds the keys from the start: Tab leaves it for the side panel and Shift+Tab
    // comes back. B picks the brush (it is also the first tool); the drag goes through the seat.
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "Tab"));
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "shift+Tab"));
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "b"));
    auto seat = [&](const std::string& what, int x, int yy) {
        auto r = compipc::command(s->ipc, what + " " + std::to_string(win->x + x) + " " + std::to_string(win->y + yy));
        ASSERT_TRUE(r) << what << ": " << r.error();
    };
    ASSERT_NO_FATAL_FAILURE(seat("seat move", x0, y));
    ASSERT_NO_FATAL_FAILURE(seat("seat press left", x0, y));
    for (int step = 1; step <= 12; ++step) ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + (x1 - x0) * step / 12, y));
    ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));

    // The stroke: black along the path, the picture white above and below it.
    auto stroked = capture_until(*s, win->id, [&](const Picture& p) {
        return p.h == shown->h && dark_run(p, y) >= x1 - x0 - 4;
    });
    const std::string kept = stroked ? keep(*stroked, "paint-stroke.png") : keep(*capture_window(*s, win->id), "paint-stroke.png");
    ASSERT_TRUE(stroked && dark_run(*stroked, y) >= x1 - x0 - 4) << kept;
    EXPECT_LE(dark_run(*stroked, y), x1 - x0 + 24) << kept;
    const int width = int(24 * fitted(*stroked));
    EXPECT_EQ(dark_run(*stroked, y - width - 4), 0) << "the stroke is about the brush's width: " << kept;
    EXPECT_EQ(dark_run(*stroked, y + width + 4), 0) << kept;
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2022 \u2014 Tanvo Paint"; }))
        << window_title(*s);

    // Ctrl+Z: white again, and the title without its mark.
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+z"));
    auto undone = capture_until(*s, win->id, [&](const Picture& p) { return dark_run(p, y) == 0; });
    ASSERT_TRUE(undone && dark_run(*undone, y) == 0) << keep(*capture_window(*s, win->id), "paint-undone.png");
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2014 Tanvo Paint"; }))
        << window_title(*s);

    // M and a dragged rectangle: its edge shows dashes, and they march.
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "m"));
    const int top = a.y + a.h / 3, bottom = a.y + a.h * 2 / 3;
    ASSERT_NO_FATAL_FAILURE(seat("seat move", x0, top));
    ASSERT_NO_FATAL_FAILURE(seat("seat press left", x0, top));
    for (int step = 1; step <= 6; ++step)
        ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + (x1 - x0) * step / 6, top + (bottom - top) * step / 6));
    ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
    // The dark texels along the rows at the top edge, where the dashes are.
    auto dashes = [&](const Picture& p) {
        std::vector<int> at;
        for (int yy = top - 2; yy <= top + 2; ++yy)
            for (int x = x0 + 8; x < x1 - 8; ++x)
                if (distance(p.at(x, yy), {0, 0, 0, 255}) <= 120) at.push_back(yy * 10000 + x);
        return at;
    };
    auto dashed = [&](const Picture& p) {
        const std::size_t n = dashes(p).size();
        return n >= std::size_t(x1 - x0) / 5 && n <= std::size_t(x1 - x0) * 4;
    };
    auto ants = capture_until(*s, win->id, dashed);
    ASSERT_TRUE(ants && dashed(*ants)) << keep(*capture_window(*s, win->id), "paint-ants.png");
    keep(*ants, "paint-ants.png");
    const std::vector<int> first = dashes(*ants);
    auto marched = capture_until(*s, win->id, [&](const Picture& p) { return dashed(p) && dashes(p) != first; });
    ASSERT_TRUE(marched && dashed(*marched) && dashes(*marched) != first) << keep(*capture_window(*s, win->id), "paint-ants-still.png");
    keep(*marched, "paint-ants-marched.png");
}

TEST(Paint_End_To_End, AFreeTransformShowsItsHandlesAndMovesTheStroke) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-paint").string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win);
    auto shown = capture_until(*s, win->id, [&](const Picture& p) {
        return p.w > 400 && p.h > 200 && std::abs(white_extent(p)[0] - 1920 * fitted(p)) <= 2;
    });
    ASSERT_TRUE(shown) << s->log();
    const Area a = canvas_area(*shown);
    const int y = a.y + a.h / 3, x0 = a.x + a.w / 3, x1 = a.x + a.w / 2;
    auto seat = [&](const std::string& what, int x, int yy) {
        auto r = compipc::command(s->ipc, what + " " + std::to_string(win->x + x) + " " + std::to_string(win->y + yy));
        ASSERT_TRUE(r) << what << ": " << r.error();
    };
    auto drag = [&](int fx, int fy, int tx, int ty) {
        ASSERT_NO_FATAL_FAILURE(seat("seat move", fx, fy));
        ASSERT_NO_FATAL_FAILURE(seat("seat press left", fx, fy));
        for (int step = 1; step <= 8; ++step)
            ASSERT_NO_FATAL_FAILURE(seat("seat move", fx + (tx - fx) * step / 8, fy + (ty - fy) * step / 8));
        ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
    };
    // A stroke on a new layer of its own, so that the stroke is all the layer holds.
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+shift+n"));
    ASSERT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2022 \u2014 Tanvo Paint"; }));
    ASSERT_NO_FATAL_FAILURE(drag(x0, y, x1, y));
    // Left of the stroke's round end, where the box's left handles will be.
    auto beside = [&](const Picture& p) { return count_unlike(p, x0 - 16, y - 12, 8, 24, {255, 255, 255, 255}, 60); };
    auto stroked = capture_until(*s, win->id, [&](const Picture& p) { return dark_run(p, y) >= x1 - x0 - 4; });
    ASSERT_TRUE(stroked && dark_run(*stroked, y) >= x1 - x0 - 4);
    ASSERT_EQ(beside(*stroked), 0) << keep(*stroked, "paint-transform.png");

    // Ctrl+T: the box around the stroke with its handles.
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+t"));
    auto handles = capture_until(*s, win->id, [&](const Picture& p) { return beside(p) > 4; });
    ASSERT_TRUE(handles && beside(*handles) > 4) << keep(*capture_window(*s, win->id), "paint-transform.png");
    keep(*handles, "paint-transform.png");

    // A drag inside the thin box, away from its handles, moves the stroke down with its
    // handles; choosing a tool then puts it there (once the preview shows the drag, as keys
    // may overtake pointer motion still on its way).
    const int down = a.h / 4, grab = x0 + (x1 - x0) / 4;
    auto beside_at = [&](const Picture& p, int yy) {
        return count_unlike(p, x0 - 16, yy - 12, 8, 24, {255, 255, 255, 255}, 60);
    };
    auto there = [&](const Picture& p) { return dark_run(p, y + down) >= x1 - x0 - 6 && dark_run(p, y) == 0; };
    ASSERT_NO_FATAL_FAILURE(drag(grab, y, grab, y + down));
    auto preview = capture_until(*s, win->id, [&](const Picture& p) { return there(p) && beside_at(p, y + down) > 4; });
    ASSERT_TRUE(preview && there(*preview) && beside_at(*preview, y + down) > 4)
        << keep(*capture_window(*s, win->id), "paint-transformed.png");
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "v"));
    auto moved = capture_until(*s, win->id, [&](const Picture& p) { return there(p) && beside_at(p, y + down) == 0; });
    ASSERT_TRUE(moved && there(*moved) && beside_at(*moved, y + down) == 0)
        << keep(*capture_window(*s, win->id), "paint-transformed.png");
    keep(*moved, "paint-transformed.png");
    EXPECT_LE(dark_run(*moved, y + down), x1 - x0 + 20) << "moved, not scaled";
    EXPECT_EQ(dark_run(*moved, y + down - int(24 * fitted(*moved))), 0) << "moved, not scaled";
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2022 \u2014 Tanvo Paint"; }));
}

namespace {

// A 400 × 200 picture: a red background under a blue layer whose mask shows only its left half.
imagecore::File_Doc masked_fixture() {
    imagecore::File_Doc d;
    d.size = {400, 200};
    const std::size_t area = 400 * 200;
    imagecore::File_Layer red, blue;
    red.props.name = "Background";
    red.pixels.resize(area * 4);
    blue.props.name = "Blue";
    blue.pixels.resize(area * 4);
    blue.mask.resize(area * 4);
    for (std::size_t p = 0; p < area; ++p) {
        red.pixels[p * 4] = 255, red.pixels[p * 4 + 3] = 255;
        blue.pixels[p * 4 + 2] = 255, blue.pixels[p * 4 + 3] = 255;
        const std::uint8_t m = p % 400 < 200 ? 255 : 0;
        blue.mask[p * 4] = blue.mask[p * 4 + 1] = blue.mask[p * 4 + 2] = m, blue.mask[p * 4 + 3] = 255;
    }
    d.layers = {red, blue};
    d.active = 1;
    d.composite = red.pixels;  // what other programs show; ours composites again
    return d;
}

// The longest run of a colour across the canvas area's middle row.
int run_of(const Picture& p, Rgba c) {
    const Area a = canvas_area(p);
    int best = 0;
    for (const Run& r : runs_across(p, a.y + a.h / 2, a.x, a.x + a.w, 3))
        if (distance(r.color, c) <= 12) best = std::max(best, r.length);
    return best;
}

}  // namespace

TEST(Paint_End_To_End, AnOpenRasterFileOpensShowsItsMaskAndSavesBackWithCtrlS) {
    testkit::Temp_Dir dir;
    const auto path = dir.path / "fixture.ora";
    const imagecore::File_Doc fixture = masked_fixture();
    {
        auto bytes = imagecore::ora_write(fixture);
        ASSERT_TRUE(bytes);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    }
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-paint").string(), path.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "fixture.ora \u2014 Tanvo Paint"; },
                                  std::chrono::seconds(60)))
        << window_title(*s) << s->log();
    // Blue where the mask lets the upper layer through, the red background beside it, in
    // equal halves of the fitted picture.
    auto shown = capture_until(*s, win->id, [](const Picture& p) {
        const int blue = run_of(p, {0, 0, 255, 255}), red = run_of(p, {255, 0, 0, 255});
        return blue > 50 && std::abs(blue - red) <= 2;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string kept = keep(*shown, "paint-opened-ora.png");
    EXPECT_GT(run_of(*shown, {0, 0, 255, 255}), 100) << kept;

    // Ctrl+S with nothing painted: the file is replaced whole (a new file renamed over it).
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+s"));
    struct stat after{};
    EXPECT_TRUE(testkit::wait_for([&] { return ::stat(path.c_str(), &after) == 0 && after.st_ino != before.st_ino; }))
        << s->log();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary stays behind";
    auto check = testkit::run({"unzip", "-t", path.string()});
    EXPECT_EQ(check.status, 0) << check.output;
    imagecore::File_Doc back;
    ASSERT_EQ(imagecore::open_here(path, &back), imagecore::Open_Error::None);
    ASSERT_EQ(back.layers.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.layers[i].props.name, fixture.layers[i].props.name);
        EXPECT_TRUE(back.layers[i].pixels == fixture.layers[i].pixels) << i;
        EXPECT_TRUE(back.layers[i].mask == fixture.layers[i].mask) << i;
    }
    EXPECT_EQ(back.active, 1);
}

namespace {

// 300 × 100: green on the left third, yellow beyond.
void write_green_yellow(const std::filesystem::path& path) {
    imagecore::Bytes px(300 * 100 * 4);
    for (std::size_t p = 0; p < 300 * 100; ++p) {
        const bool green = p % 300 < 100;
        px[p * 4] = green ? 0 : 255, px[p * 4 + 1] = 255, px[p * 4 + 2] = 0, px[p * 4 + 3] = 255;
    }
    const auto png = imagecore::png_encode(300, 100, 4, 8, px);
    ASSERT_TRUE(png);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

bool shows_green_yellow(const Picture& p) {
    const int green = run_of(p, {0, 255, 0, 255}), yellow = run_of(p, {255, 255, 0, 255});
    return green > 50 && std::abs(2 * green - yellow) <= 3;
}

}  // namespace

TEST(Paint_End_To_End, APngNamedOnTheCommandLineOpensAsItsPicture) {
    testkit::Temp_Dir dir;
    write_green_yellow(dir.path / "photo.png");
    // Opened by a relative path.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const bool ran = run_app(*s, {(bin_dir() / "tanvo-paint").string(), "photo.png"},
                             {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                              "XDG_CONFIG_HOME=" + s->comp->config.string()},
                             error);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(ran) << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    EXPECT_TRUE(
        testkit::wait_for([&] { return window_title(*s) == "photo.png \u2014 Tanvo Paint"; }, std::chrono::seconds(60)))
        << window_title(*s) << s->log();
    auto shown = capture_until(*s, win->id, shows_green_yellow);
    ASSERT_TRUE(shown) << s->log();
    keep(*shown, "paint-opened-png.png");
}

// Ctrl+S on a picture whose name isn't UTF-8, which no file dialog can propose: Paint saves
// it under the picture's own name, its bytes kept, in an OpenRaster file beside it, as the
// editors save a file of such a name, and names its window after that file. The picture
// stays as it was.
TEST(Paint_End_To_End, CtrlSOnAPictureWhoseNameIsntUtf8SavesItBesideIt) {
    testkit::Temp_Dir dir;
    const auto png = dir.path / "bad-\xff.png", ora = dir.path / "bad-\xff.ora";
    write_green_yellow(png);
    const std::string picture = file_text(png);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-paint").string(), png.string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "bad-\uFFFD.png \u2014 Tanvo Paint"; },
                                  std::chrono::seconds(60)))
        << window_title(*s) << s->log();
    ASSERT_TRUE(capture_until(*s, win->id, shows_green_yellow)) << s->log();

    ASSERT_NO_FATAL_FAILURE(key_in(*s, "id:" + std::to_string(win->id), "ctrl+s"));
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "bad-\uFFFD.ora \u2014 Tanvo Paint"; },
                                  std::chrono::seconds(60)))
        << window_title(*s) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    if (auto shown = capture_window(*s, win->id)) keep(*shown, "paint-saved-not-utf8.png");
    auto check = testkit::run({"unzip", "-t", ora.string()});
    EXPECT_EQ(check.status, 0) << check.output;
    imagecore::File_Doc back;
    ASSERT_EQ(imagecore::open_here(ora, &back), imagecore::Open_Error::None);
    EXPECT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(file_text(png), picture) << "the picture itself is left as it was";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << "the picture and its save";
}

// Open With hands the picture over as its entry's Exec line says: a file URI, here of a path
// with a space and a letter past ASCII.
TEST(Paint_End_To_End, APngHandedOverAsAUriOpensAsItsPicture) {
    testkit::Temp_Dir dir;
    const std::string name = std::string(appdb_testing::awkward_name) + ".png";
    write_green_yellow(dir.path / name);
    auto argv = appdb_testing::entry_argv(appdb_testing::source_entry("veska_paint", "tanvo-paint"),
                                          (dir.path / name).string());
    ASSERT_EQ(argv.size(), 2u);
    ASSERT_TRUE(argv[1].starts_with("file:///")) << argv[1];
    argv[0] = (bin_dir() / "tanvo-paint").string();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, argv, {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()},
        error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    EXPECT_TRUE(
        testkit::wait_for([&] { return window_title(*s) == name + " \u2014 Tanvo Paint"; }, std::chrono::seconds(60)))
        << window_title(*s) << s->log();
    auto shown = capture_until(*s, win->id, shows_green_yellow);
    ASSERT_TRUE(shown) << s->log();
    keep(*shown, "paint-opened-uri.png");
}

namespace {

// The safety copies in a recovery folder.
std::vector<std::filesystem::path> copies_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".ora" && e.path().filename().string().starts_with("recovery-")) out.push_back(e.path());
    return out;
}

}  // namespace

TEST(Paint_End_To_End, ASafetyCopyOutlivesAKillAndIsOfferedAtTheNextStart) {
    testkit::Temp_Dir state;
    const auto folder = state.path / "tanvo/paint";
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::vector<std::string> env{"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                       "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                       "XDG_STATE_HOME=" + state.path.string(), "TQ_PAINT_AUTOSAVE_MS=2000"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-paint").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log();
    const std::string id = "id:" + std::to_string(win->id);
    // The title reads "Untitled" before the first picture is made too: the key goes to the
    // picture once it is shown.
    ASSERT_TRUE(capture_until(*s, win->id, [](const Picture& p) {
        return p.w > 400 && p.h > 200 && std::abs(white_extent(p)[0] - 1920 * fitted(p)) <= 2;
    })) << s->log();
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+shift+n"));
    ASSERT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2022 \u2014 Tanvo Paint"; }))
        << window_title(*s) << s->log();
    // The safety copy's time (two seconds here, a minute by default) after the change, the
    // copy and its description are there.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto c = copies_in(folder);
            return c.size() == 1 && std::filesystem::exists(c[0].string() + ".json");
        },
        std::chrono::seconds(150)))
        << s->log();
    const auto copy = copies_in(folder)[0];
    ::kill(s->app.pid, SIGKILL);
    s->app.stop(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(copy)) << "a killed program leaves its copy";
    imagecore::File_Doc kept;
    ASSERT_EQ(imagecore::open_here(copy, &kept), imagecore::Open_Error::None);
    EXPECT_EQ(kept.layers.size(), 2u);

    // The next start offers it over its first picture and does not take it away.
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-paint").string()}, env, error)) << error;
    auto again = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(again) << s->log();
    // The offer's scrim darkens the white picture, and its panel stands in the middle of the window.
    auto offered = capture_until(*s, again->id, [](const Picture& p) {
        const Area a = canvas_area(p);
        if (p.w < 400 || p.h < 200 || count_like(p, a.x, a.y, a.w, a.h, {255, 255, 255, 255}, 3) > 0) return false;
        const Rgba scrimmed = p.at(a.x + 20, a.y + a.h / 2);  // inside the picture, at its left edge
        return count_unlike(p, p.w / 2 - 100, p.h / 2 - 20, 200, 40, scrimmed, 40) > 2000;
    });
    ASSERT_TRUE(offered);
    keep(*offered, "paint-recovery-offer.png");
    EXPECT_TRUE(std::filesystem::exists(copy));
}

// The Layer menu opened from the keyboard through the seat: its panel shows under the bar;
// a click on its first row, New Layer, adds a layer: the title is marked and the layers
// panel holds a second row.
TEST(Paint_End_To_End, TheLayerMenusNewLayerAddsARow) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-paint").string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win);
    auto fits = [](const Picture& p) {
        auto e = white_extent(p);
        return p.w > 400 && p.h > 200 && std::abs(e[0] - 1920 * fitted(p)) <= 2;
    };
    auto shown = capture_until(*s, win->id, fits);
    ASSERT_TRUE(shown) << s->log();

    // F10 to the bar, Right three times from File to Layer, Down opens its menu (again,
    // after Escape, should a key go astray on a loaded machine).
    int side_x = shown->w - 300;
    auto box_between = [&](const Picture& p, const Picture& base) {
        std::array<int, 4> box{p.w, p.h, -1, -1};
        if (p.w != base.w || p.h != base.h) return std::array<int, 4>{0, 0, p.w, p.h};
        for (int y = 36; y < p.h - 28; ++y)
            for (int x = 52; x < side_x; ++x)
                if (distance(p.at(x, y), base.at(x, y)) > 60) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
        return box;
    };
    auto changed_box = [&](const Picture& p) { return box_between(p, *shown); };
    // The picture the menu is found against, taken again before each try once two captures
    // in a row agree: on a loaded machine the first one can come before the window's last
    // resize, or while a menu closed by Escape is still fading.
    auto take_baseline = [&] {
        std::optional<Picture> last;
        auto steady = capture_until(*s, win->id, [&](const Picture& p) {
            const bool same = last && fits(p) && box_between(p, *last)[2] < 0;
            last = p;
            return same;
        });
        if (steady && fits(*steady)) shown = steady, side_x = shown->w - 300;
    };
    auto menu_open = [&](const Picture& p) {
        const auto b = changed_box(p);
        return p.w == shown->w && p.h == shown->h && b[2] - b[0] > 120 && b[3] - b[1] > 200 && b[1] < 60;
    };
    std::optional<Picture> opened;
    for (int attempt = 0; attempt < 3 && !(opened && menu_open(*opened)); ++attempt) {
        if (attempt > 0)
            for (const char* k : {"escape", "escape"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        take_baseline();
        for (const char* k : {"f10", "right", "right", "right", "down"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        opened = capture_until(*s, win->id, menu_open, std::chrono::seconds(20));
    }
    const std::string kept = keep(opened ? *opened : *capture_window(*s, win->id), "paint-layer-menu.png");
    ASSERT_TRUE(opened && menu_open(*opened)) << "the Layer menu hangs from the bar: " << kept << " (baseline " << shown->w << "x" << shown->h << ")";
    const auto box = changed_box(*opened);

    // The layers panel before and after: a second layer adds a row of ink to it.
    auto panel_ink = [&](const Picture& p) {
        const Rgba fill = p.at(p.w - 6, p.h / 2);
        return count_unlike(p, side_x, 36, 300, p.h - 36 - 28, fill, 60);
    };
    const int ink_before = panel_ink(*shown);
    ASSERT_TRUE(seat_click(*s, win->x + box[0] + 60, win->y + box[1] + 22));
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "Untitled \u2022 \u2014 Tanvo Paint"; }))
        << window_title(*s) << " " << kept;
    auto row_added = [&](const Picture& p) {
        return p.h == shown->h && panel_ink(p) > ink_before + 150 && changed_box(p)[2] < 0;
    };
    auto added = capture_until(*s, win->id, row_added);
    const std::string kept_added = keep(added ? *added : *capture_window(*s, win->id), "paint-new-layer.png");
    ASSERT_TRUE(added && row_added(*added)) << "the menu closes and the panel shows a second row: " << kept_added;

    // Ctrl+R: rulers above and left of the canvas, their ticks and numbers in ink.
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+r"));
    auto has_rulers = [&](const Picture& p) {
        const Rgba fill = p.at(53, 77);
        return p.h == shown->h && count_unlike(p, 72, 76, side_x - 72 - 52, 20, fill, 40) > 100 &&
               count_unlike(p, 52, 96, 20, p.h - 96 - 28, fill, 40) > 100;
    };
    auto ruled = capture_until(*s, win->id, has_rulers);
    const std::string kept_ruled = keep(ruled ? *ruled : *capture_window(*s, win->id), "paint-rulers.png");
    ASSERT_TRUE(ruled && has_rulers(*ruled)) << "the rulers show ticks: " << kept_ruled;
}

namespace {

// Where the red and the blue of the canvas area lie: their boxes (x0, y0, x1, y1; x1 < 0
// when there is none) and the count of pixels that are neither but lie between them.
struct Halves {
    std::array<int, 4> red{1 << 30, 1 << 30, -1, -1}, blue{1 << 30, 1 << 30, -1, -1};
    int mixed = 0;
};
Halves halves(const Picture& p) {
    Halves h;
    const Area a = canvas_area(p);
    auto grow = [](std::array<int, 4>& b, int x, int y) {
        b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    };
    for (int y = a.y; y < std::min(p.h, a.y + a.h); ++y)
        for (int x = a.x; x < std::min(p.w, a.x + a.w); ++x) {
            const Rgba c = p.at(x, y);
            if (distance(c, {255, 0, 0, 255}) <= 12) grow(h.red, x, y);
            else if (distance(c, {0, 0, 255, 255}) <= 12) grow(h.blue, x, y);
            else if (c[1] < 40 && ((c[0] > 150 && c[2] >= 15) || (c[2] > 150 && c[0] >= 15)))
                h.mixed += 1;  // red tinted with blue or blue with red
        }
    return h;
}
int side(const std::array<int, 4>& b, int axis) {
    return b[2 + axis] - b[axis] + 1;
}
// Red left of blue, side by side, the whole twice as wide as tall.
bool side_by_side(const Halves& h) {
    return h.red[2] > 0 && h.blue[2] > 0 && h.red[2] < h.blue[0] && std::abs(h.red[1] - h.blue[1]) <= 2 &&
           std::abs(side(h.red, 1) - side(h.red, 0)) <= 3;
}
// Red above blue, the whole twice as tall as wide.
bool stacked(const Halves& h) {
    return h.red[2] > 0 && h.blue[2] > 0 && h.red[3] < h.blue[1] && std::abs(h.red[0] - h.blue[0]) <= 2 &&
           std::abs(side(h.red, 1) - side(h.red, 0)) <= 3 && side(h.red, 0) + side(h.blue, 0) < side(h.red, 1) * 3;
}

// The program started on a 400 × 200 picture whose left half is red and right half blue;
// with `shown`, the picture is also waited for, settled, and captured there.
void start_on_halves(const testkit::Temp_Dir& dir, std::optional<Session>& s, std::optional<Window>& win,
                     std::optional<Picture>* shown = nullptr) {
    imagecore::Bytes px(400 * 200 * 4);
    for (std::size_t p = 0; p < 400 * 200; ++p) {
        const bool red = p % 400 < 200;
        px[p * 4] = red ? 255 : 0, px[p * 4 + 1] = 0, px[p * 4 + 2] = red ? 0 : 255, px[p * 4 + 3] = 255;
    }
    const auto png = imagecore::png_encode(400, 200, 4, 8, px);
    ASSERT_TRUE(png);
    const auto path = dir.path / "halves.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    std::string error;
    s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-paint").string(), path.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    if (!shown) return;
    auto whole = [](const Picture& p) { return side_by_side(halves(p)); };
    ASSERT_TRUE(capture_until(*s, win->id, whole)) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    *shown = capture_until(*s, win->id, whole);
    ASSERT_TRUE(*shown);
}

}  // namespace

// The Image menu worked through the seat: a picture whose left half is red and right half
// blue turned right shows red above blue, and Ctrl+Z turns it back; Image Size down to a
// few pixels, typed into its dialog, resamples red and blue together.
TEST(Paint_End_To_End, TheImageMenuTurnsThePictureAndItsSizeDialogResamplesIt) {
    testkit::Temp_Dir dir;
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(start_on_halves(dir, s, win));
    const std::string id = "id:" + std::to_string(win->id);
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "halves.png \u2014 Tanvo Paint"; },
                                  std::chrono::seconds(60)))
        << window_title(*s) << s->log();
    auto shown = capture_until(*s, win->id, [](const Picture& p) { return side_by_side(halves(p)); });
    ASSERT_TRUE(shown) << s->log();
    const std::string kept = keep(*shown, "paint-halves.png");
    ASSERT_TRUE(side_by_side(halves(*shown))) << kept;
    ASSERT_TRUE(settle(*s, win->id));

    // F10 to the bar, Right twice to Image, Down opens it; End lights the last row (Flip
    // Vertical) and Up four times Rotate 90° Clockwise. Tried again after Escape should a
    // key go astray; the title's mark says the turn was made, so it is never made twice.
    const std::string changed = "halves.png \u2022 \u2014 Tanvo Paint";
    std::optional<Picture> turned;
    for (int attempt = 0; attempt < 3 && window_title(*s) != changed; ++attempt) {
        if (attempt > 0)
            for (const char* k : {"escape", "escape", "escape"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        ASSERT_TRUE(settle(*s, win->id));
        for (const char* k : {"f10", "right", "right", "down"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        ASSERT_TRUE(settle(*s, win->id));
        for (const char* k : {"end", "up", "up", "up", "up", "return"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        testkit::wait_for([&] { return window_title(*s) == changed; }, std::chrono::seconds(10));
    }
    turned = capture_until(*s, win->id, [](const Picture& p) { return stacked(halves(p)); });
    const std::string kept_turned = keep(turned ? *turned : *capture_window(*s, win->id), "paint-turned.png");
    ASSERT_TRUE(turned && stacked(halves(*turned))) << "red above blue, the picture upright: " << kept_turned;

    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+z"));
    auto back = capture_until(*s, win->id, [](const Picture& p) { return side_by_side(halves(p)); });
    const std::string kept_back = keep(back ? *back : *capture_window(*s, win->id), "paint-turned-back.png");
    ASSERT_TRUE(back && side_by_side(halves(*back))) << "Ctrl+Z turns it back: " << kept_back;
    EXPECT_LT(halves(*back).mixed, 2000) << "only the edge between the halves is blended: " << kept_back;

    // Ctrl+Alt+I opens Image Size with the width's field focused: 8 typed there (the height
    // follows, 4), Return takes it, Shift+Tab goes round to Change and Return presses it.
    ASSERT_TRUE(settle(*s, win->id));
    // Eight columns shown large: the two beside the middle are tinted by their neighbours.
    auto resampled = [](const Picture& p) {
        const Halves h = halves(p);
        return h.mixed > 5000 && h.red[2] > 0 && h.red[2] < h.blue[0];
    };
    std::optional<Picture> small;
    for (int attempt = 0; attempt < 3 && !(small && resampled(*small)); ++attempt) {
        if (attempt > 0)
            for (const char* k : {"escape", "escape"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+alt+i"));
        ASSERT_TRUE(settle(*s, win->id));
        if (attempt == 0) keep(*capture_window(*s, win->id), "paint-size-dialog.png");
        for (const char* k : {"ctrl+a", "8", "return", "shift+tab", "return"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        small = capture_until(*s, win->id, resampled, std::chrono::seconds(15));
    }
    const std::string kept_small = keep(small ? *small : *capture_window(*s, win->id), "paint-resized.png");
    ASSERT_TRUE(small && resampled(*small)) << "eight pixels across mix red and blue: " << kept_small;
}

namespace {

// Pixels of a band of rows, in the 16 columns right of x0, where red and blue are blended
// (neither pure, no green): the blue side of the edge between the halves, clear of the
// menus, dialogs and their shadows.
int blended(const Picture& p, int x0, int y0, int rows) {
    int n = 0;
    for (int y = y0; y < std::min(p.h, y0 + rows); ++y)
        for (int x = x0 + 1; x < std::min(p.w, x0 + 17); ++x) {
            const Rgba c = p.at(x, y);
            if (distance(c, {255, 0, 0, 255}) > 12 && distance(c, {0, 0, 255, 255}) > 12 && c[1] < 40 &&
                c[0] + c[2] > 200)
                n += 1;
        }
    return n;
}

}  // namespace

// The Filter menu through the seat: Gaussian Blur's dialog previews the blur on the picture
// at once, Return applies it, and Ctrl+Z gives back the sharp edge between the halves.
TEST(Paint_End_To_End, AGaussianBlurFromTheFilterMenuPreviewsAndApplies) {
    testkit::Temp_Dir dir;
    std::optional<Session> s;
    std::optional<Window> win;
    std::optional<Picture> shown;
    ASSERT_NO_FATAL_FAILURE(start_on_halves(dir, s, win, &shown));
    const std::string id = "id:" + std::to_string(win->id);
    // The band of rows at the picture's top, above where a dialog reaches.
    const int top = halves(*shown).red[1] + 2, edge = halves(*shown).red[2];
    const int sharp = blended(*shown, edge, top, 30);
    const std::string kept = keep(*shown, "paint-before-blur.png");
    ASSERT_LT(sharp, 60) << kept;
    auto blurred = [&](const Picture& p) { return blended(p, edge, top, 30) > sharp + 150; };

    // F10 to the bar, Right five times to Filter, Down opens it; Home lights its first
    // row that can be chosen (Again is not yet), Gaussian Blur. Tried again after Escape
    // should a key go astray.
    std::optional<Picture> preview;
    for (int attempt = 0; attempt < 3 && !(preview && blurred(*preview)); ++attempt) {
        if (attempt > 0)
            for (const char* k : {"escape", "escape", "escape"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        ASSERT_TRUE(settle(*s, win->id));
        for (const char* k : {"f10", "right", "right", "right", "right", "right", "down"})
            ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        ASSERT_TRUE(settle(*s, win->id));
        for (const char* k : {"home", "return"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
        preview = capture_until(*s, win->id, blurred, std::chrono::seconds(15));
    }
    const std::string kept_preview =
        keep(preview ? *preview : *capture_window(*s, win->id), "paint-blur-preview.png");
    ASSERT_TRUE(preview && blurred(*preview)) << "the dialog shows the blur at once: " << kept_preview;
    EXPECT_EQ(window_title(*s), "halves.png \u2014 Tanvo Paint") << "a preview changes nothing";

    // Return presses OK: the blur stays and the picture is changed.
    const std::string changed = "halves.png \u2022 \u2014 Tanvo Paint";
    for (int attempt = 0; attempt < 3 && window_title(*s) != changed; ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "return"));
        testkit::wait_for([&] { return window_title(*s) == changed; }, std::chrono::seconds(10));
    }
    ASSERT_EQ(window_title(*s), changed);
    ASSERT_TRUE(settle(*s, win->id));
    auto applied = capture_until(*s, win->id, blurred);
    const std::string kept_applied = keep(applied ? *applied : *capture_window(*s, win->id), "paint-blurred.png");
    ASSERT_TRUE(applied && blurred(*applied)) << kept_applied;

    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+z"));
    auto back = capture_until(*s, win->id, [&](const Picture& p) { return blended(p, edge, top, 30) <= sharp + 10; });
    const std::string kept_back = keep(back ? *back : *capture_window(*s, win->id), "paint-unblurred.png");
    ASSERT_TRUE(back) << "Ctrl+Z gives the sharp edge back: " << kept_back;
}

namespace {

// Cyan where the red half was and yellow where the blue was, side by side.
bool inverted(const Picture& p) {
    const Area a = canvas_area(p);
    std::array<int, 4> cyan{1 << 30, 0, -1, 0}, yellow{1 << 30, 0, -1, 0}, b_none{};
    for (int y = a.y; y < std::min(p.h, a.y + a.h); ++y)
        for (int x = a.x; x < std::min(p.w, a.x + a.w); ++x) {
            const Rgba c = p.at(x, y);
            auto& b = distance(c, {0, 255, 255, 255}) <= 12     ? cyan
                      : distance(c, {255, 255, 0, 255}) <= 12 ? yellow
                                                               : b_none;
            if (&b == &b_none) continue;
            b[0] = std::min(b[0], x), b[2] = std::max(b[2], x), b[3] += 1;
        }
    return cyan[3] > 2000 && yellow[3] > 2000 && cyan[2] < yellow[0];
}

// Layer › New Adjustment Layer through the keyboard: F10 to the bar, Right three times to
// Layer, Down opens it; Home lights New Layer and Down twice New Adjustment Layer, Right
// opens its list, where `keys` light the kind (from Home or End) and Return takes it. Tried
// again after Escape should a key go astray: the title's mark says a layer was made and
// `made` that it is the one asked for (a wrong one is undone first). The last capture.
template <class Pred>
std::optional<Picture> new_adjustment(Session& s, std::uint32_t win, const std::string& id,
                                      std::initializer_list<const char*> keys, Pred made) {
    const std::string changed = "halves.png \u2022 \u2014 Tanvo Paint";
    std::optional<Picture> got;
    for (int attempt = 0; attempt < 3 && !::testing::Test::HasFatalFailure(); ++attempt) {
        if (attempt > 0) {
            for (const char* k : {"escape", "escape", "escape"}) key_in(s, id, k);
            if (window_title(s) == changed) key_in(s, id, "ctrl+z");
            testkit::wait_for([&] { return window_title(s) != changed; }, std::chrono::seconds(10));
        }
        if (!settle(s, win)) continue;
        for (const char* k : {"f10", "right", "right", "right", "down"}) key_in(s, id, k);
        settle(s, win);
        for (const char* k : {"home", "down", "down", "right"}) key_in(s, id, k);
        settle(s, win);
        for (const char* k : keys) key_in(s, id, k);
        key_in(s, id, "return");
        if (!testkit::wait_for([&] { return window_title(s) == changed; }, std::chrono::seconds(10))) continue;
        got = capture_until(s, win, made, std::chrono::seconds(20));
        if (got && made(*got)) break;
    }
    return got;
}

}  // namespace

// The Layer menu's New Adjustment Layer through the seat: Invert turns the red and blue
// halves cyan and yellow without touching their pixels, and Ctrl+Z gives them back.
TEST(Paint_End_To_End, AnInvertAdjustmentFromTheLayerMenuRecoloursThePicture) {
    testkit::Temp_Dir dir;
    std::optional<Session> s;
    std::optional<Window> win;
    std::optional<Picture> shown;
    ASSERT_NO_FATAL_FAILURE(start_on_halves(dir, s, win, &shown));
    const std::string id = "id:" + std::to_string(win->id);

    // End lights Posterize in the list, Up twice Invert.
    auto recoloured = new_adjustment(*s, win->id, id, {"end", "up", "up"}, inverted);
    const std::string kept = keep(recoloured ? *recoloured : *capture_window(*s, win->id), "paint-inverted.png");
    ASSERT_TRUE(recoloured && inverted(*recoloured)) << "cyan beside yellow: " << kept;

    // The eye of the top row of the layers panel hides the new layer: the first band of at
    // least 7 rows with ink where the eyes stand and none just left of them (which the
    // colour square, the swatches, the titles and the slider all have). The window's place
    // is read again before each click.
    // The layer list's box: going up its left margin (between its edge and the rows) from
    // above the button row, its fill ends at its top; the first row is 34 high under a
    // padding of 4, its eye first after the row's own padding.
    auto top_eye = [](const Picture& p) -> std::optional<std::array<int, 2>> {
        const int x = p.w - 300 + 14, from = p.h - 28 - 70;
        const Rgba list_fill = p.at(x, from);
        int y = from;
        while (y > 80 && distance(p.at(x, y - 1), list_fill) <= 3) --y;
        if (y <= 80 || from - y < 40) return std::nullopt;
        return std::array{p.w - 300 + 36, y + 4 + 17 - 3};
    };
    auto plain = [](const Picture& p) { return side_by_side(halves(p)); };
    std::optional<Picture> hidden;
    for (int attempt = 0; attempt < 3 && !(hidden && plain(*hidden)); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        auto eye = top_eye(*now);
        ASSERT_TRUE(eye) << keep(*now, "paint-no-eye.png");
        ASSERT_TRUE(seat_click(*s, win->x + (*eye)[0], win->y + (*eye)[1]));
        hidden = capture_until(*s, win->id, plain, std::chrono::seconds(10));
    }
    const std::string kept_hidden = keep(hidden ? *hidden : *capture_window(*s, win->id), "paint-invert-hidden.png");
    ASSERT_TRUE(hidden && plain(*hidden)) << "hiding the adjustment gives the red and blue back: " << kept_hidden;

    // Ctrl+Z twice takes back the hiding and the new layer: the picture is as it was opened.
    for (const char* k : {"ctrl+z", "ctrl+z"}) ASSERT_NO_FATAL_FAILURE(key_in(*s, id, k));
    EXPECT_TRUE(
        testkit::wait_for([&] { return window_title(*s) == "halves.png — Tanvo Paint"; }, std::chrono::seconds(60)))
        << window_title(*s);
    auto back = capture_until(*s, win->id, plain);
    const std::string kept_back = keep(back ? *back : *capture_window(*s, win->id), "paint-uninverted.png");
    ASSERT_TRUE(back && plain(*back)) << "undone, the red and blue are back: " << kept_back;
}

namespace {

// The middles of the red and of the blue half.
std::array<std::array<int, 2>, 2> middles(const Halves& h) {
    return {{{(h.red[0] + h.red[2]) / 2, (h.red[1] + h.red[3]) / 2},
             {(h.blue[0] + h.blue[2]) / 2, (h.blue[1] + h.blue[3]) / 2}}};
}

// Whether the pixel at `at` of a capture is near a colour.
bool near(const Picture& p, std::array<int, 2> at, Rgba c) {
    return distance(p.at(at[0], at[1]), c) <= 40;
}

// The first row of the side panel below `from` whose stretch across the number rows'
// sliders is mostly ink unlike the panel: a slider's track (the text rows above it leave
// gaps); -1 when none is.
int slider_row(const Picture& p, int from) {
    const int x0 = p.w - 300;
    const Rgba fill = p.at(p.w - 4, p.h / 2);
    for (int y = from; y < p.h - 28; ++y)
        if (count_unlike(p, x0 + 116, y, 130, 1, fill, 20) > 110) return y;
    return -1;
}

// The columns of the side panel above row `below` holding a run of at least 50 rows of
// ink: the histogram strip's tall bars.
std::vector<int> tall_bars(const Picture& p, int below) {
    const int x0 = p.w - 300;
    const Rgba fill = p.at(p.w - 4, p.h / 2);
    std::vector<int> out;
    for (int x = x0; x < p.w; ++x) {
        int run = 0, best = 0;
        for (int y = 80; y < below; ++y) {
            run = distance(p.at(x, y), fill) > 20 ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best >= 50) out.push_back(x - x0);
    }
    return out;
}

}  // namespace

// A Threshold adjustment from the Layer menu through the seat: its panel shows the
// histogram of the red and blue halves beneath it (two tall bars, at their luminances) and
// the picture black; its Level slider dragged to the left end through the seat turns both
// halves white, and one Ctrl+Z takes the whole drag back.
TEST(Paint_End_To_End, AThresholdsPanelShowsTheHistogramAndItsSliderRecoloursThePicture) {
    testkit::Temp_Dir dir;
    std::optional<Session> s;
    std::optional<Window> win;
    std::optional<Picture> shown;
    ASSERT_NO_FATAL_FAILURE(start_on_halves(dir, s, win, &shown));
    const std::string id = "id:" + std::to_string(win->id);
    const auto mid = middles(halves(*shown));
    const std::array<int, 2> red = mid[0], blue = mid[1];
    auto both = [&](Rgba c) { return [=](const Picture& p) { return near(p, red, c) && near(p, blue, c); }; };

    const std::string changed = "halves.png \u2022 \u2014 Tanvo Paint";
    // Black, with the panel's slider and the strip's bars above it (the histogram arrives
    // from a readback after the panel first shows).
    auto panel_ready = [&](const Picture& p) {
        const int row = slider_row(p, 80);
        return both({0, 0, 0, 255})(p) && row > 0 && tall_bars(p, row).size() >= 2;
    };
    // Threshold is the item above the last.
    auto black = new_adjustment(*s, win->id, id, {"end", "up"}, panel_ready);
    const std::string kept = keep(black ? *black : *capture_window(*s, win->id), "paint-threshold.png");
    ASSERT_TRUE(black && panel_ready(*black)) << "a black picture and the panel's histogram: " << kept;
    // Red's luminance is 76 of 255 and blue's 29: bars a little over a quarter and about
    // an eighth across the strip of 276 points, nothing beyond a third.
    for (int x : tall_bars(*black, slider_row(*black, 80))) {
        EXPECT_GE(x, 8 + 276 * 20 / 256) << kept;
        EXPECT_LE(x, 8 + 276 * 85 / 256) << kept;
    }

    // The Level slider dragged from its middle to past its left end, the window's place
    // read again before each try.
    std::optional<Picture> white;
    for (int attempt = 0; attempt < 3 && !(white && both({255, 255, 255, 255})(*white)); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        const int row = slider_row(*now, 80);
        ASSERT_GT(row, 0) << keep(*now, "paint-no-slider.png");
        const int x0 = now->w - 300, y = row;
        auto seat = [&](const std::string& what, int x) {
            auto r =
                compipc::command(s->ipc, what + " " + std::to_string(win->x + x) + " " + std::to_string(win->y + y));
            ASSERT_TRUE(r) << what << ": " << r.error();
        };
        ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + 180));
        ASSERT_NO_FATAL_FAILURE(seat("seat press left", x0 + 180));
        for (int step = 1; step <= 8; ++step) ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + 180 - step * 15));
        ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
        white = capture_until(*s, win->id, both({255, 255, 255, 255}), std::chrono::seconds(10));
    }
    const std::string kept_white = keep(white ? *white : *capture_window(*s, win->id), "paint-threshold-dragged.png");
    ASSERT_TRUE(white && both({255, 255, 255, 255})(*white)) << "both halves over the level: " << kept_white;

    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+z"));
    auto undone = capture_until(*s, win->id, both({0, 0, 0, 255}));
    const std::string kept_undone = keep(undone ? *undone : *capture_window(*s, win->id), "paint-threshold-undone.png");
    ASSERT_TRUE(undone) << "one Ctrl+Z takes the whole drag back: " << kept_undone;
    EXPECT_EQ(window_title(*s), changed) << "the layer itself stays";
}

namespace {

// The top of the Curves picture in the side panel: the row from which its identity curve
// runs light up the diagonal of a 200-point square at the panel's padding; -1 when none.
// The side panel is 300 points wide and its upper region holds its rows 12 points in.
constexpr int side_inset = 300 - 12;

int curve_top(const Picture& p) {
    const int x0 = p.w - side_inset;
    auto light = [&](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx) {
            const Rgba c = p.at(x + dx, y);
            if (c[0] > 200 && c[1] > 200 && c[2] > 200) return true;
        }
        return false;
    };
    for (int top = 80; top + 200 < p.h - 28; ++top)
        if (light(x0 + 50, top + 150) && light(x0 + 100, top + 100) && light(x0 + 150, top + 50) &&
            !light(x0 + 50, top + 100) && !light(x0 + 150, top + 100))
            return top;
    return -1;
}

}  // namespace

// A Curves adjustment from the Layer menu: its panel shows the curve over its grid; the
// curve's black point dragged half way up through the seat lifts the dark channels of both
// halves (red goes pink, blue light blue) and Ctrl+Z takes the drag back.
TEST(Paint_End_To_End, ACurvesPointDraggedThroughTheSeatLiftsTheShadows) {
    testkit::Temp_Dir dir;
    std::optional<Session> s;
    std::optional<Window> win;
    std::optional<Picture> shown;
    ASSERT_NO_FATAL_FAILURE(start_on_halves(dir, s, win, &shown));
    const std::string id = "id:" + std::to_string(win->id);
    const auto mid = middles(halves(*shown));
    const std::array<int, 2> red = mid[0], blue = mid[1];

    auto with_curve = [](const Picture& p) { return curve_top(p) > 0 && side_by_side(halves(p)); };
    // Curves is the third item.
    auto panel = new_adjustment(*s, win->id, id, {"home", "down", "down"}, with_curve);
    const std::string kept = keep(panel ? *panel : *capture_window(*s, win->id), "paint-curves.png");
    ASSERT_TRUE(panel && with_curve(*panel)) << "the curve over its grid, the picture as it was: " << kept;

    auto lifted = [&](const Picture& p) {
        const Rgba r = p.at(red[0], red[1]), b = p.at(blue[0], blue[1]);
        return r[0] > 240 && r[1] > 90 && r[2] > 90 && b[2] > 240 && b[0] > 90 && b[1] > 90;
    };
    std::optional<Picture> after;
    for (int attempt = 0; attempt < 3 && !(after && lifted(*after)); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        const int top = curve_top(*now), x0 = now->w - side_inset;
        ASSERT_GT(top, 0) << keep(*now, "paint-no-curve.png");
        auto seat = [&](const std::string& what, int x, int y) {
            auto r =
                compipc::command(s->ipc, what + " " + std::to_string(win->x + x) + " " + std::to_string(win->y + y));
            ASSERT_TRUE(r) << what << ": " << r.error();
        };
        ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + 2, top + 198));
        ASSERT_NO_FATAL_FAILURE(seat("seat press left", x0 + 2, top + 198));
        for (int step = 1; step <= 6; ++step) ASSERT_NO_FATAL_FAILURE(seat("seat move", x0 + 2, top + 198 - step * 16));
        ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
        after = capture_until(*s, win->id, lifted, std::chrono::seconds(10));
    }
    const std::string kept_after = keep(after ? *after : *capture_window(*s, win->id), "paint-curves-lifted.png");
    ASSERT_TRUE(after && lifted(*after)) << "the shadows lifted: " << kept_after;
    EXPECT_LT(curve_top(*after), 0) << "the curve moved off the diagonal: " << kept_after;

    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+z"));
    auto back = capture_until(*s, win->id, with_curve);
    const std::string kept_back = keep(back ? *back : *capture_window(*s, win->id), "paint-curves-undone.png");
    ASSERT_TRUE(back) << "one Ctrl+Z takes the drag back: " << kept_back;
}

namespace {

// The run of row y that holds column x, and the column it starts at.
std::pair<e2e::Run, int> run_through(const Picture& p, int y, int x) {
    const Area a = canvas_area(p);
    int at = a.x;
    for (const e2e::Run& r : runs_across(p, y, a.x, a.x + a.w, 12)) {
        if (x < at + r.length) return {r, at};
        at += r.length;
    }
    return {};
}

}  // namespace

namespace {

// An 8-bit RGBA picture saved as a PNG.
bool write_picture(const std::filesystem::path& path, const imagecore::Bytes& px, int w, int h) {
    const auto png = imagecore::png_encode(w, h, 4, 8, px);
    if (!png) return false;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return true;
}

// The tests' scripted subject finder, copied into the folder, answering as when all is well.
std::filesystem::path scripted_finder(const testkit::Temp_Dir& dir) {
    const auto finder = dir.path / "finder.py";
    std::filesystem::copy_file(testkit::source_dir() / "apps/veska_paint/smart/tests/scripted_finder.py", finder);
    std::filesystem::permissions(finder, std::filesystem::perms::owner_all);
    std::ofstream(finder.string() + ".mode") << "good";
    return finder;
}

}  // namespace

// The paint bucket through the seat: on a 300 × 200 picture of a black ring on white, the
// red swatch of the colour panel made the foreground colour, Shift+G and a click inside the
// ring fill the inside with red and leave the ring and the white around it as they were;
// then Select Subject with the scripted subject finder shows the ants round its mask.
TEST(Paint_End_To_End, ThePaintBucketFillsInsideARingAndSelectSubjectShowsItsAnts) {
    testkit::Temp_Dir dir;
    imagecore::Bytes px(300 * 200 * 4, 255);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const float d = std::hypot(float(x) + 0.5f - 150, float(y) + 0.5f - 100);
            if (d >= 50 && d < 70)
                for (int c = 0; c < 3; ++c) px[std::size_t(y * 300 + x) * 4 + std::size_t(c)] = 0;
        }
    const auto path = dir.path / "ring.png";
    ASSERT_TRUE(write_picture(path, px, 300, 200));
    // The subject finder: the tests' scripted one, answering a centred square.
    const auto finder = scripted_finder(dir);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    paint_e2e::hide_task_bar(*s);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-paint").string(), path.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "TQ_SUBJECT_BIN=" + finder.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);
    // The ring shown: at the canvas area's centre a white run (the inside) between dark ones.
    auto inside_white = [](const Picture& p) {
        const Area a = canvas_area(p);
        auto [r, at] = run_through(p, a.y + a.h / 2, a.x + a.w / 2);
        return distance(r.color, {255, 255, 255, 255}) <= 12 && r.length > 60;
    };
    ASSERT_TRUE(capture_until(*s, win->id, inside_white)) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win);
    auto shown = capture_until(*s, win->id, inside_white);
    ASSERT_TRUE(shown);
    keep(*shown, "paint-ring.png");

    // The red swatch (E53935), found in the side panel by its colour, in a capture taken
    // just before the click.
    const Rgba red{0xE5, 0x39, 0x35, 255};
    auto swatch_in = [&](const Picture& p) -> std::optional<std::array<int, 2>> {
        const Area c = canvas_area(p);
        for (int y = c.y; y + 2 < p.h; ++y)
            for (int x = c.x + c.w; x + 2 < p.w; ++x)
                if (distance(p.at(x, y), red) <= 6 && distance(p.at(x + 2, y + 2), red) <= 6) return {{x + 2, y + 2}};
        return std::nullopt;
    };
    // The foreground well at the panel's top turns red (more red than the one swatch).
    auto fg_red = [&](const Picture& p) {
        const Area c = canvas_area(p);
        return count_like(p, c.x + c.w, c.y, p.w - c.x - c.w, 60, red, 6) > 100;
    };
    std::optional<Picture> picked;
    for (int attempt = 0; attempt < 3 && !(picked && fg_red(*picked)); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        const auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        const auto swatch = swatch_in(*now);
        ASSERT_TRUE(swatch) << keep(*now, "paint-ring.png");
        ASSERT_TRUE(seat_click(*s, win->x + (*swatch)[0], win->y + (*swatch)[1]));
        picked = capture_until(*s, win->id, fg_red, std::chrono::seconds(10));
    }
    ASSERT_TRUE(picked && fg_red(*picked)) << "the foreground well shows red: " << keep(*capture_window(*s, win->id), "paint-red.png");

    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "shift+g"));
    // Every capture is measured on its own: the window may still be laid out again, moving
    // the picture's centre and changing its zoom.
    auto centre = [](const Picture& p) {
        const Area c = canvas_area(p);
        return std::array<int, 2>{c.x + c.w / 2, c.y + c.h / 2};
    };
    auto filled = [&](const Picture& p) {
        const auto [x, y] = centre(p);
        const auto [r, at] = run_through(p, y, x);
        if (distance(r.color, red) > 12 || r.length < 30) return false;
        const float zoom = float(r.length) / 100;  // the inside is 100 pixels across
        const auto [ring, ring_at] = run_through(p, y, at - 3);
        const auto [outside, out_at] = run_through(p, y, ring_at - 3);
        return distance(ring.color, {0, 0, 0, 255}) <= 40 && std::abs(float(ring.length) - 20 * zoom) <= 4 + zoom &&
               distance(outside.color, {255, 255, 255, 255}) <= 12;
    };
    std::optional<Picture> after;
    for (int attempt = 0; attempt < 3 && !(after && filled(*after)); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        const auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        const auto [x, y] = centre(*now);
        ASSERT_TRUE(seat_click(*s, win->x + x, win->y + y));
        after = capture_until(*s, win->id, filled, std::chrono::seconds(10));
    }
    const std::string kept = keep(after ? *after : *capture_window(*s, win->id), "paint-bucket.png");
    ASSERT_TRUE(after && filled(*after)) << "the inside red, the ring black, white beyond: " << kept;
    const auto [fx, fy] = centre(*after);
    const float fz = float(run_through(*after, fy, fx).first.length) / 100;
    // Down the middle column too: white, black, red across the inside, black, white.
    std::vector<e2e::Run> down;
    for (const e2e::Run& r : runs_down(*after, fx, fy - int(90 * fz), fy + int(90 * fz), 12))
        if (r.length > 2) down.push_back(r);  // the scaled picture's edges blend over a pixel or two
    ASSERT_EQ(down.size(), 5u) << kept;
    EXPECT_LE(distance(down[1].color, {0, 0, 0, 255}), 40) << kept;
    EXPECT_LE(distance(down[2].color, red), 12) << kept;
    EXPECT_NEAR(float(down[2].length), 100 * fz, 4 + fz) << kept;
    EXPECT_LE(distance(down[3].color, {0, 0, 0, 255}), 40) << kept;
    EXPECT_LE(distance(down[4].color, {255, 255, 255, 255}), 12) << kept;

    // Select Subject (Ctrl+Alt+S) with the scripted finder, whose square is 75…225 × 50…150
    // of the picture: the ants run down its left side, over the white left of the ring.
    auto ant_pixels = [&](const Picture& p) {
        const auto [x, y] = centre(p);
        const int rows = int(80 * fz);
        return count_like(p, x - int(79 * fz), y - rows / 2, int(8 * fz), rows, {0, 0, 0, 255}, 120);
    };
    ASSERT_EQ(ant_pixels(*after), 0) << kept;
    auto marching = [&](const Picture& p) {
        const int n = ant_pixels(p), rows = int(80 * fz);
        return n >= rows / 5 && n <= rows * 4;
    };
    std::optional<Picture> ants;
    for (int attempt = 0; attempt < 3 && !(ants && marching(*ants)); ++attempt) {
        ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "ctrl+alt+s"));
        ants = capture_until(*s, win->id, marching, std::chrono::seconds(20));
    }
    const std::string kept_ants = keep(ants ? *ants : *capture_window(*s, win->id), "paint-subject-ants.png");
    ASSERT_TRUE(ants && marching(*ants)) << "the ants round the finder's mask: " << kept_ants << s->log();
}

namespace {

// Where a picture point of a w × h picture fitted in the canvas area falls in the window.
std::array<int, 2> window_point(const Picture& p, int w, int h, float px, float py) {
    const Area a = canvas_area(p);
    const float z = std::clamp(std::min(float(a.w - 24) / float(w), float(a.h - 24) / float(h)), 0.01f, 64.0f);
    return {int(float(a.x) + float(a.w) / 2 + (px - float(w) / 2) * z),
            int(float(a.y) + float(a.h) / 2 + (py - float(h) / 2) * z)};
}

}  // namespace

// Magic Erase through the seat with the scripted finder, whose click answer is the left half
// of the picture and whose erase answer is flat green: on a 300 × 200 white picture with a
// black bar at 250…270, J and the pointer resting on the left half light that half up in
// red; a click there erases it to green as one step, the bar and the white right of it as
// they were.
TEST(Paint_End_To_End, MagicEraseLightsUpWhatAClickTakesAndErasesIt) {
    testkit::Temp_Dir dir;
    imagecore::Bytes px(300 * 200 * 4, 255);
    for (int y = 0; y < 200; ++y)
        for (int x = 250; x < 270; ++x)
            for (int c = 0; c < 3; ++c) px[std::size_t(y * 300 + x) * 4 + std::size_t(c)] = 0;
    const auto path = dir.path / "bar.png";
    ASSERT_TRUE(write_picture(path, px, 300, 200));
    const auto finder = scripted_finder(dir);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-paint").string(), path.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "TQ_SUBJECT_BIN=" + finder.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);
    auto colour_at = [](const Picture& p, float x, float y) {
        const auto [wx, wy] = window_point(p, 300, 200, x, y);
        return p.at(wx, wy);
    };
    auto bar_shown = [&](const Picture& p) {
        return distance(colour_at(p, 260, 100), {0, 0, 0, 255}) <= 40 &&
               distance(colour_at(p, 40, 100), {255, 255, 255, 255}) <= 12;
    };
    ASSERT_TRUE(capture_until(*s, win->id, bar_shown)) << s->log();
    ASSERT_NO_FATAL_FAILURE(key_in(*s, id, "j"));

    // Resting on the left half: it lights up red, the right stays white.
    auto tinted = [](Rgba c) { return c[0] >= 220 && c[0] - c[1] >= 25 && c[0] - c[2] >= 25; };
    auto lit = [&](const Picture& p) {
        return tinted(colour_at(p, 40, 60)) && tinted(colour_at(p, 120, 150)) &&
               distance(colour_at(p, 290, 100), {255, 255, 255, 255}) <= 12 &&
               distance(colour_at(p, 260, 100), {0, 0, 0, 255}) <= 40;
    };
    std::optional<Picture> hovered;
    for (int attempt = 0; attempt < 4 && !(hovered && lit(*hovered)); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        const auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        for (float x : {30.0f, 40.0f, 50.0f}) {
            const auto [wx, wy] = window_point(*now, 300, 200, x + float(attempt), 100);
            ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(win->x + wx) + " " +
                                                     std::to_string(win->y + wy)));
        }
        hovered = capture_until(*s, win->id, lit, std::chrono::seconds(10));
    }
    const std::string kept_hover = keep(hovered ? *hovered : *capture_window(*s, win->id), "paint-erase-hover.png");
    ASSERT_TRUE(hovered && lit(*hovered)) << "the left half lit up: " << kept_hover << s->log();

    // The click: the left half erased to the finder's green.
    const Rgba green{10, 200, 30, 255};
    auto erased = [&](const Picture& p) {
        return distance(colour_at(p, 40, 60), green) <= 16 && distance(colour_at(p, 100, 160), green) <= 16 &&
               distance(colour_at(p, 260, 100), {0, 0, 0, 255}) <= 40 &&
               distance(colour_at(p, 290, 100), {255, 255, 255, 255}) <= 12;
    };
    std::optional<Picture> after;
    for (int attempt = 0; attempt < 3 && !(after && erased(*after)); ++attempt) {
        ASSERT_TRUE(settle(*s, win->id));
        win = wait_window(*s, "tanvo-paint");
        ASSERT_TRUE(win);
        const auto now = capture_window(*s, win->id);
        ASSERT_TRUE(now);
        const auto [wx, wy] = window_point(*now, 300, 200, 50, 100);
        ASSERT_TRUE(seat_click(*s, win->x + wx, win->y + wy));
        after = capture_until(*s, win->id, erased, std::chrono::seconds(20));
    }
    const std::string kept = keep(after ? *after : *capture_window(*s, win->id), "paint-magic-erase.png");
    ASSERT_TRUE(after && erased(*after)) << "the left half green, the bar and the right as they were: " << kept
                                         << s->log();
    const std::string asked = file_text(finder.string() + ".log");
    EXPECT_NE(asked.find("ERASE"), std::string::npos) << asked;
}

}  // namespace paint_e2e_test
