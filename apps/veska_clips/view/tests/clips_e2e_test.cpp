// The editor end to end on the project's compositor: it starts as "Untitled — Clips" at
// 1360 × 860 on the desktop's theme, and the compositor's close chord ends it well, with
// no safety copy left behind; its regions show the lane headers, the ruler and the recent
// projects, and the knife key picks the knife in the toolbar.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <sys/wait.h>

#include <csignal>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/testing/monitor.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "e2e/tests/wayland_peer.hpp"
#include "platform/requests.hpp"
#include "testkit/env.hpp"
#include "testkit/sound_server.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_clips::clips_e2e_test {
namespace {

// The editor started in a session of its own with an empty project; its window once
// placed. `before_start` writes what its configuration should hold.
struct Started {
    std::optional<Session> s;
    std::optional<Window> win;
    std::string error;
};
// With `sound`, the editor plays through the PipeWire these name; else silently. `extra`
// adds switches of its own.
std::vector<std::string> clips_env(Session& s, const std::vector<std::string>* sound = nullptr,
                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
        "XDG_DATA_HOME=" + (s.dir.path / "data").string(), "XDG_CACHE_HOME=" + (s.dir.path / "cache").string()};
    if (!sound) env.push_back("TQ_CLIPS_NO_SOUND=1");
    if (sound) env.insert(env.end(), sound->begin(), sound->end());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The editor started (again) in a running session with `args`, its window titled `title`
// once placed.
std::optional<Window> run_clips(Session& s, const std::vector<std::string>& args, std::string_view title,
                                std::string& error, const std::vector<std::string>* sound = nullptr,
                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {(bin_dir() / "tanvo-clips").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!run_app(s, argv, clips_env(s, sound, extra), error)) return std::nullopt;
    auto listed = wait_window_titled(s, "tanvo-clips", title);
    if (!listed || !settle(s, listed->id)) {
        error = "no window placed\n" + s.log();
        return std::nullopt;
    }
    // Read again after settling: the first listing can come before the placing.
    auto win = wait_window_titled(s, "tanvo-clips", title);
    if (!win) error = "the window went away\n" + s.log();
    return win;
}

Started start_clips(const comptest::Comp_Options& o, const std::function<void(Session&)>& before_start = {}) {
    Started r;
    r.s = start_session(r.error, o);
    if (!r.s) return r;
    if (!compipc::command(r.s->ipc, "output HEADLESS-1 mode 1600x1000")) {
        r.error = "no output mode";
        return r;
    }
    Session& s = *r.s;
    if (before_start) before_start(s);
    r.win = run_clips(s, {}, "Untitled \u2014 Clips", r.error);
    return r;
}

TEST(Clips_End_To_End, StartsUntitledOnTheThemeAndClosesCleanly) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}, {"keybinds.conf", "ctrl+alt+q = close\n"}};
    Started started = start_clips(o);
    ASSERT_TRUE(started.win) << started.error;
    auto& s = started.s;
    auto& win = started.win;
    const fs::path data = s->dir.path / "data";
    EXPECT_EQ(win->w, 1360);
    EXPECT_EQ(win->h, 860);

    // The theme's background shows in the window's margins around the regions.
    testkit::Env_Guard config("XDG_CONFIG_HOME", s->comp->config.string());
    const veska::Color bg = veskatheme::tanvo_theme().color.bg;
    auto byte = [](float v) { return int(std::lround(veska::srgb_encode(v) * 255)); };
    const Rgba want{byte(bg[0]), byte(bg[1]), byte(bg[2]), 255};
    auto shot = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1360 && p.h == 860 && count_like(p, 0, 0, p.w, 3, want, 12) > p.w * 2;
    });
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-start.png") << "\n" << s->log();
    keep(*shot, "clips-start.png");
    EXPECT_GT(count_unlike(*shot, 0, 40, shot->w, shot->h - 80, want, 12), shot->w * 100)
        << "regions drawn over the background";

    // The compositor's close chord: the editor ends by itself, status 0.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    int status = -1;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings ctrl+alt+q"));
    // Pressed again should the chord go astray on a loaded machine (once the window is
    // gone the compositor may refuse it: nothing is left to close).
    for (int attempt = 0; attempt < 3 && (status = wait_exit(*s, std::chrono::seconds(10))) == -1; ++attempt)
        (void)compipc::command(s->ipc, "seat key-in bindings ctrl+alt+q");
    if (status == -1) status = wait_exit(*s, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    std::error_code ec;
    const fs::path copies = data / "tanvo" / "clips";
    EXPECT_TRUE(!fs::exists(copies, ec) || fs::is_empty(copies, ec)) << "no safety copy left";
}

TEST(Clips_End_To_End, RegionsShowAndTheKnifeKeyPicksTheKnife) {
    comptest::Comp_Options o;
    // Two recent projects, one of them gone: the empty editor offers the other.
    Started started = start_clips(o, [](Session& s) {
        write_file(s.dir.path / "trip.clips", "{}");
        write_file(s.comp->config / "tanvo" / "clips-recent",
                   (s.dir.path / "gone.clips").string() + "\n" + (s.dir.path / "trip.clips").string() + "\n");
    });
    ASSERT_TRUE(started.win) << started.error;
    auto& s = started.s;
    auto& win = started.win;

    // At 1360 × 860 the timeline (361 px) starts at y 499 under the menu bar and the top
    // row; its toolbar is 40 high, the headers 150 wide, the board's ruler 28 high.
    constexpr int toolbar_y = 499, board_y = 539, board_x = 150;
    const Rgba card = {0x1f, 0x22, 0x28, 255};
    auto shot = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1360 && p.h == 860 && count_like(p, 300, 36, 1060, 420, card, 3) > 2000;
    });
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-regions.png") << "\n" << s->log();
    keep(*shot, "clips-regions.png");
    const compipc::Picture& p = *shot;
    // Four lane headers, each with its name's ink on its fill.
    const struct { int top, h; } heads[] = {{28, 58}, {86, 58}, {152, 46}, {198, 46}};
    for (const auto& h : heads) {
        const int y = board_y + h.top + 1;
        const Rgba fill = p.at(2, y + h.h / 2);
        EXPECT_GT(count_unlike(p, 4, y + 4, 90, h.h - 10, fill, 30), 20) << "header at " << h.top;
    }
    // The ruler's labels.
    const Rgba ruler = p.at(board_x + 60, board_y + 22);
    EXPECT_GT(count_unlike(p, board_x, board_y + 2, 1200, 14, ruler, 30), 60) << "ruler labels";

    // The timeline holds the keys: Tab leaves it and Shift+Tab comes back, its focus ring
    // then drawn around it. "C" picks the knife: the toolbar's tool group is drawn again with
    // Knife selected.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused shift+Tab"));
    ASSERT_TRUE(settle(*s, win->id));
    auto back = capture_window(*s, win->id);
    ASSERT_TRUE(back);
    keep(*back, "clips-timeline-focused.png");
    auto knife = [&](const compipc::Picture& q) { return count_changed(*back, q, 0, toolbar_y, 260, 40, 30) > 40; };
    std::optional<compipc::Picture> after;
    for (int attempt = 0; attempt < 3 && !after; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused c"));
        after = capture_until(*s, win->id, knife, std::chrono::seconds(10));
    }
    ASSERT_TRUE(after) << keep(*capture_window(*s, win->id), "clips-knife.png") << "\n" << s->log();
    keep(*after, "clips-knife.png");
    EXPECT_EQ(count_changed(*back, *after, board_x, board_y, 1200, 200, 30), 0) << "the board is as it was";
}

// demo.clips beside its media (made with ffmpeg): two video clips on V1, 0–8 s and 10–16 s,
// and a sound on A1 over 0–27.83 s, so that fitting it to the 1210 px board gives 40 px a
// second (0.92 of the board over its length).
constexpr double demo_length = 27.83;
std::string write_demo(const fs::path& dir) {
    namespace fx = videocore::fixtures;
    const fs::path a = dir / "a.mp4", b = dir / "b.mp4", music = dir / "music.m4a";
    if (!fx::ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=8", "-pix_fmt", "yuv420p"}, a) ||
        !fx::ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=6", "-pix_fmt", "yuv420p"}, b) ||
        !fx::ffmpeg_make({"-f", "lavfi", "-i", "sine=frequency=440:duration=27.83"}, music))
        return {};
    videocore::Project p = videocore::project_new();
    auto add = [&](const fs::path& f, videocore::Media_Kind k, Time d, videocore::Track_Kind lane, Time at) {
        const bool sound = k == videocore::Media_Kind::Audio;
        videocore::Media m = fx::media_at(f, k, d, sound ? 0 : 160, sound ? 0 : 90);
        m.name = f.filename().string();
        m.has_audio = sound;
        m.fps = sound ? 0 : 10;
        const auto id = videocore::media_add(p, m);
        return videocore::place(p, id, videocore::at_lane(p, lane, 0, false), at).result ==
               videocore::Edit_Result::Done;
    };
    if (!add(a, videocore::Media_Kind::Video, 8'000'000, videocore::Track_Kind::Video, 0) ||
        !add(b, videocore::Media_Kind::Video, 6'000'000, videocore::Track_Kind::Video, 10'000'000) ||
        !add(music, videocore::Media_Kind::Audio, Time(demo_length * 1e6), videocore::Track_Kind::Audio, 0))
        return {};
    const std::string path = (dir / "demo.clips").string();
    write_file(path, videocore::save_text(p, path).value_or(""));
    return path;
}

// At 1360 × 860 the board starts at x 150, y 539; V1's lane is 86 px under its top, A1's 152.
// A clip's colour is looked for in its name band (its top 15 px, under the selection's
// outline), which its filmstrip or waveform leaves alone.
constexpr int board_x = 150, board_y = 539, v1_mid = board_y + 86 + 29, a1_mid = board_y + 152 + 23;
constexpr int v1_band = board_y + 86 + 10, a1_band = board_y + 152 + 10;
const Rgba clip_blue = {0x3d, 0x6f, 0xd6, 255}, clip_green = {0x2f, 0x9a, 0x68, 255};

// The share of a row's pixels between two times that are of a colour, at `scale` px a second.
double share_like(const compipc::Picture& p, double scale, int y, double from_s, double to_s, Rgba c) {
    const int x0 = board_x + int(std::lround(from_s * scale)), x1 = board_x + int(std::lround(to_s * scale));
    return double(count_like(p, x0, y - 4, x1 - x0, 9, c, 24)) / double((x1 - x0) * 9);
}

// A session with the editor started on demo.clips; `error` says why when there is none.
struct Demo {
    std::optional<Session> s;
    std::optional<Window> win;
    std::string path, error;
};
Demo start_demo(const comptest::Comp_Options& o = {}, const std::vector<std::string>* sound = nullptr,
                const std::vector<std::string>& extra = {}) {
    Demo d;
    d.s = start_session(d.error, o);
    if (!d.s) return d;
    if (!compipc::command(d.s->ipc, "output HEADLESS-1 mode 1600x1000")) {
        d.error = "no output mode";
        return d;
    }
    d.path = write_demo(d.s->dir.path);
    if (d.path.empty()) {
        d.error = "ffmpeg made no media";
        return d;
    }
    d.win = run_clips(*d.s, {d.path}, "demo \u2014 Clips", d.error, sound, extra);
    if (d.win && !compipc::command(d.s->ipc, "focus id:" + std::to_string(d.win->id))) d.win.reset();
    return d;
}

// Sends a seat command until the window takes the title (retried should it go astray).
std::optional<Window> until_titled(Session& s, const std::string& seat, std::string_view title) {
    std::optional<Window> w;
    for (int attempt = 0; attempt < 3 && !w; ++attempt) {
        if (!compipc::command(s.ipc, seat)) return std::nullopt;
        w = wait_window_titled(s, "tanvo-clips", title, 1, std::chrono::seconds(10));
    }
    return w;
}

// The b.mp4 clip's start in the project file.
std::optional<Time> second_clip_start(const std::string& path) {
    videocore::Project p;
    if (videocore::load(path, p) != videocore::Load_Status::Ok) return std::nullopt;
    std::optional<Time> at;
    for (const auto& c : *p.clips)
        if (const auto* m = videocore::find_media(p, c.media); m && m->name == "b.mp4") at = c.at;
    return at;
}

TEST(Clips_End_To_End, ADemoProjectOpensMovesAClipAndSaves) {
    comptest::Comp_Options o;
    o.config_files = {{"keybinds.conf", "ctrl+alt+q = close\n"}};
    Demo d = start_demo(o);
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    auto& win = d.win;
    const std::string& demo = d.path;
    const std::string before = file_text(demo);

    // The clips on their lanes in their colours, the board fitted to the project: over 0.92
    // of its 1210 px once it has been measured (its first pointer samples come with the
    // first frames), over the 828 px that stand in for it before.
    const double fitted = 0.92 * 1210 / demo_length, unsized = 828 / demo_length;
    double scale = 0;
    auto drawn = [&](const compipc::Picture& p) {
        if (p.w != 1360) return false;
        for (double k : {fitted, unsized})
            if (share_like(p, k, v1_band, 10.2, 15.8, clip_blue) > 0.6 &&
                share_like(p, k, v1_band, 16.3, 17, clip_blue) < 0.05 &&
                share_like(p, k, a1_band, 0.2, demo_length - 0.2, clip_green) > 0.6)
                return scale = k, true;
        return false;
    };
    auto shot = capture_until(*s, win->id, drawn);
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-demo.png") << "\n" << s->log();
    keep(*shot, "clips-demo.png");
    EXPECT_NEAR(scale, 40, 1e-3) << "fitted before the board was measured";
    EXPECT_GT(share_like(*shot, scale, v1_band, 0.2, 7.8, clip_blue), 0.6) << "the first clip";
    EXPECT_LT(share_like(*shot, scale, v1_band, 8.3, 9.7, clip_blue), 0.05) << "the gap between them";
    EXPECT_LT(share_like(*shot, scale, a1_band, demo_length + 0.3, demo_length + 1, clip_green), 0.05)
        << "the sound's end";

    // The second clip dragged 100 px to the right (2.5 s at 40 px a second, on the frame
    // grid), and the title marks the change.
    const double fps = 30, shift = std::round(100 / scale * fps) / fps;
    auto moved = [&](const compipc::Picture& p) {
        return share_like(p, scale, v1_band, 10.2 + shift, 15.8 + shift, clip_blue) > 0.6 &&
               share_like(p, scale, v1_band, 8.3, 9.7 + shift, clip_blue) < 0.05;
    };
    std::optional<compipc::Picture> after;
    for (int attempt = 0; attempt < 3 && !after; ++attempt) {
        const int x = win->x + board_x + int(12 * scale), y = win->y + v1_mid;
        ASSERT_TRUE(compipc::command(s->ipc, std::format("seat drag {} {} {} {}", x, y, x + 100, y)));
        after = capture_until(*s, win->id, moved, std::chrono::seconds(10));
    }
    ASSERT_TRUE(after) << keep(*capture_window(*s, win->id), "clips-moved.png") << "\n" << s->log();
    keep(*after, "clips-moved.png");
    ASSERT_TRUE(wait_window_titled(*s, "tanvo-clips", "demo \u2022 \u2014 Clips")) << s->log();

    // Ctrl+S: the file has the clip that much later, the old file is a version, the mark goes.
    ASSERT_TRUE(until_titled(*s, "seat key-in focused ctrl+s", "demo \u2014 Clips")) << s->log();
    const auto start = second_clip_start(demo);
    ASSERT_TRUE(start);
    EXPECT_NEAR(double(*start), 10e6 + shift * 1e6, 1) << "moved by whole frames";
    EXPECT_NEAR(shift, 2.5, 1e-9);
    const auto kept = videocore::versions_of((s->dir.path / "data/tanvo/clips/versions").string(), demo);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(file_text(kept[0].path), before);

    // Moved back and closed: the question comes, Escape keeps the editor and its change.
    const int x = win->x + board_x + int(14 * scale), y = win->y + v1_mid;
    ASSERT_TRUE(until_titled(*s, std::format("seat drag {} {} {} {}", x, y, x - 100, y), "demo \u2022 \u2014 Clips"))
        << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings ctrl+alt+q"));
    auto asked = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*after, p, 470, 300, 420, 260, 30) > 20000;
    });
    ASSERT_TRUE(asked) << keep(*capture_window(*s, win->id), "clips-unsaved.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "clips-unsaved.png");
    EXPECT_EQ(wait_exit(*s, std::chrono::milliseconds(500)), -1) << "still open while it asks";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    ASSERT_TRUE(settle(*s, win->id));
    EXPECT_TRUE(wait_window_titled(*s, "tanvo-clips", "demo \u2022 \u2014 Clips")) << "the change is kept";
    // Asked again, "Save" (the default button) saves, then closes.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings ctrl+alt+q"));
    ASSERT_TRUE(settle(*s, win->id));
    int status = -1;
    for (int attempt = 0; attempt < 3 && (status = wait_exit(*s, std::chrono::seconds(10))) == -1; ++attempt)
        (void)compipc::command(s->ipc, "seat key-in focused Return");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    EXPECT_EQ(second_clip_start(demo), Time(10'000'000)) << "saved before closing";
}

// An editor killed after an edit leaves its safety copy; the next start offers it, and
// "Bring It Back" (the dialog's default button) gives the project back unsaved.
TEST(Clips_End_To_End, AKilledEditorsWorkIsBroughtBack) {
    Demo d = start_demo();
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    auto& win = d.win;
    const std::string& demo = d.path;
    std::string error;
    const fs::path copies = s->dir.path / "data/tanvo/clips/autosave";
    auto copy_there = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(copies, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".for") return true;
        return false;
    };
    const int x = win->x + board_x + 12 * 40, y = win->y + v1_mid;
    ASSERT_TRUE(until_titled(*s, std::format("seat drag {} {} {} {}", x, y, x + 100, y), "demo \u2022 \u2014 Clips"))
        << s->log();
    ASSERT_TRUE(testkit::wait_for(copy_there, std::chrono::seconds(30))) << "a safety copy 3 s after the edit";
    const pid_t pid = s->app.pid;
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    s->app.pid = -1;
    EXPECT_EQ(second_clip_start(demo), Time(10'000'000)) << "the edit was never saved";

    win = run_clips(*s, {}, "Untitled \u2014 Clips", error);
    ASSERT_TRUE(win) << error;
    ASSERT_TRUE(settle(*s, win->id)) << "the dialog's fade ends";
    auto asked = capture_window(*s, win->id);
    ASSERT_TRUE(asked);
    keep(*asked, "clips-recovery.png");
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(until_titled(*s, "seat key-in focused Return", "demo \u2022 \u2014 Clips"))
        << keep(*capture_window(*s, win->id), "clips-recovery-failed.png") << "\n"
        << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return !copy_there(); })) << "the copy is deleted once brought back";
    // Ctrl+S saves it over the project file.
    ASSERT_TRUE(until_titled(*s, "seat key-in focused ctrl+s", "demo \u2014 Clips")) << s->log();
    EXPECT_EQ(second_clip_start(demo), Time(12'500'000));
}

// With no desktop save window to show, Ctrl+S opens the editor's own dialog; saving over a
// file that is there asks first, and Save again replaces it.
TEST(Clips_End_To_End, TheInAppSaveDialogWarnsBeforeReplacing) {
    comptest::Comp_Options o;
    Started started = start_clips(o);
    ASSERT_TRUE(started.win) << started.error;
    auto& s = started.s;
    auto& win = started.win;
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    const fs::path target = fs::path(home) / "Untitled.clips";
    write_file(target, "an older file");
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    const auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    // The dialog over the middle of the window.
    auto shown = [&](const compipc::Picture& p) { return count_changed(*before, p, 470, 300, 420, 260, 30) > 20000; };
    std::optional<compipc::Picture> dialog;
    for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
        dialog = capture_until(*s, win->id, shown, std::chrono::seconds(10));
    }
    ASSERT_TRUE(dialog) << keep(*capture_window(*s, win->id), "clips-save-here.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    const auto asked = capture_window(*s, win->id);
    keep(*asked, "clips-save-here.png");
    EXPECT_TRUE(s->wait_log("the save window answered with no file")) << s->log();

    // Save: the name is taken, so it asks; the file stays as it was.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    auto warned = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*asked, p, 470, 200, 420, 460, 30) > 300; });
    ASSERT_TRUE(warned) << keep(*capture_window(*s, win->id), "clips-save-here-warned.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "clips-save-here-warned.png");
    EXPECT_EQ(file_text(target), "an older file");
    // Save again: replaced.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(target) != "an older file"; })) << s->log();
    videocore::Project p;
    EXPECT_EQ(videocore::load(target.string(), p), videocore::Load_Status::Ok);
    EXPECT_TRUE(s->wait_log("clips: Save the Project: \"" + target.string() + "\""));
}

// Ctrl+E opens the export dialog over the demo: its preset cards and its buttons on a panel
// in the middle of the window, the scrim over the rest.
TEST(Clips_End_To_End, TheExportDialogOpensFromItsKey) {
    Demo d = start_demo();
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    auto& win = d.win;
    auto before = capture_until(
        *s, win->id, [](const compipc::Picture& p) { return share_like(p, 40, v1_band, 10.2, 15.8, clip_blue) > 0.6; });
    ASSERT_TRUE(before) << s->log();
    // The scrim dims the clips; the panel covers the middle of the window.
    auto open = [&](const compipc::Picture& p) {
        return share_like(p, 40, v1_band, 10.2, 15.8, clip_blue) < 0.05 &&
               count_changed(*before, p, 440, 100, 480, 600, 30) > 480 * 600 / 3;
    };
    std::optional<compipc::Picture> shot;
    for (int attempt = 0; attempt < 3 && !shot; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+e"));
        shot = capture_until(*s, win->id, open, std::chrono::seconds(10));
    }
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-export.png") << "\n" << s->log();
    keep(*shot, "clips-export.png");
}

// The export dialog by keys alone: it opens with the focus on the preset picked, Down picks
// the one after it (720p) and Return exports with it; the file it writes is 1280 × 720.
TEST(Clips_End_To_End, DownAndReturnInTheExportDialogExportTheNextPreset) {
    Demo d = start_demo({}, nullptr, {"TQ_CLIPS_DEBUG=1"});
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    ASSERT_TRUE(s->wait_log(" keys=true ")) << "the window has the keyboard\n" << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+e"));
    ASSERT_TRUE(s->wait_log(" exporting=YouTube, 1080p ") &&
                s->wait_log(":\"YouTube, 1080p\" keys=true save_here=false:0 export_open=true"))
        << "the dialog opens with the focus on the preset picked\n"
        << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Down"));
    ASSERT_TRUE(s->wait_log(" exporting=720p ")) << "Down picks the next preset\n" << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    const auto closed = [&] {
        const std::string log = file_text(s->app_log);
        const std::size_t last = log.rfind("clips-state ");
        return last != std::string::npos && log.find(" export_open=false", last) < log.find('\n', last);
    };
    ASSERT_TRUE(testkit::wait_for(closed, std::chrono::seconds(20))) << "Return exports\n" << s->log();
    ASSERT_TRUE(s->wait_log(" exported=", std::chrono::seconds(180))) << s->log();
    const std::string log = file_text(s->app_log);
    const std::size_t at = log.rfind(" exported=") + 10;
    const std::string path = log.substr(at, log.find(' ', at) - at);
    auto probe = testkit::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=width,height", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.output, "1280,720\n") << path;
}

// The command palette through the seat: Ctrl+K opens it, "split" and Enter cut the clip
// under the playhead in two, and the palette is gone again.
TEST(Clips_End_To_End, ThePalettesSplitCutsTheClipUnderThePlayhead) {
    Demo d = start_demo();
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    auto& win = d.win;
    // The viewer's area, black until its decoder's first frame is drawn in it (on a loaded
    // machine that can come well after the window is quiet).
    const int viewer_x = 440, viewer_y = 100, viewer_w = 480, viewer_h = 360;
    const Rgba black{0, 0, 0, 255};
    auto before = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return share_like(p, 40, v1_band, 0.2, 7.8, clip_blue) > 0.6 &&
               count_unlike(p, viewer_x, viewer_y, viewer_w, viewer_h, black, 40) > viewer_w * viewer_h / 4;
    });
    ASSERT_TRUE(before) << keep(*capture_window(*s, win->id), "clips-palette-before.png") << "\n" << s->log();
    // The playhead to 4 s, over the first clip: a click on the ruler.
    const int ruler_y = board_y + 14, cut_x = board_x + 4 * 40;
    // The playhead's line there, and the viewer's picture no longer the one at 0 s.
    auto at_four = [&](const compipc::Picture& p) {
        return count_changed(*before, p, cut_x - 3, board_y + 30, 7, 200, 30) > 100 &&
               count_changed(*before, p, viewer_x, viewer_y, viewer_w, viewer_h, 30) > 2000;
    };
    std::optional<compipc::Picture> placed;
    for (int attempt = 0; attempt < 3 && !placed; ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + cut_x, win->y + ruler_y));
        placed = capture_until(*s, win->id, at_four, std::chrono::seconds(10));
    }
    ASSERT_TRUE(placed) << keep(*capture_window(*s, win->id), "clips-palette-playhead.png") << "\n" << s->log();
    // The viewer shows the frame at 4 s (decoded meanwhile, after the playhead's line) and
    // the editor is quiet: that picture is what the viewer is compared with once the palette
    // is gone.
    ASSERT_TRUE(settle(*s, win->id, std::chrono::milliseconds(1000)));
    placed = capture_window(*s, win->id);
    ASSERT_TRUE(placed && at_four(*placed));
    // Ctrl+K: the dialog over the window, its field taking the words.
    auto open = [&](const compipc::Picture& p) {
        return count_changed(*placed, p, 440, 100, 480, 300, 30) > 480 * 300 / 4;
    };
    std::optional<compipc::Picture> shown;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+k"));
        shown = capture_until(*s, win->id, open, std::chrono::seconds(10));
    }
    ASSERT_TRUE(shown) << keep(*capture_window(*s, win->id), "clips-palette.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "split"));
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*shown, p, 440, 100, 480, 400, 30) > 200; });
    ASSERT_TRUE(listed) << keep(*capture_window(*s, win->id), "clips-palette-split.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "clips-palette-split.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    // The palette gone and the project changed: the title takes the unsaved mark.
    ASSERT_TRUE(wait_window_titled(*s, "tanvo-clips", "demo \u2022 \u2014 Clips")) << s->log();
    // The palette gone from over the viewer, and the clip two: the second half's name drawn
    // after the cut, where the whole clip was plain before.
    const int label_y = board_y + 86 + 3;
    // The parts that fail, each by what it measured; empty once the cut shows.
    auto cut_parts_failing = [&](const compipc::Picture& p) {
        std::string failing;
        const auto part = [&](bool held, std::string_view what, auto measured) {
            if (!held) failing += std::string(what) + " (" + std::to_string(measured) + "); ";
        };
        const int viewer_changed = count_changed(*placed, p, 440, 330, 480, 130, 30);
        part(viewer_changed < 200, "viewer unlike the frame at 4 s, pixels changed", viewer_changed);
        const int label = count_unlike(p, cut_x + 4, label_y, 36, 12, clip_blue, 40);
        part(label > 20, "second half's name not drawn, pixels of ink", label);
        const double first = share_like(p, 40, v1_band, 0.2, 3.8, clip_blue);
        part(first > 0.6, "first half's band not blue, share", first);
        const double second = share_like(p, 40, v1_band, 4.2, 7.8, clip_blue);
        part(second > 0.6, "second half's band not blue, share", second);
        return failing;
    };
    auto cut = capture_until(*s, win->id, [&](const compipc::Picture& p) { return cut_parts_failing(p).empty(); });
    if (!cut) {
        const auto last = capture_window(*s, win->id);
        ASSERT_TRUE(last) << s->log();
        FAIL() << "after the split: " << cut_parts_failing(*last) << keep(*last, "clips-palette-cut.png")
               << keep(*placed, "clips-palette-placed.png") << "\n" << s->log();
    }
    keep(*cut, "clips-palette-cut.png");
    EXPECT_LT(count_unlike(*before, cut_x + 4, label_y, 36, 12, clip_blue, 40), 5) << "one clip there before";
    // Saved, the first clip is two: 0–4 s and 4–8 s.
    ASSERT_TRUE(until_titled(*s, "seat key-in focused ctrl+s", "demo \u2014 Clips")) << s->log();
    videocore::Project p;
    ASSERT_EQ(videocore::load(d.path, p), videocore::Load_Status::Ok);
    std::vector<std::pair<Time, Time>> pieces;
    for (const auto& c : *p.clips)
        if (const auto* m = videocore::find_media(p, c.media); m && m->name == "a.mp4")
            pieces.push_back({c.at, c.at + videocore::clip_length(c)});
    std::ranges::sort(pieces);
    EXPECT_EQ(pieces, (std::vector<std::pair<Time, Time>>{{0, 4'000'000}, {4'000'000, 8'000'000}}));
}

// F1 opens the help window at its first topic; its search narrows the list, and Escape
// closes it.
TEST(Clips_End_To_End, F1OpensTheHelpAndItsSearchNarrowsTheTopics) {
    Started started = start_clips({});
    ASSERT_TRUE(started.win) << started.error;
    auto& s = started.s;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(started.win->id)));
    std::optional<Window> help;
    for (int attempt = 0; attempt < 3 && !help; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused F1"));
        help = wait_window_titled(*s, "tanvo-clips", "Clips Help", 1, std::chrono::seconds(10));
    }
    ASSERT_TRUE(help) << s->log();
    ASSERT_TRUE(settle(*s, help->id));
    help = wait_window_titled(*s, "tanvo-clips", "Clips Help");
    ASSERT_TRUE(help);
    // The topic list (250 px) and the page both inked.
    auto drawn = [&](const compipc::Picture& p) {
        const Rgba list = p.at(240, p.h - 4), page = p.at(p.w - 4, p.h - 4);
        return p.w > 500 && count_unlike(p, 8, 60, 230, 500, list, 60) > 3000 &&
               count_unlike(p, 270, 10, p.w - 280, 200, page, 60) > 1500;
    };
    auto shown = capture_until(*s, help->id, drawn);
    ASSERT_TRUE(shown) << keep(*capture_window(*s, help->id), "clips-help.png") << "\n" << s->log();
    keep(*shown, "clips-help.png");
    // Words typed into the search box: far fewer topics listed.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(help->id)));
    std::optional<compipc::Picture> found;
    const Rgba list = shown->at(240, shown->h - 4);
    const int ink_before = count_unlike(*shown, 8, 60, 230, shown->h - 70, list, 60);
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
        ASSERT_TRUE(seat_click(*s, help->x + 120, help->y + 28)) << "the search box";
        ASSERT_TRUE(settle(*s, help->id));
        ASSERT_TRUE(seat_type(*s, "green screen"));
        found = capture_until(
            *s, help->id,
            [&](const compipc::Picture& p) { return count_unlike(p, 8, 60, 230, p.h - 70, list, 60) * 3 < ink_before; },
            std::chrono::seconds(10));
    }
    ASSERT_TRUE(found) << keep(*capture_window(*s, help->id), "clips-help-found.png") << "\n" << s->log();
    keep(*found, "clips-help-found.png");
    // Escape closes it; the editor stays.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !wait_window_titled(*s, "tanvo-clips", "Clips Help", 1, std::chrono::milliseconds(100));
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << s->log();
    EXPECT_TRUE(wait_window_titled(*s, "tanvo-clips", "Untitled \u2014 Clips"));
}

// With TQ_CLIPS_DEBUG=1 the editor prints its state line once per change: a marker added
// through the keys shows in the next line, and no line repeats the one before.
TEST(Clips_End_To_End, TheDebugLineFollowsTheStateWithoutRepeats) {
    Demo d = start_demo({}, nullptr, {"TQ_CLIPS_DEBUG=1"});
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    ASSERT_TRUE(s->wait_log("clips-state media=3 clips=3 ")) << s->log();
    for (int attempt = 0; attempt < 3 && !s->wait_log(" markers=1 ", std::chrono::seconds(10)); ++attempt)
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused m"));
    ASSERT_TRUE(s->log_has(" markers=1 ")) << s->log();
    std::istringstream lines(file_text(s->app_log));
    std::string line, last;
    int states = 0;
    while (std::getline(lines, line)) {
        if (!line.starts_with("clips-state ")) continue;
        EXPECT_NE(line, last) << "a line repeated";
        last = line;
        ++states;
    }
    EXPECT_GE(states, 2);
}

// "F" asks for full screen and the compositor grants it; the desktop's own key takes it
// back, and the editor comes back with it rather than keeping the full-screen viewer in a
// window. The state line tells the pair of flags: asked, and seen full screen.
TEST(Clips_End_To_End, FullScreenTakenBackByTheDesktopBringsTheEditorBack) {
    Demo d = start_demo({}, nullptr, {"TQ_CLIPS_DEBUG=1"});
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    ASSERT_TRUE(s->wait_log(" full=false:false ")) << s->log();
    for (int attempt = 0; attempt < 3 && !s->wait_log(" full=true:", std::chrono::seconds(10)); ++attempt)
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused f"));
    ASSERT_TRUE(s->log_has(" full=true:")) << s->log();
    ASSERT_TRUE(testkit::wait_for([&] {
        const auto w = wait_window(*s, "tanvo-clips");
        return w && w->w == 1600;
    })) << "the whole output";
    // The view notes it seen full screen; the line shows it after the next message.
    for (int attempt = 0; attempt < 5 && !s->wait_log(" full=true:true ", std::chrono::seconds(5)); ++attempt)
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Right"));
    ASSERT_TRUE(s->log_has(" full=true:true ")) << s->log();
    // The desktop's key: the window leaves full screen; the next state line has the editor.
    const auto back = [&] {
        const std::string log = file_text(s->app_log);
        const std::size_t at = log.find(" full=true:true ");
        return at != std::string::npos && log.find(" full=false:false ", at) != std::string::npos;
    };
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+f"));
    for (int attempt = 0; attempt < 5 && !testkit::wait_for(back, std::chrono::seconds(5)); ++attempt)
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Right"));  // a message for the line
    ASSERT_TRUE(back()) << s->log();
    const auto win = wait_window(*s, "tanvo-clips");
    ASSERT_TRUE(win && settle(*s, win->id));
    const auto again = wait_window(*s, "tanvo-clips");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->w, 1360) << "its own size again";
    // The editor's regions: the timeline board's clips under the viewer, not one picture.
    const auto shot = capture_until(*s, again->id, [&](const compipc::Picture& p) {
        if (p.w != 1360) return false;
        for (double k : {40.0, 828 / demo_length})
            if (share_like(p, k, v1_band, 0.5, 7.5, clip_blue) > 0.6) return true;
        return false;
    });
    ASSERT_TRUE(shot) << keep(*capture_window(*s, again->id), "clips-full-back.png") << "\n" << s->log();
    keep(*shot, "clips-full-back.png");
}

// Benchmark mode on the demo: ready, the playback (2 s here where the benchmark plays 8 s), a
// small export, each reported on its line, then the editor quits by itself.
// Its window is not waited for: the program may be done before a window placed would settle.
TEST(Clips_End_To_End, BenchModeReportsItsPhasesAndQuits) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const std::string path = write_demo(s->dir.path);
    ASSERT_FALSE(path.empty()) << "ffmpeg made no media";
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-clips").string(), path},
                        clips_env(*s, nullptr,
                                  {"TQ_CLIPS_BENCH=1", "TQ_CLIPS_BENCH_PRESET=small", "TQ_CLIPS_BENCH_PLAY_MS=2000"}),
                        error))
        << error;
    const int status = wait_exit(*s, std::chrono::seconds(240));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    const std::string log = file_text(s->app_log);
    const std::string_view want[] = {"clips-bench graphics ready ", "clips-bench proxies and sound ready ",
                                     "clips-bench played 2.", "clips-bench exporting Small, for messaging\n",
                                     "clips-bench exported in "};
    std::size_t at = 0;
    for (std::string_view w : want) {
        const std::size_t found = log.find(w, at);
        ASSERT_NE(found, std::string::npos) << w << "\n" << log;
        at = found + w.size();
    }
    EXPECT_NE(log.find(" frames (", at), std::string::npos) << log;
}

// The Titles tab: the title and shape cards on their dark preview areas, then the stickers.
TEST(Clips_End_To_End, TheTitlesTabShowsItsCards) {
    Started started = start_clips({});
    ASSERT_TRUE(started.win) << started.error;
    auto& s = started.s;
    auto& win = started.win;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    auto byte = [](float v) { return int(std::lround(veska::srgb_encode(v) * 255)); };
    const Rgba area = {byte(0.0931f), byte(0.1221f), byte(0.1651f), 255};
    // Two cards to a row, each preview 124 × 70 with its picture in the middle: going down
    // the left edge of each column's previews, at least four rows of them in the panel (the
    // fourth cut by the panel's end).
    auto cards = [&](const compipc::Picture& p) {
        for (int x : {16, 152}) {
            int rows = 0;
            for (const e2e::Run& r : runs_down(p, x, 80, 500, 3)) rows += r.length >= 40 && distance(r.color, area) <= 3;
            if (rows < 4) return false;
        }
        return true;
    };
    std::optional<compipc::Picture> shot;
    for (int attempt = 0; attempt < 3 && !shot; ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + 174, win->y + 59)) << "the Titles segment";
        shot = capture_until(*s, win->id, cards, std::chrono::seconds(10));
    }
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-titles.png") << "\n" << s->log();
    // The cards' pictures: "Your title" in white on the first, the comic bang's yellow burst.
    const auto pictured = capture_until(*s, win->id, [](const compipc::Picture& p) {
        return count_like(p, 12, 124, 124, 68, {255, 255, 255, 255}, 30) > 150 &&
               count_like(p, 12, 430, 124, 60, {255, 212, 26, 255}, 40) > 300;
    });
    ASSERT_TRUE(pictured) << keep(*capture_window(*s, win->id), "clips-titles.png") << "\n" << s->log();
    keep(*pictured, "clips-titles.png");
}

// The pixels of a box in strong colour (the test pictures' bars; the theme is greys).
int colourful(const compipc::Picture& p, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h && j < p.h; ++j)
        for (int i = x; i < x + w && i < p.w; ++i) {
            const Rgba c = p.at(i, j);
            n += std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 100;
        }
    return n;
}

// Whether a reader hears the object as enabled.
bool heard_enabled(dbus::Connection& c, const atspi::testing::Object& o) {
    const auto st = atspi::testing::ask(c, o, "org.a11y.atspi.Accessible", "GetState");
    const auto* words = st.size() == 1 ? dbus::as<dbus::Array>(st[0]) : nullptr;
    const auto* low = words && !words->items.empty() ? dbus::as<std::uint32_t>(words->items[0]) : nullptr;
    return low && (*low & (1u << 8)) != 0;
}

// The media bin shows the demo's cards with a thumbnail out of each video's filmstrip; a
// right click on the second clip through the seat opens its menu, whose "Delete" takes the
// clip away as the undo step the Edit menu then names.
TEST(Clips_End_To_End, TheBinShowsThumbnailsAndAClipsMenuDeletesIt) {
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const std::string demo = write_demo(s->dir.path);
    ASSERT_FALSE(demo.empty()) << "ffmpeg made no media";
    std::vector<std::string> env = clips_env(*s);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + a11y->session.address);
    env.push_back("VESKA_A11Y_DEBUG=1");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-clips").string(), demo}, env, error)) << error;
    auto heard = hear_settings(*s, a11y->address, "tanvo-clips");
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& reader = *heard->reader;
    auto listed = wait_window_titled(*s, "tanvo-clips", "demo \u2014 Clips");
    ASSERT_TRUE(listed && settle(*s, listed->id)) << s->log();
    auto win = wait_window_titled(*s, "tanvo-clips", "demo \u2014 Clips");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));

    // Two video cards side by side under the tabs, each with its strip's first picture, and
    // the board fitted at 40 px a second with the second clip over 10–16 s.
    constexpr double scale = 40;
    auto shown = [&](const compipc::Picture& p) {
        return p.w == 1360 && colourful(p, 8, 80, 140, 120) > 3000 && colourful(p, 148, 80, 140, 120) > 3000 &&
               share_like(p, scale, v1_band, 10.2, 15.8, clip_blue) > 0.6;
    };
    auto shot = capture_until(*s, win->id, shown);
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-bin.png") << "\n" << s->log();
    keep(*shot, "clips-bin.png");
    EXPECT_LT(colourful(*shot, 8, 200, 280, 120), 200) << "the sound's card has no picture";

    // The second clip's menu, then its Delete.
    std::vector<Seen> all;
    const Seen* del = nullptr;
    for (int attempt = 0; attempt < 3 && !del; ++attempt) {
        const int x = win->x + board_x + int(13 * scale), y = win->y + v1_mid;
        ASSERT_TRUE(compipc::command(s->ipc, std::format("seat click right {} {}", x, y)));
        del = wait_named(reader, heard->app, all, "menu item", "Delete", std::chrono::seconds(10));
    }
    ASSERT_TRUE(del) << listing(all) << s->log();
    ASSERT_TRUE(named(all, "menu item", "Delete and Close the Gap")) << listing(all);
    if (auto menu = capture_window(*s, win->id)) keep(*menu, "clips-clip-menu.png");
    ASSERT_TRUE(click_seen(*s, *win, reader, *del));
    auto gone = [&](const compipc::Picture& p) {
        return share_like(p, scale, v1_band, 10.2, 15.8, clip_blue) < 0.05 &&
               share_like(p, scale, v1_band, 0.2, 7.8, clip_blue) > 0.6;
    };
    auto after = capture_until(*s, win->id, gone, std::chrono::seconds(20));
    ASSERT_TRUE(after) << keep(*capture_window(*s, win->id), "clips-deleted.png") << "\n" << s->log();
    keep(*after, "clips-deleted.png");
    EXPECT_TRUE(wait_window_titled(*s, "tanvo-clips", "demo \u2022 \u2014 Clips")) << "the change is marked";

    // The Edit menu names the step and tells what can be done now.
    const Seen* edit = wait_named(reader, heard->app, all, "menu item", "Edit");
    ASSERT_TRUE(edit) << listing(all);
    const Seen* undo = nullptr;
    for (int attempt = 0; attempt < 3 && !undo; ++attempt) {
        ASSERT_TRUE(click_seen(*s, *win, reader, *edit));
        undo = wait_named(reader, heard->app, all, "menu item", "Undo Delete", std::chrono::seconds(10));
    }
    ASSERT_TRUE(undo) << listing(all);
    if (auto menu = capture_window(*s, win->id)) keep(*menu, "clips-edit-menu.png");
    EXPECT_TRUE(heard_enabled(reader, undo->at));
    const Seen* paste = named(all, "menu item", "Paste");
    ASSERT_TRUE(paste) << listing(all);
    EXPECT_FALSE(heard_enabled(reader, paste->at)) << "nothing was copied";
    const Seen* split = named(all, "menu item", "Split at the Playhead");
    ASSERT_TRUE(split) << listing(all);
    EXPECT_TRUE(heard_enabled(reader, split->at));
}

// Playback on a private PipeWire: the demo's media imported again on opening, Space plays
// with the playhead moving about 40 px a second while the sink's monitor carries the
// sound's 440 Hz, and Space again stops both.
using Clips_Sound_End_To_End = testkit::Sound_Server;

// The playhead's x in the board's ruler row (its marker there is 12 px wide), or -1.
int playhead_x(const compipc::Picture& p) {
    const Rgba red = {0xf0, 0x5a, 0x4f, 255};
    int sum = 0, n = 0;
    for (int x = board_x - 8; x < board_x + 1220 && x < p.w; ++x)
        if (count_like(p, x, board_y + 21, 1, 1, red, 30) == 1) sum += x, ++n;
    return n >= 4 ? sum / n : -1;
}

TEST_F(Clips_Sound_End_To_End, SpacePlaysTheSoundAndMovesThePlayheadAndStopsBoth) {
    const std::vector<std::string> sound = {"PIPEWIRE_RUNTIME_DIR=" + pw->runtime.string(), "PULSE_SERVER=" + server};
    Demo d = start_demo({}, &sound);
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    auto& win = d.win;
    // The sound made again in the editor's cache.
    const fs::path cache = s->dir.path / "cache/tanvo/clips";
    auto sound_made = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec))
            if (fs::exists(it->path() / "peaks.bin")) return true;
        return false;
    };
    ASSERT_TRUE(testkit::wait_for(sound_made, std::chrono::seconds(60))) << s->log();
    auto at_start = capture_until(*s, win->id, [](const compipc::Picture& p) { return playhead_x(p) >= 0; });
    ASSERT_TRUE(at_start) << keep(*capture_window(*s, win->id), "clips-play-start.png") << "\n" << s->log();
    const int x0 = playhead_x(*at_start);

    const fs::path rec = s->dir.path / "monitor.raw";
    auto recorder = testing::record_monitor(rec);
    ASSERT_TRUE(recorder) << recorder.error();
    // The tone in the last tenth of a second recorded.
    auto tone_now = [&] {
        const std::vector<float> all = testing::monitor_left(rec);
        if (all.size() < 4800) return false;
        const std::vector<float> tail(all.end() - 4800, all.end());
        return testing::share_at(tail, 440) > 0.8;
    };
    bool heard = false;
    for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
        if (attempt > 0) {  // stop, to play again
            ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space"));
        }
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space"));
        heard = testkit::wait_for(tone_now, std::chrono::seconds(10));
    }
    ASSERT_TRUE(heard) << "the monitor never carried 440 Hz\n" << s->log();

    // Over three seconds of captures the playhead moves about 40 px a second, from a picture
    // a second after the first that shows it left the start (a loaded machine may present it
    // a little after the sound, and hold its first frames back for a moment and then catch
    // up; any one picture may be a little late: the longer span keeps that small).
    auto first = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return playhead_x(p) > x0; }, std::chrono::seconds(5));
    if (!first) first = capture_window(*s, win->id);
    ASSERT_TRUE(first);
    for (const auto left = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - left < std::chrono::seconds(1);) {
        first = capture_window(*s, win->id);
        ASSERT_TRUE(first);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const int x1 = playhead_x(*first);
    std::optional<compipc::Picture> later;
    auto t2 = t1;
    while (t2 - t1 < std::chrono::seconds(3)) {
        later = capture_window(*s, win->id);
        ASSERT_TRUE(later);
        t2 = std::chrono::steady_clock::now();
    }
    keep(*later, "clips-playing.png");
    const int x2 = playhead_x(*later);
    ASSERT_GE(x1, 0);
    ASSERT_GE(x2, 0);
    EXPECT_GT(x1, x0) << "it had left the start";
    const double secs = std::chrono::duration<double>(t2 - t1).count();
    EXPECT_NEAR((x2 - x1) / secs, 40, 14) << x1 << " → " << x2 << " in " << secs << " s";

    // Space again: silence, and the playhead holds.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space"));
    auto silent = [&] {
        const std::vector<float> all = testing::monitor_left(rec);
        if (all.size() < 9600) return false;
        float peak = 0;
        for (auto it = all.end() - 9600; it != all.end(); ++it) peak = std::max(peak, std::abs(*it));
        return peak < 0.01f;
    };
    EXPECT_TRUE(testkit::wait_for(silent, std::chrono::seconds(10))) << "the sound stopped";
    EXPECT_TRUE(settle(*s, win->id)) << "the window stops drawing: the playhead holds";
    auto still = capture_window(*s, win->id);
    ASSERT_TRUE(still);
    keep(*still, "clips-stopped.png");
    const int held = playhead_x(*still);
    EXPECT_GT(held, x2);
    EXPECT_TRUE(settle(*s, win->id));
    auto again = capture_window(*s, win->id);
    ASSERT_TRUE(again);
    EXPECT_EQ(playhead_x(*again), held) << "the playhead moved on after stopping";
    recorder->stop();
}

// A clip clicked on the board opens the 330 px inspector beside the viewer; its Opacity
// slider dragged is one undo step, and one Ctrl+Z leaves the project as saved.
TEST(Clips_End_To_End, TheInspectorsOpacitySliderIsOneUndoStep) {
    Demo d = start_demo();
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    auto& win = d.win;
    const Rgba black = {0, 0, 0, 255};
    // The viewer runs from the bin's edge (300) to the window's, its picture black around
    // the frame, or to the inspector's (1030): the inspector is a panel of the bin's fill
    // (read under the bin's cards) with its controls on it, no black and no picture.
    auto inspector_open = [&](const compipc::Picture& p) {
        if (p.w != 1360) return false;
        const Rgba panel = p.at(150, 420);
        return count_like(p, 1040, 80, 310, 300, panel, 8) > 310 * 300 * 7 / 10 &&
               count_like(p, 1040, 80, 310, 300, black, 8) < 310 * 300 / 10;
    };
    std::optional<compipc::Picture> open;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + board_x + 4 * 40, win->y + v1_mid));
        open = capture_until(*s, win->id, inspector_open, std::chrono::seconds(10));
    }
    ASSERT_TRUE(open) << keep(*capture_window(*s, win->id), "clips-inspector.png") << "\n" << s->log();
    // Its rows measured once it has come to rest (it can show before they are all laid out).
    ASSERT_TRUE(settle(*s, win->id));
    open = capture_window(*s, win->id);
    ASSERT_TRUE(open && inspector_open(*open)) << s->log();
    keep(*open, "clips-inspector.png");

    // The sliders' tracks run over x 1137–1276; a slider's filled part is its one coloured
    // run. Opacity is the Picture section's only slider filled from end to end (at 100 %).
    constexpr int track_x0 = 1130, track_x1 = 1284;
    auto fill_of = [&](const compipc::Picture& p, int y) {
        int longest = 0, end = -1;
        int x = track_x0;
        for (const e2e::Run& r : runs_across(p, y, track_x0, track_x1, 24)) {
            const int lo = std::min({r.color[0], r.color[1], r.color[2]}),
                      hi = std::max({r.color[0], r.color[1], r.color[2]});
            if (hi - lo > 60 && r.length > longest) longest = r.length, end = x + r.length;
            x += r.length;
        }
        return std::pair{longest, end};
    };
    int opacity_y = -1, full_end = -1;
    for (int y = 100; y < 460 && opacity_y < 0; ++y)
        if (auto [len, end] = fill_of(*open, y); len > 125) opacity_y = y, full_end = end;
    ASSERT_GT(opacity_y, 0) << "no slider filled to its end";
    const int full_len = fill_of(*open, opacity_y).first;
    const int middle = full_end - full_len / 2;
    // The fill runs from the track's start to the thumb's near edge (the thumb is of the
    // fill's colour inside its ring): dragged from near the end to the middle, it is about
    // half as long as when full.
    auto halfway = [&](const compipc::Picture& p) {
        const int len = fill_of(p, opacity_y).first;
        return len > full_len * 3 / 10 && len < full_len * 7 / 10;
    };
    std::optional<compipc::Picture> dragged;
    for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, std::format("seat drag {} {} {} {}", win->x + full_end - 3,
                                                         win->y + opacity_y, win->x + middle, win->y + opacity_y)));
        dragged = capture_until(*s, win->id, halfway, std::chrono::seconds(10));
    }
    ASSERT_TRUE(dragged) << keep(*capture_window(*s, win->id), "clips-opacity.png") << "\n" << s->log();
    keep(*dragged, "clips-opacity.png");
    ASSERT_TRUE(wait_window_titled(*s, "tanvo-clips", "demo \u2022 \u2014 Clips")) << s->log();

    // One Ctrl+Z takes the whole drag back: the project is as saved, the slider full again.
    ASSERT_TRUE(until_titled(*s, "seat key-in focused ctrl+z", "demo \u2014 Clips")) << s->log();
    auto back = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return fill_of(p, opacity_y).first > 125; },
        std::chrono::seconds(10));
    ASSERT_TRUE(back) << keep(*capture_window(*s, win->id), "clips-undone.png") << "\n" << s->log();
    keep(*back, "clips-undone.png");
}

// Three videos dragged from another program and dropped on V2 at 5 s land there one after
// the other, in the order their imports finish.
TEST(Clips_End_To_End, ThreeFilesDroppedOnALaneLandBackToBack) {
    Demo d = start_demo();
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    auto& win = d.win;
    namespace fx = videocore::fixtures;
    std::string uris;
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
        const fs::path p = s->dir.path / name;
        ASSERT_TRUE(
            fx::ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1", "-pix_fmt", "yuv420p"}, p));
        uris += "file://" + p.string() + "\r\n";
    }
    // The source: a small window of another program, centred over the viewer.
    e2e::Wayland_Peer source;
    ASSERT_NO_FATAL_FAILURE(source.open_window(*s->comp, "drop-source", {240, 120}));
    auto from = wait_window(*s, "drop-source");
    ASSERT_TRUE(from && settle(*s, from->id)) << s->log();
    // Read again once placed: the first listing can come before the placing, and a press
    // where the window was not yet lands on the editor.
    from = wait_window(*s, "drop-source");
    ASSERT_TRUE(from) << s->log();
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, 1600, 1000);
    ASSERT_TRUE(pointer);
    const int sx = from->x + from->w / 2, sy = from->y + from->h / 2;
    // Carried to 5 s on V2 (40 px a second) and let go.
    const int v2_mid = board_y + 28 + 29, v2_band = board_y + 28 + 10, tx = win->x + board_x + 5 * 40,
              ty = win->y + v2_mid;
    const std::vector<platform::Clip_Item> items{{"text/uri-list", {uris.begin(), uris.end()}, nullptr}};
    // The compositor drops only when the editor's last answer took the drag: let go before
    // it has answered the motion onto the board, and the refusal it gave over the viewer
    // stands and cancels the drag. So it is let go as a person would, once the board's edge
    // is lit for the drop (the editor answers before it draws that, so the compositor has
    // the answer by then) and the pointer shows a copy.
    const auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before && before->w == 1360) << s->log();
    auto board_lit = [&](const compipc::Picture& p) {
        source.pump(1);
        return p.w == 1360 && count_changed(*before, p, board_x, board_y - 2, 1000, 2, 30) > 1800;
    };
    auto pointer_shows = [&](std::string_view cursor) {
        source.pump(1);
        auto reply = compipc::request(s->ipc, comp::ZVO_MSG_GET_POINTER);
        return reply && comptest::str(comptest::Json(*reply).root(), "cursor") == cursor;
    };
    const std::size_t ends = source.all<platform::Ev_Drag_End>().size();
    pointer->move_to(sx, sy);
    const std::size_t presses = source.all<platform::Ev_Pointer_Button>().size();
    pointer->button(BTN_LEFT, true);
    ASSERT_TRUE(source.until([&] { return source.all<platform::Ev_Pointer_Button>().size() > presses; })) << s->log();
    const std::uint32_t serial = source.all<platform::Ev_Pointer_Button>().back().serial;
    const std::size_t entered = source.all<platform::Ev_Drag_Enter>().size();
    ASSERT_TRUE(source.b->drag_start(*source.b, source.window, items, serial, nullptr));
    platform::wayland::flush(source.state());
    for (int i = 0; source.all<platform::Ev_Drag_Enter>().size() == entered; ++i) {
        ASSERT_LT(i, 1000) << s->log();
        pointer->move_to(sx + 1 + i % 2, sy);
        client->roundtrip();
        source.pump(10);
    }
    for (int step = 1; step <= 6; ++step) {
        pointer->move_to(sx + (tx - sx) * step / 6, sy + (ty - sy) * step / 6);
        client->roundtrip();
        source.pump(20);
    }
    const auto lit = capture_until(*s, win->id, board_lit, std::chrono::seconds(60));
    ASSERT_TRUE(lit) << "the board does not show the drag would land on it: "
                     << keep(*capture_window(*s, win->id), "clips-drag-over.png") << "\n"
                     << s->log();
    ASSERT_TRUE(testkit::wait_for([&] { return pointer_shows("copy"); }))
        << "the pointer does not show a copy over the board";
    pointer->button(BTN_LEFT, false);
    client->roundtrip();
    // The source answers the editor's read of the paths while it waits for the end.
    ASSERT_TRUE(
        source.until([&] { return source.all<platform::Ev_Drag_End>().size() > ends; }, std::chrono::seconds(60)))
        << s->log();
    ASSERT_TRUE(source.all<platform::Ev_Drag_End>().back().dropped) << "the drag was cancelled\n" << s->log();
    auto landed = [&](const compipc::Picture& p) {
        source.pump(1);  // the source answers the editor's read of the paths
        if (p.w != 1360) return false;
        // Each second its clip; a 40 px clip's name band is mostly its name (and the last
        // one's outline, as it is selected), so a third of it in the clip's colour will do.
        for (double at : {5.0, 6.0, 7.0})
            if (share_like(p, 40, v2_band, at + 0.1, at + 0.9, clip_blue) < 0.35) return false;
        return share_like(p, 40, v2_band, 8.2, 9, clip_blue) < 0.05 &&
               share_like(p, 40, v2_band, 3.5, 4.9, clip_blue) < 0.05;
    };
    auto shot = capture_until(*s, win->id, landed, std::chrono::seconds(90));
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-dropped.png") << "\n" << s->log();
    keep(*shot, "clips-dropped.png");
    EXPECT_TRUE(wait_window_titled(*s, "tanvo-clips", "demo \u2022 \u2014 Clips")) << s->log();
}

// A right click on V1's name opens the Track dialog with its name field focused; the name
// typed and Enter rename the lane as one step, saved with Ctrl+S.
TEST(Clips_End_To_End, TheTrackDialogRenamesALane) {
    Demo d = start_demo();
    ASSERT_TRUE(d.win) << d.error;
    auto& s = d.s;
    ASSERT_TRUE(settle(*s, d.win->id));
    const auto win = wait_window_titled(*s, "tanvo-clips", "demo \u2014 Clips");  // placed by now
    ASSERT_TRUE(win) << s->log();
    // The picture to compare with once the viewer shows the first frame (the window can be
    // quiet for a while before the frame is decoded), and nothing else is still coming.
    const auto framed = capture_until(*s, win->id, [](const compipc::Picture& p) {
        return p.w == 1360 && colourful(p, 460, 40, 740, 410) > 740 * 410 / 2;
    });
    ASSERT_TRUE(framed) << keep(*capture_window(*s, win->id), "clips-track-before.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    const auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    keep(*before, "clips-track-before.png");
    // The dialog covers the middle of the window (the window under it is dimmed).
    auto dialog_up = [&](const compipc::Picture& p) {
        return count_changed(*before, p, 490, 330, 380, 160, 30) > 380 * 160 / 3;
    };
    std::optional<compipc::Picture> shown;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, std::format("seat click right {} {}", win->x + 24, win->y + v1_mid)));
        shown = capture_until(*s, win->id, dialog_up, std::chrono::seconds(10));
    }
    ASSERT_TRUE(shown) << keep(*capture_window(*s, win->id), "clips-track-dialog.png") << "\n" << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "clips-track-dialog.png");

    ASSERT_TRUE(seat_type(*s, "Camera")) << s->log();
    ASSERT_TRUE(until_titled(*s, "seat key-in focused Return", "demo \u2022 \u2014 Clips")) << s->log();
    auto gone = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return !dialog_up(p); }, std::chrono::seconds(10));
    ASSERT_TRUE(gone) << keep(*capture_window(*s, win->id), "clips-track-renamed.png");
    keep(*gone, "clips-track-renamed.png");
    ASSERT_TRUE(until_titled(*s, "seat key-in focused ctrl+s", "demo \u2014 Clips")) << s->log();
    videocore::Project p;
    ASSERT_EQ(videocore::load(d.path, p), videocore::Load_Status::Ok);
    std::vector<std::string> names;
    for (const videocore::Track& t : *p.tracks) names.push_back(t.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Camera"), names.end()) << "the lane's new name is saved";
    EXPECT_EQ(std::find(names.begin(), names.end(), "V1"), names.end()) << "V1 was the one renamed";
}

}  // namespace
}  // namespace veska_clips
