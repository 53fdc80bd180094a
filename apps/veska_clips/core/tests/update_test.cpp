// The work around each message: the autosave delay once per new version, the frame asked
// for again when a title clip is selected while stopped, and the mix plan made again after
// a change.
#include <gtest/gtest.h>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips {
namespace {

using testing::fresh;

// Flattens a command into its leaves and returns the versions carried by its autosave delays, in
// order. Other delays, such as the one that clears a notice, hold a different message and are
// passed over.
std::vector<std::int64_t> autosaves(const Cmd& c) {
    std::vector<std::int64_t> out;
    for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
        if (leaf->kind == veska::Cmd_Kind::Delay)
            if (const Msg* m = veska_test::cmd_msg<Msg>(*leaf))
                if (auto* a = msg_if<msg::Autosave>(*m)) {
                    // Checked here so that each test that collects an autosave also checks its
                    // delay.
                    EXPECT_EQ(leaf->delay_ms, 3000);
                    out.push_back(a->serial);
                }
    return out;
}

TEST(Clips_Update, OneAutosavePerNewVersion) {
    State s = fresh();
    videocore::Fixture f(s.project);
    f.place_video(0, 4'000'000);
    // Makes the present version count as the saved one, so the Tick that follows finds nothing to
    // save.
    s.saved_version = s.history.version;
    EXPECT_TRUE(autosaves(update(s, msg::Tick{250})).empty()) << "unchanged since opening: none";
    EXPECT_TRUE(autosaves(update(s, msg::Select_All{})).empty());
    // A marker is committed as an undo step, which gives the history a new version; Select_All
    // before it only touched the selection.
    const auto first = autosaves(update(s, msg::Marker_Here{}));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], s.history.version);
    EXPECT_TRUE(autosaves(update(s, msg::Tick{250})).empty()) << "that version has its delay";
    // One second lies inside the clip, which runs from 0 to 4 seconds, so the split has something
    // to cut and makes another version.
    s.playhead = 1'000'000;
    const auto second = autosaves(update(s, msg::Split_Here{}));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GT(second[0], first[0]);
}

// Adding a track makes a new version, but update asks for an autosave only when there are clips or
// media. The second check shows that the version did move, so the empty project alone holds the
// autosave back.
TEST(Clips_Update, AnEmptyProjectIsNotAutosaved) {
    State s = fresh();
    EXPECT_TRUE(autosaves(update(s, msg::Add_Track{videocore::Track_Kind::Audio})).empty());
    EXPECT_NE(s.history.version, s.saved_version);
}

TEST(Clips_Update, SelectingATitleClipWhileStoppedShowsTheFrameAgain) {
    State s = fresh();
    // update asks for a frame only when the GPU is ready; without this the counter would never
    // move.
    s.gpu_ready = true;
    const std::uint32_t track = videocore::at_lane(s.project, videocore::Track_Kind::Video, 0, false);
    videocore::Clip title;
    title.id = videocore::take_id(s.project);
    title.track = track;
    title.src_out = 2'000'000;
    title.title = videocore::take_id(s.project);
    s.project.clips.edit().push_back(title);
    videocore::Title words;
    words.id = title.title;
    s.project.titles.edit().push_back(words);
    // Uses up any redraw still pending from the setup, so the count taken next changes only
    // through the selection.
    update(s, msg::Nothing{});
    const auto asked = s.frames_asked;
    s.sel = {title.id};
    update(s, msg::Nothing{});
    EXPECT_EQ(s.frames_asked, asked + 1);
    update(s, msg::Nothing{});
    EXPECT_EQ(s.frames_asked, asked + 1) << "once";
    s.sel.clear();
    update(s, msg::Nothing{});
    // While playing, the selected title clip counts as 0, which is also what the deselection left
    // behind. Nothing differs, so no frame is asked for.
    s.playing = true;
    s.sel = {title.id};
    update(s, msg::Nothing{});
    EXPECT_EQ(s.frames_asked, asked + 2) << "only the deselection: nothing while playing";
}

TEST(Clips_Update, AChangeMakesTheMixAgain) {
    State s = fresh();
    videocore::Fixture f(s.project);
    f.place_video(0, 4'000'000);
    EXPECT_FALSE(s.mix);
    update(s, msg::Marker_Here{});
    ASSERT_TRUE(s.mix);
    // The address is compared, not the content: a plan made again would be a new object even if it
    // came out equal.
    const auto* plan = s.mix.get();
    update(s, msg::Tick{250});
    EXPECT_EQ(s.mix.get(), plan) << "not again without a change";
    EXPECT_FALSE(s.mix_dirty);
}

}  // namespace
}  // namespace veska_clips
