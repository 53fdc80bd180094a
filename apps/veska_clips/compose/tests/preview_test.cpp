// The preview's frame on a state with the reference canvas host: sizes per shape, titles
// drawn from their cache, decoded frames taken from each track's ring and uploaded, late
// frames covered by the clip's last picture, nothing composed when nothing changed, and
// the decoders retired, paired at transitions and pre-rolled while playing.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_clips/compose/preview.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/video/ring.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/typeset_rig.hpp"

namespace veska_clips {
namespace {

using videocore::Clip;
using videocore::Time;

// Each test writes clips straight into a project, sets the playhead and calls show_frame, then
// judges the outcome by the view canvas, the composer's count and the decoders kept per track. The
// media files do not exist: feed stands in for the decoding thread and puts a plain picture into a
// ring, which needs an earlier show_frame to have made that decoder. Commands can be nested, so
// has_job searches a returned one depth-first and finds a started job at whatever level it sits.
bool has_job(const veska::Cmd_Core& c) {
    if (c.kind == veska::Cmd_Kind::Job) return true;
    return std::ranges::any_of(c.cmds, [](const veska::Cmd_Core& k) { return has_job(k); });
}

// The state borrows the host and the ui by address, so both are members beside it and live as long
// as it does.
struct Previewing : veska_test::Typeset_Rig {
    veska::Canvas_Host host;
    veska::Ui ui;
    State s = testing::fresh();
    std::uint32_t v1 = 0, v2 = 0;
    void SetUp() override {
        Typeset_Rig::SetUp();
        // Title text is laid out with the rig's engine, so it is attached before a test can draw a
        // title.
        veska::text_engine_attach(ui.tree, e);
        s.gpu = {&host};
        s.gpu_ready = true;
        s.the_ui = &ui;
        std::vector<std::uint32_t> video;
        // The ids are read from the fresh project and not assumed, because decoder keys are worked
        // out from them.
        for (const auto& t : *s.project.tracks)
            if (t.kind == videocore::Track_Kind::Video) video.push_back(t.id);
        ASSERT_EQ(video.size(), 2u);
        v1 = video[0];
        v2 = video[1];
    }
    void TearDown() override {
        // The decoders and the pointer to the ui are dropped before the rig is taken down.
        s.track_decs.clear();
        s.the_ui = nullptr;
        Typeset_Rig::TearDown();
    }
    // Dereferences without a check, so it may be called only once a preview exists.
    Preview& pv() { return *s.preview; }
    // Gives 0 while there is no preview yet.
    std::int64_t composed() const { return s.preview ? s.preview->composer.composed : 0; }
    // The view canvas is looked up at each call, because a new shape or a lost GPU can put another
    // canvas in its place.
    std::array<int, 4> at(int x, int y) {
        const veska::Canvas_Entry* en = veska::canvas_entry(&host, s.view_canvas);
        const std::size_t i = (std::size_t(y) * std::size_t(en->size[0]) + std::size_t(x)) * 4;
        return {en->pixels[i], en->pixels[i + 1], en->pixels[i + 2], en->pixels[i + 3]};
    }
    // Adds a title and a clip that refers to it by id, and returns the clip's id. Without
    // animation the picture is the same at each moment of the clip, and the blue box gives the
    // tests a large area to probe without relying on glyph shapes.
    std::uint32_t add_title(std::string text, std::uint32_t track, Time at, Time len) {
        videocore::Title t;
        t.id = videocore::take_id(s.project);
        t.text = std::move(text);
        t.size = 0.1f;
        t.color = {1, 1, 1, 1};
        t.box = true;
        t.box_color = {0, 0, 1, 1};
        t.pos = {0.5f, 0.8f};
        t.anim = videocore::Title_Anim::None;
        s.project.titles.edit().push_back(t);
        Clip c;
        c.id = videocore::take_id(s.project);
        c.track = track;
        c.at = at;
        c.src_out = len;
        c.opacity = 1;
        c.title = t.id;
        s.project.clips.edit().push_back(c);
        return c.id;
    }
    // With media 0 a new 64 × 36 video of 60 s is made, together with the item that show_frame
    // finds under its id; another value reuses media that is already there. The clip's id is
    // returned, not the media's.
    std::uint32_t add_video(std::uint32_t track, Time at, Time len, std::uint32_t media = 0) {
        if (media == 0) {
            videocore::Media m;
            m.id = videocore::take_id(s.project);
            m.path = "/nowhere/v" + std::to_string(m.id) + ".mp4";
            m.kind = videocore::Media_Kind::Video;
            m.width = 64;
            m.height = 36;
            m.fps = 30;
            m.duration = 60'000'000;
            s.project.media.edit().push_back(m);
            auto item = std::make_shared<Item>();
            item->media = m.id;
            item->dir = "/nowhere/cache" + std::to_string(m.id);
            item->proxy = true;
            s.items[m.id] = item;
            media = m.id;
        }
        Clip c;
        c.id = videocore::take_id(s.project);
        c.track = track;
        c.media = media;
        c.at = at;
        c.src_out = len;
        c.opacity = 1;
        s.project.clips.edit().push_back(c);
        return c.id;
    }
    // A decoder's ring given one uniform picture of the media at [pts, until).
    void feed(std::uint32_t key, std::int32_t media, Time pts, Time until, std::array<std::uint8_t, 3> yuv, int w = 64,
              int h = 36) {
        // Throws when the key has no decoder, so a show_frame at a time that needs this track must
        // come first.
        Track_Dec& td = *s.track_decs.at(key);
        // The ring and the want are shared with the worker thread, so both are touched only under
        // the lock.
        std::lock_guard g(td.mu);
        td.reset = false;  // as the worker does when it takes the new want
        Frame f;
        f.media = media;
        f.pts = pts;
        f.until = until;
        // For 64 × 36 that is 2304 bytes of luma and two chroma planes of 576, 3456 in all; the
        // three fills below follow that order.
        f.px.resize(std::size_t(w * h + 2 * (w / 2) * (h / 2)));
        std::fill_n(f.px.begin(), w * h, yuv[0]);
        std::fill_n(f.px.begin() + w * h, (w / 2) * (h / 2), yuv[1]);
        std::fill(f.px.begin() + w * h + (w / 2) * (h / 2), f.px.end(), yuv[2]);
        // The frame is filed under the decoder's current want, and a refusal fails the test at
        // once instead of showing up later as a wrong picture.
        ASSERT_TRUE(dec_file(td, td.want, 1, std::move(f), true));
    }
};

}  // namespace

TEST(Preview_Size, TheShortSideIs720) {
    EXPECT_EQ(preview_size(videocore::Shape::Wide), (std::array<int, 2>{1280, 720}));
    EXPECT_EQ(preview_size(videocore::Shape::Tall), (std::array<int, 2>{720, 1280}));
    EXPECT_EQ(preview_size(videocore::Shape::Square), (std::array<int, 2>{720, 720}));
    // Portrait is 4 to 5, so 720 across gives 720 × 5 / 4 = 900 down.
    EXPECT_EQ(preview_size(videocore::Shape::Portrait), (std::array<int, 2>{720, 900}));
}

TEST_F(Previewing, ATitleIsDrawnAndAnUnchangedPlayheadComposesNothing) {
    add_title("Hello", v1, 0, 5'000'000);
    s.playhead = 1'000'000;
    show_frame(s);
    ASSERT_NE(s.view_canvas, 0u);
    EXPECT_EQ(s.view_px, (std::array<int, 2>{1280, 720}));
    EXPECT_EQ(composed(), 1);
    // The title's place (0.5, 0.8) in 1280 × 720 is (640, 576).
    const auto box = at(640, 576);
    EXPECT_GT(box[2], 200) << "the title's box sits at its place";
    EXPECT_EQ(at(640, 100), (std::array<int, 4>{0, 0, 0, 255}));
    show_frame(s);
    show_frame(s);
    EXPECT_EQ(composed(), 1) << "nothing changed, nothing composed";
    // The playhead stays where it was, so the new size alone must cause the second composition.
    s.project.shape = videocore::Shape::Square;
    show_frame(s);
    EXPECT_EQ(composed(), 2);
    EXPECT_EQ(s.view_px, (std::array<int, 2>{720, 720}));
    s.project.shape = videocore::Shape::Portrait;
    show_frame(s);
    EXPECT_EQ(s.view_px, (std::array<int, 2>{720, 900}));
}

TEST_F(Previewing, AfterALostGpuTheFrameIsMadeAgainOnNewCanvases) {
    add_title("Hello", v1, 0, 5'000'000);
    s.playhead = 1'000'000;
    show_frame(s);
    const veska::Canvas before = s.view_canvas;
    ASSERT_GT(at(640, 576)[2], 200);
    s.export_job = std::make_shared<Export_Job>();
    // An I420 picture of 8 × 8 takes 64 + 32 = 96 bytes, which an R8 canvas holds as 8 × 12.
    s.export_job->i420_canvas = {veska::canvas_create(&host, 8, 12, gpu::Canvas_Format::R8), 8, 12};
    s.export_job->layer_canvases.push_back({veska::canvas_create(&host, 8, 8, gpu::Canvas_Format::RGBA8), 8, 8});

    veska::canvas_host_gpu_lost(&host);
    // The old handle no longer finds an entry, so a preview that kept it would show nothing.
    ASSERT_EQ(veska::canvas_entry(&host, before), nullptr);
    (void)update(s, Msg(msg::Gpu_Reset{}));
    ASSERT_NE(s.view_canvas, 0u);
    ASSERT_NE(veska::canvas_entry(&host, s.view_canvas), nullptr) << "the viewer's picture on a live canvas";
    EXPECT_GT(at(640, 576)[2], 200) << "the title drawn again";
    EXPECT_EQ(at(640, 100), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(s.export_job->i420_canvas.canvas, 0u) << "the export's canvases forgotten, made again at its next frame";
    EXPECT_TRUE(s.export_job->layer_canvases.empty());
    s.export_job.reset();
}

TEST_F(Previewing, DeletingATitleFreesItsRaster) {
    add_title("Hello", v1, 0, 5'000'000);
    show_frame(s);
    ASSERT_EQ(pv().title_cache.size(), 1u);
    const auto used = [&] {
        return std::count_if(host.entries.begin(), host.entries.end(), [](auto& e) { return e.used; });
    };
    const auto before = used();
    // Only the title is removed; its clip stays and now refers to a title that is gone, which
    // show_frame must cope with.
    s.project.titles.edit().clear();
    show_frame(s);
    EXPECT_TRUE(pv().title_cache.empty());
    // Exactly one canvas fewer: the raster is freed and the view's canvas is kept.
    EXPECT_EQ(used(), before - 1);
}

TEST_F(Previewing, DecodedFramesAreShownAndALateOneKeepsTheLastPicture) {
    const std::uint32_t clip = add_video(v1, 0, 10'000'000);
    const std::uint32_t media = videocore::find_clip(s.project, clip)->media;
    s.playhead = 500'000;
    Cmd first = show_frame(s);
    // A track's own decoder has the even key, twice the track id; the odd key after it serves the
    // outgoing clip of a transition.
    const std::uint32_t key = v1 * 2;
    ASSERT_EQ(s.track_decs.count(key), 1u) << "a decoder for the track";
    EXPECT_TRUE(has_job(first.core)) << "its job started";
    // The decoder is already there on the second call, so no second job may start for it.
    EXPECT_FALSE(has_job(show_frame(s).core)) << "once";
    {
        Track_Dec& td = *s.track_decs.at(key);
        // The block ends before feed is called, because feed locks the same mutex.
        std::lock_guard g(td.mu);
        EXPECT_EQ(td.want.media, std::int32_t(media));
        // The clip starts at 0 and its source at 0, so the playhead's 500,000 is also the time in
        // the source.
        EXPECT_EQ(td.want.src, 500'000);
        EXPECT_EQ(td.want.size, (std::array<int, 2>{64, 36}));
    }
    EXPECT_EQ(at(640, 360), (std::array<int, 4>{0, 0, 0, 255})) << "nothing decoded yet, no filmstrip: black";
    // The picture covers 480,000 up to 513,333, around the playhead. Luma 235 with neutral chroma
    // is white in video range, and 16, used further down, is black.
    feed(key, std::int32_t(media), 480'000, 513'333, {235, 128, 128});
    show_frame(s);
    EXPECT_GT(at(640, 360)[0], 250) << "white from the ring";
    EXPECT_EQ(s.drawn_sizes[clip], (std::array<int, 2>{64, 36}));
    const auto n = composed();
    show_frame(s);
    EXPECT_EQ(composed(), n) << "the same frame is not uploaded or composed again";
    // 510,000 is still before 513,333, so the ring answers with the picture already on the canvas.
    s.playhead = 510'000;
    show_frame(s);
    EXPECT_EQ(composed(), n) << "a later time inside the same picture composes nothing";
    // Far on: the ring has nothing for 3 s, so the track keeps its last picture.
    s.playhead = 3'000'000;
    show_frame(s);
    EXPECT_GT(at(640, 360)[0], 250);
    // A frame of the wrong size (a proxy switch) is not shown.
    feed(key, std::int32_t(media), 2'990'000, 3'020'000, {16, 128, 128}, 32, 18);
    show_frame(s);
    EXPECT_GT(at(640, 360)[0], 250);
    feed(key, std::int32_t(media), 3'020'000, 3'060'000, {16, 128, 128});
    // The playhead moves into the right-sized picture, which runs from 3,020,000 to 3,060,000.
    s.playhead = 3'030'000;
    show_frame(s);
    EXPECT_LT(at(640, 360)[0], 5) << "black from the ring";
}

TEST_F(Previewing, DeletingATrackEndsItsDecoder) {
    add_video(v1, 0, 10'000'000);
    show_frame(s);
    // A copy of the shared pointer keeps the decoder alive after the map lets it go, so its quit
    // flag can still be read.
    const std::shared_ptr<Track_Dec> td = s.track_decs.at(v1 * 2);
    videocore::track_remove(s.project, v1);
    show_frame(s);
    EXPECT_EQ(s.track_decs.count(v1 * 2), 0u);
    {
        std::lock_guard g(td->mu);
        EXPECT_TRUE(td->quit);
    }
}

TEST_F(Previewing, ClosingTheEditorEndsEveryDecoder) {
    add_video(v1, 0, 10'000'000);
    add_video(v2, 0, 10'000'000);
    show_frame(s);
    ASSERT_EQ(s.track_decs.size(), 2u);
    std::vector<std::shared_ptr<Track_Dec>> decs;
    // The copies are taken before closing, so the flags can be read whatever closing does to the
    // map.
    for (auto& [key, td] : s.track_decs) decs.push_back(td);
    testing::send(s, Msg(msg::Close_Ask{}));
    ASSERT_TRUE(s.quitting);
    for (const auto& td : decs) {
        std::lock_guard g(td->mu);
        EXPECT_TRUE(td->quit) << "so the toolkit can join its thread at once";
    }
}

TEST_F(Previewing, ATransitionDecodesBothClipsAndPlayingPreRollsTheNextCut) {
    const std::uint32_t a = add_video(v1, 0, 4'000'000);
    const std::uint32_t b = add_video(v1, 4'000'000, 4'000'000);
    {
        // The edit handle lives only in this block, so the change is finished before show_frame
        // reads the clips.
        auto e = s.project.clips.edit();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].id == b) {
                e[i].transition = videocore::Transition_Kind::Crossfade;
                e[i].transition_len = 1'000'000;
            }
    }
    // One second of crossfade centred on the cut runs from 3.5 s to 4.5 s, so at 4 s both clips
    // are visible and each needs its own decoder.
    s.playhead = 4'000'000;  // the middle of the crossfade about the cut
    show_frame(s);
    EXPECT_EQ(s.track_decs.count(v1 * 2), 1u);
    EXPECT_EQ(s.track_decs.count(v1 * 2 + 1), 1u) << "the outgoing clip on its own decoder";
    // Playing a second before a third clip: its decoder pre-rolls its first frame.
    const std::uint32_t c = add_video(v2, 9'000'000, 2'000'000);
    s.playing = true;
    // The clips on the first track ended at 8 s and the next one starts at 9 s, so nothing is
    // visible and the decoder found below can only be there for the pre-roll.
    s.playhead = 8'500'000;
    show_frame(s);
    ASSERT_EQ(s.track_decs.count(v2 * 2), 1u);
    {
        Track_Dec& td = *s.track_decs.at(v2 * 2);
        std::lock_guard g(td.mu);
        EXPECT_EQ(td.ahead.media, std::int32_t(videocore::find_clip(s.project, c)->media));
        // The pre-roll aims at the start of the clip's source, not at a time taken from the
        // playhead.
        EXPECT_EQ(td.ahead.src, 0);
    }
    // Stopped, the pre-roll is withdrawn.
    s.playing = false;
    show_frame(s);
    {
        Track_Dec& td = *s.track_decs.at(v2 * 2);
        std::lock_guard g(td.mu);
        // Media 0 means that no pre-roll is wanted. The decoder itself stays in the map.
        EXPECT_EQ(td.ahead.media, 0);
    }
    (void)a;
}

}  // namespace veska_clips
