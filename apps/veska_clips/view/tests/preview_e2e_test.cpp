// The preview end to end on the project's compositor: a project of two testsrc2 clips with
// a one-second crossfade and a Plain title opens, a click on the ruler at 2.0 s through the
// seat moves the playhead, and the viewer's picture in the window capture matches ffmpeg's
// frame of the source at that time, with the title's ink in its box; at the crossfade's
// midpoint it matches ffmpeg's xfade of the two.
#include <gtest/gtest.h>

#include <cmath>
#include <format>

#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_clips {
namespace {

namespace fx = videocore::fixtures;
using videocore::Time;

// At 1360 × 860 the board starts at x 150, y 539 with the ruler along its top, V1's lane
// 86 px under it; the viewer's picture area spans x 300–1360 and y 36–458.8.
constexpr int board_x = 150, board_y = 539, v1_mid = board_y + 86 + 29;
// V1's clips' name band, which their filmstrips leave in the clip's colour.
constexpr int v1_band = board_y + 86 + 10;
constexpr double area_x = 300, area_y = 36, area_w = 1060, area_h = 860 - 36 - 0.42 * 860 - 40;
const Rgba clip_blue = {0x3d, 0x6f, 0xd6, 255}, box_magenta = {255, 0, 255, 255};

// two.clips: a.mp4 over 0–4 s and b.mp4 over 4–8 s on V1 with a one-second crossfade into
// b, and a Plain title "Clips" in a magenta box on V2 over 1–3 s.
std::string write_project(const fs::path& dir) {
    const fs::path a = dir / "a.mp4", b = dir / "b.mp4";
    for (const auto& [f, seed] : {std::pair{a, "testsrc2=size=640x360:rate=30:duration=4"},
                                  std::pair{b, "testsrc2=size=640x360:rate=30:duration=4,hue=h=120"}})
        if (!fx::ffmpeg_make({"-f", "lavfi", "-i", seed, "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p"}, f))
            return {};
    videocore::Project p = videocore::project_new();
    const std::uint32_t v1 = videocore::at_lane(p, videocore::Track_Kind::Video, 0, false);
    const std::uint32_t v2 = videocore::at_lane(p, videocore::Track_Kind::Video, 1, false);
    std::uint32_t second = 0;
    for (const auto& [f, at] : {std::pair{a, Time(0)}, std::pair{b, Time(4'000'000)}}) {
        videocore::Media m = fx::media_at(f, videocore::Media_Kind::Video, 4'000'000, 640, 360);
        m.name = f.filename().string();
        m.has_audio = false;
        m.fps = 30;
        const auto placed = videocore::place(p, videocore::media_add(p, m), v1, at);
        if (placed.result != videocore::Edit_Result::Done) return {};
        if (at > 0) second = placed.ids.empty() ? 0 : placed.ids.front();
    }
    p.clips.change_if([&](const videocore::Clip& c) { return c.id == second; },
                      [](videocore::Clip& c) {
                          c.transition = videocore::Transition_Kind::Crossfade;
                          c.transition_len = 1'000'000;
                      });
    videocore::Title t = videocore::title_look(videocore::Title_Style::Plain);
    t.id = videocore::take_id(p);
    t.text = "Clips";
    t.box = true;
    t.box_color = {1, 0, 1, 1};
    t.color = {1, 1, 1, 1};
    t.pos = {0.5f, 0.8f};
    t.anim = videocore::Title_Anim::None;
    p.titles.edit().push_back(t);
    videocore::Clip c;
    c.id = videocore::take_id(p);
    c.track = v2;
    c.at = 1'000'000;
    c.src_out = 2'000'000;
    c.opacity = 1;
    c.title = t.id;
    p.clips.edit().push_back(c);
    const std::string path = (dir / "two.clips").string();
    write_file(path, videocore::save_text(p, path).value_or(""));
    return path;
}

// ffmpeg's RGB picture of a file at a time, at its own size.
std::vector<std::uint8_t> ffmpeg_frame(const fs::path& file, double at_s, const fs::path& out) {
    if (!fx::ffmpeg_make({"-i", file.string(), "-ss", std::format("{:.3f}", at_s), "-frames:v", "1", "-pix_fmt",
                          "rgb24", "-f", "rawvideo"},
                         out))
        return {};
    return fx::file_bytes(out);
}

// The viewer's picture (the 16:9 frame fitted into the picture area) against a 640 × 360
// RGB frame, compared as the means of a 64 × 36 grid of cells; cells inside `skip` (frame
// fractions x0, y0, x1, y1) are left out. In dB.
double grid_psnr(const compipc::Picture& shot, const std::vector<std::uint8_t>& ref, std::array<double, 4> skip) {
    const double k = std::min(area_w / 1280, area_h / 720), pw = 1280 * k, ph = 720 * k;
    const double px = area_x + (area_w - pw) / 2, py = area_y + (area_h - ph) / 2;
    double se = 0;
    int n = 0;
    for (int j = 0; j < 36; ++j)
        for (int i = 0; i < 64; ++i) {
            const double fx0 = i / 64.0, fy0 = j / 36.0;
            if (fx0 >= skip[0] && fx0 < skip[2] && fy0 >= skip[1] && fy0 < skip[3]) continue;
            std::array<double, 3> a{}, b{};
            int na = 0, nb = 0;
            // The inner part of the cell on screen (a pixel in from its edges) and in the frame.
            for (int y = int(std::ceil(py + fy0 * ph)) + 1; y < int(py + (fy0 + 1 / 36.0) * ph) - 1; ++y)
                for (int x = int(std::ceil(px + fx0 * pw)) + 1; x < int(px + (fx0 + 1 / 64.0) * pw) - 1; ++x) {
                    const auto c = shot.at(x, y);
                    for (int q = 0; q < 3; ++q) a[std::size_t(q)] += c[std::size_t(q)];
                    ++na;
                }
            const int sx = i * 10, sy = j * 10;  // the frame's 10 × 10 cell, a pixel in
            for (int y = sy + 1; y < sy + 9; ++y)
                for (int x = sx + 1; x < sx + 9; ++x) {
                    for (int q = 0; q < 3; ++q)
                        b[std::size_t(q)] += ref[(std::size_t(y) * 640 + std::size_t(x)) * 3 + std::size_t(q)];
                    ++nb;
                }
            if (na == 0 || nb == 0) continue;
            for (int q = 0; q < 3; ++q) se += std::pow(a[std::size_t(q)] / na - b[std::size_t(q)] / nb, 2);
            n += 3;
        }
    return n ? 10 * std::log10(255.0 * 255.0 / std::max(se / n, 1e-9)) : 0;
}

}  // namespace

TEST(Clips_Preview_End_To_End, TheViewerShowsTheFrameAtTheRulersTimeWithItsTitle) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const std::string path = write_project(s->dir.path);
    ASSERT_FALSE(path.empty()) << "ffmpeg made no media";
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + (s->dir.path / "data").string(),
                                          "XDG_CACHE_HOME=" + (s->dir.path / "cache").string(), "TQ_CLIPS_NO_SOUND=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-clips").string(), path}, env, error)) << error;
    auto listed = wait_window_titled(*s, "tanvo-clips", "two \u2014 Clips");
    ASSERT_TRUE(listed && settle(*s, listed->id)) << s->log();
    auto win = wait_window_titled(*s, "tanvo-clips", "two \u2014 Clips");
    ASSERT_TRUE(win) << s->log();
    ASSERT_EQ(win->w, 1360);

    // The board's zoom: the project fitted to the board once it was measured, or before.
    double scale = 0;
    const auto share_blue = [&](const compipc::Picture& p, double k, double from_s, double to_s) {
        const int x0 = board_x + int(std::lround(from_s * k)), x1 = board_x + int(std::lround(to_s * k));
        return double(count_like(p, x0, v1_band - 4, x1 - x0, 9, clip_blue, 24)) / double((x1 - x0) * 9);
    };
    auto laid = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        for (double k : {0.92 * 1210 / 10, 828.0 / 10})
            if (share_blue(p, k, 0.2, 7.8) > 0.6 && share_blue(p, k, 8.3, 9) < 0.05) return scale = k, true;
        return false;
    });
    ASSERT_TRUE(laid) << keep(*capture_window(*s, win->id), "clips-preview-board.png") << "\n" << s->log();

    const fs::path a = s->dir.path / "a.mp4";
    const std::vector<std::uint8_t> at2 = ffmpeg_frame(a, 2.0, s->dir.path / "a2.rgb");
    ASSERT_EQ(at2.size(), 640u * 360 * 3);
    // The title's box: magenta around the lower middle of the picture, white letters in it.
    const double k = std::min(area_w / 1280, area_h / 720), pw = 1280 * k, ph = 720 * k;
    const int px = int(area_x + (area_w - pw) / 2), py = int(area_y + (area_h - ph) / 2);
    const auto title_shows = [&](const compipc::Picture& p) {
        const int bx = px + int(0.3 * pw), by = py + int(0.7 * ph), bw = int(0.4 * pw), bh = int(0.2 * ph);
        return count_like(p, bx, by, bw, bh, box_magenta, 30) > 400 &&
               count_like(p, bx, by, bw, bh, {255, 255, 255, 255}, 30) > 60;
    };
    double psnr = 0;
    std::optional<compipc::Picture> shot;
    for (int attempt = 0; attempt < 3 && !shot; ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + board_x + int(std::lround(2.0 * scale)), win->y + board_y + 20));
        shot = capture_until(
            *s, win->id,
            [&](const compipc::Picture& p) {
                psnr = grid_psnr(p, at2, {0.25, 0.65, 0.75, 0.95});
                return title_shows(p) && psnr > 30;
            },
            std::chrono::seconds(20));
    }
    const auto last = shot ? *shot : *capture_window(*s, win->id);
    keep(last, "clips-preview-2s.png");
    ASSERT_TRUE(shot) << "psnr " << psnr << " title " << title_shows(last) << "\n" << s->log();
    EXPECT_GT(psnr, 30);

    // The crossfade's midpoint at the cut: a's last picture and b's first, half each, as
    // ffmpeg's xfade makes it of a held past its end and b held before its start. Mixed as
    // RGB pictures, as the viewer mixes them: b's turned hue leaves the RGB range, so a mix
    // of the two in YUV is another picture (some 20 dB from the viewer's).
    const fs::path mid_rgb = s->dir.path / "mid.rgb";
    ASSERT_TRUE(fx::ffmpeg_make({"-i", a.string(), "-i", (s->dir.path / "b.mp4").string(), "-filter_complex",
                                 "[0:v]format=gbrp,tpad=stop_mode=clone:stop_duration=1[a];"
                                 "[1:v]format=gbrp,tpad=start_mode=clone:start_duration=0.5[b];"
                                 "[a][b]xfade=transition=fade:duration=1:offset=3.5,trim=start=4,setpts=PTS-STARTPTS",
                                 "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo"},
                                mid_rgb));
    const std::vector<std::uint8_t> mid = fx::file_bytes(mid_rgb);
    ASSERT_EQ(mid.size(), 640u * 360 * 3);
    std::optional<compipc::Picture> faded;
    for (int attempt = 0; attempt < 3 && !faded; ++attempt) {
        ASSERT_TRUE(seat_click(*s, win->x + board_x + int(std::lround(4.0 * scale)), win->y + board_y + 20));
        faded = capture_until(
            *s, win->id,
            [&](const compipc::Picture& p) {
                psnr = grid_psnr(p, mid, {0, 0, 0, 0});
                return psnr > 30;
            },
            std::chrono::seconds(20));
    }
    keep(faded ? *faded : *capture_window(*s, win->id), "clips-preview-crossfade.png");
    ASSERT_TRUE(faded) << "psnr " << psnr << "\n" << s->log();
}

}  // namespace veska_clips
