// The player end to end on the project's compositor with the real helper: a testsrc clip
// (it draws a running counter) with a saved place at 0:40 opens fitted to the video, shows
// the picture of about 0:40 as ffmpeg decodes it and the "Carrying on" toast; its "Start
// Over" button clicked through the seat brings the first seconds, and Space pauses, which
// saves a place from the start. The pointer over a playing clip shows the controls bar,
// whose pause button and More menu answer clicks through the seat. The pointer at half the
// seek bar shows the preview of that cell as ffmpeg decodes its keyframe, and a second start
// with a file brings the window forward over another one. A video without a picture size
// says so, and one whose sound track is damaged says that in a toast as its picture plays on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "apps/json/json.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veska_videos/testing/damaged.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "comp/testing/harness.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

namespace videos_e2e_test {

using namespace e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int clip_w = 320, clip_h = 240;
// A 320 × 240 video is widened to 640 wide (the window keeps its aspect), and the helper
// renders at the window's size.
constexpr int win_w = 640, win_h = 480;

// ffmpeg's own pictures of a clip of 10 frames a second at these times (in rising order),
// scaled to the window, in one decode: frame n is the first at or after n / 10 s, the one
// `-ss t -frames:v 1` gives (the same bytes). Empty when ffmpeg fails.
std::vector<std::vector<std::uint8_t>> ffmpeg_frames(const fs::path& clip, const fs::path& dir,
                                                     const std::vector<double>& times) {
    std::string pick = "select=";
    for (double t : times)
        pick += (pick.size() > 7 ? "+" : "") + std::string("eq(n\\,") + std::to_string(std::lround(t * 10)) + ")";
    const fs::path raw = dir / "frames.rgba";
    const std::string err =
        avprobe::testing::ffmpeg({"-i", clip.string(), "-vf", pick + ",scale=640:480", "-fps_mode", "passthrough", "-f",
                                  "rawvideo", "-pix_fmt", "rgba", raw.string()});
    const std::size_t size = std::size_t(win_w) * win_h * 4;
    auto bytes = files::read_file_bytes(raw.string(), times.size() * size + 1);
    if (!err.empty() || !bytes || bytes->size() != times.size() * size) return {};
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < times.size(); ++i)
        out.emplace_back(bytes->begin() + std::ptrdiff_t(i * size), bytes->begin() + std::ptrdiff_t((i + 1) * size));
    return out;
}

// Where testsrc draws its counter in the window (two digits from 10 on), and where the
// toast lies along the bottom, its action button at the right.
constexpr std::array<int, 4> counter{430, 170, 160, 140};
constexpr std::array<int, 4> toast_box{100, 418, 440, 46};
constexpr std::array<int, 2> start_over{450, 441};

// The share (0…1) of sampled pixels of the counter that a capture shows as the frame has them.
double likeness(const compipc::Picture& p, const std::vector<std::uint8_t>& f) {
    if (p.w != win_w || p.h != win_h || f.size() != std::size_t(win_w) * win_h * 4) return 0;
    int same = 0, all = 0;
    for (int y = counter[1]; y < counter[1] + counter[3]; y += 2)
        for (int x = counter[0]; x < counter[0] + counter[2]; x += 2) {
            const std::uint8_t* q = f.data() + (std::size_t(y) * win_w + std::size_t(x)) * 4;
            same += distance(p.at(x, y), Rgba{q[0], q[1], q[2], 255}) <= 48;
            ++all;
        }
    return double(same) / all;
}

// Of the frames at these times, the index the capture is most like (and how like).
std::pair<std::size_t, double> best_of(const compipc::Picture& p, const std::vector<std::vector<std::uint8_t>>& fs) {
    std::pair<std::size_t, double> best{0, 0};
    for (std::size_t i = 0; i < fs.size(); ++i)
        if (const double l = likeness(p, fs[i]); l > best.second) best = {i, l};
    return best;
}

// Starts the player on the compositor with a clip (none: the empty window), its own state
// folder and home, the session bus given, no sound device and the real helper.
bool run_player(Session& s, const fs::path& clip, const fs::path& state, const std::string& bus, std::string& error) {
    const fs::path home = s.dir.path / "home";
    fs::create_directories(home);
    std::vector<std::string> argv{(bin_dir() / "tanvo-videos").string()};
    if (!clip.empty()) argv.push_back(clip.string());
    return run_app(s, argv,
                   {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + bus,
                    "XDG_CONFIG_HOME=" + s.comp->config.string(), "XDG_STATE_HOME=" + state.string(),
                    "HOME=" + home.string(), "TANVO_VIDEOS_AO=null", "TANVO_VIDEOS_HWDEC=no",
                    "TANVO_VIDEO_HELPER=" + (bin_dir() / "tanvo-video-helper").string()},
                   error);
}

// A second start of the player with a file, on the bus of the running one and without a
// display of its own.
std::expected<spawn::Result, spawn::Failure> second_start(const std::string& bus, const fs::path& file) {
    return spawn::run({.argv = {(bin_dir() / "tanvo-videos").string(), file.string()},
                       .env = spawn::env_with(std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus,
                                                                       "WAYLAND_DISPLAY=no-such-display"}),
                       .out = spawn::Output::Capture,
                       .err = spawn::Output::Capture},
                      60s);
}

// A video whose picture has no size: the window says so over the file's name, not black.
TEST(Videos_End_To_End, AVideoWithoutAPictureSizeSaysSo) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path clip = s->dir.path / "no size.mov";
    ASSERT_EQ(veska_videos::testing::make_sizeless_mov(clip), "");
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE(run_player(*s, clip, s->dir.path / "state", bus->address, error)) << error;
    auto win = wait_window(*s, "tanvo-videos");
    ASSERT_TRUE(win) << s->log();
    // Text (the words and the name) and a button in the middle band of the black window.
    auto said = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_unlike(p, 0, p.h / 4, p.w, p.h / 2, p.at(2, p.h - 2), 60) > 800;
    });
    ASSERT_TRUE(said) << s->log();
    keep(*said, "videos-no-picture-size.png");
}

// A clip whose sound turns to noise at 0:01: the toast says so over the picture, which plays on.
TEST(Videos_End_To_End, ADamagedSoundTrackIsSaidOverThePictureThatPlaysOn) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path clip = s->dir.path / "damaged sound.mkv";
    ASSERT_EQ(veska_videos::testing::make_noisy_sound(clip, 20, 1, "testsrc=size=320x240:rate=10"), "");
    std::vector<double> times;
    for (double t = 0; t <= 14; t += 0.5) times.push_back(t);
    const std::vector<std::vector<std::uint8_t>> frames = ffmpeg_frames(clip, s->dir.path, times);
    ASSERT_EQ(frames.size(), times.size());
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE(run_player(*s, clip, s->dir.path / "state", bus->address, error)) << error;
    auto win = wait_window(*s, "tanvo-videos");
    ASSERT_TRUE(win) << s->log();
    const auto toast_px = [&](const compipc::Picture& p) {
        return count_like(p, toast_box[0], toast_box[1], toast_box[2], toast_box[3], {70, 70, 70, 255}, 14);
    };
    const auto playing = [&](const compipc::Picture& p) {
        const auto [i, l] = best_of(p, frames);
        return l > 0.9 ? times[i] : -1.0;
    };
    std::optional<compipc::Picture> last;
    auto told = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        last = p;
        return p.w == win_w && p.h == win_h && toast_px(p) > toast_box[2] * toast_box[3] / 2 && playing(p) >= 1;
    });
    ASSERT_TRUE(told) << s->log() << (last ? keep(*last, "videos-damaged-sound-last.png") : "");
    const std::string told_png = keep(*told, "videos-damaged-sound.png");
    const double at = playing(*told);
    EXPECT_GE(at, 1) << "said once the sound fails" << told_png;
    // The picture goes on past where the sound failed.
    auto later = capture_until(*s, win->id, [&](const compipc::Picture& p) { return playing(p) >= at + 2; });
    EXPECT_TRUE(later) << "the picture plays on" << told_png;
}

TEST(Videos_End_To_End, CarriesOnFromItsPlaceAndStartsOverWhenAsked) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path clip = s->dir.path / "clip.mkv";
    const std::string made =
        avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=60", "-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=60", "-c:v", "libx264", "-g", "10", "-pix_fmt",
                                  "yuv420p", "-c:a", "aac", clip.string()});
    ASSERT_EQ(made, "");
    // The frames of the first seconds and of 0:40 on, as ffmpeg decodes them.
    std::vector<double> times;
    for (double t = 0; t <= 8; t += 0.5) times.push_back(t);
    const std::size_t at40 = times.size();
    for (double t = 40; t <= 50; t += 0.5) times.push_back(t);
    const std::vector<std::vector<std::uint8_t>> frames = ffmpeg_frames(clip, s->dir.path, times);
    ASSERT_EQ(frames.size(), times.size());

    const fs::path state = s->dir.path / "state";
    const std::string fp = veska_videos::fingerprint(clip.string());
    ASSERT_EQ(fp.size(), 16u);
    const fs::path place = state / "tanvo" / "videos" / "places" / (fp + ".conf");
    write_file(place, "path=" + clip.string() +
                          "\ntitle=clip\nat=40.000\nduration=60.000\nwhen=1\nsub-delay=0.000\n"
                          "audio-delay=0.000\nsid=\naid=\n");

    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE(run_player(*s, clip, state, bus->address, error)) << error;
    auto win = wait_window(*s, "tanvo-videos");
    ASSERT_TRUE(win) << s->log();
    // The pointer rests where the toast shows.
    (void)compipc::command(
        s->ipc, "seat move " + std::to_string(win->x + win_w / 2) + " " + std::to_string(win->y + start_over[1]));
    const auto fitted = [&](const compipc::Picture& p) { return p.w == win_w && p.h == win_h; };
    // The toast: a grey panel over the bottom of the picture, where ffmpeg's frame has none.
    const auto toast_px = [&](const compipc::Picture& p) {
        return count_like(p, toast_box[0], toast_box[1], toast_box[2], toast_box[3], {70, 70, 70, 255}, 14);
    };
    // The first picture comes with the toast over it.
    auto first = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return fitted(p) && best_of(p, frames).second > 0.9 && toast_px(p) > toast_box[2] * toast_box[3] / 2;
    });
    ASSERT_TRUE(first) << s->log();
    const std::string first_png = keep(*first, "videos-carry-on.png");
    EXPECT_EQ(first->w, win_w) << "fitted: a 320 × 240 video widened to 640" << first_png;
    EXPECT_EQ(first->h, win_h) << first_png;
    const auto [which, like] = best_of(*first, frames);
    EXPECT_GE(which, at40) << "the picture of about 0:40, not of the start: " << times[which] << " s" << first_png;
    EXPECT_GT(like, 0.9) << first_png;
    EXPECT_GT(toast_px(*first), toast_box[2] * toast_box[3] / 2) << "the Carrying on toast" << first_png;

    // Start Over, clicked once through the seat while the toast shows. The picture keeps
    // changing, so the window's place is read again from a fresh listing rather than after it
    // settles.
    const auto started_over = [&](const compipc::Picture& p) {
        const auto [i, l] = best_of(p, frames);
        return i < at40 && l > 0.9;
    };
    auto placed = wait_window(*s, "tanvo-videos");
    ASSERT_TRUE(placed);
    ASSERT_TRUE(seat_click(*s, placed->x + start_over[0], placed->y + start_over[1]));
    std::optional<compipc::Picture> over = capture_until(*s, win->id, started_over);
    ASSERT_TRUE(over) << s->log();
    const std::string over_png = keep(*over, "videos-start-over.png");
    EXPECT_LT(best_of(*over, frames).first, at40) << "the first seconds" << over_png;
    auto no_toast = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return toast_px(p) < toast_box[2] * toast_box[3] / 8; }, 10s);
    EXPECT_TRUE(no_toast && toast_px(*no_toast) < toast_box[2] * toast_box[3] / 8)
        << "the toast goes with its action" << over_png;
    // The picture goes on moving from there.
    auto later = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        const auto [i, l] = best_of(p, frames);
        return i < at40 && l > 0.9 && times[i] > times[best_of(*over, frames).first];
    });
    EXPECT_TRUE(later) << over_png;

    // Space pauses; the pause saves the place, from the start this near it.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    std::string saved;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space").has_value());
    testkit::wait_for(
        [&] {
            saved = file_text(place);
            return saved.find("\nat=0.000\n") != std::string::npos;
        },
        60s);
    EXPECT_NE(saved.find("\nat=0.000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("path=" + clip.string() + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("title=clip\n"), std::string::npos) << saved;

    // A second start hands its file to this player, which opens it, and ends without a window.
    const fs::path other = s->dir.path / "other clip.mkv";
    fs::copy_file(clip, other);
    auto second = second_start(bus->address, other);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->exit.exited && second->exit.code == 0) << second->err;
    EXPECT_EQ(second->err, "") << "no window of its own was tried";
    EXPECT_TRUE(wait_window_titled(*s, "tanvo-videos", "other clip.mkv \u2014 Videos")) << s->log();
}

// The controls bar over a playing clip: the pointer over the window shows it along the
// bottom (where the picture has none of its colours), and its pause button clicked through
// the seat pauses, which saves the place.
TEST(Videos_End_To_End, ThePointerShowsTheControlsBarAndItsPauseButtonPauses) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path clip = s->dir.path / "bar clip.mkv";
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=120", "-c:v",
                                        "libx264", "-g", "10", "-pix_fmt", "yuv420p", clip.string()}),
              "");
    const auto frames = ffmpeg_frames(clip, s->dir.path, {1});
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<std::uint8_t>& frame = frames[0];
    const fs::path state = s->dir.path / "state";
    const fs::path place = state / "tanvo" / "videos" / "places" / (veska_videos::fingerprint(clip.string()) + ".conf");
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE(run_player(*s, clip, state, bus->address, error)) << error;
    auto win = wait_window(*s, "tanvo-videos");
    ASSERT_TRUE(win) << s->log();
    // The bar of a 640 × 480 window: 608 wide at (16, 412), 52 high. Its middle strip (between
    // the buttons, over the seek bar) is sampled against the frame, which is static there.
    const veska_videos::Bar_Place bar = veska_videos::bar_place(win_w, win_h);
    const auto bar_share = [&](const compipc::Picture& p) {
        if (p.w != win_w || p.h != win_h) return 0.0;
        int other = 0, all = 0;
        for (int y = int(bar.y) + 6; y < int(bar.y) + 46; y += 2)
            for (int x = int(bar.x) + 60; x < int(bar.x + bar.width) - 60; x += 4) {
                const std::uint8_t* q = frame.data() + (std::size_t(y) * win_w + std::size_t(x)) * 4;
                other += distance(p.at(x, y), Rgba{q[0], q[1], q[2], 255}) > 48;
                ++all;
            }
        return double(other) / all;
    };
    // Above it the picture's still colour bars show as ffmpeg decodes them once the window
    // is fitted: the bar keeps to its place.
    const auto picture_share = [&](const compipc::Picture& p) {
        if (p.w != win_w || p.h != win_h) return 0.0;
        int like = 0, all = 0;
        for (int x = 20; x < win_w - 20; x += 4, ++all) {
            const std::uint8_t* q = frame.data() + (std::size_t(60) * win_w + std::size_t(x)) * 4;
            like += distance(p.at(x, 60), Rgba{q[0], q[1], q[2], 255}) <= 48;
        }
        return double(like) / all;
    };
    const auto both = [&](const compipc::Picture& p) { return bar_share(p) > 0.6 && picture_share(p) > 0.8; };
    const auto fitted_bar = both;
    std::optional<compipc::Picture> shown;
    for (int attempt = 0; attempt < 5 && !(shown && both(*shown)); ++attempt) {
        auto placed = wait_window(*s, "tanvo-videos");
        ASSERT_TRUE(placed);
        (void)compipc::command(s->ipc, "seat move " + std::to_string(placed->x + win_w / 2 + attempt * 7) + " " +
                                           std::to_string(placed->y + int(bar.y) + 26));
        shown = capture_until(*s, win->id, both, 10s);
    }
    ASSERT_TRUE(shown) << s->log();
    const std::string png = keep(*shown, "videos-controls-bar.png");
    EXPECT_GT(bar_share(*shown), 0.6) << "the bar over the picture" << png;
    EXPECT_GT(picture_share(*shown), 0.8) << "the picture above the bar as ffmpeg has it" << png;

    // The pause button is the first of the bar (no previous video); a click that goes astray
    // on a loaded machine is tried again, but only after long enough that a late pause is not
    // toggled back by the retry.
    std::string saved;
    for (int attempt = 0; attempt < 4 && saved.find("path=") == std::string::npos; ++attempt) {
        auto placed = wait_window(*s, "tanvo-videos");
        ASSERT_TRUE(placed);
        ASSERT_TRUE(seat_click(*s, placed->x + int(bar.x) + 26, placed->y + int(bar.y) + 26));
        testkit::wait_for(
            [&] {
                saved = file_text(place);
                return saved.find("path=") != std::string::npos;
            },
            30s);
    }
    EXPECT_NE(saved.find("path=" + clip.string() + "\n"), std::string::npos) << "paused: the place is saved" << saved;

    // The More button (fourth from the right) opens its menu above the bar. The picture is
    // paused, so the menu's place is compared with a capture from before the click.
    auto before = capture_until(*s, win->id, fitted_bar);
    ASSERT_TRUE(before);
    keep(*before, "videos-paused.png");
    const auto menu_share = [&](const compipc::Picture& p) {
        if (p.w != win_w || p.h != win_h) return 0.0;
        int other = 0, all = 0;
        for (int y = int(bar.y) - 30; y < int(bar.y) - 8; y += 2)
            for (int x = win_w - 200; x < win_w - 40; x += 4) {
                other += distance(p.at(x, y), before->at(x, y)) > 48;
                ++all;
            }
        return double(other) / all;
    };
    std::optional<compipc::Picture> menu;
    for (int attempt = 0; attempt < 5 && !(menu && menu_share(*menu) > 0.6); ++attempt) {
        auto placed = wait_window(*s, "tanvo-videos");
        ASSERT_TRUE(placed);
        ASSERT_TRUE(seat_click(*s, placed->x + int(bar.x + bar.width) - 99, placed->y + int(bar.y) + 26));
        menu = capture_until(*s, win->id, [&](const compipc::Picture& p) { return menu_share(p) > 0.6; }, 10s);
    }
    ASSERT_TRUE(menu) << s->log();
    const std::string menu_png = keep(*menu, "videos-more-menu.png");
    EXPECT_GT(menu_share(*menu), 0.6) << "the menu over the picture" << menu_png;
}

// The seek bar's track in a window of w × h: its left edge and width, from the player's own
// view laid out with the theme the player reads.
std::array<float, 2> seek_track(float w, float h, const fs::path& config) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    veska_videos::State st;
    veska_videos::Player pl;
    st.player = &pl;
    st.loaded = true;
    st.paused = true;
    st.duration = 120;
    st.tracks = {{.kind = veska_videos::Track_Kind::Video, .id = 1}};
    st.theme = veskatheme::tanvo_theme();
    veska::Ui ui{std::pmr::get_default_resource()};
    ui.tree.viewport = {w, h};
    veska::build_begin(ui);
    veska::input_view_begin(ui);
    veska_videos::view(st, veska::Ui_Of<veska_videos::Msg>{&ui});
    veska::build_finish(ui);
    veska::layout(ui, {w, h});
    st.player = nullptr;
    const veska::Node_Data* d = veska::node_get(ui.tree, veska_test::find_named(ui.tree, "Where in the video"));
    return d ? std::array<float, 2>{d->abs.x, d->abs.w} : std::array<float, 2>{};
}

// The application id of the window the compositor lists as focused; empty when none.
std::string focused_app(Session& s) {
    auto reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS);
    if (!reply) return {};
    json::Doc doc(*reply);
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(doc.root(), i, n, w) {
        if (yyjson_get_bool(yyjson_obj_get(w, "focused"))) return json::str(w, "app_id");
    }
    return {};
}

TEST(Videos_End_To_End, TheSeekPreviewShowsItsCellsKeyframeAndASecondStartRaisesTheWindow) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path clip = s->dir.path / "films" / "preview clip.mkv";
    fs::create_directories(clip.parent_path());
    // A keyframe every 2 s: the pictures of two neighbouring cells are the same.
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=120", "-c:v",
                                        "libx264", "-g", "20", "-keyint_min", "20", "-sc_threshold", "0", "-pix_fmt",
                                        "yuv420p", clip.string()}),
              "");
    const auto [track_x, track_w] = seek_track(win_w, win_h, s->comp->config);
    ASSERT_GT(track_w, 60) << "the seek bar found in the player's own layout";
    const int hover_x = int(std::ceil(track_x + track_w / 2));
    const int cell = veska_videos::preview_cell((hover_x - track_x) / track_w);
    EXPECT_GE(cell, 119);
    EXPECT_LE(cell, 121) << "half the seek bar";
    const double key_time = std::floor(veska_videos::cell_time(cell, 120) / 2) * 2;
    // ffmpeg's keyframes about that time at the preview's size (192 × 144 for a 4:3 video).
    constexpr int pw = 192, ph = 144;
    std::vector<std::pair<double, std::vector<std::uint8_t>>> keys;
    for (double t = key_time - 6; t <= key_time + 6; t += 2) {
        const fs::path raw = s->dir.path / ("preview-" + std::to_string(int(t)) + ".rgba");
        ASSERT_EQ(avprobe::testing::ffmpeg({"-ss", std::to_string(t), "-i", clip.string(), "-frames:v", "1", "-vf",
                                            "scale=192:144", "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()}),
                  "");
        std::ifstream in(raw, std::ios::binary);
        keys.emplace_back(t, std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}});
        ASSERT_EQ(keys.back().second.size(), std::size_t(pw) * ph * 4);
    }
    // The preview panel's picture, where the bar puts it for the pointer's x.
    const auto [panel_x, panel_y] = veska_videos::preview_place(win_w, win_h, float(hover_x), pw, ph);
    const int px = int(panel_x) + 4, py = int(panel_y) + 4;
    // The share of the counter's samples (the digits testsrc draws) that match a keyframe.
    const auto like = [&](const compipc::Picture& p, const std::vector<std::uint8_t>& f) {
        if (p.w != win_w || p.h != win_h) return 0.0;
        int same = 0, all = 0;
        for (int y = 51; y < 93; ++y)
            for (int x = 129; x < 177; ++x, ++all) {
                const std::uint8_t* q = f.data() + (std::size_t(y) * pw + std::size_t(x)) * 4;
                same += distance(p.at(px + x, py + y), Rgba{q[0], q[1], q[2], 255}) <= 60;
            }
        return double(same) / all;
    };
    const auto best = [&](const compipc::Picture& p) {
        std::pair<double, double> b{-1, 0};
        for (const auto& [t, f] : keys)
            if (const double l = like(p, f); l > b.second) b = {t, l};
        return b;
    };

    const fs::path state = s->dir.path / "state";
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE(run_player(*s, clip, state, bus->address, error)) << error;
    auto win = wait_window(*s, "tanvo-videos");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(capture_until(*s, win->id, [&](const compipc::Picture& p) { return p.w == win_w; })) << s->log();
    // Paused, the controls stay: the pointer rests over the seek bar's half.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string status =
            testkit::run({"playerctl", "-p", "tanvovideos", "status"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address})
                .output;
        if (status == "Paused\n") break;
        (void)testkit::run({"playerctl", "-p", "tanvovideos", "pause"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address});
        testkit::wait_for(
            [&] {
                return testkit::run({"playerctl", "-p", "tanvovideos", "status"},
                                    {"DBUS_SESSION_BUS_ADDRESS=" + bus->address})
                           .output == "Paused\n";
            },
            5s);
    }
    const veska_videos::Bar_Place bar = veska_videos::bar_place(win_w, win_h);
    std::optional<compipc::Picture> shown;
    const auto previewed = [&](const compipc::Picture& p) {
        return best(p).first == key_time && best(p).second > 0.85;
    };
    for (int attempt = 0; attempt < 5 && !(shown && previewed(*shown)); ++attempt) {
        auto placed = wait_window(*s, "tanvo-videos");
        ASSERT_TRUE(placed);
        // Into the bar from below its middle, then onto the point: the row sees the pointer arrive.
        (void)compipc::command(s->ipc, "seat move " + std::to_string(placed->x + hover_x) + " " +
                                           std::to_string(placed->y + int(bar.y) + 40));
        (void)compipc::command(s->ipc, "seat move " + std::to_string(placed->x + hover_x) + " " +
                                           std::to_string(placed->y + int(bar.y) + 26));
        shown = capture_until(*s, win->id, previewed, 10s);
    }
    ASSERT_TRUE(shown) << s->log();
    const std::string png = keep(*shown, "videos-seek-preview.png");
    const auto [t, l] = best(*shown);
    EXPECT_EQ(t, key_time) << "the keyframe of cell " << cell << png;
    EXPECT_GT(l, 0.85) << png;

    // "P": the video alone in the screen's bottom right corner, 400 × 300 for a 4:3 video,
    // 24 from both edges, with the colour bars ffmpeg draws along its top; the window goes.
    const std::string first_frame_raw = (s->dir.path / "pip.rgba").string();
    ASSERT_EQ(avprobe::testing::ffmpeg({"-i", clip.string(), "-frames:v", "1", "-vf", "scale=400:300", "-f", "rawvideo",
                                        "-pix_fmt", "rgba", first_frame_raw}),
              "");
    const std::string pip_frame = file_text(first_frame_raw);
    ASSERT_EQ(pip_frame.size(), 400u * 300 * 4);
    const int pip_x = s->out_w - 24 - 400, pip_y = s->out_h - 24 - 300;
    const auto in_corner = [&](const compipc::Picture& p) {
        if (p.w != s->out_w || p.h != s->out_h) return 0.0;
        int like = 0, all = 0;
        for (int x = 20; x < 380; x += 4, ++all) {
            const auto* q = reinterpret_cast<const std::uint8_t*>(pip_frame.data()) + (std::size_t(40) * 400 + x) * 4;
            like += distance(p.at(pip_x + x, pip_y + 40), Rgba{q[0], q[1], q[2], 255}) <= 48;
        }
        return double(like) / all;
    };
    compipc::Picture corner;
    for (int attempt = 0; attempt < 5 && in_corner(corner) <= 0.8; ++attempt) {
        (void)compipc::command(s->ipc, "focus id:" + std::to_string(win->id));
        (void)compipc::command(s->ipc, "seat key-in focused p");
        testkit::wait_for(
            [&] {
                corner = compipc::capture(s->ipc, "out HEADLESS-1 0").value_or(compipc::Picture{});
                return in_corner(corner) > 0.8;
            },
            10s);
    }
    ASSERT_GT(in_corner(corner), 0.8) << "the picture in its corner" << keep(corner, "videos-pip.png") << s->log();
    keep(corner, "videos-pip.png");
    // A double click on it brings the window back.
    std::optional<Window> back;
    for (int attempt = 0; attempt < 5 && !back; ++attempt) {
        ASSERT_TRUE(seat_click(*s, pip_x + 200, pip_y + 200));
        ASSERT_TRUE(seat_click(*s, pip_x + 200, pip_y + 200));
        back = wait_window(*s, "tanvo-videos", 1, 10s);
    }
    ASSERT_TRUE(back) << s->log();

    // Another window takes the focus; a second start with a file brings the player forward.
    auto other_client = comptest::connect(*s->comp);
    ASSERT_TRUE(other_client);
    auto other = comptest::open_window(*other_client, "stand-in", 300, 200);
    ASSERT_TRUE(other);
    ASSERT_TRUE(testkit::wait_for([&] {
        other_client->dispatch_once(50);
        return focused_app(*s) == "stand-in";
    })) << s->log();
    const fs::path next = s->dir.path / "elsewhere" / "handed over.mkv";
    fs::create_directories(next.parent_path());
    fs::copy_file(clip, next);
    auto second = second_start(bus->address, next);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->exit.exited && second->exit.code == 0) << second->err;
    EXPECT_TRUE(wait_window_titled(*s, "tanvo-videos", "handed over.mkv \u2014 Videos")) << s->log();
    EXPECT_TRUE(testkit::wait_for([&] {
        other_client->dispatch_once(50);
        return focused_app(*s) == "tanvo-videos";
    })) << "the compositor focused the player: "
        << focused_app(*s) << s->log();
}

// The empty window offers the video left at 0:30 as a Continue Watching card, with a
// picture the helper's still mode made of that place (and kept beside it); a click on the
// card carries on with the video.
TEST(Videos_End_To_End, ContinueWatchingShowsThePlaceWithItsPictureAndOpensIt) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path clip = s->dir.path / "films" / "left off.mkv";
    fs::create_directories(clip.parent_path());
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=60", "-c:v",
                                        "libx264", "-g", "10", "-pix_fmt", "yuv420p", clip.string()}),
              "");
    const fs::path state = s->dir.path / "state";
    const fs::path places = state / "tanvo" / "videos" / "places";
    const std::string fp = veska_videos::fingerprint(clip.string());
    write_file(places / (fp + ".conf"), "path=" + clip.string() + "\ntitle=\nat=30.000\nwhen=1\n");
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE(run_player(*s, {}, state, bus->address, error)) << error;
    auto win = wait_window(*s, "tanvo-videos");
    ASSERT_TRUE(win) << s->log();
    // testsrc's yellow and cyan bars in the card: nowhere else in the dark window.
    const auto bars = [](const compipc::Picture& p) {
        return count_like(p, 0, 0, p.w, p.h, {255, 255, 0, 255}, 40) +
               count_like(p, 0, 0, p.w, p.h, {0, 255, 255, 255}, 40);
    };
    auto card = capture_until(*s, win->id, [&](const compipc::Picture& p) { return bars(p) > 165 * 124 / 6; }, 60s);
    ASSERT_TRUE(card) << s->log();
    const std::string png = keep(*card, "videos-continue-watching.png");
    EXPECT_TRUE(fs::exists(places / (fp + ".png"))) << "the picture kept beside the place" << png;
    EXPECT_NE(file_text(places / (fp + ".conf")).find("\nduration=60.000\n"), std::string::npos)
        << "the length the still run reported, appended" << file_text(places / (fp + ".conf"));
    // The middle of the picture, from where its yellow lies.
    int x0 = card->w, x1 = 0, y0 = card->h, y1 = 0;
    for (int y = 0; y < card->h; ++y)
        for (int x = 0; x < card->w; ++x)
            if (distance(card->at(x, y), {255, 255, 0, 255}) <= 40) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    ASSERT_LT(x0, x1) << png;
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        auto placed = wait_window(*s, "tanvo-videos");
        ASSERT_TRUE(placed);
        ASSERT_TRUE(seat_click(*s, placed->x + (x0 + x1) / 2, placed->y + (y0 + y1) / 2));
        opened = wait_window_titled(*s, "tanvo-videos", "left off.mkv \u2014 Videos", 1, 10s).has_value();
    }
    EXPECT_TRUE(opened) << "the card carried on with the video" << s->log();
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            const std::string at = testkit::run({"playerctl", "-p", "tanvovideos", "position"},
                                                {"DBUS_SESSION_BUS_ADDRESS=" + bus->address})
                                       .output;
            return std::atof(at.c_str()) >= 29;
        },
        30s))
        << "from its place";
}

}  // namespace

}  // namespace videos_e2e_test
