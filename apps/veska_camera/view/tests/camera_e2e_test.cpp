// The camera end to end on the project's compositor with ffmpeg's test picture as the
// camera: the window shows it live and mirrored (ffmpeg's own frame flipped left to right),
// Space through the seat takes a photo into ~/Bilder/Camera (as user-dirs.dirs names the
// Pictures folder) that is not mirrored, with the shutter sound asked of pw-play, and the
// last-shot thumbnail shows in the bar; Blur chosen in the Effects popover (Ctrl+E) blurs
// the background behind a stand-in person finder's person, and Picture puts the built-in
// looks there, chosen by their tiles; Keep me in frame zooms onto the person; the settings
// popover (Ctrl+,) switches the mirror.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/picture/image.hpp"

using namespace e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int frame_w = 1280, frame_h = 720;
constexpr const char* source = "testsrc2=size=1280x720:rate=30";
// The window is 960 × 660: the preview above the 104-high bar is 960 × 556, so the frame
// is shown at 3/4 of its size, 960 × 540, 8 rows below the top.
constexpr float scale = 0.75f;
constexpr int top = 8;
// A row of the frame that the grey box never reaches (it rises from the bottom every four
// seconds up to row 360, hiding up to 18 of a lower row's 64 points in a photo taken then):
// only the six still colour bars (red, green, yellow, blue, magenta, cyan), the thin line
// turning about the centre and the moving dots cross it, at most 5 of its points at a time.
constexpr int bars_row = 244;

std::vector<std::uint8_t> ffmpeg_frame(const fs::path& dir) {
    const fs::path raw = dir / "frame.rgba";
    const std::string cmd = std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i ") + source +
                            " -frames:v 1 -f rawvideo -pix_fmt rgba '" + raw.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Rgba frame_at(const std::vector<std::uint8_t>& f, int x, int y) {
    const std::uint8_t* p = f.data() + (std::size_t(y) * frame_w + std::size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Of 64 points along the bars row, how many the picture shows as the frame has them (or
// flipped left to right); `at` reads the picture at a frame position.
template <class At>
int bars_matching(const std::vector<std::uint8_t>& f, At at, bool flipped) {
    int n = 0;
    for (int i = 0; i < 64; ++i) {
        const int fx = 10 + i * (frame_w - 20) / 63;
        n += distance(at(fx), frame_at(f, flipped ? frame_w - 1 - fx : fx, bars_row)) <= 40;
    }
    return n;
}

int screen_bars(const compipc::Picture& p, const std::vector<std::uint8_t>& f, bool flipped) {
    return bars_matching(
        f, [&](int fx) { return p.at(int(float(fx) * scale), top + int(float(bars_row) * scale)); }, flipped);
}

// The bar's left part, where the last shot's thumbnail sits.
int thumb_ink(const compipc::Picture& p) {
    return count_unlike(p, 0, 556, 200, 104, {0, 0, 0, 255}, 40);
}

// "Photo YYYY-MM-DD HH.MM.SS.jpg".
bool dated(std::string_view name) {
    constexpr std::string_view form = "Photo 0000-00-00 00.00.00.jpg";
    if (name.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == '0' ? name[i] < '0' || name[i] > '9' : name[i] != form[i]) return false;
    return true;
}

std::vector<fs::path> photos(const fs::path& dir) {
    std::vector<fs::path> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".jpg") r.push_back(e.path());
    return r;
}

std::string host_path() {
    const char* p = std::getenv("PATH");
    return p ? p : "/usr/bin:/bin";
}

// The camera in the session with the test picture as its camera, its window focused.
std::optional<Window> start_camera(Session& s, const fs::path& home, std::vector<std::string> env, std::string& error,
                                   std::string_view camera_source = source) {
    env.insert(env.end(),
               {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
                "HOME=" + home.string(), "TANVO_CAMERA_SOURCE=lavfi:" + std::string(camera_source)});
    if (!run_app(s, {(bin_dir() / "tanvo-camera").string()}, env, error)) return std::nullopt;
    auto win = wait_window(s, "tanvo-camera");
    if (!win) {
        error = "no window\n" + s.log();
        return std::nullopt;
    }
    if (!compipc::command(s.ipc, "focus id:" + std::to_string(win->id))) {
        error = "no focus";
        return std::nullopt;
    }
    return win;
}

TEST(Camera_End_To_End, LiveTestPictureMirroredAndSpaceTakesAPhotoIntoThePicturesFolder) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = dark\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const std::vector<std::uint8_t> frame = ffmpeg_frame(s->dir.path);
    ASSERT_EQ(frame.size(), std::size_t(frame_w) * frame_h * 4) << "ffmpeg's own frame of the test source";

    const fs::path home = s->dir.path / "home";
    const fs::path shims = s->dir.path / "shims";
    const fs::path played = s->dir.path / "played";
    fs::create_directories(home);
    write_file(s->comp->config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    fs::create_directories(shims);
    write_file(shims / "pw-play", "#!/bin/sh\necho \"$1\" >> '" + played.string() + "'\n");
    fs::permissions(shims / "pw-play", fs::perms::owner_all);
    auto win = start_camera(*s, home, {"TANVO_CAMERA_AUDIO=none", "PATH=" + shims.string() + ":" + host_path()}, error);
    ASSERT_TRUE(win) << error;

    auto live =
        capture_until(*s, win->id, [&](const compipc::Picture& p) { return screen_bars(p, frame, true) >= 56; });
    ASSERT_TRUE(live) << s->log();
    const std::string live_png = keep(*live, "camera-live.png");
    EXPECT_EQ(live->w, 960);
    EXPECT_EQ(live->h, 660);
    EXPECT_GE(screen_bars(*live, frame, true), 56) << "the picture is mirrored on screen: " << live_png;
    EXPECT_LE(screen_bars(*live, frame, false), 16) << live_png;
    EXPECT_EQ(count_unlike(*live, 0, 0, 960, top - 1, {0, 0, 0, 255}, 20), 0)
        << "black above the picture: " << live_png;
    EXPECT_EQ(thumb_ink(*live), 0) << "no last shot yet: " << live_png;

    const fs::path folder = home / "Bilder" / "Camera";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space").has_value());
    auto home_files = [&] {
        std::string r;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(home, ec)) r += e.path().string() + "\n";
        return r;
    };
    auto shot = [&](const char* name) {
        auto p = capture_window(*s, win->id);
        return p ? keep(*p, name) : std::string("no capture");
    };
    ASSERT_TRUE(testkit::wait_for([&] { return !photos(folder).empty(); }, 30s))
        << s->log() << home_files() << shot("camera-no-photo.png");
    std::vector<fs::path> taken;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            taken = photos(folder);
            std::error_code ec;
            return taken.size() == 1 && fs::file_size(taken[0], ec) > 1000;
        },
        30s));
    const std::string name = taken[0].filename().string();
    EXPECT_TRUE(dated(name)) << name;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "no temporary file left: " << e.path();

    // The photo is the scene as the camera sees it: not mirrored.
    std::ifstream in(taken[0], std::ios::binary);
    const std::vector<std::uint8_t> jpeg{std::istreambuf_iterator<char>(in), {}};
    auto img = veska::image_load(jpeg);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, frame_w);
    ASSERT_EQ(img->height, frame_h);
    auto photo_at = [&](int fx) {
        const std::uint8_t* p = img->pixels.data() + (std::size_t(bars_row) * frame_w + std::size_t(fx)) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_GE(bars_matching(frame, photo_at, false), 56);
    EXPECT_LE(bars_matching(frame, photo_at, true), 16);

    // The shutter sound went to the first player with the theme's sound.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(played); }, 10s));
    EXPECT_EQ(file_text(played), "/usr/share/sounds/freedesktop/stereo/camera-shutter.oga\n");
    EXPECT_TRUE(fs::exists("/usr/share/sounds/freedesktop/stereo/camera-shutter.oga"));

    // Once the flash is over: the live picture again, and the thumbnail beside the shutter.
    auto after = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) { return thumb_ink(p) > 1500 && screen_bars(p, frame, true) >= 56; }, 20s);
    ASSERT_TRUE(after);
    const std::string after_png = keep(*after, "camera-last-shot.png");
    EXPECT_GT(thumb_ink(*after), 1500) << "the last-shot thumbnail shows: " << after_png;
    EXPECT_GE(screen_bars(*after, frame, true), 56) << "still live: " << after_png;

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q").has_value());
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

// The shutter in the bar: its mark at the centre and 20 pixels right of it (inside the
// 60-wide black gap around the mark): a 54-wide disc covers both, the 26-wide square of a
// running recording only the centre.
struct Shutter_Look {
    Rgba centre, side;
};
Shutter_Look shutter_look(const compipc::Picture& p) {
    return {p.at(480, 608), p.at(500, 608)};
}
// The theme's danger colour on black: a light red.
bool red(Rgba c) {
    return c[0] > 150 && c[0] - c[1] > 70 && c[0] - c[2] > 70;
}

TEST(Camera_End_To_End, CtrlTwoThenSpaceRecordsAVideoWithSoundIntoTheVideosFolder) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path home = s->dir.path / "home";
    fs::create_directories(home);
    write_file(s->comp->config / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    auto win = start_camera(*s, home, {"TANVO_CAMERA_AUDIO=lavfi:sine=frequency=440:sample_rate=48000"}, error);
    ASSERT_TRUE(win) << error;
    auto shot = [&](const char* name) {
        auto p = capture_window(*s, win->id);
        return p ? keep(*p, name) : std::string("no capture");
    };
    auto until = [&](auto ok, std::chrono::seconds d = 30s) {
        auto p = capture_until(*s, win->id, ok, d);
        return p && ok(*p);
    };
    ASSERT_TRUE(until([](const compipc::Picture& p) {
        return shutter_look(p).centre[0] > 200 && !red(shutter_look(p).centre);
    })) << "the photo shutter, lit once the picture is live: "
        << shot("camera-video-not-live.png");

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+2").has_value());
    ASSERT_TRUE(until([](const compipc::Picture& p) {
        return red(shutter_look(p).centre) && red(shutter_look(p).side);
    })) << "the record shutter: "
        << shot("camera-video-mode.png");
    EXPECT_NE(e2e::file_text(s->comp->config / "tanvo" / "camera.conf").find("mode = video"), std::string::npos);

    const fs::path folder = home / "Filme" / "Camera";
    auto entries = [&] {
        std::vector<fs::path> r;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) r.push_back(e.path());
        return r;
    };
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space").has_value());
    ASSERT_TRUE(until([](const compipc::Picture& p) {
        return red(shutter_look(p).centre) && !red(shutter_look(p).side);
    })) << "the stop shutter: "
        << shot("camera-video-no-stop.png");
    // The encoder is writing its hidden file inside the folder.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            std::error_code ec;
            for (const fs::path& e : entries())
                if (e.filename().string().starts_with(".") && fs::file_size(e, ec) > 0) return true;
            return false;
        },
        30s))
        << s->log();
    std::this_thread::sleep_for(2s);  // the video's own length
    if (auto p = capture_window(*s, win->id)) {
        const std::string png = keep(*p, "camera-recording.png");
        EXPECT_EQ(thumb_ink(*p), 0) << "the first shot of the run shows once it is kept: " << png;
    }

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space").has_value());
    ASSERT_TRUE(until([](const compipc::Picture& p) { return red(shutter_look(p).side); }, 40s))
        << "the record shutter again once the video is kept: " << shot("camera-video-not-kept.png");
    EXPECT_TRUE(until([](const compipc::Picture& p) { return thumb_ink(p) > 1500; }, 10s))
        << "the video's first frame as the last shot: " << shot("camera-video-no-thumb.png");
    std::vector<fs::path> left = entries();
    ASSERT_EQ(left.size(), 1u);
    const std::string name = left[0].filename().string();
    EXPECT_TRUE(name.starts_with("Video ") && name.ends_with(".mp4")) << name;
    auto streams = spawn::output_of(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", left[0].string()});
    ASSERT_TRUE(streams);
    EXPECT_EQ(*streams, "h264\naac\n");
    auto length = spawn::output_of(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", left[0].string()});
    ASSERT_TRUE(length);
    EXPECT_GE(std::atof(length->c_str()), 1.5) << *length;
    const std::string bytes = e2e::file_text(left[0]);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "seekable: the index first";

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q").has_value());
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

// A camera that another program holds: the problem block with the reason in words, and
// Try Again (which holds the focus from the start) brings the picture once the camera is free.
TEST(Camera_End_To_End, ABusyCameraShowsWhyAndTryAgainBringsThePicture) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::vector<std::uint8_t> frame = ffmpeg_frame(s->dir.path);
    ASSERT_EQ(frame.size(), std::size_t(frame_w) * frame_h * 4);
    const fs::path home = s->dir.path / "home";
    const fs::path shims = s->dir.path / "shims";
    const fs::path free_flag = s->dir.path / "free";
    fs::create_directories(home);
    fs::create_directories(shims);
    const std::string real = spawn::find_in_path("ffmpeg");
    ASSERT_FALSE(real.empty());
    write_file(shims / "ffmpeg",
               "#!/bin/sh\n[ -e '" + free_flag.string() + "' ] && exec '" + real +
                   "' \"$@\"\necho '[video4linux2] /dev/video0: Device or resource busy' >&2\nexit 1\n");
    fs::permissions(shims / "ffmpeg", fs::perms::owner_all);
    auto win = start_camera(*s, home, {"PATH=" + shims.string() + ":" + host_path()}, error);
    ASSERT_TRUE(win) << error;

    // The camera badge in the middle of the black preview (its disc over the text and the
    // button), and no picture: the preview's top left corner stays black.
    auto busy = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_unlike(p, 440, 150, 80, 80, {0, 0, 0, 255}, 8) > 1000 &&
               count_unlike(p, 0, 0, 200, 100, {0, 0, 0, 255}, 8) == 0;
    });
    ASSERT_TRUE(busy) << s->log();
    const std::string busy_png = keep(*busy, "camera-busy.png");
    EXPECT_EQ(screen_bars(*busy, frame, true), 0) << busy_png;

    write_file(free_flag, "");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space").has_value());
    auto live =
        capture_until(*s, win->id, [&](const compipc::Picture& p) { return screen_bars(p, frame, true) >= 56; });
    ASSERT_TRUE(live && screen_bars(*live, frame, true) >= 56)
        << "live after Try Again: " << (live ? keep(*live, "camera-busy-still.png") : std::string("no capture"))
        << " (before: " << busy_png << ")";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+w").has_value());
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

// Squared steps between neighbouring pixels across a part of the preview: high for sharp
// edges, low once they are blurred.
double sharpness(const compipc::Picture& p, int x0, int x1) {
    double e = 0;
    for (int y = top + 20; y < top + 320; y += 2)  // above where the popover opens
        for (int x = x0; x + 1 < x1; ++x) {
            const Rgba a = p.at(x, y), b = p.at(x + 1, y);
            for (int c = 0; c < 3; ++c) e += double(a[c] - b[c]) * (a[c] - b[c]);
        }
    return e;
}

// The camera with a stand-in person finder answering the frame's left half as the person
// (on screen, mirrored, the right half), or with `lower` its lower half, showing SMPTE bars.
std::optional<Window> start_with_person(Session& s, const fs::path& home, std::vector<std::string> env,
                                        std::string& error, bool lower = false) {
    std::string mask(256 * 256, '\0');
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (lower ? y >= 128 : x < 128) mask[std::size_t(y * 256 + x)] = char(255);
    write_file(s.dir.path / "mask", mask);
    env.insert(env.end(), {"TANVO_CAMERA_AUDIO=none",
                           "TANVO_CAMSEG=" + (testkit::source_dir() / "apps/camfx/testing/stub_finder.sh").string(),
                           "CAMSEG_STUB=ready", "CAMSEG_STUB_MASK=" + (s.dir.path / "mask").string()});
    return start_camera(s, home, env, error, "smptebars=size=1280x720:rate=30");
}

// The SMPTE bars live in the preview: mirrored, the blue bar at its left. (Before the first
// camera frame, the window may show nothing but its fill, which is not black either.)
std::optional<compipc::Picture> live_picture(Session& s, const Window& win) {
    return capture_until(s, win.id, [](const compipc::Picture& p) {
        return count_like(p, 10, top + 20, 100, 200, {0, 0, 192, 255}, 40) > 19000 &&
               count_unlike(p, 0, top, 960, 540, {0, 0, 0, 255}, 20) > 300000;
    });
}

// Ctrl+E: the Effects popover above its button at the bar's right.
std::optional<compipc::Picture> open_effects(Session& s, const Window& win, const compipc::Picture& live) {
    auto shown = [&](const compipc::Picture& p) { return count_changed(live, p, 540, 200, 420, 340) > 3000; };
    if (!compipc::command(s.ipc, "seat key-in focused ctrl+e")) return std::nullopt;
    auto open = capture_until(s, win.id, shown);
    // The live picture never settles: the popover's pass is given a moment by capturing again.
    if (open && shown(*open)) open = capture_until(s, win.id, shown);
    return open && shown(*open) ? open : std::nullopt;
}

// The popover's top edge, where it first differs from the live picture at x = 900.
int popover_top(const compipc::Picture& open, const compipc::Picture& live) {
    int y = 200;
    while (y < 556 && distance(open.at(900, y), live.at(900, y)) < 30) ++y;
    return y;
}

// Blur chosen in the Effects popover through the seat: the picture's person half stays
// sharp and the other half is blurred; camera.conf keeps it.
TEST(Camera_End_To_End, BlurChosenInTheEffectsPopoverBlursTheBackgroundOnly) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path home = s->dir.path / "home";
    fs::create_directories(home);
    auto win = start_with_person(*s, home, {}, error);
    ASSERT_TRUE(win) << error;
    auto live = live_picture(*s, *win);
    ASSERT_TRUE(live) << s->log();
    const std::string before_png = keep(*live, "camera-fx-before.png");
    auto open = open_effects(*s, *win, *live);
    ASSERT_TRUE(open) << "the popover didn't open: " << keep(*capture_window(*s, win->id), "camera-fx-closed.png");
    const std::string open_png = keep(*open, "camera-fx-popover.png");

    // "Blur", the middle of the three segments near the popover's right end, 85 pixels
    // below its top edge.
    const int pop_top = popover_top(*open, *live);
    ASSERT_LT(pop_top, 500) << open_png;
    const double background_before = sharpness(*live, 0, 440), person_before = sharpness(*live, 520, 960);
    ASSERT_GT(background_before, 0) << before_png;
    auto blurred = [&](const compipc::Picture& p) { return sharpness(p, 0, 440) < background_before * 0.3; };
    std::optional<compipc::Picture> after;
    for (int attempt = 0; attempt < 3 && !(after && blurred(*after)); ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + 843, win->y + pop_top + 85));
        after = capture_until(*s, win->id, blurred, 20s);
    }
    ASSERT_TRUE(after) << s->log();
    const std::string after_png = keep(*after, "camera-fx-blurred.png");
    EXPECT_LT(sharpness(*after, 0, 440), background_before * 0.3) << "the background is blurred: " << after_png;
    EXPECT_GT(sharpness(*after, 520, 960), person_before * 0.9) << "the person stays sharp: " << after_png;
    EXPECT_NE(file_text(s->comp->config / "tanvo" / "camera.conf").find("effects_background = blur"),
              std::string::npos);

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q").has_value());
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

std::vector<std::uint8_t> solid_jpeg(Rgba c, int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = c[0];
        px[i + 1] = c[1];
        px[i + 2] = c[2];
        px[i + 3] = 255;
    }
    return veska::image_encode_jpeg(px, w, h, 95).value_or(std::vector<std::uint8_t>{});
}

// Picture chosen in the Effects popover: the built-in "studio" look shows behind the
// person, the tiles of the looks show in the popover, and a click on the Warm tile puts
// that look behind the person; camera.conf keeps the choice.
TEST(Camera_End_To_End, PictureBackgroundAndItsTiles) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path home = s->dir.path / "home";
    const fs::path looks = s->dir.path / "looks";
    fs::create_directories(home);
    fs::create_directories(looks);
    const Rgba orange{230, 120, 20, 255}, purple{120, 30, 160, 255};
    const auto studio = solid_jpeg(orange, 640, 360), warm = solid_jpeg(purple, 4000, 3000);
    write_file(looks / "studio.jpg", std::string(studio.begin(), studio.end()));
    write_file(looks / "warm.jpg", std::string(warm.begin(), warm.end()));
    auto win = start_with_person(*s, home, {"TANVO_CAMERA_BACKGROUNDS=" + looks.string()}, error);
    ASSERT_TRUE(win) << error;
    auto live = live_picture(*s, *win);
    ASSERT_TRUE(live) << s->log();
    auto open = open_effects(*s, *win, *live);
    ASSERT_TRUE(open) << "the popover didn't open: " << keep(*capture_window(*s, win->id), "camera-pic-closed.png");
    const int pop_top = popover_top(*open, *live);
    ASSERT_LT(pop_top, 500) << keep(*open, "camera-pic-popover.png");

    // The background half (0 to 440 across, above the popover) in one colour.
    auto behind = [&](Rgba c) {
        return [&, c](const compipc::Picture& p) {
            return count_like(p, 0, top + 20, 440, 300, c, 30) > 440 * 300 * 9 / 10;
        };
    };
    std::optional<compipc::Picture> pic;
    for (int attempt = 0; attempt < 3 && !(pic && behind(orange)(*pic)); ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + 902, win->y + pop_top + 85));
        pic = capture_until(*s, win->id, behind(orange), 20s);
    }
    ASSERT_TRUE(pic) << s->log();
    const std::string studio_png = keep(*pic, "camera-pic-studio.png");
    ASSERT_TRUE(behind(orange)(*pic)) << "studio behind the person: " << studio_png;
    EXPECT_LT(count_like(*pic, 540, top + 20, 420, 200, orange, 30), 1000) << "the person in front: " << studio_png;
    EXPECT_NE(file_text(s->comp->config / "tanvo" / "camera.conf").find("effects_background = picture"),
              std::string::npos);

    // The tiles, a row 125 pixels below the grown popover's top: Studio (chosen, framed) and
    // Warm show their looks once the tile job has made them; Calm and Dusk have no file.
    const int tiles_y = popover_top(*pic, *live) + 125;
    auto tiles_made = [&](const compipc::Picture& p) {
        return count_like(p, 553, tiles_y - 8, 40, 16, orange, 40) > 400 &&
               count_like(p, 617, tiles_y - 8, 40, 16, purple, 40) > 400;
    };
    auto tiles = capture_until(*s, win->id, tiles_made, 20s);
    ASSERT_TRUE(tiles);
    const std::string tiles_png = keep(*tiles, "camera-pic-tiles.png");
    ASSERT_TRUE(tiles_made(*tiles)) << tiles_png;
    EXPECT_EQ(count_like(*tiles, 681, tiles_y - 8, 40, 16, orange, 40) +
                  count_like(*tiles, 681, tiles_y - 8, 40, 16, purple, 40),
              0)
        << "Calm has no picture: " << tiles_png;

    std::optional<compipc::Picture> warm_behind;
    for (int attempt = 0; attempt < 3 && !(warm_behind && behind(purple)(*warm_behind)); ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + 637, win->y + tiles_y));
        warm_behind = capture_until(*s, win->id, behind(purple), 20s);
    }
    ASSERT_TRUE(warm_behind);
    const std::string warm_png = keep(*warm_behind, "camera-pic-warm.png");
    ASSERT_TRUE(behind(purple)(*warm_behind)) << "the Warm look behind the person: " << warm_png;
    EXPECT_NE(
        file_text(s->comp->config / "tanvo" / "camera.conf").find("effects_picture = " + (looks / "warm.jpg").string()),
        std::string::npos);

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q").has_value());
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

// "Keep me in frame" switched on in the Effects popover, with a person filling the frame's
// lower half: the view glides onto them (scale 0.725 from 0.275 down), so the bars' lower
// band rises into a part of the screen that showed the top bars.
TEST(Camera_End_To_End, KeepMeInFrameZoomsOntoThePerson) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path home = s->dir.path / "home";
    fs::create_directories(home);
    auto win = start_with_person(*s, home, {}, error, true);
    ASSERT_TRUE(win) << error;
    auto live = live_picture(*s, *win);
    ASSERT_TRUE(live) << s->log();
    // 60 % down the screen at the left: the top bars' blue (mirrored), before.
    const Rgba blue{0, 0, 192, 255};
    auto blue_there = [&](const compipc::Picture& p) { return count_like(p, 10, 300, 100, 40, blue, 40); };
    ASSERT_GT(blue_there(*live), 3600) << keep(*live, "camera-frame-before.png");
    auto open = open_effects(*s, *win, *live);
    ASSERT_TRUE(open) << "the popover didn't open: " << keep(*capture_window(*s, win->id), "camera-frame-closed.png");
    const int pop_top = popover_top(*open, *live);
    ASSERT_LT(pop_top, 500) << keep(*open, "camera-frame-popover.png");
    auto framed = [&](const compipc::Picture& p) { return blue_there(p) == 0; };
    ASSERT_TRUE(seat_click(*s, win->x + 567, win->y + pop_top + 190));
    auto after = capture_until(*s, win->id, framed);
    ASSERT_TRUE(after) << s->log();
    const std::string after_png = keep(*after, "camera-frame-zoomed.png");
    EXPECT_TRUE(framed(*after)) << "the lower band where the top bars were: " << after_png;
    EXPECT_NE(file_text(s->comp->config / "tanvo" / "camera.conf").find("effects_framing = true"), std::string::npos);

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q").has_value());
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

// Ctrl+, opens the settings popover; switching "Mirror the picture" off through the seat
// shows the picture the right way round at once, and camera.conf keeps it. SMPTE bars: blue
// at the left end of the top row mirrored, grey the right way round.
TEST(Camera_End_To_End, SettingsPopoverMirrorSwitch) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path home = s->dir.path / "home";
    fs::create_directories(home);
    auto win = start_camera(*s, home, {"TANVO_CAMERA_AUDIO=none"}, error, "smptebars=size=1280x720:rate=30");
    ASSERT_TRUE(win) << error;
    const Rgba grey{192, 192, 192, 255}, blue{0, 0, 192, 255};
    auto left_is = [&](Rgba c) {
        return [&, c](const compipc::Picture& p) { return count_like(p, 10, top + 20, 100, 200, c, 40) > 19000; };
    };
    auto live = capture_until(*s, win->id, left_is(blue));
    ASSERT_TRUE(live && left_is(blue)(*live)) << "mirrored: " << (live ? keep(*live, "camera-mirror-before.png") : "");
    auto shown = [&](const compipc::Picture& p) { return count_changed(*live, p, 540, 100, 420, 440) > 20000; };
    std::optional<compipc::Picture> open;
    for (int attempt = 0; attempt < 3 && !(open && shown(*open)); ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+comma").has_value());
        open = capture_until(*s, win->id, shown, 10s);
    }
    ASSERT_TRUE(open && shown(*open)) << keep(*capture_window(*s, win->id), "camera-settings-closed.png");
    const std::string open_png = keep(*open, "camera-settings.png");

    // The Mirror switch, 62 pixels below the popover's top edge at its left.
    int pop_top = 100;
    while (pop_top < 556 && distance(open->at(700, pop_top), live->at(700, pop_top)) < 30) ++pop_top;
    ASSERT_LT(pop_top, 400) << open_png;
    std::optional<compipc::Picture> straight;
    for (int attempt = 0; attempt < 3 && !(straight && left_is(grey)(*straight)); ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + 567, win->y + pop_top + 62));
        straight = capture_until(*s, win->id, left_is(grey), 10s);
    }
    ASSERT_TRUE(straight);
    const std::string straight_png = keep(*straight, "camera-mirror-off.png");
    EXPECT_TRUE(left_is(grey)(*straight)) << "the right way round at once: " << straight_png;
    EXPECT_NE(file_text(s->comp->config / "tanvo" / "camera.conf").find("mirror = false"), std::string::npos);

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q").has_value());
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

}  // namespace
