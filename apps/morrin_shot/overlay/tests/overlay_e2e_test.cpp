// The overlay on the project's compositor with two outputs side by side: both frozen and
// shaded, a second overlay turned away by the lock, a drag across both outputs through the
// seat with the toolbar on the output of its bottom-right corner, and Enter copying a cut
// equal, pixel for pixel, to the two outputs' captures joined.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include "apps/morrin_shot/paint/raster.hpp"
#include "apps/veska_shot/testing/paint.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives the real overlay program in a session of its own and judges it from outside: by captured
// pixels, its exit status, the clipboard, the saved file and the arguments given to stub programs.
// Each test captures the bare outputs first and then starts the overlay, because the later checks
// compare against the undimmed pictures. Pointer and key input goes through the session's ipc, and
// the overlay draws in its own time, so a step that depends on a drawn result polls fresh captures
// until it shows. Toolbar clicks and probes use places worked out from the layout's numbers, so a
// change to the layout has to be carried over here.
bool seat(e2e::Session& s, const std::string& what) {
    return compipc::command(s.ipc, "seat " + what).has_value();
}

// Drops the reason for a failed capture, so inside a polling condition a failure just counts as
// not yet and is tried again.
std::optional<compipc::Picture> output(e2e::Session& s, const char* name) {
    auto p = compipc::capture(s.ipc, std::string("out ") + name + " 0");
    if (!p) return std::nullopt;
    return std::move(*p);
}

// The toolbar's dark button fill (0.13, 0.13, 0.15 in linear light) at a point.
bool toolbar_at(const compipc::Picture& p, int x, int y) {
    // Captures hold sRGB bytes: 0.13 in linear light encodes to about 101 and 0.15 to 108. The
    // tolerance of 12 takes up rounding and blending.
    return e2e::distance(p.at(x, y), {100, 100, 108, 255}) <= 12;
}

// The compositor with a red window of 300 × 200 on the first output, placed, and the
// pointer parked in the first output's bottom-left corner.
struct Red_Desk {
    // Declared first and so destroyed last: the window goes before its client, and the client
    // before the session both live in.
    std::optional<e2e::Session> s;
    std::unique_ptr<comptest::Client> client;
    std::unique_ptr<comptest::Window> red;
    // Where the compositor put the window. The tests work out their points from this and assume no
    // fixed place.
    std::optional<e2e::Window> red_at;
};
// On failure the result has no session and the reason is in error, so callers need to test just s
// before they use the other members.
Red_Desk red_desk(std::string& error, int outputs) {
    Red_Desk d;
    d.s = e2e::start_session(error, {.outputs = outputs});
    if (!d.s) return d;
    // Puts the second output's left edge at x 1280, which the drag and the joined comparison count
    // on. A single output is left where it is.
    if (outputs == 2 && (!compipc::command(d.s->ipc, "output HEADLESS-1 position 0 0") ||
                         !compipc::command(d.s->ipc, "output HEADLESS-2 position 1280 0"))) {
        // The log is read before the return, which destroys the session along with d.
        error = "the outputs were not placed:\n" + d.s->comp->log();
        return {};
    }
    d.client = comptest::connect(*d.s->comp);
    d.red = d.client ? comptest::open_window(*d.client, "shot-red", 300, 200, true) : nullptr;
    if (!d.red) {
        error = "no red window";
        return {};
    }
    shottest::paint(*d.red, 300, 200, 0xffd02020);
    d.red_at = e2e::wait_window(*d.s, "shot-red", 2);
    // The first wait yields the id that settle needs. The position is then read again, so red_at
    // holds the place where the window came to rest and not one from before it settled. The
    // pointer is moved away last, once the window is known to be in place.
    if (!d.red_at || !e2e::settle(*d.s, d.red_at->id) || !(d.red_at = e2e::wait_window(*d.s, "shot-red", 2)) ||
        !seat(*d.s, "move 5 700")) {
        error = "the red window was not placed:\n" + d.s->comp->log();
        return {};
    }
    return d;
}

TEST(Morrin_Shot_Overlay_End_To_End, ADragAcrossTwoOutputsCopiesTheirPicturesJoined) {
    std::string error;
    Red_Desk desk = red_desk(error, 2);
    ASSERT_TRUE(desk.s) << error;
    auto& s = desk.s;
    const auto& red_at = desk.red_at;
    // Taken before the overlay starts: these are the pixels the copied cut has to equal. The width
    // is checked because the join is reckoned at x 1280.
    auto a = output(*s, "HEADLESS-1"), b = output(*s, "HEADLESS-2");
    ASSERT_TRUE(a && b && a->w == 1280 && b->w == 1280);

    // A fresh home and config folder keep the user's own settings and files out of the run.
    testkit::Temp_Dir home{"morrin-shot-home"};
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "HOME=" + home.path.string(),
                                          "XDG_CONFIG_HOME=" + (home.path / "conf").string(),
                                          "PATH=" + e2e::bin_dir().string() + ":" + std::getenv("PATH")};
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "morrin-shot").string()}, env, error)) << error;
    // Both outputs shaded, the hint in the middle of each: the overlay is up on both.
    const int px = red_at->x + 150, py = red_at->y + 100;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto na = output(*s, "HEADLESS-1"), nb = output(*s, "HEADLESS-2");
            // The window's red is 208, so a fall of more than 40 means shade and not noise. The
            // strip from (380, 350), 520 × 20, is centred on (640, 360), the middle of the output,
            // and more than 20 near-white pixels there count as the hint.
            return na && nb && na->w == 1280 && nb->w == 1280 && na->at(px, py)[0] < a->at(px, py)[0] - 40 &&
                   e2e::count_like(*nb, 380, 350, 520, 20, {240, 240, 240, 255}, 30) > 20;
        },
        60s))
        << s->log() << (s->app.running() ? "running " : "ended ")
        << e2e::keep(*output(*s, "HEADLESS-1"), "morrin-shot-a-failed.png")
        << e2e::keep(*output(*s, "HEADLESS-2"), "morrin-shot-b-failed.png");
    auto shaded = output(*s, "HEADLESS-1");
    ASSERT_TRUE(shaded);
    std::printf("the overlay's first output: %s\n", e2e::keep(*shaded, "morrin-shot-overlay.png").c_str());

    // A second overlay finds the lock and ends at once, saying nothing.
    std::vector<std::string> second_env = env;
    // This start does not go through run_app, so the display and runtime folder are named here.
    // Without them the second overlay could end for want of a compositor instead of because of the
    // lock.
    second_env.push_back("WAYLAND_DISPLAY=" + s->comp->display);
    second_env.push_back("XDG_RUNTIME_DIR=" + s->comp->runtime.string());
    auto second = testkit::run({(e2e::bin_dir() / "morrin-shot").string()}, second_env, 20s);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "");
    EXPECT_TRUE(s->app.running()) << "the first overlay still runs";

    // A drag from (700, 300) on the first output, through the red window, to (1500, 420)
    // on the second.
    ASSERT_TRUE(seat(*s, "move 700 300"));
    ASSERT_TRUE(seat(*s, "press left"));
    // Ten steps of (80, 12) make a selection of 800 × 120. The pointer changes outputs between
    // step 7, at x 1260, and step 8, at x 1340, with the button held.
    for (int step = 1; step <= 10; ++step)
        ASSERT_TRUE(seat(*s, "move " + std::to_string(700 + 80 * step) + " " + std::to_string(300 + 12 * step)));
    ASSERT_TRUE(seat(*s, "release left"));
    // The toolbar under the selection on the output of its bottom-right corner, the second,
    // kept 7 from that output's left edge: its buttons from x 14 there, 427 + 45 from the top.
    std::optional<compipc::Picture> second_out;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            second_out = output(*s, "HEADLESS-2");
            // Right-aligned under the selection, the 560 wide toolbar would start at 1500 - 560 =
            // 940, on the first output, so it is pushed to x 7 on the second. The point (20, 489)
            // lies 6 right of the first button's left edge at 14 and 17 below its top at 472.
            return second_out && second_out->w == 1280 && toolbar_at(*second_out, 20, 489);
        },
        30s))
        << "no toolbar on the second output: "
        << (second_out ? e2e::keep(*second_out, "morrin-shot-toolbar-failed.png") : "");
    std::printf("the selection on the second output: %s\n",
                e2e::keep(*second_out, "morrin-shot-overlay-selection.png").c_str());
    auto first_out = output(*s, "HEADLESS-1");
    ASSERT_TRUE(first_out);
    // Had the toolbar stayed at 940, its buttons would cross this row. They are 72 wide, so steps
    // of 20 cannot jump over one.
    for (int x = 900; x < 1280; x += 20) EXPECT_FALSE(toolbar_at(*first_out, x, 489)) << x;

    ASSERT_TRUE(seat(*s, "key-in focused Return"));
    const int status = e2e::wait_exit(*s, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
    const fs::path pasted = home.path / "pasted.png";
    // The overlay has already exited here, so the paste succeeds only if the copied picture
    // outlives its process. The shell is there for the redirection, which keeps the PNG bytes out
    // of the captured output.
    auto paste =
        testkit::run({"sh", "-c", "wl-paste --type image/png > '" + pasted.string() + "'"},
                     {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string()}, 30s);
    ASSERT_EQ(paste.status, 0) << paste.output;
    const morrin_shot::Picture got = morrin_shot::read_picture(pasted.string());
    ASSERT_EQ(got.width, 800);
    ASSERT_EQ(got.height, 120);
    // Differences are counted and checked once, since an expectation for each of the 96,000 pixels
    // would bury the log if the cut were shifted.
    int unlike = 0, reds = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 800; ++x) {
            const int gx = 700 + x, gy = 300 + y;
            // Columns 0 to 579 of the cut come from the first output and 580 to 799 from the
            // second, whose own x starts again at 0.
            const auto want = gx < 1280 ? a->at(gx, gy) : b->at(gx - 1280, gy);
            const std::uint8_t* p = got.pixels.data() + (std::size_t(y) * 800 + std::size_t(x)) * 4;
            unlike += p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != 255;
            // 208 and 32 are the 0xd0 and 0x20 of the colour painted into the window.
            reds += p[0] == 208 && p[1] == 32;
        }
    EXPECT_EQ(unlike, 0);
    // Equality alone would also hold for a cut that missed the window, so the red area is checked
    // too. It runs from x 700 to the window's right edge and from y 300 to the nearer of the cut's
    // and the window's bottom. A window at (490, 260) would give 90 × 120 = 10800. The formula
    // needs the window to start no further right than 700 and no lower than 300.
    EXPECT_EQ(reds, (red_at->x + 300 - 700) * std::min(120, red_at->y + 200 - 300)) << "the red window's part";
    compipc::Picture as_capture{got.width, got.height, got.pixels};
    std::printf("the copied cut: %s\n", e2e::keep(as_capture, "morrin-shot-overlay-copied.png").c_str());
}

// A failed ASSERT leaves just this helper: the failure is recorded, but the calling test goes on
// to its next line.
void seat_click_at(e2e::Session& s, int x, int y) {
    ASSERT_TRUE(seat(s, "move " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_TRUE(seat(s, "press left"));
    ASSERT_TRUE(seat(s, "release left"));
}

TEST(Morrin_Shot_Overlay_End_To_End, AClickedWindowWithABoxIsSavedThroughTheDialog) {
    std::string error;
    Red_Desk desk = red_desk(error, 1);
    ASSERT_TRUE(desk.s) << error;
    auto& s = desk.s;
    const auto& red_at = desk.red_at;
    auto before = output(*s, "HEADLESS-1");
    ASSERT_TRUE(before);

    testkit::Temp_Dir home{"morrin-shot-home"};
    const fs::path shims = home.path / "bin";
    // The stub notes its arguments one to a line, then answers with a path that has an apostrophe
    // and a space and lacks a suffix, so both the handling of the name and the added ".png" are
    // put to the test.
    e2e::write_file(shims / "zenity",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/zenity.args\"\n"
                    "printf '%s\\n' \"$HOME/out/it's mine\"\n");
    fs::permissions(shims / "zenity", fs::perms::owner_all);
    fs::create_directories(home.path / "out");
    // The stub's folder comes first in PATH, so it is found ahead of an installed zenity.
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "HOME=" + home.path.string(),
        "XDG_CONFIG_HOME=" + (home.path / "conf").string(),
        "PATH=" + shims.string() + ":" + e2e::bin_dir().string() + ":" + std::getenv("PATH")};
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "morrin-shot").string()}, env, error)) << error;
    const int cx = red_at->x + 150, cy = red_at->y + 100;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto now = output(*s, "HEADLESS-1");
            return now && now->w == before->w && now->at(cx, cy)[0] < before->at(cx, cy)[0] - 40;
        },
        60s))
        << s->log();

    // A click (moving 2) on the window selects it whole; the shade leaves it.
    ASSERT_TRUE(seat(*s, "move " + std::to_string(cx) + " " + std::to_string(cy)));
    ASSERT_TRUE(seat(*s, "press left"));
    // Moves by (2, 1), short of the 4 at which a press becomes a drag, so the release still counts
    // as a click.
    ASSERT_TRUE(seat(*s, "move " + std::to_string(cx + 2) + " " + std::to_string(cy + 1)));
    ASSERT_TRUE(seat(*s, "release left"));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto now = output(*s, "HEADLESS-1");
            return now && e2e::distance(now->at(cx, cy), before->at(cx, cy)) <= 4;
        },
        30s))
        << "the clicked window is not shown undimmed";
    // The toolbar below the window, right-aligned with it: green, then Box.
    const int x1 = red_at->x + red_at->w, top = red_at->y + red_at->h + 7;
    const int left = std::max(7, x1 - 560);
    // The swatch strip is 230 wide at the toolbar's right end and starts 6 in. Swatches are 32
    // apart, so 32 × 3 reaches the fourth and 13 its middle. The colour is picked before the box
    // is drawn because a swatch affects only what comes after it.
    seat_click_at(*s, left + 560 - 230 + 6 + 32 * 3 + 13, top + 6 + 13);
    // The middle of the first button: 7 in plus half of 72 across, and 38 for the swatch row plus
    // 7 down to its top, then 17.
    seat_click_at(*s, left + 7 + 36, top + 45 + 17);
    // A box from (50, 50) to (150, 120) of the window, then s saves.
    ASSERT_TRUE(seat(*s, "move " + std::to_string(red_at->x + 50) + " " + std::to_string(red_at->y + 50)));
    ASSERT_TRUE(seat(*s, "press left"));
    for (int step = 1; step <= 5; ++step)
        ASSERT_TRUE(seat(*s, "move " + std::to_string(red_at->x + 50 + 20 * step) + " " +
                                 std::to_string(red_at->y + 50 + 14 * step)));
    ASSERT_TRUE(seat(*s, "release left"));
    auto boxed = output(*s, "HEADLESS-1");
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            boxed = output(*s, "HEADLESS-1");
            // One pixel inside the box's left edge at x 50. Seeing the stroke here also shows that
            // the drag has arrived before the save key is sent.
            return boxed && e2e::distance(boxed->at(red_at->x + 51, red_at->y + 80), {61, 187, 87, 255}) <= 24;
        },
        30s))
        << "no box drawn live: " << (boxed ? e2e::keep(*boxed, "morrin-shot-box-failed.png") : "");
    std::printf("the box on the clicked window: %s\n", e2e::keep(*boxed, "morrin-shot-overlay-box.png").c_str());
    ASSERT_TRUE(seat(*s, "key-in focused s"));
    const int status = e2e::wait_exit(*s, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();

    // Saved under the answer with ".png" added: the window's own picture with the box.
    const morrin_shot::Picture saved = morrin_shot::read_picture((home.path / "out" / "it's mine.png").string());
    ASSERT_EQ(saved.width, 300) << e2e::file_text(home.path / "zenity.args");
    ASSERT_EQ(saved.height, 200);
    auto px = [&](int x, int y) {
        const std::uint8_t* p = saved.pixels.data() + (std::size_t(y) * 300 + std::size_t(x)) * 4;
        return e2e::Rgba{p[0], p[1], p[2], p[3]};
    };
    // The saved file must match exactly, where the live view had a tolerance. The first three
    // points lie on the left, right and top strokes; the last two, inside and outside the box,
    // must still have the window's plain red, with no shade saved.
    EXPECT_EQ(px(51, 80), (e2e::Rgba{0x3D, 0xBB, 0x57, 255}));
    EXPECT_EQ(px(148, 100), (e2e::Rgba{0x3D, 0xBB, 0x57, 255}));
    EXPECT_EQ(px(100, 51), (e2e::Rgba{0x3D, 0xBB, 0x57, 255}));
    EXPECT_EQ(px(100, 85), (e2e::Rgba{208, 32, 32, 255})) << "inside the box";
    EXPECT_EQ(px(10, 10), (e2e::Rgba{208, 32, 32, 255}));
    const std::string args = e2e::file_text(home.path / "zenity.args");
    // The newline makes the title match to its very end, as the stub prints one argument to a
    // line. The file name is matched by its beginning only.
    EXPECT_NE(args.find("--title=Save Screenshot\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--filename=" + (home.path / "Pictures/Screenshots/Screenshot-").string()), std::string::npos)
        << args;
}

TEST(Morrin_Shot_Overlay_End_To_End, ARecordedRegionReachesTheRecorderWithItsNameUnchanged) {
    std::string error;
    auto s = e2e::start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(seat(*s, "move 5 700"));
    auto before = output(*s, "HEADLESS-1");
    ASSERT_TRUE(before);

    testkit::Temp_Dir home{"morrin-shot-home"};
    const fs::path shims = home.path / "bin";
    // A shell that parsed this name again would strip the quotes, split at the spaces or run the
    // $(x), so its arrival unchanged shows that it was passed on as plain data.
    const std::string name = "it's \"rec\" $(x)";
    // zenity names a file without the suffix; wf-recorder notes its arguments and waits.
    e2e::write_file(home.path / "answer", (home.path / "Videos").string() + "/" + name + "\n");
    e2e::write_file(shims / "zenity", "#!/bin/sh\ncat \"$HOME/answer\"\n");
    // The arguments are written before the wait begins. exec lets sleep take over the shell's
    // process, so the pid stays the same and killing it leaves no child behind.
    e2e::write_file(shims / "wf-recorder",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/recorder.args\"\nexec sleep 30\n");
    for (const char* f : {"zenity", "wf-recorder"}) fs::permissions(shims / f, fs::perms::owner_all);
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "HOME=" + home.path.string(),
        "XDG_CONFIG_HOME=" + (home.path / "conf").string(),
        "PATH=" + shims.string() + ":" + e2e::bin_dir().string() + ":" + std::getenv("PATH")};
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "morrin-shot").string(), "overlay", "--record"}, env, error))
        << error;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto now = output(*s, "HEADLESS-1");
            return now && e2e::count_like(*now, 380, 350, 520, 20, {240, 240, 240, 255}, 30) > 20;
        },
        60s))
        << s->log();
    // The record bar (Record and Cancel under the selection) once the region is dragged; on a
    // loaded machine a press and its release can reach the overlay in one frame, which loses
    // the drag, so it is dragged again until the bar shows.
    bool bar = false;
    // Each attempt repeats the whole drag from (100, 100) to (400, 300) and gives the bar 15
    // seconds to appear.
    for (int attempt = 0; attempt < 3 && !bar; ++attempt) {
        ASSERT_TRUE(seat(*s, "move 100 100"));
        ASSERT_TRUE(seat(*s, "press left"));
        for (int step = 1; step <= 5; ++step)
            ASSERT_TRUE(seat(*s, "move " + std::to_string(100 + 60 * step) + " " + std::to_string(100 + 40 * step)));
        ASSERT_TRUE(seat(*s, "release left"));
        bar = testkit::wait_for(
            [&] {
                auto now = output(*s, "HEADLESS-1");
                // With two buttons and no swatch row the bar is 2 × 79 + 7 = 165 wide and starts
                // at 235. Its second button starts at 242 + 79 = 321, and the probe is 10 inside
                // that, at (331, 331).
                return now && toolbar_at(*now, 400 - 2 * 79 + 79 + 10, 307 + 7 + 17);
            },
            15s);
    }
    ASSERT_TRUE(bar) << "no record bar";
    ASSERT_TRUE(seat(*s, "key-in focused Return"));
    const int status = e2e::wait_exit(*s, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();

    const std::string path = (home.path / "Videos").string() + "/" + name + ".mp4";
    std::string args;
    // The overlay's exit does not mean the recorder has written its notes yet, so they are polled
    // for.
    ASSERT_TRUE(testkit::wait_for([&] { return !(args = e2e::file_text(home.path / "recorder.args")).empty(); }, 20s));
    // The region is a single argument, position and then size, and the path is one line of its
    // own, so it was not split at its spaces.
    EXPECT_EQ(args, "-g\n100,100 300x200\n-f\n" + path + "\n");
    std::string pid_lines;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            pid_lines = e2e::file_text(home.path / ".cache/tanvo/recording.pid");
            // The second newline shows that both lines, the pid and the path, are completely
            // written; an earlier read could catch a part of them.
            return std::count(pid_lines.begin(), pid_lines.end(), '\n') == 2;
        },
        20s));
    // The recorder outlives the overlay, so its pid is needed to end the 30 second sleep as well
    // as to find where the path begins.
    const std::string pid = pid_lines.substr(0, pid_lines.find('\n'));
    EXPECT_EQ(pid_lines.substr(pid.size() + 1), path + "\n");
    ::kill(std::stoi(pid), SIGKILL);
}

}  // namespace
