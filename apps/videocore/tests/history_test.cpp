/*
 * Checks the undo history by running small edits on a project with one clip and reading the undo
 * and redo lists and the version number afterwards. The edit helper clones the project before the
 * change and hands both states to commit, which keeps the clone as a step if they differ. Undo and
 * redo bring back a whole state together with the version that belonged to it. The last test
 * covers same, the comparison of two projects.
 */
#include <gtest/gtest.h>

#include "apps/videocore/history/history.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace {

using namespace videocore;

// One edit through the editor's pattern: clone, change, commit.
template <class F>
bool edit(History& h, Project& p, std::string_view label, F change, bool fold = false) {
    // The clone has to come first: it is the state the undo step will bring back.
    Project before = project_clone(p);
    change(p);
    return commit(h, std::move(before), p, label, fold);
}

void nudge(Project& p, Time by) {
    p.clips.edit()[0].at += by;
}

struct VideoHistory : ::testing::Test {
    Project p = project_new();
    History h;
    // f works on p, so p must stay declared above it; members are initialised in the order of
    // their declaration.
    Fixture f{p};
    // The clip is placed without a commit, so a test starts at version 0 with no undo step and the
    // clip at 1 s.
    void SetUp() override { f.place_video(0, 10'000'000, 1'000'000, false); }
};

TEST_F(VideoHistory, AnEditThatChangesNothingLeavesNoStep) {
    EXPECT_FALSE(edit(h, p, "Move", [](Project&) {}));
    EXPECT_FALSE(edit(h, p, "Move", [](Project& q) { q.clips.edit(); })) << "a list copied but equal";
    EXPECT_TRUE(h.undo.empty());
    EXPECT_EQ(h.version, 0);
}

TEST_F(VideoHistory, NudgesFoldIntoOneStepAndComingBackRestoresTheVersion) {
    ASSERT_TRUE(edit(h, p, "Nudge", [](Project& q) { nudge(q, 1000); }, true));
    EXPECT_EQ(h.undo.size(), 1u);
    EXPECT_EQ(h.version, 1);
    ASSERT_TRUE(edit(h, p, "Nudge", [](Project& q) { nudge(q, 1000); }, true));
    EXPECT_EQ(h.undo.size(), 1u);
    EXPECT_EQ(h.version, 2);
    ASSERT_TRUE(edit(h, p, "Nudge", [](Project& q) { nudge(q, -2000); }, true));
    EXPECT_TRUE(h.undo.empty()) << "the series came back to its start";
    EXPECT_EQ(h.version, 0);
    EXPECT_EQ(h.last_version, 2);
    // Version 2 was given to a state that is gone now, so the next number is last_version + 1 = 3,
    // not version + 1 = 1.
    ASSERT_TRUE(edit(h, p, "Nudge", [](Project& q) { nudge(q, 1000); }, true));
    EXPECT_EQ(h.version, 3) << "a new state gets a version never given before";
}

TEST_F(VideoHistory, DifferentLabelsAndFoldsAfterAnUndoMakeTheirOwnSteps) {
    edit(h, p, "Nudge", [](Project& q) { nudge(q, 1000); }, true);
    edit(h, p, "Volume", [](Project& q) { q.clips.edit()[0].volume_db = 3; }, true);
    EXPECT_EQ(h.undo.size(), 2u);
    ASSERT_TRUE(undo(h, p));
    EXPECT_EQ(h.redo.size(), 1u);
    // The top undo step is a Nudge again, so label and fold flag would allow folding here. The
    // waiting redo step is what prevents it.
    edit(h, p, "Nudge", [](Project& q) { nudge(q, 1000); }, true);
    EXPECT_EQ(h.undo.size(), 2u) << "no fold while there is something to redo";
    EXPECT_TRUE(h.redo.empty());
}

TEST_F(VideoHistory, UndoAndRedoBringTheSavedVersionBack) {
    edit(h, p, "Move", [](Project& q) { nudge(q, 5000); });
    const auto saved = h.version;
    const Time saved_at = (*p.clips)[0].at;
    edit(h, p, "Move", [](Project& q) { nudge(q, 5000); });
    ASSERT_TRUE(undo(h, p));
    EXPECT_EQ(h.version, saved);
    EXPECT_EQ((*p.clips)[0].at, saved_at);
    ASSERT_TRUE(redo(h, p));
    EXPECT_NE(h.version, saved);
    ASSERT_TRUE(undo(h, p));
    ASSERT_TRUE(undo(h, p));
    EXPECT_EQ((*p.clips)[0].at, 1'000'000);
    EXPECT_FALSE(undo(h, p));
}

TEST_F(VideoHistory, AnEditAfterUndoNeverGivesAnEarlierVersionBack) {
    std::vector<std::int64_t> seen{h.version};
    // Two edits and one undo by turns: the version runs 1, 2, back to 1, then 3. Counting on from
    // the current version would give 2 out a second time.
    for (int i = 0; i < 30; ++i) {
        if (i % 3 == 2) {
            undo(h, p);
            continue;
        }
        edit(h, p, "Move", [&](Project& q) { nudge(q, 1000 + i); });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), h.version), 0) << "edit " << i << " reused a version";
        seen.push_back(h.version);
    }
}

TEST_F(VideoHistory, TheOldestStepGoesPast2000) {
    // fold stays false, so 2001 moves under one label make 2001 steps, one more than the list
    // holds.
    for (int i = 0; i < 2001; ++i) edit(h, p, "Move", [](Project& q) { nudge(q, 1); });
    EXPECT_EQ(h.undo.size(), MAX_UNDO);
    EXPECT_EQ((*h.undo.front().project.clips)[0].at, 1'000'001) << "the first state before any move went";
    EXPECT_EQ(h.version, 2001);
}

TEST_F(VideoHistory, SameSeesEveryField) {
    Project c = project_clone(p);
    EXPECT_TRUE(same(p, c));
    // The last change relies on NaN being unequal to any number, so it has to count as a
    // difference.
    const std::function<void(Project&)> changes[] = {
        [](Project& q) { q.markers.edit().push_back({0, ""}); },
        [](Project& q) { q.clips.edit()[0].keys[7].scale = 1; },  // a slot not in use
        [](Project& q) { q.clips.edit()[0].look.flip_y = true; },
        [](Project& q) { q.tracks.edit()[0].name = "Top"; },
        [](Project& q) { q.media.edit()[0].credit = "x"; },
        [](Project& q) { q.follows.edit().push_back({9, {}}); },
        [](Project& q) { q.titles.edit().push_back({}); },
        [](Project& q) { q.fps = 24; },
        [](Project& q) { q.clips.edit()[0].opacity = std::nanf(""); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        Project d = project_clone(p);
        changes[i](d);
        EXPECT_FALSE(same(p, d)) << "change " << i;
    }
    Project m1 = project_clone(p), m2 = project_clone(p);
    m1.markers.edit().push_back({5, "a"});
    m2.markers.edit().push_back({5, "b"});
    EXPECT_FALSE(same(m1, m2)) << "marker names";
    Project z = project_clone(p);
    // The two zeros differ in their bits, so a bytewise comparison would fail here.
    z.clips.edit()[0].volume_db = -0.0f;
    EXPECT_TRUE(same(p, z)) << "0 equals -0";
}

}  // namespace
