// Media coming in: folders walked on a job with the left-out notices, files dropped on the
// timeline landing back to back from the drop point, probe answers held through a timeline
// drag, where a drop lands, the bin's Add and Remove. The import jobs themselves are held
// back and their probe answers made up, so the placing can be seen in any order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::bin_test {
namespace {

namespace fs = std::filesystem;
using videocore::Media_Kind;
using videocore::Track_Kind;

// Time counts microseconds.
constexpr Time sec = 1'000'000;

// A fresh state with its runtime and a temporary folder. Imports stay queued because import_work
// is held, so a test decides when each probe answer arrives by calling probed. The runtime refers
// to s, so s must be declared before it.
struct Bin {
    testkit::Temp_Dir d;
    State s = testing::fresh();
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    Bin() { rt.hold = {import_work}; }

    // One byte is enough, since the held import jobs don't open the file.
    fs::path touch(const fs::path& rel) {
        const fs::path p = d.path / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p;
    }
    // A job with a media id has been answered already and is passed over, so a file brought in a
    // second time finds its new job.
    Import_Job* job_for(const fs::path& p) {
        for (const auto& j : s.imports)
            if (j->path == p.string() && j->media == 0) return j.get();
        return nullptr;
    }
    // The probe's answer for a queued file, as the import job would post it.
    void probed(const fs::path& p, Media_Kind kind, Time length) {
        Import_Job* job = job_for(p);
        // A failed ASSERT leaves this helper only; the calling test runs on.
        ASSERT_TRUE(job) << p;
        videocore::Media m;
        m.path = p.string();
        m.name = p.filename().string();
        m.kind = kind;
        m.duration = length;
        m.width = kind == Media_Kind::Audio ? 0 : 640;
        m.height = kind == Media_Kind::Audio ? 0 : 360;
        m.fps = 25;
        // The cache folder gets a name made from the file's, so a test can check that it reached
        // the right bin item.
        rt.send(msg::Import_Probed{job, m, (d.path / ("cache-" + m.name)).string()});
    }
    void drop(std::vector<std::string> files, veska::Vec2 at, bool on_board = true) {
        veska::Drop dr;
        dr.kind = "files";
        dr.files = std::move(files);
        dr.at = at;
        rt.send(msg::Dropped{dr, on_board});
    }
    // Gives the first clip of the media with this path, or null when the media or its clip isn't
    // there. The pointer leads into the project's own list, so take it after the last change.
    const videocore::Clip* clip_of(const fs::path& p) const {
        for (const auto& m : *s.project.media)
            if (m.path == p.string())
                for (const auto& c : *s.project.clips)
                    if (c.media == m.id) return &c;
        return nullptr;
    }
    // Lanes count from 0 within a kind: (Video, 1) is V2 and (Audio, 0) is A1.
    std::uint32_t lane(Track_Kind k, int n) { return videocore::at_lane(s.project, k, n, false); }
};

TEST(Clips_Bin, AFolderOfMoreThanThreeHundredBringsTheFirstInNameOrderAndSaysSo) {
    Bin b;
    // The padded numbers make name order and number order agree, so the 300 brought in must be
    // clip-000 to clip-299, with 40 left behind.
    for (int i = 0; i < 340; ++i) b.touch(std::format("shoot/clip-{:03}.mp4", i));
    for (int i = 0; i < 10; ++i) b.touch(std::format("shoot/day/two/deep-{}.mov", i));
    b.touch("shoot/day/two/three/too-deep.mp4");
    // Counted while the walk goes on: it stops at the 301st.
    for (int i = 0; i < 3; ++i) b.touch(std::format("shoot/about-{}.txt", i));
    b.touch("shoot/.hidden.mp4");
    b.touch("shoot/a-project.clips");
    // The picked folder ends in a slash, yet the paths checked below must have a single one.
    veska::Files picked{.paths = {(b.d.path / "shoot/").string()}, .ok = true};
    b.rt.send(msg::Media_Picked{picked});
    EXPECT_TRUE(b.s.imports.empty()) << "the walk runs on a job first";
    ASSERT_TRUE(b.rt.settle());
    ASSERT_EQ(b.s.imports.size(), 300u);
    EXPECT_EQ(b.s.imports.front()->path, (b.d.path / "shoot/clip-000.mp4").string());
    EXPECT_EQ(b.s.imports.back()->path, (b.d.path / "shoot/clip-299.mp4").string());
    EXPECT_EQ(b.s.notice,
              "Bringing in the first 300 (there are more). 4 files in it aren't videos, photos or "
              "sounds, so they were left out.");
    b.rt.advance(4000);
    EXPECT_EQ(b.s.notice, "") << "the notice goes after 4 s";
}

// A FIFO dropped or picked with other media is said at once and left out; the others come in.
TEST(Clips_Bin, AFifoAmongTheMediaIsSaidAndLeftOut) {
    Bin b;
    b.touch("a.mp4");
    // The pipe has a video's extension, so its name alone wouldn't keep it out.
    ASSERT_EQ(::mkfifo((b.d.path / "pipe.mp4").c_str(), 0600), 0);
    veska::Files picked{.paths = {(b.d.path / "pipe.mp4").string(), (b.d.path / "a.mp4").string()}, .ok = true};
    b.rt.send(msg::Media_Picked{picked});
    // Nothing is settled in between: files picked one by one are checked and queued within the
    // send, unlike a folder.
    EXPECT_EQ(b.s.notice, "\u201cpipe.mp4\u201d is a named pipe, not a file.");
    ASSERT_EQ(b.s.imports.size(), 1u);
    EXPECT_EQ(b.s.imports.front()->path, (b.d.path / "a.mp4").string());
}

TEST(Clips_Bin, TheFolderNoticesByWhatWasFound) {
    // The walk's answer is made up, so these paths needn't exist on disk; only the wording and the
    // number of imports are under test.
    struct Case {
        std::vector<std::string> files;
        std::int64_t skipped;
        bool more;
        std::string notice;
        std::size_t imports;
    };
    // The cases cover nothing found, the singular and plural wording, the limit reached with
    // nothing skipped, and a project file among the finds, which is dropped without a notice.
    const std::vector<Case> cases = {
        {{}, 3, false, "There are no videos, photos or sounds in that folder.", 0},
        {{"/f/a.mp4"}, 1, false, "1 file in it isn't a video, photo or sound, so it was left out.", 1},
        {{"/f/a.mp4", "/f/b.mp4"},
         2,
         false,
         "2 files in it aren't videos, photos or sounds, so they were left out.",
         2},
        {{"/f/a.mp4"}, 0, true, "Bringing in the first 300 (there are more).", 1},
        {{"/f/a.mp4", "/f/b.clips"}, 0, false, "", 1},
    };
    for (const Case& c : cases) {
        // A new Bin for each case, so that no notice or import carries over from the one before.
        Bin b;
        b.rt.send(msg::Folder_Found{c.files, c.skipped, c.more, 0, 0});
        EXPECT_EQ(b.s.notice, c.notice);
        EXPECT_EQ(b.s.imports.size(), c.imports) << c.notice;
    }
}

TEST(Clips_Bin, AnEmptyOrHiddenOnlyFolderImportsNothing) {
    Bin b;
    // The file's own name isn't hidden here, only its folder's, so the walk must pass over hidden
    // folders as well as hidden files.
    b.touch("empty/.thumbs/a.mp4");
    b.touch("empty/.b.mp4");
    b.rt.send(msg::Media_Picked{veska::Files{.paths = {(b.d.path / "empty").string()}, .ok = true}});
    ASSERT_TRUE(b.rt.settle());
    EXPECT_TRUE(b.s.imports.empty());
    EXPECT_EQ(b.s.notice, "There are no videos, photos or sounds in that folder.");
}

TEST(Clips_Bin, ProjectFilesAreNeverImportedAndKnownFilesOnlyWhenDroppedOnTheTimeline) {
    Bin b;
    const fs::path a = b.touch("a.mp4"), v = b.touch("b.mp4"), p = b.touch("x.clips");
    b.drop({a.string(), p.string(), v.string()}, {}, false);
    EXPECT_EQ(b.s.imports.size(), 2u);
    // The answer puts a.mp4 in the project, which the later drops of the same file rely on.
    b.probed(a, Media_Kind::Video, 2 * sec);
    // Empties the queue, b.mp4's unanswered job included, so each check below counts only its own
    // drop.
    b.s.imports.clear();
    b.drop({p.string()}, {}, false);
    EXPECT_TRUE(b.s.imports.empty()) << "only a project file";
    b.drop({a.string()}, {}, false);
    EXPECT_TRUE(b.s.imports.empty()) << "in the project already";
    b.drop({a.string()}, {200, 100}, true);
    ASSERT_EQ(b.s.imports.size(), 1u) << "dropped on the timeline it is brought again";
    b.probed(a, Media_Kind::Video, 2 * sec);
    EXPECT_EQ(b.s.project.media->size(), 1u) << "one media, two clips";
    EXPECT_EQ(b.s.project.clips->size(), 1u);
}

TEST(Clips_Bin, FilesDroppedOnALaneLandBackToBackInTheOrderTheirProbesFinish) {
    Bin b;
    const fs::path one = b.touch("one.mp4"), two = b.touch("two.mp4"), song = b.touch("song.ogg");
    // 5 s on the fresh board (40 px/s), over V1 (lanes from y 28: V2, V1, gap, A1, A2).
    b.drop({one.string(), two.string(), song.string()}, {200, 100});
    ASSERT_EQ(b.s.imports.size(), 3u);
    const auto steps = b.s.history.undo.size();
    // The answers come in another order than the files were dropped, and the places must follow
    // the answers.
    b.probed(two, Media_Kind::Video, 2 * sec);
    b.probed(song, Media_Kind::Audio, 1'500'000);
    b.probed(one, Media_Kind::Video, 3 * sec);
    // Looked up after the last answer, because each one adds to the clip list and could leave
    // earlier pointers dangling.
    const videocore::Clip *c2 = b.clip_of(two), *cs = b.clip_of(song), *c1 = b.clip_of(one);
    ASSERT_TRUE(c2 && cs && c1);
    const std::uint32_t v1 = b.lane(Track_Kind::Video, 0), a1 = b.lane(Track_Kind::Audio, 0);
    EXPECT_EQ(c2->track, v1);
    // The landing point is shared by all the dropped files, whatever their track: the 2 s video
    // lands at 5 s, the 1.5 s sound at 7 s, and the last video at 8.5 s.
    EXPECT_EQ(c2->at, 5 * sec);
    EXPECT_EQ(cs->track, a1) << "the sound goes to the top sound track";
    EXPECT_EQ(cs->at, 7 * sec);
    EXPECT_EQ(c1->track, v1);
    EXPECT_EQ(c1->at, 8'500'000);
    EXPECT_EQ(b.s.sel, std::vector<std::uint32_t>{c1->id}) << "the last one placed is picked";
    // Each file is an undo step of its own, so one undo takes back one file.
    EXPECT_EQ(b.s.history.undo.size() - steps, 3u);
    EXPECT_EQ(b.s.history.undo.back().name, "Add Media");
    EXPECT_EQ(b.s.bin_pick, c1->media);
    // The first clip in an empty project fits the timeline, 7 s to the 10 s least.
    EXPECT_FLOAT_EQ(b.s.px_per_sec, 92.f);
    EXPECT_TRUE(b.s.items.count(c1->media));
    // The folder named in the probe answer is the one the bin item keeps.
    EXPECT_EQ(b.s.items.at(c1->media)->dir, (b.d.path / "cache-one.mp4").string());
}

TEST(Clips_Bin, AProbeAnswerDuringATimelineDragWaitsForTheRelease) {
    Bin b;
    videocore::Fixture f(b.s.project);
    const std::uint32_t held = f.place_video(0, 4 * sec, 0, false);
    const fs::path late = b.touch("late.mp4");
    // The drop comes before the drag, so its place at 20 s has to last until the release.
    b.drop({late.string()}, {testing::x_at(20 * sec), 100});
    testing::Pointer p;
    b.rt.send(msg::Tl_Samples{p.press(testing::x_at(1 * sec), 100).move(testing::x_at(2 * sec), 100).take()});
    // Without a move under way the checks that follow would prove nothing, so the test stops here
    // if the press missed the clip.
    ASSERT_EQ(b.s.drag, Drag_Kind::Move);
    b.probed(late, Media_Kind::Video, 2 * sec);
    EXPECT_EQ(b.s.project.media->size(), 1u) << "held while the clip is dragged";
    EXPECT_EQ(b.s.held_media.size(), 1u);
    b.rt.send(msg::Tl_Samples{p.release(testing::x_at(2 * sec), 100).take()});
    ASSERT_EQ(b.s.project.media->size(), 2u) << "put in at the release";
    ASSERT_TRUE(b.clip_of(late));
    EXPECT_EQ(b.clip_of(late)->at, 20 * sec);
    EXPECT_TRUE(b.s.held_media.empty() && b.s.held_jobs.empty());
    const auto& undo = b.s.history.undo;
    // Guards the size() - 2 below, which would wrap round on a shorter history.
    ASSERT_GE(undo.size(), 2u);
    EXPECT_EQ(undo[undo.size() - 2].name, "Move") << "the drag's own step first";
    EXPECT_EQ(undo.back().name, "Add Media");
    // The pointer went from 1 s to 2 s, so the clip moved from 0 to 1 s: the late media didn't
    // disturb the drag.
    EXPECT_EQ(f.clip(held).at, 1 * sec);
}

TEST(Clips_Bin, ADropLandsOnTheLaneAndTimeUnderIt) {
    Bin b;
    videocore::Fixture f(b.s.project);
    f.place_video(1, 4 * sec, 0, false);  // on V2, its end at 160 px
    const std::uint32_t v1 = b.lane(Track_Kind::Video, 0), v2 = b.lane(Track_Kind::Video, 1),
                        a1 = b.lane(Track_Kind::Audio, 0), a2 = b.lane(Track_Kind::Audio, 1);
    // Each case gives the snap setting, the kind and the point, then the time and track expected;
    // track 0 stands for a point that is on no lane for that kind.
    struct Case {
        bool snap, audio;
        veska::Vec2 at;
        Time t;
        std::uint32_t track;
        const char* what;
    };
    // At 40 px/s, 165 px is 4.125 s. With snapping the clip end at 160 px takes it to 4 s;
    // without, the 40 ms frame grid gives frame 103, which is 4.12 s.
    const std::vector<Case> cases = {
        {true, false, {165, 100}, 4 * sec, v1, "5 px from a clip's end snaps to it"},
        {false, false, {165, 100}, 4'120'000, v1, "without snapping, the frame grid (25 fps)"},
        {true, false, {400, 40}, 10 * sec, v2, "the lane under the point"},
        {true, false, {400, 10}, 10 * sec, 0, "above the top video lane"},
        {true, true, {400, 100}, 10 * sec, a1, "a sound over the video lanes: the top sound lane"},
        {true, true, {400, 210}, 10 * sec, a2, "the second sound lane"},
        {true, true, {400, 300}, 10 * sec, 0, "below the bottom sound lane"},
        {true, false, {-50, 100}, 0, v1, "never before 0"},
    };
    for (const Case& c : cases) {
        b.s.snap = c.snap;
        // Starts at a value no case expects, so a track left unwritten fails even where 0 is the
        // right answer.
        std::uint32_t track = 99;
        EXPECT_EQ(drop_place(b.s, c.audio, track, c.at), c.t) << c.what;
        EXPECT_EQ(track, c.track) << c.what;
    }
}

TEST(Clips_Bin, ABinCardDraggedToTheBoardIsOneAddClipStep) {
    Bin b;
    videocore::Fixture f(b.s.project);
    const std::uint32_t sound = f.media(Media_Kind::Audio, 2 * sec);
    veska::Drop dr;
    dr.kind = "clips-media";
    // A card from the bin carries its media id in the tag, not a file path.
    dr.tag = sound;
    dr.at = {400, 100};
    b.rt.send(msg::Dropped{dr, true});
    ASSERT_EQ(b.s.project.clips->size(), 1u);
    const videocore::Clip& c = b.s.project.clips->front();
    // The point is over the video lanes, but a sound goes to the top sound lane.
    EXPECT_EQ(c.track, b.lane(Track_Kind::Audio, 0));
    // 400 px at the fresh board's 40 px/s is 10 s; with the sound's 2 s the timeline is 12 s long,
    // the figure behind the zoom checked below.
    EXPECT_EQ(c.at, 10 * sec);
    EXPECT_EQ(b.s.history.undo.back().name, "Add Clip");
    EXPECT_EQ(b.s.sel, std::vector<std::uint32_t>{c.id});
    EXPECT_FLOAT_EQ(b.s.px_per_sec, 920.f / 12) << "the first clip fits the timeline: 12 s";
    dr.tag = 999;
    b.rt.send(msg::Dropped{dr, true});
    // The good id is put back, so the place of the drop is the only reason left to refuse it.
    dr.tag = sound;
    b.rt.send(msg::Dropped{dr, false});
    EXPECT_EQ(b.s.project.clips->size(), 1u) << "a gone card, or one dropped on the bin, places nothing";
}

TEST(Clips_Bin, BinAddPutsASoundOnAFreeSoundTrackAddingOneWhenNoneIs) {
    Bin b;
    videocore::Fixture f(b.s.project);
    // A1 is busy from 0 to 4 s and A2 from 2.5 to 3.5 s, so with the playhead at 2 s neither has a
    // whole second free. The new sound alone would end at 2.3 s and fit on A2, which shows that
    // the least length counts.
    f.place_sound(0, 4 * sec, 0);
    f.place_sound(1, 1 * sec, 2'500'000);
    const std::uint32_t short_sound = f.media(Media_Kind::Audio, 300'000);
    b.s.playhead = 2 * sec;
    const auto tracks = b.s.project.tracks->size();
    b.rt.send(msg::Bin_Add{short_sound});
    ASSERT_EQ(b.s.project.tracks->size(), tracks + 1) << "a 0.3 s sound needs a free second: A2 is busy at 2.5 s";
    const videocore::Clip* c = videocore::find_clip(b.s.project, b.s.sel.at(0));
    ASSERT_TRUE(c);
    // The added track is the last in the list, and the sound must be on it.
    EXPECT_EQ(c->track, b.s.project.tracks->back().id);
    EXPECT_EQ(c->at, 2 * sec);
    EXPECT_EQ(b.s.history.undo.back().name, "Add Clip");
    // At 6 s both sound tracks are free, and the first of them is taken.
    b.s.playhead = 6 * sec;
    b.rt.send(msg::Bin_Add{short_sound});
    EXPECT_EQ(videocore::find_clip(b.s.project, b.s.sel.at(0))->track, b.lane(Track_Kind::Audio, 0)) << "A1 free";
    // A still has no length of its own, yet it can be added and goes to the first video track.
    const std::uint32_t still = f.media(Media_Kind::Image, 0);
    b.rt.send(msg::Bin_Add{still});
    EXPECT_EQ(videocore::find_clip(b.s.project, b.s.sel.at(0))->track, b.lane(Track_Kind::Video, 0));
}

TEST(Clips_Bin, RemovingMediaTakesItsClipsUnlessATrackIsLocked) {
    Bin b;
    videocore::Fixture f(b.s.project);
    // The last argument asks for the sound as well, so this makes two linked clips; with the other
    // video there are three in all.
    const std::uint32_t clip = f.place_video(0, 4 * sec, 0, true);
    const std::uint32_t media = f.clip(clip).media;
    const std::uint32_t other = f.place_video(1, 2 * sec, 0, false);
    b.s.bin_pick = media;
    const std::uint32_t a1 = b.lane(Track_Kind::Audio, 0);
    // Locks just the track of the sound half. The picture's track stays open, so a refusal shows
    // that one locked clip is enough to stop the removal.
    for (auto& t : b.s.project.tracks.edit()) t.locked = t.id == a1;
    ASSERT_TRUE(videocore::track_closed(b.s.project, a1));
    const auto steps = b.s.history.undo.size();
    b.rt.send(msg::Bin_Remove{media});
    EXPECT_EQ(b.s.notice, "That track is locked.");
    // The refusal is complete: no clip is gone, not even the picture on its open track, and no
    // undo step is left behind.
    EXPECT_EQ(b.s.project.clips->size(), 3u);
    EXPECT_EQ(b.s.history.undo.size(), steps);
    for (auto& t : b.s.project.tracks.edit()) t.locked = false;
    b.rt.send(msg::Bin_Remove{media});
    ASSERT_EQ(b.s.project.clips->size(), 1u) << "the picture and its sound go";
    EXPECT_EQ(b.s.project.clips->front().id, other);
    EXPECT_FALSE(videocore::find_media(b.s.project, media));
    EXPECT_EQ(b.s.history.undo.back().name, "Remove Media");
    // The bin's pick is cleared, as it would otherwise name media that is gone.
    EXPECT_EQ(b.s.bin_pick, 0u);
    b.rt.send(msg::Undo{});
    // One undo brings back both clips, so the removal was a single step.
    EXPECT_EQ(b.s.project.clips->size(), 3u);
}

}  // namespace
}  // namespace veska_clips
