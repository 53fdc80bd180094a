// The viewer end to end on the project's compositor: started on b.png of a folder holding a
// red a.png, a green b.png and a blue c.svg, it shows the green picture with its info line
// and names its window after it; Right shows the SVG through the converter; Ctrl+C puts a
// PNG on the clipboard that wl-paste reads back; E hands the picture to the paint program.
// A pipe named as a picture is refused at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <yyjson.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "apps/picdecode/testing/fixtures.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "veska/picture/image.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

namespace {

std::string window_title(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return {};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") == "tanvo-view") return std::string(comptest::str(w, "title"));
    }
    return {};
}

// The middle of the picture area (the window less the toolbar at its bottom) is this colour.
bool middle_is(const Picture& p, Rgba colour) {
    const int cx = p.w / 2, cy = (p.h - 48) / 2;
    return count_like(p, cx - 100, cy - 60, 200, 120, colour, 40) == 200 * 120;
}

}  // namespace

TEST(View_End_To_End, ShowsStepsCopiesAndHandsOn) {
    testkit::Temp_Dir dir;
    const fs::path pics = dir.path / "pictures";
    fs::create_directories(pics);
    using picdecode::testing::tool;
    ASSERT_EQ(tool({"magick", "-size", "600x400", "xc:#ff0000", "PNG24:" + (pics / "a.png").string()}), "");
    ASSERT_EQ(tool({"magick", "-size", "600x400", "xc:#00c000", "PNG24:" + (pics / "b.png").string()}), "");
    std::ofstream(pics / "c.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='600' height='400'>"
                                     "<rect width='600' height='400' fill='#0000ff'/></svg>";
    // The paint program and the file manager as stand-ins that write down what they were given.
    const fs::path stubs = dir.path / "bin";
    fs::create_directories(stubs);
    const fs::path handed = dir.path / "handed";
    for (const char* name : {"tanvo-paint", "tanvo-files"})
        write_script(stubs / name, "printf '%s\\n' \"$0 $*\" >> '" + handed.string() + "'\n");

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-view").string(), (pics / "b.png").string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "PATH=" + stubs.string() + ":" + env("PATH")},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-view");
    ASSERT_TRUE(win) << s->log() << s->comp->log();

    auto green = capture_until(*s, win->id, [](const Picture& p) { return middle_is(p, {0, 192, 0, 255}); });
    ASSERT_TRUE(green) << s->log();
    const std::string kept = keep(*green, "view-green.png");
    ASSERT_TRUE(middle_is(*green, {0, 192, 0, 255})) << kept << s->log();
    // The info line: ink on the toolbar's left, where the name and the size are written.
    const Rgba bar = green->at(4, green->h - 4);
    EXPECT_GT(count_unlike(*green, 8, green->h - 40, 300, 32, bar, 60), 40) << kept;
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "b.png \u2014 Image Viewer"; }))
        << window_title(*s);

    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Right"));
    auto blue = capture_until(*s, win->id, [](const Picture& p) { return middle_is(p, {0, 0, 255, 255}); });
    ASSERT_TRUE(blue);
    const std::string kept_blue = keep(*blue, "view-blue.png");
    EXPECT_TRUE(middle_is(*blue, {0, 0, 255, 255})) << kept_blue << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return window_title(*s) == "c.svg \u2014 Image Viewer"; }))
        << window_title(*s);

    // Ctrl+C: the picture as a PNG on the clipboard.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+c"));
    const fs::path pasted = dir.path / "pasted.png";
    const std::vector<std::string> wl{"WAYLAND_DISPLAY=" + s->comp->display,
                                      "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    std::optional<veska::Image> img;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto r = testkit::run({"sh", "-c", "wl-paste --type image/png > '" + pasted.string() + "'"}, wl,
                                  std::chrono::seconds(10));
            if (r.status != 0) return false;
            img = veska::image_load(picdecode::testing::slurp(pasted));
            return img.has_value();
        },
        std::chrono::seconds(30)));
    EXPECT_GT(img->width, 0);
    EXPECT_EQ(img->pixels[2], 255) << "the blue picture";

    // E: the paint program started with the picture.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " e"));
    ASSERT_TRUE(testkit::wait_for([&] { return e2e::file_text(handed).find("c.svg") != std::string::npos; }));
    EXPECT_EQ(e2e::file_text(handed), stubs.string() + "/tanvo-paint " + (pics / "c.svg").string() + "\n");
}

namespace {

// Frame k of the test animation is one colour: 24 of the 27 mixes of 40, 140 and 240.
Rgba frame_colour(int k) { return {40 + (k % 3) * 100, 40 + (k / 3 % 3) * 100, 40 + (k / 9) * 100, 255}; }

// The frame the middle of the picture area shows (above the play bar and the toolbar); -1
// when it is none of them.
int frame_shown(const Picture& p) {
    const int cx = p.w / 2, cy = (p.h - 88) / 2;
    for (int k = 0; k < 24; ++k)
        if (count_like(p, cx - 50, cy - 30, 100, 60, frame_colour(k), 12) == 100 * 60) return k;
    return -1;
}

// How many pixels of the play bar's frame words differ between two captures.
int counter_changed(const Picture& a, const Picture& b) { return count_changed(a, b, a.w - 308, a.h - 88, 300, 40, 30); }

}  // namespace

TEST(View_End_To_End, AnimationPlaysPausesAndSteps) {
    testkit::Temp_Dir dir;
    const fs::path gif = dir.path / "anim.gif";
    std::vector<std::string> argv{"magick", "-size", "480x320", "-delay", "12"};
    for (int k = 0; k < 24; ++k) {
        const Rgba c = frame_colour(k);
        char fill[16];
        std::snprintf(fill, sizeof fill, "#%02x%02x%02x", c[0], c[1], c[2]);
        argv.push_back(std::string("xc:") + fill);
    }
    argv.insert(argv.end(), {"-loop", "0", gif.string()});
    ASSERT_EQ(picdecode::testing::tool(argv), "");

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-view").string(), gif.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-view");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);

    // Playing: captures 200 ms apart show other frames, and the frame words change with them
    // (on a loaded machine a frame may be late: up to 20 captures to see three).
    auto first = capture_until(*s, win->id, [](const Picture& p) { return frame_shown(p) >= 0; });
    ASSERT_TRUE(first && frame_shown(*first) >= 0) << (first ? keep(*first, "anim-none.png") : "") << s->log();
    std::vector<Picture> playing{*first};
    std::set<int> frames{frame_shown(*first)};
    int counter_moves = 0;
    for (int i = 1; i < 20 && (frames.size() < 3 || counter_moves < 2); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto p = capture_window(*s, win->id);
        ASSERT_TRUE(p);
        playing.push_back(*p);
        const Picture& now = playing.back();
        const Picture& before = playing[playing.size() - 2];
        keep(now, ("anim-playing-" + std::to_string(i) + ".png").c_str());
        frames.insert(frame_shown(now));
        if (frame_shown(now) != frame_shown(before)) counter_moves += counter_changed(now, before) > 0;
    }
    EXPECT_FALSE(frames.contains(-1));
    EXPECT_GE(frames.size(), 3u) << "the animation plays";
    EXPECT_GE(counter_moves, 2) << "the frame counter follows the frames";

    // Space pauses: colour and counter stand still.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " space"));
    ASSERT_TRUE(settle(*s, win->id));
    // On a loaded machine the key may be handled a frame late: the pause has begun once two
    // captures a frame's time apart agree.
    auto paused = capture_window(*s, win->id);
    ASSERT_TRUE(paused);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto again = capture_window(*s, win->id);
        ASSERT_TRUE(again);
        const bool same = frame_shown(*again) == frame_shown(*paused);
        paused = std::move(again);
        if (same) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto later = capture_window(*s, win->id);
    ASSERT_TRUE(later);
    const std::string kept = keep(*later, "anim-paused.png");
    const int k = frame_shown(*paused);
    ASSERT_GE(k, 0) << kept;
    EXPECT_EQ(frame_shown(*later), k) << kept;
    EXPECT_EQ(counter_changed(*paused, *later), 0) << kept;

    // Period: exactly the next frame.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " period"));
    auto next = capture_until(*s, win->id, [&](const Picture& p) { return frame_shown(p) != k; });
    ASSERT_TRUE(next);
    const std::string kept_next = keep(*next, "anim-stepped.png");
    EXPECT_EQ(frame_shown(*next), (k + 1) % 24) << kept_next;
    EXPECT_GT(counter_changed(*paused, *next), 0) << kept_next;
}

// A pipe named as a picture is refused at once, before a window opens, in a sentence naming
// it and with status 1, rather than shown as a window that waits on it.
TEST(View_End_To_End, APipeIsRefusedAtOnce) {
    testkit::Temp_Dir dir;
    const fs::path pipe = dir.path / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-view").string(), pipe.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << s->log();
    EXPECT_TRUE(s->log_has("tanvo-view: \u201cpipe.png\u201d is a named pipe, not a file.")) << s->log();
    EXPECT_FALSE(wait_window(*s, "tanvo-view", 1, std::chrono::milliseconds(0))) << "no window opened";
}
