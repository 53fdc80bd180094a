// The board's drawing of what a clip carries: filmstrip tiles, waveforms from the peaks file,
// the volume line, fade handles, transition pills, partners' outlines and the name label.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/videocore/media/sound.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/testkit.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_clips::board_view_test {
namespace {

using testing::fresh;
using testing::send;
using testing::Window;
using videocore::Fixture;
namespace fs = std::filesystem;

constexpr Time sec = 1'000'000;
const veska::Color white = veska::rgb(0xffffff), amber = veska::rgb(0xffd23f, 0.75f);

veska::Vec2 board_at(const Window& w) {
    const auto r = w.named("Timeline");
    return r ? veska::Vec2{r->x, r->y} : veska::Vec2{};
}

// The clip's place on the board in window pixels.
Box on_window(const State& s, const Window& w, std::uint32_t id) {
    Box b = *clip_box(s, *videocore::find_clip(s.project, id));
    const veska::Vec2 at = board_at(w);
    return {b.x + at.x, b.y + at.y, b.w, b.h};
}

// A sound's item whose peaks file holds `level0` (one byte per 256 frames).
std::shared_ptr<Item> sound_item(const fs::path& dir, const std::vector<std::uint8_t>& level0) {
    fs::create_directories(dir);
    const auto bytes = videocore::peaks_file(level0);
    std::ofstream(dir / "peaks.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto item = std::make_shared<Item>();
    item->dir = dir.string();
    item->sound = std::make_shared<videocore::Sound>();
    return item;
}

TEST(Clips_Board, WaveformFollowsThePeaksAndStopsWhereTheyEnd) {
    testkit::Temp_Dir tmp;
    State s = fresh();
    Fixture f(s.project);
    const auto clip = f.place_sound(1, 4 * sec);  // the lowest lane
    // Loud for the first second, silent for the next, then no peaks at all.
    std::vector<std::uint8_t> level0(48000 / 256 * 2, 0);
    std::fill(level0.begin(), level0.begin() + 48000 / 256, 255);
    const auto media = f.clip(clip).media;
    s.items[media] = sound_item(tmp.path / "m", level0);
    s.px_per_sec = 100;
    Window w;
    w.build(s);
    const auto waves = w.lines(veska::rgb(0xffffff, 0.75f));
    ASSERT_EQ(waves.size(), 1u);
    const auto& k = *waves[0].kept;
    const Box b = *clip_box(s, f.clip(clip));
    const float h = b.h - 17;
    // One segment a column for the two seconds there are peaks of, none after.
    EXPECT_NEAR(double(k.runs.size()), 200, 1);
    const auto height = [&](std::size_t run) {
        return k.points[std::size_t(k.runs[run].from) + 1].y - k.points[std::size_t(k.runs[run].from)].y;
    };
    EXPECT_NEAR(height(10), h, 0.01) << "full scale fills the lane's wave area";
    EXPECT_NEAR(height(150), 1, 0.01) << "silence keeps a hairline";
    EXPECT_TRUE(s.items[media]->peaks_ok);

    // In a low window, scrolled so that only 10 px of it show above the board's foot: the
    // body, no waveform.
    Window low({1360, 560});
    low.build(s);
    const float sy = b.y + 10 - s.tl_height;
    ASSERT_GT(sy, 0);
    s.heads_top = sy;
    low.build(s);
    ASSERT_FLOAT_EQ(s.heads_top, sy);
    const Box cut = *clip_box(s, f.clip(clip));
    ASSERT_FLOAT_EQ(s.tl_height - cut.y, 10);
    EXPECT_EQ(low.filled(veska::rgb(0x2f9a68)).size(), 1u);
    EXPECT_TRUE(low.lines(veska::rgb(0xffffff, 0.75f)).empty());
}

TEST(Clips_Board, ABrokenPeaksFileDrawsNoWaveAndIsNotReadAgain) {
    testkit::Temp_Dir tmp;
    State s = fresh();
    Fixture f(s.project);
    const auto clip = f.place_sound(0, 2 * sec);
    auto item = sound_item(tmp.path / "m", std::vector<std::uint8_t>(400, 200));
    {
        std::fstream io(tmp.path / "m/peaks.bin", std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(12);
        io.write("\x01\x00\x00\x00", 4);  // level 0 said to be one frame a peak
    }
    s.items[f.clip(clip).media] = item;
    Window w;
    w.build(s);
    EXPECT_TRUE(item->peaks_tried);
    EXPECT_FALSE(item->peaks_ok);
    EXPECT_TRUE(w.lines(veska::rgb(0xffffff, 0.75f)).empty());
    EXPECT_TRUE(w.filled(veska::rgb(0x2f9a68)).size() == 1) << "the clip itself still shows";

    // A good file put there later is not read for the same item.
    sound_item(tmp.path / "m", std::vector<std::uint8_t>(400, 200));
    w.build(s);
    EXPECT_TRUE(w.lines(veska::rgb(0xffffff, 0.75f)).empty());
}

TEST(Clips_Board, FilmstripTilesTakeTheThumbnailAtTheirCentre) {
    State s = fresh();
    Fixture f(s.project);
    const auto clip = f.place_video(0, 10 * sec, 0, false);
    auto item = std::make_shared<Item>();
    item->thumbs = {.w = 160, .h = 90, .every = sec, .count = 30};
    item->strip.width = 16 * 160;
    item->strip.height = 2 * 90;
    item->strip.pixels.assign(std::size_t(item->strip.width) * std::size_t(item->strip.height) * 4, 200);
    item->strip.version = 1;
    s.items[f.clip(clip).media] = item;
    struct Row {
        Time src_in, length;
        bool reverse, hold;
        std::vector<veska::Rect> sources;  // of the tiles, left to right
    };
    // 53 px of clip less the 17 px name band: tiles 36 px high and 64 wide, 1.6 s of timeline
    // at 40 px/s; a tile's source is scaled by 160/64.
    const Row rows[] = {
        {0, 2 * sec, false, false, {{0, 0, 160, 90}, {320, 0, 40, 90}}},
        {16 * sec, 2 * sec, false, false, {{16 * 160 - 16 * 160, 90, 160, 90}, {2 * 160, 90, 40, 90}}},
        {0, 2 * sec, true, false, {{160, 0, 160, 90}, {0, 0, 40, 90}}},
        {5 * sec, 2 * sec, false, true, {{800, 0, 160, 90}, {800, 0, 40, 90}}},
    };
    Window w;
    for (const Row& r : rows) {
        videocore::Clip& c = f.edit_clip(clip);
        c.src_in = r.src_in;
        c.src_out = r.src_in + r.length;
        c.reverse = r.reverse;
        c.hold = r.hold;
        w.build(s);
        const Box b = on_window(s, w, clip);
        std::vector<testing::Window::Drawn_Picture> tiles;
        for (const auto& p : w.pictures())
            if (p.at.y >= b.y && p.at.y < b.y + b.h) tiles.push_back(p);
        ASSERT_EQ(tiles.size(), r.sources.size()) << r.src_in;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i].source, r.sources[i]) << r.src_in << " tile " << i;
            EXPECT_FLOAT_EQ(tiles[i].at.h, 36);
            EXPECT_FLOAT_EQ(tiles[i].at.y, b.y + b.h - 1 - 36);
        }
        EXPECT_FLOAT_EQ(tiles[0].at.x, b.x);
        EXPECT_FLOAT_EQ(tiles.back().at.x + tiles.back().at.w, b.x + b.w) << "the last tile is cut at the clip's end";
    }
}

TEST(Clips_Board, VolumeLineAndItsValueWhileDragged) {
    State s = fresh();
    Fixture f(s.project);
    const auto clip = f.place_sound(0, 4 * sec);
    Window w;
    w.build(s);
    Box b = on_window(s, w, clip);
    auto line = w.lines(amber);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_FLOAT_EQ(line[0].kept->points[0].y + line[0].at.y, vol_line_y(b, 0));
    EXPECT_FALSE(w.shows("0 dB")) << "the value shows only while dragged";

    f.edit_clip(clip).volume_db = -6;
    s.drag = Drag_Kind::Volume;
    s.drag_clip = clip;
    s.drag_to = {float(b.w) + 500, 0};
    w.build(s);
    EXPECT_TRUE(w.lines(amber).empty());
    ASSERT_EQ(w.lines(veska::rgb(0xffd23f, 0.95f)).size(), 1u);
    ASSERT_TRUE(w.shows("-6.0 dB"));
    const auto tag = w.box_of_text("-6.0 dB");
    EXPECT_LE(tag->x, b.x + b.w - 60 + 3 + 0.01f) << "kept inside the clip's visible end";
    f.edit_clip(clip).volume_db = 0;
    w.build(s);
    EXPECT_TRUE(w.shows("0 dB"));
}

TEST(Clips_Board, FadeHandlesPillsAndPartnersOutlines) {
    State s = fresh();
    Fixture f(s.project);
    const auto a = f.place_video(0, 2 * sec, 0, true);
    const auto b = f.place_video(0, 2 * sec, 2 * sec, false);
    f.edit_clip(b).transition = videocore::Transition_Kind::Crossfade;
    f.edit_clip(b).transition_len = sec;
    Window w;
    w.build(s);
    const Box bb = on_window(s, w, b);
    const auto pills = w.filled(veska::rgb(0xffffff, 0.85f));
    ASSERT_EQ(pills.size(), 1u);
    EXPECT_FLOAT_EQ(pills[0].x, bb.x - 20);
    EXPECT_FLOAT_EQ(pills[0].w, 40);
    EXPECT_FLOAT_EQ(pills[0].y, bb.y + bb.h - 13);
    EXPECT_TRUE(w.filled(white).empty()) << "no handles while nothing is selected";

    // Selected: two fade handles, its own outline, and a thinner one round its sound.
    s.sel = {a};
    w.build(s);
    EXPECT_EQ(w.filled(white).size(), 2u);
    EXPECT_EQ(w.lines(white).size(), 1u);
    EXPECT_EQ(w.lines(veska::rgb(0xffffff, 0.6f)).size(), 1u);
    s.drag_alone = true;
    w.build(s);
    EXPECT_TRUE(w.lines(veska::rgb(0xffffff, 0.6f)).empty()) << "a press that leaves the partner alone";

    // A gap before it: no pill; a clip under 24 px: no handles.
    f.edit_clip(b).at = 3 * sec;
    s.px_per_sec = 11.95f;  // the 2 s clip is 23.9 px wide
    w.build(s);
    EXPECT_TRUE(w.filled(veska::rgb(0xffffff, 0.85f)).empty());
    EXPECT_TRUE(w.filled(white).empty());
}

TEST(Clips_Board, NameLabels) {
    State s = fresh();
    Fixture f(s.project);
    const auto clip = f.place_video(0, 20 * sec, 0, false);
    const std::string name = videocore::find_media(s.project, f.clip(clip).media)->name;
    struct Row {
        float speed;
        bool reverse, hold, missing;
        std::string want;
    };
    const Row rows[] = {
        {0, false, false, false, name},
        {2, false, false, false, name + "  \u00b7  2\u00d7"},
        {0.5f, true, false, false, "\u25c0 " + name + "  \u00b7  0.5\u00d7"},
        {1, false, true, false, "Still \u00b7 " + name},
        {1, false, false, true, name + " (missing)"},
    };
    Window w;
    for (const Row& r : rows) {
        videocore::Clip& c = f.edit_clip(clip);
        c.speed = r.speed;
        c.reverse = r.reverse;
        c.hold = r.hold;
        auto item = std::make_shared<Item>();
        item->missing = r.missing;
        s.items[c.media] = item;
        w.build(s);
        EXPECT_TRUE(w.shows(r.want)) << r.want;
        EXPECT_EQ(w.filled(veska::rgb(0xb84040)).size(), r.missing ? 1u : 0u) << r.want;
    }
}

TEST(Clips_Board, OverviewStripFramesTheVisiblePartAndMarksThePlayhead) {
    State s = fresh();
    Window w;
    w.build(s);
    w.build(s);  // the toolbar reads the board's width from the frame before
    auto strip = w.named("Overview");
    ASSERT_TRUE(strip);
    EXPECT_FLOAT_EQ(strip->w, 0.3f * s.tl_width);
    EXPECT_FLOAT_EQ(strip->h, 18);
    EXPECT_TRUE(w.lines(veska::rgb(0xffffff, 0.85f)).empty()) << "an empty project: no frame";

    Fixture f(s.project);
    f.place_video(0, 60 * sec, 0, false);
    s.playhead = 30 * sec;
    send(s, msg::Snap_Toggle{});  // the update makes the strip's picture
    w.build(s);
    strip = w.named("Overview");
    const auto frame = w.lines(veska::rgb(0xffffff, 0.85f));
    ASSERT_EQ(frame.size(), 1u);
    const auto& pts = frame[0].kept->points;
    const float k = strip->w / 60;  // px a second
    const float shown = s.tl_width / s.px_per_sec;
    EXPECT_NEAR(frame[0].at.x + pts[0].x - strip->x, 1, 0.01);
    EXPECT_NEAR(pts[1].x - pts[0].x, k * shown - 2, 0.01) << "the seconds the board shows";
    const auto head = [&] {
        for (const auto& r : w.filled(veska::rgb(0xf05a4f)))
            if (r.h == 18 && r.y == strip->y) return r.x - strip->x;
        return -1.f;
    };
    EXPECT_FLOAT_EQ(head(), k * 30);

    // Zoomed out to show it all: no frame; the playhead at the end stays inside.
    s.px_per_sec = 1;
    s.playhead = 60 * sec;
    w.build(s);
    EXPECT_TRUE(w.lines(veska::rgb(0xffffff, 0.85f)).empty());
    EXPECT_FLOAT_EQ(head(), strip->w - 2);
}

}  // namespace
}  // namespace veska_clips
