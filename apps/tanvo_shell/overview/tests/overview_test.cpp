// The overview button's sizes and the request it sends.
#include <gtest/gtest.h>

#include "apps/tanvo_shell/overview/overview.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

using namespace tanvo_shell;

// Size 44 by hand: 36 * 0.66 * 0.5 is 11.88, rounded to 12, so the side is 24; the gap is 2.64,
// rounded to 3, and a tile (20.4 - 3) / 2 = 8.7, rounded to 9. Size 28 would give 14 and is raised
// to 16.
TEST(OverviewButton, SizesFollowTheBarAndTheDocksMagnification) {
    struct Case {
        int size;
        float scale, side, gap, tile;
    };
    const Case cases[] = {{44, 1, 24, 3, 9}, {28, 1, 16, 2, 6}, {80, 1, 48, 5, 18}, {80, 1.5f, 72, 8, 27}};
    for (const Case& c : cases) {
        Overview_Sizes z = overview_sizes(c.size, c.scale);
        EXPECT_EQ(z.side, c.side) << c.size;
        EXPECT_EQ(z.gap, c.gap) << c.size;
        EXPECT_EQ(z.tile, c.tile) << c.size;
    }
}

TEST(OverviewButton, TheRequestIsTheOverviewCommandAndARefusalIsSaid) {
    // The handler and the checks at the end both use seen, so both take the lock.
    std::mutex mu;
    std::vector<shelltest::Ipc_Request> seen;
    bool refuse = false;
    shelltest::Fake_Ipc ipc([&](const shelltest::Ipc_Request& r) {
        std::lock_guard g(mu);
        seen.push_back(r);
        return shelltest::ipc_frame(0, refuse ? R"([{"success":false,"error":"no"}])" : R"([{"success":true}])");
    });
    shelltest::Env sock("TANVOSOCK", ipc.path.c_str());
    for (bool refused : {false, true}) {
        refuse = refused;
        testing::internal::CaptureStderr();
        // overview_work doesn't use its job and returns only after the request, so an empty job
        // will do and stderr can be read straight away.
        veska::Job job;
        overview_work(job);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  refused ? "tanvo-shell: the compositor didn't take the overview\n" : "");
    }
    std::lock_guard g(mu);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, 0u);
    EXPECT_EQ(seen[0].payload, "overview");
}
