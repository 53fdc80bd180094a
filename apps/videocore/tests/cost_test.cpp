// What copies of a project cost: a clone allocates nothing, `same` walks without
// allocating, and 2,000 undo steps of one-clip edits keep a small part of 2,000 copies.
#include <gtest/gtest.h>

#include <chrono>

#include "apps/videocore/history/history.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/cost.hpp"

namespace {

using namespace videocore;

// Lays n clips end to end on two video lanes by turns, so that none overlap: clip 5 goes on lane 1
// at 2 × 2 s = 4 s.
Project clips_in_a_row(int n) {
    Project p = project_new();
    Fixture f(p);
    for (int i = 0; i < n; ++i) f.place_video(i % 2, 2'000'000, Time(i / 2) * 2'000'000, false);
    return p;
}

TEST(VideoCost, ClonesAndSameStayCheap) {
    const Project p = clips_in_a_row(2000);
    Project edited = project_clone(p);
    // Editing makes this project's own copy of the clip list, which allocates, so it is done
    // before the count is taken.
    edited.clips.edit()[1234].at += 1;
    const auto before = testkit::heap_allocations();
    const auto cost = testkit::cost_of([&] {
        Project c = project_clone(p);
        EXPECT_TRUE(same(c, p));
        // One clip out of 2,000 differs by a microsecond, so same has to look into the list to see
        // it.
        EXPECT_FALSE(same(edited, p));
    });
    EXPECT_EQ(testkit::heap_allocations(), before) << "a clone and same allocate nothing";
    EXPECT_LT(cost.cpu, std::chrono::milliseconds(5));
}

TEST(VideoCost, UndoStepsKeepOnlyWhatTheirEditsChanged) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "no heap meter in this build";
    Project p = clips_in_a_row(1000);
    const std::int64_t one_copy = std::int64_t(p.clips->size() * sizeof(Clip));
    History h;
    const auto cost = testkit::cost_of([&] {
        for (int i = 0; i < 2000; ++i) {
            Project before = project_clone(p);
            // Goes through the 1,000 clips twice, with a real change each time, since commit must
            // accept every step.
            p.clips.edit()[std::size_t(i % 1000)].volume_db += 1;
            ASSERT_TRUE(commit(h, std::move(before), p, "Volume", false));
        }
    });
    EXPECT_EQ(h.undo.size(), 2000u);
    // The limit is a tenth of 2,000 full clip lists, the room of 200.
    EXPECT_LT(cost.peak_bytes, 2000 * one_copy / 10) << "2,000 whole copies would hold " << 2000 * one_copy << " bytes";
}

}  // namespace
